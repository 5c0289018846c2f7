/*
 * Creates pictures in one of two ways: below four huge pages (8 MiB) QImage allocates for itself,
 * and from there on it wraps an aligned buffer that freeBuffer releases with the last copy.
 */
#include "modules/geoImage/LargePicture.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr size_t hugePage = size_t(2) << 20;

void freeBuffer(void *buffer)
{
    std::free(buffer);
}

} // namespace

QImage newLargePicture(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = ((qsizetype(width) * depth + 31) / 32) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(height);
    if (bytes < 4 * hugePage)
        return QImage(width, height, format);
    // std::aligned_alloc expects a multiple of the alignment: 14745600 bytes become 8 pages.
    const size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void *buffer = std::aligned_alloc(hugePage, rounded);
    if (!buffer)
        return {};
    madvise(buffer, rounded, MADV_HUGEPAGE); // advice only: failure costs speed, not correctness
    QImage picture(static_cast<uchar *>(buffer), width, height, bytesPerLine, format, freeBuffer, buffer);
    // A null picture has not taken over the buffer.
    if (picture.isNull())
        std::free(buffer);
    return picture;
}
