/*
 * Checks OrvaPixelBuffer, the raw frame with its width, height, stride and format code, mostly
 * through OrvaImage. Unpacking turns 12-bit packed and 16-bit frames into gapless little-endian
 * 16-bit samples, and the tables compare these with values worked out by hand. Other tests cover
 * layouts that do not fit their data, the byte count a frame needs, buffers that borrow the
 * caller's memory, and the stream form. Stride is counted in pixels, not bytes, in all of them.
 */
#include "modules/geoImage/orva/OrvaImage.h"
#include "support/TestMain.h"

#include "OrvaFixtures.h"

#include <QDataStream>

using namespace OrvaFixtures;

// Expected samples are worked out by hand from the packing tables: high bits
// first p0 = b0·16 + (b1 & 15), p1 = b2·16 + (b1 >> 4); low bits first
// p0 = (b1 & 15)·256 + b0; each 12-bit value shifted left by 4.
class TestOrvaPixelBuffer : public QObject
{
    Q_OBJECT

    static QList<quint16> samples(const QByteArray &unpacked)
    {
        QList<quint16> out;
        // The bound i + 1 keeps the two-byte read inside the array: a stray last byte is dropped,
        // and an empty array gives an empty list.
        for (qsizetype i = 0; i + 1 < unpacked.size(); i += 2)
            out.append(qFromLittleEndian<quint16>(unpacked.constData() + i));
        return out;
    }

private Q_SLOTS:
    void unpack_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("format");
        QTest::addColumn<QList<quint16>>("expected");

        const QByteArray abcdef = bytes({0xAB, 0xCD, 0xEF});
        // High bits first: p0 = 0xAB · 16 + 0xD = 0xABD and p1 = 0xEF · 16 + 0xC = 0xEFC, each
        // then shifted left by 4. With low bits first only p0 differs: 0xD · 256 + 0xAB = 0xDAB.
        QTest::newRow("mono12 high first") << abcdef << 2 << 1 << 2 << 0x010C0047 << QList<quint16>{0xABD0, 0xEFC0};
        QTest::newRow("GRBG12 high first") << abcdef << 2 << 1 << 2 << 0x010C0057 << QList<quint16>{0xABD0, 0xEFC0};
        QTest::newRow("BGGR12 low first") << abcdef << 2 << 1 << 2 << 0x010C0053 << QList<quint16>{0xDAB0, 0xEFC0};
        // 4 x 2 with stride 6: row 1 starts at byte 9, three bytes of padding
        // after row 0 are skipped.
        QTest::newRow("packed stride") << bytes(
            {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0xEE, 0xEE, 0xEE, 0x01, 0xF2, 0x03, 0xFF, 0x0F, 0x00})
                                       << 4 << 2 << 6 << 0x010C0047 << QList<quint16>{0x1010, 0x3220, 0x4340, 0x6550,
                                                                                      0x0120, 0x03F0, 0xFFF0, 0x0000};
        // The bytes are those of the row above, so just the first pixel of each pair changes:
        // 0x10, 0x21 now gives 0x110 instead of 0x101.
        QTest::newRow("packed stride low first")
            << bytes({0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0xEE, 0xEE, 0xEE, 0x01, 0xF2, 0x03, 0xFF, 0x0F, 0x00}) << 4
            << 2 << 6 << 0x010C0053 << QList<quint16>{0x1100, 0x3220, 0x4430, 0x6550, 0x2010, 0x03F0, 0xFFF0, 0x0000};
        // Odd width: the last pixel of each row is the first of an open pair.
        QTest::newRow("odd packed width")
            << bytes({0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x99, 0x01, 0x02, 0x03, 0x45, 0x67}) << 3 << 2 << 4 << 0x010C0047
            << QList<quint16>{0xABD0, 0xEFC0, 0x1240, 0x0120, 0x0300, 0x4570};
        // 16-bit samples are taken over as they are, low byte first and without the shift used for
        // 12-bit values: 0x34, 0x12 becomes 0x1234.
        QTest::newRow("mono16") << bytes({0x34, 0x12, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x80}) << 2 << 2 << 2 << 0x01100007
                                << QList<quint16>{0x1234, 0xFFFF, 0x0000, 0x8001};
        QTest::newRow("GRBG16") << bytes({0x01, 0x00, 0x02, 0x00}) << 2 << 1 << 2 << 0x0110002E << QList<quint16>{1, 2};
        QTest::newRow("BGGR16") << bytes({0x01, 0x00, 0x02, 0x00}) << 1 << 2 << 1 << 0x01100031 << QList<quint16>{1, 2};
        // Stride 3 for width 2: each row is read on its own, not sheared.
        QTest::newRow("16-bit stride") << bytes({0x01, 0x00, 0x02, 0x00, 0xAA, 0xAA, 0x03, 0x00, 0x04, 0x00}) << 2 << 2
                                       << 3 << 0x01100007 << QList<quint16>{1, 2, 3, 4};
    }

    void unpack()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, stride);
        QFETCH(int, format);
        QFETCH(QList<quint16>, expected);
        const OrvaImage image(OrvaPixelBuffer(data, width, height, stride, format), OrvaMetaData(), PoseEvent());
        const QByteArray unpacked = image.data16unpacked();
        // The result has no stride gaps, so its size depends on width and height alone.
        QCOMPARE(unpacked.size(), qsizetype(2 * width * height));
        QCOMPARE(samples(unpacked), expected);
    }

    void sixteenBitWithoutGapsSharesTheBytes()
    {
        const QByteArray data = bytes({1, 0, 2, 0, 3, 0, 4, 0});
        const OrvaImage image(OrvaPixelBuffer(data, 2, 2, 2, 0x01100007), OrvaMetaData(), PoseEvent());
        // Equal pointers prove that no copy was made. This works only because stride equals width
        // and the samples already have the output form; with gaps the rows must be moved together.
        QCOMPARE(image.data16unpacked().constData(), data.constData());
    }

    void unknownFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("none") << 0;
        QTest::newRow("seven") << 7;
    }

    void unknownFormat()
    {
        QFETCH(int, format);
        const OrvaImage image(OrvaPixelBuffer(QByteArray(16, 'x'), 2, 2, 2, format), OrvaMetaData(), PoseEvent());
        // Qt Test fails the test if an expected message does not appear, so this line also demands
        // the report. An unknown format is critical, while a layout that does not fit gives the
        // warning expected in layoutBeyondTheData().
        QTest::ignoreMessage(QtCriticalMsg,
                             "Unknown PixelFormat in OrvaImage::data16unpacked - returning empty ByteArray");
        QVERIFY(image.data16unpacked().isEmpty());
        QVERIFY(!image.isBayer());
        QVERIFY(!image.isMono());
    }

    // Buffers made in memory are checked like files: no read past the data.
    void layoutBeyondTheData_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("format");
        // The frame needs 2 · (1 · 2 + 2) = 8 bytes and gets 7. The packed row below needs 3 + 3 =
        // 6 and gets 5.
        QTest::newRow("one byte short, 16-bit") << 7 << 2 << 2 << 2 << 0x01100007;
        QTest::newRow("one byte short, packed") << 5 << 2 << 2 << 2 << 0x010C0047;
        // From here to the negative height, 100 bytes would be plenty, so each refusal must come
        // from the geometry and not from a lack of data.
        QTest::newRow("stride below width") << 100 << 4 << 2 << 3 << 0x01100007;
        QTest::newRow("odd packed stride") << 100 << 2 << 2 << 3 << 0x010C0047;
        QTest::newRow("zero width") << 100 << 0 << 2 << 2 << 0x01100007;
        QTest::newRow("negative height") << 100 << 2 << -2 << 2 << 0x01100007;
        // 65536 · 65536 is 2 to the power of 32, which becomes 0 in 32-bit arithmetic and would
        // then seem to fit into 100 bytes.
        QTest::newRow("huge") << 100 << 65536 << 65536 << 65536 << 0x01100007;
    }

    void layoutBeyondTheData()
    {
        QFETCH(int, size);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, stride);
        QFETCH(int, format);
        const OrvaPixelBuffer buffer(QByteArray(size, '\x7F'), width, height, stride, format);
        QVERIFY(!buffer.hasValidLayout());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot unpack raw frame"));
        QVERIFY(buffer.unpacked16().isEmpty());
    }

    void requiredBytes()
    {
        // floor(3·(h−1)·stride/2) + 3·w/2 for packed, 2·((h−1)·stride + w) otherwise.
        QCOMPARE(OrvaPixelBuffer::requiredBytes(4, 2, 6, 0x010C0047), qint64(9 + 6));
        // The last row counts only up to its width, without the gap behind it: 2 · (1 · 3 + 2) =
        // 10, not 12.
        QCOMPARE(OrvaPixelBuffer::requiredBytes(2, 2, 3, 0x01100007), qint64(10));
        QCOMPARE(OrvaPixelBuffer::requiredBytes(6000, 4000, 6000, 0x010C0057), qint64(36000000));
        const qint64 side = 13000; // 169 million pixels fit, 14000² do not
        QVERIFY(OrvaPixelBuffer::requiredBytes(side, side, side, 0x01100007) > 0);
        // The 392,000,000 bytes of this frame would still fit a 32-bit integer, so -1 marks a set
        // limit on the frame and not an overflow. Callers must test for it before using the result
        // as a size.
        QCOMPARE(OrvaPixelBuffer::requiredBytes(14000, 14000, 14000, 0x01100007), qint64(-1));
    }

    void validity()
    {
        // hasData() looks at the bytes alone, while isValid() also needs a known format. Neither
        // follows from the dimensions being plausible.
        const OrvaImage dataNoFormat(OrvaPixelBuffer(QByteArray(8, '\0'), 2, 2, 2, 0), OrvaMetaData(), PoseEvent());
        QVERIFY(!dataNoFormat.isValid());
        QVERIFY(dataNoFormat.hasData());
        const OrvaImage formatNoData(OrvaPixelBuffer(QByteArray(), 2, 2, 2, 0x01100007), OrvaMetaData(), PoseEvent());
        QVERIFY(!formatNoData.isValid());
        QVERIFY(!formatNoData.hasData());
        for (int code : {0x010C0053, 0x010C0057, 0x0110002E, 0x01100031}) {
            // Eight bytes are just enough for 2 x 2 pixels of 16 bits and two more than the packed
            // formats need. Surplus bytes do not make a buffer in memory invalid.
            const OrvaImage bayer(OrvaPixelBuffer(QByteArray(8, '\0'), 2, 2, 2, code), OrvaMetaData(), PoseEvent());
            QVERIFY(bayer.isBayer() && !bayer.isMono() && bayer.isValid());
        }
        for (int code : {0x010C0047, 0x01100007}) {
            const OrvaImage mono(OrvaPixelBuffer(QByteArray(8, '\0'), 2, 2, 2, code), OrvaMetaData(), PoseEvent());
            QVERIFY(mono.isMono() && !mono.isBayer());
        }
    }

    void shallowBufferRefersToTheCallersBytes()
    {
        // The shallow buffer keeps only a pointer, so the bytes must outlive it and any buffer
        // sharing its data; static storage ensures that here. The last constructor argument
        // chooses between borrowing (true) and copying (false).
        static const char raw[] = {1, 0, 2, 0};
        const OrvaPixelBuffer shallow(raw, 4, 2, 1, 2, 0x01100007, true);
        QCOMPARE(shallow.data.constData(), raw);
        const OrvaPixelBuffer deep(raw, 4, 2, 1, 2, 0x01100007, false);
        QVERIFY(deep.data.constData() != raw);
        QCOMPARE(deep.data, shallow.data);
    }

    void streamForm()
    {
        const OrvaPixelBuffer buffer(bytes({1, 2, 3}), 2, 1, 2, 0x010C0047);
        QByteArray out;
        {
            // The inner block ends the writing stream before the array is compared and read back.
            QDataStream stream(&out, QIODevice::WriteOnly);
            stream << buffer;
        }
        // Five big-endian 32-bit words come first: width, height, stride, format and data length.
        // The pixel bytes follow unchanged.
        QCOMPARE(out, be32(2) + be32(1) + be32(2) + be32(0x010C0047) + be32(3) + bytes({1, 2, 3}));
        OrvaPixelBuffer read;
        QDataStream in(out);
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(read, buffer);

        // A data length beyond the stream is refused before any allocation.
        const QByteArray lying = be32(2) + be32(1) + be32(2) + be32(0x010C0047) + be32(0x7FFFFFF0) + bytes({1});
        // The length claims 2,147,483,632 bytes where one is left. The stream must end in an error
        // state and the buffer must stay empty, not partly filled.
        QDataStream bad(lying);
        OrvaPixelBuffer refused;
        bad >> refused;
        QVERIFY(bad.status() != QDataStream::Ok);
        QVERIFY(refused.data.isEmpty());
    }
};

// The test class has Q_OBJECT and is defined in this source file, not in a header, so the
// generated moc code has to be included after it.
KALVOR_TEST_GUILESS_MAIN(TestOrvaPixelBuffer)
#include "tst_orvapixelbuffer.moc"
