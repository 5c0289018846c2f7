/*
 * Forwards band operations to the shared back end and answers for it when there is none. Methods
 * test d first and otherwise return false, zero or an empty object, so a null band can be used
 * without a check. Size and parent come from the image behind the band, hence their second test;
 * the rest comes from the band record.
 */
#include "modules/geoImage/hugeImage/HugeRasterBand.h"

#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/hugeImage/HugeImageData.h"

#include <opencv2/core/mat.hpp>

// Defined here, where HugeRasterBandData is a complete type: the last handle to go deletes the
// back end, which needs the full definition.
HugeRasterBand::HugeRasterBand() = default;
HugeRasterBand::HugeRasterBand(const HugeRasterBandDataPointer &d)
    : d(d)
{}
HugeRasterBand::HugeRasterBand(const HugeRasterBand &other) = default;
HugeRasterBand &HugeRasterBand::operator=(const HugeRasterBand &other) = default;
HugeRasterBand::~HugeRasterBand() = default;

bool HugeRasterBand::isNull() const
{
    return !d;
}

bool HugeRasterBand::operator==(const HugeRasterBand &other) const
{
    if (!d || !other.d)
        return !d && !other.d;
    // Two handles with separate records are equal when their identifiers match.
    return d->identifier() == other.d->identifier();
}

HugeImage HugeRasterBand::parentImage() const
{
    if (!d || !d->image)
        return HugeImage();
    // Built from the same pointer, so no file is opened again.
    return HugeImage(d->image);
}

QSize HugeRasterBand::size() const
{
    if (!d || !d->image)
        return QSize(0, 0);
    return d->image->size();
}

int HugeRasterBand::dataType() const
{
    return d ? d->dataType() : RasterDataType::Unknown;
}

int HugeRasterBand::bytesPerPixel() const
{
    // A null band has type Unknown and so gives 0.
    return RasterDataType::bytesPerValue(dataType());
}

int HugeRasterBand::significantBits() const
{
    return d ? d->significantBits() : 0;
}

Histogram HugeRasterBand::histogram(bool approxOk, bool force, ProgressReporter *progress) const
{
    return d ? d->histogram(approxOk, force, progress) : Histogram();
}

cv::Mat HugeRasterBand::read(int x, int y, int width, int height, int outWidth, int outHeight) const
{
    return d ? d->read(x, y, width, height, outWidth, outHeight) : cv::Mat();
}

bool HugeRasterBand::read(int x, int y, int width, int height, void *data, int outWidth, int outHeight,
                          qint64 lineSpace, int pixelSpace) const
{
    return d && d->read(x, y, width, height, data, outWidth, outHeight, lineSpace, pixelSpace);
}

bool HugeRasterBand::write(int x, int y, const cv::Mat &data)
{
    return d && d->write(x, y, data);
}

bool HugeRasterBand::hasNoDataValue() const
{
    return d && d->hasNoDataValue();
}

double HugeRasterBand::noDataValue() const
{
    return d ? d->noDataValue() : 0.0;
}

bool HugeRasterBand::setNoDataValue(double value, bool enabled)
{
    return d && d->setNoDataValue(value, enabled);
}

bool HugeRasterBand::hasStatistics() const
{
    return d && d->hasStatistics();
}

BandStatistics HugeRasterBand::statistics(bool approxOk, bool force, bool *ok) const
{
    // A null band leaves ok unwritten, so the caller has to initialise it.
    return d ? d->statistics(approxOk, force, ok) : BandStatistics();
}

bool HugeRasterBand::hasOverviews() const
{
    return d && d->hasOverviews();
}
