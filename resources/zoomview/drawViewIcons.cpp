// Draws the image view's icon files (ZoomIn.ico ... Palette.ico) into the
// folder given as the only argument. Not part of the build; after a change:
//   g++ -std=c++20 -fPIC -I../.. $(pkg-config --cflags Qt6Gui) drawViewIcons.cpp \
//       $(pkg-config --libs Qt6Gui) -o /tmp/drawViewIcons && \
//   QT_QPA_PLATFORM=offscreen /tmp/drawViewIcons resources/zoomview
//
// Every icon is drawn in a 32 x 32 design grid scaled to each image size and
// stored as a Windows icon whose entries are 32-bit PNG images.

#include "resources/IconFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

using IconFile::Draw;
using IconFile::writeIcon;

const QColor frame(40, 48, 64);
const QColor glass(200, 228, 250);
const QColor accent(32, 110, 200);

QPen line(const QColor &color, double width)
{
    // Widths are in grid units and scale with the painter: 2.5 becomes 1.25 pixels in a 16-pixel
    // image and 20 in a 256-pixel one. Round caps lengthen a line by half its width at each end.
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A magnifying glass whose lens is centred at (13, 13) with radius 9.
void lens(QPainter &p)
{
    // The handle goes first so that the filled lens covers its inner end.
    p.setPen(line(frame, 4.5));
    p.drawLine(QPointF(20, 20), QPointF(28.5, 28.5));
    p.setPen(line(frame, 2.5));
    p.setBrush(glass);
    p.drawEllipse(QPointF(13, 13), 9, 9);
}

void zoomIn(QPainter &p)
{
    // The lens must come before the sign, which its fill would otherwise hide.
    lens(p);
    p.setPen(line(accent, 2.5));
    p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
    p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
}

void zoomOut(QPainter &p)
{
    lens(p);
    p.setPen(line(accent, 2.5));
    p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
}

void zoom1(QPainter &p)
{
    lens(p);
    p.setPen(line(accent, 2.5));
    p.drawLine(QPointF(11, 10), QPointF(14, 8));
    p.drawLine(QPointF(14, 8), QPointF(14, 18));
}

void zoomExtent(QPainter &p)
{
    p.setPen(line(frame, 2));
    p.setBrush(glass);
    p.drawRect(QRectF(8, 8, 16, 16));
    p.setPen(line(accent, 2.5));
    const QPointF corners[] = {{3, 3}, {29, 3}, {3, 29}, {29, 29}};
    for (const QPointF &c : corners) {
        // The signs turn each arrow towards the middle: from (29, 3) the shaft runs to (23, 9) and
        // the barbs to (24, 3) and (29, 8).
        const double sx = c.x() < 16 ? 1 : -1;
        const double sy = c.y() < 16 ? 1 : -1;
        p.drawLine(c, c + QPointF(6 * sx, 6 * sy));
        p.drawLine(c, c + QPointF(5 * sx, 0));
        p.drawLine(c, c + QPointF(0, 5 * sy));
    }
}

void zoomSelect(QPainter &p)
{
    p.setPen(QPen(frame, 1.8, Qt::DashLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2, 2, 20, 16));
    p.save();
    // A coordinate v lands at 9 + 0.72 v, so the lens centre moves to 18.36 and the end of the
    // handle to 29.52, still inside the grid. Pen widths shrink by the same factor.
    p.translate(9, 9);
    p.scale(0.72, 0.72);
    lens(p);
    p.restore();
}

void hand(QPainter &p)
{
    auto rounded = [](const QRectF &r, double radius) {
        QPainterPath piece;
        piece.addRoundedRect(r, radius, radius);
        return piece;
    };
    // The pieces are united into one path so that the pen traces only the outer contour and no
    // seams cross the hand.
    QPainterPath outline = rounded(QRectF(8, 14, 16, 14), 5);
    // Left and top edge of each finger. They are 4 wide and 4 apart, so neighbours touch, and 16
    // long, so each reaches into the palm that starts at 14.
    const double fingers[][2] = {{8.5, 7}, {12.5, 3.5}, {16.5, 4.5}, {20.5, 8}};
    for (const auto &f : fingers)
        outline = outline.united(rounded(QRectF(f[0], f[1], 4, 16), 2));
    QPainterPath thumb;
    thumb.moveTo(9, 22);
    thumb.lineTo(3.5, 16.5);
    thumb.lineTo(5.5, 14);
    thumb.lineTo(10, 17);
    thumb.closeSubpath();
    outline = outline.united(thumb);
    p.setPen(line(frame, 1.6));
    p.setBrush(QColor(252, 220, 180));
    p.drawPath(outline);
    p.setPen(line(frame, 1));
    // The union dissolved the sides where fingers touch; these lines draw the separations again
    // and stop just inside the palm.
    for (const auto &f : fingers)
        p.drawLine(QPointF(f[0] + 4, f[1] + 6), QPointF(f[0] + 4, 15));
}

void cursor(QPainter &p)
{
    const QPointF arrow[] = {{8, 3}, {8, 26}, {13.5, 20.5}, {17.5, 29}, {21, 27.5}, {17, 19.5}, {24.5, 19.5}};
    p.setPen(line(frame, 1.8));
    p.setBrush(Qt::white);
    p.drawPolygon(arrow, 7);
}

void crosshairs(QPainter &p)
{
    p.setPen(line(frame, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 10, 10);
    // Each arm crosses the ring and stops 5 units from the centre, which leaves a gap around the
    // dot of radius 2.5.
    p.drawLine(QPointF(16, 2), QPointF(16, 11));
    p.drawLine(QPointF(16, 21), QPointF(16, 30));
    p.drawLine(QPointF(2, 16), QPointF(11, 16));
    p.drawLine(QPointF(21, 16), QPointF(30, 16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(QPointF(16, 16), 2.5, 2.5);
}

void drawingPen(QPainter &p)
{
    // The shape is drawn upright around the origin and turned clockwise, which brings its tip from
    // (0, 13) to about (6.8, 25.2), at the lower left. The transform needs no restore because
    // IconFile::png makes a new painter for each image.
    p.translate(16, 16);
    p.rotate(45);
    p.setPen(line(frame, 1.6));
    p.setBrush(QColor(240, 190, 60));
    p.drawRect(QRectF(-4, -15, 8, 19));
    p.setBrush(QColor(250, 230, 200));
    const QPointF tip[] = {{-4, 4}, {4, 4}, {0, 13}};
    p.drawPolygon(tip, 3);
    p.setBrush(frame);
    const QPointF point[] = {{-1.4, 10}, {1.4, 10}, {0, 13}};
    p.drawPolygon(point, 3);
}

void palette(QPainter &p)
{
    QPainterPath board;
    board.addEllipse(QRectF(2, 5, 28, 22));
    QPainterPath hole;
    hole.addEllipse(QRectF(19, 17, 6, 5));
    p.setPen(line(frame, 1.6));
    p.setBrush(QColor(225, 190, 140));
    // Subtracting the hole leaves it transparent and gives it an outline of its own.
    p.drawPath(board.subtracted(hole));
    const QColor paints[] = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 90, 220), QColor(240, 200, 30)};
    const QPointF spots[] = {{9, 12}, {16, 9.5}, {23, 12}, {9, 20}};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(paints[i]);
        p.drawEllipse(spots[i], 2.8, 2.8);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Tested after QGuiApplication has removed the options it knows, such as -platform, from argc.
    // The exit code is 2 for wrong arguments and 1 for the first icon that cannot be written,
    // after which the remaining ones are not attempted.
    if (argc != 2)
        return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const QList<int> nine = {256, 128, 96, 72, 64, 48, 32, 24, 16};
    const QList<int> seven = {256, 128, 64, 48, 32, 24, 16};
    const QList<int> six = {16, 256, 48, 32, 128, 64};
    const struct
    {
        const char *name;
        Draw draw;
        QList<int> sizes;
    } icons[] = {
        {"ZoomIn.ico", zoomIn, nine},
        {"ZoomOut.ico", zoomOut, nine},
        {"Zoom1.ico", zoom1, {16, 24, 32, 48, 64, 72, 96, 128, 256}},
        {"ZoomExtent.ico", zoomExtent, six},
        {"ZoomSelect.ico", zoomSelect, nine},
        {"Hand.ico", hand, seven},
        {"Cursor.ico", cursor, nine},
        {"Crosshairs.ico", crosshairs, seven},
        {"DrawingPen.ico", drawingPen, six},
        {"Palette.ico", palette, six},
    };
    for (const auto &icon : icons) {
        if (!writeIcon(dir.filePath(QString::fromLatin1(icon.name)), icon.draw, icon.sizes))
            return 1;
    }
    return 0;
}
