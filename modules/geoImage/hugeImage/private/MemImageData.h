#pragma once

#include "modules/geoImage/hugeImage/HugeImageData.h"

#include <QSharedPointer>

#include <opencv2/core.hpp>

// An image over an OpenCV matrix whose channels are the bands; it shares the
// matrix's pixels. Reads and writes take no lock: concurrent writes to one
// region are the callers' business.
class MemImageData : public HugeImageData
{
public:
    explicit MemImageData(const cv::Mat &matrix);

    OpenMode openMode() const override { return OpenModeFlag::ReadWrite; }
    bool changeOpenMode(OpenMode) override { return true; }
    QSize size() const override { return QSize(matrix.cols, matrix.rows); }
    QSize preferredBlockSize() const override { return QSize(256, 256); }
    bool hasOverviews() const override { return false; }
    bool buildOverviews(const QList<int> &, ProgressReporter *) override { return false; }
    bool refreshOverviews() override { return true; }
    bool hasGeoTransform() const override { return !transform.isNull(); }
    QTransform geoTransform() const override { return transform ? *transform : QTransform(); }
    bool setGeoTransform(const QTransform &t) override;
    bool hasProjection() const override { return !wkt.isNull(); }
    QString projection() const override { return wkt ? *wkt : QString(""); }
    bool setProjection(const QString &text) override;
    // "::<mem>::" and a new UUID on every call.
    QString fileName() const override;
    int rasterBandCount() const override { return matrix.empty() ? 0 : matrix.channels(); }
    HugeRasterBand rasterBand(int index, const HugeImageDataPointer &self) const override;

    QSharedPointer<QTransform> transform;
    QSharedPointer<QString> wkt;
    cv::Mat matrix;
};

// One channel of a memory image.
class MemRasterBandData : public HugeRasterBandData
{
public:
    MemRasterBandData(const HugeImageDataPointer &image, int band);

    // 256 bins from the band's smallest to its largest finite sample; NaN and
    // infinities are not counted. The default histogram when nothing is finite.
    Histogram histogram(bool approxOk, bool force, ProgressReporter *progress) override;
    bool read(int x, int y, int width, int height, void *data, int outWidth, int outHeight, qint64 lineSpace,
              int pixelSpace) override;
    // Width and height < 0 mean the whole image's; the region must fit. A
    // one-channel image's unscaled read shares its pixels.
    cv::Mat read(int x, int y, int width, int height, int outWidth, int outHeight) override;
    // A one-channel matrix of the image's depth into this band's channel; a
    // matrix of the image's own type into all channels. False for other types
    // and regions outside the image.
    bool write(int x, int y, const cv::Mat &data) override;
    int dataType() const override;
    // Empty: all memory bands compare equal.
    QString identifier() const override { return QString(); }
    bool hasOverviews() const override { return false; }

    int band;

private:
    MemImageData *memImage(const char *function) const;
};
