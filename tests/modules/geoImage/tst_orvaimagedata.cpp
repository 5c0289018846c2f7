/*
 * Writes synthetic 16-bit raw frames to disk and reads them back through HugeImage, its raster
 * bands and QuorImage. Grey frames must arrive as one band with their samples unchanged, Bayer
 * frames as three demosaiced bands in the order red, green, blue. write16() makes the files and
 * flatColour() builds on it, so expected values follow from a formula of row and column. Other
 * tests cover region reads, histograms and unreadable files.
 */
#include "modules/geoImage/Exception.h"
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/hugeImage/private/OrvaImageData.h"
#include "modules/geoImage/orva/OrvaImage.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <opencv2/core.hpp>

// Raw camera files through the raster handles.
class TestOrvaImageData : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A 16-bit frame whose samples come from f(row, column).
    template<typename F>
    QString write16(const QString &name, int code, int width, int height, F f)
    {
        // Samples are stored low byte first and rows are packed, the stride being equal to the
        // width. An empty string returned below means that the file could not be saved.
        QByteArray data;
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                const quint16 v = quint16(f(r, c));
                data.append(char(v & 0xFF)).append(char(v >> 8));
            }
        }
        const OrvaImage raw(OrvaPixelBuffer(data, width, height, width, code), OrvaMetaData(), PoseEvent());
        if (raw.save(m_dir.path(), name, false, false, -1) <= 0)
            return QString();
        return m_dir.filePath(name);
    }

    // A field of one colour, R 1000, G 2000, B 3000, laid out as the mosaic
    // of the given code.
    QString flatColour(const QString &name, int code)
    {
        // This code has green at row 0, column 0; the other one in use has blue there. Row 0,
        // column 1 is then red, 1000, in the first and green, 2000, in the second.
        const bool grbg = code == 0x0110002E;
        return write16(name, code, 64, 48, [grbg](int r, int c) {
            const bool evenRow = r % 2 == 0, evenColumn = c % 2 == 0;
            if (evenRow == evenColumn)
                return grbg ? 2000 : (evenRow ? 3000 : 1000); // G, or B / R on the diagonal
            if (grbg)
                return evenRow ? 1000 : 3000; // R on even rows, B on odd
            return 2000;
        });
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void greyFrameIsOneBandNotDemosaiced()
    {
        const QString file = write16("grey.orva", 0x01100007, 8, 6, [](int r, int c) { return 100 * r + c; });
        const HugeImage image(file, OpenModeFlag::Read);
        QCOMPARE(image.rasterBandCount(), 1);
        QCOMPARE(image.size(), QSize(8, 6));
        QCOMPARE(image.format().dataType, int(RasterDataType::UInt16));
        QCOMPARE(image.format().bandCount, 1);
        const cv::Mat band = image.rasterBand(0).read(0, 0, -1, -1);
        QCOMPARE(band.at<quint16>(5, 7), quint16(507));

        // The working image keeps a grey frame grey when asked to demosaic.
        QuorImage working = QuorImage::load(file, nullptr);
        QCOMPARE(working.format(), int(QuorImage::Grey));
        working.debayer(NamedEnum::DebayerDCB);
        QCOMPARE(working.format(), int(QuorImage::RGB));
        // pixelValues() takes the column first and cv::Mat::at() the row, so (7, 5) is the pixel
        // read above as (5, 7). Its grey sample is repeated in the three channels.
        QCOMPARE(working.pixelValues(7, 5), (QList<quint16>{507, 507, 507}));
    }

    void bayerFrameIsDemosaicedToThreeBands_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("G R / B G") << 0x0110002E;
        QTest::newRow("B G / G R") << 0x01100031;
    }

    void bayerFrameIsDemosaicedToThreeBands()
    {
        QFETCH(int, code);
        if (!QuorImage::debayerFunction(NamedEnum::DebayerDCB))
            QSKIP("no DCB demosaicing in this build");
        const QString file = flatColour("colour.orva", code);
        const HugeImage image(file, OpenModeFlag::Read);
        QCOMPARE(image.rasterBandCount(), 3);
        QCOMPARE(image.format().bandCount, 3);
        const quint16 expected[3] = {1000, 2000, 3000};
        for (int b = 0; b < 3; ++b) {
            // The region covers columns 8 to 55 and rows 8 to 39 of the 64 x 48 frame. The margin
            // is left out because interpolation at the edges lacks neighbours.
            const cv::Mat band = image.rasterBand(b).read(8, 8, 48, 32);
            double lo = 0, hi = 0;
            cv::minMaxLoc(band, &lo, &hi);
            QVERIFY2(std::abs(lo - expected[b]) <= 1 && std::abs(hi - expected[b]) <= 1,
                     qPrintable(QString("band %1: %2..%3").arg(b).arg(lo).arg(hi)));
        }
        // All bands at once, band i as channel i.
        const cv::Mat all = image.read(0, 0, -1, -1);
        QCOMPARE(all.channels(), 3);
        const cv::Vec<quint16, 3> centre = all.at<cv::Vec<quint16, 3>>(24, 32);
        QCOMPARE_LE(std::abs(centre[0] - 1000), 1);
        QCOMPARE_LE(std::abs(centre[2] - 3000), 1);

        // The working image demosaics raw frames with the same kernel.
        QuorImage working = QuorImage::load(file, nullptr);
        working.debayer(NamedEnum::DebayerDCB);
        const QList<quint16> values = working.pixelValues(32, 24);
        QCOMPARE(values.size(), 3);
        QCOMPARE_LE(std::abs(values[0] - 1000), 1);
        QCOMPARE_LE(std::abs(values[1] - 2000), 1);
        QCOMPARE_LE(std::abs(values[2] - 3000), 1);
    }

    void regionReads()
    {
        // Columns alternate 0 and 100: every 2 x 2 area averages to 50.
        const QString file = write16("stripes.orva", 0x01100007, 100, 100, [](int, int c) { return c % 2 ? 100 : 0; });
        const HugeImage image(file, OpenModeFlag::Read);
        const HugeRasterBand band = image.rasterBand(0);
        auto *data = dynamic_cast<OrvaRasterBandData *>(band.bandData());
        QVERIFY(data);
        const cv::Mat whole = data->read(0, 0, -1, -1, -1, -1);
        QCOMPARE(whole.data, data->img().data); // a view, not a copy
        // A region that does not fit the 100 x 100 frame comes back empty and is not clipped. In
        // the last of these four calls 96 + 5 = 101 is one column too many.
        QVERIFY(data->read(10, 0, -1, 20, 0, 0).empty());
        QVERIFY(data->read(-1, 0, 5, 5, 0, 0).empty());
        QVERIFY(data->read(0, 0, 0, 5, 0, 0).empty());
        QVERIFY(data->read(96, 96, 5, 4, 0, 0).empty());
        // The last two arguments are the output size. Taking the nearest sample would give 0 or
        // 100, so 50 everywhere proves averaging.
        const cv::Mat half = data->read(0, 0, 100, 100, 50, 50);
        QCOMPARE(half.rows, 50);
        QCOMPARE(half.cols, 50);
        double lo = 0, hi = 0;
        cv::minMaxLoc(half, &lo, &hi);
        QCOMPARE(lo, 50.0);
        QCOMPARE(hi, 50.0);

        quint16 buffer[2 * 3 * 2] = {};
        QVERIFY(data->read(1, 0, 2, 2, buffer, 0, 0, 3 * 2 * 2, 2 * 2));
        QCOMPARE(buffer[0], quint16(100));
        QCOMPARE(buffer[2], quint16(0));
        QCOMPARE(buffer[6], quint16(100));
        QCOMPARE(buffer[1], quint16(0)); // untouched between pixels
        QVERIFY(!data->read(99, 0, 2, 2, buffer, 0, 0, 0, 0));
        QVERIFY(!data->write(0, 0, whole));
    }

    void bandsAndAnswers()
    {
        const QString file =
            write16("answers.orva", 0x01100007, 80, 80, [](int r, int c) { return 256 * ((r + c) % 4); });
        HugeImage image(file, OpenModeFlag::Read);
        QCOMPARE(image.rasterBand(0).bandData()->identifier(), file + ":0");
        QCOMPARE(image.preferredBlockSize(), QSize(128, 128));
        QCOMPARE(image.openMode(), OpenMode(OpenModeFlag::Read));
        QVERIFY(!image.hasGeoTransform());
        QVERIFY(!image.setProjection("x"));
        QVERIFY(image.projection().isEmpty());
        // The answer is true although no overviews exist afterwards, so it does not tell whether
        // there are any.
        QVERIFY(image.buildOverviews({2}));
        QVERIFY(!image.hasOverviews());
        QCOMPARE(image.fileName(), file);

        const HugeRasterBand band = image.rasterBand(0);
        QCOMPARE(band.histogram(false, false).bins.size(), 0);
        // The samples are 0, 256, 512 and 768 in equal shares, 1600 of 6400 each, which fall into
        // bins 0 to 3 when a bin is 256 wide.
        const Histogram all = band.histogram(true, true);
        QCOMPARE(all.total(), quint64(6400));
        QCOMPARE(all.bins.at(0), quint64(1600));
        QCOMPARE(all.bins.at(3), quint64(1600));
        QCOMPARE(all.min, -0.5);
        QCOMPARE(all.max, 65535.5);

        // Out of range: made, but the first use throws.
        const HugeRasterBand five = image.rasterBand(5);
        QVERIFY(!five.isNull());
        try {
            five.read(0, 0, 1, 1);
            QFAIL("no exception");
        } catch (const Exception &e) {
            QVERIFY(QByteArray(e.what()).contains("rasterBandIndex out of bounds"));
        }
    }

    void approximateHistogramSamplesAbout10240()
    {
        const QString file = write16("large.orva", 0x01100007, 1000, 1000, [](int, int) { return 0; });
        const Histogram h = HugeImage(file, OpenModeFlag::Read).rasterBand(0).histogram(true, true);
        // k = 97: every 10th row (100 rows) and every 9th column (112 columns).
        QCOMPARE(h.total(), quint64(100 * 112));
    }

    void unreadableFileHasNoBands()
    {
        // A failed read does not throw from the constructor. It leaves a size of 0 x 0 and no
        // bands, and a HugeImage on such a file is null.
        OrvaImageData missing(m_dir.filePath("missing.orva"));
        QCOMPARE(missing.size(), QSize(0, 0));
        QCOMPARE(missing.rasterBandCount(), 0);
        QVERIFY(HugeImage(m_dir.filePath("missing.orva"), OpenModeFlag::Read).isNull());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestOrvaImageData)
#include "tst_orvaimagedata.moc"
