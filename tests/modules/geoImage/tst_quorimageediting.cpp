/*
 * Tests QuorImage operations on images built in memory: cropping, detaching, halving, colour and
 * intensity mapping, and conversion to and from bytes. A helper fills each image from a formula
 * over x, y and channel, so an expected sample can be worked out by hand from its position. Copies
 * of an image share one cv::Mat buffer, and several checks compare data pointers to pin down which
 * calls share that buffer and which make a new one. The stream tests assemble damaged input by
 * hand and require a null image back. The tests share no state and can run in any order.
 */
#include "framework/core/NamedEnum.h"
#include "modules/geoImage/ColorMaps.h"
#include "modules/geoImage/QuorImage.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

// A w x h image of the given format whose sample at (x, y, c) is value(x, y, c).
template<typename F>
QuorImage imageOf(int format, int w, int h, F value)
{
    const int channels = QuorImage::channelsOfFormat(format);
    // cv::Mat takes rows before columns, hence h before w. Samples are 16-bit, so a formula value
    // above 65535 would wrap in the cast below.
    cv::Mat m(h, w, CV_MAKETYPE(CV_16U, channels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                m.ptr<quint16>(y)[x * channels + c] = quint16(value(x, y, c));
    return QuorImage(m, format);
}

// Goes through the row pointer, so it also reads views whose rows are separated by gaps. Nothing
// is range-checked: x, y and c must lie inside the image.
quint16 at(const QuorImage &image, int x, int y, int c = 0)
{
    return image.image().ptr<quint16>(y)[x * image.image().channels() + c];
}

// Builds a serialised matrix: four qint32 header fields, then the samples. sampleBytes is
// independent of the header, so a caller can claim more data than follows.
QByteArray matrixBytes(qint32 rows, qint32 cols, qint32 channels, qint32 elementSize, int sampleBytes)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << rows << cols << channels << elementSize;
    // Appended directly because streaming a QByteArray would put a length field in front of the
    // samples.
    bytes.append(QByteArray(sampleBytes, '\x01'));
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// it is named after.
class TestQuorImageEditing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cropping()
    {
        // The value encodes the position: 1003 can only be row 10, column 3.
        QuorImage image = imageOf(QuorImage::Grey, 40, 40, [](int x, int y, int) { return y * 100 + x; });
        const QuorImage before = image;
        // Cropping to the full area must leave the buffer alone, so the data pointer stays equal
        // to that of the earlier copy.
        image.crop(QRect(0, 0, 40, 40));
        QCOMPARE(image.image().data, before.image().data);

        image.crop(QRect(0, 10, 40, 20)); // whole rows: a view of the same buffer
        QCOMPARE(image.size(), QSize(40, 20));
        // The copy still has all 40 rows, so its row 10 is where the cropped view has to start.
        // Cropping one image does not resize another that shares its buffer.
        QCOMPARE(image.image().data, before.image().ptr(10));
        QCOMPARE(at(image, 3, 0), quint16(1003));

        QuorImage other = before;
        other.setMetaData(QStringLiteral("k"), 1);
        other.crop(QRect(5, 10, 30, 20)); // a compact copy
        // A view of 30 out of 40 columns would have gaps between its rows, so continuity shows
        // that the samples were copied together.
        QVERIFY(other.image().isContinuous());
        QCOMPARE(at(other, 0, 0), quint16(1005));
        // Cropping in place keeps the metadata, whereas cropped() in the next test returns an
        // image without any.
        QCOMPARE(other.metaData().value(QStringLiteral("k")).toInt(), 1);

        QuorImage margins = before;
        // Four integers are margins in the order left, top, right, bottom: width 40 - 1 - 3 = 36,
        // height 40 - 2 - 4 = 34. The first sample left is column 1 of row 2, which is 201.
        margins.crop(1, 2, 3, 4);
        QCOMPARE(margins.size(), QSize(36, 34));
        QCOMPARE(at(margins, 0, 0), quint16(201));
    }

    void croppedImagesOwnTheirPixels()
    {
        QuorImage source = imageOf(QuorImage::RGB, 8, 8, [](int x, int, int c) { return x + c; });
        source.setMetaData(QStringLiteral("CamID"), QStringLiteral("x"));
        QuorImage part = source.cropped(QRect(2, 2, 4, 4));
        QVERIFY(part.metaData().isEmpty());
        QCOMPARE(part.format(), int(QuorImage::RGB));
        // Overwrites every sample of the part. The source must still hold 2 + 1 = 3 at (2, 2) in
        // channel 1, which it would not if the two shared a buffer.
        part.image().setTo(cv::Scalar::all(9));
        QCOMPARE(at(source, 2, 2, 1), quint16(3));
        QCOMPARE(source.cropped(0, 0, 4, 4).size(), QSize(4, 4));
    }

    void detach()
    {
        QuorImage a = imageOf(QuorImage::Grey, 4, 4, [](int, int, int) { return 5; });
        QuorImage b = a;
        b.detach();
        QVERIFY(a.image().data != b.image().data);
        // Once the other owner is gone, detach() must keep the buffer. The unchanged pointer shows
        // that a sole owner pays for no copy.
        const uchar *own = b.image().data;
        a = QuorImage(); // b is now the only owner
        b.detach();
        QCOMPARE(b.image().data, own);
    }

    void halving()
    {
        // Grey: 1, 2, 3, 4 in every 2x2 block sum to 10, >> 2 = 2.
        const auto blocks = [](int x, int y, int) { return 1 + (x % 2) + 2 * (y % 2); };
        QuorImage grey = imageOf(QuorImage::Grey, 4, 4, blocks);
        grey.setMetaData(QStringLiteral("k"), 1);
        // The first argument asks for interpolation, the second for RGB output from a mosaic. Grey
        // blocks are averaged even with both off.
        const QuorImage half = grey.halved(false, false);
        QCOMPARE(half.size(), QSize(2, 2));
        QCOMPARE(at(half, 1, 1), quint16(2));
        // A halved image starts without metadata; the small mosaic further down is the exception.
        QVERIFY(half.metaData().isEmpty());

        // Colour: interpolated quarters 0 + 0 + 0 + 1; plain takes the top left.
        const QuorImage colour =
            imageOf(QuorImage::RGB, 5, 3, [&](int x, int y, int c) { return c == 1 ? blocks(x, y, c) : 400; });
        QCOMPARE(colour.halved(true, false).size(), QSize(2, 1)); // odd edges dropped
        // Each sample is divided by 4 before adding, so fractions are lost one by one: 1/4 + 2/4 +
        // 3/4 + 4/4 gives 1, while the grey path sums first and gets 2.
        QCOMPARE(at(colour.halved(true, false), 0, 0, 1), quint16(1));
        QCOMPARE(at(colour.halved(true, false), 0, 0, 0), quint16(400));
        // Output column 1 starts at source column 2, the top left of the second block, where the
        // formula gives 1 again.
        QCOMPARE(at(colour.halved(false, false), 1, 0, 1), quint16(1));

        // Halving has no result for the four-channel format, and callers get a null image.
        QVERIFY(imageOf(QuorImage::FourChannels, 4, 4, blocks).halved(true, false).isNull());

        // Bayer G R / B G to RGB: R from the second column of each cell.
        const QuorImage bayer = imageOf(QuorImage::BayerGRBG, 4, 4, [](int x, int y, int) { return 10 * y + x; });
        // Output pixel (1, 1) covers source columns 2 to 3 and rows 2 to 3. Without interpolation
        // its green is the top-left sample, 22, and the second green at 33 is not used.
        const QuorImage rgb = bayer.halved(false, true);
        QCOMPARE(rgb.format(), int(QuorImage::RGB));
        QCOMPARE(at(rgb, 1, 1, 0), quint16(10 * 2 + 3));
        QCOMPARE(at(rgb, 1, 1, 1), quint16(10 * 2 + 2));
        QCOMPARE(at(rgb, 1, 1, 2), quint16(10 * 3 + 2));
        // With interpolation both greens of the cell count, each halved before adding: 0 + 5 = 5,
        // not the 5.5 of an exact mean.
        QCOMPARE(at(bayer.halved(true, true), 0, 0, 1), quint16(0 / 2 + 11 / 2));
        // The cell holds 1, 2, 3, 4 in reading order. In this pattern blue is at the top left (1)
        // and red at the bottom right (4), so red and blue swapped would show.
        const QuorImage bggr = imageOf(QuorImage::BayerBGGR, 2, 2, [](int x, int y, int) { return 1 + x + 2 * y; });
        QCOMPARE(at(bggr.halved(false, true), 0, 0, 0), quint16(4));
        QCOMPARE(at(bggr.halved(false, true), 0, 0, 2), quint16(1));

        // Small mosaics stay; 8 x 8 keeps its pattern at half size.
        QuorImage tiny = imageOf(QuorImage::BayerGRBG, 2, 2, blocks);
        tiny.setMetaData(QStringLiteral("k"), 1);
        // Too small to halve, so the result is a full-size copy. It keeps its metadata but must
        // have a buffer of its own, as writing to the result may not reach the source.
        const QuorImage tinyHalf = tiny.halved(false, false);
        QCOMPARE(tinyHalf.size(), QSize(2, 2));
        QCOMPARE(tinyHalf.metaData().value(QStringLiteral("k")).toInt(), 1);
        QVERIFY(tinyHalf.image().data != tiny.image().data);
    }

    // Sizes that are not multiples of 4 leave an incomplete block at the edge. For width 10 the
    // last output column reads source column 8, whose neighbour at 10 is outside; for width 11
    // that neighbour is still inside.
    void mosaicHalving_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("whole blocks") << 8 << 8;
        QTest::newRow("two spare columns") << 10 << 8;
        QTest::newRow("three spare columns") << 11 << 9;
        QTest::newRow("one spare column") << 9 << 6;
    }

    void mosaicHalving()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        // Every sample carries its colour site (row parity, column parity) in
        // the thousands, so a pattern mix-up shows; the rest is a plane.
        const auto value = [](int x, int y, int) { return 1000 * (2 * (y % 2) + x % 2) + 8 * y + x; };
        const QuorImage mosaic = imageOf(QuorImage::BayerGRBG, width, height, value);
        for (bool interpolate : {false, true}) {
            const QuorImage half = mosaic.halved(interpolate, false);
            QCOMPARE(half.format(), int(QuorImage::BayerGRBG));
            QCOMPARE(half.size(), QSize(width / 2, height / 2));
            for (int oy = 0; oy < half.height(); ++oy) {
                for (int ox = 0; ox < half.width(); ++ox) {
                    // Each 2x2 output cell comes from the top left 2x2 of a 4x4 source block,
                    // which keeps the row and column parity and with it the colour. Output column
                    // 3 reads 4 * 1 + 1 = 5; output column 4 reads 8.
                    const int sy = 4 * (oy / 2) + oy % 2, sx = 4 * (ox / 2) + ox % 2;
                    int expected = value(sx, sy, 0);
                    if (interpolate) {
                        // The same-colour neighbours two apart that lie inside, quartered (or
                        // divided by their count at the edge) before adding.
                        int n = 0, sum = 0;
                        // The count has to be complete before the sum starts, since every term is
                        // divided by it. At source column 8 of 10, in a row with a neighbour
                        // below, two samples remain and each is halved.
                        for (int dy : {0, 2})
                            for (int dx : {0, 2})
                                n += sy + dy < height && sx + dx < width;
                        for (int dy : {0, 2})
                            for (int dx : {0, 2})
                                if (sy + dy < height && sx + dx < width)
                                    sum += value(sx + dx, sy + dy, 0) / n;
                        expected = sum;
                    }
                    QCOMPARE(int(at(half, ox, oy)), expected);
                    // The plane adds less than 100, and the thousands divide exactly by the counts
                    // of 2 and 4 met here, so truncation never pulls a result below its colour's
                    // thousand.
                    QCOMPARE(int(at(half, ox, oy)) / 1000, 2 * (oy % 2) + ox % 2); // pattern kept
                }
            }
        }
    }

    void colourMapping()
    {
        QuorImage grey = imageOf(QuorImage::Grey, 2, 1, [](int x, int, int) { return x ? 65535 : 1000; });
        grey.setMetaData(QStringLiteral("k"), 7);
        const QuorImage mapped = grey.colorMapped(NamedEnum::MinIsWhite);
        QCOMPARE(mapped.format(), int(QuorImage::RGB));
        // The inverted map gives 65535 - 1000 = 64535, checked in the last channel to show that
        // all three were written.
        QCOMPARE(at(mapped, 0, 0, 2), quint16(64535));
        QCOMPARE(mapped.metaData().value(QStringLiteral("k")).toInt(), 7);
        QCOMPARE(grey.format(), int(QuorImage::Grey)); // the source stays

        // The table stores three samples for each 16-bit grey value, so channel c of value v sits
        // at v * 3 + c.
        const std::vector<quint16> jet = colorMap16(NamedEnum::Jet);
        grey.applyColorMap(NamedEnum::Jet);
        QCOMPARE(at(grey, 1, 0, 1), jet[size_t(65535) * 3 + 1]);

        const QuorImage colour = imageOf(QuorImage::RGB, 2, 2, [](int, int, int) { return 3; });
        // An image that already has colour comes back with its samples unchanged, not as a null
        // image.
        QCOMPARE(colour.colorMapped(NamedEnum::Jet).format(), int(QuorImage::RGB));
        QCOMPARE(at(colour.colorMapped(NamedEnum::Jet), 0, 0), quint16(3));
    }

    void colourMappedPicture()
    {
        QuorImage colour = imageOf(QuorImage::RGB, 2, 2, [](int, int, int) { return 3; });
        // The message must be announced before the call that logs it. The text is matched exactly,
        // and the test fails if the message does not arrive.
        QTest::ignoreMessage(QtDebugMsg, "Color mapping is only supported with single-channel images.");
        QVERIFY(colour.toColorMappedQImage(HistogramSettings(0, 65535), NamedEnum::Jet).isNull());
        QTest::ignoreMessage(QtDebugMsg, "Invalid image dimentions.");
        QVERIFY(QuorImage().toColorMappedQImage(HistogramSettings(0, 65535), NamedEnum::Jet).isNull());

        const QuorImage grey = imageOf(QuorImage::Grey, 2, 1, [](int x, int, int) { return x ? 2000 : 1000; });
        const QImage picture = grey.toColorMappedQImage(HistogramSettings(1000, 2000), NamedEnum::Jet);
        // 1000 and 2000 are the ends of the histogram range, so they must hit the first and last
        // of the 1024 table entries.
        const std::vector<QRgb> table = colorMapRgb(NamedEnum::Jet, 1024);
        QCOMPARE(picture.pixel(0, 0), table.front());
        QCOMPARE(picture.pixel(1, 0), table.back());
    }

    void intensityMapping()
    {
        QuorImage image = imageOf(QuorImage::RGB, 2, 1, [](int x, int, int c) { return 1000 + 500 * x + c; });
        const HistogramSettings settings(1000, 2000); // linear: (v - 1000) * 65535 / 1000
        // Shares the buffer with the image, which is what lets the last check see the change made
        // in place.
        const QuorImage copy = image;
        const QuorImage mapped = image.withHistogramSettings(settings);
        QCOMPARE(at(image, 1, 0, 0), quint16(1500));   // the source stays
        QCOMPARE(at(mapped, 1, 0, 0), quint16(32768)); // 32767.5 rounds up
        QCOMPARE(at(mapped, 0, 0, 2), quint16(131));   // 2 * 65.535 = 131.07
        // Writes to the shared samples without detaching first. Code that needs other copies to
        // keep their values must call detach() before this, or use withHistogramSettings().
        image.applyHistogramSettings(settings);
        QCOMPARE(at(copy, 1, 0, 0), quint16(32768)); // the shared buffer changed too
    }

    void greyValues()
    {
        const QuorImage colour = imageOf(QuorImage::RGB, 6, 6, [](int, int, int) { return 5; });
        // The mean of three fives is 5. The expected 3 fixes the integer arithmetic, where
        // fractions are dropped on the way, so a change to exact arithmetic would fail here.
        QCOMPARE(colour.grayValue(5, 5), qint64(3));
        // Coordinates outside the image give 0, not an error. Valid columns run from 0 to 5, so 6
        // is the first one past the edge.
        QCOMPARE(colour.grayValue(6, 0), qint64(0));
        QCOMPARE(colour.grayValue(-1, 0), qint64(0));
        const QuorImage bayer = imageOf(QuorImage::BayerBGGR, 2, 2, [](int x, int y, int) { return 10 + x + y; });
        // A mosaic has one sample per pixel, which is returned as it is: 10 + 1 + 1 = 12.
        QCOMPARE(bayer.grayValue(1, 1), qint64(12));
    }

    void byteArrayRoundTrip()
    {
        QuorImage image = imageOf(QuorImage::RGB, 7, 3, [](int x, int y, int c) { return 1000 * c + 10 * y + x; });
        // An integer, a UTC time and raw bytes: each must come back with its type and value, since
        // the maps are compared as a whole below.
        image.setMetaData(QStringLiteral("Bit depth"), 12);
        image.setMetaData(QStringLiteral("EventTime"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        image.setMetaData(QStringLiteral("Pose"), QByteArray("\x01\x02", 2));
        // A cropped view: rows are written without their gaps.
        image.crop(QRect(1, 0, 5, 3));
        const QuorImage back = QuorImage::fromByteArray(image.toByteArray());
        QCOMPARE(back.format(), image.format());
        QCOMPARE(back.metaData(), image.metaData());
        QCOMPARE(back.fileName(), image.fileName());
        QCOMPARE(back.identifier(), image.identifier());
        QVERIFY(back.errorString().isEmpty());
        QCOMPARE(back.size(), QSize(5, 3));
        // The infinity norm is the largest difference between any two samples, so 0 means that all
        // are equal.
        QCOMPARE(cv::norm(back.image(), image.image(), cv::NORM_INF), 0.0);
        QVERIFY(QuorImage::fromByteArray(QByteArray()).isNull());
    }

    void damagedByteArrays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QuorImage image = imageOf(QuorImage::Grey, 4, 4, [](int x, int, int) { return x; });
        const QByteArray whole = image.toByteArray();
        // The matrix comes last in the stream, so dropping three bytes damages only its samples;
        // everything before them still reads correctly.
        QTest::newRow("matrix cut short") << whole.left(whole.size() - 3);
        // Ends inside the metadata count: one leading byte and two of the four count bytes.
        QTest::newRow("header cut short") << whole.left(3);

        // A metadata map claiming four billion entries with none behind it.
        QByteArray hugeMap;
        {
            QDataStream out(&hugeMap, QIODevice::WriteOnly);
            out << qint8(2) << quint32(0xFFFFFFFF);
        }
        QTest::newRow("huge metadata count") << hugeMap;

        // A metadata value that is a list claiming a billion elements.
        QByteArray hugeList;
        {
            QDataStream out(&hugeList, QIODevice::WriteOnly);
            // One map entry: the key, then a QVariant as its type number and null flag, then the
            // length of the list. The reader must not reserve memory on the strength of that
            // length.
            out << qint8(2) << quint32(1) << QStringLiteral("k") << quint32(QMetaType::QVariantList) << qint8(0)
                << quint32(1000000000);
        }
        QTest::newRow("container metadata value") << hugeList;

        // Puts a valid, empty beginning before the matrix, so that the matrix header alone decides
        // whether the bytes are refused.
        const auto withMatrix = [](const QByteArray &matrix) {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << qint8(2) << QMap<QString, QVariant>() << QString() << QString();
            return bytes + matrix;
        };
        // Claims 100000 * 100000 * 4 * 2 = 80 billion bytes with 16 present. The product does not
        // fit in 32 bits, so the size check needs wider arithmetic.
        QTest::newRow("huge claimed matrix") << withMatrix(matrixBytes(100000, 100000, 4, 2, 16));
        // Claims 10 * 10 * 2 = 200 bytes, and only 100 follow.
        QTest::newRow("more than the bytes") << withMatrix(matrixBytes(10, 10, 1, 2, 100));
        QTest::newRow("negative rows") << withMatrix(matrixBytes(-1, 10, 1, 2, 0));
        // In this row and the two below, the byte count agrees with the header, so the refusal has
        // to come from the field named in the row.
        QTest::newRow("element size 4") << withMatrix(matrixBytes(1, 1, 1, 4, 4));
        QTest::newRow("seven channels") << withMatrix(matrixBytes(1, 1, 7, 2, 14));
        QTest::newRow("channels do not fit the format") << withMatrix(matrixBytes(1, 1, 3, 2, 6));
    }

    void damagedByteArrays()
    {
        QFETCH(QByteArray, bytes);
        const QuorImage image = QuorImage::fromByteArray(bytes);
        QVERIFY(image.isNull());
        QVERIFY(image.image().empty());
    }

    void streamFixtures()
    {
        // The fuzzer's seeds load; whatever else lies there (its findings, such
        // as a matrix size whose byte count overflows) is refused or read
        // without harm.
        const QDir folder(QFINDTESTDATA("fixtures/stream"));
        // Without this check a missing folder would give an empty list, and the loop would pass
        // having tested nothing.
        QVERIFY(folder.exists());
        for (const QString &name : folder.entryList({QStringLiteral("*.bin")}, QDir::Files)) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const QuorImage image = QuorImage::fromByteArray(bytes);
            cv::Mat matrix; // the bytes as a bare matrix stream too
            QDataStream stream(bytes);
            stream >> matrix;
            // Only the files named here have known contents. For any other file it is enough that
            // both reads return.
            if (name == QLatin1String("grey-4x4.bin")) {
                QCOMPARE(image.format(), int(QuorImage::Grey));
                QCOMPARE(at(image, 1, 0), quint16(4096));
                QCOMPARE(image.metaData().value(QStringLiteral("Bit depth")).toInt(), 16);
                QCOMPARE(image.fileName(), QStringLiteral("star.tif"));
            }
            if (name == QLatin1String("rgb-3x2.bin"))
                QCOMPARE(at(image, 2, 1, 2), quint16(17000));
            if (name == QLatin1String("bayer-4x4.bin"))
                QCOMPARE(image.format(), int(QuorImage::BayerGRBG));
        }
    }

    void matrixStreamLeavesTargetOnFailure()
    {
        // Filled with 7 because the stream carries bytes of 1, so a partly stored matrix would
        // show.
        cv::Mat target(2, 2, CV_16UC1, cv::Scalar(7));
        QByteArray bytes = matrixBytes(2, 2, 1, 2, 5); // three bytes short
        QDataStream in(bytes);
        in >> target;
        // The failure is reported through the stream status, and the last element must still be 7.
        // The operator therefore has to read everything before it replaces the target.
        QVERIFY(in.status() != QDataStream::Ok);
        QCOMPARE(target.at<quint16>(1, 1), quint16(7));
    }
};

KALVOR_TEST_GUI_MAIN(TestQuorImageEditing)
#include "tst_quorimageediting.moc"
