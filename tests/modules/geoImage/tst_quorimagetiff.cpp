/*
 * Writes small TIFF files with GDAL and checks what QuorImage makes of them: format, samples,
 * declared depth and error text. writeTiff fills a 4 x 3 picture from sampleOf, and the slots
 * compute their expected samples with the same functions, so fixture and expectation cannot drift
 * apart. A file is complete once its dataset is destroyed, so that has to happen before the image
 * is loaded.
 */
#include "modules/geoImage/QuorImage.h"
#include "support/TestMain.h"

#include <gdal_priv.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// TIFF fixtures written with GDAL: band b of pixel (x, y) holds
// value(x, y, b), so every expected sample is known.
namespace {

// Each band has its own offset, so swapped bands, rows or columns show up. The remainder keeps a
// sample within the unsigned range of its width: byte pixel (3, 2) of band 3 is 120 + 14 + 180 =
// 314, which becomes 58.
int value(int x, int y, int band, GDALDataType type)
{
    if (type == GDT_Byte)
        return (x * 40 + y * 7 + band * 60) % 256;
    return (x * 9000 + y * 700 + band * 20000 + 1) % 65536;
}

// The sample writeTiff puts at pixel (x, y) of band b: value(); with
// declaredBits (GDAL's NBITS, as a 12-bit camera writes) value() cut to
// those bits, and the top value at pixel (0, 0).
int sampleOf(int x, int y, int band, GDALDataType type, int declaredBits)
{
    if (declaredBits <= 0)
        return value(x, y, band, type);
    // With 12 bits top is 4095 and the remainder is taken by 4096: pixel (1, 0) of band 0 in a
    // 16-bit file has value 9001 and is written as 809.
    const int top = (1 << declaredBits) - 1;
    return x == 0 && y == 0 ? top : value(x, y, band, type) % (top + 1);
}

bool writeTiff(const QString &file, int bands, GDALDataType type, bool geo = false, int declaredBits = 0)
{
    GDALAllRegister();
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    if (!driver)
        return false;
    // This array must outlive the call to Create, because options holds a pointer into it.
    const QByteArray nbits = "NBITS=" + QByteArray::number(declaredBits);
    // GDAL reads the list up to the first null pointer. With declaredBits 0 that is the first
    // entry, so no option is passed.
    const char *options[] = {declaredBits > 0 ? nbits.constData() : nullptr, nullptr};
    const int width = 4, height = 3;
    std::unique_ptr<GDALDataset> dataset(
        driver->Create(file.toUtf8().constData(), width, height, bands, type, const_cast<char **>(options)));
    if (!dataset)
        return false;
    if (geo) {
        // North-up placement: half a unit per pixel, with y falling as the row number grows.
        double transform[6] = {500000, 0.5, 0, 5400000, 0, -0.5};
        dataset->SetGeoTransform(transform);
        OGRSpatialReference srs;
        srs.importFromEPSG(25832);
        dataset->SetSpatialRef(&srs);
    }
    for (int b = 0; b < bands; ++b) {
        // Samples are handed over as doubles and GDAL converts them to the type of the band, so
        // one buffer type serves all files.
        std::vector<double> samples(width * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                samples[y * width + x] = sampleOf(x, y, b, type, declaredBits);
        // GDAL counts bands from 1. The two zero spacings mean that the buffer is packed, row
        // after row.
        if (dataset->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, width, height, samples.data(), width, height,
                                                    GDT_Float64, 0, 0)
            != CE_None)
            return false;
    }
    // Leaving the function destroys the dataset, which closes it and writes out what is still
    // cached, so the caller can load the file at once.
    return true;
}

} // namespace

class TestQuorImageTiff : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void loads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("geo");
        QTest::addColumn<int>("format");
        // The last column is the expected image format: 2 for one grey channel, 3 for three
        // channels, 4 for four. The GDAL type is cast to int because Qt Test compares the type of
        // each value with that of its column.
        QTest::newRow("8-bit grey") << "grey8.tif" << 1 << int(GDT_Byte) << false << 2;
        QTest::newRow("8-bit rgb") << "rgb8.tif" << 3 << int(GDT_Byte) << false << 3;
        QTest::newRow("16-bit grey, upper case") << "GREY16.TIF" << 1 << int(GDT_UInt16) << false << 2;
        QTest::newRow("16-bit rgb geotiff") << "rgb16.tiff" << 3 << int(GDT_UInt16) << true << 3;
        QTest::newRow("16-bit four bands") << "four16.tif" << 4 << int(GDT_UInt16) << false << 4;
        QTest::newRow("8-bit four bands") << "four8.tif" << 4 << int(GDT_Byte) << false << 4;
        // Grey and alpha: the first band alone, at its own depth.
        QTest::newRow("8-bit two bands") << "two8.tif" << 2 << int(GDT_Byte) << false << 2;
        QTest::newRow("16-bit two bands") << "two16.tif" << 2 << int(GDT_UInt16) << false << 2;
    }

    void loads()
    {
        QFETCH(QString, name);
        QFETCH(int, bands);
        QFETCH(int, type);
        QFETCH(bool, geo);
        QFETCH(int, format);
        const QString file = m_dir.filePath(name);
        QVERIFY(writeTiff(file, bands, GDALDataType(type), geo));

        QString error;
        QuorImage::SourceLayout layout;
        const QuorImage image = QuorImage::load(file, &error, &layout);
        QVERIFY2(!image.isNull(), qPrintable(image.errorString()));
        QVERIFY(error.isEmpty());
        // The layout describes the file and not the image: a two-band file reports 2 channels
        // here, although one channel reaches the image.
        QCOMPARE(layout.channels, bands);
        QCOMPARE(layout.sampleBits, type == GDT_Byte ? 8 : 16);
        QVERIFY(image.errorString().isEmpty());
        QCOMPARE(image.format(), format);
        QCOMPARE(image.size(), QSize(4, 3));
        QVERIFY(image.image().isContinuous());
        // 8-bit TIFFs are scaled to 16 bits and still say 16.
        QCOMPARE(image.metaData().value(QStringLiteral("Bit depth")).toInt(), 16);
        QCOMPARE(image.fileName(), QFileInfo(file).canonicalFilePath());
        // A byte sample of 58 is expected as 58 x 256 = 14848, while 16-bit samples pass
        // unchanged.
        const int scale = type == GDT_Byte ? 256 : 1;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                QList<quint16> expected;
                for (int b = 0; b < (bands == 2 ? 1 : bands); ++b)
                    expected.append(quint16(value(x, y, b, GDALDataType(type)) * scale));
                QCOMPARE(image.pixelValues(x, y), expected);
            }
        }
    }

    // A TIFF that declares fewer bits than its words hold keeps its samples
    // as they are, and its full white is that of the declared bits.
    void declaredDepth_data()
    {
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("bits"); // BitsPerSample of the file
        QTest::addColumn<double>("fullScale");
        QTest::newRow("12-bit grey") << 1 << int(GDT_UInt16) << 12 << 4095.0;
        QTest::newRow("12-bit rgb") << 3 << int(GDT_UInt16) << 12 << 4095.0;
        QTest::newRow("10-bit grey") << 1 << int(GDT_UInt16) << 10 << 1023.0;
        QTest::newRow("14-bit grey") << 1 << int(GDT_UInt16) << 14 << 16383.0;
        // Byte samples are scaled by 256, whatever their depth.
        QTest::newRow("4-bit grey") << 1 << int(GDT_Byte) << 4 << 15.0 * 256;
        QTest::newRow("16-bit grey") << 1 << int(GDT_UInt16) << 16 << 65535.0;
        QTest::newRow("8-bit rgb") << 3 << int(GDT_Byte) << 8 << 255.0 * 256;
    }

    void declaredDepth()
    {
        QFETCH(int, bands);
        QFETCH(int, type);
        QFETCH(int, bits);
        QFETCH(double, fullScale);
        // The tag of the row is the file name, so rows do not overwrite each other's files.
        const QString file = m_dir.filePath(QStringLiteral("%1.tif").arg(QTest::currentDataTag()));
        QVERIFY(writeTiff(file, bands, GDALDataType(type), false, bits));

        QuorImage::SourceLayout layout;
        // The error pointer may be null; the reason is then read from the image itself.
        const QuorImage image = QuorImage::load(file, nullptr, &layout);
        QVERIFY2(!image.isNull(), qPrintable(image.errorString()));
        QCOMPARE(layout.channels, bands);
        QCOMPARE(layout.sampleBits, bits);
        // Full scale is the top declared value in units of the image: 4095 for 12 bits held in
        // words, but 15 x 256 = 3840 for 4 bits held in bytes.
        QCOMPARE(layout.fullScale(), fullScale);
        const int scale = type == GDT_Byte ? 256 : 1;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                for (int b = 0; b < bands; ++b)
                    QCOMPARE(image.pixelValues(x, y).at(b),
                             quint16(sampleOf(x, y, b, GDALDataType(type), bits) * scale));
            }
        }
        // The top sample is the full white.
        QCOMPARE(double(image.pixelValues(0, 0).first()), fullScale);
        // The engine takes one grey level of the file from this: a step of
        // samples kept as they are is one unit of the image.
        if (type == GDT_UInt16)
            QCOMPARE(image.metaData().value(QStringLiteral("Bit depth")).toInt(), 16);
    }

    void byteSamplesReachTheTop()
    {
        const QString file = m_dir.filePath(QStringLiteral("white.tif"));
        GDALAllRegister();
        std::unique_ptr<GDALDataset> dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
            file.toUtf8().constData(), 1, 1, 1, GDT_Byte, nullptr));
        QVERIFY(dataset);
        GByte white = 255;
        QCOMPARE(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 1, 1, &white, 1, 1, GDT_Byte, 0, 0), CE_None);
        // Closes the file, so that the pixel is on disk before QuorImage opens it.
        dataset.reset();
        // 255 x 256 is 65280: bytes are multiplied without being stretched to 65535, so this is
        // the white of a byte file.
        QCOMPARE(QuorImage(file, nullptr).pixelValues(0, 0), QList<quint16>{65280});
    }

    void incompatible_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused"); // else Qt's reader may still read it
        QTest::newRow("float") << "float.tif" << 1 << int(GDT_Float32)
                               << "image has incompatible color type: 1 channels - Float 32 bit" << true;
        // Qt's reader would take these samples for unsigned ones.
        QTest::newRow("signed") << "signed.tif" << 3 << int(GDT_Int16)
                                << "image has incompatible color type: 3 channels - Signed short" << true;
        QTest::newRow("signed grey") << "signed-grey.tif" << 1 << int(GDT_Int16)
                                     << "image has incompatible color type: 1 channels - Signed short" << true;
        QTest::newRow("five bands") << "five.tif" << 5 << int(GDT_UInt16)
                                    << "image has incompatible color type: 5 channels - Unsigned short" << false;
    }

    void incompatible()
    {
        QFETCH(QString, name);
        QFETCH(int, bands);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        const QString file = m_dir.filePath(name);
        QVERIFY(writeTiff(file, bands, GDALDataType(type)));
        QString error;
        const QuorImage image = QuorImage::load(file, &error);
        // Where refused is false, a null image and a loaded one are both accepted, and the
        // branches below check each outcome.
        if (refused)
            QVERIFY2(image.isNull(), qPrintable(QStringLiteral("loaded, format %1").arg(image.format())));
        // Qt's reader gets a second chance; whatever it makes of the file, the
        // raster reader's reason stays.
        QCOMPARE(image.errorString(), text);
        // A null image reports depth -1, and one that Qt's reader could load reports 8. In the
        // second case the text passed out through the pointer is not compared.
        if (image.isNull()) {
            QCOMPARE(error, text);
            QCOMPARE(image.metaData().value(QStringLiteral("Bit depth")).toInt(), -1);
        } else {
            QCOMPARE(image.metaData().value(QStringLiteral("Bit depth")).toInt(), 8);
        }
    }

    void unreadable()
    {
        const QString file = m_dir.filePath(QStringLiteral("broken.tif"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The file starts with the little-endian mark of a TIFF but has no image directory, so it
        // already fails on opening and not on its colour type.
        out.write("II*\0 this is no tiff");
        out.close();
        QString error;
        const QuorImage image = QuorImage::load(file, &error);
        QVERIFY(image.isNull());
        QCOMPARE(image.errorString(), QStringLiteral("could not open tiff image %1").arg(file));
        QCOMPARE(error, image.errorString());
        // A failed load must not leave the name of the file in the image.
        QVERIFY(image.fileName().isEmpty());
    }
};

KALVOR_TEST_GUI_MAIN(TestQuorImageTiff)
#include "tst_quorimagetiff.moc"
