/*
 * Halves pictures in both directions by combining each pair of source rows into one result row.
 * The halfSized overloads pick an 8-bit or 32-bit function by format or depth; these functions
 * check the input and pass a row kernel from KernelBlocks to halve, which creates the target and
 * runs the loop over the rows. On these paths a source under 2 pixels in either direction gives a
 * null picture, as does a depth other than 8 or 32 in the overload with flags.
 */
#include "modules/geoImage/HalfSize.h"

#include "modules/geoImage/KernelBlocks.h"

#include <QtDebug>

namespace {

bool isMono8(const QImage &image)
{
    return image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Grayscale8;
}

// A target for the halved picture, or a null one for sources too small.
QImage halfTarget(const QImage &image)
{
    if (image.width() < 2 || image.height() < 2)
        return QImage();
    // Integer division drops an odd last row or column: 5 x 7 becomes 2 x 3.
    QImage result(image.width() / 2, image.height() / 2, image.format());
    if (image.format() == QImage::Format_Indexed8)
        result.setColorTable(image.colorTable());
    return result;
}

// Calls halveRow(row0, row1, resultRow, resultWidth) for every source row pair.
template<typename Pixel, typename HalveRow>
QImage halve(const QImage &image, bool parallel, HalveRow halveRow)
{
    QImage result = halfTarget(image);
    if (result.isNull())
        return result;
    const int rows = result.height();
    const int width = result.width();
#pragma omp parallel for schedule(static) if (parallel)
    // The last pair is rows 2 * rows - 2 and 2 * rows - 1, which exist for odd heights too. result
    // is not shared yet, so scanLine does not detach inside the threads.
    for (int y = 0; y < rows; ++y) {
        const auto *row0 = reinterpret_cast<const Pixel *>(image.constScanLine(2 * y));
        const auto *row1 = reinterpret_cast<const Pixel *>(image.constScanLine(2 * y + 1));
        halveRow(row0, row1, reinterpret_cast<Pixel *>(result.scanLine(y)), width);
    }
    return result;
}

QImage mono8(const QImage &image, bool parallel, KernelPath path, const char *name)
{
    if (!isMono8(image)) {
        qWarning("%s() called with non 8-bit image", name);
        return QImage();
    }
    return halve<uchar>(image, parallel, [path](const uchar *row0, const uchar *row1, uchar *out, int width) {
        KernelBlocks::halveRowMono8(row0, row1, out, width, path);
    });
}

bool isRgb32(const QImage &image)
{
    // Accepts any 32-bit format, unlike isMono8, which names two formats and so refuses others of
    // 8-bit depth.
    return image.depth() == 32;
}

} // namespace

QImage halfSized(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_Grayscale8:
        return halfSized(image, HalfSizeVectorised);
    case QImage::Format_RGB888:
        // The result stays in the 32-bit format. Unconverted, a 24-bit picture would reach the
        // default case of the overload below and come back null.
        return halfSized(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), HalfSizeVectorised);
    default:
        return image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
}

QImage halfSized(const QImage &image, int flags)
{
    if (image.width() < 2 || image.height() < 2)
        return QImage();
    const bool vectorised = flags & HalfSizeVectorised;
    const bool parallel = flags & HalfSizeParallel;
    // By depth, not by bytes per line over width: 8-bit rows are padded to
    // whole words, so a picture 2 pixels wide would look like 16 bits.
    switch (image.depth()) {
    case 8:
        return vectorised ? halfSized_mono8(image, parallel) : halfSized_mono8_nosse(image, parallel);
    case 32:
        return vectorised ? halfSized_rgb32(image, parallel) : halfSized_rgb32_nosse(image, parallel);
    default:
        return QImage();
    }
}

QImage halfSized_mono8(const QImage &image, bool parallel)
{
    return mono8(image, parallel, KernelPath::Vector, "halfSized_mono8");
}

QImage halfSized_mono8_nosse(const QImage &image, bool parallel)
{
    return mono8(image, parallel, KernelPath::Plain, "halfSized_mono8_nosse");
}

QImage halfSized_rgb32(const QImage &image, bool parallel)
{
    if (!isRgb32(image)) {
        qWarning("halfSized_rgb32() called with non 32-bit image");
        return QImage();
    }
    return halve<quint32>(image, parallel, [](const quint32 *row0, const quint32 *row1, quint32 *out, int width) {
        KernelBlocks::halveRowRgb32Up(row0, row1, out, width, KernelPath::Vector);
    });
}

QImage halfSized_rgb32_nosse(const QImage &image, bool parallel)
{
    if (!isRgb32(image)) {
        qWarning("halfSized_rgb32() called with non 32-bit image");
        return QImage();
    }
    // Not the same kernel on another path, as in the 8-bit pair, but a different function, so
    // equal pixels from both versions should not be assumed.
    return halve<quint32>(image, parallel, KernelBlocks::halveRowRgb32Down);
}
