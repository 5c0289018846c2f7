#include "engine/RingReading.h"

#include "engine/RingCircle.h"

#include <opencv2/core.hpp>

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

// The figures of one ring of samples s: its mean and variance in one pass,
// its harmonics from its spectrum (real input, packed output).
RingFigures figuresOf(const double *s, int cycles)
{
    RingFigures f;
    f.sampled = true;
    double sum = 0;
    for (int k = 0; k < Samples; ++k)
        sum += s[k];
    const double mean = sum / Samples;
    f.mean = mean;
    double power = 0;
    for (int k = 0; k < Samples; ++k)
        power += (s[k] - mean) * (s[k] - mean);
    f.variance = power / Samples;

    thread_local cv::Mat spectrum;
    cv::dft(cv::Mat(1, Samples, CV_64F, const_cast<double *>(s)), spectrum);
    const double *packed = spectrum.ptr<double>();
    // Harmonic h of the packed spectrum, scaled so that a cosine of amplitude
    // a gives a / 2; none beyond the ring's highest.
    const auto harmonic = [packed](int h) {
        h = std::abs(h);
        if (h < 1 || h >= Samples / 2)
            return std::complex<double>(0.0);
        return std::complex<double>(packed[2 * h - 1], packed[2 * h]) / double(Samples);
    };
    f.first = harmonic(1);
    f.axial = harmonic(2);
    f.cross = harmonic(4);
    if (cycles < 1)
        return f;
    const int n = cycles;
    f.lower2 = harmonic(n - 2);
    f.lower = harmonic(n - 1);
    f.fundamental = harmonic(n);
    f.upper = harmonic(n + 1);
    f.upper2 = harmonic(n + 2);
    f.second = harmonic(2 * n);
    f.third = harmonic(3 * n);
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
        f = figuresOf(s, reading.m_cycles);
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
