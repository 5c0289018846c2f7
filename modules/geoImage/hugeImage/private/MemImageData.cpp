/*
 * Serves an OpenCV matrix held in memory as an image whose bands are the matrix channels. A band
 * object stores only its image and channel index, and each access reaches the matrix through the
 * image, so bands of one image see each other's writes. The buffer read and the histogram both go
 * through the matrix read, which checks the region and picks out the channel. Nothing here takes a
 * lock.
 */
#include "modules/geoImage/hugeImage/private/MemImageData.h"

#include "modules/geoImage/Exception.h"
#include "modules/geoImage/hugeImage/ImageFormat.h"

#include <opencv2/imgproc.hpp>

#include <QUuid>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr const char *sourceFile = "modules/geoImage/hugeImage/private/MemImageData";

} // namespace

// Copying a cv::Mat shares its pixels, so writes through a band also show in the caller's matrix.
MemImageData::MemImageData(const cv::Mat &m)
    : matrix(m)
{}

bool MemImageData::setGeoTransform(const QTransform &t)
{
    // A new object replaces the old one, so a copy of the earlier pointer keeps its value.
    transform = QSharedPointer<QTransform>::create(t);
    return true;
}

bool MemImageData::setProjection(const QString &text)
{
    wkt = QSharedPointer<QString>::create(text);
    return true;
}

QString MemImageData::fileName() const
{
    // Each call makes a new UUID, so two calls on one image give different names.
    return QStringLiteral("::<mem>::") + QUuid::createUuid().toString();
}

HugeRasterBand MemImageData::rasterBand(int index, const HugeImageDataPointer &self) const
{
    // The index is not checked here; reading a band outside the channels gives an empty matrix.
    return HugeRasterBand(HugeRasterBandDataPointer(new MemRasterBandData(self, index)));
}

MemRasterBandData::MemRasterBandData(const HugeImageDataPointer &image, int index)
    : HugeRasterBandData(image)
    , band(index)
{}

// Throws when the image is of another kind, naming the calling function, so callers can use the
// result unchecked.
MemImageData *MemRasterBandData::memImage(const char *function) const
{
    auto *mem = dynamic_cast<MemImageData *>(image.data());
    if (!mem)
        throw Exception("imageData==null", function, sourceFile, __LINE__);
    return mem;
}

cv::Mat MemRasterBandData::read(int x, int y, int width, int height, int outWidth, int outHeight)
{
    const cv::Mat &m = memImage("MemRasterBandData::read")->matrix;
    if (band < 0 || band >= m.channels() || m.empty())
        return {};
    // A negative extent means the full one, not the rest from x or y: with 100 columns, x = 10 and
    // width = -1 make 110 > 100, and the read comes back empty. Zero is rejected below.
    if (width < 0)
        width = m.cols;
    if (height < 0)
        height = m.rows;
    if (outWidth <= 0)
        outWidth = width;
    if (outHeight <= 0)
        outHeight = height;
    // The sums are taken in 64 bits so that a large offset cannot overflow int and pass the test.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || qint64(x) + width > m.cols || qint64(y) + height > m.rows)
        return {};
    cv::Mat region = m(cv::Rect(x, y, width, height));
    if (m.channels() > 1) {
        cv::Mat channel;
        cv::extractChannel(region, channel, band);
        region = channel;
    }
    // For a one-channel image this is a view of the image's own pixels, so changing the result
    // changes the image; an extracted channel is a copy.
    if (outWidth == width && outHeight == height)
        return region;
    cv::Mat scaled;
    cv::resize(region, scaled, cv::Size(outWidth, outHeight), 0, 0, cv::INTER_AREA);
    return scaled;
}

bool MemRasterBandData::read(int x, int y, int width, int height, void *data, int outWidth, int outHeight,
                             qint64 lineSpace, int pixelSpace)
{
    memImage("MemRasterBandData::read");
    const cv::Mat r = read(x, y, width, height, outWidth, outHeight);
    if (r.empty() || !data)
        return false;
    const size_t elementSize = r.elemSize();
    auto *out = static_cast<uchar *>(data);
#pragma omp parallel for schedule(static)
    // Both spacings are in bytes, and samples keep the matrix's depth. With lineSpace 300 and
    // pixelSpace 3, row 2, column 5 lands at 600 + 15 = 615.
    for (int row = 0; row < r.rows; ++row) {
        const uchar *in = r.ptr(row);
        for (int c = 0; c < r.cols; ++c)
            std::memcpy(out + row * lineSpace + qint64(c) * pixelSpace, in + c * elementSize, elementSize);
    }
    return true;
}

bool MemRasterBandData::write(int x, int y, const cv::Mat &data)
{
    cv::Mat &m = memImage("MemRasterBandData::write")->matrix;
    if (x < 0 || y < 0 || data.cols <= 0 || data.rows <= 0 || qint64(x) + data.cols > m.cols
        || qint64(y) + data.rows > m.rows)
        return false;
    cv::Mat region = m(cv::Rect(x, y, data.cols, data.rows));
    // Matching types replace all channels at once, whichever band this is. region is a view, so
    // the copy lands in the image.
    if (data.type() == m.type()) {
        data.copyTo(region);
        return true;
    }
    // A band writes its own channel: a one-channel matrix of the image's depth.
    if (data.channels() == 1 && data.depth() == m.depth() && band >= 0 && band < m.channels()) {
        // Source channel 0 goes to channel band: for band 2 the pair is {0, 2}, and the other
        // channels keep their values.
        const int pairs[] = {0, band};
        cv::mixChannels(&data, 1, &region, 1, pairs, 1);
        return true;
    }
    return false;
}

int MemRasterBandData::dataType() const
{
    // Unlike memImage, this cast does not throw: an image of another kind gives Unknown.
    const auto *mem = dynamic_cast<const MemImageData *>(image.data());
    switch (mem ? mem->matrix.depth() : -1) {
    case CV_8U:
    case CV_8S:
        return RasterDataType::Byte;
    case CV_16U:
        return RasterDataType::UInt16;
    case CV_16S:
        return RasterDataType::Int16;
    case CV_32S:
        return RasterDataType::Int32;
    case CV_32F:
        return RasterDataType::Float32;
    case CV_64F:
        return RasterDataType::Float64;
    default:
        return RasterDataType::Unknown;
    }
}

// Ignores its arguments and counts the full band on each call, into 256 bins between the smallest
// and largest finite sample.
Histogram MemRasterBandData::histogram(bool, bool, ProgressReporter *)
{
    const cv::Mat &m = memImage("MemRasterBandData::histogram")->matrix;
    cv::Mat values = read(0, 0, m.cols, m.rows, 0, 0);
    if (values.empty())
        return Histogram();
    // The conversion changes the type and so allocates a new buffer, which leaves the image intact
    // even where values was a view of it.
    if (values.type() != CV_32FC1)
        values.convertTo(values, CV_32F);
    // NaN is the usual no-data value of float rasters, and an infinity has no
    // place on a finite range: only finite samples are counted.
    const cv::Mat finite = cv::abs(values) <= double(std::numeric_limits<float>::max());
    if (cv::countNonZero(finite) == 0)
        return Histogram();
    double min = 0, max = 0;
    cv::minMaxIdx(values, &min, &max, nullptr, nullptr, finite);
    const double range = max - min;
    // Threads count into local arrays and add them here at the end; the bins are atomic because
    // those additions can overlap.
    std::vector<std::atomic<quint64>> bins(256);
#pragma omp parallel
    {
        std::vector<quint64> local(256, 0);
#pragma omp for schedule(static)
        for (int row = 0; row < values.rows; ++row) {
            const float *v = values.ptr<float>(row);
            for (int c = 0; c < values.cols; ++c) {
                if (!std::isfinite(v[c]))
                    continue;
                int bin = 0;
                if (range > 0) {
                    // With min 0 and max 255, 128 gives about 128.002 and bin 128. The ends round
                    // to -1 and 256, which the clamp brings back to 0 and 255. When all samples
                    // are equal, range is 0 and they stay in bin 0.
                    const double x = (v[c] - min) / range * 256 - 0.5;
                    bin = int(std::clamp<double>(std::round(x), 0, 255));
                }
                ++local[size_t(bin)];
            }
        }
        for (int i = 0; i < 256; ++i)
            bins[size_t(i)] += local[size_t(i)];
    }
    QList<quint64> counts;
    for (const auto &b : bins)
        counts.append(b.load());
    return Histogram(counts, min, max);
}
