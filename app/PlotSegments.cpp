#include "app/PlotSegments.h"

#include <QPainter>

#include <cmath>

namespace {

// Beyond this a coordinate is no pixel of any plot: the segment is drawn as
// given and left to the painter's clipping.
constexpr double SnapLimit = 1 << 24;

bool snappable(const QPointF &p)
{
    return std::abs(p.x()) < SnapLimit && std::abs(p.y()) < SnapLimit;
}

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QPoint snapped(const QPointF &p)
{
    return QPoint(int(std::round(p.x())), int(std::round(p.y())));
}

} // namespace

PlotSegments::PlotSegments(QPainter &painter, const QPen &pen, const QRect &area)
    : m_painter(painter)
    , m_pen(pen)
    , m_points(painter, area, {pen})
{}

void PlotSegments::draw(const QPointF &from, const QPointF &to)
{
    // A segment to a point that is not a number shows nothing.
    if (!finite(from) || !finite(to))
        return;
    if (!snappable(from) || !snappable(to)) {
        m_painter.setPen(m_pen);
        m_painter.drawLine(from, to);
        return;
    }
    QPoint a = snapped(from);
    QPoint b = snapped(to);
    if (a == b) {
        m_points.draw(0, a);
        return;
    }
    if (std::pair(b.x(), b.y()) < std::pair(a.x(), a.y()))
        std::swap(a, b);
    if (m_drawn.contains({a, b}))
        return;
    m_drawn.insert({a, b});
    m_painter.setPen(m_pen);
    m_painter.drawLine(a, b);
}
