#pragma once

#include <QColor>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <cmath>

// Small drawing helpers shared by the plot widgets.
namespace PlotPainting {

// Texts that speak against the numbers shown beside them: a dark orange
// that reads on white and on the window's grey.
inline const QColor warningColor(176, 72, 0);

// The plots' pen: solid, round cap and bevel join unless given; width 0 is
// the one-pixel cosmetic line.
inline QPen pen(const QColor &color, int width, Qt::PenStyle style = Qt::SolidLine, Qt::PenCapStyle cap = Qt::RoundCap)
{
    return QPen(color, width, style, cap, Qt::BevelJoin);
}

// The plots' frame: the rectangle (0, 0, width, height) filled, outlined in
// translucent white.
inline void paintFrame(QPainter &painter, int width, int height, const QColor &fill)
{
    QPainterPath frame;
    frame.addRect(0, 0, width, height);
    painter.setPen(pen(QColor(255, 255, 255, 128), 0, Qt::SolidLine, Qt::SquareCap));
    painter.fillPath(frame, fill);
    painter.drawPath(frame);
}

// The smallest point size the plots write in: the widget's own font, which is
// the system's unless someone set another. Smaller text is not legible, so a
// plot that lacks room for its texts makes room instead of shrinking them.
inline int minimumPointSize(const QWidget &widget)
{
    return std::max(1, int(std::lround(QFontInfo(widget.font()).pointSizeF())));
}

// The font at no less than the floor's point size, then lowered by one point
// while tooBig(metrics) holds and the size is above the floor. Named families
// that fontconfig lacks fall back to its choice, so the fit is measured, never
// assumed.
template<typename Predicate>
QFont shrinkFont(QFont font, int floor, Predicate tooBig)
{
    font.setPointSize(std::max(font.pointSize(), floor));
    while (tooBig(QFontMetrics(font)) && font.pointSize() > floor)
        font.setPointSize(font.pointSize() - 1);
    return font;
}

} // namespace PlotPainting
