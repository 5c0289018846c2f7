#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/debayer/BayerPattern.h"
#include "modules/geoImage/debayer/CieLab.h"
#include "modules/geoImage/debayer/DisplayPicture.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

// Adaptive homogeneity-directed demosaicing (Hirakawa, Parks) in integer
// arithmetic: every tile is interpolated once along rows and once along
// columns, both candidates go to CIELab, and each pixel takes the candidate
// whose neighbourhood is the more homogeneous. The outer three rows and
// columns get the 3x3 same-colour mean instead.
//
// Tiles read only the source mosaic and write only their own core, so they
// run in parallel and the result does not depend on the number of threads.

namespace {

constexpr int TileSize = 256;
// Tiles overlap by 6: each selects 250 rows and columns from offset 3, so the
// cores of neighbouring tiles meet without a gap.
constexpr int TileStep = 250;
constexpr int TilePixels = TileSize * TileSize;
constexpr int EdgeWidth = 3;

template<typename Sample>
struct AhdImage
{
    const uchar *source;
    qsizetype sourceStep;
    Sample *target; // three samples per pixel
    qsizetype targetStep;
    int width;
    int height;
    quint32 filters;

    const Sample *sourceRow(int y) const { return reinterpret_cast<const Sample *>(source + y * sourceStep); }
    Sample *targetRow(int y) const
    {
        return reinterpret_cast<Sample *>(reinterpret_cast<uchar *>(target) + y * targetStep);
    }
    int colour(int y, int x) const { return bayerColor(filters, y, x); }
};

template<typename Sample>
inline Sample clamped(int value)
{
    return Sample(std::clamp(value, 0, int(std::numeric_limits<Sample>::max())));
}

// The outer rows and columns: own sample in its channel, each other colour
// the mean of that colour in the 3x3 neighbourhood inside the image, 0 where
// the neighbourhood has none (a single row has no third colour), so that no
// channel keeps what the caller's buffer held.
template<typename Sample>
void edgePass(const AhdImage<Sample> &image)
{
    const int w = image.width;
    const int h = image.height;
    auto pixel = [&image, w, h](int y, int x) {
        unsigned sum[3] = {0, 0, 0};
        unsigned count[3] = {0, 0, 0};
        for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, h - 1); ++yy) {
            const Sample *row = image.sourceRow(yy);
            for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, w - 1); ++xx) {
                const int k = image.colour(yy, xx);
                sum[k] += row[xx];
                ++count[k];
            }
        }
        const int own = image.colour(y, x);
        Sample *out = image.targetRow(y) + 3 * x;
        for (int k = 0; k < 3; ++k)
            out[k] = k == own ? image.sourceRow(y)[x] : count[k] ? Sample(sum[k] / count[k]) : Sample(0);
    };
#pragma omp parallel for schedule(static) if (qint64(w) * h >= 65536)
    for (int y = 0; y < h; ++y) {
        if (y < EdgeWidth || y >= h - EdgeWidth) {
            for (int x = 0; x < w; ++x)
                pixel(y, x);
            continue;
        }
        for (int x = 0; x < std::min(EdgeWidth, w); ++x)
            pixel(y, x);
        for (int x = std::max(w - EdgeWidth, EdgeWidth); x < w; ++x)
            pixel(y, x);
    }
}

// One thread's tile buffers and the passes over them. Positions are relative
// to the tile's top-left pixel.
template<typename Sample>
class AhdTile
{
public:
    explicit AhdTile(const AhdImage<Sample> &image)
        : m_image(image)
        , m_candidates(new Sample[size_t(2) * TilePixels * 3])
        , m_lab(new qint16[size_t(2) * 3 * TilePixels]())
        , m_homogeneity(new quint8[size_t(2) * TilePixels])
        , m_tables(cieLabTables())
    {}

    void run(int top, int left)
    {
        m_top = top;
        m_left = left;
        // Only tiles at the image's edge read candidates and counts that they
        // do not compute (as 0); inside the image every value a pass reads was
        // written by an earlier pass of the same tile. The Lab buffer is
        // cleared once per call: entries left from an earlier tile never
        // reach a selected pixel, and cleared ones keep even those defined.
        if (top == 0 || left == 0 || top + TileSize > m_image.height - 2 || left + TileSize > m_image.width - 2) {
            std::memset(m_candidates.get(), 0, sizeof(Sample) * size_t(2) * TilePixels * 3);
            std::memset(m_homogeneity.get(), 0, size_t(2) * TilePixels);
        }
        greenCandidates();
        colourCandidates(0);
        colourCandidates(1);
        homogeneity();
        select();
    }

private:
    Sample *candidate(int direction, int y, int x) const
    {
        return m_candidates.get() + (size_t(direction) * TilePixels + size_t(y - m_top) * TileSize + (x - m_left)) * 3;
    }
    // One plane (0 L, 1 a, 2 b) of a direction's CIELab values.
    qint16 *lab(int direction, int plane, int y, int x) const
    {
        return m_lab.get() + size_t(direction * 3 + plane) * TilePixels + size_t(y - m_top) * TileSize + (x - m_left);
    }

    // Green at the red and blue sites, once from the row and once from the
    // column: the mean of the two greens corrected by the own colour's second
    // difference, limited to the range of those greens.
    void greenCandidates()
    {
        const int yEnd = std::min(m_top + TileSize, m_image.height - 2);
        const int xEnd = std::min(m_left + TileSize, m_image.width - 2);
        for (int y = std::max(m_top, 2); y < yEnd; ++y) {
            int x = m_left + (m_image.colour(y, m_left) == 1 ? 1 : 0);
            if (x < 2)
                x += 2;
            const Sample *r0 = m_image.sourceRow(y - 2), *r1 = m_image.sourceRow(y - 1), *r2 = m_image.sourceRow(y),
                         *r3 = m_image.sourceRow(y + 1), *r4 = m_image.sourceRow(y + 2);
            Sample *across = candidate(0, y, x);
            Sample *along = candidate(1, y, x);
            for (; x < xEnd; x += 2, across += 6, along += 6) {
                const int p = r2[x];
                const int left = r2[x - 1], right = r2[x + 1];
                const int h = ((left + p + right) * 2 - r2[x - 2] - r2[x + 2]) >> 2;
                across[1] = Sample(std::clamp(h, std::min(left, right), std::max(left, right)));
                const int up = r1[x], down = r3[x];
                const int v = ((up + p + down) * 2 - r0[x] - r4[x]) >> 2;
                along[1] = Sample(std::clamp(v, std::min(up, down), std::max(up, down)));
            }
        }
    }

    // Red and blue of one direction's candidates from the colour differences
    // to its greens, then the candidate's CIELab.
    void colourCandidates(int direction)
    {
        const int yEnd = std::min(m_top + TileSize - 1, m_image.height - 1);
        const int xEnd = std::min(m_left + TileSize - 1, m_image.width - 1);
        constexpr int u = 3 * TileSize; // one buffer row, in samples
        for (int y = m_top + 1; y < yEnd; ++y) {
            const Sample *above = m_image.sourceRow(y - 1), *row = m_image.sourceRow(y),
                         *below = m_image.sourceRow(y + 1);
            const int colours[2] = {m_image.colour(y, 0), m_image.colour(y, 1)};
            // The colour below a green site: the same for the whole row.
            const int belowGreen = m_image.colour(y + 1, colours[0] == 1 ? 0 : 1);
            Sample *c = candidate(direction, y, m_left + 1);
            qint16 *lightness = lab(direction, 0, y, m_left + 1);
            qint16 *redGreen = lab(direction, 1, y, m_left + 1);
            qint16 *yellowBlue = lab(direction, 2, y, m_left + 1);
            for (int x = m_left + 1, i = 0; x < xEnd; ++x, ++i, c += 3) {
                const int own = colours[x & 1];
                const int p = row[x];
                if (own == 1) {
                    const int k = belowGreen;
                    const int rowSum = row[x - 1] + row[x + 1] - c[-3 + 1] - c[3 + 1];
                    const int columnSum = above[x] + below[x] - c[-u + 1] - c[u + 1];
                    c[2 - k] = clamped<Sample>(p + (rowSum >> 1));
                    c[k] = clamped<Sample>(p + (columnSum >> 1));
                } else {
                    const int diagonal = above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1];
                    const int greens = c[-u - 3 + 1] + c[-u + 3 + 1] + c[u - 3 + 1] + c[u + 3 + 1];
                    c[2 - own] = clamped<Sample>(c[1] + ((diagonal - greens + 1) >> 2));
                }
                c[own] = Sample(p);
                qint16 value[3];
                scaledLab(m_tables, c[0], c[1], c[2], value);
                lightness[i] = value[0];
                redGreen[i] = value[1];
                yellowBlue[i] = value[2];
            }
        }
    }

    // For each direction, how many of the four neighbours lie within the
    // smaller of the two directions' spreads in lightness and in colour.
    // Colour distances are squared in unsigned 32-bit arithmetic.
    void homogeneity()
    {
        const int yEnd = std::min(m_top + TileSize - 2, m_image.height);
        const int count = std::min(m_left + TileSize - 2, m_image.width) - (m_left + 2);
        constexpr int u = TileSize;
        for (int y = m_top + 2; y < yEnd; ++y) {
            const qint16 *L0 = lab(0, 0, y, m_left + 2), *A0 = lab(0, 1, y, m_left + 2), *B0 = lab(0, 2, y, m_left + 2);
            const qint16 *L1 = lab(1, 0, y, m_left + 2), *A1 = lab(1, 1, y, m_left + 2), *B1 = lab(1, 2, y, m_left + 2);
            quint8 *count0 = m_homogeneity.get() + size_t(y - m_top) * TileSize + 2;
            quint8 *count1 = count0 + TilePixels;
            auto lightness = [](const qint16 *L, int i, int n) { return std::abs(L[i] - L[i + n]); };
            auto colour = [](const qint16 *A, const qint16 *B, int i, int n) {
                const quint32 a = quint32(A[i] - A[i + n]), b = quint32(B[i] - B[i + n]);
                return a * a + b * b;
            };
#pragma omp simd
            for (int i = 0; i < count; ++i) {
                const int l0Left = lightness(L0, i, -1), l0Right = lightness(L0, i, 1);
                const int l0Up = lightness(L0, i, -u), l0Down = lightness(L0, i, u);
                const int l1Left = lightness(L1, i, -1), l1Right = lightness(L1, i, 1);
                const int l1Up = lightness(L1, i, -u), l1Down = lightness(L1, i, u);
                const quint32 c0Left = colour(A0, B0, i, -1), c0Right = colour(A0, B0, i, 1);
                const quint32 c0Up = colour(A0, B0, i, -u), c0Down = colour(A0, B0, i, u);
                const quint32 c1Left = colour(A1, B1, i, -1), c1Right = colour(A1, B1, i, 1);
                const quint32 c1Up = colour(A1, B1, i, -u), c1Down = colour(A1, B1, i, u);
                const int lLimit = std::min(std::max(l0Left, l0Right), std::max(l1Up, l1Down));
                const quint32 cLimit = std::min(std::max(c0Left, c0Right), std::max(c1Up, c1Down));
                count0[i] = quint8((l0Left <= lLimit && c0Left <= cLimit) + (l0Right <= lLimit && c0Right <= cLimit)
                                   + (l0Up <= lLimit && c0Up <= cLimit) + (l0Down <= lLimit && c0Down <= cLimit));
                count1[i] = quint8((l1Left <= lLimit && c1Left <= cLimit) + (l1Right <= lLimit && c1Right <= cLimit)
                                   + (l1Up <= lLimit && c1Up <= cLimit) + (l1Down <= lLimit && c1Down <= cLimit));
            }
        }
    }

    // The tile's core: the candidate whose 3x3 neighbourhood is the more
    // homogeneous, their mean where both are equally so.
    void select()
    {
        const int yEnd = std::min(m_top + TileSize - 3, m_image.height - 3);
        const int count = std::min(m_left + TileSize - 3, m_image.width - 3) - (m_left + 3);
        constexpr int u = TileSize;
        int choice[TileSize]; // > 0 horizontal, < 0 vertical, 0 both
        for (int y = m_top + 3; y < yEnd; ++y) {
            const quint8 *h0 = m_homogeneity.get() + size_t(y - m_top) * TileSize + 3;
            const quint8 *h1 = h0 + TilePixels;
#pragma omp simd
            for (int i = 0; i < count; ++i) {
                const int sum0 = h0[i - u - 1] + h0[i - u] + h0[i - u + 1] + h0[i - 1] + h0[i] + h0[i + 1]
                    + h0[i + u - 1] + h0[i + u] + h0[i + u + 1];
                const int sum1 = h1[i - u - 1] + h1[i - u] + h1[i - u + 1] + h1[i - 1] + h1[i] + h1[i + 1]
                    + h1[i + u - 1] + h1[i + u] + h1[i + u + 1];
                choice[i] = sum0 - sum1;
            }
            const Sample *across = candidate(0, y, m_left + 3);
            const Sample *along = candidate(1, y, m_left + 3);
            Sample *out = m_image.targetRow(y) + 3 * (m_left + 3);
            for (int i = 0; i < count; ++i, across += 3, along += 3, out += 3) {
                if (choice[i] != 0) {
                    const Sample *chosen = choice[i] > 0 ? across : along;
                    out[0] = chosen[0];
                    out[1] = chosen[1];
                    out[2] = chosen[2];
                } else {
                    for (int k = 0; k < 3; ++k)
                        out[k] = Sample((int(across[k]) + int(along[k])) >> 1);
                }
            }
        }
    }

    const AhdImage<Sample> &m_image;
    std::unique_ptr<Sample[]> m_candidates; // horizontal, then vertical
    std::unique_ptr<qint16[]> m_lab;        // likewise
    std::unique_ptr<quint8[]> m_homogeneity;
    const CieLabTables &m_tables;
    int m_top = 0;
    int m_left = 0;
};

template<typename Sample>
void demosaic(const AhdImage<Sample> &image)
{
    edgePass(image);
    const int across = (image.width + TileStep - 1) / TileStep;
    const int down = (image.height + TileStep - 1) / TileStep;
    const int count = across * down;
#pragma omp parallel if (count > 1)
    {
        // Buffers only for threads that get a tile with a core.
        std::unique_ptr<AhdTile<Sample>> tile;
#pragma omp for schedule(static)
        for (int n = 0; n < count; ++n) {
            const int top = n / across * TileStep;
            const int left = n % across * TileStep;
            if (top + EdgeWidth >= image.height - EdgeWidth || left + EdgeWidth >= image.width - EdgeWidth)
                continue; // nothing to select: the edge pass covers it
            if (!tile)
                tile = std::make_unique<AhdTile<Sample>>(image);
            tile->run(top, left);
        }
    }
}

} // namespace

void debayerAHD(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                int targetStep)
{
    if (targetStep != 0 && targetStep != width * 6) {
        qWarning("Only contiguous(packed) images supported ATM");
        return;
    }
    const quint32 filters = kernelFilters(source, target, width, height, pattern);
    if (!filters)
        return; // the target stays untouched
    const AhdImage<quint16> image{reinterpret_cast<const uchar *>(source),
                                  sourceStep > 0 ? sourceStep : qsizetype(width) * 2,
                                  target,
                                  qsizetype(width) * 6,
                                  width,
                                  height,
                                  filters};
    demosaic(image);
}

void debayerAHD8(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep, int targetStep)
{
    const quint32 filters = kernelFilters(source, target, width, height, pattern);
    if (!filters)
        return; // the target stays untouched
    const qsizetype sourceBytes = sourceStep > 0 ? sourceStep : width;
    PackedWorkingImage working(target, width, height, targetStep > 0 ? targetStep : qsizetype(width) * 4);
    // The CIELab tables take the 8-bit values as they are, unscaled, as the
    // method defines it.
    const AhdImage<uchar> image{source, sourceBytes, working.data(), qsizetype(width) * 3, width, height, filters};
    demosaic(image);
    working.givePicture();
    if (height >= 3)
        debayerBilinear8(source, target, width, 3, pattern, int(sourceBytes), targetStep);
}
