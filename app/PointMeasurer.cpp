/*
 * Measures at one point: the settings and then the fixed radius go into the engine, measureAt
 * runs, and its findings are copied into a Measurement value. The engine is shared state, so its
 * findings are read right after the call, before another measurement can replace them. The fixed
 * radius stays set between calls.
 */
#include "app/PointMeasurer.h"

PointMeasurer::PointMeasurer(SiemensStarAnalyzer &analyzer)
    : m_analyzer(analyzer)
{}

MeasurementSession::Measurement PointMeasurer::measure(const QPointF &point, const MeasurementSettings &settings,
                                                       int roiSize, Point kept)
{
    MeasurementSession::Measurement measurement;
    settings.applyTo(m_analyzer);
    // Set after applyTo, so that this object's radius is the one in force. Without a fixed radius
    // the engine gets -1, while m_fixedRadiusValue keeps the last number.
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
    measurement.advisedRings = m_analyzer.advisedRings;
    measurement.notes = m_analyzer.notes;
    // The batch dialog's box stays checked after the dialog is closed: a
    // click that measures at the point itself says so, for a user who forgot.
    if (m_fixedRadius && kept == Point::MayMove && measurement.hasResults()) {
        // No note for Point::Keep, where the caller itself asked for the point as the centre, nor
        // for a measurement without results, which has no numbers to explain.
        MeasurementNote note;
        note.kind = MeasurementNote::Kind::FixedPoint;
        note.effect = MeasurementNote::Effect::None;
        note.brief = QStringLiteral("Fixed radius: measured at the point");
        note.details = QStringLiteral("\"set fixed radius\" is checked in the batch dialog: the point is taken for "
                                      "the star's centre as it is, without refining it, and the numbers are the "
                                      "point's. Uncheck it to measure at the centre the spoke edges and the rings "
                                      "give.");
        measurement.notes.add(std::move(note));
    }
    return measurement;
}

void PointMeasurer::setFixedRadius(bool fixed, double radius)
{
    m_fixedRadius = fixed;
    if (fixed)
        m_fixedRadiusValue = radius;
}
