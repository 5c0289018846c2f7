#include "app/PointMeasurer.h"

PointMeasurer::PointMeasurer(SiemensStarAnalyzer &analyzer)
    : m_analyzer(analyzer)
{}

MeasurementSession::Measurement PointMeasurer::measure(const QPointF &point, const MeasurementSettings &settings,
                                                       int roiSize, Point kept)
{
    MeasurementSession::Measurement measurement;
    settings.applyTo(m_analyzer);
    m_analyzer.fixedRadius = m_fixedRadius;
    m_analyzer.fixedRadiusValue = m_fixedRadius ? m_fixedRadiusValue : -1;
    MeasureOptions options = settings.measureOptions(roiSize);
    options.keepPoint = kept == Point::Keep;
    measurement.status = m_analyzer.measureAt(point, options);
    // A refused point leaves the engine's centre where it was.
    measurement.point =
        measurement.status == MeasureStatus::InvalidRoi && m_analyzer.center != point ? point : m_analyzer.center;
    measurement.refinedCenter = m_analyzer.foundCenter;
    measurement.centerRefined = m_analyzer.centerRefined;
    measurement.centreFit = m_analyzer.centreFit;
    measurement.refusedReference = m_analyzer.refusedReference;
    measurement.rim = m_analyzer.rimFindings;
    measurement.notes = m_analyzer.notes;
    return measurement;
}

void PointMeasurer::setFixedRadius(bool fixed, double radius)
{
    m_fixedRadius = fixed;
    if (fixed)
        m_fixedRadiusValue = radius;
}
