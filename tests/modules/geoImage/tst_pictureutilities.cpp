/*
 * Checks the picture helpers on images of a few pixels whose results can be worked out by hand:
 * grey conversion, histograms, contrast stretching, flipping, icon turning and masking. Two small
 * builders supply many of the inputs, one a red and blue pair, the other pixels given as B, G, R
 * bytes, the order in which clipped bytes are looked for. Several helpers change their argument in
 * place, so the tests keep a deep copy or a known fill to compare with afterwards. Formats that a
 * helper does not handle must lead to an empty result or an untouched image.
 */
#include "modules/geoImage/PictureUtilities.h"
#include "support/TestMain.h"

#include <QBitmap>
#include <QPainter>

namespace {

// Two different opaque colours in a 2x1 shape make a quarter turn visible in the size and a
// mirroring visible in the order.
QImage twoPixels(QRgb left, QRgb right)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, left);
    image.setPixel(1, 0, right);
    return image;
}

// A 32-bit picture with one pixel per given (B, G, R) byte triple.
QImage fromBytes(const QList<QList<int>> &pixels)
{
    QImage image(int(pixels.size()), 1, QImage::Format_RGB32);
    for (int x = 0; x < pixels.size(); ++x)
        image.setPixel(x, 0, qRgb(pixels[x][2], pixels[x][1], pixels[x][0]));
    return image;
}

constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kBlue = 0xFF0000FFu;

} // namespace

class TestPictureUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grey_data()
    {
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<int>("grey");
        // The weights are 11, 16 and 5 for red, green and blue. They add up to 32, so shifting by
        // 5 keeps white at 255, while fractions are cut off: 4080 / 32 = 127.5 gives 127.
        QTest::newRow("red") << qRgb(255, 0, 0) << 87;    // 2805 >> 5
        QTest::newRow("green") << qRgb(0, 255, 0) << 127; // 4080 >> 5
        QTest::newRow("blue") << qRgb(0, 0, 255) << 39;   // 1275 >> 5
        QTest::newRow("white") << qRgb(255, 255, 255) << 255;
        QTest::newRow("mixed") << qRgb(10, 100, 200) << 84; // (110 + 1600 + 1000) >> 5
    }

    void grey()
    {
        QFETCH(QRgb, pixel);
        QFETCH(int, grey);
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(pixel);
        const QImage result = toGrayscale(image);
        QCOMPARE(result.format(), QImage::Format_Grayscale8);
        QCOMPARE(result.size(), QSize(3, 2));
        // Three grey bytes are padded to a row of four, so the last pixel of the second row is
        // right only if the conversion steps by the row length and not by the width.
        QCOMPARE(int(result.constScanLine(1)[2]), grey);

        QImage inPlace(3, 2, QImage::Format_ARGB32);
        // An alpha of 0x40 goes in, so that the opaque result below shows alpha being set and not
        // merely kept.
        inPlace.fill((pixel & 0x00FFFFFFu) | 0x40000000u);
        makeGrayscale(inPlace);
        QCOMPARE(inPlace.pixel(2, 1), qRgb(grey, grey, grey)); // opaque
    }

    void greyRefusesOtherFormats()
    {
        QTest::ignoreMessage(QtWarningMsg, "toGrayscale() called with non 32-bit image");
        QVERIFY(toGrayscale(QImage(2, 2, QImage::Format_RGB888)).isNull());
        QImage grey(2, 2, QImage::Format_Grayscale8);
        grey.fill(7);
        QTest::ignoreMessage(QtWarningMsg, "makeGrayscale() called with non 32-bit image");
        makeGrayscale(grey);
        QCOMPARE(int(grey.constScanLine(0)[0]), 7);
    }

    void histogramsOfGrey()
    {
        QImage image(3, 1, QImage::Format_Grayscale8);
        image.scanLine(0)[0] = 0;
        image.scanLine(0)[1] = 0;
        image.scanLine(0)[2] = 255;
        const QList<Histogram> result = histograms(image);
        QCOMPARE(result.size(), 1);
        QCOMPARE(result[0].bins.size(), 256);
        // With 256 bins, bounds of -0.5 and 255.5 make a bin one wide and centred on its value.
        QCOMPARE(result[0].min, -0.5);
        QCOMPARE(result[0].max, 255.5);
        QCOMPARE(result[0].bins[0], quint64(2));
        QCOMPARE(result[0].bins[255], quint64(1));
        QCOMPARE(result[0].total(), quint64(3));
    }

    void histogramsOfColour_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    }

    void histogramsOfColour()
    {
        // 300 rows, so that several threads count into the same bins.
        QFETCH(int, format);
        QImage image(5, 300, QImage::Format_ARGB32);
        image.fill(qRgba(10, 20, 30, 40));
        // The pixel that differs is the last one of the last row, so a split into threads that
        // lost the tail would miss it. Of 5 · 300 = 1500 pixels 1499 keep the fill colour. The
        // alphas 40 and 41 must not turn up as a channel.
        image.setPixel(4, 299, qRgba(11, 21, 31, 41));
        // On little-endian machines the 32-bit formats hold blue first in memory and RGB888 holds
        // red first, yet the histograms have to come out as red, green, blue either way.
        image = image.convertToFormat(QImage::Format(format));
        const QList<Histogram> result = histograms(image);
        QCOMPARE(result.size(), 3);
        const int values[3] = {10, 20, 30}; // red, green, blue
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(result[c].bins[values[c]], quint64(1499));
            QCOMPARE(result[c].bins[values[c] + 1], quint64(1));
            QCOMPARE(result[c].total(), quint64(1500));
        }
        QVERIFY(histograms(QImage(2, 2, QImage::Format_Indexed8)).isEmpty());
    }

    void stretch()
    {
        QImage image = fromBytes({{50, 125, 200}, {60, 70, 80}}).convertToFormat(QImage::Format_ARGB32);
        // With alpha counted, the range would be 32..255 instead of 50..200 and the values
        // expected below would shift.
        image.setPixel(1, 0, (image.pixel(1, 0) & 0x00FFFFFFu) | 0x20000000u); // alpha is no colour byte
        // One range serves all three channels: 50 and 200 are the lowest and highest colour bytes
        // of the whole picture. So 125 gives 255 · 75 / 150 = 127.5, cut to 127, and 60 gives 255
        // · 10 / 150 = 17.
        stretchContrast(image, true, false);
        const QRgb first = image.pixel(0, 0);
        // 255 (v - 50) / 150 up to floating rounding.
        QCOMPARE_LE(std::abs(qBlue(first) - 0), 1);
        QCOMPARE_LE(std::abs(qGreen(first) - 127), 1);
        QCOMPARE_LE(std::abs(qRed(first) - 255), 1);
        QCOMPARE_LE(std::abs(qBlue(image.pixel(1, 0)) - 17), 1);
        QCOMPARE(qAlpha(image.pixel(1, 0)), 0x20);
    }

    void nothingToStretch_data()
    {
        QTest::addColumn<QList<QList<int>>>("pixels");
        QTest::addColumn<bool>("mark");
        // The bytes already reach from 0 to 255, so there is nothing to stretch, and marking is
        // then left out as well: the 0 and the 255 keep their colours although it was asked for.
        QTest::newRow("full range, marking asked") << QList<QList<int>>{{0, 10, 255}, {3, 4, 5}} << true;
        // Equal bytes make a range of width zero, by which the stretching formula would have to
        // divide.
        QTest::newRow("all bytes equal") << QList<QList<int>>{{100, 100, 100}, {100, 100, 100}} << false;
        QTest::newRow("all bytes 0, marking asked") << QList<QList<int>>{{0, 0, 0}, {0, 0, 0}} << true;
    }

    void nothingToStretch()
    {
        QFETCH(QList<QList<int>>, pixels);
        QFETCH(bool, mark);
        QImage image = fromBytes(pixels);
        const QImage before = image.copy();
        stretchContrast(image, true, mark);
        QCOMPARE(image, before);
    }

    void markClipped()
    {
        QImage image = fromBytes({{0, 10, 255}, {10, 255, 0}, {10, 20, 30}});
        // The bytes are looked at in the order blue, green, red, and the first 0 or 255 decides.
        // Pixel 0 has its 0 before its 255 and turns green; pixel 1 has them the other way round
        // and turns pink.
        stretchContrast(image, false, true);
        QCOMPARE(image.pixel(0, 0), 0xFF00FF00u); // first clipped byte 0: green
        QCOMPARE(image.pixel(1, 0), 0xFFFF1493u); // first clipped byte 255: pink
        QCOMPARE(image.pixel(2, 0), qRgb(30, 20, 10));
    }

    void stretchAndMark()
    {
        // Marking looks at the bytes as they were before the stretch.
        QImage image = fromBytes({{0, 100, 200}, {50, 60, 70}});
        stretchContrast(image, true, true);
        QCOMPARE(image.pixel(0, 0), 0xFF00FF00u);
        // 255 (v - 0) / 200: 63.75, 76.5, 89.25 truncated up to rounding.
        QCOMPARE_LE(std::abs(qBlue(image.pixel(1, 0)) - 63), 1);
        QCOMPARE_LE(std::abs(qRed(image.pixel(1, 0)) - 89), 1);
    }

    void stretchRefusesOtherFormats()
    {
        QImage image(2, 2, QImage::Format_RGB888);
        image.fill(Qt::gray);
        const QImage before = image.copy();
        QTest::ignoreMessage(QtWarningMsg, "stretchContrast() called with non 32-bit image");
        stretchContrast(image, true, true);
        QCOMPARE(image, before);
    }

    void flipsAndTurns()
    {
        QImage image(2, 3, QImage::Format_Grayscale8);
        for (int y = 0; y < 3; ++y) {
            image.scanLine(y)[0] = uchar(10 * y);
            image.scanLine(y)[1] = uchar(10 * y + 1);
        }
        flipVertically(image);
        QCOMPARE(int(image.constScanLine(0)[0]), 20);
        QCOMPARE(int(image.constScanLine(0)[1]), 21);
        QCOMPARE(int(image.constScanLine(1)[0]), 10);
        QCOMPARE(int(image.constScanLine(2)[1]), 1);

        const QImage turned = rotated180(twoPixels(kRed, kBlue));
        QCOMPARE(turned.size(), QSize(2, 1));
        QCOMPARE(turned.pixel(0, 0), kBlue);
        QCOMPARE(turned.pixel(1, 0), kRed);
    }

    void derivedIcons_data()
    {
        QTest::addColumn<int>("kind"); // 0 clockwise, 1 counter-clockwise, 2 left-right, 3 top-bottom
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("redAt");
        QTest::addColumn<QPoint>("blueAt");
        // Source: red left, blue right; turned clockwise the right side goes down.
        QTest::newRow("clockwise") << 0 << QSize(1, 2) << QPoint(0, 0) << QPoint(0, 1);
        QTest::newRow("counter-clockwise") << 1 << QSize(1, 2) << QPoint(0, 1) << QPoint(0, 0);
        QTest::newRow("left-right") << 2 << QSize(2, 1) << QPoint(1, 0) << QPoint(0, 0);
        QTest::newRow("top-bottom") << 3 << QSize(2, 1) << QPoint(0, 0) << QPoint(1, 0);
    }

    void derivedIcons()
    {
        QFETCH(int, kind);
        QFETCH(QSize, size);
        QFETCH(QPoint, redAt);
        QFETCH(QPoint, blueAt);
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(twoPixels(kRed, kBlue)), QIcon::Normal, QIcon::Off);
        // A second size in the same mode and state checks that a derived icon takes over more than
        // one pixmap. The Disabled and On entry checks that modes and states are kept apart.
        icon.addPixmap(QPixmap::fromImage(twoPixels(kRed, kBlue).scaled(4, 2)), QIcon::Normal, QIcon::Off);
        icon.addPixmap(QPixmap::fromImage(twoPixels(kRed, kBlue)), QIcon::Disabled, QIcon::On);
        const QIcon derived = kind == 0 ? rotatedIcon(icon)
            : kind == 1                 ? rotatedIconCounterClockwise(icon)
                                        : mirroredIcon(icon, kind == 2 ? Qt::Horizontal : Qt::Vertical);
        const QList<QSize> normalSizes = derived.availableSizes(QIcon::Normal, QIcon::Off);
        QCOMPARE(normalSizes.size(), 2);
        QVERIFY(normalSizes.contains(size));
        QVERIFY(normalSizes.contains(size * 2));
        QCOMPARE(derived.availableSizes(QIcon::Disabled, QIcon::On), QList<QSize>{size});
        const QImage image = derived.pixmap(size, QIcon::Normal, QIcon::Off).toImage();
        QCOMPARE(image.size(), size);
        QCOMPARE(image.pixel(redAt), kRed);
        QCOMPARE(image.pixel(blueAt), kBlue);
    }

    void mirroringNeedsAnOrientation()
    {
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(twoPixels(kRed, kBlue)));
        // 3 is neither Qt::Horizontal (1) nor Qt::Vertical (2). Such a value gives an icon without
        // pixmaps, not an unchanged copy of the source.
        QVERIFY(mirroredIcon(icon, 3).availableSizes().isEmpty());
    }

    void centredMask_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("fx");
        QTest::addColumn<double>("fy");
        QTest::addColumn<QRect>("visible");
        QTest::newRow("half of 100 x 100") << QSize(100, 100) << 0.5 << 0.5 << QRect(25, 25, 50, 50);
        // 100 · 0.5 = 50 columns start at (100 - 50) / 2 = 25, and 80 · 0.25 = 20 rows start at
        // (80 - 20) / 2 = 30.
        QTest::newRow("0.5 x 0.25 of 100 x 80") << QSize(100, 80) << 0.5 << 0.25 << QRect(25, 30, 50, 20);
    }

    void centredMask()
    {
        QFETCH(QSize, size);
        QFETCH(double, fx);
        QFETCH(double, fy);
        QFETCH(QRect, visible);
        QPixmap pixmap(size);
        pixmap.fill(Qt::red);
        // Equal factors go through the overload with a single factor, so the two data rows cover
        // both overloads.
        if (fx == fy)
            setCentredMask(pixmap, fx);
        else
            setCentredMask(pixmap, fx, fy);
        const QImage image = pixmap.toImage();
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)) != 0, visible.contains(x, y));
        }
    }

    void eraseOutsideTheRectangle()
    {
        QImage target(8, 8, QImage::Format_ARGB32);
        target.fill(kRed);
        QPixmap pixmap(8, 8);
        {
            QPainter painter(&target);
            // The painter's background colour is what erased pixels receive. The inner block ends
            // the painter before the pixels of the target are read.
            painter.setBackground(QColor(kBlue));
            eraseOutside(painter, pixmap, QRect(2, 2, 4, 4));
        }
        // Everything outside and the rectangle's border are erased.
        const QRect kept(3, 3, 2, 2);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                QCOMPARE(target.pixel(x, y), kept.contains(x, y) ? kRed : kBlue);
        }

        // The first call has left blue pixels behind; without a new fill they could pass for the
        // work of the second call.
        target.fill(kRed);
        {
            QPainter painter(&target);
            painter.setBackground(QColor(kBlue));
            eraseOutsideCentred(painter, pixmap, 0.5, 0.5); // rectangle (2, 2, 4, 4)
        }
        QCOMPARE(target.pixel(3, 3), kRed);
        QCOMPARE(target.pixel(2, 3), kBlue);
    }
};

// QPixmap needs a QGuiApplication, which rules out the guiless main for this test.
KALVOR_TEST_GUI_MAIN(TestPictureUtilities)
#include "tst_pictureutilities.moc"
