#pragma once

#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/hugeImage/HugeImageData.h"

#include <opencv2/core/mat.hpp>

#include <memory>

// Back end of raw camera files (suffix "orva"): the constructor reads the whole
// frame, demosaics a Bayer frame with DCB and keeps one 16-bit matrix per band
// in memory (one band for a grey frame, R G B for a Bayer frame). Read-only;
// no geotransform, projection, overviews or statistics. A file that gives no
// pixels is an image of no bands and size 0 x 0.
class OrvaImageData : public HugeImageData
{
public:
    // A HugeImage over a new back end of the file.
    static HugeImage open(const QString &fileName);

    explicit OrvaImageData(const QString &fileName);
    ~OrvaImageData() override;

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
    // The index is tested when the band is used.
    HugeRasterBand rasterBand(int index, const HugeImageDataPointer &self) const override;

    // The matrices, shared.
    const QList<cv::Mat> &bands() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

class OrvaRasterBandData : public HugeRasterBandData
{
public:
    OrvaRasterBandData(const HugeImageDataPointer &image, int bandIndex);
    ~OrvaRasterBandData() override;

    // 256 bins over -0.5..65535.5 (bin = high byte) when forced, about 10240
    // samples when approxOk and the band is large; the default histogram
    // otherwise.
    Histogram histogram(bool approxOk, bool force, ProgressReporter *progress) override;
    // A negative width or height means the whole width or height; a region
    // outside the band gives false / an empty matrix. An unscaled read is a
    // view sharing the band's samples; a scaled one is averaged by area.
    bool read(int x, int y, int width, int height, void *data, int outWidth, int outHeight, qint64 lineSpace,
              int pixelSpace) override;
    cv::Mat read(int x, int y, int width, int height, int outWidth, int outHeight) override;
    bool write(int x, int y, const cv::Mat &data) override;
    int dataType() const override;
    // "<file name>:<band index>"; "null" when the image is not a raw one.
    QString identifier() const override;
    bool hasOverviews() const override;

    // The band's matrix. Throws Exception for an index outside the bands or
    // an image that is not a raw one.
    const cv::Mat &img() const;

    int bandIndex;
};
