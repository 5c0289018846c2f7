#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPen>

// Small drawing helpers shared by the plot widgets.
namespace PlotPainting {

// The plots' pen: solid, round cap and bevel join unless given; width 0 is
// the one-pixel cosmetic line.
inline QPen pen(const QColor &color, int width, Qt::PenStyle style = Qt::SolidLine, Qt::PenCapStyle cap = Qt::RoundCap)
{
    return QPen(color, width, style, cap, Qt::BevelJoin);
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
