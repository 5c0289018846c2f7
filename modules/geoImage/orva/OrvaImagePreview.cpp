// Cheap 8-bit views of a raw frame, read straight from the stored bytes: one
// sample cell every few pixels, the top 8 bits of each sample.

#include "modules/geoImage/orva/OrvaImage.h"

#include <algorithm>

namespace {

// The top 8 bits of the sample at (row, column), addressed in the stored
// bytes. The caller keeps row and column inside a frame whose layout fits.
class SampleReader
{
public:
    explicit SampleReader(const OrvaPixelBuffer &buffer)
        : m_bytes(reinterpret_cast<const uchar *>(buffer.data.constData()))
        , m_stride(buffer.stride)
        , m_packed(OrvaPixelFormat::isPacked(buffer.pixelFormat))
        , m_lowBitsFirst(buffer.pixelFormat == OrvaPixelFormat::BayerBGGR12PackedLow)
    {}

    uchar operator()(qint64 row, qint64 column) const
    {
        if (!m_packed)
            return m_bytes[2 * (row * m_stride + column) + 1]; // little-endian high byte
        const uchar *pair = m_bytes + 3 * row * m_stride / 2 + 3 * (column / 2);
        if (column & 1)
            return pair[2];
        // Bits 11..4 of the first pixel of the pair.
        return m_lowBitsFirst ? uchar(((pair[1] & 0x0F) << 4) | (pair[0] >> 4)) : pair[0];
    }

private:
    const uchar *m_bytes;
    qint64 m_stride;
    bool m_packed;
    bool m_lowBitsFirst;
};

struct Grid
{
    int step = 0;
    int columns = 0;
    int rows = 0;
};

Grid gridOf(const OrvaPixelBuffer &buffer, int step, int lowerBound)
{
    const int even = 2 * (step / 2);
    const int side = std::min(buffer.width, buffer.height);
    Grid grid;
    grid.step = std::max(lowerBound, std::min(even, side));
    grid.columns = buffer.width / grid.step;
    grid.rows = buffer.height / grid.step;
    return grid;
}

// R, G, B of the Bayer cell holding (row, column). The cell is taken at even
// coordinates, so that an odd step keeps the colour roles; a cell cut off by
// the last row or column borrows the neighbouring row or column of the same
// colour.
struct Rgb
{
    uchar r, g, b;
};

Rgb bayerCell(const SampleReader &sample, const OrvaPixelBuffer &buffer, qint64 row, qint64 column)
{
    const qint64 y = row & ~qint64(1);
    const qint64 x = column & ~qint64(1);
    const qint64 y1 = y + 1 < buffer.height ? y + 1 : std::max<qint64>(y - 1, 0);
    const qint64 x1 = x + 1 < buffer.width ? x + 1 : std::max<qint64>(x - 1, 0);
    if (OrvaPixelFormat::bayerPattern(buffer.pixelFormat) == 1) // G R / B G
        return {sample(y, x1), sample(y, x), sample(y1, x)};
    return {sample(y1, x1), sample(y, x1), sample(y, x)}; // B G / G R
}

bool usable(const OrvaPixelBuffer &buffer, const char *what)
{
    if (buffer.hasValidLayout())
        return true;
    qWarning("OrvaImage::%s: the pixel data do not fit the frame's geometry", what);
    return false;
}

} // namespace

QImage OrvaImage::fastThumbnail(int step, QList<quint64> *bins) const
{
    const bool mono = isMono();
    if (!mono && !isBayer()) {
        qCritical("Unsupported PixelFormat in OrvaImage::fastThumbnail - returning empty Image");
        return QImage();
    }
    if (!usable(m_buffer, "fastThumbnail"))
        return QImage();
    if (bins && bins->size() < 256) {
        qWarning("OrvaImage::fastThumbnail: the bin list must hold 256 counts");
        bins = nullptr;
    }
    const Grid grid = gridOf(m_buffer, step, 2);
    if (grid.columns < 1 || grid.rows < 1)
        return QImage();
    QImage thumbnail(grid.columns, grid.rows, mono ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (thumbnail.isNull())
        return QImage();
    const SampleReader sample(m_buffer);
    for (int r = 0; r < grid.rows; ++r) {
        uchar *line = thumbnail.scanLine(r);
        const qint64 y = qint64(r) * grid.step;
        for (int c = 0; c < grid.columns; ++c) {
            const qint64 x = qint64(c) * grid.step;
            if (mono) {
                const uchar g = sample(y, x);
                line[c] = g;
                if (bins)
                    ++(*bins)[g];
            } else {
                const Rgb rgb = bayerCell(sample, m_buffer, y, x);
                line[3 * c] = rgb.r;
                line[3 * c + 1] = rgb.g;
                line[3 * c + 2] = rgb.b;
                if (bins) {
                    ++(*bins)[rgb.r];
                    ++(*bins)[rgb.g];
                    ++(*bins)[rgb.b];
                }
            }
        }
    }
    return thumbnail;
}

Histogram OrvaImage::fastHistogram(int step) const
{
    Histogram histogram(256, -0.5, 255.5);
    const bool mono = isMono();
    if (!mono && !isBayer()) {
        qCritical("Unsupported PixelFormat in OrvaImage::fastHistogram - returning empty histogram");
        return histogram;
    }
    if (!usable(m_buffer, "fastHistogram"))
        return histogram;
    const Grid grid = gridOf(m_buffer, step, 1);
    const SampleReader sample(m_buffer);
    quint64 *bins = histogram.bins.data();
    for (int r = 0; r < grid.rows; ++r) {
        const qint64 y = qint64(r) * grid.step;
        for (int c = 0; c < grid.columns; ++c) {
            const qint64 x = qint64(c) * grid.step;
            if (mono) {
                ++bins[sample(y, x)];
            } else {
                const Rgb rgb = bayerCell(sample, m_buffer, y, x);
                ++bins[rgb.r];
                ++bins[rgb.g];
                ++bins[rgb.b];
            }
        }
    }
    return histogram;
}
