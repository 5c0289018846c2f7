// Draws the main window's icon files (SiemensStar.ico ... World.ico) into the
// folder given as the only argument. Not part of the build; after a change:
//   g++ -std=c++20 -fPIC -I../.. $(pkg-config --cflags Qt6Gui) drawAppIcons.cpp \
//       $(pkg-config --libs Qt6Gui) -o /tmp/drawAppIcons && \
//   QT_QPA_PLATFORM=offscreen /tmp/drawAppIcons app/icons
//
// Every icon is drawn in a 32 x 32 design grid scaled to each image size and
// stored as a Windows icon whose entries are 32-bit PNG images.

#include "resources/IconFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

using IconFile::Draw;

const QColor ink(40, 48, 64);
const QColor paper(250, 250, 246);
const QColor red(210, 50, 40);
const QColor green(40, 160, 70);
const QColor blue(32, 110, 200);

QPen line(const QColor &color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Black and white sectors of a star chart around (16, 16).
void star(QPainter &p, double radius, bool blurred)
{
    p.setPen(line(ink, 1.5));
    p.setBrush(paper);
    p.drawEllipse(QPointF(16, 16), radius, radius);
    const int sectors = 16;
    for (int i = 0; i < sectors; i += 2) {
        QPainterPath wedge;
        wedge.moveTo(16, 16);
        wedge.arcTo(QRectF(16 - radius, 16 - radius, 2 * radius, 2 * radius), i * 360.0 / sectors, 360.0 / sectors);
        wedge.closeSubpath();
        p.fillPath(wedge, blurred ? QColor(90, 96, 110) : ink);
    }
    if (blurred) {
        QRadialGradient haze(QPointF(16, 16), radius * 0.6);
        haze.setColorAt(0, QColor(150, 150, 150, 255));
        haze.setColorAt(1, QColor(150, 150, 150, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(haze);
        p.drawEllipse(QPointF(16, 16), radius * 0.6, radius * 0.6);
    }
}

void siemensStar(QPainter &p)
{
    star(p, 14, false);
}

void siemensStarBlur(QPainter &p)
{
    star(p, 14, true);
}

// An edge profile: a dark-to-bright step with its fitted S-curve.
void sle(QPainter &p)
{
    p.fillRect(QRectF(3, 4, 13, 24), ink);
    p.fillRect(QRectF(16, 4, 13, 24), paper);
    p.setPen(line(ink, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3, 4, 26, 24));
    QPainterPath curve;
    curve.moveTo(4, 25);
    curve.cubicTo(14, 25, 18, 7, 28, 7);
    p.setPen(line(red, 2.5));
    p.drawPath(curve);
}

void outlineBarChart(QPainter &p)
{
    p.setPen(line(ink, 2));
    p.setBrush(paper);
    const double heights[] = {22, 15, 9, 5};
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(4 + i * 6.5, 28 - heights[i], 5, heights[i]));
    p.drawLine(QPointF(2, 28.5), QPointF(30, 28.5));
}

void stackGray(QPainter &p)
{
    p.setPen(line(QColor(70, 70, 70), 1.5));
    for (int i = 2; i >= 0; --i) {
        p.setBrush(QColor(200 - i * 30, 200 - i * 30, 200 - i * 30));
        p.drawRoundedRect(QRectF(4 + i * 4, 10 - i * 4, 18, 18), 2, 2);
    }
}

void exportProtocol(QPainter &p)
{
    p.setPen(line(ink, 1.5));
    p.setBrush(paper);
    p.drawRect(QRectF(4, 3, 18, 26));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(8, 9 + i * 5), QPointF(18, 9 + i * 5));
    p.setPen(line(green, 3));
    p.drawLine(QPointF(16, 20), QPointF(28, 20));
    p.drawLine(QPointF(24, 15.5), QPointF(28.5, 20));
    p.drawLine(QPointF(24, 24.5), QPointF(28.5, 20));
}

// A bell-shaped surface on a grid.
void plot3D(QPainter &p)
{
    p.setPen(line(ink, 1));
    for (int i = 0; i <= 4; ++i) {
        p.drawLine(QPointF(3 + i * 4, 28 - i * 2), QPointF(19 + i * 4, 28 - i * 2));
        p.drawLine(QPointF(3 + i * 4, 28), QPointF(11 + i * 4, 20));
    }
    QPainterPath bell;
    bell.moveTo(4, 24);
    for (double x = 4; x <= 28; x += 0.5)
        bell.lineTo(x, 24 - 20 * qExp(-(x - 16) * (x - 16) / 18.0));
    p.setPen(line(blue, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(bell);
}

// Detected line segments over an image.
void lsd(QPainter &p)
{
    p.setPen(line(ink, 1.5));
    p.setBrush(paper);
    p.drawRect(QRectF(3, 3, 26, 26));
    p.setPen(line(red, 2.5));
    p.drawLine(QPointF(6, 24), QPointF(26, 8));
    p.setPen(line(blue, 2.5));
    p.drawLine(QPointF(7, 9), QPointF(22, 26));
    p.setPen(line(green, 2.5));
    p.drawLine(QPointF(6, 16), QPointF(26, 16));
}

void updateCheck(QPainter &p)
{
    p.setPen(line(blue, 3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5, 5, 22, 22), 30 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(27, 4);
    head.lineTo(27.5, 13);
    head.lineTo(19, 11);
    head.closeSubpath();
    p.fillPath(head, blue);
    p.setPen(line(green, 3));
    p.drawLine(QPointF(11, 16), QPointF(15, 20));
    p.drawLine(QPointF(15, 20), QPointF(21, 12));
}

void world(QPainter &p)
{
    p.setPen(line(blue, 2));
    p.setBrush(QColor(200, 228, 250));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 6, 13);
    p.drawLine(QPointF(16, 3), QPointF(16, 29));
    p.drawLine(QPointF(3, 16), QPointF(29, 16));
    p.drawLine(QPointF(5, 10), QPointF(27, 10));
    p.drawLine(QPointF(5, 22), QPointF(27, 22));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const struct
    {
        const char *name;
        Draw draw;
    } icons[] = {
        {"SiemensStar.ico", siemensStar},
        {"SLE.ico", sle},
        {"OutlineBarChart.ico", outlineBarChart},
        {"Stack_gray.ico", stackGray},
        {"Export.ico", exportProtocol},
        {"SiemensStarBlur.ico", siemensStarBlur},
        {"3dPlot.ico", plot3D},
        {"LSD.ico", lsd},
        {"UpdateCheck.ico", updateCheck},
        {"World.ico", world},
    };
    for (const auto &icon : icons) {
        if (!IconFile::writeIcon(dir.filePath(QString::fromLatin1(icon.name)), icon.draw,
                                 {16, 24, 32, 48, 64, 128, 256}))
            return 1;
    }
    return 0;
}
