#include "engine/StarEvidence.h"

#include "engine/SiemensStarData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;
// Fewer rings cost less than waking the threads.
constexpr int MinParallelRings = 16;
// The hysteresis of the crossing count, in standard deviations of the
// ring: half of one for the count, a quarter and three quarters to see
// whether the count depends on it.
constexpr double CountHysteresis = 0.5;
constexpr double LowHysteresis = 0.25;
constexpr double HighHysteresis = 0.75;
// Counts at the two that differ by no more than one cycle are steady: clean
// edges cross either band at once; noise crosses the narrow one more often.
constexpr int SteadyCountDifference = 1;

// cos and sin of 2 pi k / Samples, built once.
const std::array<std::complex<double>, Samples> &unitCircle()
{
    static const std::array<std::complex<double>, Samples> table = [] {
        std::array<std::complex<double>, Samples> t{};
        for (int k = 0; k < Samples; ++k)
            t[k] = std::polar(1.0, -2 * M_PI * k / Samples);
        return t;
    }();
    return table;
}

struct RingFigures
{
    double fundamentalShare = 0; // of the varying power, at the star's frequency
    double fundamental = 0;      // power at the star's frequency
    double second = 0;           // power at twice the star's frequency
    // Power per harmonic of what the other harmonics hold on average: the
    // noise floor under the ones above.
    double floor = 0;
    double mean = 0;
    double deviation = 0;  // standard deviation of the samples; 0 for a flat or broken ring
    int crossedCycles = 0; // half the mean crossings
    // The count does not depend on the hysteresis: the ring crosses clean
    // edges, not noise.
    bool steady = false;
};

// Half the number of times the closed ring crosses its mean by more than
// the hysteresis. With axis, also how much the crossings gather on one
// line through the centre: the mean of exp(2i angle) over them, whose
// length is 1 when all lie on two opposite points and 0 when they spread
// evenly or in four directions.
int crossedCycles(const double *s, double mean, double hysteresis, double *axis = nullptr)
{
    if (axis)
        *axis = 0;
    if (!(hysteresis > 0))
        return 0;
    // The state at the end of the ring starts the count, so that the seam
    // counts like any other sample.
    int state = 0;
    for (int k = Samples - 1; k >= 0 && state == 0; --k) {
        const double u = s[k] - mean;
        state = u > hysteresis ? 1 : u < -hysteresis ? -1 : 0;
    }
    int flips = 0;
    std::complex<double> turn = 0;
    for (int k = 0; k < Samples; ++k) {
        const double u = s[k] - mean;
        const bool down = state >= 0 && u < -hysteresis;
        const bool up = state <= 0 && u > hysteresis;
        if (down || up) {
            state = down ? -1 : 1;
            ++flips;
            if (axis)
                turn += unitCircle()[(2 * k) % Samples];
        }
    }
    if (axis && flips > 0)
        *axis = std::abs(turn) / flips;
    return flips / 2;
}

double ringMean(const double *s)
{
    double sum = 0;
    for (int k = 0; k < Samples; ++k)
        sum += s[k];
    return sum / Samples;
}

double ringDeviation(const double *s, double mean)
{
    double power = 0;
    for (int k = 0; k < Samples; ++k)
        power += (s[k] - mean) * (s[k] - mean);
    return std::sqrt(power / Samples);
}

RingFigures measureRing(const QList<double> &ring, int cycles)
{
    RingFigures f;
    if (ring.size() < Samples)
        return f;
    const double *s = ring.constData();
    const double mean = ringMean(s);
    const double deviation = ringDeviation(s, mean);
    f.mean = mean;
    if (!(deviation > 0) || !std::isfinite(deviation))
        return f;
    // The ring's harmonics at the star's frequency N and at 2N.
    const auto &circle = unitCircle();
    std::complex<double> first = 0;
    std::complex<double> twice = 0;
    const int step = cycles % Samples;
    const int stepTwice = (2 * cycles) % Samples;
    for (int k = 0, at = 0, atTwice = 0; k < Samples; ++k) {
        const double u = s[k] - mean;
        first += u * circle[at];
        twice += u * circle[atTwice];
        at = (at + step) % Samples;
        atTwice = (atTwice + stepTwice) % Samples;
    }
    // Power as the variance a sinusoid of that amplitude has: A^2 / 2 with A = 2 |X| / Samples.
    const auto power = [](std::complex<double> x) { return 2 * std::norm(x) / (double(Samples) * Samples); };
    f.fundamental = power(first);
    f.second = power(twice);
    constexpr int Harmonics = Samples / 2 - 1;
    f.floor = std::max(0.0, deviation * deviation - f.fundamental - f.second) / (Harmonics - 2);
    f.fundamentalShare = std::min(1.0, f.fundamental / (deviation * deviation));
    f.deviation = deviation;
    f.crossedCycles = crossedCycles(s, mean, CountHysteresis * deviation);
    const int low = crossedCycles(s, mean, LowHysteresis * deviation);
    const int high = crossedCycles(s, mean, HighHysteresis * deviation);
    f.steady = low - high <= SteadyCountDifference;
    return f;
}

int medianOf(std::vector<int> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

StarEvidence StarEvidence::judge(const QList<QList<double>> &rings, const QList<double> &modulation, double cycles)
{
    StarEvidence evidence;
    Figures &f = evidence.m_figures;
    const int n = int(rings.size());
    if (n < 1 || !std::isfinite(cycles) || cycles < 1) {
        evidence.m_finding = QStringLiteral("the base ring shows no star cycles");
        return evidence;
    }
    const int star = int(std::lround(cycles));
    f.cycles = star;

    std::vector<RingFigures> figures(static_cast<std::size_t>(n));
#pragma omp parallel for schedule(dynamic, 4) if (n >= MinParallelRings)
    for (int i = 0; i < n; ++i)
        figures[std::size_t(i)] = measureRing(rings.at(i), star);

    const auto modulationOf = [&modulation](int i) {
        return i < modulation.size() && std::isfinite(modulation.at(i)) ? modulation.at(i) : 0.0;
    };
    const double tolerance = std::max(1.0, CycleTolerance * star);
    const auto sameCycles = [&](int i) { return std::abs(figures[std::size_t(i)].crossedCycles - star) <= tolerance; };
    const auto showsStar = [&](int i) {
        const double share = figures[std::size_t(i)].fundamentalShare;
        return share >= MinFundamentalShare || (share >= MinCountedShare && sameCycles(i));
    };

    // The band: the longest run of rings that show the star, a single ring
    // that does not (noise, a flaw of the chart) within it. It reaches the
    // base ring unless the outer rings pass the star's rim.
    int first = n;
    int last = n;
    for (int i = n - 1; i >= 0;) {
        if (!showsStar(i)) {
            --i;
            continue;
        }
        int start = i;
        for (int j = i, misses = 0; j >= 0 && misses < 2; --j) {
            if (showsStar(j)) {
                start = j;
                misses = 0;
            } else {
                ++misses;
            }
        }
        if (i + 1 - start > last - first) {
            first = start;
            last = i + 1;
        }
        i = start - 1;
    }
    f.band = last - first;
    int same = 0;
    double bandModulation = 0;
    double bandDeviation = 0;
    double fundamentals = 0;
    double seconds = 0;
    for (int i = first; i < last; ++i) {
        same += sameCycles(i) ? 1 : 0;
        bandModulation = std::max(bandModulation, modulationOf(i));
        const RingFigures &r = figures[std::size_t(i)];
        bandDeviation = std::max(bandDeviation, r.deviation);
        // Noise adds the same to every harmonic: what stands above it counts.
        fundamentals += std::max(0.0, r.fundamental - r.floor);
        seconds += std::max(0.0, r.second - r.floor);
    }
    // Inward of the band, toward higher frequencies: the strongest
    // modulation, and the strongest clean pattern of other cycles. Rings of
    // a radius below N / pi pixels (a ring step of one pixel) lie beyond the
    // Nyquist frequency, where the pixels alias the star into patterns of
    // any cycles and contrast: they are not asked.
    double innerModulation = 0;
    double strayDeviation = 0;
    for (int i = 0; i < first; ++i) {
        if ((i + 1) * M_PI < star)
            continue;
        innerModulation = std::max(innerModulation, modulationOf(i));
        const RingFigures &r = figures[std::size_t(i)];
        // Pixel noise on a small ring crosses about once a pixel of arc.
        const bool coarse = r.crossedCycles <= MaxStrayCyclesPerRing * (i + 1);
        const bool marked = modulationOf(i) >= StarEvidence::MinStrayModulation;
        if (r.steady && coarse && marked && r.crossedCycles > 0 && !sameCycles(i))
            strayDeviation = std::max(strayDeviation, r.deviation);
    }
    f.sameCycleShare = f.band > 0 ? double(same) / f.band : 0;
    f.innerModulation = bandModulation > 0 ? innerModulation / bandModulation : (innerModulation > 0 ? 1.0 : 0.0);
    f.strayPattern = bandDeviation > 0 ? strayDeviation / bandDeviation : 0;
    f.evenHarmonic = fundamentals > 0 ? std::sqrt(seconds / fundamentals) : 0;
    f.baseModulation = modulationOf(n - 1);

    // The clean crossings further out and further in, for the spokes of a
    // star off its centre.
    std::vector<int> outer;
    std::vector<int> middle;
    for (int i = n / 4; i < n; ++i) {
        const RingFigures &r = figures[std::size_t(i)];
        if (r.steady)
            (i >= n / 2 ? outer : middle).push_back(r.crossedCycles);
    }
    f.outerCrossedCycles = medianOf(outer);
    f.middleCrossedCycles = medianOf(middle);
    f.steadyOuterShare = double(outer.size()) / (n - n / 2);
    const QList<double> &base = rings.at(n - 1);
    const RingFigures &baseFigures = figures[std::size_t(n - 1)];
    if (base.size() >= Samples)
        crossedCycles(base.constData(), baseFigures.mean, CountHysteresis * baseFigures.deviation, &f.crossingAxis);

    QString why;
    if (star < MinCycles)
        why = QStringLiteral("the base ring shows %1 cycles, a star at least %2").arg(star).arg(MinCycles);
    else if (f.band < MinBand)
        why = QStringLiteral("no more than %1 rings in a row show the base ring's %2 cycles, fewer than %3")
                  .arg(f.band)
                  .arg(star)
                  .arg(MinBand);
    else if (f.sameCycleShare < MinSameCycleShare)
        why = QStringLiteral("%1 % of the rings showing the star's frequency cross their mean about %2 times")
                  .arg(100 * f.sameCycleShare, 0, 'f', 0)
                  .arg(2 * star);
    else if (f.innerModulation > MaxInnerModulation)
        why = QStringLiteral("rings inward of the star's rings, at higher frequencies, are modulated %1 times as "
                             "strongly")
                  .arg(f.innerModulation, 0, 'f', 2);
    else if (f.strayPattern > MaxStrayPattern)
        why = QStringLiteral("rings inward of the star's rings cross clean edges of other cycles, varying %1 times as "
                             "strongly")
                  .arg(f.strayPattern, 0, 'f', 2);
    else if (f.evenHarmonic > MaxEvenHarmonic)
        why = QStringLiteral("bright and dark sectors differ in width (harmonic at twice the frequency %1 of the "
                             "fundamental)")
                  .arg(f.evenHarmonic, 0, 'f', 2);
    const bool spokes = f.baseModulation >= MinSpokeModulation && f.steadyOuterShare >= MinSteadyOuterShare
        && f.crossingAxis >= MinSpokeAxis && f.outerCrossedCycles >= 2
        && f.outerCrossedCycles >= f.middleCrossedCycles + 1 && f.outerCrossedCycles >= 1.25 * f.middleCrossedCycles;
    // Spokes crossed off their centre win over a star's figures, which the
    // outer rings may show for a star of as few cycles as they cross.
    if (why.isEmpty() && spokes) {
        why = QStringLiteral("the outer rings cross %1 cycles and those at a quarter to half the radius %2, mostly on "
                             "one axis: stripes, crossed more often the larger the ring")
                  .arg(f.outerCrossedCycles)
                  .arg(f.middleCrossedCycles);
    }
    if (why.isEmpty()) {
        evidence.m_verdict = Verdict::Star;
        return evidence;
    }
    evidence.m_verdict = spokes ? Verdict::OffCentre : Verdict::NoStar;
    evidence.m_finding = why;
    return evidence;
}
