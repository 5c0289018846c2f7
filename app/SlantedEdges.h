#pragma once

#include "app/MeasurementSession.h"

#include <optional>

// The slanted edges of the session: the edge along lines across the selected
// edge at the plotted ring, and the circular edge between two circles around
// the first Alt click, whose circles it keeps until the next image. Each
// evaluation returns the edge for the session to announce. GUI thread only,
// while the session is free.
class SlantedEdges
{
public:
    explicit SlantedEdges(SiemensStarAnalyzer &analyzer);

    // Both circles unset, for a new image.
    void clear();

    // Alt click: the inner circle, centred on point with the region's
    // radius, then the outer one, of the region's radius then (OuterSet: the
    // edge is to be evaluated). Ignored when both are set.
    MeasurementSession::EdgeClick setCircle(const QPointF &point, int roiSize);
    bool isCircularStarted() const { return m_innerSet; }
    bool isCircularShown() const { return m_outerSet; }
    bool isCircularComplete() const { return m_innerSet && m_outerSet; }
    int circleInnerRadius() const { return m_innerRadius; }
    // The circular edge again; none until both circles are set.
    std::optional<MeasurementSession::Edge> measureCircular(const MeasurementSettings &settings, int roiSize,
                                                            bool antiAliased);
    // The edge along lines, after the plotted ring or the selected edge moved
    // as direction says (PlotNavigation::stepEdgePlot). Needs a measurement.
    MeasurementSession::Edge measureAlongLines(PlotNavigation::Direction direction, bool antiAliased);

private:
    SiemensStarAnalyzer &m_analyzer;
    bool m_innerSet = false;
    bool m_outerSet = false;
    int m_innerRadius = 0;
    int m_outerRings = 0; // rings to the outer circle (second Alt click)
};
