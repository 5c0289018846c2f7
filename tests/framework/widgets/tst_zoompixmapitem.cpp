/*
 * Checks by pixel what a zoomable pixmap item draws when it is shown smaller than its picture, and
 * that from 1:1 upwards it draws like Qt's own item. Test pictures with known colours go into a
 * shown view, the view is grabbed into an image, and pixels are looked up relative to where the
 * view maps the scene origin. The plain Qt item serves as the counterexample below 1:1 and as the
 * reference above it.
 */
#include "framework/widgets/ZoomPixmapItem.h"
#include "framework/widgets/ZoomView.h"

#include "support/TestMain.h"

#include <QGraphicsScene>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// One-pixel black and white columns: 127.5 on average.
QPixmap stripes(QSize size)
{
    // Even columns are black and odd ones white, so a reduction that skips pixels gives 0 or 255
    // and one that averages gives a middle grey.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    return QPixmap::fromImage(image);
}

// The fill lays down the right colour everywhere, then columns 0 to split - 1 are painted over
// with the left one, so column split is the first in the right colour.
QPixmap halves(QSize size, int split, const QColor &left, const QColor &right)
{
    QPixmap pixmap(size);
    pixmap.fill(right);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, split, size.height(), left);
    return pixmap;
}

// A shown 300 x 200 view of one item at a given scale, centred on the item.
struct ItemView
{
    ZoomView view;

    ItemView(QGraphicsPixmapItem *item, double scale)
    {
        view.resize(300, 200);
        // addItem() gives the item to the scene, which deletes it. Callers therefore pass a bare
        // new and must not delete it themselves.
        view.scene()->addItem(item);
        view.setMaximumTargetArea(item->boundingRect());
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("view not exposed");
        // With snapping on, a scale moves to the nearest power of sqrt 2. The scales used here,
        // 1/4, 1/sqrt 8 and 2, are the powers -4, -3 and 2, so the view keeps them.
        view.setScale(scale);
        view.centerOn(item->boundingRect().center());
    }

    QImage picture() { return view.grab().toImage(); }
};

// Filtering blends the pixels next to an edge a little.
int colourDistance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

class TestZoomPixmapItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Snapping is one setting shared by the views, so it is put back before each test.
    void init() { ZoomView::resetScaleSnapping(); }

    // Shown at a quarter, fine detail averages out instead of aliasing into
    // black and white. (Between 1/2 and 1:1 the picture is only filtered
    // bilinearly, which keeps it sharp but lets detail at the pixel pitch alias.)
    void fineDetailAveragesBelowOneToOne_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1/4: two halvings") << 0.25;
        QTest::newRow("1/sqrt8: one halving and filtering") << 1 / std::sqrt(8.0);
    }

    void fineDetailAveragesBelowOneToOne()
    {
        QFETCH(double, scale);
        ItemView shown(new ZoomPixmapItem(stripes(QSize(800, 400))), scale);
        const QImage image = shown.picture();
        image.save(QCoreApplication::applicationDirPath() + u"/zoompixmapitem_stripes.png"_s);
        const QPoint origin = shown.view.mapFromScene(QPointF(0, 0));
        int checked = 0;
        // The margin of 4 pixels keeps the samples off the picture's blended rim, and the limits
        // 200 and 296 keep them inside the 300 x 200 view.
        for (int y = origin.y() + 4; y < std::min(200, origin.y() + int(400 * scale) - 4); y += 7) {
            for (int x = std::max(4, origin.x() + 4); x < std::min(296, origin.x() + int(800 * scale) - 4); x += 5) {
                // Pixels that were not averaged would be 127.5 away, so 40 separates the two cases
                // clearly.
                QCOMPARE_LE(std::abs(qGray(image.pixel(x, y)) - 127.5), 40.0);
                ++checked;
            }
        }
        // Fails if the picture lies outside the view and the loops check nothing. At 1/4 it covers
        // 200 x 100 pixels, which gives about 39 x 14 samples.
        QVERIFY(checked > 100);
    }

    void plainItemAliasesForComparison()
    {
        ItemView shown(new QGraphicsPixmapItem(stripes(QSize(800, 400))), 0.25);
        const QImage image = shown.picture();
        const int grey = qGray(image.pixel(150, 100));
        QVERIFY2(grey < 10 || grey > 245, qPrintable(QString::number(grey)));
    }

    // An odd-sized picture keeps its edges: the colour boundary at picture
    // column 200 of 401 lies at viewport column origin + 200 / 4.
    void edgesStayInPlace()
    {
        ItemView shown(new ZoomPixmapItem(halves(QSize(401, 201), 200, Qt::red, Qt::blue)), 0.25);
        const QImage image = shown.picture();
        const QPoint origin = shown.view.mapFromScene(QPointF(0, 0));
        const int boundary = origin.x() + 50;
        const int row = origin.y() + 25;
        // Two columns before the boundary and one after it are far enough from the blended pixels
        // to show the pure colours. A picture shifted or stretched by its odd width would put the
        // wrong colour here.
        QCOMPARE_LE(colourDistance(image.pixelColor(boundary - 2, row), Qt::red), 8);
        QCOMPARE_LE(colourDistance(image.pixelColor(boundary + 1, row), Qt::blue), 8);
        QCOMPARE_LE(colourDistance(image.pixelColor(origin.x() + 99, row), Qt::blue), 8); // 401 / 4 = 100.25 wide
        QCOMPARE_LE(colourDistance(image.pixelColor(origin.x() + 101, row), Qt::white), 8);
        QCOMPARE_LE(colourDistance(image.pixelColor(origin.x() + 1, origin.y() + 49), Qt::red), 8); // 50.25 high
        QCOMPARE_LE(colourDistance(image.pixelColor(origin.x() + 1, origin.y() + 51), Qt::white), 8);
    }

    void newPictureIsShown()
    {
        auto *item = new ZoomPixmapItem(halves(QSize(400, 200), 200, Qt::red, Qt::red));
        ItemView shown(item, 0.25);
        const QPoint middle = shown.view.mapFromScene(QPointF(200, 100));
        // The first grab makes the item draw the old picture. If it went on using anything reduced
        // from that, the second grab would still show red.
        QCOMPARE(shown.picture().pixelColor(middle), QColor(Qt::red));
        item->setPixmap(halves(QSize(400, 200), 200, Qt::green, Qt::green));
        QCOMPARE(shown.picture().pixelColor(middle), QColor(Qt::green));
    }

    void drawsAsAPixmapItemFromOneToOne()
    {
        const QPixmap picture = stripes(QSize(300, 200));
        ItemView zoomed(new ZoomPixmapItem(picture), 2);
        ItemView plain(new QGraphicsPixmapItem(picture), 2);
        QCOMPARE(zoomed.picture(), plain.picture());
    }
};

KALVOR_TEST_MAIN(TestZoomPixmapItem)
#include "tst_zoompixmapitem.moc"
