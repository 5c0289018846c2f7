#pragma once

#include "app/PlotDots.h"

#include <QPen>
#include <QSet>

#include <utility>

// The segments of one pen between a plot's points, as its pixels can show
// them (see PlotDots): both ends snapped to the nearest whole pixel and each
// segment between two pixels drawn once. A segment whose ends snap to one
// pixel is the pen's point there, as a segment that short shows.
//
// Each segment is drawn when given. For the span of one paint, on a painter
// without a transform of its own.
class PlotSegments
{
public:
    PlotSegments(QPainter &painter, const QPen &pen, const QRect &area);

    void draw(const QPointF &from, const QPointF &to);

private:
    QPainter &m_painter;
    QPen m_pen;
    PlotDots m_points;
    QSet<std::pair<QPoint, QPoint>> m_drawn; // ends in ascending order
};
