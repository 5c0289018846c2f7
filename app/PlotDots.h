#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>

#include <vector>

class QPainter;
class QPen;

// Points drawn as a plot's pixels can show them: each point snapped to the
// nearest whole pixel, where a copy of its pen's point, rendered beforehand,
// is drawn, unless the last copy drawn there is already that pen's. A plot
// may be handed far more points than it has pixels (a ring's 3600 samples
// share a few hundred columns, the outer rings of a large star crowd the
// lowest frequencies), and stroking a wide pen's point costs as much as ten
// copies of it: so a paint costs at most one copy per pixel and pen change,
// however large the result, and every point still shows, an isolated peak
// included. The snap moves a point by half a pixel at most; at a whole pixel
// the copy is the pen's own point, pixel for pixel.
//
// Several pens share the pixels, so that kinds drawn in turn (the channels of
// a sample) keep overlapping as they were given: each point is drawn when
// given. For the span of one paint, on a painter without a transform of its
// own (a device's pixel ratio is fine).
class PlotDots
{
public:
    // Points standing in area, or so near it that their dot reaches in, are
    // drawn; at most 255 pens.
    PlotDots(QPainter &painter, const QRect &area, const QList<QPen> &pens);

    // A point of pens[pen].
    void draw(qsizetype pen, const QPointF &point);

private:
    struct Dot
    {
        QImage image;
        int reach = 0; // pixels from the centre to the image's edge
    };

    QPainter &m_painter;
    QList<Dot> m_dots;
    QRect m_where; // the pixels a dot may stand on
    // Per pixel of m_where, row by row: 1 + the pen whose dot was drawn there
    // last, 0 for none.
    std::vector<unsigned char> m_last;
};
