#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/debayer/BayerPattern.h"
#include "modules/geoImage/debayer/DisplayPicture.h"

#include <omp.h>

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

// Interpolation by a variable number of gradients: from the bilinear result,
// every pixel two or more pixels inside the image measures brightness
// gradients in eight directions over its 5x5 neighbourhood, keeps the
// directions whose gradient stays below a threshold and corrects its bilinear
// colours by the mean colour differences along them.
//
// Every gradient and every sum is taken from the bilinear result alone. Bands
// of rows therefore run in parallel: a band writes back a row once its own
// later rows no longer need it, and holds its first and last two rows, which
// the neighbouring bands still read, until all bands are done. The result does
// not depend on how the rows are shared among threads.

namespace {

// Directions as (row, column) offsets.
constexpr int Directions[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};

// Gradient terms: compare the neighbours at (y1, x1) and (y2, x2), shift the
// absolute difference left by the weight and add it to the gradient of every
// direction whose bit is set.
struct GradientTerm
{
    int y1, x1, y2, x2, weight, directions;
};

constexpr GradientTerm GradientTerms[64] = {
    {-2, -2, 0, -1, 0, 0x01}, {-2, -2, 0, 0, 1, 0x01},  {-2, -1, -1, 0, 0, 0x01}, {-2, -1, 0, -1, 0, 0x02},
    {-2, -1, 0, 0, 0, 0x03},  {-2, -1, 0, 1, 1, 0x01},  {-2, 0, 0, -1, 0, 0x06},  {-2, 0, 0, 0, 1, 0x02},
    {-2, 0, 0, 1, 0, 0x03},   {-2, 1, -1, 0, 0, 0x04},  {-2, 1, 0, -1, 1, 0x04},  {-2, 1, 0, 0, 0, 0x06},
    {-2, 1, 0, 1, 0, 0x02},   {-2, 2, 0, 0, 1, 0x04},   {-2, 2, 0, 1, 0, 0x04},   {-1, -2, -1, 0, 0, 0x80},
    {-1, -2, 0, -1, 0, 0x01}, {-1, -2, 1, -1, 0, 0x01}, {-1, -2, 1, 0, 1, 0x01},  {-1, -1, -1, 1, 0, 0x88},
    {-1, -1, 1, -2, 0, 0x40}, {-1, -1, 1, -1, 0, 0x22}, {-1, -1, 1, 0, 0, 0x33},  {-1, -1, 1, 1, 1, 0x11},
    {-1, 0, -1, 2, 0, 0x08},  {-1, 0, 0, -1, 0, 0x44},  {-1, 0, 0, 1, 0, 0x11},   {-1, 0, 1, -2, 1, 0x40},
    {-1, 0, 1, -1, 0, 0x66},  {-1, 0, 1, 0, 1, 0x22},   {-1, 0, 1, 1, 0, 0x33},   {-1, 0, 1, 2, 1, 0x10},
    {-1, 1, 1, -1, 1, 0x44},  {-1, 1, 1, 0, 0, 0x66},   {-1, 1, 1, 1, 0, 0x22},   {-1, 1, 1, 2, 0, 0x10},
    {-1, 2, 0, 1, 0, 0x04},   {-1, 2, 1, 0, 1, 0x04},   {-1, 2, 1, 1, 0, 0x04},   {0, -2, 0, 0, 1, 0x80},
    {0, -1, 0, 1, 1, 0x88},   {0, -1, 1, -2, 0, 0x40},  {0, -1, 1, 0, 0, 0x11},   {0, -1, 2, -2, 0, 0x40},
    {0, -1, 2, -1, 0, 0x20},  {0, -1, 2, 0, 0, 0x30},   {0, -1, 2, 1, 1, 0x10},   {0, 0, 0, 2, 1, 0x08},
    {0, 0, 2, -2, 1, 0x40},   {0, 0, 2, -1, 0, 0x60},   {0, 0, 2, 0, 1, 0x20},    {0, 0, 2, 1, 0, 0x30},
    {0, 0, 2, 2, 1, 0x10},    {0, 1, 1, 0, 0, 0x44},    {0, 1, 1, 2, 0, 0x10},    {0, 1, 2, -1, 1, 0x40},
    {0, 1, 2, 0, 0, 0x60},    {0, 1, 2, 1, 0, 0x20},    {0, 1, 2, 2, 0, 0x10},    {1, -2, 1, 0, 0, 0x80},
    {1, -1, 1, 1, 0, 0x88},   {1, 0, 1, 2, 0, 0x08},    {1, 0, 2, -1, 0, 0x40},   {1, 0, 2, 1, 0, 0x10},
};

// One term as the row loop uses it: the rows, column-parity planes and
// plane offsets of its two samples (see PlaneRows), and the directions it
// adds to.
struct Term
{
    int row1, plane1, shift1;
    int row2, plane2, shift2;
    int weight;
    int directionCount;
    int directions[8];
};

// The terms and direction codes of one Bayer cell (row and column parity).
struct CellCodes
{
    int colour;
    std::vector<Term> terms;
    int neighbour[8]; // offset of the neighbour in each direction
    // Offset of the own colour two steps away where the neighbour lacks it, or 0.
    int farOwn[8];
};

CellCodes cellCodes(quint32 filters, int row, int column, int width)
{
    // Offsets keep the parities and stay non-negative.
    auto colourAt = [&](int dy, int dx) { return bayerColor(filters, row + dy + 8, column + dx + 8); };
    CellCodes codes;
    codes.colour = colourAt(0, 0);
    for (const GradientTerm &term : GradientTerms) {
        const int k = colourAt(term.y1, term.x1);
        if (colourAt(term.y2, term.x2) != k)
            continue;
        // Green around a red or blue site: its diagonal pairs two apart say
        // nothing the closer ones do not.
        const int diagonal = colourAt(0, 1) == k && colourAt(1, 0) == k ? 2 : 1;
        if (std::abs(term.y1 - term.y2) == diagonal && std::abs(term.x1 - term.x2) == diagonal)
            continue;
        // Column x + dx lies in the plane of parity q at index j + shift,
        // where x = 2 j + column.
        auto place = [column, k](int dx, int &plane, int &shift) {
            const int q = (column + dx) & 1;
            plane = 2 * k + q;
            shift = (column + dx - q) / 2;
        };
        Term t;
        t.row1 = term.y1;
        t.row2 = term.y2;
        place(term.x1, t.plane1, t.shift1);
        place(term.x2, t.plane2, t.shift2);
        t.weight = term.weight;
        t.directionCount = 0;
        for (int d = 0; d < 8; ++d)
            if (term.directions >> d & 1)
                t.directions[t.directionCount++] = d;
        codes.terms.push_back(t);
    }
    for (int d = 0; d < 8; ++d) {
        const int y = Directions[d][0], x = Directions[d][1];
        codes.neighbour[d] = (y * width + x) * 3;
        codes.farOwn[d] = colourAt(y, x) != codes.colour && colourAt(2 * y, 2 * x) == codes.colour
            ? (y * width + x) * 6 + codes.colour
            : 0;
    }
    return codes;
}

// Five rows of the bilinear image around the row being computed, each split
// into six planes, one per channel and column parity (plane 2 * channel +
// parity, element j of parity q standing for column 2 j + q), so that a term's
// samples for all pixels of one Bayer cell lie side by side and the gradients
// vectorise across pixels.
class PlaneRows
{
public:
    explicit PlaneRows(int width)
        : m_width(width)
        , m_half((width + 1) / 2)
        , m_store(size_t(5) * 6 * size_t(m_half))
    {}

    template<typename Sample>
    void load(const Sample *image, int y)
    {
        const Sample *row = image + size_t(y) * m_width * 3;
        int *planes = m_store.data() + size_t(y % 5) * 6 * m_half;
        for (int x = 0; x < m_width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                planes[(2 * ch + (x & 1)) * m_half + (x >> 1)] = row[3 * x + ch];
    }

    const int *plane(int y, int index) const { return m_store.data() + (size_t(y % 5) * 6 + index) * m_half; }

private:
    int m_width;
    int m_half;
    std::vector<int> m_store;
};

// The gradients of the pixels j = first .. first + count - 1 of one cell
// type in row y (column 2 j + the cell's column parity).
constexpr int ChunkPixels = 64;
inline void gradients(const PlaneRows &planes, const CellCodes &codes, int y, int first, int count,
                      int (&gradient)[8][ChunkPixels])
{
    for (auto &direction : gradient)
        std::fill(direction, direction + count, 0);
    int difference[ChunkPixels];
    for (const Term &term : codes.terms) {
        const int *a = planes.plane(y + term.row1, term.plane1) + first + term.shift1;
        const int *b = planes.plane(y + term.row2, term.plane2) + first + term.shift2;
        const int weight = term.weight;
#pragma omp simd
        for (int i = 0; i < count; ++i)
            difference[i] = std::abs(a[i] - b[i]) << weight;
        for (int n = 0; n < term.directionCount; ++n) {
            int *sum = gradient[term.directions[n]];
#pragma omp simd
            for (int i = 0; i < count; ++i)
                sum[i] += difference[i];
        }
    }
}

// n / count truncated toward zero, for count 1 .. 8 and |n| below 2^24, by
// a multiplication: ceil(2^32 / count) overshoots 1 / count by less than
// 2^-32, too little to carry |n| / count across an integer.
inline int dividedByCount(int n, int count)
{
    static constexpr quint64 reciprocals[9] = {0,
                                               (quint64(1) << 32),
                                               (quint64(1) << 32) / 2,
                                               ((quint64(1) << 32) + 2) / 3,
                                               (quint64(1) << 32) / 4,
                                               ((quint64(1) << 32) + 4) / 5,
                                               ((quint64(1) << 32) + 5) / 6,
                                               ((quint64(1) << 32) + 6) / 7,
                                               (quint64(1) << 32) / 8};
    const quint64 magnitude = quint64(n < 0 ? -qint64(n) : qint64(n));
    const int quotient = int((magnitude * reciprocals[count]) >> 32);
    return n < 0 ? -quotient : quotient;
}

// One pixel from its gradients: the bilinear colours corrected by the mean
// colour differences along the directions below the threshold.
template<typename Sample>
inline void vngPixel(const Sample *pix, const CellCodes &codes, const int (&gradient)[8], Sample *out)
{
    int low = gradient[0], high = gradient[0];
    for (int d = 1; d < 8; ++d) {
        low = std::min(low, gradient[d]);
        high = std::max(high, gradient[d]);
    }
    if (high == 0) {
        out[0] = pix[0];
        out[1] = pix[1];
        out[2] = pix[2];
        return;
    }
    const int threshold = low + (high >> 1);
    const int own = codes.colour;
    int sum[3] = {0, 0, 0};
    int count = 0;
    // Without branches on the gradients, which no predictor can guess.
    for (int d = 0; d < 8; ++d) {
        const int keep = -int(gradient[d] <= threshold);
        count -= keep;
        const Sample *neighbour = pix + codes.neighbour[d];
        int value[3] = {neighbour[0], neighbour[1], neighbour[2]};
        if (codes.farOwn[d])
            value[own] = (int(pix[own]) + int(pix[codes.farOwn[d]])) >> 1;
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += value[ch] & keep;
    }
    constexpr int maximum = std::numeric_limits<Sample>::max();
    for (int ch = 0; ch < 3; ++ch) {
        int value = pix[own];
        if (ch != own)
            value += dividedByCount(sum[ch] - sum[own], count);
        out[ch] = Sample(std::clamp(value, 0, maximum));
    }
}

// Rows begin .. end - 1 of one band; the first two and the last two are held.
struct Band
{
    int begin;
    int end;
    // Slot in the band's hold of row r, or -1 when the band writes it itself.
    int heldSlot(int r) const { return r < begin + 2 ? r - begin : r >= end - 2 ? r - end + 4 : -1; }
};

// The gradient pass over a packed image of three samples per pixel, in place.
template<typename Sample>
void vngPass(Sample *image, int width, int height, quint32 filters)
{
    constexpr int FirstRow = 2;
    const int rows = height - 2 - FirstRow;
    if (rows < 1 || width < 5)
        return;
    CellCodes cells[4];
    for (int cell = 0; cell < 4; ++cell)
        cells[cell] = cellCodes(filters, cell >> 1, cell & 1, width);

    const size_t rowSamples = size_t(width) * 3;
    // Columns 2 .. width - 3 are computed and written back.
    const size_t firstSample = 6;
    const size_t computedSamples = size_t(width - 4) * 3;
    auto computeRow = [&](const PlaneRows &planes, int y, Sample *result) {
        for (int parity = 0; parity < 2; ++parity) {
            const CellCodes &codes = cells[2 * (y & 1) + parity];
            // Columns x = 2 j + parity from 2 to width - 3.
            const int end = (width - 3 - parity) / 2 + 1;
            for (int first = 1; first < end; first += ChunkPixels) {
                const int count = std::min(ChunkPixels, end - first);
                int gradient[8][ChunkPixels];
                gradients(planes, codes, y, first, count, gradient);
                for (int i = 0; i < count; ++i) {
                    const size_t x = size_t(2 * (first + i) + parity);
                    const int pixelGradient[8] = {gradient[0][i], gradient[1][i], gradient[2][i], gradient[3][i],
                                                  gradient[4][i], gradient[5][i], gradient[6][i], gradient[7][i]};
                    vngPixel(image + size_t(y) * rowSamples + 3 * x, codes, pixelGradient, result + 3 * x);
                }
            }
        }
    };

    // Bands of at least four rows; more bands than threads keep every thread
    // busy on a shared machine.
    constexpr int MinBandRows = 8;
    const int bandCount = rows < 2 * MinBandRows ? 1 : std::min(rows / MinBandRows, 4 * omp_get_max_threads());
    auto band = [&](int n) {
        return Band{FirstRow + int(qint64(rows) * n / bandCount), FirstRow + int(qint64(rows) * (n + 1) / bandCount)};
    };
    std::vector<Sample> held(size_t(bandCount) * 4 * computedSamples);

#pragma omp parallel if (bandCount > 1)
    {
        std::vector<Sample> ring(3 * rowSamples);
        PlaneRows planes(width);
#pragma omp for schedule(dynamic)
        for (int n = 0; n < bandCount; ++n) {
            const Band b = band(n);
            Sample *hold = held.data() + size_t(n) * 4 * computedSamples;
            // Row r's result is settled once the band's rows up to r + 2 are
            // computed: no later row of the band reads it any more.
            auto settle = [&](int r) {
                const Sample *result = ring.data() + size_t(r % 3) * rowSamples + firstSample;
                const int slot = b.heldSlot(r);
                Sample *to =
                    slot >= 0 ? hold + size_t(slot) * computedSamples : image + size_t(r) * rowSamples + firstSample;
                std::memcpy(to, result, computedSamples * sizeof(Sample));
            };
            for (int r = b.begin - 2; r < b.begin + 2; ++r)
                planes.load(image, r);
            for (int y = b.begin; y < b.end; ++y) {
                planes.load(image, y + 2);
                computeRow(planes, y, ring.data() + size_t(y % 3) * rowSamples);
                if (y - 2 >= b.begin)
                    settle(y - 2);
            }
            for (int r = std::max(b.end - 2, b.begin); r < b.end; ++r)
                settle(r);
        }
    }
    // The held rows, now that no band reads the bilinear values any more.
    for (int n = 0; n < bandCount; ++n) {
        const Band b = band(n);
        const Sample *hold = held.data() + size_t(n) * 4 * computedSamples;
        for (int r = b.begin; r < b.end; ++r)
            if (const int slot = b.heldSlot(r); slot >= 0)
                std::memcpy(image + size_t(r) * rowSamples + firstSample, hold + size_t(slot) * computedSamples,
                            computedSamples * sizeof(Sample));
    }
}

} // namespace

void debayerVNG(const quint16 *source, quint16 *target, int width, int height, int pattern, int sourceStep,
                int targetStep)
{
    if (targetStep != width * 6) {
        qWarning("Only contiguous(packed) images supported ATM");
        return;
    }
    const quint32 filters = kernelFilters(source, target, width, height, pattern);
    if (!filters)
        return; // the target stays untouched
    debayerBilinear(source, target, width, height, pattern, sourceStep, targetStep);
    vngPass(target, width, height, filters);
}

void debayerVNG8(const uchar *source, uchar *target, int width, int height, int pattern, int sourceStep, int targetStep)
{
    // Checked before anything is written, so that a refused code leaves the
    // target as it was.
    const quint32 filters = kernelFilters(source, target, width, height, pattern);
    if (!filters)
        return;
    const int sourceBytes = sourceStep > 0 ? sourceStep : width;
    const qsizetype targetBytes = targetStep > 0 ? targetStep : qsizetype(width) * 4;
    debayerBilinear8(source, target, width, height, pattern, sourceBytes, int(targetBytes));
    PackedWorkingImage working(target, width, height, targetBytes);
    working.takePicture();
    vngPass(working.data(), width, height, filters);
    working.givePicture();
    if (height >= 3)
        debayerBilinear8(source, target, width, 3, pattern, sourceBytes, int(targetBytes));
}
