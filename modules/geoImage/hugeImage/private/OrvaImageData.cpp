/*
 * Decodes a raw frame once, in the constructor, into one 16-bit OpenCV matrix per band, then
 * answers size, pixel and histogram requests from those matrices without going back to the file.
 * bandsOf() unpacks and demosaics; when it gives nothing, the band list stays empty and size() and
 * rasterBandCount() report an image of nothing. A band object holds an index and looks its matrix
 * up through img() at each use. The buffer read() goes by way of the matrix read(), so both keep
 * the same region rules.
 */
#include "modules/geoImage/hugeImage/private/OrvaImageData.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/Exception.h"
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/hugeImage/private/ReadLimit.h"
#include "modules/geoImage/orva/OrvaImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <new>

namespace {

constexpr const char *sourceFile = "modules/geoImage/hugeImage/private/OrvaImageData";

// The frame's bands: the grey samples, or R, G, B demosaiced with DCB. Empty
// when the frame gives no pixels.
QList<cv::Mat> bandsOf(const OrvaImage &raw, const QString &fileName)
{
    if (!raw.isValid() || !raw.pixelBuffer().hasValidLayout())
        return {};
    const int w = raw.width(), h = raw.height();
    // A newly allocated matrix has no gaps between its rows, so unpack16() can fill it as one
    // block from the first row's address.
    cv::Mat mosaic(h, w, CV_16UC1);
    if (!raw.pixelBuffer().unpack16(mosaic.ptr<quint16>(0)))
        return {};
    if (raw.isMono())
        return {mosaic}; // a grey frame is no mosaic: nothing to demosaic

    const DebayerKernel dcb = QuorImage::debayerFunction(NamedEnum::DebayerDCB);
    if (!dcb) {
        LogStream(Log::Error) << QStringLiteral("No DCB demosaicing in this build; cannot open %1").arg(fileName);
        return {};
    }
    cv::Mat rgb(h, w, CV_16UC3);
    // Both steps are in bytes: a frame 4000 pixels wide has 8000 per mosaic row and 24000 per RGB
    // row.
    dcb(mosaic.ptr<quint16>(0), rgb.ptr<quint16>(0), w, h, OrvaPixelFormat::bayerPattern(raw.pixelFormat()),
        int(mosaic.step[0]), int(rgb.step[0]));
    // The mosaic is given up before split() allocates three more planes, which lowers the peak
    // memory by 2 bytes per pixel.
    mosaic.release();
    std::vector<cv::Mat> planes;
    cv::split(rgb, planes);
    return QList<cv::Mat>(planes.begin(), planes.end());
}

} // namespace

struct OrvaImageData::Private
{
    // Kept even when no pixels could be read, so fileName() and identifier() still name the file.
    QString fileName;
    QList<cv::Mat> bands;
};

HugeImage OrvaImageData::open(const QString &fileName)
{
    return HugeImage(HugeImageDataPointer(new OrvaImageData(fileName)));
}

OrvaImageData::OrvaImageData(const QString &fileName)
    : d(new Private{fileName, {}})
{
    try {
        // The null error string loses nothing, as readOrvaImage() logs its failures itself. OpenCV
        // reports a failed matrix allocation as cv::Exception, not std::bad_alloc, so both are
        // caught; either way the object is built, with no bands.
        d->bands = bandsOf(OrvaImage(fileName, nullptr), fileName);
    } catch (const std::bad_alloc &) {
        LogStream(Log::Error) << QStringLiteral("not enough memory to open %1").arg(fileName);
        d->bands.clear();
    } catch (const cv::Exception &e) {
        LogStream(Log::Error)
            << QStringLiteral("could not open %1: %2").arg(fileName, QString::fromLocal8Bit(e.what()));
        d->bands.clear();
    }
}

// Defined here because unique_ptr needs the complete Private type to delete it.
OrvaImageData::~OrvaImageData() = default;

OpenMode OrvaImageData::openMode() const
{
    return OpenModeFlag::Read;
}

bool OrvaImageData::changeOpenMode(OpenMode)
{
    return false;
}

QSize OrvaImageData::size() const
{
    // All bands come from one frame and have equal dimensions, so the first speaks for the rest.
    if (d->bands.isEmpty())
        return QSize(0, 0);
    return QSize(d->bands.first().cols, d->bands.first().rows);
}

QSize OrvaImageData::preferredBlockSize() const
{
    return QSize(128, 128);
}

bool OrvaImageData::hasOverviews() const
{
    return false;
}

bool OrvaImageData::buildOverviews(const QList<int> &, ProgressReporter *)
{
    return true;
}

bool OrvaImageData::refreshOverviews()
{
    return true;
}

bool OrvaImageData::hasGeoTransform() const
{
    return false;
}

QTransform OrvaImageData::geoTransform() const
{
    return QTransform();
}

bool OrvaImageData::setGeoTransform(const QTransform &)
{
    return false;
}

bool OrvaImageData::hasProjection() const
{
    return false;
}

QString OrvaImageData::projection() const
{
    return QString();
}

bool OrvaImageData::setProjection(const QString &)
{
    return false;
}

QString OrvaImageData::fileName() const
{
    return d->fileName;
}

int OrvaImageData::rasterBandCount() const
{
    return int(d->bands.size());
}

HugeRasterBand OrvaImageData::rasterBand(int index, const HugeImageDataPointer &self) const
{
    return HugeRasterBand(HugeRasterBandDataPointer(new OrvaRasterBandData(self, index)));
}

const QList<cv::Mat> &OrvaImageData::bands() const
{
    return d->bands;
}

OrvaRasterBandData::OrvaRasterBandData(const HugeImageDataPointer &image, int bandIndex)
    : HugeRasterBandData(image)
    , bandIndex(bandIndex)
{}

OrvaRasterBandData::~OrvaRasterBandData() = default;

const cv::Mat &OrvaRasterBandData::img() const
{
    const auto *raw = dynamic_cast<const OrvaImageData *>(image.data());
    if (!raw)
        throw Exception("imageData==null", "OrvaRasterBandData::img", sourceFile, __LINE__);
    // rasterBand() hands out any index, so a wrong one first shows here, as an exception from
    // read() or histogram().
    if (bandIndex < 0 || bandIndex >= raw->bands().size())
        throw Exception("rasterBandIndex out of bounds", "OrvaRasterBandData::img", sourceFile, __LINE__);
    return raw->bands().at(bandIndex);
}

Histogram OrvaRasterBandData::histogram(bool approxOk, bool force, ProgressReporter *)
{
    if (!force)
        return Histogram();
    const cv::Mat &band = img();
    const qint64 pixels = qint64(band.rows) * band.cols;
    int rowStep = 1, columnStep = 1;
    if (approxOk && pixels > 5120) {
        // Spreads the thinning over both directions. For 6000 x 4000 pixels k is 2343, its rounded
        // root gives rowStep 48 and 2343 / 48 gives columnStep 48: 84 rows of 125 samples, 10500
        // in all. Between 5121 and 10239 pixels k is 0, and max() keeps the steps at 1; a step of
        // 0 would divide by zero here and never end the column loop.
        const qint64 k = pixels / 10240;
        rowStep = std::max(1, int(std::floor(std::sqrt(double(k)) + 0.5)));
        columnStep = std::max(1, int(k / rowStep));
    }
    QList<quint64> bins(256, 0);
    // Rounded up so that a last, partial step still gives a row; the highest row read, (rows - 1)
    // * rowStep, stays below band.rows.
    const int rows = (band.rows + rowStep - 1) / rowStep;
#pragma omp parallel
    {
        // Each thread counts into its own bins and adds them to the shared ones under the critical
        // section, so the sampling loop needs no lock.
        QList<quint64> own(256, 0);
#pragma omp for schedule(static)
        for (int i = 0; i < rows; ++i) {
            const quint16 *row = band.ptr<quint16>(i * rowStep);
            for (int x = 0; x < band.cols; x += columnStep)
                ++own[row[x] >> 8];
        }
#pragma omp critical
        for (int b = 0; b < 256; ++b)
            bins[b] += own.at(b);
    }
    return Histogram(bins, -0.5, 65535.5);
}

cv::Mat OrvaRasterBandData::read(int x, int y, int width, int height, int outWidth, int outHeight)
{
    const cv::Mat &band = img();
    if (width < 0)
        width = band.cols;
    if (height < 0)
        height = band.rows;
    // The sums are made in 64 bits, since x + width could overflow an int. As a negative width has
    // already become the full width, it fits only with x = 0; the same goes for height and y.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || qint64(x) + width > band.cols || qint64(y) + height > band.rows)
        return cv::Mat();
    const cv::Mat view = band(cv::Rect(x, y, width, height));
    if (outWidth < 1)
        outWidth = width;
    if (outHeight < 1)
        outHeight = height;
    if (outWidth == width && outHeight == height)
        return view;
    // Only a scaled read allocates a matrix, so only it is held to the limit; the view above costs
    // no pixel memory.
    if (!fitsReadLimit(outWidth, outHeight, 1, 2))
        return cv::Mat();
    cv::Mat scaled;
    cv::resize(view, scaled, cv::Size(outWidth, outHeight), 0, 0, cv::INTER_AREA);
    return scaled;
}

bool OrvaRasterBandData::read(int x, int y, int width, int height, void *data, int outWidth, int outHeight,
                              qint64 lineSpace, int pixelSpace)
{
    const cv::Mat region = read(x, y, width, height, outWidth, outHeight);
    if (region.empty() || !data)
        return false;
    // Spacings of 0 mean packed samples and rows.
    if (pixelSpace == 0)
        pixelSpace = 2;
    // Must follow the pixelSpace default, which it uses: 100 columns give 200 bytes per line when
    // packed, or 600 with a pixelSpace of 6.
    if (lineSpace == 0)
        lineSpace = qint64(region.cols) * pixelSpace;
    uchar *target = static_cast<uchar *>(data);
#pragma omp parallel for schedule(static)
    for (int r = 0; r < region.rows; ++r) {
        const quint16 *source = region.ptr<quint16>(r);
        uchar *line = target + r * lineSpace;
        // A pixelSpace above 2 leaves the bytes between samples untouched, so three bands can be
        // interleaved by three calls with shifted targets. memcpy also allows a target that is not
        // aligned for 16-bit values.
        for (int c = 0; c < region.cols; ++c)
            memcpy(line + qint64(c) * pixelSpace, source + c, 2);
    }
    return true;
}

bool OrvaRasterBandData::write(int, int, const cv::Mat &)
{
    return false;
}

int OrvaRasterBandData::dataType() const
{
    return RasterDataType::UInt16;
}

QString OrvaRasterBandData::identifier() const
{
    const auto *raw = dynamic_cast<const OrvaImageData *>(image.data());
    if (!raw)
        return QStringLiteral("null");
    return QStringLiteral("%1:%2").arg(raw->fileName()).arg(bandIndex);
}

bool OrvaRasterBandData::hasOverviews() const
{
    return false;
}
