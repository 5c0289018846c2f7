#pragma once

#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/hugeImage/HugeImageData.h"

#include <QMap>
#include <QMutex>
#include <QStringList>

#include <gdal_priv.h>

// Back end over a GDAL dataset, which it owns. Pixel transfers and overview
// builds of one dataset run one at a time under its mutex.
class GDALImageData : public HugeImageData
{
public:
    // Opens with GDAL in the given mode; an empty image when that fails. Only
    // regular files and the drivers of ordinary image files are allowed
    // (GdalDataset::open).
    static HugeImage open(const QString &fileName, OpenMode mode);
    // Creates a GeoTIFF or Erdas Imagine file and reopens it for reading and
    // writing; logs and gives an empty image when that fails.
    static HugeImage create(const QString &fileName, const ImageFormat &format, const QSize &size);
    // "IMG images" -> img; "TIF images" -> tif, tiff.
    static QMap<QString, QStringList> supportedFileTypes();
    GDALImageData(GDALDatasetUniquePtr dataset, const QString &canonicalPath);
    ~GDALImageData() override;

    OpenMode openMode() const override;
    bool changeOpenMode(OpenMode mode) override;
    QSize size() const override;
    QSize preferredBlockSize() const override;
    bool hasOverviews() const override;
    bool buildOverviews(const QList<int> &levels, ProgressReporter *progress) override;
    bool refreshOverviews() override;
    bool hasGeoTransform() const override;
    QTransform geoTransform() const override;
    bool setGeoTransform(const QTransform &transform) override;
    bool hasProjection() const override;
    QString projection() const override;
    bool setProjection(const QString &wkt) override;
    QString fileName() const override;
    int rasterBandCount() const override;
    HugeRasterBand rasterBand(int index, const HugeImageDataPointer &self) const override;
    bool readBands(const HugeImageDataPointer &self, int x, int y, int width, int height, void *data, int outWidth,
                   int outHeight, qint64 lineSpace, int pixelSpace, int bandSpace) const override;

    // The overview levels chosen when none are given.
    static QList<int> automaticOverviewLevels(const QSize &size);

    GDALDatasetUniquePtr dataset;
    mutable QMutex mutex;
    QString canonicalPath;

private:
    enum class ParallelRead {
        NotTried,
        Read,
        Failed
    };
    // An unscaled read of a large region of a TIFF opened for reading, in
    // row blocks on several threads, each through a handle of its own (one
    // GDAL handle serves one thread at a time). GDAL's failures reach the
    // calling thread's error handler, in row order.
    ParallelRead readInParallel(int x, int y, int width, int height, void *data, qint64 lineSpace, int pixelSpace,
                                int bandSpace, int dataType, int count) const;
};

class GDALRasterBandData : public HugeRasterBandData
{
public:
    GDALRasterBandData(const HugeImageDataPointer &image, int band);

    Histogram histogram(bool approxOk, bool force, ProgressReporter *progress) override;
    bool read(int x, int y, int width, int height, void *data, int outWidth, int outHeight, qint64 lineSpace,
              int pixelSpace) override;
    cv::Mat read(int x, int y, int width, int height, int outWidth, int outHeight) override;
    bool write(int x, int y, const cv::Mat &data) override;
    int dataType() const override;
    int significantBits() const override;
    QString identifier() const override;
    bool hasNoDataValue() const override;
    double noDataValue() const override;
    bool setNoDataValue(double value, bool enabled) override;
    bool hasStatistics() const override;
    BandStatistics statistics(bool approxOk, bool force, bool *ok) override;
    bool hasOverviews() const override;

    int band; // 0-based; the GDAL band number is band + 1

private:
    GDALImageData *imageData() const;
    GDALRasterBand *gdalBand() const;
};
