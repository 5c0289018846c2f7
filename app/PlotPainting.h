#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

// Small drawing helpers shared by the plot widgets.
namespace PlotPainting {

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

// The font, its point size lowered by one while tooBig(metrics) holds and the
// size is above 2. Named families that fontconfig lacks fall back to its choice,
// so the fit is measured, never assumed.
template<typename Predicate>
QFont shrinkFont(QFont font, Predicate tooBig)
{
    while (tooBig(QFontMetrics(font)) && font.pointSize() > 2)
        font.setPointSize(font.pointSize() - 1);
    return font;
}

} // namespace PlotPainting
