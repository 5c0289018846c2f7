#pragma once

#include "modules/geoImage/hugeImage/HugeImageData.h"

#include <QRecursiveMutex>

#include <atomic>
#include <functional>
#include <memory>

// An image whose size and format are known in advance and whose file is
// opened on first need: the first band access, and the band count (so that
// the first read sees the file's real bands). Loads at most once; concurrent
// first accesses load once and the others wait.
//
// The load counts only once the callback has returned: an exception from the
// callback reaches the caller of the access that loaded, the image stays
// unloaded, and the next access loads again.
class LazyImageData : public HugeImageData
{
public:
    using Loader = std::function<HugeImageDataPointer()>;
    // Told the real format and size once the file is open, before the load
    // counts. Runs under the load lock, which other threads wait for; on its
    // own thread it may touch the image again and sees the file's bands.
    using Callback = std::function<void(const QString &, const ImageFormat &, const QSize &)>;

    LazyImageData(const QString &fileName, const QSize &size, const ImageFormat &format, Loader loader,
                  Callback callback);
    ~LazyImageData() override;

    OpenMode openMode() const override { return OpenModeFlag::Read; }
    bool changeOpenMode(OpenMode) override { return false; }
    QSize size() const override;
    QSize preferredBlockSize() const override { return QSize(256, 256); }
    bool hasOverviews() const override { return false; }
    bool buildOverviews(const QList<int> &, ProgressReporter *) override { return false; }
    bool refreshOverviews() override { return false; }
    bool hasGeoTransform() const override { return false; }
    QTransform geoTransform() const override { return QTransform(); }
    bool setGeoTransform(const QTransform &) override { return false; }
    bool hasProjection() const override { return false; }
    QString projection() const override { return QString(); }
    bool setProjection(const QString &) override { return false; }
    QString fileName() const override;
    int rasterBandCount() const override;
    // A band of the loaded image, which it keeps alive.
    HugeRasterBand rasterBand(int index, const HugeImageDataPointer &self) const override;
    QList<Histogram> histograms(const HugeImageDataPointer &self) const override;
    ImageFormat format(const HugeImageDataPointer &self) const override;
    bool hasStatistics(const HugeImageDataPointer &self) const override;

    // The loaded back end, or null before the load.
    HugeImageDataPointer loaded() const;

private:
    // Loads when not yet loaded; null when the load failed (a missing
    // callback included), in which case a later access tries again. Passes
    // on what the callback throws.
    HugeImageDataPointer load() const;

    struct Private;
    std::unique_ptr<Private> d;
};
