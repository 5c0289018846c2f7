/*
 * Gives one interface to rasters held in files, in memory or composed of other images' bands, by
 * forwarding to a shared back end. The pointer d is never null: an empty image has a
 * NullImageData, so members call through it unchecked. Opening, creating and composing choose the
 * back end. Work across bands is done here: reads interleave the bands into one matrix, writes
 * split a matrix into planes and check them first, and the histogram settings come from statistics
 * or the data type.
 */
#include "modules/geoImage/hugeImage/HugeImage.h"

#include "modules/geoImage/hugeImage/private/GDALImageData.h"
#include "modules/geoImage/hugeImage/private/HugeRasterBandContainer.h"
#include "modules/geoImage/hugeImage/private/LazyImageData.h"
#include "modules/geoImage/hugeImage/private/MemImageData.h"
#include "modules/geoImage/hugeImage/private/NullImageData.h"
#include "modules/geoImage/hugeImage/private/OrvaImageData.h"
#include "modules/geoImage/hugeImage/private/ReadLimit.h"

#include <QFileInfo>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The suffix is compared in lower case, so "A.ORVA" goes to the raw reader as well. That reader is
// not given the mode; all other suffixes go to GDAL with it.
HugeImage openBySuffix(const QString &fileName, OpenMode mode)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("orva"))
        return OrvaImageData::open(fileName); // raw camera files are not for GDAL
    return GDALImageData::open(fileName, mode);
}

} // namespace

HugeImage::HugeImage()
    : d(new NullImageData)
{}

HugeImage::HugeImage(const HugeImage &other) = default;

HugeImage &HugeImage::operator=(const HugeImage &other) = default;

// A null pointer is replaced here, which is what lets the other members use d without a check.
HugeImage::HugeImage(const HugeImageDataPointer &d)
    : d(d ? d : HugeImageDataPointer(new NullImageData))
{}

HugeImage::HugeImage(const QString &fileName, OpenMode mode)
    : HugeImage(openBySuffix(fileName, mode))
{}

HugeImage::HugeImage(const QString &fileName, const ImageFormat &format, const QSize &size)
    : HugeImage(GDALImageData::create(fileName, format, size))
{}

HugeImage::~HugeImage() = default;

HugeImage HugeImage::fromMat(const cv::Mat &m)
{
    return HugeImage(HugeImageDataPointer(new MemImageData(m)));
}

HugeImage HugeImage::fromRasterBands(const QList<HugeRasterBand> &bands)
{
    return HugeImage(HugeImageDataPointer(new HugeRasterBandContainer(bands)));
}

// Repeated indexes are kept, so (0, 0, 0, -1) makes a three-band grey composite. On a three-band
// image (2, 1, 0, -1) reverses the order, while (0, 1, 7, -1) leaves two valid bands and gives the
// empty image.
HugeImage HugeImage::rasterBandsAsImage(int b0, int b1, int b2, int b3) const
{
    QList<HugeRasterBand> bands;
    for (int index : {b0, b1, b2, b3})
        if (index >= 0 && index < rasterBandCount())
            bands.append(rasterBand(index));
    if (bands.isEmpty() || bands.size() == 2)
        return HugeImage();
    return fromRasterBands(bands);
}

HugeImage HugeImage::openLazy(const QString &fileName, QSize size, const ImageFormat &format,
                              std::function<void(const QString &, const ImageFormat &, const QSize &)> callback)
{
    // Captures the name by value, because the loader runs after this function has returned. It
    // hands over the back end alone; the temporary handle around it goes away.
    auto loader = [fileName] { return HugeImage(fileName, OpenModeFlag::Read).d; };
    return HugeImage(HugeImageDataPointer(new LazyImageData(fileName, size, format, loader, std::move(callback))));
}

bool HugeImage::open(const QString &fileName, OpenMode mode)
{
    // Gives up the old back end before the new one is opened, so that a file held by this handle
    // alone is released first, which matters when the same file is opened again. After a failure
    // the handle is therefore empty and does not fall back to its former image.
    clear();
    *this = openBySuffix(fileName, mode);
    return !isNull();
}

void HugeImage::clear()
{
    // Only this handle lets go; copies keep the former back end and its pixels.
    d = new NullImageData;
}

bool HugeImage::isNull() const
{
    // One dimension of zero is enough, whatever the back end.
    return size().isEmpty();
}

// Size, projection and geotransform are not compared here, only what the bands' own comparison
// covers. Two images without bands are equal.
bool HugeImage::operator==(const HugeImage &other) const
{
    const int count = rasterBandCount();
    if (count != other.rasterBandCount())
        return false;
    for (int i = 0; i < count; ++i)
        if (rasterBand(i) != other.rasterBand(i))
            return false;
    return true;
}

OpenMode HugeImage::openMode() const
{
    return d->openMode();
}
bool HugeImage::changeOpenMode(OpenMode mode)
{
    return d->changeOpenMode(mode);
}
QSize HugeImage::size() const
{
    return d->size();
}
QSize HugeImage::preferredBlockSize() const
{
    return d->preferredBlockSize();
}
bool HugeImage::hasOverviews() const
{
    return d->hasOverviews();
}
bool HugeImage::buildOverviews(const QList<int> &levels, ProgressReporter *progress)
{
    return d->buildOverviews(levels, progress);
}
bool HugeImage::refreshOverviews()
{
    return d->refreshOverviews();
}
bool HugeImage::hasGeoTransform() const
{
    return d->hasGeoTransform();
}
QTransform HugeImage::geoTransform() const
{
    return d->geoTransform();
}
bool HugeImage::setGeoTransform(const QTransform &transform)
{
    return d->setGeoTransform(transform);
}
bool HugeImage::hasProjection() const
{
    return d->hasProjection();
}
QString HugeImage::projection() const
{
    return d->projection();
}
bool HugeImage::setProjection(const QString &wkt)
{
    return d->setProjection(wkt);
}
QString HugeImage::fileName() const
{
    return d->fileName();
}
int HugeImage::rasterBandCount() const
{
    return d->rasterBandCount();
}
HugeRasterBand HugeImage::rasterBand(int index) const
{
    // The back end is given the shared pointer to itself, so that a band handed out can keep its
    // image alive after this handle is gone. The calls below that pass d work the same way.
    return d->rasterBand(index, d);
}
QList<Histogram> HugeImage::histograms() const
{
    return d->histograms(d);
}
ImageFormat HugeImage::format() const
{
    return d->format(d);
}
bool HugeImage::hasStatistics() const
{
    return d->hasStatistics(d);
}

cv::Mat HugeImage::read(int x, int y, int width, int height, int outWidth, int outHeight) const
{
    // The band count first: a lazy image learns its real size by loading.
    const int count = rasterBandCount();
    // Measured from x: with a width of 1000 and x = 200 it becomes 800. An x at or beyond the
    // right edge leaves it at zero or below, which the check for several bands refuses.
    if (width <= 0)
        width = this->width() - x;
    if (height <= 0)
        height = this->height() - y;
    // Must follow the lines above, since the unscaled output takes over the resolved width and
    // height.
    if (outWidth <= 0)
        outWidth = width;
    if (outHeight <= 0)
        outHeight = height;

    // Passed on before the type checks below, which would refuse a type that has no matrix depth.
    if (count == 1)
        return rasterBand(0).read(x, y, width, height, outWidth, outHeight);
    if (count == 0 || count > CV_CN_MAX || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0)
        return cv::Mat();

    const int type = rasterBand(0).dataType();
    const int depth = RasterDataType::matrixDepth(type);
    if (depth < 0)
        return cv::Mat();
    for (int i = 1; i < count; ++i)
        if (rasterBand(i).dataType() != type)
            return cv::Mat();

    const int valueSize = RasterDataType::bytesPerValue(type);
    // Tested before the allocation and on the output size, so a huge region can still be read when
    // it is scaled down enough.
    if (!fitsReadLimit(outWidth, outHeight, count, valueSize))
        return cv::Mat();
    cv::Mat result(outHeight, outWidth, CV_MAKETYPE(depth, count));
    // The bands are interleaved directly in the matrix by the last three steps: row, pixel, band.
    // Three UInt16 bands give a pixel step of 6 and a band step of 2 bytes, so band 1 starts at
    // byte 2 of each pixel.
    if (!d->readBands(d, x, y, width, height, result.data, outWidth, outHeight, qint64(result.step[0]),
                      count * valueSize, valueSize))
        return cv::Mat();
    return result;
}

bool HugeImage::write(int x, int y, const cv::Mat &data)
{
    const int count = rasterBandCount();
    // A matrix has at least one channel, so an image without bands is refused here.
    if (data.channels() != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (RasterDataType::matrixDepth(rasterBand(i).dataType()) != data.depth())
            return false;
    if (count == 1)
        return rasterBand(0).write(x, y, data);
    std::vector<cv::Mat> planes;
    cv::split(data, planes);
    return write(x, y, planes);
}

bool HugeImage::write(int x, int y, const std::vector<cv::Mat> &planes)
{
    const int count = rasterBandCount();
    if (int(planes.size()) != count)
        return false;
    // All planes are checked before the first is written, so a mismatch changes no pixels. A write
    // that fails later leaves the bands before it written.
    for (int i = 0; i < count; ++i) {
        if (planes[i].channels() != 1 || RasterDataType::matrixDepth(rasterBand(i).dataType()) != planes[i].depth())
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (!rasterBand(i).write(x, y, planes[i]))
            return false;
    return true;
}

QList<BandStatistics> HugeImage::statistics(bool approxOk, bool force, bool *ok) const
{
    // Asked first, so that nothing is calculated for an image that cannot give statistics for all
    // its bands.
    if (!hasStatistics()) {
        if (ok)
            *ok = false;
        return {};
    }
    QList<BandStatistics> result;
    const int count = rasterBandCount();
    for (int i = 0; i < count; ++i) {
        const HugeRasterBand band = rasterBand(i);
        if (!band.hasStatistics()) {
            if (ok)
                *ok = false; // an empty list is never a success
            return {};
        }
        result.append(band.statistics(approxOk, force, ok));
    }
    return result;
}

HistogramSettings HugeImage::initialHistogramSettings(bool useStatistics) const
{
    HistogramSettings settings(0, -1, 1);
    const int type = format().dataType;

    bool ok = false;
    QList<BandStatistics> stats;
    // Byte images skip the statistics; ok stays false and they get their full range below.
    if (type != RasterDataType::Byte)
        stats = statistics(true, true, &ok);

    Range<double> &range = settings.channelRanges[0];
    if (useStatistics && ok && !stats.isEmpty()) {
        const BandStatistics &s = stats.first();
        // Two standard deviations around the mean, cut to the values that occur: mean 100,
        // deviation 20, minimum 70 and maximum 200 give 70 to 140 before the rounding below.
        range.min = std::max(s.mean - 2 * s.stdDev, s.min);
        range.max = std::min(s.mean + 2 * s.stdDev, s.max);
        settings.min = s.min;
        settings.max = s.max;
    } else {
        switch (type) {
        case RasterDataType::Float32:
        case RasterDataType::Float64:
            range = {-1000, 1000};
            break;
        case RasterDataType::UInt16:
            // Integer ranges reach half a step beyond the type's limits, so that the lowest and
            // highest value lie fully inside.
            range = {-0.5, 65535.5};
            break;
        case RasterDataType::Int16:
            range = {-32768.5, 32767.5};
            break;
        case RasterDataType::UInt32:
            range = {-0.5, 4294967295.5};
            break;
        case RasterDataType::Int32:
            range = {-2147483648.5, 2147483647.5};
            break;
        default:
            range = {-0.5, 255.5};
            break;
        }
        // Copied before the rounding, so min and max keep the half steps while the channel range
        // loses them.
        settings.min = range.min;
        settings.max = range.max;
    }

    // Brings the channel range of integer types to whole numbers: -0.5 and 255.5 become 0 and 255,
    // and a lower bound of 60.3 from the statistics becomes 61.
    if (type != RasterDataType::Float32 && type != RasterDataType::Float64) {
        range.min = std::round(range.min + 0.5);
        range.max = std::round(range.max - 0.5);
    }
    return settings;
}

cv::Mat HugeImage::read(const QString &fileName)
{
    // The negative sizes ask for the whole image, unscaled.
    return HugeImage(fileName, OpenModeFlag::Read).read(0, 0, -1, -1, -1, -1);
}

bool HugeImage::write(const QString &fileName, const cv::Mat &image)
{
    // The global scope is needed because the member format() hides the free function.
    ImageFormat f = ::format(image);
    // Only labels the bands; no channels are swapped, so the matrix must already be in R, G, B
    // order, not OpenCV's usual B, G, R.
    if (f.bandCount == 3)
        f.creationOptions.append("PHOTOMETRIC=RGB");
    HugeImage created(fileName, f, QSize(image.cols, image.rows));
    return created.write(0, 0, image);
}

QMap<QString, QStringList> HugeImage::supportedFileTypes()
{
    return GDALImageData::supportedFileTypes();
}
