/*
 * Presents a list of bands as one image by forwarding each query to the bands or to their parent
 * images. Size, open mode, block size, geotransform and projection come from the first band alone,
 * while overviews are asked of each band. An empty list gives default values, and its setters
 * return false.
 */
#include "modules/geoImage/hugeImage/private/HugeRasterBandContainer.h"

#include "modules/geoImage/hugeImage/HugeImage.h"

#include <algorithm>

HugeRasterBandContainer::HugeRasterBandContainer(const QList<HugeRasterBand> &list)
    : bands(list)
{}

OpenMode HugeRasterBandContainer::openMode() const
{
    return bands.isEmpty() ? OpenMode() : bands.first().parentImage().openMode();
}

QSize HugeRasterBandContainer::size() const
{
    // The constructor stores the list without comparing sizes, so this holds for the first band
    // only.
    return bands.isEmpty() ? QSize(0, 0) : bands.first().size();
}

QSize HugeRasterBandContainer::preferredBlockSize() const
{
    return bands.isEmpty() ? QSize() : bands.first().parentImage().preferredBlockSize();
}

bool HugeRasterBandContainer::hasOverviews() const
{
    // One band without overviews is enough to make this false.
    return std::all_of(bands.begin(), bands.end(), [](const HugeRasterBand &b) { return b.hasOverviews(); });
}

bool HugeRasterBandContainer::hasGeoTransform() const
{
    return !bands.isEmpty() && bands.first().parentImage().hasGeoTransform();
}

QTransform HugeRasterBandContainer::geoTransform() const
{
    return bands.isEmpty() ? QTransform() : bands.first().parentImage().geoTransform();
}

bool HugeRasterBandContainer::setGeoTransform(const QTransform &transform)
{
    return !bands.isEmpty() && bands.first().parentImage().setGeoTransform(transform);
}

bool HugeRasterBandContainer::hasProjection() const
{
    return !bands.isEmpty() && bands.first().parentImage().hasProjection();
}

QString HugeRasterBandContainer::projection() const
{
    return bands.isEmpty() ? QString() : bands.first().parentImage().projection();
}

bool HugeRasterBandContainer::setProjection(const QString &wkt)
{
    return !bands.isEmpty() && bands.first().parentImage().setProjection(wkt);
}

HugeRasterBand HugeRasterBandContainer::rasterBand(int index, const HugeImageDataPointer &) const
{
    // An index outside the list gives a default band, because QList::at requires a valid one.
    return index >= 0 && index < bands.size() ? bands.at(index) : HugeRasterBand();
}
