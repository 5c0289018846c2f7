#pragma once

#include <QColor>
#include <QFont>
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

// The height of the font's digits as drawn on a baseline at a whole pixel: per
// pixel row the most that any digit covers of a pixel, summed over the rows.
// That is how tall a reader sees a label; the font's metrics only
// approximate it, as hinting and overshoot differ by family.
qreal digitHeight(const QFont &font);

// The smallest point size the plots write the font in: the size at which its
// digits stand as tall as those of the widget's font, which is the system's
// unless someone set another. Smaller text is not legible, so a plot that
// lacks room for its texts makes room instead of shrinking them. Measured
// rather than taken from the widget font's point size, because families
// differ widely at one size: a Calibri-like font's digits stand a pixel
// lower than DejaVu Sans's at 9 points.
int minimumPointSize(const QWidget &widget, QFont font);

// The font at no less than its floor for the widget (minimumPointSize),
// then lowered by one point while tooBig(metrics) holds and the size is above
// the floor. Named families that fontconfig lacks fall back to its choice, so
// the fit is measured, never assumed.
template<typename Predicate>
QFont shrinkFont(const QWidget &widget, QFont font, Predicate tooBig)
{
    const int floor = minimumPointSize(widget, font);
    font.setPointSize(std::max(font.pointSize(), floor));
    while (tooBig(QFontMetrics(font)) && font.pointSize() > floor)
        font.setPointSize(font.pointSize() - 1);
    return font;
}

} // namespace PlotPainting
