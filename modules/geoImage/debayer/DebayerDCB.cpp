/*
 * Turns a 16-bit Bayer mosaic into interleaved RGB: debayerDCB splits the image into tiles, and
 * each thread sends its share through DcbTile::run(). A tile copies its samples into float planes,
 * works on them pass by pass and writes its core to the target. The passes hand data on through
 * these shared planes, so their order in run() is part of the method. Green is estimated first,
 * red and blue follow from their differences to green, and the direction map is rebuilt from the
 * current green before each pass that steers by it. Measured greens are never overwritten;
 * measured red and blue are for a while, and return from a saved copy.
 */
#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/debayer/BayerPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// DCB demosaicing on 256 x 256 tiles with a 10-pixel margin, in single
// precision: green by a horizontal/vertical decision, repeated green
// corrections steered by a direction map, colour interpolation, refinement and
// chroma smoothing. Every tile starts from cleared buffers, so the result does
// not depend on how tiles are shared among threads.

namespace {

constexpr int TileSize = 256;
constexpr int Margin = 10;
constexpr int CacheSize = TileSize + 2 * Margin; // 276
constexpr int CachePixels = CacheSize * CacheSize;
constexpr int u = CacheSize; // one cache row
constexpr int EdgeWidth = 6;

// Half-open cache ranges: rowMax and colMax are one past the last position visited. In a very
// small image a maximum can fall below its minimum, and the loops then do nothing.
struct Limits
{
    int rowMin, rowMax, colMin, colMax;
};

// The non-green or the green pixels of one cache row within the limits of a
// pass: count pixels two columns apart from cache index p0.
struct Run
{
    int p0;
    int count;
    int colour; // of the pixels; for green pixels, of their right neighbours
};

// Drops the fraction (1234.9 gives 1234) and saturates at both ends. The range checks must come
// before the cast, because converting a float outside the range of quint16 is undefined.
inline quint16 truncated(float value)
{
    if (!(value >= 1.0f)) // NaN included
        return 0;
    if (value >= 65535.0f)
        return 65535;
    return quint16(value);
}

// std::min and std::max as selects, which vectorise.
inline float lesser(float a, float b)
{
    return b < a ? b : a;
}

inline float greater(float a, float b)
{
    return a < b ? b : a;
}

inline float min4(float a, float b, float c, float d)
{
    return lesser(lesser(a, b), lesser(c, d));
}

inline float max4(float a, float b, float c, float d)
{
    return greater(greater(a, b), greater(c, d));
}

// One thread's tile buffers and the passes over them.
class DcbTile
{
public:
    // Allocates the planes once, so that a thread reuses them for all its tiles. The memory is
    // left uninitialised here; run() clears it before each tile.
    DcbTile(const quint16 *source, qsizetype sourceStep, quint16 *target, qsizetype targetStep, int width, int height,
            quint32 filters)
        : m_source(reinterpret_cast<const uchar *>(source))
        , m_sourceStep(sourceStep)
        , m_target(reinterpret_cast<uchar *>(target))
        , m_targetStep(targetStep)
        , m_width(width)
        , m_height(height)
        , m_storage(new float[size_t(Planes) * CachePixels])
    {
        // The Bayer pattern repeats every two rows and columns, so four entries answer every later
        // colour lookup by parity alone.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                m_colours[2 * r + c] = bayerColor(filters, r, c);
        float *plane = m_storage.get();
        // Hands out consecutive planes of CachePixels floats. The loops below take 4 + 3 + 3 + 2
        // of them, which has to match Planes, or the last plane would run past the allocation.
        auto take = [&plane] {
            float *start = plane;
            plane += CachePixels;
            return start;
        };
        for (float *&p : m_cache)
            p = take();
        for (float *&p : m_h)
            p = take();
        for (float *&p : m_v)
            p = take();
        for (float *&p : m_k)
            p = take();
    }

    // Demosaics the tile whose core starts at image column x0 and row y0. Both must be even, since
    // colourAt() works from cache positions; the caller passes multiples of TileSize.
    void run(int x0, int y0)
    {
        m_x0 = x0;
        m_y0 = y0;
        std::memset(m_storage.get(), 0, sizeof(float) * size_t(Planes) * CachePixels);
        fill();
        edgeFill();
        greenDecision();
        // Saves red and blue while they hold only samples and edge means. This has to follow
        // greenDecision(), which uses m_h[0] and m_h[2] for its horizontal candidates, and precede
        // postProcessing(), which overwrites measured values.
        std::memcpy(m_h[0], m_cache[0], sizeof(float) * CachePixels);
        std::memcpy(m_h[2], m_cache[2], sizeof(float) * CachePixels);
        // correction() replaces every green that nyquist() wrote without reading it, so the three
        // nyquist() calls act on the result only through the map() built between them.
        for (int i = 0; i < 2; ++i) {
            nyquist();
            nyquist();
            nyquist();
            map();
            correction();
        }
        colour();
        postProcessing();
        map();
        secondCorrection();
        map();
        correction();
        colour();
        map();
        correction();
        map();
        correction();
        map();
        // Brings the measured red and blue back before the final interpolation. The colour() call
        // below reads both planes only at sites where that colour was measured, so nothing of the
        // smoothed values enters its estimates.
        std::memcpy(m_cache[0], m_h[0], sizeof(float) * CachePixels);
        std::memcpy(m_cache[2], m_h[2], sizeof(float) * CachePixels);
        colour();
        refinement();
        chromaSmoothing();
        writeOut();
    }

private:
    static constexpr int Planes = 4 + 3 + 3 + 2;

    // Tile origins and the margin are even, so cache and image positions
    // share their parities and with them their colours.
    int colourAt(int i, int j) const { return m_colours[2 * (i & 1) + (j & 1)]; }
    // Starts at the first non-green column at or after colMin; the colours alternate along a row,
    // so every second pixel follows. The count rounds up: from j = 3 with colMax = 274 it is (274
    // - 3 + 1) / 2 = 136, for columns 3, 5 .. 273.
    Run nonGreenRun(int i, const Limits &l) const
    {
        const int j = colourAt(i, l.colMin) == 1 ? l.colMin + 1 : l.colMin;
        return {i * u + j, (l.colMax - j + 1) / 2, colourAt(i, j)};
    }

    // The counterpart for green sites. The row neighbours of a green pixel have the returned
    // colour, its column neighbours the other one, 2 - colour.
    Run greenRun(int i, const Limits &l) const
    {
        const int j = colourAt(i, l.colMin) == 1 ? l.colMin : l.colMin + 1;
        return {i * u + j, (l.colMax - j + 1) / 2, colourAt(i, j + 1)};
    }

    // The cache rows and columns a pass with this border may visit: the
    // border away from the cache's edge and from the image's. The cache's own
    // edge always bounds the pass, so no neighbour read leaves the buffers.
    Limits limits(int border) const
    {
        // Example for border 2, image height 300 and the tile at m_y0 = 256: rowMin is 2, as real
        // image rows lie above, and rowMax is min(274, 10 + 300 - 2 - 256) = 52. The last row
        // visited is cache row 51, which is image row 297, two rows short of the last.
        Limits l;
        l.rowMin = m_y0 == 0 ? Margin + border : border;
        l.colMin = m_x0 == 0 ? Margin + border : border;
        l.rowMax = std::min(CacheSize - border, Margin + m_height - border - m_y0);
        l.colMax = std::min(CacheSize - border, Margin + m_width - border - m_x0);
        return l;
    }

    // Takes image coordinates, not cache coordinates, and reads the mosaic itself; the step is in
    // bytes.
    int sample(int y, int x) const { return reinterpret_cast<const quint16 *>(m_source + y * m_sourceStep)[x]; }

    void fill()
    {
        // With border 0 the range is exactly the part of the cache that lies inside the image.
        // Cache row 0 of a tile at m_y0 = 256 holds image row 246; a tile at 0 starts at cache row
        // 10 instead. Positions outside the image stay 0.
        const Limits l = limits(0);
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const quint16 *in = reinterpret_cast<const quint16 *>(m_source + (m_y0 + i - Margin) * m_sourceStep);
            const int shift = m_x0 - Margin;
            for (int j = l.colMin; j < l.colMax; ++j)
                m_cache[colourAt(i, j)][i * u + j] = in[shift + j];
        }
    }

    // Works in image coordinates and averages source samples, never values filled in earlier, so
    // the order of calls does not matter. The pixel's own channel keeps its sample, and a colour
    // missing from the neighbourhood keeps the 0 of the cleared buffer.
    void edgeFillPixel(int y, int x, int yEnd, int xEnd)
    {
        const int own = colourAt(y, x);
        float sum[3] = {0, 0, 0};
        int count[3] = {0, 0, 0};
        for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, yEnd - 1); ++yy)
            for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, xEnd - 1); ++xx) {
                const int k = colourAt(yy, xx);
                sum[k] += float(sample(yy, xx));
                ++count[k];
            }
        // Converts the image position to a cache index; the tile's origin lands at row and column
        // Margin.
        const int p = (y - m_y0 + Margin) * u + (x - m_x0 + Margin);
        for (int k = 0; k < 3; ++k)
            if (k != own && count[k] > 0)
                m_cache[k][p] = sum[k] / float(count[k]);
    }

    // Pixels within EdgeWidth of the image edge get their missing colours
    // from the 3x3 same-colour mean. This covers the whole cache, margins
    // included, in every tile that reaches the edge zone: the passes read the
    // margins, and a margin pixel left without its missing colours would leak
    // zeros into the tile's core.
    void edgeFill()
    {
        // The part of the image this cache covers, margins included: rows m_y0 - 10 up to m_y0 +
        // 265, cut at the image's edges.
        const int yBegin = std::max(m_y0 - Margin, 0);
        const int xBegin = std::max(m_x0 - Margin, 0);
        const int yEnd = std::min(m_y0 + CacheSize - Margin, m_height);
        const int xEnd = std::min(m_x0 + CacheSize - Margin, m_width);
        for (int y = yBegin; y < yEnd; ++y) {
            if (y < EdgeWidth || y >= m_height - EdgeWidth) {
                for (int x = xBegin; x < xEnd; ++x)
                    edgeFillPixel(y, x, yEnd, xEnd);
                continue;
            }
            for (int x = xBegin; x < std::min(xEnd, EdgeWidth); ++x)
                edgeFillPixel(y, x, yEnd, xEnd);
            // In an image narrower than twice EdgeWidth this range overlaps the one above. The
            // shared pixels are computed twice with the same result.
            for (int x = std::max(xBegin, m_width - EdgeWidth); x < xEnd; ++x)
                edgeFillPixel(y, x, yEnd, xEnd);
        }
    }

    // Builds one set of candidates from row greens and one from column greens, then keeps for each
    // red or blue site the green of the set whose local contrast is closer to that of the mosaic.
    // Each of the three loops must finish all rows before the next starts, because the next one
    // reads the rows above and below.
    void greenDecision()
    {
        const Limits l = limits(2);
        float *G = m_cache[1];
        float *HG = m_h[1], *VG = m_v[1];
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                HG[p] = (G[p - 1] + G[p + 1]) * 0.5f;
                VG[p] = (G[p - u] + G[p + u]) * 0.5f;
            }
        }
        // The opposite colour at each site, from its difference to the candidate green at the four
        // diagonal sites. With HG 100 here, 90 at the diagonals and D 60 there, Hd is (400 - 360 +
        // 240) / 4 = 70.
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
            const int d = 2 - run.colour;
            const float *D = m_cache[d];
            float *Hd = m_h[d], *Vd = m_v[d];
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                const float dSum = D[p - u - 1] + D[p - u + 1] + D[p + u - 1] + D[p + u + 1];
                Hd[p] = (4.0f * HG[p] - HG[p - u - 1] - HG[p - u + 1] - HG[p + u - 1] - HG[p + u + 1] + dSum) * 0.25f;
                Vd[p] = (4.0f * VG[p] - VG[p - u - 1] - VG[p - u + 1] - VG[p + u - 1] - VG[p + u + 1] + dSum) * 0.25f;
            }
        }
        // The same eight positions are compared three times: same-colour sites two steps away and
        // opposite-colour sites on the diagonals. current is the spread of the samples measured
        // there, currentH and currentV the spreads of the colours estimated there.
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
            const int c = run.colour;
            const int d = 2 - c;
            const float *C = m_cache[c], *D = m_cache[d];
            const float *Hc = m_h[c], *Hd = m_h[d], *Vc = m_v[c], *Vd = m_v[d];
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                const float current = max4(C[p - 2 * u], C[p + 2 * u], C[p - 2], C[p + 2])
                    - min4(C[p - 2 * u], C[p + 2 * u], C[p - 2], C[p + 2])
                    + max4(D[p - u - 1], D[p - u + 1], D[p + u - 1], D[p + u + 1])
                    - min4(D[p - u - 1], D[p - u + 1], D[p + u - 1], D[p + u + 1]);
                const float currentH = max4(Hd[p - 2 * u], Hd[p + 2 * u], Hd[p - 2], Hd[p + 2])
                    - min4(Hd[p - 2 * u], Hd[p + 2 * u], Hd[p - 2], Hd[p + 2])
                    + max4(Hc[p - u - 1], Hc[p - u + 1], Hc[p + u - 1], Hc[p + u + 1])
                    - min4(Hc[p - u - 1], Hc[p - u + 1], Hc[p + u - 1], Hc[p + u + 1]);
                const float currentV = max4(Vd[p - 2 * u], Vd[p + 2 * u], Vd[p - 2], Vd[p + 2])
                    - min4(Vd[p - 2 * u], Vd[p + 2 * u], Vd[p - 2], Vd[p + 2])
                    + max4(Vc[p - u - 1], Vc[p - u + 1], Vc[p + u - 1], Vc[p + u + 1])
                    - min4(Vc[p - u - 1], Vc[p - u + 1], Vc[p + u - 1], Vc[p + u + 1]);
                const float horizontal = m_h[1][p];
                const float vertical = m_v[1][p];
                // The smaller deviation wins and a tie goes to the vertical green. With current
                // 40, currentH 55 and currentV 30 the deviations are 15 and 10, so vertical is
                // taken.
                m_cache[1][p] = std::fabs(current - currentH) < std::fabs(current - currentV) ? horizontal : vertical;
            }
        }
    }

    // Sets green to the own sample plus the mean green-minus-colour difference of the four
    // same-colour sites two steps away: C 500, with neighbours averaging G 300 and C 420, gives
    // 380. It works in place, so the sites above and to the left already hold new values, and
    // another scan order would change the result.
    void nyquist()
    {
        const Limits l = limits(2);
        float *G = m_cache[1];
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
            const float *C = m_cache[run.colour];
            // Reads the new values to its left: no simd here.
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                G[p] = (G[p - 2 * u] + G[p + 2 * u] + G[p - 2] + G[p + 2]) * 0.25f + C[p]
                    - (C[p - 2 * u] + C[p + 2 * u] + C[p - 2] + C[p + 2]) * 0.25f;
            }
        }
    }

    // Marks for every pixel which axis has greens closer to its own: 1 for the column, 0 for the
    // row or a tie. Green sites are included because directionWeight() reads them too.
    void map()
    {
        const Limits l = limits(2);
        const float *G = m_cache[1];
        float *M = m_cache[3];
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const int begin = i * u + l.colMin;
            const int end = i * u + l.colMax;
#pragma omp simd
            for (int p = begin; p < end; ++p) {
                // Selects rather than branches, so that the loop vectorises.
                const float left = G[p - 1], right = G[p + 1], up = G[p - u], down = G[p + u];
                const float across = left + right;
                const float along = up + down;
                const float rowLow = right < left ? right : left;
                const float rowHigh = right < left ? left : right;
                const float columnLow = down < up ? down : up;
                const float columnHigh = down < up ? up : down;
                const float smoothRow = rowLow + across < columnLow + along ? 1.0f : 0.0f;
                const float steepRow = rowHigh + across > columnHigh + along ? 1.0f : 0.0f;
                // A pixel brighter than its surroundings is closer to the brighter axis, any other
                // pixel to the darker one. With G 100, left 60, right 70, up 90 and down 95 the
                // mean is 78.75, so smoothRow decides: 60 + 130 < 90 + 185 gives 1, the column.
                M[p] = G[p] > (across + along) * 0.25f ? smoothRow : steepRow;
            }
        }
    }

    // 0 (trust the row) .. 16 (trust the column), from the map around p.
    float directionWeight(int p) const
    {
        // The weights add up to 4 + 4 * 2 + 4 * 1 = 16. Reaching two pixels out is what calls for
        // a border of at least 2; entries that map() does not visit are 0 and count for the row.
        const float *M = m_cache[3];
        return 4.0f * M[p] + 2.0f * (M[p - u] + M[p + u] + M[p - 1] + M[p + 1]) + M[p - 2 * u] + M[p + 2 * u] + M[p - 2]
            + M[p + 2];
    }

    // Blends the row and column means of green by the direction weight: x = 4 with means 100 and
    // 200 gives (12 * 100 + 4 * 200) / 16 = 125. It reads only measured or edge-filled greens
    // beside the site, not the old G[p], so a repeated call changes something only after a new
    // map().
    void correction()
    {
        const Limits l = limits(2);
        float *G = m_cache[1];
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                const float x = directionWeight(p);
                G[p] = ((16.0f - x) * (G[p - 1] + G[p + 1]) * 0.5f + x * (G[p - u] + G[p + u]) * 0.5f) * 0.0625f;
            }
        }
    }

    // Like correction(), but each mean also gets the own colour's offset from its two neighbours
    // on that axis. It follows postProcessing() and so uses the smoothed red and blue. The
    // correction() after it replaces these greens, which leaves their effect to the map() in
    // between.
    void secondCorrection()
    {
        const Limits l = limits(4);
        float *G = m_cache[1];
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
            const float *C = m_cache[run.colour];
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                const float x = directionWeight(p);
                G[p] = ((16.0f - x) * ((G[p - 1] + G[p + 1]) * 0.5f + C[p] - (C[p - 2] + C[p + 2]) * 0.5f)
                        + x * ((G[p - u] + G[p + u]) * 0.5f + C[p] - (C[p - 2 * u] + C[p + 2 * u]) * 0.5f))
                    * 0.0625f;
            }
        }
    }

    // Fills in red and blue by assuming that their difference to green varies slowly. Both loops
    // read a colour only at sites where it was sampled and write it only elsewhere, so the pixels
    // of a row are independent and the pass can be repeated whenever green changes.
    void colour()
    {
        const Limits l = limits(1);
        const float *G = m_cache[1];
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
            float *D = m_cache[2 - run.colour];
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                D[p] = (4.0f * G[p] - G[p - u - 1] - G[p - u + 1] - G[p + u - 1] - G[p + u + 1] + D[p - u - 1]
                        + D[p - u + 1] + D[p + u - 1] + D[p + u + 1])
                    * 0.25f;
            }
        }
        // At a green site one colour lies in the row and the other in the column, so each is
        // interpolated along its own axis.
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = greenRun(i, l);
            const int c = run.colour;
            float *C = m_cache[c], *D = m_cache[2 - c];
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                C[p] = (2.0f * G[p] - G[p - 1] - G[p + 1] + C[p - 1] + C[p + 1]) * 0.5f;
                D[p] = (2.0f * G[p] - G[p - u] - G[p + u] + D[p - u] + D[p + u]) * 0.5f;
            }
        }
    }

    // Smooths red and blue by setting each to its mean over the eight neighbours plus green's
    // offset from its own such mean. Measured sites are overwritten as well, which is why run()
    // keeps a copy.
    void postProcessing()
    {
        const Limits l = limits(2);
        float *R = m_cache[0], *B = m_cache[2];
        const float *G = m_cache[1];
        auto around = [](const float *X, int p) {
            return (X[p - u - 1] + X[p - u] + X[p - u + 1] + X[p - 1] + X[p + 1] + X[p + u - 1] + X[p + u]
                    + X[p + u + 1])
                * 0.125f;
        };
        for (int i = l.rowMin; i < l.rowMax; ++i)
            for (int p = i * u + l.colMin, end = i * u + l.colMax; p < end; ++p) {
                // R and B are updated in place, so these means mix new values above and to the
                // left with old ones below and to the right. The loop has to stay sequential.
                const float g1 = around(G, p);
                const float r1 = around(R, p);
                const float b1 = around(B, p);
                R[p] = r1 + G[p] - g1;
                B[p] = b1 + G[p] - g1;
            }
    }

    // Green over the own colour's ratio along one axis: step is 1 or u.
    static float ratioEstimate(const float *G, const float *C, int p, int step)
    {
        // Five estimates of the ratio: f0 is centred on p, f1 and f2 lie on one side, f3 and f4 on
        // the other. C is read at the sites of its own colour, where refinement() finds the
        // restored samples, so no divisor falls below 2, even in black areas.
        const float f0 = (G[p - step] + G[p + step]) / (2.0f + 2.0f * C[p]);
        const float f1 = 2.0f * G[p - step] / (2.0f + C[p - 2 * step] + C[p]);
        const float f2 = (G[p - step] + G[p - 3 * step]) / (2.0f + 2.0f * C[p - 2 * step]);
        const float f3 = 2.0f * G[p + step] / (2.0f + C[p + 2 * step] + C[p]);
        const float f4 = (G[p + step] + G[p + 3 * step]) / (2.0f + 2.0f * C[p + 2 * step]);
        // Drops the largest and smallest of the four side estimates and averages the other two
        // with f0, so that a single outlier across an edge has no say.
        return (f0 + f1 + f2 + f3 + f4 - max4(f1, f2, f3, f4) - min4(f1, f2, f3, f4)) / 3.0f;
    }

    // Recomputes green at red and blue sites from ratios along both axes, blended by the map that
    // run() rebuilt last. The ratios reach three pixels out, which the border of 4 covers.
    void refinement()
    {
        const Limits l = limits(4);
        float *G = m_cache[1];
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
            const float *C = m_cache[run.colour];
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                const float x = directionWeight(p);
                const float gV = ratioEstimate(G, C, p, u);
                const float gH = ratioEstimate(G, C, p, 1);
                const float value = (2.0f + C[p]) * (x * gV + (16.0f - x) * gH) / 16.0f;
                // Limits the result to the range of the eight surrounding greens. The diagonal
                // ones above are already refined and those below are not, so rows must run in
                // order; within a row no pixel reads another's result.
                const float low = lesser(min4(G[p - u - 1], G[p - u], G[p - u + 1], G[p - 1]),
                                         min4(G[p + 1], G[p + u - 1], G[p + u], G[p + u + 1]));
                const float high = greater(max4(G[p - u - 1], G[p - u], G[p - u + 1], G[p - 1]),
                                           max4(G[p + 1], G[p + u - 1], G[p + u], G[p + u + 1]));
                G[p] = value < low ? low : (value > high ? high : value);
            }
        }
    }

    // Interpolates the differences R - G and B - G instead of the colours and adds green back at
    // the end. The sites are filled in three steps, each relying on the one before: measured
    // differences, the opposite colour at red and blue sites, then both at green sites.
    void chromaSmoothing()
    {
        const float *G = m_cache[1];
        // The whole cache but its outermost ring.
        const Limits all{1, CacheSize - 1, 1, CacheSize - 1};
        for (int i = all.rowMin; i < all.rowMax; ++i) {
            const Run run = nonGreenRun(i, all);
            const float *C = m_cache[run.colour];
            float *K = m_k[run.colour / 2];
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                K[p] = C[p] - G[p];
            }
        }

        const Limits l = limits(3);
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = nonGreenRun(i, l);
            float *K = m_k[(2 - run.colour) / 2];
#pragma omp simd
            for (int n = 0; n < run.count; ++n) {
                const int p = run.p0 + 2 * n;
                // A weight is 1 where the compared differences agree and falls as they diverge:
                // deviations of 2, 1 and 1 give 1 / 5. Weights are always positive, so the
                // division by their sum is defined.
                const float w0 = 1.0f
                    / (1.0f + std::fabs(K[p - u - 1] - K[p + u + 1]) + std::fabs(K[p - u - 1] - K[p - 3 * u - 3])
                       + std::fabs(K[p + u + 1] - K[p - 3 * u - 3]));
                const float w1 = 1.0f
                    / (1.0f + std::fabs(K[p - u + 1] - K[p + u - 1]) + std::fabs(K[p - u + 1] - K[p - 3 * u + 3])
                       + std::fabs(K[p + u - 1] - K[p - 3 * u + 3]));
                const float w2 = 1.0f
                    / (1.0f + std::fabs(K[p + u - 1] - K[p - u + 1]) + std::fabs(K[p + u - 1] - K[p + 3 * u + 3])
                       + std::fabs(K[p - u + 1] - K[p + 3 * u - 3]));
                const float w3 = 1.0f
                    / (1.0f + std::fabs(K[p + u + 1] - K[p - u - 1]) + std::fabs(K[p + u + 1] - K[p + 3 * u - 3])
                       + std::fabs(K[p - u - 1] - K[p + 3 * u + 3]));
                // The factors add up to 1 (1.325 - 0.175 - 0.075 - 0.075), so an area of constant
                // colour difference passes through unchanged.
                const float g0 = 1.325f * K[p - u - 1] - 0.175f * K[p - 3 * u - 3] - 0.075f * K[p - 3 * u - 1]
                    - 0.075f * K[p - u - 3];
                const float g1 = 1.325f * K[p - u + 1] - 0.175f * K[p - 3 * u + 3] - 0.075f * K[p - 3 * u + 1]
                    - 0.075f * K[p - u + 3];
                const float g2 = 1.325f * K[p + u - 1] - 0.175f * K[p + 3 * u - 3] - 0.075f * K[p + 3 * u - 1]
                    - 0.075f * K[p + u - 3];
                const float g3 = 1.325f * K[p + u + 1] - 0.175f * K[p + 3 * u + 3] - 0.075f * K[p + 3 * u + 1]
                    - 0.075f * K[p + u + 3];
                K[p] = (w0 * g0 + w1 * g1 + w2 * g2 + w3 * g3) / (w0 + w1 + w2 + w3);
            }
        }

        // All neighbours read here are red or blue sites. For each plane, one axis holds measured
        // differences and the other those interpolated by the loop above, so that loop must be
        // complete. The two planes do not affect each other.
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            const Run run = greenRun(i, l);
            const int first = run.colour / 2;
            for (int k : {first, 1 - first}) {
                float *K = m_k[k];
#pragma omp simd
                for (int n = 0; n < run.count; ++n) {
                    const int p = run.p0 + 2 * n;
                    const float w0 = 1.0f
                        / (1.0f + std::fabs(K[p - u] - K[p + u]) + std::fabs(K[p - u] - K[p - 3 * u])
                           + std::fabs(K[p + u] - K[p - 3 * u]));
                    const float w1 = 1.0f
                        / (1.0f + std::fabs(K[p + 1] - K[p - 1]) + std::fabs(K[p + 1] - K[p + 3])
                           + std::fabs(K[p - 1] - K[p + 3]));
                    const float w2 = 1.0f
                        / (1.0f + std::fabs(K[p - 1] - K[p + 1]) + std::fabs(K[p - 1] - K[p - 3])
                           + std::fabs(K[p + 1] - K[p - 3]));
                    const float w3 = 1.0f
                        / (1.0f + std::fabs(K[p + u] - K[p - u]) + std::fabs(K[p + u] - K[p + 3 * u])
                           + std::fabs(K[p - u] - K[p + 3 * u]));
                    const float g0 = 0.875f * K[p - u] + 0.125f * K[p - 3 * u];
                    const float g1 = 0.875f * K[p + 1] + 0.125f * K[p + 3];
                    const float g2 = 0.875f * K[p - 1] + 0.125f * K[p - 3];
                    const float g3 = 0.875f * K[p + u] + 0.125f * K[p + 3 * u];
                    K[p] = (w0 * g0 + w1 * g1 + w2 * g2 + w3 * g3) / (w0 + w1 + w2 + w3);
                }
            }
        }

        // Pixels outside these limits keep the red and blue they had before this pass.
        float *R = m_cache[0], *B = m_cache[2];
        for (int i = l.rowMin; i < l.rowMax; ++i)
            for (int p = i * u + l.colMin, end = i * u + l.colMax; p < end; ++p) {
                R[p] = G[p] + m_k[0][p];
                B[p] = G[p] + m_k[1][p];
            }
    }

    // Copies the core without its margin, cut at the image's right and lower edges. Cores do not
    // overlap, so threads can write to the same target without locking.
    void writeOut()
    {
        const int rows = std::min(TileSize, m_height - m_y0);
        const int columns = std::min(TileSize, m_width - m_x0);
        for (int y = 0; y < rows; ++y) {
            quint16 *out = reinterpret_cast<quint16 *>(m_target + (m_y0 + y) * m_targetStep) + 3 * m_x0;
            const int p0 = (Margin + y) * u + Margin;
            for (int x = 0; x < columns; ++x) {
                out[3 * x] = truncated(m_cache[0][p0 + x]);
                out[3 * x + 1] = truncated(m_cache[1][p0 + x]);
                out[3 * x + 2] = truncated(m_cache[2][p0 + x]);
            }
        }
    }

    const uchar *m_source;
    qsizetype m_sourceStep;
    uchar *m_target;
    qsizetype m_targetStep;
    int m_width;
    int m_height;
    int m_colours[4];
    int m_x0 = 0;
    int m_y0 = 0;
    // Owns all planes; the pointers below only point into it.
    std::unique_ptr<float[]> m_storage;
    float *m_cache[4]; // R, G, B, direction map
    float *m_h[3];     // horizontal candidates, later the saved R and B
    float *m_v[3];     // vertical candidates
    float *m_k[2];     // R - G, B - G
};

} // namespace

// Steps are in bytes, and zero or a negative value means tightly packed rows. The source must stay
// unchanged during the call: tiles read up to 10 pixels beyond their core, where another tile may
// already have written its result.
void debayerDCB(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                int targetStep)
{
    const quint32 filters = kernelFilters(source, target, width, height, pattern);
    if (!filters)
        return; // the target stays untouched
    const qsizetype sourceBytes = sourceStep > 0 ? sourceStep : qsizetype(width) * 2;
    const qsizetype targetBytes = targetStep > 0 ? targetStep : qsizetype(width) * 6;
    // Rounds up, so that a remainder gets a tile of its own: a width of 300 gives 2 tiles, the
    // second with a core of 44 columns.
    const int across = (width + TileSize - 1) / TileSize;
    const int down = (height + TileSize - 1) / TileSize;
    const int count = across * down;

#pragma omp parallel if (count > 1)
    {
        // Buffers only for threads that get a tile.
        std::unique_ptr<DcbTile> tile;
#pragma omp for schedule(static)
        for (int n = 0; n < count; ++n) {
            if (!tile)
                tile = std::make_unique<DcbTile>(source, sourceBytes, target, targetBytes, width, height, filters);
            // Tiles are numbered row by row. With across = 2, n = 3 starts at column 256 and row
            // 256.
            tile->run(n % across * TileSize, n / across * TileSize);
        }
    }
}
