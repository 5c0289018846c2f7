/*
 * Checks that halving an image averages each 2 x 2 block of pixels into one, and how that average
 * is rounded. Small hand-written grey pictures pin exact results, while pseudo-random ones are
 * compared with a plain recalculation inside the test. The 8-bit variants must agree byte for
 * byte, but the two 32-bit variants round differently, so each is held to its own formula. The
 * remaining tests cover pictures too small to halve, refused formats and the result format of the
 * one-argument call.
 */
#include "modules/geoImage/HalfSize.h"
#include "support/TestMain.h"

#include <QColor>

#include <random>

namespace {

// Expects at least width * height values, row after row without gaps. The image pads its rows to 4
// bytes, so a row 5 pixels wide takes 8; going through scanLine() keeps that padding out of the
// index into values.
QImage grey8(int width, int height, const QList<int> &values)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(values[y * width + x]);
    }
    return image;
}

QImage randomImage(int width, int height, QImage::Format format, unsigned seed)
{
    QImage image(width, height, format);
    // A fixed seed gives the same mt19937 sequence on each run, so a failing pixel can be
    // reproduced.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uchar *row = image.scanLine(y);
        // Fills whole rows, padding included, whatever the pixel size of the format.
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
            row[i] = uchar(random());
    }
    // Indexed pixels take their colour from the table, so all 256 byte values need an entry. Red
    // equals the index, which makes each entry distinct: two images with different indices cannot
    // compare equal.
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb(i, 255 - i, i / 2));
        image.setColorTable(table);
    }
    return image;
}

// Valid for 32-bit formats only. k is the offset in memory, not a named channel, which is enough
// because the tests average all four bytes alike.
int byteAt(const QImage &image, int x, int y, int k)
{
    return image.constScanLine(y)[4 * x + k];
}

} // namespace

class TestHalfSize : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this first and then calls knownBlocks() once for each row.
    void knownBlocks_data()
    {
        QTest::addColumn<int>("flags");
        QTest::newRow("plain") << 0;
        QTest::newRow("vectorised") << int(HalfSizeVectorised);
        QTest::newRow("plain, parallel") << int(HalfSizeParallel);
        QTest::newRow("vectorised, parallel") << int(HalfSizeVectorised | HalfSizeParallel);
    }

    void knownBlocks()
    {
        QFETCH(int, flags);
        // The blocks are 10, 20, 50, 60 (sum 140) and 30, 40, 70, 80 (sum 220). Both sums divide
        // evenly by 4, so rounding plays no part for any flags.
        const QImage image = grey8(4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
        const QImage half = halfSized(image, flags);
        QCOMPARE(half.size(), QSize(2, 1));
        QCOMPARE(half.format(), QImage::Format_Grayscale8);
        QCOMPARE(int(half.constScanLine(0)[0]), 35);
        QCOMPARE(int(half.constScanLine(0)[1]), 55);
    }

    void oddSizesDropTheLastColumnAndRow()
    {
        QList<int> values;
        for (int i = 0; i < 25; ++i)
            values.append(i * 10);
        const QImage half = halfSized(grey8(5, 5, values));
        QCOMPARE(half.size(), QSize(2, 2));
        // (0 + 10 + 50 + 60) / 4 = 30, (20 + 30 + 70 + 80) / 4 = 50, ...
        QCOMPARE(int(half.constScanLine(0)[0]), 30);
        QCOMPARE(int(half.constScanLine(0)[1]), 50);
        QCOMPARE(int(half.constScanLine(1)[0]), 130);
        QCOMPARE(int(half.constScanLine(1)[1]), 150);
        // Rounding down: (1 + 1 + 1 + 0) / 4.
        QCOMPARE(int(halfSized(grey8(3, 2, {1, 1, 9, 1, 0, 9})).constScanLine(0)[0]), 0);
    }

    void smallPictures()
    {
        // A side of 1 would halve to 0, so the result is a null image.
        QVERIFY(halfSized(grey8(1, 4, {1, 2, 3, 4}), HalfSizeVectorised).isNull());
        QVERIFY(halfSized(grey8(4, 1, {1, 2, 3, 4}), HalfSizeVectorised).isNull());
        // A grey picture 2 pixels wide has rows padded to 4 bytes: the kernel
        // is chosen by depth, so it still halves.
        const QImage twoByTwo = halfSized(grey8(2, 2, {4, 8, 12, 16}), HalfSizeVectorised);
        QCOMPARE(twoByTwo.size(), QSize(1, 1));
        QCOMPARE(int(twoByTwo.constScanLine(0)[0]), 10);
        QCOMPARE(halfSized(grey8(3, 2, {4, 8, 0, 12, 16, 0}), HalfSizeVectorised).size(), QSize(1, 1));
    }

    void mono8VariantsAgree_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("format");
        // Result widths with vector steps of 16 and tails of 0 .. 15.
        QTest::newRow("grey 70 x 9") << 70 << 9 << int(QImage::Format_Grayscale8);
        // 33 halves to 16, exactly one vector step with the odd column dropped; 1001 halves to
        // 500, which is 31 steps and a tail of 4.
        QTest::newRow("grey 33 x 4") << 33 << 4 << int(QImage::Format_Grayscale8);
        QTest::newRow("grey 64 x 3") << 64 << 3 << int(QImage::Format_Grayscale8);
        QTest::newRow("grey 1001 x 257") << 1001 << 257 << int(QImage::Format_Grayscale8);
        QTest::newRow("indexed 97 x 6") << 97 << 6 << int(QImage::Format_Indexed8);
    }

    void mono8VariantsAgree()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        const QImage image = randomImage(width, height, QImage::Format(format), unsigned(width * height));
        // The two calls also pass opposite values for the bool, so it must not affect the pixels
        // either.
        const QImage vector = halfSized_mono8(image, true);
        const QImage plain = halfSized_mono8_nosse(image, false);
        QCOMPARE(vector.size(), QSize(width / 2, height / 2));
        QCOMPARE(vector, plain);
        QCOMPARE(vector.colorTable(), image.colorTable());
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                const uchar *row0 = image.constScanLine(2 * y);
                const uchar *row1 = image.constScanLine(2 * y + 1);
                // All four bytes are summed before a single division, so only one truncation
                // happens.
                const int sum = row0[2 * x] + row0[2 * x + 1] + row1[2 * x] + row1[2 * x + 1];
                QCOMPARE(int(vector.constScanLine(y)[x]), sum / 4);
            }
        }
    }

    void rgb32RoundingOfTheTwoVariants()
    {
        // Red bytes 0, 1 in the first row and 0, 0 in the second, in the
        // first four result pixels (vectorised) and in a fifth (row end).
        QImage image(10, 2, QImage::Format_RGB32);
        for (int x = 0; x < 10; ++x) {
            image.setPixel(x, 0, qRgb(x % 2, 0, 0));
            image.setPixel(x, 1, qRgb(0, 0, 0));
        }
        const QImage up = halfSized_rgb32(image, false);
        const QImage down = halfSized_rgb32_nosse(image, false);
        for (int x = 0; x < 4; ++x) {
            // Rounding up at each stage turns a true average of 1/4 into 1: the columns give (0 +
            // 0 + 1) / 2 = 0 and (1 + 0 + 1) / 2 = 1, then (0 + 1 + 1) / 2 = 1.
            QCOMPARE(qRed(up.pixel(x, 0)), 1);
            QCOMPARE(qRed(down.pixel(x, 0)), 0);
        }
        QCOMPARE(qRed(up.pixel(4, 0)), 0); // the row end takes the plain rule
    }

    void rgb32Variants_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("format");
        QTest::newRow("ARGB32, tail 3") << 2 * (4 * 5 + 3) << int(QImage::Format_ARGB32);
        QTest::newRow("RGB32, tail 1, odd width") << 2 * (4 + 1) + 1 << int(QImage::Format_RGB32);
        QTest::newRow("premultiplied, no tail") << 32 << int(QImage::Format_ARGB32_Premultiplied);
    }

    void rgb32Variants()
    {
        QFETCH(int, width);
        QFETCH(int, format);
        const int height = 7;
        QImage image = randomImage(width, height, QImage::Format(format), 5);
        // Random bytes can hold colours larger than their alpha, which is not valid premultiplied
        // data. The trip through ARGB32 brings each colour back within its alpha.
        if (format == QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage up = halfSized_rgb32(image, true);
        const QImage down = halfSized_rgb32_nosse(image, true);
        QCOMPARE(up.format(), image.format());
        QCOMPARE(up.size(), QSize(width / 2, height / 2));
        // Integer division makes this the part covered by whole blocks of four: width 46 gives 23
        // result pixels, so 0 to 19 round up and 20 to 22 round down.
        const int blocked = width / 2 / 4 * 4;
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                for (int k = 0; k < 4; ++k) {
                    const int a = byteAt(image, 2 * x, 2 * y, k), b = byteAt(image, 2 * x + 1, 2 * y, k);
                    const int c = byteAt(image, 2 * x, 2 * y + 1, k), d = byteAt(image, 2 * x + 1, 2 * y + 1, k);
                    // The pairing matters as well as the rounding. For a = 1, b = 0, c = 1, d = 2
                    // this gives 1, whereas pairing by rows would give 2; roundedDown gives 0
                    // although the exact average is 1.
                    const int roundedUp = ((a + c + 1) / 2 + (b + d + 1) / 2 + 1) / 2;
                    const int roundedDown = ((c + d) / 2 + (a + b) / 2) / 2;
                    QCOMPARE(byteAt(down, x, y, k), roundedDown);
                    QCOMPARE(byteAt(up, x, y, k), x < blocked ? roundedUp : roundedDown);
                }
            }
        }
    }

    void wrongFormatsAreRefused()
    {
        const QImage rgb(4, 4, QImage::Format_RGB32);
        // The expected message has to be registered before the call, and the test fails if it
        // never arrives.
        QTest::ignoreMessage(QtWarningMsg, "halfSized_mono8() called with non 8-bit image");
        QVERIFY(halfSized_mono8(rgb, false).isNull());
        QTest::ignoreMessage(QtWarningMsg, "halfSized_mono8_nosse() called with non 8-bit image");
        QVERIFY(halfSized_mono8_nosse(rgb, false).isNull());
        const QImage grey(4, 4, QImage::Format_Grayscale8);
        QTest::ignoreMessage(QtWarningMsg, "halfSized_rgb32() called with non 32-bit image");
        QVERIFY(halfSized_rgb32(grey, false).isNull());
        QTest::ignoreMessage(QtWarningMsg, "halfSized_rgb32() called with non 32-bit image");
        QVERIFY(halfSized_rgb32_nosse(grey, false).isNull());
        // With this flag RGB16 gives a null image, while the one-argument call in
        // formatsByTheOneArgumentForm() halves it.
        QVERIFY(halfSized(QImage(4, 4, QImage::Format_RGB16), HalfSizeVectorised).isNull());
    }

    void formatsByTheOneArgumentForm()
    {
        QImage rgb888(6, 4, QImage::Format_RGB888);
        rgb888.fill(QColor(100, 50, 25));
        const QImage fromRgb888 = halfSized(rgb888);
        QCOMPARE(fromRgb888.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(fromRgb888.size(), QSize(3, 2));
        QCOMPARE(fromRgb888.pixel(2, 1), qRgb(100, 50, 25));

        QImage rgb16(6, 4, QImage::Format_RGB16);
        // Pure red survives the 5-6-5 bit storage exactly, so the comparison below needs no
        // tolerance.
        rgb16.fill(QColor(255, 0, 0));
        const QImage fromRgb16 = halfSized(rgb16);
        QCOMPARE(fromRgb16.format(), QImage::Format_RGB16);
        QCOMPARE(fromRgb16.size(), QSize(3, 2));
        QCOMPARE(fromRgb16.pixel(1, 1), qRgb(255, 0, 0));
    }
};

KALVOR_TEST_GUI_MAIN(TestHalfSize)
#include "tst_halfsize.moc"
