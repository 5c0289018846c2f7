/*
 * Renders one small image per pen on construction, then stamps those images wherever points are
 * drawn. The constructor has to find the largest dot before it sizes the area and the per-pixel
 * record, as draw() tests and indexes points against both. A point that rounds outside the widened
 * area is dropped.
 */
#include "app/PlotDots.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

PlotDots::PlotDots(QPainter &painter, const QRect &area, const QList<QPen> &pens)
    : m_painter(painter)
{
    Q_ASSERT(pens.size() <= 255);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    int reach = 0;
    for (const QPen &pen : pens) {
        Dot dot;
        // Half the pen's width rounded up, plus one spare pixel: width 3 gives reach 3 and a 7 by
        // 7 image.
        dot.reach = int(std::ceil(pen.widthF() / 2)) + 1;
        const int side = 2 * dot.reach + 1;
        dot.image = QImage(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
        dot.image.setDevicePixelRatio(ratio);
        dot.image.fill(Qt::transparent);
        QPainter dotPainter(&dot.image);
        dotPainter.setRenderHints(painter.renderHints());
        dotPainter.setPen(pen);
        dotPainter.drawPoint(QPoint(dot.reach, dot.reach));
        dotPainter.end();
        reach = std::max(reach, dot.reach);
        m_dots.append(dot);
    }
    m_where = area.adjusted(-reach, -reach, reach, reach);
    m_last.assign(std::size_t(std::max(0, m_where.width())) * std::size_t(std::max(0, m_where.height())), 0);
}

void PlotDots::draw(qsizetype pen, const QPointF &point)
{
    const double x = std::round(point.x());
    const double y = std::round(point.y());
    // Written so that a point that is not a number fails as well.
    if (!(x >= m_where.left() && x <= m_where.right() && y >= m_where.top() && y <= m_where.bottom()))
        return;
    const QPoint at{int(x), int(y)};
    unsigned char &last = m_last[std::size_t(at.y() - m_where.top()) * std::size_t(m_where.width())
                                 + std::size_t(at.x() - m_where.left())];
    // Offset by one because 0 means nothing drawn yet; pen 254 gives 255, the largest value the
    // byte holds.
    const auto mark = static_cast<unsigned char>(pen + 1);
    if (last == mark)
        return;
    last = mark;
    const Dot &dot = m_dots[pen];
    m_painter.drawImage(at - QPoint(dot.reach, dot.reach), dot.image);
}
