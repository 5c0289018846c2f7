#include "modules/geoImage/SampleKernels.h"

#include "modules/geoImage/KernelBlocks.h"
#include "modules/geoImage/SampleRounding.h"
#include "modules/geoImage/debayer/BayerPattern.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <vector>

using SampleRounding::truncTo16;
using SampleRounding::truncTo8;

namespace {

// Below this many samples a parallel region costs more than it saves.
constexpr int kParallelThreshold = 1 << 16;
// Samples per parallel work item of the block kernels; a multiple of the
// vector width, so that only the last item has a tail.
constexpr int kChunk = 1 << 14;

constexpr int kBayerGRBG = 1; // pattern code of working-image format 0
constexpr int kBayerBGGR = 3; // pattern code of working-image format 1

bool allUnit(double r, double g, double b)
{
    return qFuzzyCompare(r, 1.0) && qFuzzyCompare(g, 1.0) && qFuzzyCompare(b, 1.0);
}

// Runs a sequential block function over count samples in chunks divided among
// threads; the result is the same as one call over all samples.
template<typename Function>
void inChunks(int count, Function function)
{
    const int chunks = (count + kChunk - 1) / kChunk;
#pragma omp parallel for schedule(static) if (count >= kParallelThreshold)
    for (int c = 0; c < chunks; ++c) {
        const int begin = c * kChunk;
        function(begin, std::min(kChunk, count - begin));
    }
}

// Long runs meet most sample values many times: a rule evaluated once per
// value and looked up gives the same samples for less.
constexpr int kTableWorthIt = 1 << 16;

template<typename Rule>
std::vector<quint16> tableOf(Rule rule)
{
    std::vector<quint16> table(65536);
#pragma omp parallel for schedule(static)
    for (int v = 0; v < 65536; ++v)
        table[v] = rule(v);
    return table;
}

// Applies a per-value rule to count samples, through a table for long runs.
template<typename Rule>
void mapSamples(const quint16 *source, quint16 *target, int count, Rule rule)
{
    if (count < kTableWorthIt) {
        for (int i = 0; i < count; ++i)
            target[i] = rule(source[i]);
        return;
    }
    const std::vector<quint16> table = tableOf(rule);
    const quint16 *t = table.data();
#pragma omp parallel for schedule(static)
    for (int i = 0; i < count; ++i)
        target[i] = t[source[i]];
}

} // namespace

QString applyColorCorrection(QImage &image, double factorR, double factorG, double factorB)
{
    if (image.format() != QImage::Format_RGB888)
        return QStringLiteral("Cannot apply color correction, because format ist not supported.");
    // The rule of each channel for each of the 256 byte values.
    const double factors[3] = {factorR, factorG, factorB};
    uchar tables[3][256];
    for (int channel = 0; channel < 3; ++channel) {
        for (int v = 0; v < 256; ++v)
            tables[channel][v] = truncTo8(v * factors[channel]);
    }
    const int width = image.width();
    const int height = image.height();
    uchar *bits = image.bits(); // detaches before the threads start
    const qsizetype stride = image.bytesPerLine();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        uchar *pixel = bits + y * stride;
        for (int x = 0; x < width; ++x, pixel += 3) {
            pixel[0] = tables[0][pixel[0]];
            pixel[1] = tables[1][pixel[1]];
            pixel[2] = tables[2][pixel[2]];
        }
    }
    return QString();
}

QString applyColorCorrection(quint16 *samples, int width, int height, int format, double factorR, double factorG,
                             double factorB)
{
    if (allUnit(factorR, factorG, factorB) || width <= 0 || height <= 0)
        return QString();
    if (format == 3) {
        const double factors[3] = {factorR, factorG, factorB};
        KernelBlocks::scaleSamples(samples, qsizetype(width) * height * 3, 0, factors, 3, KernelPath::Vector);
        return QString();
    }
    if (format != 0 && format != 1)
        return QString();
    const double byColour[3] = {factorR, factorG, factorB};
    const quint32 filters = bayerFilters(format == 0 ? kBayerGRBG : kBayerBGGR);
    for (int y = 0; y < height; ++y) {
        const double factors[2] = {byColour[bayerColor(filters, y, 0)], byColour[bayerColor(filters, y, 1)]};
        KernelBlocks::scaleSamples(samples + qsizetype(y) * width, width, 0, factors, 2, KernelPath::Vector);
    }
    return QString();
}

void applyGains(quint16 *samples, int count, const QList<double> &gains)
{
    const int n = int(std::min<qsizetype>(count, gains.size()));
    const double *g = gains.constData();
#pragma omp parallel for schedule(static) if (n >= kParallelThreshold)
    for (int i = 0; i < n; ++i)
        samples[i] = truncTo16(samples[i] * g[i]);
}

void toFixedPointGains(const QList<double> &gains, QList<quint16> &fixedGains, int &shift)
{
    double largest = 0;
    for (double gain : gains)
        largest = std::max(largest, gain); // NaN gains never win
    // log2 of 0 is minus infinity: no positive gain leaves the full 16 bits.
    const double bits = largest > 0 ? 16 - std::ceil(std::log2(largest)) : 16;
    shift = int(std::clamp(bits, 0.0, 16.0));
    const double scale = std::ldexp(1.0, shift);
    fixedGains.reserve(fixedGains.size() + gains.size());
    for (double gain : gains)
        fixedGains.append(SampleRounding::roundTo16(gain * scale));
}

void applyFixedPointGains(quint16 *samples, int count, const QList<quint16> &gains, int shift)
{
    if (shift < 0 || shift > 31) {
        qWarning("applyFixedPointGains(): shift %d outside 0..31", shift);
        return;
    }
    const int n = int(std::min<qsizetype>(count, gains.size()));
    const quint16 *g = gains.constData();
#pragma omp parallel for simd schedule(static) if (n >= kParallelThreshold)
    for (int i = 0; i < n; ++i) {
        // Both factors are below 2^16: the product fits unsigned 32 bits.
        const quint32 value = (quint32(g[i]) * samples[i]) >> shift;
        samples[i] = quint16(std::min<quint32>(value, 0xFFFF));
    }
}

void applyGamma(quint16 *samples, int count, double gamma)
{
    applyGamma(samples, samples, count, gamma);
}

void applyGamma(const quint16 *source, quint16 *target, int count, double gamma)
{
    mapSamples(source, target, count, [gamma](int v) { return truncTo16(std::pow(v / 65535.0, gamma) * 65535.0); });
}

void shiftLeft(quint16 *samples, int count, int bits)
{
    if (bits < 0) {
        qWarning("shiftLeft(): negative shift %d", bits);
        return;
    }
    inChunks(count, [=](int begin, int n) { KernelBlocks::shiftLeft(samples + begin, n, bits, KernelPath::Vector); });
}

void shiftRight(quint16 *samples, int count, int bits)
{
    if (bits < 0) {
        qWarning("shiftRight(): negative shift %d", bits);
        return;
    }
    inChunks(count, [=](int begin, int n) { KernelBlocks::shiftRight(samples + begin, n, bits, KernelPath::Vector); });
}

void rescale(quint16 *samples, int count, quint16 lower, quint16 upper)
{
    if (upper - lower == 65535)
        return;
    if (lower == upper) {
        std::fill(samples, samples + std::max(count, 0), upper);
        return;
    }
    const double factor = 65535.0 / (int(upper) - int(lower));
    inChunks(count, [=](int begin, int n) {
        KernelBlocks::scaleSamples(samples + begin, n, lower, &factor, 1, KernelPath::Vector);
    });
}
