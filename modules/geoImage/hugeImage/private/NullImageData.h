/*
 * Gives a fixed answer to each call of the image interface without storing anything, so that code
 * holding an empty image can ask for size, bands or projection as usual and gets empty values or
 * false.
 */
#pragma once

#include "modules/geoImage/hugeImage/HugeImageData.h"

// The back end of an empty image: no bands, size 0 x 0, open mode 0; refuses
// every change.
class NullImageData : public HugeImageData
{
public:
    OpenMode openMode() const override { return {}; }
    bool changeOpenMode(OpenMode) override { return false; }
    QSize size() const override { return QSize(0, 0); }
    // QSize() is Qt's invalid size, -1 x -1, and so differs from the valid 0 x 0 of size(); test
    // it before dividing by it.
    QSize preferredBlockSize() const override { return QSize(); }
    bool hasOverviews() const override { return false; }
    bool buildOverviews(const QList<int> &, ProgressReporter *) override { return false; }
    bool refreshOverviews() override { return false; }
    bool hasGeoTransform() const override { return false; }
    QTransform geoTransform() const override { return QTransform(); }
    bool setGeoTransform(const QTransform &) override { return false; }
    bool hasProjection() const override { return false; }
    QString projection() const override { return QString(); }
    bool setProjection(const QString &) override { return false; }
    QString fileName() const override { return QString(); }
    int rasterBandCount() const override { return 0; }
    HugeRasterBand rasterBand(int, const HugeImageDataPointer &) const override { return HugeRasterBand(); }
};
