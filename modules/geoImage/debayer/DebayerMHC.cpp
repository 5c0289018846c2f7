#include "modules/geoImage/Debayer.h"

#include <algorithm>

// Gradient-corrected linear 5x5 filters (Malvar, He, Cutler). At the image
// edge missing neighbours are left out and every filter is renormalised over
// the neighbours that exist, so no pixel is invented beyond the image.

namespace {

// Cell types: 0 green in a row with red, 1 red, 2 blue, 3 green in a row with
// blue; indexed by 2 * (row parity) + column parity.
constexpr int cellTypes[4][4] = {
    {1, 0, 3, 2}, // RGGB
    {0, 1, 2, 3}, // GRBG
    {3, 2, 1, 0}, // GBRG
    {2, 3, 0, 1}, // BGGR
};

inline quint16 clamped(int value)
{
    return quint16(std::clamp(value, 0, 65535));
}

class MhcRows
{
public:
    MhcRows(const quint16 *source, qsizetype step, int width, int height)
        : m_base(reinterpret_cast<const uchar *>(source))
        , m_step(step)
        , m_width(width)
        , m_height(height)
    {}

    const quint16 *row(int y) const { return reinterpret_cast<const quint16 *>(m_base + y * m_step); }

    // A neighbour's sample and whether it lies inside the image.
    int at(int y, int x, int &inside) const
    {
        inside = y >= 0 && y < m_height && x >= 0 && x < m_width;
        return inside ? row(y)[x] : 0;
    }

    // Any pixel, the image edge included.
    void edgePixel(int y, int x, int type, quint16 *out) const
    {
        int fW, fE, fN, fS, fWW, fEE, fNN, fSS, f1, f2, f3, f4;
        const int P = row(y)[x];
        const int W = at(y, x - 1, fW), E = at(y, x + 1, fE);
        const int N = at(y - 1, x, fN), S = at(y + 1, x, fS);
        const int WW = at(y, x - 2, fWW), EE = at(y, x + 2, fEE);
        const int NN = at(y - 2, x, fNN), SS = at(y + 2, x, fSS);
        const int D = at(y - 1, x - 1, f1) + at(y - 1, x + 1, f2) + at(y + 1, x - 1, f3) + at(y + 1, x + 1, f4);
        const int nNear = fW + fE + fN + fS;
        const int nFar = fWW + fEE + fNN + fSS;
        const int nDiag = f1 + f2 + f3 + f4;
        const int far = WW + EE + NN + SS;

        if (type == 1 || type == 2) {
            // A single pixel has no neighbour at all; a single row or column
            // has no diagonal neighbours: the missing colour then follows green.
            const int g = nNear ? (2 * (W + E + N + S) + nFar * P - far) / (2 * nNear) : P;
            const int opposite = nDiag ? (4 * D + 3 * (nFar * P - far)) / (4 * nDiag) : g;
            out[1] = clamped(g);
            out[type == 1 ? 0 : 2] = quint16(P);
            out[type == 1 ? 2 : 0] = clamped(opposite);
            return;
        }
        const int fH = fW + fE;
        const int fV = fN + fS;
        const int h = fH
            ? (8 * (W + E) - 2 * (WW + EE) - 2 * D + (2 * (fWW + fEE + nDiag) - fNN - fSS) * P + NN + SS) / (8 * fH)
            : P;
        const int v = fV
            ? (8 * (N + S) - 2 * (NN + SS) - 2 * D + (2 * (fNN + fSS + nDiag) - fWW - fEE) * P + WW + EE) / (8 * fV)
            : P;
        out[1] = quint16(P);
        out[0] = clamped(type == 0 ? h : v);
        out[2] = clamped(type == 0 ? v : h);
    }

private:
    const uchar *m_base;
    qsizetype m_step;
    int m_width;
    int m_height;
};

// A pixel with its whole 5x5 neighbourhood inside the image: the published
// filters. r points at the pixel's column in the five rows around it.
inline void innerPixel(const quint16 *r0, const quint16 *r1, const quint16 *r2, const quint16 *r3, const quint16 *r4,
                       int x, int type, quint16 *out)
{
    const int P = r2[x];
    const int W = r2[x - 1], E = r2[x + 1], N = r1[x], S = r3[x];
    const int WW = r2[x - 2], EE = r2[x + 2], NN = r0[x], SS = r4[x];
    const int D = r1[x - 1] + r1[x + 1] + r3[x - 1] + r3[x + 1];
    if (type == 1 || type == 2) {
        const int far = WW + EE + NN + SS;
        const int g = (4 * P + 2 * (W + E + N + S) - far) / 8;
        const int opposite = (12 * P + 4 * D - 3 * far) / 16;
        out[1] = clamped(g);
        out[type == 1 ? 0 : 2] = quint16(P);
        out[type == 1 ? 2 : 0] = clamped(opposite);
        return;
    }
    const int h = (10 * P + 8 * (W + E) - 2 * (WW + EE) - 2 * D + NN + SS) / 16;
    const int v = (10 * P + 8 * (N + S) - 2 * (NN + SS) - 2 * D + WW + EE) / 16;
    out[1] = quint16(P);
    out[0] = clamped(type == 0 ? h : v);
    out[2] = clamped(type == 0 ? v : h);
}

} // namespace

void debayerMHC(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                int targetStep)
{
    if (!source || !target || width < 1 || height < 1)
        return;
    const int(&types)[4] = cellTypes[pattern >= 1 && pattern <= 3 ? pattern : 0];
    const qsizetype sourceBytes = sourceStep > 0 ? sourceStep : qsizetype(width) * 2;
    const qsizetype targetBytes = targetStep > 0 ? targetStep : qsizetype(width) * 6;
    const MhcRows rows(source, sourceBytes, width, height);
    uchar *targetBase = reinterpret_cast<uchar *>(target);

// Threads only pay off beyond small images.
#pragma omp parallel for schedule(static) if (qint64(width) * height >= 65536)
    for (int y = 0; y < height; ++y) {
        quint16 *out = reinterpret_cast<quint16 *>(targetBase + y * targetBytes);
        const int rowTypes[2] = {types[2 * (y & 1)], types[2 * (y & 1) + 1]};
        if (y < 2 || y >= height - 2 || width < 5) {
            for (int x = 0; x < width; ++x)
                rows.edgePixel(y, x, rowTypes[x & 1], out + 3 * x);
            continue;
        }
        const quint16 *r0 = rows.row(y - 2), *r1 = rows.row(y - 1), *r2 = rows.row(y), *r3 = rows.row(y + 1),
                      *r4 = rows.row(y + 2);
        for (int x = 0; x < 2; ++x)
            rows.edgePixel(y, x, rowTypes[x & 1], out + 3 * x);
        int x = 2;
        for (; x + 1 < width - 2; x += 2) {
            innerPixel(r0, r1, r2, r3, r4, x, rowTypes[0], out + 3 * x);
            innerPixel(r0, r1, r2, r3, r4, x + 1, rowTypes[1], out + 3 * x + 3);
        }
        for (; x < width - 2; ++x)
            innerPixel(r0, r1, r2, r3, r4, x, rowTypes[x & 1], out + 3 * x);
        for (x = width - 2; x < width; ++x)
            rows.edgePixel(y, x, rowTypes[x & 1], out + 3 * x);
    }
}
