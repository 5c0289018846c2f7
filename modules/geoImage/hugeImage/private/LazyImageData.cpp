#include "modules/geoImage/hugeImage/private/LazyImageData.h"

#include "framework/core/Logger.h"

#include <QMutexLocker>

struct LazyImageData::Private
{
    QString fileName;
    Loader loader;
    Callback callback;
    QSize size;
    ImageFormat format;
    // Published with release, read with acquire: readers see null or the
    // fully loaded back end.
    std::atomic<HugeImageData *> data{nullptr};
    HugeImageDataPointer keep; // owns what data points to
    // The back end being loaded, while its callback runs (under the mutex):
    // what the callback gets when it touches this image again.
    HugeImageDataPointer pending;
    // Recursive, so that the callback may touch this image again.
    QRecursiveMutex mutex;
};

LazyImageData::LazyImageData(const QString &fileName, const QSize &size, const ImageFormat &format, Loader loader,
                             Callback callback)
    : d(std::make_unique<Private>())
{
    d->fileName = fileName;
    d->size = size;
    d->format = format;
    d->loader = std::move(loader);
    d->callback = std::move(callback);
}

LazyImageData::~LazyImageData() = default;

HugeImageDataPointer LazyImageData::loaded() const
{
    return HugeImageDataPointer(d->data.load(std::memory_order_acquire));
}

HugeImageDataPointer LazyImageData::load() const
{
    if (HugeImageData *ready = d->data.load(std::memory_order_acquire))
        return HugeImageDataPointer(ready);
    if (!d->callback) {
        LogStream(Log::Error) << "Lazy image" << d->fileName << "has no load callback";
        return {};
    }
    QMutexLocker lock(&d->mutex);
    if (HugeImageData *ready = d->data.load(std::memory_order_acquire))
        return HugeImageDataPointer(ready);
    if (d->pending)
        return d->pending;
    const HugeImageDataPointer fresh = d->loader ? d->loader() : HugeImageDataPointer();
    if (!fresh)
        return {};
    // Published only once the callback has taken the real size and format:
    // what it throws reaches the caller, and the next access loads again.
    d->pending = fresh;
    try {
        d->callback(d->fileName, fresh->format(fresh), fresh->size());
    } catch (...) {
        d->pending.reset();
        throw;
    }
    d->pending.reset();
    d->keep = fresh;
    d->data.store(fresh.data(), std::memory_order_release);
    return fresh;
}

QSize LazyImageData::size() const
{
    const HugeImageDataPointer data = loaded();
    return data ? data->size() : d->size;
}

QString LazyImageData::fileName() const
{
    const HugeImageDataPointer data = loaded();
    return data ? data->fileName() : d->fileName;
}

int LazyImageData::rasterBandCount() const
{
    const HugeImageDataPointer data = load();
    return data ? data->rasterBandCount() : 0;
}

HugeRasterBand LazyImageData::rasterBand(int index, const HugeImageDataPointer &) const
{
    const HugeImageDataPointer data = load();
    return data ? data->rasterBand(index, data) : HugeRasterBand();
}

QList<Histogram> LazyImageData::histograms(const HugeImageDataPointer &) const
{
    const HugeImageDataPointer data = loaded();
    return data ? data->histograms(data) : QList<Histogram>();
}

ImageFormat LazyImageData::format(const HugeImageDataPointer &) const
{
    const HugeImageDataPointer data = loaded();
    return data ? data->format(data) : d->format;
}

bool LazyImageData::hasStatistics(const HugeImageDataPointer &) const
{
    const HugeImageDataPointer data = loaded();
    return data && data->hasStatistics(data);
}
