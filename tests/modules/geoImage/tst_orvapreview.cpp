/*
 * Checks the reduced previews and histograms that OrvaImage builds straight from raw samples, on
 * small frames whose bytes are written by hand. One builder puts a sample's position into its top
 * byte, so that a colour can be traced back to its site; the other supplies zeros where only sizes
 * matter. The pixel code passed with the bytes decides how they are read. Refusal tests announce
 * the expected log message first and then look for an empty result.
 */
#include "modules/geoImage/orva/OrvaImage.h"
#include "support/TestMain.h"

#include "OrvaFixtures.h"

using namespace OrvaFixtures;

// Samples carry their position in the top byte, row·16 + column, so that each
// expected thumbnail value names the sample it must come from.
class TestOrvaPreview : public QObject
{
    Q_OBJECT

    static OrvaImage positions16(int code, int width, int height)
    {
        // Samples are two bytes, low byte first. 0x77 is the half that an 8-bit preview has to
        // drop: row 1, column 2 is stored as 77 12 and must show as 0x12. Rows and columns have to
        // stay below 16 to keep the positions distinct.
        QByteArray data;
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c)
                data.append(char(0x77)).append(char(r * 16 + c));
        }
        return OrvaImage(OrvaPixelBuffer(data, width, height, width, code), OrvaMetaData(), PoseEvent());
    }

    static OrvaImage blank(int code, int width, int height)
    {
        const qint64 size = OrvaPixelBuffer::requiredBytes(width, height, width, code);
        return OrvaImage(OrvaPixelBuffer(QByteArray(size, '\0'), width, height, width, code), OrvaMetaData(),
                         PoseEvent());
    }

    static QList<int> rgb(const QImage &image, int x, int y)
    {
        const QRgb p = image.pixel(x, y);
        return {qRed(p), qGreen(p), qBlue(p)};
    }

private Q_SLOTS:
    void sizes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("step");
        QTest::addColumn<QSize>("size");
        QTest::newRow("4000x3000 step 4") << 0x010C0057 << 4000 << 3000 << 4 << QSize(1000, 750);
        // A step of 5 is lowered to 4, giving 4000 / 4 = 1000 by 3000 / 4 = 750, while 0 and 1
        // below are raised to 2.
        QTest::newRow("step 5 is 4") << 0x010C0057 << 4000 << 3000 << 5 << QSize(1000, 750);
        QTest::newRow("step 0 is 2") << 0x01100007 << 8 << 6 << 0 << QSize(4, 3);
        QTest::newRow("step 1 is 2") << 0x01100007 << 8 << 6 << 1 << QSize(4, 3);
        // A step of 8 does not fit into 6 rows, so it falls to 6: 100 / 6 = 16 columns and 6 / 6 =
        // 1 row.
        QTest::newRow("cut to the smaller side") << 0x010C0047 << 100 << 6 << 8 << QSize(16, 1);
    }

    void sizes()
    {
        QFETCH(int, code);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, step);
        QFETCH(QSize, size);
        const QImage thumbnail = blank(code, width, height).fastThumbnail(step);
        QCOMPARE(thumbnail.size(), size);
        QCOMPARE(thumbnail.format(), OrvaPixelFormat::isMono(code) ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    }

    void bayerRoles()
    {
        const QImage grbg = positions16(0x0110002E, 4, 4).fastThumbnail(2);
        QCOMPARE(grbg.size(), QSize(2, 2));
        // The first cell holds 00 01 over 10 11, with red top right and blue bottom left. Green is
        // the top left sample alone; averaged with 0x11 it would no longer be 0x00.
        QCOMPARE(rgb(grbg, 0, 0), (QList<int>{0x01, 0x00, 0x10}));
        QCOMPARE(rgb(grbg, 1, 0), (QList<int>{0x03, 0x02, 0x12}));
        QCOMPARE(rgb(grbg, 0, 1), (QList<int>{0x21, 0x20, 0x30}));
        const QImage bggr = positions16(0x01100031, 4, 4).fastThumbnail(2);
        QCOMPARE(rgb(bggr, 0, 0), (QList<int>{0x11, 0x01, 0x00}));
    }

    void packedBytes()
    {
        // High bits first: b0 for even columns, b2 for odd ones.
        const OrvaImage mono(OrvaPixelBuffer(bytes({0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56}), 2, 2, 2, 0x010C0047),
                             OrvaMetaData(), PoseEvent());
        const Histogram h = mono.fastHistogram(1);
        QCOMPARE(h.bins.at(0xAB), quint64(1));
        QCOMPARE(h.bins.at(0xEF), quint64(1));
        QCOMPARE(h.bins.at(0x12), quint64(1));
        QCOMPARE(h.bins.at(0x56), quint64(1));
        QCOMPARE(mono.fastThumbnail(2).pixelColor(0, 0).red(), 0xAB);
        // Low bits first: bits 11..4 of p0 = 0xDAB are 0xDA.
        const OrvaImage low(OrvaPixelBuffer(bytes({0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56}), 2, 2, 2, 0x010C0053),
                            OrvaMetaData(), PoseEvent());
        // Red is the second pixel of row 1 and green the second of row 0. Bits 11..4 of a second
        // pixel are the third byte as it stands, hence 0x56 and 0xEF.
        QCOMPARE(rgb(low.fastThumbnail(2), 0, 0), (QList<int>{0x56, 0xEF, 0xDA}));
    }

    void binsCountEveryWrittenValue()
    {
        QList<quint64> bins(256, 0);
        const QImage thumbnail = positions16(0x0110002E, 4, 4).fastThumbnail(2, &bins);
        quint64 total = 0;
        for (quint64 b : bins)
            total += b;
        QCOMPARE(total, quint64(3 * 4));
        QCOMPARE(bins.at(0x21), quint64(1));
        QCOMPARE(positions16(0x0110002E, 4, 4).fastHistogram(2).bins, bins);
    }

    void histogramStepOneStaysInside()
    {
        // Every 2x2 cell is visited from each of its four pixels.
        const OrvaImage image = positions16(0x0110002E, 6, 4);
        const Histogram one = image.fastHistogram(1);
        const Histogram two = image.fastHistogram(2);
        QCOMPARE(one.min, -0.5);
        QCOMPARE(one.max, 255.5);
        QCOMPARE(one.bins.size(), 256);
        for (int i = 0; i < 256; ++i)
            QCOMPARE(one.bins.at(i), 4 * two.bins.at(i));
        // Step 2 reads 3 · 2 cells and counts 18 values; step 1 starts from 24 positions and
        // counts 72, four times as many.
        QCOMPARE(one.total(), quint64(3 * 6 * 4));
    }

    void unsupportedFormat()
    {
        const OrvaImage image(OrvaPixelBuffer(QByteArray(8, '\1'), 2, 2, 2, 0), OrvaMetaData(), PoseEvent());
        // ignoreMessage() has to come before the call. The test also fails if the message does not
        // appear, so the logging itself is checked.
        QTest::ignoreMessage(QtCriticalMsg,
                             "Unsupported PixelFormat in OrvaImage::fastThumbnail - returning empty Image");
        QVERIFY(image.fastThumbnail(4).isNull());
        QTest::ignoreMessage(QtCriticalMsg,
                             "Unsupported PixelFormat in OrvaImage::fastHistogram - returning empty histogram");
        const Histogram h = image.fastHistogram(4);
        QCOMPARE(h.bins, QList<quint64>(256, 0));
    }

    void dataShorterThanTheFrame()
    {
        // A 2x2 frame with two bytes a sample needs 8 bytes, so 7 is one short.
        const OrvaImage image(OrvaPixelBuffer(QByteArray(7, '\1'), 2, 2, 2, 0x01100007), OrvaMetaData(), PoseEvent());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("do not fit"));
        QVERIFY(image.fastThumbnail(2).isNull());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("do not fit"));
        QCOMPARE(image.fastHistogram(1).total(), quint64(0));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestOrvaPreview)
#include "tst_orvapreview.moc"
