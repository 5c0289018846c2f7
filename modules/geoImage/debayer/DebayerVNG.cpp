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

// One term as the pixel loop uses it: sample offsets from the pixel's first
// sample, and per direction all bits set where the term adds to it.
struct Term
{
    int offset1;
    int offset2;
    int weight;
    int lanes[8];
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
        Term t;
        t.offset1 = (term.y1 * width + term.x1) * 3 + k;
        t.offset2 = (term.y2 * width + term.x2) * 3 + k;
        t.weight = term.weight;
        for (int d = 0; d < 8; ++d)
            t.lanes[d] = term.directions >> d & 1 ? -1 : 0;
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

template<typename Sample>
inline void vngPixel(const Sample *pix, const CellCodes &codes, Sample *out)
{
    int gradient[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (const Term &term : codes.terms) {
        const int difference = std::abs(int(pix[term.offset1]) - int(pix[term.offset2])) << term.weight;
        for (int d = 0; d < 8; ++d)
            gradient[d] += difference & term.lanes[d];
    }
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
    for (int d = 0; d < 8; ++d) {
        if (gradient[d] > threshold)
            continue;
        ++count;
        const Sample *neighbour = pix + codes.neighbour[d];
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += ch == own && codes.farOwn[d] ? (int(pix[own]) + int(pix[codes.farOwn[d]])) >> 1 : neighbour[ch];
    }
    constexpr int maximum = std::numeric_limits<Sample>::max();
    for (int ch = 0; ch < 3; ++ch) {
        int value = pix[own];
        if (ch != own)
            value += (sum[ch] - sum[own]) / count;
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
    auto computeRow = [&](int y, Sample *result) {
        const CellCodes *rowCells = cells + 2 * (y & 1);
        const Sample *pix = image + size_t(y) * rowSamples + firstSample;
        Sample *out = result + firstSample;
        for (int x = 2; x < width - 2; ++x, pix += 3, out += 3)
            vngPixel(pix, rowCells[x & 1], out);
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
            for (int y = b.begin; y < b.end; ++y) {
                computeRow(y, ring.data() + size_t(y % 3) * rowSamples);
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
