/*
 * Evaluates slanted edges by driving the shared analyzer: old results are cleared, the edge is
 * sampled, then the line spread and from it the MTF are computed. For the circular edge, two
 * setCircle() clicks come first; the inner circle is kept in the analyzer's center and ringCount,
 * the outer one in m_outerRings, and measureCircular() reads both. measureAlongLines() needs no
 * circles and steps the plot before it samples.
 */
#include "app/SlantedEdges.h"

#include "framework/core/Logger.h"

#include <QLineF>

#include <cmath>

SlantedEdges::SlantedEdges(SiemensStarAnalyzer &analyzer)
    : m_analyzer(analyzer)
{}

void SlantedEdges::clear()
{
    m_innerSet = false;
    m_outerSet = false;
    m_outerRings = 0;
}

MeasurementSession::EdgeClick SlantedEdges::setCircle(const QPointF &point, int roiSize)
{
    using Click = MeasurementSession::EdgeClick;
    if (isCircularComplete())
        return Click::Ignored;
    const int rings = MeasurementSettings::ringsInRegion(roiSize, m_analyzer.ringStep);
    if (!m_innerSet) {
        m_analyzer.center = point;
        m_analyzer.ringCount = rings;
        // Integer halving: a region of 101 pixels gives a radius of 50.
        m_innerRadius = roiSize / 2;
        m_innerSet = true;
        return Click::InnerSet;
    }
    // The second click only confirms the outer radius the user set with
    // Ctrl+wheel; the circle is centred on the first click.
    m_outerRings = rings;
    m_outerSet = true;
    return Click::OuterSet;
}

std::optional<MeasurementSession::Edge> SlantedEdges::measureCircular(const MeasurementSettings &settings, int roiSize,
                                                                      bool antiAliased)
{
    // The outer circle is set only after the inner one, so this test covers both.
    if (!m_outerSet)
        return std::nullopt;
    SiemensStarAnalyzer &analyzer = m_analyzer;
    analyzer.sleProfile1.clear();
    analyzer.sleProfile2.clear();
    analyzer.lsf1.clear();
    analyzer.lsf2.clear();
    analyzer.lsfGauss.clear();
    analyzer.sleCircleProfiles.clear();
    analyzer.sleLines.clear();
    settings.applyTo(analyzer);
    // The count stored at the second click wins, so a later change of roiSize does not move the
    // outer circle; roiSize decides only when that count is not positive.
    const int outerRings =
        m_outerRings > 0 ? m_outerRings : MeasurementSettings::ringsInRegion(roiSize, analyzer.ringStep);
    analyzer.sampleSLECircle(analyzer.ringCount, outerRings);
    analyzer.getLSF();
    analyzer.getSLEMTF(antiAliased ? analyzer.lsf2 : analyzer.lsf1);

    // The edge point exists only when a Gaussian fitted the line spread.
    const QPointF edgePoint = analyzer.sleCirclePoint;
    if (edgePoint.x() >= 0 && edgePoint.y() >= 0) {
        const double radius = std::round(QLineF(analyzer.center, edgePoint).length());
        LogStream(Log::Info) << QStringLiteral("cSLE max ROI radius: %1 pixel").arg(radius, 0, 'g');
    } else {
        LogStream(Log::Warning) << "cSLE: no edge found between the circles";
    }
    return MeasurementSession::Edge{MeasurementSession::Edge::Circular, 0, true, antiAliased};
}

MeasurementSession::Edge SlantedEdges::measureAlongLines(PlotNavigation::Direction direction, bool antiAliased)
{
    using Edge = MeasurementSession::Edge;
    SiemensStarAnalyzer &analyzer = m_analyzer;
    // The step comes first because it yields the ring that is sampled below.
    Edge edge{Edge::AlongLines, PlotNavigation::stepEdgePlot(analyzer, direction), false, antiAliased};
    analyzer.sleProfile1.clear();
    analyzer.sleProfile2.clear();
    analyzer.lsf1.clear();
    analyzer.lsf2.clear();
    analyzer.sleCircleProfiles.clear();
    // Without edge angles no sampling runs, and the edge goes back with evaluated still false,
    // which tells the caller that there is no new result.
    if (PlotNavigation::selectEdgeAngles(analyzer)) {
        analyzer.sampleSLELines(edge.ring);
        analyzer.getLSF();
        analyzer.getSLEMTF(antiAliased ? analyzer.lsf2 : analyzer.lsf1);
        edge.evaluated = true;
    }
    return edge;
}
