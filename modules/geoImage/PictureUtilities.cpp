/*
 * Converts, measures and rearranges pictures, and builds masks and turned icons for display. The
 * greyscale, histogram and contrast functions check the pixel format first and then spread the
 * rows over OpenMP threads; those that write in place fetch the pixel pointer once beforehand,
 * which separates the image from its copies. The icon functions differ only in the matrix they
 * hand to transformedIcon, and the centred mask and erase functions share the rectangle of
 * centredRect.
 */
#include "modules/geoImage/PictureUtilities.h"

#include "modules/geoImage/KernelBlocks.h"

#include <QBitmap>
#include <QPainter>
#include <QTransform>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr QRgb kClippedLow = 0xFF00FF00u;  // opaque green
constexpr QRgb kClippedHigh = 0xFFFF1493u; // opaque pink

bool is32Bit(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        || image.format() == QImage::Format_ARGB32_Premultiplied;
}

// Whether byte 0, 1 or 2 of the pixel is 0 or 255, by the carry tricks that
// find a zero byte in a word (the alpha byte replaced by a harmless value).
inline bool hasClippedColourByte(quint32 pixel)
{
    // Subtracting 1 from a zero byte borrows and sets its top bit, while ~v rules out bytes that
    // had the bit already. A borrow can also flag a byte of 1 above a zero byte, which does not
    // matter for a yes or no answer.
    const auto hasZeroByte = [](quint32 v) { return ((v - 0x01010101u) & ~v & 0x80808080u) != 0; };
    const quint32 colour = (pixel & 0x00FFFFFFu) | 0x01000000u;
    // Inverting turns 255 into 0, so the same test finds it. For 0xFF80FF10 the inverted colour is
    // 0x7F00EF, whose middle byte is zero.
    return hasZeroByte(colour) || hasZeroByte((~pixel & 0x00FFFFFFu) | 0x01000000u);
}

inline int greyOf(QRgb pixel)
{
    // The weights add up to 32, so white stays 255 and no clamp is needed. Red 200, green 100 and
    // blue 50 give 4050 >> 5 = 126.
    return (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) >> 5;
}

// The source's pixmaps of every mode, state and size, each transformed.
QIcon transformedIcon(const QIcon &icon, const QTransform &matrix)
{
    QIcon result;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        for (QIcon::State state : {QIcon::On, QIcon::Off}) {
            // Only sizes the icon reports are carried over, so an icon that reports none comes
            // back empty.
            for (const QSize &size : icon.availableSizes(mode, state)) {
                const QImage image = icon.pixmap(size, mode, state).toImage();
                result.addPixmap(QPixmap::fromImage(image.transformed(matrix, Qt::FastTransformation)), mode, state);
            }
        }
    }
    return result;
}

QRect centredRect(QSize size, double fx, double fy)
{
    const int w = size.width();
    const int h = size.height();
    // Half of the remaining width goes to the left: 200 pixels with fx 0.5 give left 50 and width
    // 100. Fractions of a pixel are cut off.
    return QRect(int(w * (1 - fx) * 0.5), int(h * (1 - fy) * 0.5), int(w * fx), int(h * fy));
}

} // namespace

QImage toGrayscale(const QImage &image)
{
    if (!is32Bit(image)) {
        qWarning("toGrayscale() called with non 32-bit image");
        return QImage();
    }
    QImage result(image.size(), QImage::Format_Grayscale8);
    const int width = image.width();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *out = result.scanLine(y);
#pragma omp simd
        for (int x = 0; x < width; ++x)
            out[x] = uchar(greyOf(in[x]));
    }
    return result;
}

void makeGrayscale(QImage &image)
{
    if (!is32Bit(image)) {
        qWarning("makeGrayscale() called with non 32-bit image");
        return;
    }
    const int width = image.width();
    uchar *bits = image.bits(); // detaches before the threads start
    // The threads find their rows from this pointer and stride, so none of them calls a QImage
    // method that could detach.
    const qsizetype stride = image.bytesPerLine();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(bits + y * stride);
#pragma omp simd
        for (int x = 0; x < width; ++x) {
            const int grey = greyOf(row[x]);
            // qRgb sets alpha to 255, so any transparency is lost.
            row[x] = qRgb(grey, grey, grey);
        }
    }
}

QList<Histogram> histograms(const QImage &image)
{
    // Byte offsets of red, green and blue in a pixel (only the first for grey).
    std::array<int, 3> offsets = {0, 0, 0};
    int pixelBytes = 1;
    int count = 3;
    if (is32Bit(image)) {
        offsets = {2, 1, 0}; // 0xAARRGGBB in memory: B, G, R, A
        pixelBytes = 4;
    } else if (image.format() == QImage::Format_RGB888) {
        offsets = {0, 1, 2};
        pixelBytes = 3;
    } else if (image.format() == QImage::Format_Grayscale8) {
        count = 1;
    } else {
        return {};
    }
    const int width = image.width();
    // Channel c occupies the entries from c * 256 on, in the order red, green, blue.
    std::vector<quint64> totals(size_t(count) * 256, 0);
#pragma omp parallel
    {
        // Each thread counts into its own bins; they are summed at the end.
        std::vector<quint64> bins(size_t(count) * 256, 0);
        quint64 *const first = bins.data();
        quint64 *const second = first + 256;
        quint64 *const third = second + 256;
#pragma omp for schedule(static)
        for (int y = 0; y < image.height(); ++y) {
            const uchar *pixel = image.constScanLine(y);
            // A grey picture has a single block of 256 bins, so it must not reach the
            // three-channel loop below.
            if (count == 1) {
                for (int x = 0; x < width; ++x)
                    ++first[pixel[x]];
                continue;
            }
            for (int x = 0; x < width; ++x, pixel += pixelBytes) {
                ++first[pixel[offsets[0]]];
                ++second[pixel[offsets[1]]];
                ++third[pixel[offsets[2]]];
            }
        }
#pragma omp critical
        // The threads add to the same totals, so they take turns; without this, counts would be
        // lost.
        for (size_t i = 0; i < bins.size(); ++i)
            totals[i] += bins[i];
    }
    QList<Histogram> result;
    for (int c = 0; c < count; ++c) {
        // 256 bins over a span of 256 are each 1 wide, so every byte value lies in the middle of
        // its bin.
        Histogram histogram(256, -0.5, 255.5);
        std::copy_n(totals.begin() + c * 256, 256, histogram.bins.begin());
        result.append(histogram);
    }
    return result;
}

void stretchContrast(QImage &image, bool stretch, bool markClipped)
{
    if (!is32Bit(image)) {
        qWarning("stretchContrast() called with non 32-bit image");
        return;
    }
    if (!stretch && !markClipped)
        return;
    const int width = image.width();
    const int height = image.height();
    uchar *bits = image.bits(); // detaches before the threads start
    const qsizetype stride = image.bytesPerLine();

    // The stretch of every byte value.
    uchar table[256] = {};
    if (stretch) {
        // The start values are the reverse of a range, so the first colour byte seen replaces
        // both.
        int lo = 255;
        int hi = 0;
#pragma omp parallel for schedule(static) reduction(min : lo) reduction(max : hi)
        for (int y = 0; y < height; ++y) {
            // Inside the loop lo and hi are the thread's own copies, which the reduction merges
            // afterwards, so the rows need no lock.
            KernelBlocks::colourByteRange(reinterpret_cast<const quint32 *>(bits + y * stride), width, &lo, &hi,
                                          KernelPath::Vector);
        }
        // Nothing to stretch: the full range already, or a single value
        // (whose stretch would divide by zero).
        if ((hi == 255 && lo == 0) || hi == lo)
            return;
        // The line (v - h) * g + h equals (v - lo) * g, which takes lo to 0 and hi to 255. With lo
        // 50 and hi 200, g is 1.7 and h about 121.4, so 125 maps to 127.5 and is stored as 127. g
        // is 1 only for the full range, which has already returned, so 1 - g is not zero.
        const double g = -255.0 / (lo - hi);
        const double h = -lo * g / (1 - g);
        for (int v = 0; v < 256; ++v)
            table[v] = uchar(std::clamp(int((v - h) * g + h), 0, 255));
    }

#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        auto *pixels = reinterpret_cast<quint32 *>(bits + y * stride);
        for (int x = 0; x < width; ++x) {
            const quint32 p = pixels[x];
            // Tests the original bytes, so values that merely reach 0 or 255 through the stretch
            // are not marked.
            if (markClipped && hasClippedColourByte(p)) {
                // The first clipped colour byte (B, G, R) decides; the bytes
                // before it would be stretched and then overwritten anyway.
                int shift = 0;
                // Stops within the three colour bytes because hasClippedColourByte has found one
                // there. For 0xFF80FF10 it passes 0x10 and stops at 0xFF, which gives pink.
                while (((p >> shift) & 0xFF) != 0 && ((p >> shift) & 0xFF) != 0xFF)
                    shift += 8;
                pixels[x] = ((p >> shift) & 0xFF) == 0 ? kClippedLow : kClippedHigh;
            } else if (stretch) {
                // The alpha byte is kept and each colour byte goes through the table, which is
                // filled only when stretch is set.
                pixels[x] = (p & 0xFF000000u) | quint32(table[(p >> 16) & 0xFF]) << 16
                    | quint32(table[(p >> 8) & 0xFF]) << 8 | table[p & 0xFF];
            }
        }
    }
}

void flipVertically(QImage &image)
{
    const int height = image.height();
    const size_t stride = size_t(image.bytesPerLine());
    uchar *bits = image.bits();
    std::vector<uchar> spare(stride);
    // Swaps rows from the outside in, and the middle row of an odd height stays: with 5 rows, 0
    // changes with 4 and 1 with 3. Whole lines are copied, padding included, so the pixel format
    // does not matter.
    for (int i = 0; i < height / 2; ++i) {
        uchar *top = bits + i * stride;
        uchar *bottom = bits + (height - 1 - i) * stride;
        std::memcpy(spare.data(), top, stride);
        std::memcpy(top, bottom, stride);
        std::memcpy(bottom, spare.data(), stride);
    }
}

QImage rotated180(const QImage &image)
{
    // Negates both axes; QImage::transformed shifts the result back to the origin, so no
    // translation is given.
    return image.transformed(QTransform(-1, 0, 0, -1, 0, 0), Qt::FastTransformation);
}

QIcon rotatedIcon(const QIcon &icon)
{
    // Maps (x, y) to (-y, x). With y pointing down, a point to the right moves to the bottom,
    // which is a clockwise quarter turn.
    return transformedIcon(icon, QTransform(0, 1, -1, 0, 0, 0));
}

QIcon rotatedIconCounterClockwise(const QIcon &icon)
{
    // Maps (x, y) to (y, -x), the inverse of the matrix in rotatedIcon.
    return transformedIcon(icon, QTransform(0, -1, 1, 0, 0, 0));
}

QIcon mirroredIcon(const QIcon &icon, int orientation)
{
    // Negating x swaps left and right; the vertical case negates y. Any other orientation value
    // yields an empty icon.
    if (orientation == Qt::Horizontal)
        return transformedIcon(icon, QTransform(-1, 0, 0, 1, 0, 0));
    if (orientation == Qt::Vertical)
        return transformedIcon(icon, QTransform(1, 0, 0, -1, 0, 0));
    return QIcon();
}

void setCentredMask(QPixmap &pixmap, double fraction)
{
    setCentredMask(pixmap, fraction, fraction);
}

void setCentredMask(QPixmap &pixmap, double fx, double fy)
{
    QBitmap mask(pixmap.size());
    // A new QBitmap has undefined contents, so it is cleared to transparent before the opaque
    // rectangle is drawn.
    mask.fill(Qt::color0);
    {
        // The inner scope ends the painter, so the drawing is finished before the bitmap is used
        // as a mask.
        QPainter painter(&mask);
        painter.fillRect(centredRect(pixmap.size(), fx, fy), Qt::color1);
    }
    pixmap.setMask(mask);
}

void eraseOutside(QPainter &painter, const QPixmap &pixmap, const QRect &rect)
{
    const int w = pixmap.width();
    const int h = pixmap.height();
    const QPoint corner = pixmap.rect().bottomRight();
    // Four overlapping strips, left, top, bottom and right, surround the rectangle. QRect includes
    // both of its corner points, so the strips also take the outermost rows and columns of rect
    // itself. The coordinates start at (0, 0), so the painter must have the pixmap's origin there.
    painter.eraseRect(QRect(QPoint(0, 0), QPoint(rect.left(), h)));
    painter.eraseRect(QRect(QPoint(0, 0), QPoint(w, rect.top())));
    painter.eraseRect(QRect(QPoint(0, rect.bottom()), corner));
    painter.eraseRect(QRect(rect.topRight(), corner));
}

void eraseOutsideCentred(QPainter &painter, const QPixmap &pixmap, double fx, double fy)
{
    eraseOutside(painter, pixmap, centredRect(pixmap.size(), fx, fy));
}
