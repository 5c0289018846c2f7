#pragma once

#include "modules/geoImage/Histogram.h"
#include "modules/geoImage/hugeImage/ImageFormat.h"

#include <QExplicitlySharedDataPointer>
#include <QRect>
#include <QSize>

class HugeImage;
class PolygonWithHoles;
class HugeRasterBandData;
class ProgressReporter;

using HugeRasterBandDataPointer = QExplicitlySharedDataPointer<HugeRasterBandData>;

// Handle to one band of a raster image. Copies share the back end, which keeps
// its image alive. Every operation on a null band answers a neutral value.
class HugeRasterBand
{
public:
    HugeRasterBand();
    explicit HugeRasterBand(const HugeRasterBandDataPointer &d);
    HugeRasterBand(const HugeRasterBand &other);
    HugeRasterBand &operator=(const HugeRasterBand &other);
    ~HugeRasterBand();

    bool isNull() const;
    // Null bands equal only null bands; others compare their identifiers.
    bool operator==(const HugeRasterBand &other) const;
    bool operator!=(const HugeRasterBand &other) const { return !(*this == other); }

    // The image the band belongs to (an empty image for a null band).
    HugeImage parentImage() const;
    QSize size() const;
    int width() const { return size().width(); }
    int height() const { return size().height(); }
    QRect rect() const { return QRect(QPoint(0, 0), size()); }

    int dataType() const; // RasterDataType
    int bytesPerPixel() const;
    // The bits of its values the band declares when they are fewer than its
    // data type holds (GDAL's NBITS: a 12-bit camera's samples in 16-bit
    // words, say); 0 when it declares none.
    int significantBits() const;

    Histogram histogram(bool approxOk, bool force, ProgressReporter *progress = nullptr) const;

    // The region as a one-channel matrix of outHeight x outWidth (an output
    // size <= 0 means the region's own size). Empty on failure.
    cv::Mat read(int x, int y, int width, int height, int outWidth = 0, int outHeight = 0) const;
    // The region, resampled to outWidth x outHeight, into a caller buffer in the
    // band's own data type: value (c, r) at data + r·lineSpace + c·pixelSpace.
    bool read(int x, int y, int width, int height, void *data, int outWidth, int outHeight, qint64 lineSpace,
              int pixelSpace) const;
    // Writes the matrix with its top-left corner at (x, y).
    bool write(int x, int y, const cv::Mat &data);

    // Sets every pixel of rect, or of the region's inside, to value, in tiles
    // of 2048 x 2048 with progress and cancellation. The region's inside is
    // what cv::fillPoly draws of it: the outer ring's boundary pixels belong
    // to it, a hole's do not, whether or not they lie on a tile's border
    // (where a tile cuts a slanted edge, OpenCV's clipped line may move a
    // boundary pixel by one). False when the area does not lie inside the
    // band, a read or write fails, the band's type has no matrix depth, or
    // the reporter cancels. BandFill.cpp.
    bool fill(const QRect &rect, double value, ProgressReporter *progress = nullptr);
    bool fill(const PolygonWithHoles &region, double value, ProgressReporter *progress = nullptr);

    bool hasNoDataValue() const;
    double noDataValue() const;
    bool setNoDataValue(double value, bool enabled);
    bool hasStatistics() const;
    BandStatistics statistics(bool approxOk, bool force, bool *ok = nullptr) const;
    bool hasOverviews() const;

    HugeRasterBandData *bandData() const { return d.data(); }

private:
    HugeRasterBandDataPointer d;
};
