#include "engine/CentreOffset.h"

#include "engine/RingCircle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

double sideBandRatio(double swing)
{
    return 2 * std::cyl_bessel_j(1.0, swing) / std::cyl_bessel_j(0.0, swing);
}

// 2 J1 / J0 at evenly spaced swings 0 ... MaxSwing, computed once: it grows
// monotonically and smoothly there, so that its inverse reads off the table
// between two neighbours to well under a thousandth of a pixel's offset.
struct RatioTable
{
    static constexpr int Steps = 4096;
    std::array<double, Steps + 1> ratio{};
    RatioTable()
    {
        for (int i = 0; i <= Steps; ++i)
            ratio[std::size_t(i)] = sideBandRatio(CentreOffset::MaxSwing * i / Steps);
    }
};

const RatioTable &ratios()
{
    static const RatioTable table;
    return table;
}

// The side bands' reading of rings first ... last - 1, leaving out the rings
// whose swing would pass MaxSwing at an offset of far pixels.
CentreOffset sideBandsOf(const RingReading &reading, int channel, double ringStep, int first, int last, double minShare,
                         double far)
{
    CentreOffset offset;
    const int n = reading.cycles();
    if (!reading.hasChannel(channel) || n < 2 || !(ringStep > 0))
        return offset;
    first = std::max(first, 0);
    last = std::min(last, reading.ringCount());
    double top = 0;
    for (int k = first; k < last; ++k) {
        if (reading.at(channel, k).sampled)
            top = std::max(top, std::abs(reading.at(channel, k).fundamental));
    }
    if (!(top > 0))
        return offset;
    std::vector<std::pair<std::complex<double>, double>> rings;
    std::complex<double> sum = 0;
    double weights = 0;
    for (int k = first; k < last; ++k) {
        const RingFigures &r = reading.at(channel, k);
        const double a = std::abs(r.fundamental);
        if (!r.sampled || !(a >= minShare * top))
            continue;
        const double radius = (k + 1) * ringStep;
        if (!(n * far / radius < CentreOffset::MaxSwing))
            continue;
        // u / F - conj(l / F): twice the side bands' ratio, turned to the
        // offset's direction.
        const std::complex<double> turn =
            (r.upper * std::conj(r.fundamental) - std::conj(r.lower) * r.fundamental) / (a * a);
        const double ratio = std::abs(turn);
        const double swing = CentreOffset::swingOf(ratio);
        if (!std::isfinite(swing))
            continue;
        const std::complex<double> ringOffset = ratio > 0 ? turn * (swing / ratio) * (radius / n) : 0.0;
        rings.emplace_back(ringOffset, a * a);
        sum += a * a * ringOffset;
        weights += a * a;
    }
    offset.rings = int(rings.size());
    if (offset.rings < CentreOffset::MinRings || !(weights > 0))
        return offset;
    const std::complex<double> q = sum / weights;
    offset.x = q.imag();
    offset.y = q.real();
    double scatter = 0;
    for (const auto &[ring, weight] : rings)
        scatter += weight * std::norm(ring - q);
    offset.error = std::sqrt(scatter / weights / (offset.rings - 1));
    return offset;
}

// What one ring's sweep tells: the swing of its fundamental's phase once
// around it as a turn (as the side bands give it: beta e^(-i phi)), the
// cycles it sweeps more than the count it was taken at, and the power it
// was read with.
struct RingSweep
{
    std::complex<double> turn;
    double slip = 0;
    double weight = 0;
    bool read = false;
};

// The terms of the sweep's fit: a constant and the first harmonics' cosines
// and sines.
constexpr int SweepHarmonics = 3;
constexpr int SweepTerms = 1 + 2 * SweepHarmonics;
// Sweeping a ring costs a few tens of microseconds: more than waking the
// threads takes from four on.
constexpr int MinParallelSweeps = 4;

// Least squares by the normal equations a x = b, solved by elimination with
// partial pivoting; false where they are singular.
bool solve(std::array<std::array<double, SweepTerms>, SweepTerms> &a, std::array<double, SweepTerms> &b)
{
    for (int col = 0; col < SweepTerms; ++col) {
        int pivot = col;
        for (int row = col + 1; row < SweepTerms; ++row) {
            if (std::abs(a[std::size_t(row)][std::size_t(col)]) > std::abs(a[std::size_t(pivot)][std::size_t(col)]))
                pivot = row;
        }
        if (!(std::abs(a[std::size_t(pivot)][std::size_t(col)]) > 0))
            return false;
        std::swap(a[std::size_t(col)], a[std::size_t(pivot)]);
        std::swap(b[std::size_t(col)], b[std::size_t(pivot)]);
        for (int row = col + 1; row < SweepTerms; ++row) {
            const double f = a[std::size_t(row)][std::size_t(col)] / a[std::size_t(col)][std::size_t(col)];
            for (int k = col; k < SweepTerms; ++k)
                a[std::size_t(row)][std::size_t(k)] -= f * a[std::size_t(col)][std::size_t(k)];
            b[std::size_t(row)] -= f * b[std::size_t(col)];
        }
    }
    for (int row = SweepTerms - 1; row >= 0; --row) {
        double v = b[std::size_t(row)];
        for (int k = row + 1; k < SweepTerms; ++k)
            v -= a[std::size_t(row)][std::size_t(k)] * b[std::size_t(k)];
        b[std::size_t(row)] = v / a[std::size_t(row)][std::size_t(row)];
    }
    return true;
}

// The local phase of the ring's fundamental in windows of one period every
// half period, and the phase's step from window to window: rings around a
// point d pixels from the star's centre see its sectors turned by
// N arg(1 + (d / r) e^(i (phi - theta))), whose rate against theta has the
// first harmonic N d / r exactly, with higher ones of (d / r)^k; a
// least-squares fit of a constant (cycles more than n: the slip) and the
// first three harmonics reads it. Windows whose fundamental is faint tell no
// phase, and are left out with their steps. A step stays below half a turn
// while the offset stays below about half the radius.
RingSweep sweepOf(const double *s, double mean, int n)
{
    constexpr int Samples = SiemensStarData::SamplesPerRing;
    RingSweep sweep;
    if (n < CentreOffset::MinSweepCycles || n > Samples / 8)
        return sweep;
    // The phase needs no more than a few samples per period: every stride-th
    // sample, at least MinSamplesPerPeriod per period, the stride a divisor
    // of the period where it is a whole number of samples. A window of one
    // period then sums the fundamental's conjugate and the odd harmonics to
    // nothing; a window of a fraction more would leave a share of them that
    // windows half a period apart all see alike, as a bias of the phase's
    // swing.
    const int period = Samples % n == 0 ? Samples / n : Samples;
    int stride = std::max(1, Samples / (CentreOffset::MinSamplesPerPeriod * n));
    while (period % stride != 0)
        --stride;
    const int count = Samples / stride;
    const auto &circle = ringUnitCircle();
    // The demodulated samples and their running sums over two turns, so that
    // a window may wrap.
    std::vector<std::complex<double>> product(std::size_t(2 * count), 0.0);
    std::vector<std::complex<double>> running(std::size_t(2 * count + 1), 0.0);
    for (int j = 0, at = 0; j < count; ++j) {
        product[std::size_t(j)] = (s[j * stride] - mean) * circle[std::size_t(at)];
        product[std::size_t(j + count)] = product[std::size_t(j)];
        at = int((at + std::int64_t(n) * stride) % Samples);
    }
    for (int j = 0; j < 2 * count; ++j)
        running[std::size_t(j + 1)] = running[std::size_t(j)] + product[std::size_t(j)];
    // The sum from the sample at 0 up to x, the sample at floor(x) taken by
    // the fraction of it that x passes.
    const auto sumTo = [&](double x) {
        const int whole = int(std::floor(x));
        return running[std::size_t(whole)] + (x - whole) * product[std::size_t(whole)];
    };
    const int windows = 2 * n;
    const double length = double(count) / n;
    std::vector<std::complex<double>> local(std::size_t(windows), 0.0);
    std::vector<double> middle(std::size_t(windows), 0.0); // of each window, radians
    double strongest = 0;
    for (int m = 0; m < windows; ++m) {
        const double begin = m * length / 2;
        const std::complex<double> z = sumTo(begin + length) - sumTo(begin);
        local[std::size_t(m)] = z;
        // Sample j stands for the angle 2 pi j / count.
        middle[std::size_t(m)] = 2 * M_PI * (begin + 0.5 * length - 0.5) / count;
        strongest = std::max(strongest, std::abs(z));
    }
    if (!(strongest > 0))
        return sweep;
    std::array<std::array<double, SweepTerms>, SweepTerms> a{};
    std::array<double, SweepTerms> b{};
    int steps = 0;
    for (int m = 0; m < windows; ++m) {
        const std::complex<double> z0 = local[std::size_t(m)];
        const std::complex<double> z1 = local[std::size_t((m + 1) % windows)];
        const double faint = std::min(std::abs(z0), std::abs(z1));
        if (!(faint >= CentreOffset::MinSweepShare * strongest))
            continue;
        const double w = faint * faint;
        // Between the windows' middles, the last and the first across the turn.
        const double from = middle[std::size_t(m)];
        const double to = m + 1 < windows ? middle[std::size_t(m + 1)] : middle[0] + 2 * M_PI;
        const double step = std::arg(z1 * std::conj(z0)) / (to - from);
        const double theta = 0.5 * (from + to);
        std::array<double, SweepTerms> row{};
        row[0] = 1;
        for (int h = 1; h <= SweepHarmonics; ++h) {
            row[std::size_t(2 * h - 1)] = std::cos(h * theta);
            row[std::size_t(2 * h)] = std::sin(h * theta);
        }
        for (int i = 0; i < SweepTerms; ++i) {
            for (int j = 0; j < SweepTerms; ++j)
                a[std::size_t(i)][std::size_t(j)] += w * row[std::size_t(i)] * row[std::size_t(j)];
            b[std::size_t(i)] += w * row[std::size_t(i)] * step;
        }
        sweep.weight += w;
        ++steps;
    }
    if (steps < windows / 2 || !solve(a, b))
        return sweep;
    sweep.slip = b[0];
    sweep.turn = std::complex<double>(b[1], -b[2]);
    sweep.read = true;
    return sweep;
}

// The sweep of the chosen rings at n cycles: each ring's offset with its
// weight, and the rings' median slip.
struct SweptRings
{
    std::vector<std::pair<std::complex<double>, double>> offsets;
    double slip = 0;
};

SweptRings sweepRings(const QList<QList<double>> &samples, const RingReading &reading, int channel,
                      const std::vector<int> &rings, int n, double ringStep)
{
    SweptRings swept;
    // Each ring sweeps on its own; a measurement waits for these, the
    // channels one after another, on one thread otherwise.
    const int count = int(rings.size());
    std::vector<RingSweep> sweeps(rings.size());
#pragma omp parallel for schedule(static, 1) if (count >= MinParallelSweeps)
    for (int i = 0; i < count; ++i) {
        const int k = rings[std::size_t(i)];
        sweeps[std::size_t(i)] = sweepOf(samples.at(k).constData(), reading.at(channel, k).mean, n);
    }
    std::vector<double> slips;
    for (int i = 0; i < count; ++i) {
        const int k = rings[std::size_t(i)];
        const RingSweep &ring = sweeps[std::size_t(i)];
        if (!ring.read)
            continue;
        const double radius = (k + 1) * ringStep;
        swept.offsets.emplace_back(ring.turn * (radius / (n + ring.slip)), ring.weight);
        slips.push_back(ring.slip);
    }
    if (!slips.empty()) {
        const auto middle = slips.begin() + std::ptrdiff_t(slips.size() / 2);
        std::nth_element(slips.begin(), middle, slips.end());
        swept.slip = *middle;
    }
    return swept;
}

} // namespace

CentreOffset CentreOffset::read(const RingReading &reading, int channel, double ringStep, int first, int last,
                                double minShare)
{
    const CentreOffset swept = sweep(reading, channel, ringStep, first, last, minShare);
    // The sweep tells an offset where it stands out of its scatter; then the
    // side bands of rings it would swing past MaxSwing are aliased, and all
    // of them where the rings sweep another count than the reading's (they
    // are another harmonic's). Elsewhere the side bands read as they do,
    // to a few thousandths of a pixel.
    const bool told = swept.isRead() && swept.distance() > SweepMargin * swept.error;
    if (told && swept.slip != 0)
        return swept;
    const CentreOffset near =
        sideBandsOf(reading, channel, ringStep, first, last, minShare, told ? swept.distance() : 0.0);
    return near.isRead() || !told ? near : swept;
}

CentreOffset CentreOffset::sweep(const RingReading &reading, int channel, double ringStep, int first, int last,
                                 double minShare)
{
    CentreOffset offset;
    const int n = reading.cycles();
    if (!reading.hasChannel(channel) || n < MinSweepCycles || !(ringStep > 0))
        return offset;
    first = std::max(first, 0);
    last = std::min(last, reading.ringCount());
    const QList<QList<double>> &samples = *reading.samples(channel);
    last = std::min<int>(last, int(samples.size()));
    // Rings off the star's centre lose their fundamental to the side bands,
    // not their varying power: the rings that vary most are swept, the
    // outermost first, whose offset is the smallest share of their radius.
    double top = 0;
    for (int k = first; k < last; ++k) {
        if (reading.at(channel, k).sampled)
            top = std::max(top, reading.at(channel, k).variance);
    }
    if (!(top > 0))
        return offset;
    std::vector<int> candidates;
    for (int k = last - 1; k >= first; --k) {
        const RingFigures &r = reading.at(channel, k);
        if (r.sampled && r.variance >= minShare * minShare * top)
            candidates.push_back(k);
    }
    const int count = int(candidates.size());
    const int chosen = std::min(count, MaxSweptRings);
    std::vector<int> rings;
    for (int i = 0; i < chosen; ++i)
        rings.push_back(candidates[std::size_t((i * count) / chosen)]);
    SweptRings swept = sweepRings(samples, reading, channel, rings, n, ringStep);
    // Rings whose count slipped off the star's (a spectral peak moved by the
    // offset) are swept again at the star's count, where their windows
    // span its periods.
    const int slip = int(std::lround(swept.slip));
    offset.slip = slip;
    if (slip != 0 && n + slip >= MinSweepCycles)
        swept = sweepRings(samples, reading, channel, rings, n + slip, ringStep);
    std::complex<double> sum = 0;
    double weights = 0;
    for (const auto &[ring, weight] : swept.offsets) {
        sum += weight * ring;
        weights += weight;
    }
    offset.rings = int(swept.offsets.size());
    if (offset.rings < MinRings || !(weights > 0))
        return offset;
    const std::complex<double> q = sum / weights;
    offset.x = q.imag();
    offset.y = q.real();
    double scatter = 0;
    for (const auto &[ring, weight] : swept.offsets)
        scatter += weight * std::norm(ring - q);
    offset.error = std::sqrt(scatter / weights / (offset.rings - 1));
    return offset;
}

double CentreOffset::swingOf(double ratio)
{
    const RatioTable &table = ratios();
    if (!(ratio >= 0) || ratio > table.ratio.back())
        return NaN;
    const auto above = std::lower_bound(table.ratio.cbegin(), table.ratio.cend(), ratio);
    const int i = std::max(int(above - table.ratio.cbegin()), 1);
    const double low = table.ratio[std::size_t(i - 1)];
    const double high = table.ratio[std::size_t(i)];
    const double t = high > low ? (ratio - low) / (high - low) : 0.0;
    return MaxSwing * (i - 1 + t) / RatioTable::Steps;
}
