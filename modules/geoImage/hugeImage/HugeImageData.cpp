/*
 * Supplies the defaults a raster back end inherits. Image-wide answers are put together from the
 * single bands, while the band-level ones report that nothing is known or supported. The image
 * defaults reach their bands through rasterBandCount and rasterBand and hand on self, so that each
 * temporary band can hold a reference to the image.
 */
#include "modules/geoImage/hugeImage/HugeImageData.h"

#include <opencv2/core/mat.hpp>

HugeImageData::~HugeImageData() = default;

QList<Histogram> HugeImageData::histograms(const HugeImageDataPointer &self) const
{
    QList<Histogram> result;
    const int count = rasterBandCount();
    result.reserve(count);
    // An entry is added even when a band has no histogram to give, so index i in the list stays
    // band i.
    for (int i = 0; i < count; ++i)
        result.append(rasterBand(i, self).histogram(true, false, nullptr));
    return result;
}

ImageFormat HugeImageData::format(const HugeImageDataPointer &self) const
{
    ImageFormat f;
    f.bandCount = rasterBandCount();
    if (f.bandCount == 0)
        return f;
    f.dataType = rasterBand(0, self).dataType();
    for (int i = 1; i < f.bandCount; ++i) {
        if (rasterBand(i, self).dataType() != f.dataType) {
            f.dataType = RasterDataType::Mixed;
            break;
        }
    }
    return f;
}

bool HugeImageData::hasStatistics(const HugeImageDataPointer &self) const
{
    return rasterBandCount() > 0 && rasterBand(0, self).hasStatistics();
}

bool HugeImageData::readBands(const HugeImageDataPointer &self, int x, int y, int width, int height, void *data,
                              int outWidth, int outHeight, qint64 lineSpace, int pixelSpace, int bandSpace) const
{
    const int count = rasterBandCount();
    for (int i = 0; i < count; ++i) {
        // Only the start moves from band to band: three interleaved 16-bit bands (bandSpace 2,
        // pixelSpace 6) start at bytes 0, 2 and 4. The 64-bit product matters when whole bands lie
        // one after another.
        uchar *bandStart = static_cast<uchar *>(data) + qint64(i) * bandSpace;
        // After a failure the bands already read stay in the buffer.
        if (!rasterBand(i, self).read(x, y, width, height, bandStart, outWidth, outHeight, lineSpace, pixelSpace))
            return false;
    }
    return true;
}

HugeRasterBandData::HugeRasterBandData(const HugeImageDataPointer &image)
    : image(image)
{}

HugeRasterBandData::~HugeRasterBandData() = default;

int HugeRasterBandData::significantBits() const
{
    return 0;
}

bool HugeRasterBandData::hasNoDataValue() const
{
    return false;
}

double HugeRasterBandData::noDataValue() const
{
    return 0.0;
}

bool HugeRasterBandData::setNoDataValue(double, bool)
{
    return false;
}

bool HugeRasterBandData::hasStatistics() const
{
    return false;
}

BandStatistics HugeRasterBandData::statistics(bool, bool, bool *)
{
    return BandStatistics();
}
