#pragma once

#include "modules/geoImage/HistogramSettings.h"
#include "modules/geoImage/hugeImage/HugeImageData.h"
#include "modules/geoImage/hugeImage/HugeRasterBand.h"
#include "modules/geoImage/hugeImage/ImageFormat.h"

#include <QMap>
#include <QRect>
#include <QStringList>

#include <functional>
#include <vector>

// Handle to a raster image of any size and band count. Copies share one back
// end: what one handle changes (geotransform, projection, pixels, open mode)
// every copy sees. Failures come back as empty images, empty matrices, false
// or zero statistics.
class HugeImage
{
public:
    // Largest matrix a read allocates: larger reads are refused with a logged
    // error, so that a file declaring a giant raster cannot exhaust memory.
    // In line with the image reader's allocation limit.
    static constexpr qint64 maxReadBytes = 1024LL * 1024 * 1024;

    // An empty image.
    HugeImage();
    HugeImage(const HugeImage &other);
    HugeImage &operator=(const HugeImage &other);
    explicit HugeImage(const HugeImageDataPointer &d);
    // Opens by suffix; an empty image when that fails.
    HugeImage(const QString &fileName, OpenMode mode);
    // Creates a GeoTIFF ("tif", "tiff") or Erdas Imagine ("img") file, open for
    // reading and writing; an empty image when that fails.
    HugeImage(const QString &fileName, const ImageFormat &format, const QSize &size);
    virtual ~HugeImage();

    bool open(const QString &fileName, OpenMode mode);
    void clear();
    // Not owned by the caller.
    HugeImageData *imageData() const { return d.data(); }
    bool isNull() const;

    // Same band count and equal bands.
    bool operator==(const HugeImage &other) const;
    bool operator!=(const HugeImage &other) const { return !(*this == other); }

    OpenMode openMode() const;
    bool changeOpenMode(OpenMode mode);
    QSize size() const;
    int width() const { return size().width(); }
    int height() const { return size().height(); }
    QRect rect() const { return QRect(0, 0, width(), height()); }
    QSize preferredBlockSize() const;
    bool hasOverviews() const;
    // No levels: every power of two whose overview still has more than 65535
    // pixels, at least [2].
    bool buildOverviews(const QList<int> &levels, ProgressReporter *progress = nullptr);
    bool refreshOverviews();
    bool hasGeoTransform() const;
    QTransform geoTransform() const;
    bool setGeoTransform(const QTransform &transform);
    bool hasProjection() const;
    QString projection() const;
    bool setProjection(const QString &wkt);
    QString fileName() const;
    int rasterBandCount() const;
    HugeRasterBand rasterBand(int index) const;
    QList<Histogram> histograms() const;
    ImageFormat format() const;
    bool hasStatistics() const;

    // All bands of a region in one matrix, band i as channel i. width/height
    // <= 0 reach to the right/bottom edge; output sizes <= 0 mean unscaled. A
    // single band reads in whatever type it has; several bands must share one
    // type that has a matrix depth. Empty on failure.
    cv::Mat read(int x, int y, int width, int height, int outWidth = 0, int outHeight = 0) const;
    // Channel count and depth must match the bands.
    bool write(int x, int y, const cv::Mat &data);
    // One single-channel plane per band, of the band's depth.
    bool write(int x, int y, const std::vector<cv::Mat> &planes);

    // Empty unless every band has statistics; *ok holds the last band's success.
    QList<BandStatistics> statistics(bool approxOk, bool force, bool *ok = nullptr) const;
    // Display settings for a first view: from the first band's statistics when
    // asked and available, else the full range of the data type.
    HistogramSettings initialHistogramSettings(bool useStatistics) const;

    // A memory image over m, sharing its pixels both ways; channels are bands.
    static HugeImage fromMat(const cv::Mat &m);
    // An image of other images' bands (each keeps its image alive).
    static HugeImage fromRasterBands(const QList<HugeRasterBand> &bands);
    // A composite of this image's bands b0..b3 in that order; invalid indexes
    // (such as -1) are skipped. No valid index, or exactly two, give the empty
    // image.
    HugeImage rasterBandsAsImage(int b0, int b1, int b2, int b3) const;
    HugeImage rasterBandAsImage(int index) const { return rasterBandsAsImage(index, -1, -1, -1); }
    // An image announced with size and format, opened (read only, by suffix)
    // when its bands or band count are first needed; then callback gets the
    // real format and size. Without a callback the load fails with an error.
    // What the callback throws reaches the caller of that access; the image
    // then stays unloaded and the next access tries again.
    static HugeImage openLazy(const QString &fileName, QSize size, const ImageFormat &format,
                              std::function<void(const QString &, const ImageFormat &, const QSize &)> callback);

    // Every band of the whole file in one matrix; empty when it cannot be
    // opened or read.
    static cv::Mat read(const QString &fileName);
    // Creates a file ("tif", "tiff" or "img") from a matrix; 3 channels are
    // written as RGB.
    static bool write(const QString &fileName, const cv::Mat &image);
    // Description to suffixes of the files the create path accepts.
    static QMap<QString, QStringList> supportedFileTypes();

private:
    HugeImageDataPointer d;
};
