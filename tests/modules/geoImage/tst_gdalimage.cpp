/*
 * Exercises the GDAL-backed image classes on small files: opening and creating, region reads and
 * writes, georeferencing, statistics, histograms, overviews, logging and the refusal of dangerous
 * input. Fixtures are mostly written with GDAL or OpenCV directly, and files made by the library
 * are reopened with GDAL, so that neither side is checked against itself. All files live in one
 * temporary directory, and several slots reopen a file that an earlier slot left there, such as
 * region.tif, ident.tif or stats.tif. Qt Test runs the slots in the order of their declaration, so
 * moving, renaming or running such a slot alone breaks it.
 */
#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/hugeImage/GdalSupport.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/hugeImage/private/GDALImageData.h"
#include "support/RecordingSink.h"

#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>

namespace {

// Collects what reaches the root logger while it lives.
class LogCapture : public RecordingSink
{
public:
    // The first message containing part (at the level, when given), or an empty text.
    QString find(const QString &part, int level = -1) const
    {
        // A negative level switches the level test off. An empty result stands for no match, which
        // is why callers test it with isEmpty().
        for (const auto &[l, text] : messages())
            if (text.contains(part) && (level < 0 || l == level))
                return text;
        return QString();
    }
};

// Stands in for the root logger where a test hands its own logger to the GDAL error handler. It
// keeps level and text in order of arrival, so a test can address a message by index. The using
// declaration keeps the overloads of log() in the base visible, which the override would otherwise
// hide.
class CaptureLogger : public Logger
{
public:
    using Logger::log;
    CaptureLogger()
        : Logger(QStringLiteral("capture"))
    {}
    void log(Log::LogLevel level, const QString &text) override { messages.append({level, text}); }
    QList<QPair<int, QString>> messages;
};

// Records the last label and progress it was given and answers isCanceled() from a field the test
// sets beforehand. The value and maximum start at -1, so a report of 0 can be told from no report.
class TestReporter : public ProgressReporter
{
public:
    void setLabelText(const char *text) override { label = QString::fromUtf8(text); }
    void setProgress(qint64 v, qint64 m) override
    {
        value = v;
        maximum = m;
        ++calls;
    }
    bool isCanceled() override { return canceled; }

    QString label;
    qint64 value = -1;
    qint64 maximum = -1;
    // Counts setProgress() alone; a label or a cancel query leaves it as it is.
    int calls = 0;
    bool canceled = false;
};

// Writes a matrix with GDAL itself, one band per channel, so that the reading
// side is checked against an independent writer.
bool writeWithGdal(const QString &path, const cv::Mat &m, GDALDataType type, const double *geoTransform = nullptr,
                   const char *wkt = nullptr)
{
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // The dataset closes when this pointer goes out of scope, which flushes the file, so it is
    // complete on disk once the function has returned.
    GDALDatasetUniquePtr ds(
        driver->Create(path.toLocal8Bit().constData(), m.cols, m.rows, m.channels(), type, nullptr));
    if (!ds)
        return false;
    std::vector<cv::Mat> planes;
    cv::split(m, planes);
    bool ok = true;
    for (int i = 0; i < m.channels(); ++i) {
        // RasterIO() gets zero for both spacings and therefore takes the samples as tightly
        // packed, which a cloned plane is. The sample size of type must match the matrix depth:
        // CV_32S data may go out as GDT_UInt32, since both have four bytes.
        cv::Mat plane = planes[i].clone();
        // GDAL counts bands from 1 and the planes from 0. After a failed band the remaining ones
        // are skipped and the function returns false.
        ok = ok
            && ds->GetRasterBand(i + 1)->RasterIO(GF_Write, 0, 0, m.cols, m.rows, plane.data, m.cols, m.rows, type, 0,
                                                  0, nullptr)
                == CE_None;
    }
    if (geoTransform) {
        double gt[6];
        std::copy(geoTransform, geoTransform + 6, gt);
        ds->SetGeoTransform(gt);
    }
    if (wkt)
        ds->SetProjection(wkt);
    return ok;
}

// Fills a matrix with a count that runs along the interleaved samples, times step: ramp(3, 4,
// CV_8UC1, 1) holds 0 to 11, and the first pixel of a three-channel ramp with step 3 is (0, 3, 6).
// Fractions are rounded to integer types and values beyond the type saturate, so the step must
// suit the size: 80 x 100 samples at 0.03 end at 7999 * 0.03, stored as 240 in a byte.
cv::Mat ramp(int rows, int cols, int type, double step)
{
    cv::Mat m(rows, cols, type);
    const int channels = m.channels();
    // The reshaped header shares its data with m, so writing single-channel samples through it
    // fills the channels of m.
    cv::Mat flat = m.reshape(1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols * channels; ++c)
            flat.row(r).col(c).setTo(cv::Scalar((r * cols * channels + c) * step));
    return m;
}

// Sets just the type and the band count; the other fields keep the defaults of ImageFormat, and a
// test that needs an alpha band sets it afterwards.
ImageFormat formatOf(int dataType, int bands)
{
    ImageFormat f;
    f.dataType = dataType;
    f.bandCount = bands;
    return f;
}

// 16-bit samples that differ from row to row, column to column and band to
// band, so that a row block read into the wrong place shows.
cv::Mat pattern16(int rows, int cols, int channels)
{
    cv::Mat m(rows, cols, CV_16UC(channels));
    for (int r = 0; r < rows; ++r) {
        quint16 *row = m.ptr<quint16>(r);
        // One row down adds 31 and one sample along adds 7. The sums outgrow 16 bits in the large
        // matrices, where the mask wraps them: row 1600, sample 5996 gives 49600 + 41972 = 91572,
        // stored as 26036.
        for (int i = 0; i < cols * channels; ++i)
            row[i] = quint16((r * 31 + i * 7) & 0xFFFF);
    }
    return m;
}

// A GeoTIFF of the matrix with the given creation options.
bool writeTiff(const QString &file, const cv::Mat &m, const QStringList &options)
{
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // GDAL wants an array of writable char pointers. This list owns the bytes behind them and has
    // to outlive the Create() call. The pointers are collected in a second loop, after the list
    // has its final contents.
    QList<QByteArray> bytes;
    std::vector<char *> list;
    for (const QString &option : options)
        bytes.append(option.toLatin1());
    for (QByteArray &option : bytes)
        list.push_back(option.data());
    // GDAL finds the end of an option list by its null pointer.
    list.push_back(nullptr);
    const int channels = m.channels();
    GDALDatasetUniquePtr ds(
        driver->Create(file.toLocal8Bit().constData(), m.cols, m.rows, channels, GDT_UInt16, list.data()));
    // One call writes all bands from the interleaved matrix: for three channels the pixels lie 6
    // bytes apart and the bands 2, while the line spacing comes from the matrix step. A null band
    // list means the bands in file order. The spacings assume 16-bit samples, so the matrix has to
    // be CV_16U.
    return ds
        && ds->RasterIO(GF_Write, 0, 0, m.cols, m.rows, const_cast<uchar *>(m.data), m.cols, m.rows, GDT_UInt16,
                        channels, nullptr, 2 * channels, qint64(m.step[0]), 2, nullptr)
        == CE_None;
}

bool sameMatrix(const cv::Mat &a, const cv::Mat &b)
{
    // Size and type are compared first because cv::norm() throws on matrices that don't match. A
    // refused read, which comes back empty, thus gives a plain false against a filled matrix.
    return a.size == b.size && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// TIFF tag entry, little-endian: tag, type, count, value.
QByteArray tiffEntry(quint16 tag, quint16 type, quint32 count, quint32 value)
{
    QByteArray e(12, '\0');
    qToLittleEndian<quint16>(tag, e.data());
    qToLittleEndian<quint16>(type, e.data() + 2);
    qToLittleEndian<quint32>(count, e.data() + 4);
    // Type 3 is the 16-bit SHORT of TIFF. Its value sits in the first two of the four value bytes,
    // and the zero fill above covers the other two.
    if (type == 3)
        qToLittleEndian<quint16>(quint16(value), e.data() + 8);
    else
        qToLittleEndian<quint32>(value, e.data() + 8);
    return e;
}

} // namespace

class TestGdalImage : public QObject
{
    Q_OBJECT

private:
    // Shared by all slots and deleted with the test object. File names must therefore differ
    // between tests unless a test means to reopen an earlier file.
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Asks GDAL itself, with its band numbers starting at 1. A file that can't be opened gives -1,
    // which equals none of the GCI_ values. The image under test must be closed before the call,
    // so that its metadata has reached the disk.
    static int colorInterpretation(const QString &file, int band)
    {
        GDALDatasetUniquePtr ds(GDALDataset::Open(file.toLocal8Bit().constData(), GDAL_OF_RASTER));
        if (!ds)
            return -1;
        return ds->GetRasterBand(band)->GetColorInterpretation();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        GDALAllRegister(); // for the fixtures; the library registers on its own
    }

    // A missing file and a file without image content are both reported through the result alone:
    // a null image from the constructor and false from open(). The capture starts after the
    // fixture is written and must stay empty at every level.
    void openingUnreadableFilesIsSilent()
    {
        QFile text(path(QStringLiteral("text.tif")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an image at all");
        text.close();

        LogCapture capture;
        QVERIFY(HugeImage(path(QStringLiteral("missing.tif")), OpenModeFlag::Read).isNull());
        QVERIFY(HugeImage(text.fileName(), OpenModeFlag::Read).isNull());
        HugeImage image;
        QVERIFY(!image.open(text.fileName(), OpenModeFlag::Read));
        QVERIFY(capture.messages().isEmpty());
    }

    void openModes()
    {
        const QString file = path(QStringLiteral("modes.tif"));
        QVERIFY(writeWithGdal(file, ramp(4, 5, CV_8UC1, 1), GDT_Byte));

        HugeImage read(file, OpenModeFlag::Read);
        QCOMPARE(read.openMode(), OpenMode(OpenModeFlag::Read));
        QVERIFY(read.changeOpenMode(OpenModeFlag::Read));
        // Write access alone is widened to read and write, since a GDAL dataset is opened either
        // read-only or for update.
        QCOMPARE(HugeImage(file, OpenModeFlag::Write).openMode(), OpenMode(OpenModeFlag::ReadWrite));
        QCOMPARE(HugeImage(file, OpenModeFlag::ReadWrite).openMode(), OpenMode(OpenModeFlag::ReadWrite));

        // A write refused in read mode succeeds after switching, and survives
        // switching back.
        QVERIFY(!read.write(0, 0, cv::Mat(1, 1, CV_8UC1, cv::Scalar(99))));
        QVERIFY(read.changeOpenMode(OpenModeFlag::ReadWrite));
        QCOMPARE(read.openMode(), OpenMode(OpenModeFlag::ReadWrite));
        QVERIFY(read.write(0, 0, cv::Mat(1, 1, CV_8UC1, cv::Scalar(99))));
        QVERIFY(read.changeOpenMode(OpenModeFlag::Read));
        // The ramp put 0 at this pixel, so 99 can come only from the write made between the two
        // mode changes.
        QCOMPARE(read.read(0, 0, 1, 1).at<uchar>(0, 0), uchar(99));
    }

    void geoTiffFixture()
    {
        OGRSpatialReference srs;
        // EPSG 32632 is WGS 84 / UTM zone 32N, the name looked for in the projection text below.
        QCOMPARE(srs.importFromEPSG(32632), OGRERR_NONE);
        char *wkt = nullptr;
        srs.exportToWkt(&wkt);
        const double gt[6] = {500000, 0.25, 0, 5400000, 0, -0.25};
        const QString file = path(QStringLiteral("geo.tif"));
        QVERIFY(writeWithGdal(file, ramp(8, 6, CV_16UC1, 7), GDT_UInt16, gt, wkt));
        // exportToWkt() allocates the text with GDAL's allocator, so it has to be released with
        // CPLFree(), and not before the fixture has been written.
        CPLFree(wkt);

        const HugeImage image(file, OpenModeFlag::Read);
        QVERIFY(!image.isNull());
        // The ramp takes rows before columns and QSize takes width before height, so 8 rows by 6
        // columns become 6 x 8.
        QCOMPARE(image.size(), QSize(6, 8));
        QCOMPARE(image.rect(), QRect(0, 0, 6, 8));
        QVERIFY(image.hasGeoTransform());
        // GDAL orders the six numbers as x origin, x per column, x per row, y origin, y per
        // column, y per row. QTransform takes them as elements 1, 4, 2, 5, 0, 3 of that array.
        QCOMPARE(image.geoTransform(), QTransform(0.25, 0, 0, -0.25, 500000, 5400000));
        QVERIFY(image.hasProjection());
        QVERIFY(image.projection().contains(QStringLiteral("UTM zone 32N")));
        QCOMPARE(image.format().dataType, int(RasterDataType::UInt16));
        QVERIFY(sameMatrix(image.read(0, 0, -1, -1), ramp(8, 6, CV_16UC1, 7)));
        // The fixture isn't tiled, and a strip of a GeoTIFF spans the full width, here 6 pixels.
        QCOMPARE(image.preferredBlockSize().width(), 6);
    }

    void geoTransformAndProjectionAreStored()
    {
        const QString file = path(QStringLiteral("settransform.tif"));
        {
            // The block closes the image at its end, so that the transform and projection are in
            // the file before GDAL opens it independently.
            const ImageFormat f = formatOf(RasterDataType::Byte, 1);
            HugeImage image(file, f, QSize(10, 10));
            QVERIFY(!image.isNull());
            QVERIFY(!image.hasGeoTransform());
            QVERIFY(image.setGeoTransform(QTransform(0.5, 0.1, 0.2, -0.5, 100, 200)));
            QVERIFY(image.setProjection(QStringLiteral(SRS_WKT_WGS84_LAT_LONG)));
        }
        GDALDatasetUniquePtr ds(GDALDataset::Open(file.toLocal8Bit().constData(), GDAL_OF_RASTER));
        QVERIFY(ds);
        double gt[6];
        QCOMPARE(ds->GetGeoTransform(gt), CE_None);
        ds.reset();
        // The QTransform maps x' = 0.5 x + 0.2 y + 100 and y' = 0.1 x - 0.5 y + 200.
        const double expected[6] = {100, 0.5, 0.2, 200, 0.1, -0.5};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(gt[i], expected[i]);

        // The second half of the round trip: the library must turn GDAL's order back into the same
        // QTransform that was set.
        const HugeImage reopened(file, OpenModeFlag::Read);
        QCOMPARE(reopened.geoTransform(), QTransform(0.5, 0.1, 0.2, -0.5, 100, 200));
        QVERIFY(reopened.projection().contains(QStringLiteral("WGS 84")));
    }

    void geoTransformMapsPixelsAsGdalDoes()
    {
        // The two shear terms differ on purpose. Pixel (10, 0) maps to x = 100 + 10 * 0.5 = 105
        // and y = 200 + 10 * 0.2 = 202; with the shear terms swapped y would be 201.
        const double gt[6] = {100, 0.5, 0.1, 200, 0.2, -0.5};
        const QString file = path(QStringLiteral("sheared.tif"));
        QVERIFY(writeWithGdal(file, cv::Mat(4, 4, CV_8U, cv::Scalar(0)), GDT_Byte, gt));
        const HugeImage image(file, OpenModeFlag::Read);
        for (const QPointF &pixel : {QPointF(10, 0), QPointF(0, 10), QPointF(3, 7)}) {
            double x = 0, y = 0;
            GDALApplyGeoTransform(const_cast<double *>(gt), pixel.x(), pixel.y(), &x, &y);
            QCOMPARE(image.geoTransform().map(pixel), QPointF(x, y)); // (10, 0) -> (105, 202)
        }
    }

    // A GDAL geotransform has six affine coefficients and no place for the 0.001 in the projective
    // column. The call still succeeds, but it logs a warning and keeps the affine part, so reading
    // the transform back gives shift (5, 6) without the projective term.
    void projectiveTransformIsWarned()
    {
        const QString file = path(QStringLiteral("projective.tif"));
        const ImageFormat f = formatOf(RasterDataType::Byte, 1);
        HugeImage image(file, f, QSize(4, 4));
        LogCapture capture;
        QVERIFY(image.setGeoTransform(QTransform(1, 0, 0.001, 0, 1, 0, 5, 6, 1)));
        QVERIFY(!capture.find(QStringLiteral("Passing non-affine matrix"), Log::Warning).isEmpty());
        QCOMPARE(image.geoTransform(), QTransform(1, 0, 0, 1, 5, 6));
    }

    void createChoosesDriverBySuffix()
    {
        const ImageFormat f = formatOf(RasterDataType::Byte, 1);
        {
            LogCapture capture;
            // No format but those for tif and img can be created, so jpg is refused with an error
            // that names the suffix and the choices.
            QVERIFY(HugeImage(path(QStringLiteral("x.jpg")), f, QSize(4, 4)).isNull());
            const QString message = capture.find(QStringLiteral("Unknown file extension"), Log::Error);
            QVERIFY(message.contains(QStringLiteral("jpg")));
            QVERIFY(message.contains(QStringLiteral(". Choose one of: 'tif' or 'img'")));
        }
        const QString upper = path(QStringLiteral("x.TIF"));
        // The temporary image is destroyed at the end of this statement, which completes the file
        // before its first bytes are read.
        QVERIFY(!HugeImage(upper, f, QSize(4, 4)).isNull());
        QFile file(upper);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // These four bytes open a little-endian classic TIFF, so the upper-case suffix has
        // selected the TIFF driver. The length is passed because the last byte is zero and would
        // otherwise end the literal.
        QCOMPARE(file.read(4), QByteArray("II*\0", 4));

        const QString img = path(QStringLiteral("x.img"));
        const HugeImage erdas(img, f, QSize(4, 4));
        QVERIFY(!erdas.isNull());
        GDALDatasetUniquePtr ds(GDALDataset::Open(img.toLocal8Bit().constData(), GDAL_OF_RASTER));
        QVERIFY(ds);
        // HFA is GDAL's short name for the Erdas Imagine driver.
        QCOMPARE(QByteArray(ds->GetDriver()->GetDescription()), QByteArray("HFA"));
        ds.reset();

        QCOMPARE(HugeImage::supportedFileTypes().value(QStringLiteral("TIF images")),
                 (QStringList{QStringLiteral("tif"), QStringLiteral("tiff")}));
        QCOMPARE(HugeImage::supportedFileTypes().value(QStringLiteral("IMG images")),
                 QStringList{QStringLiteral("img")});
    }

    void createRefusesBadFormats()
    {
        // Mixed would be complex Int16 to GDAL.
        const ImageFormat mixed = formatOf(RasterDataType::Mixed, 1);
        LogCapture capture;
        QVERIFY(HugeImage(path(QStringLiteral("mixed.tif")), mixed, QSize(4, 4)).isNull());
        QVERIFY(!capture.find(QStringLiteral("Couldn't create file"), Log::Error).isEmpty());
        // The refusal must come before anything is created on disk.
        QVERIFY(!QFile::exists(path(QStringLiteral("mixed.tif"))));

        // A width of 0 is refused too, although type and band count are valid.
        QVERIFY(HugeImage(path(QStringLiteral("nosize.tif")), formatOf(RasterDataType::Byte, 1), QSize(0, 5)).isNull());
    }

    // The last band is marked as alpha only when the format asks for it and the band count is 2 or
    // 4, that is grey or colour plus alpha. With 3 bands the request leaves the third band
    // unmarked.
    void alphaBand_data()
    {
        QTest::addColumn<int>("bands");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("marked");
        QTest::newRow("2, alpha") << 2 << true << true;
        QTest::newRow("2, no alpha") << 2 << false << false;
        QTest::newRow("3, alpha") << 3 << true << false;
        QTest::newRow("4, alpha") << 4 << true << true;
    }

    void alphaBand()
    {
        QFETCH(int, bands);
        QFETCH(bool, alpha);
        QFETCH(bool, marked);
        // Both parameters go into the name, so that the two cases with 2 bands don't share a file.
        const QString file = path(QStringLiteral("alpha%1%2.tif").arg(bands).arg(alpha));
        ImageFormat f = formatOf(RasterDataType::Byte, bands);
        f.alphaBand = alpha;
        QVERIFY(!HugeImage(file, f, QSize(3, 3)).isNull());
        QCOMPARE(colorInterpretation(file, bands) == GCI_AlphaBand, marked);
    }

    void regionReads()
    {
        const QString file = path(QStringLiteral("region.tif"));
        const cv::Mat source = ramp(80, 100, CV_8UC1, 0.03);
        QVERIFY(writeWithGdal(file, source, GDT_Byte));
        const HugeImage image(file, OpenModeFlag::Read);

        // A width or height of 0 means the rest of the image from the given corner: 100 - 10 = 90
        // columns and 80 - 20 = 60 rows. The two zeros at the end ask for no scaling.
        const cv::Mat rest = image.read(10, 20, 0, 0, 0, 0);
        QCOMPARE(rest.cols, 90);
        QCOMPARE(rest.rows, 60);
        QVERIFY(sameMatrix(rest, source(cv::Rect(10, 20, 90, 60))));

        const cv::Mat scaled = image.read(0, 0, 100, 80, 50, 40);
        QCOMPARE(scaled.cols, 50);
        QCOMPARE(scaled.rows, 40);

        QVERIFY(image.read(95, 0, 10, 10).empty()); // reaches past the edge
        // Column 100 lies just past the last one, 99, so the rest to the right is empty and the
        // read is refused.
        QVERIFY(image.read(100, 0, -1, -1).empty());
        QVERIFY(image.rasterBand(0).read(-1, 0, 10, 10).empty());

        // The caller's buffer read with explicit spacing: every other byte.
        std::vector<uchar> buffer(2 * 4 * 3, 0);
        // The last two arguments are the line spacing of 8 bytes and the pixel spacing of 2.
        // Column 2 of row 1 lands at index 0, the next column at 2 and the next row at 8, while
        // the odd bytes keep their initial 0.
        QVERIFY(image.rasterBand(0).read(2, 1, 4, 3, buffer.data(), 0, 0, 8, 2));
        QCOMPARE(buffer[0], source.at<uchar>(1, 2));
        QCOMPARE(buffer[2], source.at<uchar>(1, 3));
        QCOMPARE(buffer[8], source.at<uchar>(2, 2));
        QCOMPARE(buffer[1], uchar(0));
    }

    // The types cover one, two and four bytes per sample with two to four bands. The GDAL type
    // travels as an int and is cast back in the test.
    void bandsInterleaveInBandOrder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("gdalType");
        QTest::newRow("8 bit RGB") << CV_8UC3 << int(GDT_Byte);
        QTest::newRow("16 bit RGB") << CV_16UC3 << int(GDT_UInt16);
        QTest::newRow("16 bit RGBA") << CV_16UC4 << int(GDT_UInt16);
        QTest::newRow("float, 2 bands") << CV_32FC2 << int(GDT_Float32);
        QTest::newRow("Int16 RGB") << CV_16SC3 << int(GDT_Int16);
    }

    void bandsInterleaveInBandOrder()
    {
        QFETCH(int, type);
        QFETCH(int, gdalType);
        // With a step of 3 the first pixel of a three-band file is (0, 3, 6), so a reversed or
        // shifted band order can't pass the comparison.
        const cv::Mat source = ramp(7, 9, type, 3);
        const QString file = path(QStringLiteral("interleave%1.tif").arg(type));
        QVERIFY(writeWithGdal(file, source, GDALDataType(gdalType)));
        QVERIFY(sameMatrix(HugeImage::read(file), source));
        // region with scaling goes through the same single transfer
        const cv::Mat part = HugeImage(file, OpenModeFlag::Read).read(1, 2, 4, 3);
        QVERIFY(sameMatrix(part, source(cv::Rect(1, 2, 4, 3))));
    }

    void largeReadsInSlices_data()
    {
        QTest::addColumn<bool>("tiled");
        QTest::newRow("strips") << false;
        QTest::newRow("tiles") << true;
    }

    void largeReadsInSlices()
    {
        // Several megabytes: read in slices of rows, which must join seamlessly.
        QFETCH(bool, tiled);
        const cv::Mat source = ramp(1100, 700, CV_16UC3, 1);
        const QString file = path(QStringLiteral("large%1.tif").arg(tiled));
        {
            GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GTiff");
            // BLOCKYSIZE is the height of a tile or, without tiling, the number of rows in a
            // strip. BLOCKXSIZE matters for tiles alone.
            const char *options[] = {tiled ? "TILED=YES" : "TILED=NO", "BLOCKXSIZE=64", "BLOCKYSIZE=64", nullptr};
            GDALDatasetUniquePtr ds(
                driver->Create(file.toLocal8Bit().constData(), 700, 1100, 3, GDT_UInt16, const_cast<char **>(options)));
            QVERIFY(ds);
            // Pixels lie 6 bytes apart, rows 700 * 6 and bands 2, which is the interleaved layout
            // of the CV_16UC3 matrix.
            QCOMPARE(ds->RasterIO(GF_Write, 0, 0, 700, 1100, const_cast<uchar *>(source.data), 700, 1100, GDT_UInt16, 3,
                                  nullptr, 6, 700 * 6, 2, nullptr),
                     CE_None);
            // Closing the dataset flushes it, and the image below must find the whole file.
            ds.reset();
        }
        const HugeImage image(file, OpenModeFlag::Read);
        QVERIFY(sameMatrix(image.read(0, 0, -1, -1), source));
        // Row 77 isn't a multiple of the 64-row blocks, and the region ends at row 1078 of 1100,
        // so it starts and stops inside a block.
        QVERIFY(sameMatrix(image.read(3, 77, 690, 1001), source(cv::Rect(3, 77, 690, 1001))));
        std::vector<cv::Mat> planes;
        cv::split(source, planes);
        // Single bands are read through their own call and fill a matrix of one channel, so they
        // are checked apart from the interleaved read.
        QVERIFY(sameMatrix(image.rasterBand(2).read(0, 0, 700, 1100), planes[2]));
        QVERIFY(sameMatrix(image.rasterBand(1).read(5, 33, 600, 1050), planes[1](cv::Rect(5, 33, 600, 1050))));
        // resampled: one piece, half size
        QCOMPARE(image.read(0, 0, 700, 1100, 350, 550).size(), cv::Size(350, 550));
    }

    // Reads of more than 16 MB go in row blocks on several threads; the
    // blocks must join seamlessly whatever the file's layout.
    void readsOnSeveralThreads_data()
    {
        // The rows vary what a row block can collide with: strip height, tiles, compressed strips,
        // bands stored in separate planes, and a fourth band. The options go to the GeoTIFF driver
        // unchanged.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("channels");
        QTest::newRow("strips of one row") << QStringList{"BLOCKYSIZE=1"} << 3;
        QTest::newRow("strips of 37 rows") << QStringList{"BLOCKYSIZE=37"} << 3;
        QTest::newRow("tiles") << QStringList{"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=128"} << 3;
        QTest::newRow("deflate") << QStringList{"COMPRESS=DEFLATE", "BLOCKYSIZE=16"} << 3;
        QTest::newRow("band planes") << QStringList{"INTERLEAVE=BAND", "BLOCKYSIZE=64"} << 3;
        QTest::newRow("four bands") << QStringList{"BLOCKYSIZE=8"} << 4;
    }
    void readsOnSeveralThreads()
    {
        QFETCH(QStringList, options);
        QFETCH(int, channels);
        // The full read is 1601 * 1999 * 3 * 2 = 19,202,394 bytes for three bands, which is above
        // the 16 MB threshold. Smaller dimensions would quietly test the single-threaded path.
        // 1601 isn't a multiple of any strip or tile height above 1 in the table, so the last
        // block is a short one.
        const cv::Mat source = pattern16(1601, 1999, channels);
        const QString file = path(QStringLiteral("threads-%1.tif").arg(QTest::currentDataTag()));
        QVERIFY(writeTiff(file, source, options));

        const HugeImage image(file, OpenModeFlag::Read);
        QVERIFY(sameMatrix(image.read(0, 0, -1, -1), source));
        // Still above the threshold with 1990 * 1500 * 6 = 17,910,000 bytes, but off the block
        // borders at the top and on the left.
        const cv::Rect region(3, 77, 1990, 1500);
        QVERIFY(sameMatrix(image.read(region.x, region.y, region.width, region.height), source(region)));
    }

    // A damaged file read on several threads is refused with GDAL's reason,
    // as one read on one thread refuses it.
    void damagedLargeTiffIsRefused()
    {
        const cv::Mat source = pattern16(1601, 1999, 3);
        const QString file = path(QStringLiteral("damaged-large.tif"));
        QVERIFY(writeTiff(file, source, {"BLOCKYSIZE=16"}));
        QFile damaged(file);
        // Cutting the file to 60 percent removes sample data that the image still declares. The
        // dimensions are those of the threaded read test, so this failure too arises while several
        // threads are reading.
        QVERIFY(damaged.resize(damaged.size() * 6 / 10));

        QString error;
        const QuorImage loaded = QuorImage::load(file, &error);
        QVERIFY(loaded.isNull());
        // Just the start of the text is fixed; the rest is printed when the check fails.
        QVERIFY2(error.startsWith(QStringLiteral("damaged image")), qPrintable(error));
    }

    void pictureFiles_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("tolerance");
        // Lossless formats must come back exactly, hence tolerance 0. JPEG may be off by up to 3
        // in any sample.
        QTest::newRow("png grey 8") << "png" << CV_8UC1 << 0;
        QTest::newRow("png grey 16") << "png" << CV_16UC1 << 0;
        QTest::newRow("png rgb 8") << "png" << CV_8UC3 << 0;
        QTest::newRow("png rgb 16") << "png" << CV_16UC3 << 0;
        QTest::newRow("png rgba 8") << "png" << CV_8UC4 << 0;
        QTest::newRow("png rgba 16") << "png" << CV_16UC4 << 0;
        QTest::newRow("jpg grey") << "jpg" << CV_8UC1 << 3;
        QTest::newRow("jpeg rgb") << "jpeg" << CV_8UC3 << 3;
        QTest::newRow("bmp rgb") << "bmp" << CV_8UC3 << 0;
    }

    void pictureFiles()
    {
        QFETCH(QString, suffix);
        QFETCH(int, type);
        QFETCH(int, tolerance);
        // Smooth content, so that JPEG stays close to it.
        const double scale = CV_MAT_DEPTH(type) == CV_16U ? 257.0 : 1.0;
        std::vector<cv::Mat> planes;
        for (int k = 0; k < CV_MAT_CN(type); ++k) {
            cv::Mat plane(24, 32, CV_MAT_DEPTH(type));
            // The planes start 40 apart, at 60, 100 and 140 for the first three, so exchanged
            // channels differ by far more than the JPEG tolerance.
            for (int r = 0; r < plane.rows; ++r)
                for (int c = 0; c < plane.cols; ++c)
                    plane.row(r).col(c).setTo(cv::Scalar((60 + 40 * k + 2 * r + c) * scale));
            planes.push_back(plane);
        }
        cv::Mat picture;
        cv::merge(planes, picture);
        const QString file = path(QStringLiteral("picture%1.%2").arg(type).arg(suffix));
        QVERIFY(cv::imwrite(file.toStdString(), picture)); // B, G, R (, A) in memory

        // The file holds R, G, B (, A): the bands come back in that order.
        cv::Mat expected = picture;
        if (picture.channels() == 3)
            cv::cvtColor(picture, expected, cv::COLOR_BGR2RGB);
        else if (picture.channels() == 4)
            cv::cvtColor(picture, expected, cv::COLOR_BGRA2RGBA);

        const cv::Mat read = HugeImage::read(file);
        // Type and size are checked before the norm, because cv::norm() throws on matrices that
        // don't match.
        QCOMPARE(read.type(), type);
        QCOMPARE(read.rows, 24);
        QCOMPARE(read.cols, 32);
        QVERIFY2(cv::norm(read, expected, cv::NORM_INF) <= tolerance,
                 qPrintable(QString::number(cv::norm(read, expected, cv::NORM_INF))));
    }

    void unsigned32Bands()
    {
        const QString one = path(QStringLiteral("u32.tif"));
        cv::Mat values(2, 2, CV_32SC1);
        // The matrix is signed, so the sample is stored by its bit pattern: 4000000000 becomes
        // 4000000000 - 4294967296 = -294967296. Casting the read value back to quint32 must
        // restore it.
        values.at<qint32>(0, 0) = qint32(quint32(4000000000u));
        values.at<qint32>(0, 1) = 1;
        values.at<qint32>(1, 0) = 2;
        values.at<qint32>(1, 1) = 3;
        QVERIFY(writeWithGdal(one, values, GDT_UInt32));
        const cv::Mat read = HugeImage::read(one);
        QCOMPARE(read.type(), CV_32SC1);
        QCOMPARE(quint32(read.at<qint32>(0, 0)), 4000000000u); // bit for bit

        const QString three = path(QStringLiteral("u32x3.tif"));
        cv::Mat triple;
        cv::merge(std::vector<cv::Mat>{values, values, values}, triple);
        QVERIFY(writeWithGdal(three, triple, GDT_UInt32));
        // A single UInt32 band is delivered in a signed matrix, but several bands together are
        // refused with an empty one. The format still reports UInt32, so a caller can tell the
        // reason.
        QVERIFY(HugeImage::read(three).empty());
        QCOMPARE(HugeImage(three, OpenModeFlag::Read).format().dataType, int(RasterDataType::UInt32));
    }

    void writesCheckTypes()
    {
        const QString file = path(QStringLiteral("write.tif"));
        const ImageFormat f = formatOf(RasterDataType::Byte, 1);
        HugeImage image(file, f, QSize(4, 3));
        QVERIFY(image.write(1, 1, cv::Mat(2, 2, CV_8UC1, cv::Scalar(7))));
        // The image as a whole takes nothing but its own sample type, so 16-bit data for a Byte
        // file is refused and not cut down.
        QVERIFY(!image.write(0, 0, cv::Mat(1, 1, CV_16UC1, cv::Scalar(300))));
        // Two columns starting at 3 would need column 4, and the image ends at 3.
        QVERIFY(!image.write(3, 0, cv::Mat(1, 2, CV_8UC1, cv::Scalar(1)))); // past the edge
        QVERIFY(!image.write(0, 0, cv::Mat(1, 1, CV_8UC3)));
        const cv::Mat back = image.read(0, 0, -1, -1);
        QCOMPARE(back.at<uchar>(0, 0), uchar(0));
        QCOMPARE(back.at<uchar>(1, 1), uchar(7));
        QCOMPARE(back.at<uchar>(2, 2), uchar(7));
        // The one accepted write put four samples of 7 into zeros, 4 * 7 = 28. Any trace of a
        // refused write would change the sum.
        QCOMPARE(cv::sum(back)[0], 28.0);

        // The band itself converts a matrix of another depth instead of reading
        // past its end.
        HugeRasterBand band = image.rasterBand(0);
        QVERIFY(band.write(0, 0, cv::Mat(1, 1, CV_16UC1, cv::Scalar(42))));
        QCOMPARE(image.read(0, 0, 1, 1).at<uchar>(0, 0), uchar(42));
        // Conversion has limits: signed 8-bit samples are refused by the band, although 16-bit
        // unsigned ones are accepted above.
        QVERIFY(!band.write(0, 0, cv::Mat(1, 1, CV_8SC1)));
    }

    void multiBandWrites()
    {
        const QString file = path(QStringLiteral("rgbwrite.tif"));
        const ImageFormat f = formatOf(RasterDataType::UInt16, 3);
        HugeImage image(file, f, QSize(5, 4));
        const cv::Mat source = ramp(2, 3, CV_16UC3, 100);
        // The interleaved matrix goes to an offset of (1, 1) and is read back from there, so a
        // mix-up of rows and columns or of bands would show. The second half writes the full image
        // as separate planes.
        QVERIFY(image.write(1, 1, source));
        QVERIFY(sameMatrix(image.read(1, 1, 3, 2), source));

        std::vector<cv::Mat> planes;
        cv::split(ramp(4, 5, CV_16UC3, 9), planes);
        QVERIFY(image.write(0, 0, planes));
        QVERIFY(sameMatrix(image.read(0, 0, -1, -1), ramp(4, 5, CV_16UC3, 9)));
        planes.pop_back();
        // Two planes for three bands are refused; the number of planes has to equal the band
        // count.
        QVERIFY(!image.write(0, 0, planes));
    }

    void staticWrite()
    {
        const QString rgb = path(QStringLiteral("static.tif"));
        const cv::Mat colours = ramp(6, 5, CV_8UC3, 1);
        QVERIFY(HugeImage::write(rgb, colours));
        // Channel order becomes band order without a swap, so the first channel is stored as red
        // and the third as blue. A caller holding OpenCV's usual B, G, R matrix has to convert it
        // first.
        QCOMPARE(colorInterpretation(rgb, 1), int(GCI_RedBand));
        QCOMPARE(colorInterpretation(rgb, 3), int(GCI_BlueBand));
        QVERIFY(sameMatrix(HugeImage::read(rgb), colours));

        const QString rgba = path(QStringLiteral("static4.tiff"));
        QVERIFY(HugeImage::write(rgba, ramp(6, 5, CV_8UC4, 1)));
        // Four channels make the last band alpha without a separate request.
        QCOMPARE(colorInterpretation(rgba, 4), int(GCI_AlphaBand));

        const QString erdas = path(QStringLiteral("static.img"));
        const cv::Mat floats = ramp(6, 5, CV_32FC1, 0.5);
        QVERIFY(HugeImage::write(erdas, floats));
        QVERIFY(sameMatrix(HugeImage::read(erdas), floats));

        LogCapture capture;
        // PNG can be read but isn't among the suffixes that can be created, so writing fails with
        // the same message as an unknown suffix.
        QVERIFY(!HugeImage::write(path(QStringLiteral("static.png")), colours));
        QVERIFY(!capture.find(QStringLiteral("Unknown file extension")).isEmpty());
    }

    void equalityAndIdentifiers()
    {
        QDir(dir.path()).mkpath(QStringLiteral("sub"));
        const QString file = path(QStringLiteral("ident.tif"));
        QVERIFY(writeWithGdal(file, ramp(3, 3, CV_8UC3, 1), GDT_Byte));
        // The detour through sub/.. names the same file by another text, and sub has to exist for
        // the path to resolve on every platform. Equality therefore depends on the canonical path
        // and not on the name passed in.
        const QString roundabout = dir.path() + QStringLiteral("/sub/../ident.tif");
        const HugeImage a(roundabout, OpenModeFlag::Read);
        const HugeImage b(file, OpenModeFlag::Read);
        const QString canonical = QFileInfo(file).canonicalFilePath();
        QCOMPARE(a.fileName(), canonical);
        // The identifier counts bands from 1, as GDAL does, so rasterBand(0) ends in :1.
        QCOMPARE(a.rasterBand(0).bandData()->identifier(), canonical + QStringLiteral(":1"));
        QVERIFY(a == b);
        QVERIFY(a.rasterBand(1) == b.rasterBand(1));
        QVERIFY(a.rasterBand(0) != b.rasterBand(1));
        QVERIFY(a != HugeImage(path(QStringLiteral("region.tif")), OpenModeFlag::Read));
        QVERIFY(a.rasterBand(0) != HugeRasterBand());
    }

    void bandsOutsideTheImageAnswerDefaults()
    {
        // Reopens the three-band file of the previous slot, in which index 7 doesn't exist.
        const HugeImage image(path(QStringLiteral("ident.tif")), OpenModeFlag::Read);
        const HugeRasterBand band = image.rasterBand(7);
        QVERIFY(!band.isNull());      // not tested on creation ...
        QCOMPARE(band.dataType(), 0); // ... but every operation answers its default
        QVERIFY(band.read(0, 0, 1, 1).empty());
        QCOMPARE(band.histogram(true, true), Histogram());
        QVERIFY(!band.hasStatistics());
        QVERIFY(band.bandData()->identifier().isEmpty());
    }

    void bandKeepsItsImageAlive()
    {
        HugeRasterBand band;
        {
            const HugeImage image(path(QStringLiteral("region.tif")), OpenModeFlag::Read);
            // The image goes out of scope right after this, so the band alone must keep the
            // dataset open for the calls below and for parentImage().
            band = image.rasterBand(0);
        }
        QCOMPARE(band.size(), QSize(100, 80));
        QCOMPARE(band.read(0, 0, 2, 1).cols, 2);
        QCOMPARE(band.parentImage().rasterBandCount(), 1);
    }

    void noDataValue()
    {
        const QString file = path(QStringLiteral("nodata.tif"));
        QVERIFY(writeWithGdal(file, ramp(2, 2, CV_32FC1, 1), GDT_Float32));
        HugeImage image(file, OpenModeFlag::ReadWrite);
        HugeRasterBand band = image.rasterBand(0);
        QVERIFY(!band.hasNoDataValue());
        QVERIFY(band.setNoDataValue(-9999, true));
        QVERIFY(band.hasNoDataValue());
        QCOMPARE(band.noDataValue(), -9999.0);
        // With false the no-data value is removed and the 5 is ignored; noDataValue() then answers
        // DBL_MAX, so hasNoDataValue() is the clear way to ask.
        QVERIFY(band.setNoDataValue(5, false));
        QCOMPARE(band.noDataValue(), DBL_MAX);
    }

    void statisticsByHand()
    {
        // 0 .. 11: mean 5.5, population deviation sqrt((12² - 1) / 12)
        const QString file = path(QStringLiteral("stats.tif"));
        QVERIFY(writeWithGdal(file, ramp(3, 4, CV_8UC1, 1), GDT_Byte));
        bool ok = false;
        {
            // The block closes the image, so the second open has to find the figures on disk and
            // not in a dataset that is still alive.
            const HugeImage image(file, OpenModeFlag::Read);
            QVERIFY(image.hasStatistics());
            // The second argument allows the computation. Further down the same call with false
            // there must succeed from the stored figures alone.
            const QList<BandStatistics> stats = image.statistics(false, true, &ok);
            QVERIFY(ok);
            QCOMPARE(stats.size(), 1);
            QCOMPARE(stats[0].min, 0.0);
            QCOMPARE(stats[0].max, 11.0);
            QCOMPARE(stats[0].mean, 5.5);
            // The divisor is the number of samples, 12, and not 11: sqrt(143 / 12) is about 3.452.
            QCOMPARE_LT(qAbs(stats[0].stdDev - std::sqrt(143.0 / 12.0)), 1e-9);
        }

        // Stored with the band: available without forcing afterwards.
        const HugeImage again(file, OpenModeFlag::Read);
        ok = false;
        const BandStatistics stored = again.rasterBand(0).statistics(false, false, &ok);
        QVERIFY(ok);
        QCOMPARE(stored.max, 11.0);
    }

    void histograms()
    {
        const QString file = path(QStringLiteral("histogram.tif"));
        cv::Mat values(3, 4, CV_8UC1);
        const uchar data[] = {0, 1, 1, 2, 2, 2, 200, 200, 255, 7, 7, 7};
        std::copy(data, data + 12, values.data);
        QVERIFY(writeWithGdal(file, values, GDT_Byte));
        const HugeImage image(file, OpenModeFlag::Read);
        HugeRasterBand band = image.rasterBand(0);

        // Nothing is stored yet and computing isn't allowed, so the answer is an empty histogram.
        QCOMPARE(band.histogram(true, false), Histogram());
        const Histogram h = band.histogram(false, true);
        QCOMPARE(h.bins.size(), 256);
        // For Byte data the 256 bins reach from -0.5 to 255.5, so each is 1 wide and centred on a
        // whole number, and bins[v] counts the samples equal to v. The fixture holds three samples
        // of 2, for example, and bins[2] is 3.
        QCOMPARE(h.min, -0.5);
        QCOMPARE(h.max, 255.5);
        QCOMPARE(h.bins[0], 1u);
        QCOMPARE(h.bins[1], 2u);
        QCOMPARE(h.bins[2], 3u);
        QCOMPARE(h.bins[7], 3u);
        QCOMPARE(h.bins[200], 2u);
        QCOMPARE(h.bins[255], 1u);
        QCOMPARE(h.total(), 12u);
        // stored as the band's default histogram
        QCOMPARE(band.histogram(true, false), h);
        QCOMPARE(image.histograms(), QList<Histogram>{h});
    }

    void histogramOfWideData()
    {
        // 1000 .. 2100: the range grows by half a bucket, (2100 - 1000) / 510, on each side
        const QString file = path(QStringLiteral("histogram16.tif"));
        QVERIFY(writeWithGdal(file, ramp(1, 12, CV_16UC1, 100) + 1000, GDT_UInt16));
        const Histogram h = HugeImage(file, OpenModeFlag::Read).rasterBand(0).histogram(false, true);
        QCOMPARE(h.bins.size(), 256);
        // The half bucket is 1100 / 510, about 2.157, so the range runs from about 997.84 to
        // 2102.16 and a bucket is 1100 / 255 wide. The smallest and largest samples then fall in
        // the middle of the first and last bucket and not on an edge, where rounding might lose
        // them.
        QCOMPARE_LT(qAbs(h.min - (1000 - 1100.0 / 510)), 1e-9);
        QCOMPARE_LT(qAbs(h.max - (2100 + 1100.0 / 510)), 1e-9);
        QCOMPARE(h.bins[0], 1u);
        QCOMPARE(h.bins[255], 1u);
        QCOMPARE(h.total(), 12u);
    }

    void initialSettings()
    {
        const QString u16 = path(QStringLiteral("initial16.tif"));
        QVERIFY(writeWithGdal(u16, ramp(1, 12, CV_16UC1, 100) + 1000, GDT_UInt16));
        const HugeImage image(u16, OpenModeFlag::Read);
        // Without statistics the range follows from the sample type, 0 to 65535 for UInt16. The
        // outer bounds lie half a step further out, so the extreme values fall inside.
        HistogramSettings s = image.initialHistogramSettings(false);
        QCOMPARE(s.channelRanges.size(), 1);
        QCOMPARE(s.channelRanges[0].min, 0.0);
        QCOMPARE(s.channelRanges[0].max, 65535.0);
        QCOMPARE(s.min, -0.5);
        QCOMPARE(s.max, 65535.5);

        // mean 1550, deviation 345.2: mean ± 2σ lies beyond min and max, so the
        // bounds are min and max, made whole as (round(1000.5), round(2099.5)).
        s = image.initialHistogramSettings(true);
        QCOMPARE(s.min, 1000.0);
        QCOMPARE(s.max, 2100.0);
        QCOMPARE(s.channelRanges[0].min, 1001.0);
        QCOMPARE(s.channelRanges[0].max, 2100.0);

        const QString f32 = path(QStringLiteral("initialf.tif"));
        // Floating-point types have no useful full range, so the fixed range of -1000 to 1000
        // applies, whatever the samples are.
        QVERIFY(writeWithGdal(f32, ramp(2, 2, CV_32FC1, 0.5), GDT_Float32));
        s = HugeImage(f32, OpenModeFlag::Read).initialHistogramSettings(false);
        QCOMPARE(s.channelRanges[0].min, -1000.0);
        QCOMPARE(s.channelRanges[0].max, 1000.0);

        // The statistics of this file are 0 to 11, yet the range stays 0 to 255 although
        // statistics were asked for.
        s = HugeImage(path(QStringLiteral("stats.tif")), OpenModeFlag::Read)
                .initialHistogramSettings(true); // Byte: never from statistics
        QCOMPARE(s.channelRanges[0].min, 0.0);
        QCOMPARE(s.channelRanges[0].max, 255.0);
        QCOMPARE(s.max, 255.5);
    }

    void automaticOverviewLevels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<int>>("levels");
        // Levels are successive powers of two, and level 2 is present even for an image as small
        // as 300 x 300. The wide case shows that a long side alone adds no levels when the other
        // side is just 10 pixels.
        QTest::newRow("1000") << QSize(1000, 1000) << QList<int>{2};
        QTest::newRow("4000") << QSize(4000, 4000) << QList<int>{2, 4, 8};
        QTest::newRow("300") << QSize(300, 300) << QList<int>{2};
        QTest::newRow("wide") << QSize(100000, 10) << QList<int>{2};
        QTest::newRow("16000 x 9000") << QSize(16000, 9000) << QList<int>{2, 4, 8, 16, 32};
    }

    void automaticOverviewLevels()
    {
        QFETCH(QSize, size);
        QTEST(GDALImageData::automaticOverviewLevels(size), "levels");
    }

    void overviewsBuiltAndRefreshed()
    {
        const QString file = path(QStringLiteral("overviews.tif"));
        {
            const ImageFormat f = formatOf(RasterDataType::Byte, 1);
            HugeImage image(file, f, QSize(1000, 1000));
            QVERIFY(image.write(0, 0, cv::Mat(1000, 1000, CV_8UC1, cv::Scalar(100))));
            QVERIFY(!image.hasOverviews());
            // Refreshing an image without overviews counts as success and builds none.
            QVERIFY(image.refreshOverviews()); // nothing to refresh

            TestReporter progress;
            // An empty list leaves the choice to the automatic levels, which for 1000 x 1000 means
            // level 2 alone.
            QVERIFY(image.buildOverviews({}, &progress));
            QVERIFY(image.hasOverviews());
            QVERIFY(image.rasterBand(0).hasOverviews());
            // Progress is reported in thousandths, so a finished build ends at 1000 of 1000.
            QCOMPARE(progress.maximum, 1000);
            QCOMPARE(progress.value, 1000);

            // New content makes the overview stale. If the refresh did nothing, the pixel read at
            // the end would still be 100.
            QVERIFY(image.write(0, 0, cv::Mat(1000, 1000, CV_8UC1, cv::Scalar(200))));
            QVERIFY(image.refreshOverviews());
            QVERIFY(image.hasOverviews());
        }
        GDALDatasetUniquePtr ds(GDALDataset::Open(file.toLocal8Bit().constData(), GDAL_OF_RASTER));
        QVERIFY(ds);
        GDALRasterBand *band = ds->GetRasterBand(1);
        // Still one overview, half the size: the refresh has recomputed it and not added another.
        QCOMPARE(band->GetOverviewCount(), 1);
        GDALRasterBand *overview = band->GetOverview(0);
        QCOMPARE(overview->GetXSize(), 500);
        uchar value = 0;
        QCOMPARE(overview->RasterIO(GF_Read, 250, 250, 1, 1, &value, 1, 1, GDT_Byte, 0, 0, nullptr), CE_None);
        ds.reset();
        QCOMPARE(int(value), 200);
    }

    void overviewBuildCanBeCancelled()
    {
        const QString file = path(QStringLiteral("cancel.tif"));
        QVERIFY(writeWithGdal(file, cv::Mat(600, 600, CV_8UC1, cv::Scalar(1)), GDT_Byte));
        HugeImage image(file, OpenModeFlag::Read);
        TestReporter progress;
        // Set before the build, so the progress callback tells GDAL to stop the first time it
        // asks, and buildOverviews() returns false.
        progress.canceled = true;
        LogCapture capture; // GDAL reports the interruption
        QVERIFY(!image.buildOverviews({2}, &progress));
    }

    void progressCallback()
    {
        // Returning 1 tells GDAL to go on, 0 to stop. Without a reporter there is nobody to
        // cancel, so work goes on.
        QCOMPARE(gdalProgressCallback(0.5, "x", nullptr), 1);
        TestReporter progress;
        QCOMPARE(gdalProgressCallback(0.4567, "Computing", &progress), 1);
        QCOMPARE(progress.label, QStringLiteral("Computing"));
        // 0.4567 * 1000 = 456.7 is cut down to 456, not rounded.
        QCOMPARE(progress.value, 456);
        QCOMPARE(progress.maximum, 1000);
        progress.canceled = true;
        QCOMPARE(gdalProgressCallback(0.9, nullptr, &progress), 0);
        // The cancelled call returned before passing its progress on, so the count stays at the
        // one earlier call.
        QCOMPARE(progress.calls, 1);
    }

    void gdalMessagesReachTheLog()
    {
        LogCapture capture;
        HugeImage(path(QStringLiteral("missing.tif")), OpenModeFlag::Read); // registers
        CPLError(CE_Failure, CPLE_AppDefined, "  something broke  ");
        // The text is trimmed and prefixed with the error class and number; CPLE_AppDefined is 1.
        // A GDAL failure is logged as a warning and a GDAL warning as information, one level lower
        // each, since the caller decides whether a failure matters.
        QCOMPARE(capture.find(QStringLiteral("something broke"), Log::Warning),
                 QStringLiteral("GDAL Failure (1): something broke"));
        CPLError(CE_Warning, CPLE_AppDefined, "mind this");
        QCOMPARE(capture.find(QStringLiteral("mind this"), Log::Info), QStringLiteral("GDAL Warning (1): mind this"));
    }

    void errorHandlerAndItsInstaller()
    {
        CaptureLogger logger;
        // Declared after the logger, so it runs first on leaving: the handler gets the root logger
        // back before the local one is destroyed, also when a check fails halfway. Later tests
        // rely on GDAL messages reaching the root again.
        const auto restore = qScopeGuard([] { setGdalErrorLogger(Logger::instance()); });
        {
            LogCapture root;
            setGdalErrorLogger(&logger);
            // Replacing the logger informs both sides: the old one gets an error, the new one its
            // own message, which is why the capture holds one entry before the handler is called.
            QVERIFY(!root.find(QStringLiteral("Somebody just snatched"), Log::Error).isEmpty());
        }
        QCOMPARE(logger.messages.size(), 1);
        QVERIFY(logger.messages[0].second.startsWith(QStringLiteral("You just snatched")));

        gdalErrorHandler(CE_Failure, 4, " x ");
        gdalErrorHandler(CE_Debug, 2, "d");
        // The handler is called directly for this case, because CPLError() with CE_Fatal would end
        // the process.
        gdalErrorHandler(CE_Fatal, 3, "f");
        // 9 lies outside the error classes of GDAL and must still produce a message, as an unknown
        // error at warning level.
        gdalErrorHandler(CPLErr(9), 5, "u");
        QCOMPARE(logger.messages.size(), 5);
        QCOMPARE(logger.messages[1], (QPair<int, QString>(Log::Warning, "GDAL Failure (4): x")));
        QCOMPARE(logger.messages[2], (QPair<int, QString>(Log::Trace, "GDAL Debug message (2): d")));
        QCOMPARE(logger.messages[3], (QPair<int, QString>(Log::Warning, "GDAL Fatal Error (3): f")));
        QCOMPARE(logger.messages[4], (QPair<int, QString>(Log::Warning, "GDAL Unknown Error (5): u")));
    }

    void convertRaster()
    {
        HugeImage(path(QStringLiteral("missing.tif")), OpenModeFlag::Read); // registers
        // CV_8UC3 gives the picture file of the 8-bit RGB case in pictureFiles(), which must have
        // run before.
        const QString source = path(QStringLiteral("picture%1.png").arg(CV_8UC3));
        QVERIFY(QFile::exists(source));
        TestReporter progress;
        QVERIFY(convertRasterFile(source, path(QStringLiteral("converted.img")), &progress));
        QCOMPARE(HugeImage(path(QStringLiteral("converted.img")), OpenModeFlag::Read).rasterBandCount(), 3);

        // These failures arrive as Qt warnings. ignoreMessage() also makes the test fail if the
        // announced message doesn't come, so it checks the wording as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unknown file extension.*jpg")));
        QVERIFY(!convertRasterFile(source, path(QStringLiteral("converted.jpg")), nullptr));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not open")));
        QVERIFY(
            !convertRasterFile(path(QStringLiteral("missing.png")), path(QStringLiteral("converted2.tif")), nullptr));
    }

    // --- hostile input ------------------------------------------------------

    void hugeDeclaredRasterIsRefused()
    {
        // 100 bytes claiming 100000 x 100000 pixels of 4 bytes: 40 GB.
        QByteArray tiff("II", 2);
        // The header is the byte order mark II, the number 42 and the offset of the first
        // directory, 8, which is right behind the header.
        tiff.append(QByteArray(6, '\0'));
        qToLittleEndian<quint16>(42, tiff.data() + 2);
        qToLittleEndian<quint32>(8, tiff.data() + 4);
        QByteArray count(2, '\0');
        // The directory starts with its entry count, which has to match the seven entries appended
        // below.
        qToLittleEndian<quint16>(7, count.data());
        tiff += count;
        tiff += tiffEntry(256, 4, 1, 100000); // ImageWidth
        tiff += tiffEntry(257, 4, 1, 100000); // ImageLength
        tiff += tiffEntry(258, 3, 1, 8);      // BitsPerSample
        tiff += tiffEntry(262, 3, 1, 1);      // Photometric: min is black
        // The strip begins behind header, count, entries and end marker: 8 + 2 + 7 * 12 + 4 = 98.
        // The two bytes after that are all the pixel data there is.
        tiff += tiffEntry(273, 4, 1, 98);     // StripOffsets
        tiff += tiffEntry(277, 3, 1, 4);      // SamplesPerPixel
        tiff += tiffEntry(279, 4, 1, 2);      // StripByteCounts
        tiff += QByteArray(4, '\0');          // no further directory
        tiff += QByteArray(2, '\0');
        // Guards the offsets above: an added or dropped entry shifts the data, and both the count
        // and the strip offset must then follow.
        QCOMPARE(tiff.size(), 100);
        const QString file = path(QStringLiteral("huge.tif"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(tiff);
        out.close();

        const HugeImage image(file, OpenModeFlag::Read);
        // Opening succeeds, since the declared size costs nothing until pixels are requested. The
        // refusal belongs to the reads.
        QCOMPARE(image.size(), QSize(100000, 100000));
        QCOMPARE(image.rasterBandCount(), 4);

        LogCapture capture;
        QVERIFY(image.read(0, 0, -1, -1).empty());
        const QString message = capture.find(QStringLiteral("refused"), Log::Error);
        QVERIFY2(message.contains(QStringLiteral("1024 MB")), qPrintable(message));
        QVERIFY(HugeImage::read(file).empty());
        // One band alone still needs 100000 * 100000 bytes, about 10 GB, so it is over the limit
        // too.
        QVERIFY(image.rasterBand(0).read(0, 0, 100000, 100000).empty());
        // A region that fits is attempted (and fails only for want of data).
        LogCapture regionCapture;
        // 100 * 100 * 4 = 40,000 bytes is far below the limit. The result isn't looked at, as the
        // file has no data for it; what counts is that no refusal is logged.
        image.read(0, 0, 100, 100);
        QVERIFY(regionCapture.find(QStringLiteral("refused")).isEmpty());
    }

    void virtualRastersAreRefused()
    {
        const QString source = path(QStringLiteral("vrtsource.tif"));
        QVERIFY(writeWithGdal(source, ramp(3, 4, CV_8UC1, 1), GDT_Byte));
        const QByteArray vrt = "<VRTDataset rasterXSize=\"4\" rasterYSize=\"3\">\n"
                               "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n"
                               "    <SimpleSource>\n"
                               "      <SourceFilename relativeToVRT=\"1\">vrtsource.tif</SourceFilename>\n"
                               "      <SourceBand>1</SourceBand>\n"
                               "    </SimpleSource>\n"
                               "  </VRTRasterBand>\n"
                               "</VRTDataset>\n";
        // The second name hides the XML behind a tif suffix, so a check of the suffix alone
        // wouldn't catch it.
        for (const QString &name : {QStringLiteral("plain.vrt"), QStringLiteral("disguised.tif")}) {
            const QString file = path(name);
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(vrt);
            out.close();

            // GDAL itself would follow it to the other file.
            GDALDatasetUniquePtr ds(GDALDataset::Open(file.toLocal8Bit().constData(), GDAL_OF_RASTER));
            // Proves that the fixture is a valid virtual raster; otherwise the refusal below could
            // come from broken XML.
            QVERIFY(ds);
            ds.reset();

            LogCapture capture;
            QVERIFY(HugeImage(file, OpenModeFlag::Read).isNull());
            QVERIFY(HugeImage::read(file).empty());
            QVERIFY(!capture.find(QStringLiteral("VRT"), Log::Error).isEmpty());
        }
    }

    void virtualFileSystemsAreRefused()
    {
        LogCapture capture;
        // Names with GDAL's /vsi prefixes would make it fetch from the network or unpack archives,
        // so they are refused like unreadable files.
        QVERIFY(HugeImage(QStringLiteral("/vsicurl/http://127.0.0.1:9/x.tif"), OpenModeFlag::Read).isNull());
        const QString local = path(QStringLiteral("region.tif"));
        QVERIFY(HugeImage(QStringLiteral("/vsigzip/") + local, OpenModeFlag::Read).isNull());
        // The same file opens by its plain path, so the fixture itself is readable.
        QVERIFY(!HugeImage(local, OpenModeFlag::Read).isNull());
    }
};

// The Q_OBJECT class is declared in a source file and not in a header, so the moc output has to be
// included here, after the class.
KALVOR_TEST_GUILESS_MAIN(TestGdalImage)
#include "tst_gdalimage.moc"
