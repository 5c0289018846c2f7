#include "engine/RingReading.h"

#include "engine/RingCircle.h"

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
    CrossingCounter(double hysteresis, double halfPeriod)
        : m_hysteresis(hysteresis)
        , m_halfPeriod(halfPeriod)
    {}

    bool counts() const { return m_hysteresis > 0; }

    template<typename Level>
    void start(Level level)
    {
        for (int k = Samples - 1; k >= 0 && m_state == 0; --k) {
            const double u = level(k);
            m_state = u > m_hysteresis ? 1 : u < -m_hysteresis ? -1 : 0;
        }
    }

    void add(int k, double u)
    {
        const bool down = m_state >= 0 && u < -m_hysteresis;
        const bool up = m_state <= 0 && u > m_hysteresis;
        if (!(down || up))
            return;
        m_state = down ? -1 : 1;
        ++m_flips;
        m_turn += ringUnitCircle()[(2 * k) % Samples];
        if (m_lastFlip >= 0)
            m_regular += isRegular(k - m_lastFlip) ? 1 : 0;
        else
            m_firstFlip = k;
        m_lastFlip = k;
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
};

// The figures of one ring of samples s.
RingFigures figuresOf(const double *s, int cycles, int channel)
{
    RingFigures f;
    f.sampled = true;
    double sum = 0;
    for (int k = 0; k < Samples; ++k)
        sum += s[k];
    const double mean = sum / Samples;
    f.mean = mean;
    const auto &w = ringUnitCircle();
    double power = 0;
    std::complex<double> first = 0;
    if (cycles < 1) {
        for (int k = 0; k < Samples; ++k) {
            const double u = s[k] - mean;
            power += u * u;
            first += u * w[k];
        }
    } else {
        const int n = cycles % Samples;
        // Harmonics N - 1, N, N + 1, 2N and 3N at their own positions on the
        // unit circle, stepped modulo the ring.
        const std::array<int, 5> steps{(n + Samples - 1) % Samples, n, (n + 1) % Samples, (2 * n) % Samples,
                                       (3 * n) % Samples};
        std::array<int, 5> at{};
        std::array<std::complex<double>, 5> sums{};
        const bool green = channel == SiemensStarData::Green;
        for (int k = 0; k < Samples; ++k) {
            const double u = s[k] - mean;
            power += u * u;
            if (green)
                first += u * w[k];
            for (std::size_t h = 0; h < steps.size(); ++h) {
                sums[h] += u * w[std::size_t(at[h])];
                at[h] += steps[h];
                if (at[h] >= Samples)
                    at[h] -= Samples;
            }
        }
        f.lower = sums[0] / double(Samples);
        f.fundamental = sums[1] / double(Samples);
        f.upper = sums[2] / double(Samples);
        f.second = sums[3] / double(Samples);
        f.third = sums[4] / double(Samples);
    }
    f.first = first / double(Samples);
    f.variance = power / Samples;
    return f;
}

// The crossings of one green ring whose figures are f.
RingCrossings crossingsOf(const double *s, const RingFigures &f, int cycles)
{
    RingCrossings c;
    const double rawDeviation = std::sqrt(std::max(0.0, f.variance));
    const double deviation = std::sqrt(std::max(0.0, f.variance - RingReading::powerOf(f.first)));
    if (!(deviation > 0) || !std::isfinite(deviation)) {
        // A flat ring crosses nothing, the same at every hysteresis.
        c.steady = true;
        c.rawSteady = true;
        return c;
    }
    const auto &w = ringUnitCircle();
    // The first harmonic's samples: 2 Re(first e^(2 pi i k / Samples)).
    const double a = 2 * f.first.real();
    const double b = 2 * f.first.imag();
    const auto levelled = [&](int k) { return s[k] - f.mean - (a * w[k].real() + b * w[k].imag()); };
    const auto raw = [&](int k) { return s[k] - f.mean; };
    const double halfPeriod = cycles > 0 ? 0.5 * Samples / cycles : 0.0;
    CrossingCounter count(CountHysteresis * deviation, halfPeriod);
    CrossingCounter low(LowHysteresis * deviation, 0);
    CrossingCounter high(HighHysteresis * deviation, 0);
    CrossingCounter rawCount(CountHysteresis * rawDeviation, 0);
    CrossingCounter rawLow(LowHysteresis * rawDeviation, 0);
    CrossingCounter rawHigh(HighHysteresis * rawDeviation, 0);
    for (CrossingCounter *counter : {&count, &low, &high})
        counter->start(levelled);
    for (CrossingCounter *counter : {&rawCount, &rawLow, &rawHigh})
        counter->start(raw);
    for (int k = 0; k < Samples; ++k) {
        const double u = levelled(k);
        count.add(k, u);
        low.add(k, u);
        high.add(k, u);
        const double v = raw(k);
        rawCount.add(k, v);
        rawLow.add(k, v);
        rawHigh.add(k, v);
    }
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

RingReading RingReading::read(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount, int cycles,
                              bool crossingsOfGreen)
{
    RingReading reading;
    reading.m_cycles = std::max(cycles, 0);
    reading.m_ringCount = std::max(ringCount, 0);
    const int n = reading.m_ringCount;
    std::array<const QList<double> *, 3> lists{};
    for (int c = 0; c < 3; ++c) {
        if (!rings[std::size_t(c)])
            continue;
        reading.m_samples[std::size_t(c)] = rings[std::size_t(c)];
        reading.m_figures[std::size_t(c)].assign(std::size_t(n), RingFigures());
        lists[std::size_t(c)] = rings[std::size_t(c)]->constData();
    }
    const bool crossings = crossingsOfGreen && rings[SiemensStarData::Green] && reading.m_cycles > 0;
    if (crossings)
        reading.m_crossings.assign(std::size_t(n), RingCrossings());
    const int entries = 3 * n;
#pragma omp parallel for schedule(dynamic, 4) if (entries >= MinParallelEntries)
    for (int e = 0; e < entries; ++e) {
        const int k = e / 3;
        const int c = e % 3;
        const QList<double> *list = lists[std::size_t(c)];
        if (!list || k >= rings[std::size_t(c)]->size() || list[k].size() < Samples)
            continue;
        const double *s = list[k].constData();
        RingFigures &f = reading.m_figures[std::size_t(c)][std::size_t(k)];
        f = figuresOf(s, reading.m_cycles, c);
        if (crossings && c == SiemensStarData::Green)
            reading.m_crossings[std::size_t(k)] = crossingsOf(s, f, reading.m_cycles);
    }
    return reading;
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
