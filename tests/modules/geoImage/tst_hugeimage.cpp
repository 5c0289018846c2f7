/*
 * Fixes what image and band handles answer when nothing is behind them, so that callers may query
 * them without a null check first: neutral values from getters, empty matrices from reads and
 * false from changes. One slot uses a real file to show that the name decides which reader gets
 * it. The remaining slots cover the mapping from matrix types to raster formats and the byte sizes
 * that go with it.
 */
#include "modules/geoImage/hugeImage/HugeImage.h"

#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

// The handles over the empty back end, and the format record.
class TestHugeImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyImage()
    {
        const HugeImage image;
        QVERIFY(image.isNull());
        QCOMPARE(image.rasterBandCount(), 0);
        QCOMPARE(image.openMode(), OpenMode());
        QVERIFY(image.fileName().isNull());
        QCOMPARE(image.size(), QSize(0, 0));
        QCOMPARE(image.preferredBlockSize(), QSize());
        QVERIFY(image.read(0, 0, -1, -1, -1, -1).empty());
        QVERIFY(image.rasterBand(0).isNull());
        QVERIFY(!image.hasGeoTransform());
        QVERIFY(image.geoTransform().isIdentity());
        QVERIFY(image.projection().isNull());
        QVERIFY(image.histograms().isEmpty());
        QCOMPARE(image.format().dataType, int(RasterDataType::Unknown));
        QCOMPARE(image.format().bandCount, 0);

        // Starts as true so that the check below proves the call itself reports the failure.
        bool ok = true;
        QVERIFY(image.statistics(true, true, &ok).isEmpty());
        QVERIFY(!ok);
    }

    void emptyImageRefusesChanges()
    {
        HugeImage image;
        QVERIFY(!image.changeOpenMode(OpenModeFlag::Read));
        QVERIFY(!image.setGeoTransform(QTransform::fromTranslate(1, 2)));
        QVERIFY(!image.setProjection(QStringLiteral("LOCAL_CS[\"x\"]")));
        QVERIFY(!image.buildOverviews({}));
        QVERIFY(!image.refreshOverviews());
        QVERIFY(!image.write(0, 0, cv::Mat(2, 2, CV_8UC1, cv::Scalar(1))));
    }

    void nullBand()
    {
        HugeRasterBand band;
        QVERIFY(band.isNull());
        QVERIFY(band.parentImage().isNull());
        QCOMPARE(band.size(), QSize(0, 0));
        QCOMPARE(band.rect(), QRect(0, 0, 0, 0));
        QCOMPARE(band.dataType(), 0);
        QCOMPARE(band.bytesPerPixel(), 0);
        QCOMPARE(band.histogram(true, true), Histogram());
        // Histograms without bins compare equal whatever their range, so the default upper bound
        // needs a check of its own.
        QCOMPARE(band.histogram(true, true).max, 255.5);
        QVERIFY(band.read(0, 0, 1, 1).empty());
        // Reading into a caller's buffer reports failure through the return value, while the
        // matrix form above signals it with an empty matrix.
        uchar buffer[4] = {};
        QVERIFY(!band.read(0, 0, 1, 1, buffer, 1, 1, 1, 1));
        QVERIFY(!band.write(0, 0, cv::Mat(1, 1, CV_8UC1)));
        QVERIFY(!band.hasNoDataValue());
        QCOMPARE(band.noDataValue(), 0.0);
        QVERIFY(!band.setNoDataValue(1, true));
        QVERIFY(!band.hasStatistics());
        QVERIFY(!band.hasOverviews());
        const BandStatistics s = band.statistics(true, true);
        QCOMPARE(s.min, 0.0);
        QCOMPARE(s.stdDev, 0.0);
        QVERIFY(band == HugeRasterBand());
    }

    void emptyImagesAreEqual() { QVERIFY(HugeImage() == HugeImage()); }

    void rawCameraSuffixIsNotGivenToGdal()
    {
        // A TIFF GDAL would read, named as a raw camera file: only the last
        // suffix counts, case ignored, and the raw reader refuses it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString tiff = dir.filePath(QStringLiteral("a.tif"));
        QVERIFY(HugeImage::write(tiff, cv::Mat(4, 4, CV_8UC1, cv::Scalar(7))));
        // Opening the file under its first name shows that the content is readable, so the null
        // image after the rename can only come from the new name. The handle is a temporary and is
        // gone before the file is renamed.
        QVERIFY(!HugeImage(tiff, OpenModeFlag::Read).isNull());
        const QString raw = dir.filePath(QStringLiteral("a.tar.ORVA"));
        QVERIFY(QFile::rename(tiff, raw));
        QVERIFY(HugeImage(raw, OpenModeFlag::Read).isNull());
    }

    void matrixFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("dataType");
        QTest::addColumn<int>("bands");
        QTest::newRow("8UC1") << CV_8UC1 << int(RasterDataType::Byte) << 1;
        QTest::newRow("8UC3") << CV_8UC3 << int(RasterDataType::Byte) << 3;
        QTest::newRow("16UC4") << CV_16UC4 << int(RasterDataType::UInt16) << 4;
        QTest::newRow("16SC2") << CV_16SC2 << int(RasterDataType::Int16) << 2;
        QTest::newRow("32SC1") << CV_32SC1 << int(RasterDataType::Int32) << 1;
        QTest::newRow("32FC3") << CV_32FC3 << int(RasterDataType::Float32) << 3;
        QTest::newRow("64FC1") << CV_64FC1 << int(RasterDataType::Float64) << 1;
        // Depths without a counterpart give Unknown together with 0 bands, not the matrix's
        // channel count; a caller can test either field.
        QTest::newRow("8SC3") << CV_8SC3 << int(RasterDataType::Unknown) << 0;
        QTest::newRow("16FC1") << CV_16FC1 << int(RasterDataType::Unknown) << 0;
    }

    void matrixFormat()
    {
        QFETCH(int, type);
        const ImageFormat f = format(cv::Mat(2, 3, type));
        QTEST(f.dataType, "dataType");
        QTEST(f.bandCount, "bands");
        // These two fields do not depend on the matrix type; they hold in the Unknown rows as
        // well.
        QVERIFY(f.alphaBand);
        QVERIFY(f.creationOptions.isEmpty());
    }

    void bytesPerValue()
    {
        // Indexed by the numeric value of the data type, up to and including Mixed, which has no
        // single size and gives 0. A type inserted before Mixed needs its entry at the same
        // position, or the loop runs past the end of the array.
        const int expected[] = {0, 1, 2, 2, 4, 4, 4, 8, 0};
        for (int t = 0; t <= RasterDataType::Mixed; ++t)
            QCOMPARE(RasterDataType::bytesPerValue(t), expected[t]);
    }

    void readLimitIsOneGigabyte() { QCOMPARE(HugeImage::maxReadBytes, qint64(1024) * 1024 * 1024); }
};

KALVOR_TEST_GUILESS_MAIN(TestHugeImage)
#include "tst_hugeimage.moc"
