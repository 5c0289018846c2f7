#pragma once

#include "modules/geoImage/Histogram.h"
#include "modules/geoImage/hugeImage/HugeRasterBand.h"
#include "modules/geoImage/hugeImage/ImageFormat.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>
#include <QSize>
#include <QString>
#include <QTransform>

class HugeImageData;
class ProgressReporter;

// Back ends are shared explicitly: no operation ever copies one.
using HugeImageDataPointer = QExplicitlySharedDataPointer<HugeImageData>;

// A raster image back end. `self` is the calling handle's own pointer to this
// very back end; bands made by rasterBand keep a copy of it, so a band keeps
// its image alive.
class HugeImageData : public QSharedData
{
public:
    virtual ~HugeImageData();

    virtual OpenMode openMode() const = 0;
    // Reopens the source in another mode.
    virtual bool changeOpenMode(OpenMode mode) = 0;
    virtual QSize size() const = 0;
    // The block size in which reads are cheapest.
    virtual QSize preferredBlockSize() const = 0;
    virtual bool hasOverviews() const = 0;
    virtual bool buildOverviews(const QList<int> &levels, ProgressReporter *progress) = 0;
    virtual bool refreshOverviews() = 0;
    virtual bool hasGeoTransform() const = 0;
    // Pixel to map coordinates.
    virtual QTransform geoTransform() const = 0;
    virtual bool setGeoTransform(const QTransform &transform) = 0;
    virtual bool hasProjection() const = 0;
    // The spatial reference as WKT.
    virtual QString projection() const = 0;
    virtual bool setProjection(const QString &wkt) = 0;
    virtual QString fileName() const = 0;
    virtual int rasterBandCount() const = 0;
    virtual HugeRasterBand rasterBand(int index, const HugeImageDataPointer &self) const = 0;

    // One histogram per band: approximation allowed, nothing forced.
    virtual QList<Histogram> histograms(const HugeImageDataPointer &self) const;
    // Band 0's data type (Mixed when the bands differ), band count, alpha on.
    virtual ImageFormat format(const HugeImageDataPointer &self) const;
    // Band 0's answer; false without bands.
    virtual bool hasStatistics(const HugeImageDataPointer &self) const;

    // All bands of a region at once: band i of output pixel (c, r) at
    // data + r·lineSpace + c·pixelSpace + i·bandSpace, each in its band's data
    // type. The default reads band by band; back ends that can move all bands
    // in one transfer do so.
    virtual bool readBands(const HugeImageDataPointer &self, int x, int y, int width, int height, void *data,
                           int outWidth, int outHeight, qint64 lineSpace, int pixelSpace, int bandSpace) const;
};

// A band back end. Each back end's band record adds its own fields (at least
// the band index).
class HugeRasterBandData : public QSharedData
{
public:
    explicit HugeRasterBandData(const HugeImageDataPointer &image);
    virtual ~HugeRasterBandData();

    virtual Histogram histogram(bool approxOk, bool force, ProgressReporter *progress) = 0;
    // Output sizes <= 0 stand for the region's own size.
    virtual bool read(int x, int y, int width, int height, void *data, int outWidth, int outHeight, qint64 lineSpace,
                      int pixelSpace) = 0;
    virtual cv::Mat read(int x, int y, int width, int height, int outWidth, int outHeight) = 0;
    virtual bool write(int x, int y, const cv::Mat &data) = 0;
    virtual int dataType() const = 0;
    // 0 by default: the values fill the data type.
    virtual int significantBits() const;
    // Names the band; band equality compares it.
    virtual QString identifier() const = 0;
    virtual bool hasNoDataValue() const;
    virtual double noDataValue() const;
    virtual bool setNoDataValue(double value, bool enabled);
    virtual bool hasStatistics() const;
    // All zero by default; ok untouched.
    virtual BandStatistics statistics(bool approxOk, bool force, bool *ok);
    virtual bool hasOverviews() const = 0;

    // The image the band belongs to.
    HugeImageDataPointer image;
};
