#pragma once

#include "modules/geoImage/hugeImage/HugeImageData.h"

#include <QList>

// An image made of bands of other images, in the order given; each band keeps
// its own image alive. Geotransform and projection are those of the first
// band's image (setting them changes that image).
class HugeRasterBandContainer : public HugeImageData
{
public:
    explicit HugeRasterBandContainer(const QList<HugeRasterBand> &bands);

    OpenMode openMode() const override;
    bool changeOpenMode(OpenMode) override { return false; }
    QSize size() const override;
    QSize preferredBlockSize() const override;
    bool hasOverviews() const override;
    bool buildOverviews(const QList<int> &, ProgressReporter *) override { return false; }
    bool refreshOverviews() override { return false; }
    bool hasGeoTransform() const override;
    QTransform geoTransform() const override;
    bool setGeoTransform(const QTransform &transform) override;
    bool hasProjection() const override;
    QString projection() const override;
    bool setProjection(const QString &wkt) override;
    QString fileName() const override { return QStringLiteral("Composite"); }
    int rasterBandCount() const override { return int(bands.size()); }
    // The stored band itself, which refers to its own image.
    HugeRasterBand rasterBand(int index, const HugeImageDataPointer &self) const override;

    const QList<HugeRasterBand> bands;
};
