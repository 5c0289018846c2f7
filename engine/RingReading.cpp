#include "engine/RingReading.h"

#include "engine/RingCircle.h"

#include <memory>

#include <algorithm>
#include <cmath>

namespace {

constexpr int Samples = RingReading::Samples;
// Fewer ring entries cost less than waking the threads.
constexpr int MinParallelEntries = 16;
// The hysteresis of the crossing counts, in deviations of the ring.
constexpr double CountHysteresis = 0.5;
constexpr double LowHysteresis = 0.25;
constexpr double HighHysteresis = 0.75;
// Counts at the low and the high hysteresis that differ by no more than one
// cycle are steady.
constexpr int SteadyCountDifference = 1;

// One hysteresis's count over a closed ring, sample by sample. The state at
// the ring's end starts it, so that the seam counts like any other sample.
class CrossingCounter
{
public:
    CrossingCounter(double hysteresis, double halfPeriod, std::vector<int> *flips = nullptr)
        : m_hysteresis(hysteresis)
        , m_halfPeriod(halfPeriod)
        , m_flipSamples(flips)
    {}

    // Counts the flips of the ring u: the state at the ring's end starts
    // it, then each state waits for the sample that passes the other
    // hysteresis level (either, from none).
    void run(const double *u)
    {
        for (int k = Samples - 1; k >= 0 && m_state == 0; --k)
            m_state = u[k] > m_hysteresis ? 1 : u[k] < -m_hysteresis ? -1 : 0;
        const double low = -m_hysteresis;
        const double high = m_hysteresis;
        int k = 0;
        while (k < Samples) {
            if (m_state > 0) {
                while (k < Samples && !(u[k] < low))
                    ++k;
            } else if (m_state < 0) {
                while (k < Samples && !(u[k] > high))
                    ++k;
            } else {
                while (k < Samples && !(u[k] < low) && !(u[k] > high))
                    ++k;
            }
            if (k == Samples)
                break;
            flip(k, u[k] < low ? -1 : 1);
            ++k;
        }
    }

    int cycles() const { return m_flips / 2; }
    double axis() const { return m_flips > 0 ? std::abs(m_turn) / m_flips : 0.0; }
    double regularShare() const
    {
        if (m_flips == 0)
            return 0;
        const int closing = m_flips > 1 && isRegular(m_firstFlip + Samples - m_lastFlip) ? 1 : 0;
        return double(m_regular + closing) / m_flips;
    }

private:
    void flip(int k, int state)
    {
        m_state = state;
        ++m_flips;
        m_turn += ringUnitCircle()[(2 * k) % Samples];
        if (m_flipSamples)
            m_flipSamples->push_back(k);
        if (m_lastFlip >= 0)
            m_regular += isRegular(k - m_lastFlip) ? 1 : 0;
        else
            m_firstFlip = k;
        m_lastFlip = k;
    }

    bool isRegular(int gap) const
    {
        return std::abs(gap - m_halfPeriod) <= RingReading::RegularGapTolerance * m_halfPeriod;
    }

    double m_hysteresis;
    double m_halfPeriod;
    int m_state = 0;
    int m_flips = 0;
    int m_regular = 0;
    int m_firstFlip = -1;
    int m_lastFlip = -1;
    std::complex<double> m_turn = 0;
    std::vector<int> *m_flipSamples;
};

// The sum of (s - mean) times re + i im over a ring; built for the wider
// vectors too where the processor has them, as the reading spends most of
// its time here.
__attribute__((target_clones("avx512f", "avx2", "default"))) std::complex<double>
productSum(const double *s, double mean, const double *re, const double *im)
{
    double sumRe = 0;
    double sumIm = 0;
#pragma omp simd reduction(+ : sumRe, sumIm)
    for (int k = 0; k < Samples; ++k) {
        const double u = s[k] - mean;
        sumRe += u * re[k];
        sumIm += u * im[k];
    }
    return {sumRe, sumIm};
}

// The ring's mean and variance, in the wider vectors too where the processor
// has them: with one accumulator a sum waits on each addition.
__attribute__((target_clones("avx512f", "avx2", "default"))) double meanOf(const double *s)
{
    double sum = 0;
#pragma omp simd reduction(+ : sum)
    for (int k = 0; k < Samples; ++k)
        sum += s[k];
    return sum / Samples;
}

__attribute__((target_clones("avx512f", "avx2", "default"))) double varianceOf(const double *s, double mean)
{
    double power = 0;
#pragma omp simd reduction(+ : power)
    for (int k = 0; k < Samples; ++k)
        power += (s[k] - mean) * (s[k] - mean);
    return power / Samples;
}

// The harmonics a reading takes, each as a row of the unit circle's values
// at its sample positions, so that a ring's coefficient is one sum of
// products the compiler vectorises: for green 1, 2, 4 and N - 2 ... N + 2,
// 2N, 3N; for red and blue the five the chart's traces read. Built once per
// star's cycles, which the measurements of a star take again and again.
class HarmonicRows
{
public:
    enum Harmonic {
        First,
        Axial,
        Cross,
        Lower2,
        Lower,
        Fundamental,
        Upper,
        Upper2,
        Second,
        Third,
        Count
    };

    explicit HarmonicRows(int cycles)
        : m_cycles(cycles)
        , m_real(std::size_t(Count) * Samples, 0.0)
        , m_imaginary(m_real.size(), 0.0)
    {
        const std::array<int, Count> orders{1,      2,          4,          cycles - 2, cycles - 1,
                                            cycles, cycles + 1, cycles + 2, 2 * cycles, 3 * cycles};
        const auto &circle = ringUnitCircle();
        for (int h = 0; h < Count; ++h) {
            const int order = std::abs(orders[std::size_t(h)]);
            // A harmonic the ring does not hold reads nothing.
            m_present[std::size_t(h)] = order >= 1 && order < Samples / 2 && (h <= Cross || cycles >= 1);
            if (!m_present[std::size_t(h)])
                continue;
            for (int k = 0, at = 0; k < Samples; ++k, at = (at + order) % Samples) {
                m_real[std::size_t(h) * Samples + std::size_t(k)] = circle[std::size_t(at)].real();
                m_imaginary[std::size_t(h) * Samples + std::size_t(k)] = circle[std::size_t(at)].imag();
            }
        }
    }

    int cycles() const { return m_cycles; }

    // Harmonic h of the ring less its mean, scaled so that a cosine of
    // amplitude a gives a / 2.
    std::complex<double> of(const double *s, double mean, Harmonic h) const
    {
        if (!m_present[std::size_t(h)])
            return 0.0;
        return productSum(s, mean, m_real.data() + std::size_t(h) * Samples,
                          m_imaginary.data() + std::size_t(h) * Samples)
            / double(Samples);
    }

    // The rows of the given cycles, built once for the calling thread.
    static const HarmonicRows &of(int cycles)
    {
        thread_local std::unique_ptr<HarmonicRows> rows;
        if (!rows || rows->cycles() != cycles)
            rows = std::make_unique<HarmonicRows>(cycles);
        return *rows;
    }

private:
    int m_cycles;
    std::vector<double> m_real;
    std::vector<double> m_imaginary;
    std::array<bool, Count> m_present{};
};

// The figures of one ring of samples s: its mean and variance, and its
// harmonics (green all of them, red and blue those of the traces, the bars'
// among them: each channel's ring loses its own level under them).
RingFigures figuresOf(const double *s, int cycles, bool green)
{
    RingFigures f;
    f.sampled = true;
    const double mean = meanOf(s);
    f.mean = mean;
    f.variance = varianceOf(s, mean);

    using H = HarmonicRows;
    const HarmonicRows &rows = HarmonicRows::of(std::max(cycles, 0));
    if (green)
        f.first = rows.of(s, mean, H::First);
    f.axial = rows.of(s, mean, H::Axial);
    f.cross = rows.of(s, mean, H::Cross);
    if (cycles < 1)
        return f;
    if (green) {
        f.lower2 = rows.of(s, mean, H::Lower2);
        f.upper2 = rows.of(s, mean, H::Upper2);
    }
    f.lower = rows.of(s, mean, H::Lower);
    f.fundamental = rows.of(s, mean, H::Fundamental);
    f.upper = rows.of(s, mean, H::Upper);
    f.second = rows.of(s, mean, H::Second);
    f.third = rows.of(s, mean, H::Third);
    return f;
}

// The ring s whose figures are f less its mean and first harmonic, by sample.
auto levelledBy(const double *s, const RingFigures &f)
{
    // The first harmonic's samples: 2 Re(first e^(2 pi i k / Samples)).
    const double a = 2 * f.first.real();
    const double b = 2 * f.first.imag();
    return [s, mean = f.mean, a, b, &w = ringUnitCircle()](int k) {
        return s[k] - mean - (a * w[std::size_t(k)].real() + b * w[std::size_t(k)].imag());
    };
}

double levelledDeviation(const RingFigures &f)
{
    return std::sqrt(std::max(0.0, f.variance - RingReading::powerOf(f.first)));
}

// The crossings of one green ring whose figures are f.
RingCrossings crossingsOf(const double *s, const RingFigures &f, int cycles)
{
    RingCrossings c;
    const double rawDeviation = std::sqrt(std::max(0.0, f.variance));
    const double deviation = levelledDeviation(f);
    if (!(deviation > 0) || !std::isfinite(deviation)) {
        // A flat ring crosses nothing, the same at every hysteresis.
        c.steady = true;
        c.rawSteady = true;
        return c;
    }
    const auto levelled = levelledBy(s, f);
    const auto raw = [&](int k) { return s[k] - f.mean; };
    const double halfPeriod = cycles > 0 ? 0.5 * Samples / cycles : 0.0;
    CrossingCounter count(CountHysteresis * deviation, halfPeriod);
    CrossingCounter low(LowHysteresis * deviation, 0);
    CrossingCounter high(HighHysteresis * deviation, 0);
    CrossingCounter rawCount(CountHysteresis * rawDeviation, 0);
    CrossingCounter rawLow(LowHysteresis * rawDeviation, 0);
    CrossingCounter rawHigh(HighHysteresis * rawDeviation, 0);
    thread_local std::vector<double> levelledRing(Samples);
    thread_local std::vector<double> rawRing(Samples);
    double *lev = levelledRing.data();
    double *unlevelled = rawRing.data();
    for (int k = 0; k < Samples; ++k) {
        lev[k] = levelled(k);
        unlevelled[k] = raw(k);
    }
    for (CrossingCounter *counter : {&count, &low, &high})
        counter->run(lev);
    for (CrossingCounter *counter : {&rawCount, &rawLow, &rawHigh})
        counter->run(unlevelled);
    c.cycles = count.cycles();
    c.regularShare = count.regularShare();
    c.steady = low.cycles() - high.cycles() <= SteadyCountDifference;
    c.rawCycles = rawCount.cycles();
    c.rawAxis = rawCount.axis();
    c.rawSteady = rawLow.cycles() - rawHigh.cycles() <= SteadyCountDifference;
    if (!(rawDeviation > 0)) {
        c.rawCycles = 0;
        c.rawAxis = 0;
        c.rawSteady = true;
    }
    return c;
}

} // namespace

bool RingReading::hasChannel(int channel) const
{
    return channel >= 0 && channel < 3 && m_samples[std::size_t(channel)] != nullptr;
}

RingReading RingReading::prepared(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount, int cycles,
                                  bool crossingsOfGreen)
{
    RingReading reading;
    reading.m_cycles = std::max(cycles, 0);
    reading.m_ringCount = std::max(ringCount, 0);
    const int n = reading.m_ringCount;
    for (int c = 0; c < 3; ++c) {
        if (!rings[std::size_t(c)])
            continue;
        reading.m_samples[std::size_t(c)] = rings[std::size_t(c)];
        reading.m_figures[std::size_t(c)].assign(std::size_t(n), RingFigures());
        reading.m_lists[std::size_t(c)] = rings[std::size_t(c)]->constData();
    }
    reading.m_readsCrossings = crossingsOfGreen && rings[SiemensStarData::Green] && reading.m_cycles > 0;
    if (reading.m_readsCrossings)
        reading.m_crossings.assign(std::size_t(n), RingCrossings());
    return reading;
}

void RingReading::readEntry(int channel, int ringIndex)
{
    if (channel < 0 || channel > 2 || ringIndex < 0 || ringIndex >= m_ringCount)
        return;
    const QList<double> *list = m_lists[std::size_t(channel)];
    const int k = ringIndex;
    if (!list || k >= m_samples[std::size_t(channel)]->size() || list[k].size() < Samples)
        return;
    const double *s = list[k].constData();
    RingFigures &f = m_figures[std::size_t(channel)][std::size_t(k)];
    f = figuresOf(s, m_cycles, channel == SiemensStarData::Green);
    if (m_readsCrossings && channel == SiemensStarData::Green)
        m_crossings[std::size_t(k)] = crossingsOf(s, f, m_cycles);
}

RingReading RingReading::read(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount, int cycles,
                              bool crossingsOfGreen)
{
    RingReading reading = prepared(rings, ringCount, cycles, crossingsOfGreen);
    const int entries = 3 * reading.m_ringCount;
#pragma omp parallel for schedule(dynamic, 4) if (entries >= MinParallelEntries)
    for (int e = 0; e < entries; ++e)
        reading.readEntry(e % 3, e / 3);
    return reading;
}

std::vector<int> RingReading::crossingSamples(const QList<double> &ring, const RingFigures &f)
{
    std::vector<int> flips;
    const double deviation = levelledDeviation(f);
    if (ring.size() < Samples || !f.sampled || !(deviation > 0) || !std::isfinite(deviation))
        return flips;
    const auto levelled = levelledBy(ring.constData(), f);
    std::vector<double> u(Samples);
    for (int k = 0; k < Samples; ++k)
        u[std::size_t(k)] = levelled(k);
    CrossingCounter count(CountHysteresis * deviation, 0, &flips);
    count.run(u.data());
    return flips;
}

RingReading RingReading::readGreen(const QList<QList<double>> &rings, int ringCount, int cycles)
{
    return read({nullptr, &rings, nullptr}, ringCount, cycles);
}

void RingReading::rereadChannel(int channel, const QList<QList<double>> &rings)
{
    if (channel < 0 || channel > 2)
        return;
    std::array<const QList<QList<double>> *, 3> one{};
    one[std::size_t(channel)] = &rings;
    RingReading again = read(one, m_ringCount, m_cycles, false);
    m_figures[std::size_t(channel)] = std::move(again.m_figures[std::size_t(channel)]);
    m_samples[std::size_t(channel)] = &rings;
    if (channel == SiemensStarData::Green && m_cycles > 0) {
        again = read(one, m_ringCount, m_cycles, true);
        m_crossings = std::move(again.m_crossings);
    }
}
