#include "app/PlotDots.h"
#include "app/PlotSegments.h"

#include "support/PixelMatch.h"
#include "support/TestMain.h"

#include <QDir>
#include <QPainter>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using namespace KalvorTest;

namespace {

const QRgb background = qRgb(255, 255, 255);

QPen roundPen(const QColor &color, int width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

// A white picture of the size with what draw paints on it, saved as NAME.png
// in the working folder to look at.
QImage painted(const QString &name, QSize size, const std::function<void(QPainter &)> &draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    draw(painter);
    painter.end();
    image.save(QDir::current().filePath(name + ".png"));
    return image;
}

// A ring-like signal of 3600 samples across 360 pixels, ten to a column,
// with single samples far above and below it.
QList<QPointF> spikySignal()
{
    QList<QPointF> points;
    for (int i = 0; i < 3600; ++i) {
        double y = 120 + 60 * std::sin(36 * 2 * std::numbers::pi * i / 3600);
        if (i == 555 || i == 1234)
            y = 8;
        if (i == 2001 || i == 3333)
            y = 232;
        points.append(QPointF(i / 10.0, y));
    }
    return points;
}

} // namespace

class TestPlotDots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // At whole pixels a copy of the dot is the pen's own point, pixel for
    // pixel, neighbours overlapping and colours translucent included.
    void wholePixelsAreThePensPoints_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("alpha");
        for (const int width : {0, 1, 2, 3, 4, 5, 6}) {
            for (const int alpha : {255, 128})
                QTest::addRow("width %d, alpha %d", width, alpha) << width << alpha;
        }
    }

    void wholePixelsAreThePensPoints()
    {
        QFETCH(int, width);
        QFETCH(int, alpha);
        const QPen pen = roundPen(QColor(200, 0, 200, alpha), width);
        QList<QPoint> points;
        for (int x = 0; x < 200; ++x)
            points.append(QPoint(x, int(std::lround(50 + 40 * std::sin(x / 9.0)))));
        const QSize size(200, 100);
        const QImage reference = painted("plotdots_whole_reference", size, [&](QPainter &painter) {
            painter.setPen(pen);
            for (const QPoint &p : points)
                painter.drawPoint(p);
        });
        const QImage dots = painted("plotdots_whole", size, [&](QPainter &painter) {
            PlotDots plot(painter, QRect(QPoint(0, 0), size), {pen});
            for (const QPoint &p : points)
                plot.draw(0, p);
        });
        QCOMPARE(differingPixels(dots, reference), 0);
    }

    // Points on one pixel are drawn there once: a translucent pen shows as
    // one dot, not as many laid over each other.
    void crowdedPixelsAreDrawnOnce()
    {
        const QPen pen = roundPen(QColor(0, 0, 255, 100), 4);
        const QSize size(120, 60);
        const QImage once = painted("plotdots_once_reference", size, [&](QPainter &painter) {
            painter.setPen(pen);
            for (int k = 0; k < 10; ++k)
                painter.drawPoint(QPoint(10 + 10 * k, 30));
        });
        const QImage crowded = painted("plotdots_crowded", size, [&](QPainter &painter) {
            PlotDots plot(painter, QRect(QPoint(0, 0), size), {pen});
            // 5000 points, each within half a pixel of one of ten pixels.
            for (int i = 0; i < 5000; ++i)
                plot.draw(0, QPointF(10 + 10 * (i % 10) + 0.45 * std::sin(i), 30 - 0.45 * std::cos(i)));
        });
        QCOMPARE(differingPixels(crowded, once), 0);
    }

    // Pens drawn in turn on one pixel: the one given last lies on top, as
    // in the full drawing.
    void lastPenGivenLiesOnTop_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("red, blue, red") << QList<int>{0, 1, 0};
        QTest::newRow("red, red, blue") << QList<int>{0, 0, 1};
        QTest::newRow("blue, red, red, blue, blue") << QList<int>{1, 0, 0, 1, 1};
    }

    void lastPenGivenLiesOnTop()
    {
        QFETCH(QList<int>, order);
        const QList<QPen> pens{roundPen(Qt::red, 4), roundPen(Qt::blue, 4)};
        const QSize size(40, 40);
        const QImage full = painted("plotdots_order_reference", size, [&](QPainter &painter) {
            for (const int pen : order) {
                painter.setPen(pens[pen]);
                painter.drawPoint(QPoint(20, 20));
            }
        });
        const QImage dots = painted("plotdots_order", size, [&](QPainter &painter) {
            PlotDots plot(painter, QRect(QPoint(0, 0), size), pens);
            for (const int pen : order)
                plot.draw(pen, QPointF(20.2, 19.9));
        });
        QCOMPARE(differingPixels(dots, full), 0);
    }

    // A signal far denser than the pixels, with isolated one-sample peaks:
    // whatever the full drawing at the exact positions shows, the dots show
    // within a pixel, and nothing else.
    void denseSignalLooksAsDrawnInFull_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("one channel's points") << 4;
        QTest::newRow("several channels' points") << 2;
    }

    void denseSignalLooksAsDrawnInFull()
    {
        QFETCH(int, width);
        const QPen pen = roundPen(Qt::red, width);
        const QList<QPointF> points = spikySignal();
        const QSize size(360, 240);
        const QImage full = painted(QString("plotdots_dense_reference_%1").arg(width), size, [&](QPainter &painter) {
            painter.setPen(pen);
            for (const QPointF &p : points)
                painter.drawPoint(p);
        });
        const QImage dots = painted(QString("plotdots_dense_%1").arg(width), size, [&](QPainter &painter) {
            PlotDots plot(painter, QRect(QPoint(0, 0), size), {pen});
            for (const QPointF &p : points)
                plot.draw(0, p);
        });
        QCOMPARE(missingPixels(full, dots, background), 0);
        QCOMPARE(missingPixels(dots, full, background), 0);
        // The peaks themselves, at samples 555, 1234 (up) and 2001, 3333 (down).
        for (const QPoint &peak : {QPoint(56, 8), QPoint(123, 8), QPoint(200, 232), QPoint(333, 232)})
            QVERIFY2(dots.pixel(peak) != background,
                     qPrintable(QString("no dot at (%1, %2)").arg(peak.x()).arg(peak.y())));
    }

    // Points that are no numbers or lie far away draw nothing; a point just
    // outside whose dot reaches in draws its part.
    void pointsOutsideTheArea()
    {
        const QPen pen = roundPen(Qt::red, 6);
        const QSize size(60, 40);
        const QRect area(0, 0, 60, 40);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        const QImage dots = painted("plotdots_outside", size, [&](QPainter &painter) {
            PlotDots plot(painter, area, {pen});
            for (const QPointF &p : {QPointF(nan, 10), QPointF(10, nan), QPointF(infinity, 10), QPointF(10, -infinity),
                                     QPointF(1e12, 10), QPointF(-1e300, 1e300), QPointF(30, 500)})
                plot.draw(0, p);
            plot.draw(0, QPointF(-2, 20));
            plot.draw(0, QPointF(30, 41.7));
        });
        const QImage reference = painted("plotdots_outside_reference", size, [&](QPainter &painter) {
            painter.setPen(pen);
            painter.drawPoint(QPoint(-2, 20));
            painter.drawPoint(QPoint(30, 42));
        });
        QCOMPARE(differingPixels(dots, reference), 0);
        QVERIFY(dots.pixel(0, 20) != background);
        QVERIFY(dots.pixel(30, 39) != background);
    }

    // Segments run between the pixels their ends snap to, as lines drawn
    // there; one that comes again, either way round, is drawn once.
    void segmentsBetweenPixels()
    {
        const QPen pen = roundPen(QColor(255, 0, 255, 120), 2);
        const QSize size(100, 80);
        const QImage reference = painted("plotsegments_reference", size, [&](QPainter &painter) {
            painter.setPen(pen);
            painter.drawLine(QPoint(10, 70), QPoint(40, 20));
            painter.drawLine(QPoint(40, 20), QPoint(90, 25));
            painter.drawPoint(QPoint(60, 60));
        });
        const QImage segments = painted("plotsegments", size, [&](QPainter &painter) {
            PlotSegments plot(painter, pen, QRect(QPoint(0, 0), size));
            for (int k = 0; k < 50; ++k) {
                plot.draw(QPointF(10.3, 69.6), QPointF(39.8, 20.4));
                plot.draw(QPointF(40.1, 19.7), QPointF(10.2, 70.4));
                plot.draw(QPointF(39.6, 20.2), QPointF(89.9, 25.3));
            }
            // Ends within one pixel: the pen's point there.
            plot.draw(QPointF(59.7, 60.2), QPointF(60.4, 59.8));
            plot.draw(QPointF(std::numeric_limits<double>::quiet_NaN(), 5), QPointF(50, 5));
        });
        QCOMPARE(differingPixels(segments, reference), 0);
    }

    // Ends beyond any pixel are left to the painter, as given.
    void farSegmentsAsGiven()
    {
        const QPen pen = roundPen(Qt::magenta, 2);
        const QSize size(100, 80);
        const QLineF far(QPointF(10.5, 40.5), QPointF(1e9, 40.5 + 1e7));
        const QImage reference = painted("plotsegments_far_reference", size, [&](QPainter &painter) {
            painter.setPen(pen);
            painter.drawLine(far);
        });
        const QImage segments = painted("plotsegments_far", size, [&](QPainter &painter) {
            PlotSegments plot(painter, pen, QRect(QPoint(0, 0), size));
            plot.draw(far.p1(), far.p2());
        });
        QCOMPARE(differingPixels(segments, reference), 0);
        QVERIFY(segments.pixel(50, 41) != background);
    }
};

KALVOR_TEST_MAIN(TestPlotDots)
#include "tst_plotdots.moc"
