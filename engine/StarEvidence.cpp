#include "engine/StarEvidence.h"

#include "engine/ChartTraces.h"
#include "engine/RingCircle.h"
#include "engine/SiemensStarData.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <optional>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;

// What a ring shows, from its reading. Its crossings and deviation are taken
// with its first harmonic removed: light falling across the star (a gradient,
// vignetting) adds it, as a ring around a point sees a linear or quadratic
// fall of light as one cycle; nothing of a star lies there.
struct JudgedRing
{
    bool sampled = false;
    double fundamentalShare = 0;      // of the whole varying power, at the star's frequency
    double fundamental = 0;           // power at the star's frequency
    std::complex<double> harmonic{0}; // the ring's harmonic at the star's frequency, its phase the spokes'
    double second = 0;                // power at twice the star's frequency
    // Power per harmonic of what the other harmonics hold on average: the
    // noise floor under the ones above.
    double floor = 0;
    double mean = 0;
    double deviation = 0; // standard deviation without the first harmonic; 0 for a flat or broken ring
    RingCrossings crossings;
};

JudgedRing figuresOf(const RingReading &reading, int k)
{
    constexpr int Green = SiemensStarData::Green;
    JudgedRing f;
    const RingFigures &read = reading.at(Green, k);
    f.sampled = read.sampled;
    f.mean = read.mean;
    f.crossings = reading.crossings(k);
    const double deviation = std::sqrt(std::max(0.0, read.variance - RingReading::powerOf(read.first)));
    if (!read.sampled || !(deviation > 0) || !std::isfinite(deviation)) {
        // A flat or broken ring shows nothing, and crosses nothing cleanly.
        f.crossings.cycles = 0;
        f.crossings.steady = false;
        f.crossings.regularShare = 0;
        return f;
    }
    f.harmonic = read.fundamental;
    f.fundamental = RingReading::powerOf(read.fundamental);
    f.second = RingReading::powerOf(read.second);
    constexpr int Harmonics = Samples / 2 - 1;
    // The share and the floor of the whole varying power, as the base wave
    // finds the star's frequency in it.
    f.floor = std::max(0.0, read.variance - f.fundamental - f.second) / (Harmonics - 2);
    f.fundamentalShare = std::min(1.0, f.fundamental / read.variance);
    f.deviation = deviation;
    return f;
}

// The ring's brightest samples lie near the full scale and a share of them
// sit at that one level, as a sensor's clipping leaves them (ChartTraces
// reads clipping so).
bool isClipped(const QList<double> &ring)
{
    return ring.size() >= Samples && ChartTraces::clippedShare(ring) >= ChartTraces::MinClippedShare;
}

// The share of the ring's samples on the side of its mean that holds fewer:
// the arcs a narrow line or a narrow gap takes.
double minorityShare(const QList<double> &ring, double mean)
{
    if (ring.isEmpty())
        return 1.0;
    const auto below = std::count_if(ring.cbegin(), ring.cend(), [mean](double v) { return v < mean; });
    return double(std::min<qsizetype>(below, ring.size() - below)) / double(ring.size());
}

// The share of the ring's samples beyond half the depth of its deepest
// excursion from the median, on that side: the arcs a narrow line or gap
// takes at half its depth.
double halfDepthShare(const QList<double> &ring)
{
    const auto n = ring.size();
    if (n == 0)
        return 1.0;
    std::vector<double> sorted(ring.cbegin(), ring.cend());
    const auto at = [&](double q) {
        const auto k = std::min<std::ptrdiff_t>(std::ptrdiff_t(q * double(n)), n - 1);
        std::nth_element(sorted.begin(), sorted.begin() + k, sorted.end());
        return sorted[std::size_t(k)];
    };
    const double median = at(0.5);
    const double low = at(0.005);
    const double high = at(0.995);
    const bool dips = median - low >= high - median;
    const double half = dips ? (median + low) / 2 : (median + high) / 2;
    const auto beyond = std::count_if(ring.cbegin(), ring.cend(), [&](double v) { return dips ? v < half : v > half; });
    return double(beyond) / double(n);
}

// The power of each harmonic of a ring of Samples samples, up to the
// Nyquist one.
std::vector<double> powerSpectrum(const QList<double> &ring)
{
    cv::Mat spectrum;
    cv::dft(cv::Mat(1, Samples, CV_64F, const_cast<double *>(ring.constData())), spectrum, cv::DFT_COMPLEX_OUTPUT);
    std::vector<double> powers(std::size_t(Samples / 2));
    for (int h = 0; h < Samples / 2; ++h) {
        const cv::Vec2d x = spectrum.at<cv::Vec2d>(h);
        powers[std::size_t(h)] = x[0] * x[0] + x[1] * x[1];
    }
    return powers;
}

// The share of the ring's varying power (above its first harmonic) within
// the cycle tolerance of the star's frequency.
double nearStarShare(const QList<double> &ring, int cycles)
{
    if (ring.size() < Samples || cycles < 2)
        return 0;
    const std::vector<double> powers = powerSpectrum(ring);
    double near = 0;
    double all = 0;
    for (int h = 2; h < Samples / 2; ++h) {
        const double power = powers[std::size_t(h)];
        all += power;
        near += std::abs(h - cycles) <= std::max(1.0, StarEvidence::CycleTolerance * cycles) ? power : 0;
    }
    return all > 0 ? near / all : 0;
}

// The share of the ring's samples above its mean once the ring is averaged
// over one period of the star's sectors, which leaves what varies more
// slowly: a disc's rim, not the sectors the ring crosses beside it.
double slowShareAbove(const QList<double> &ring, int cycles)
{
    const int n = int(ring.size());
    const int width = cycles > 0 ? std::max(1, n / cycles) : 1;
    if (n == 0 || width >= n)
        return 0.5;
    std::vector<double> smooth(static_cast<std::size_t>(n));
    double sum = 0;
    for (int k = 0; k < width; ++k)
        sum += ring.at(k);
    for (int k = 0; k < n; ++k) {
        smooth[std::size_t((k + width / 2) % n)] = sum / width;
        sum += ring.at((k + width) % n) - ring.at(k);
    }
    double mean = 0;
    for (const double v : smooth)
        mean += v;
    mean /= n;
    const auto above = std::count_if(smooth.cbegin(), smooth.cend(), [mean](double v) { return v > mean; });
    return double(above) / double(n);
}

int medianOf(std::vector<int> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The crossings of rings around the centre of a star seen at a tilt. The
// chart's circles are ellipses in the image: a ring of the image crosses the
// spoke of chart direction phi at the direction alpha for which
// phi - axis = atan2(sin(alpha - axis), c cos(alpha - axis)), c the tilt's
// cosine and axis the direction about which the chart turns. Near the axis
// the spokes crowd by c, across it they spread by 1 / c: beyond about 35
// degrees neither keeps the star's half period within RegularGapTolerance,
// and the blur may erase the crowded ones. In the directions phi the
// crossings are the star's half period apart again. One ellipse holds for
// every ring of the star (the rim's, as StarRim reads it): it is found for
// the band's rings together, so that noise, whose crossings fit some ellipse
// on each ring, gains two figures over all of them.
class TiltedCrossings
{
public:
    // Sought to a tilt of 60 degrees, where the spokes across the axis lie
    // four times as far apart as near it: no steeper, so that noise gets no
    // more room than a tilted star needs.
    static constexpr double MinCosine = 0.5;

    TiltedCrossings(int cycles, std::vector<std::vector<int>> rings)
        : m_halfPeriod(M_PI / cycles)
        , m_rings(std::move(rings))
    {
        fit();
    }

    double cosine() const { return m_cosine; }
    // Of the crossings of ring index i (of those given), those whose gap to
    // the next around the ring is the star's half period in the chart's
    // directions, as RingCrossings::regularShare counts them.
    double regularShare(std::size_t i) const
    {
        const std::vector<int> &flips = m_rings[i];
        return flips.empty() ? 0.0 : double(regularGaps(flips, m_cosine, m_axis)) / double(flips.size());
    }

private:
    static constexpr int CosineSteps = 10; // a gap misjudged by 5 % at most
    static constexpr int AxisSteps = 36;   // 5 degrees, by 8 % at c = 0.5

    static double chartDirection(int sample, double cosine, double axis)
    {
        const double alpha = 2 * M_PI * sample / Samples - axis;
        return std::atan2(std::sin(alpha), cosine * std::cos(alpha));
    }

    int regularGaps(const std::vector<int> &flips, double cosine, double axis) const
    {
        if (flips.size() < 2)
            return 0;
        int regular = 0;
        double previous = chartDirection(flips.back(), cosine, axis);
        for (const int k : flips) {
            const double phi = chartDirection(k, cosine, axis);
            double gap = phi - previous;
            if (gap < 0)
                gap += 2 * M_PI;
            regular += std::abs(gap - m_halfPeriod) <= RingReading::RegularGapTolerance * m_halfPeriod ? 1 : 0;
            previous = phi;
        }
        return regular;
    }

    // The ellipse under which most of the rings' gaps are the star's half
    // period; of equals, the roundest.
    void fit()
    {
        int best = -1;
        for (int c = CosineSteps; c >= 0; --c) {
            const double cosine = MinCosine + (1 - MinCosine) * c / CosineSteps;
            for (int a = 0; a < (c == CosineSteps ? 1 : AxisSteps); ++a) {
                const double axis = M_PI * a / AxisSteps;
                int regular = 0;
                for (const std::vector<int> &flips : m_rings)
                    regular += regularGaps(flips, cosine, axis);
                if (regular > best) {
                    best = regular;
                    m_cosine = cosine;
                    m_axis = axis;
                }
            }
        }
    }

    double m_halfPeriod;
    std::vector<std::vector<int>> m_rings;
    double m_cosine = 1;
    double m_axis = 0;
};

// The arms of a cross printed over the star's centre. Its lines run through
// the centre, so each arm keeps one direction along its length and, at a
// given distance from its line, the same width in pixels on every ring: the
// arcs it darkens on a larger ring lie at the same directions, narrower in
// angle. Read on a ring that crosses the four arms alone; on any other ring
// the samples near the arms are the cross's, the rest what the ring shows
// besides it.
class CrossArms
{
public:
    // ring: the samples of a ring of this radius that crosses the arms
    // alone; f: its figures.
    CrossArms(const QList<double> &ring, const RingFigures &f, double radius)
    {
        const std::vector<int> flips = RingReading::crossingSamples(ring, f);
        if (flips.size() != 2 * StarEvidence::CrossCycles || !(radius > 0))
            return;
        // The arcs alternate below and above the ring's mean: the lines take
        // the side that holds fewer samples.
        std::array<int, 2> lengths{};
        for (std::size_t q = 0; q < flips.size(); ++q)
            lengths[q % 2] += gap(flips[q], flips[(q + 1) % flips.size()]);
        const std::size_t side = lengths[0] <= lengths[1] ? 0 : 1;
        for (std::size_t q = side; q < flips.size(); q += 2) {
            const int length = gap(flips[q], flips[q + 1 < flips.size() ? q + 1 : 0]);
            const double half = M_PI * length / Samples;
            m_arms.push_back({2 * M_PI * (flips[q] + 0.5 * length) / Samples,
                              // Twice as far from the line as the arc's ends:
                              // of a bar blurred into a Gaussian profile whose
                              // arc ends at half its depth, 6 % of the depth
                              // is left there.
                              2 * radius * std::sin(half)});
        }
    }

    bool isRead() const { return !m_arms.empty(); }

    // The deviation of the ring's samples away from the arms about their own
    // mean, the ring's first harmonic (falling light) removed.
    double deviationBesides(const QList<double> &ring, const RingFigures &f, double radius) const
    {
        if (ring.size() < Samples || !f.sampled)
            return 0;
        const double a = 2 * f.first.real();
        const double b = 2 * f.first.imag();
        const auto &w = ringUnitCircle();
        double sum = 0;
        double squares = 0;
        int count = 0;
        for (int k = 0; k < Samples; ++k) {
            const double alpha = 2 * M_PI * k / Samples;
            const bool onArm = std::any_of(m_arms.cbegin(), m_arms.cend(), [&](const Arm &arm) {
                const double off = alpha - arm.direction;
                return std::cos(off) > 0 && radius * std::abs(std::sin(off)) <= arm.reach;
            });
            if (onArm)
                continue;
            const double v = ring.at(k) - (a * w[std::size_t(k)].real() + b * w[std::size_t(k)].imag());
            sum += v;
            squares += v * v;
            ++count;
        }
        if (count < 2)
            return 0;
        const double mean = sum / count;
        return std::sqrt(std::max(0.0, squares / count - mean * mean));
    }

private:
    struct Arm
    {
        double direction; // radians, as the ring's samples run
        double reach;     // pixels from the line within which the arm darkens a ring
    };

    static int gap(int from, int to) { return (to - from + Samples) % Samples; }

    std::vector<Arm> m_arms;
};

// The value that occurs most often, of equals the largest; 0 for none.
int mostFrequentOf(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    int best = 0;
    std::size_t bestRun = 0;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i;
        while (j < values.size() && values[j] == values[i])
            ++j;
        if (j - i >= bestRun) {
            bestRun = j - i;
            best = values[i];
        }
        i = j;
    }
    return best;
}

} // namespace

int StarEvidence::cyclesOf(const QList<double> &ring)
{
    return strongestHarmonic(ring).first;
}

std::pair<int, double> StarEvidence::strongestHarmonic(const QList<double> &ring, int from)
{
    if (ring.size() < Samples)
        return {0, 0.0};
    const std::vector<double> powers = powerSpectrum(ring);
    int peak = 0;
    double largest = 0;
    for (int h = std::max(2, from); h < Samples / 2; ++h) {
        const double power = powers[std::size_t(h)];
        if (power > largest) {
            largest = power;
            peak = h;
        }
    }
    return {peak, largest};
}

StarEvidence StarEvidence::judge(const QList<QList<double>> &rings, const QList<double> &modulation, double cycles,
                                 double ringStep)
{
    const int n = int(rings.size());
    const int star = std::isfinite(cycles) && cycles >= 1 ? int(std::lround(cycles)) : 0;
    return judge(RingReading::readGreen(rings, n, star), n, modulation, ringStep);
}

StarEvidence StarEvidence::judge(const RingReading &reading, int rings, const QList<double> &modulation,
                                 double ringStep)
{
    StarEvidence evidence;
    Figures &f = evidence.m_figures;
    const int n = std::min(rings, reading.ringCount());
    if (n < 1 || reading.cycles() < 1 || !reading.hasCrossings() || !(ringStep > 0) || !std::isfinite(ringStep)) {
        evidence.m_finding = QStringLiteral("the base ring shows no star cycles");
        return evidence;
    }
    const int star = reading.cycles();
    f.cycles = star;
    const auto radiusOf = [ringStep](int i) { return (i + 1) * ringStep; };
    std::vector<JudgedRing> figures(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        figures[std::size_t(i)] = figuresOf(reading, i);

    const auto modulationOf = [&modulation](int i) {
        return i < modulation.size() && std::isfinite(modulation.at(i)) ? modulation.at(i) : 0.0;
    };
    // The clean crossings of the rings as they are further out and further
    // in: whether they cross the spokes of a star off its centre.
    const auto crossSpokes = [&] {
        std::vector<int> outer;
        std::vector<int> middle;
        for (int i = n / 4; i < n; ++i) {
            if (!figures[std::size_t(i)].sampled)
                continue;
            const RingCrossings &c = figures[std::size_t(i)].crossings;
            if (c.rawSteady)
                (i >= n / 2 ? outer : middle).push_back(c.rawCycles);
        }
        f.outerCrossedCycles = medianOf(outer);
        f.middleCrossedCycles = medianOf(middle);
        f.steadyOuterShare = double(outer.size()) / (n - n / 2);
        if (figures[std::size_t(n - 1)].sampled)
            f.crossingAxis = figures[std::size_t(n - 1)].crossings.rawAxis;
        f.baseModulation = modulationOf(n - 1);
        return f.baseModulation >= MinSpokeModulation && f.steadyOuterShare >= MinSteadyOuterShare
            && f.crossingAxis >= MinSpokeAxis && f.outerCrossedCycles >= 2
            && f.outerCrossedCycles >= f.middleCrossedCycles + 1
            && f.outerCrossedCycles >= 1.25 * f.middleCrossedCycles;
    };
    // What the rings show instead of a star: the spokes of one off its
    // centre, too little to tell, or nothing of a star.
    const auto refuse = [&](const QString &why) {
        // Rings that reach no further than a star of the usual cycles aliases
        // cannot tell its absence either.
        if (radiusOf(n - 1) < MinJudgedRadius) {
            evidence.m_verdict = Verdict::Unresolved;
            evidence.m_finding =
                QStringLiteral("the rings reach %1 pixels from the point, less than the %2 a star needs to "
                               "be told from what is not one (%3)")
                    .arg(radiusOf(n - 1), 0, 'f', 1)
                    .arg(MinJudgedRadius, 0, 'f', 1)
                    .arg(why);
            return evidence;
        }
        evidence.m_verdict = crossSpokes() ? Verdict::OffCentre : Verdict::NoStar;
        evidence.m_finding = why;
        return evidence;
    };
    if (star < MinCycles)
        return refuse(QStringLiteral("the base ring shows %1 cycles, a star at least %2").arg(star).arg(MinCycles));
    // Rings of a radius below N / pi pixels lie beyond the Nyquist frequency,
    // where the pixels alias the star into patterns of any cycles and
    // contrast: only the rings outside it are judged.
    int resolved = 0;
    while (resolved < n && radiusOf(resolved) * M_PI < star)
        ++resolved;
    f.resolvedRings = n - resolved;
    if (f.resolvedRings < MinBand) {
        evidence.m_verdict = Verdict::Unresolved;
        evidence.m_finding = QStringLiteral("%1 of the rings lie outside radius %2, within which the pixels cannot "
                                            "resolve %3 cycles; a star needs %4")
                                 .arg(f.resolvedRings)
                                 .arg(star / M_PI, 0, 'f', 1)
                                 .arg(star)
                                 .arg(MinBand);
        return evidence;
    }

    const double tolerance = std::max(1.0, CycleTolerance * star);
    const auto crossedOf = [&](int i) { return figures[std::size_t(i)].crossings.cycles; };
    const auto sameCycles = [&](int i) { return std::abs(crossedOf(i) - star) <= tolerance; };
    // The star's edges are evenly spaced by its half period, also on a ring
    // that crosses fewer times where uneven blur (which fades the spokes
    // where it runs along them) or a label flattens some arcs: a pattern of
    // other cycles or noise spaces its crossings otherwise.
    const auto starCrossings = [&](int i) {
        return crossedOf(i) <= star + tolerance && figures[std::size_t(i)].crossings.regularShare >= MinRegularShare;
    };
    const auto fewerStarCycles = [&](int i) { return crossedOf(i) < star && starCrossings(i); };
    const auto showsStar = [&](int i) {
        const double share = figures[std::size_t(i)].fundamentalShare;
        return share >= MinFundamentalShare || (share >= MinCountedShare && sameCycles(i));
    };

    // The band: the longest run of resolved rings that show the star, a
    // single ring that does not (noise, a flaw of the chart) within it. It
    // reaches the base ring unless the outer rings pass the star's rim.
    int first = n;
    int last = n;
    for (int i = n - 1; i >= resolved;) {
        if (!showsStar(i)) {
            --i;
            continue;
        }
        int start = i;
        for (int j = i, misses = 0; j >= resolved && misses < 2; --j) {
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
    int within = 0;
    double bandModulation = 0;
    double bandDeviation = 0;
    double fundamentals = 0;
    double seconds = 0;
    std::complex<double> turns = 0;
    double turnWeight = 0;
    for (int i = first; i < last; ++i) {
        within += starCrossings(i) ? 1 : 0;
        bandModulation = std::max(bandModulation, modulationOf(i));
        const JudgedRing &r = figures[std::size_t(i)];
        bandDeviation = std::max(bandDeviation, r.deviation);
        // Noise adds the same to every harmonic: what stands above it counts.
        fundamentals += std::max(0.0, r.fundamental - r.floor);
        seconds += std::max(0.0, r.second - r.floor);
        // The phase doubled, so that a blur that reverses the contrast on a
        // ring (half a cycle) keeps it; weighted by the harmonic's power.
        turns += r.harmonic * r.harmonic;
        turnWeight += std::norm(r.harmonic);
    }
    f.withinCycleShare = f.band > 0 ? double(within) / f.band : 0;
    f.phaseCoherence = turnWeight > 0 ? std::abs(turns) / turnWeight : 0;
    // A star seen at a tilt spaces its crossings by the ellipse its circles
    // make, and spreads its spectrum over N c to N / c, its peak near an
    // end of it (StarPresence says so): where the band would fail on its
    // crossings, they are judged in the chart's own directions, at the
    // cycles the band's clean rings cross most often, which the ellipse
    // must make of the base ring's peak.
    const QList<QList<double>> *samples = reading.samples(SiemensStarData::Green);
    if (samples && f.band > 0 && f.withinCycleShare < MinWithinCycleShare) {
        std::vector<int> counts;
        for (int i = first; i < last; ++i) {
            if (figures[std::size_t(i)].crossings.steady)
                counts.push_back(crossedOf(i));
        }
        const int crossed = mostFrequentOf(counts);
        std::vector<std::vector<int>> flips;
        for (int i = first; i < last && crossed >= MinCycles; ++i) {
            flips.push_back(i < samples->size()
                                ? RingReading::crossingSamples(samples->at(i), reading.at(SiemensStarData::Green, i))
                                : std::vector<int>());
        }
        const TiltedCrossings tilted(std::max(crossed, 1), std::move(flips));
        const double c = tilted.cosine();
        const double crossedTolerance = std::max(1.0, CycleTolerance * crossed);
        const bool peakOfTilt =
            crossed >= MinCycles && star >= crossed * c - tolerance && star <= crossed / c + tolerance;
        int tiltedWithin = 0;
        for (int i = first; i < last && peakOfTilt && c < 1; ++i) {
            tiltedWithin += crossedOf(i) <= crossed + crossedTolerance
                    && tilted.regularShare(std::size_t(i - first)) >= MinRegularShare
                ? 1
                : 0;
        }
        if (tiltedWithin > within) {
            f.withinCycleShare = double(tiltedWithin) / f.band;
            f.tiltCosine = c;
        }
    }
    // Inward of the band, toward higher frequencies: the strongest
    // modulation, and the strongest clean pattern of other cycles.
    double innerModulation = 0;
    std::vector<int> stray;
    for (int i = resolved; i < first; ++i) {
        innerModulation = std::max(innerModulation, modulationOf(i));
        const JudgedRing &r = figures[std::size_t(i)];
        // Pixel noise on a small ring crosses about once a pixel of arc.
        const int crossed = r.crossings.cycles;
        const bool coarse = crossed <= MaxStrayCyclesPerPixel * radiusOf(i);
        // The ring's own contrast: the modulation of a sinusoid of its deviation.
        const bool marked = r.mean > 0 && std::sqrt(2.0) * r.deviation / r.mean >= MinStrayModulation;
        if (r.crossings.steady && coarse && marked && crossed > 0 && !sameCycles(i) && !fewerStarCycles(i)
            && !(samples && i < samples->size() && nearStarShare(samples->at(i), star) >= MinSpokeShare))
            stray.push_back(i);
    }
    // A cross printed over the star's centre is no pattern of another kind:
    // its two lines cross every ring inward of the band four times, from
    // the innermost on, and keep their width in pixels, so that the arcs
    // they take narrow as the rings grow. The squares of a checkerboard
    // around a square's centre also cross four times, where the rings leave
    // the square at its sides, on arcs that widen as the rings grow toward
    // its corners; inward of its sides the rings lie flat.
    // The arcs are read two ways, and narrowing in either counts: against
    // the ring's mean, and at half the lines' depth. Where the blur leaves
    // the spokes between the lines a ripple, the ripple crosses the mean
    // and widens the arcs read there; where the spokes grow in from the
    // centre, their extremes set the depth, and the arcs read at half of it
    // widen with them. A checkerboard's two clean levels widen both ways.
    const auto meanShare = [&](int i) {
        return i < samples->size() ? minorityShare(samples->at(i), figures[std::size_t(i)].mean) : 1.0;
    };
    const auto depthShare = [&](int i) { return i < samples->size() ? halfDepthShare(samples->at(i)) : 1.0; };
    // The lines run through the centre: they cross the innermost ring on
    // which four crossings count as clean, where a square's sides lie
    // farther out, and the rings next to it, until the star's washed-out
    // spokes or a disc's rim add crossings of their own. Those spokes and
    // blur leave only some of these rings steady, so the run is taken at
    // the count alone; it reaches inward to the resolved rings where they
    // still cross four cycles.
    int innermost = resolved;
    while (innermost < first && radiusOf(innermost) * MaxStrayCyclesPerPixel < CrossCycles)
        ++innermost;
    const auto crossesLines = [&](int i) { return figures[std::size_t(i)].crossings.cycles == CrossCycles; };
    bool printedCross = false;
    if (samples && innermost < first && crossesLines(innermost)) {
        int runStart = innermost;
        while (runStart > resolved && crossesLines(runStart - 1))
            --runStart;
        // The arcs at the centre, against which the outer ones narrow.
        const auto narrows = [&](const auto &crossShare) {
            double inner = 0;
            for (int i = runStart; i <= innermost; ++i)
                inner = std::max(inner, crossShare(i));
            double narrowest = inner;
            for (int i = innermost + 1; i < first && crossesLines(i); ++i)
                narrowest = std::min(narrowest, crossShare(i));
            for (const int i : stray) {
                if (i > innermost && crossesLines(i))
                    narrowest = std::min(narrowest, crossShare(i));
            }
            return narrowest < inner;
        };
        printedCross = narrows(meanShare) || narrows(depthShare);
    }
    // A printed disc seen at a tilt is an ellipse about the star's centre:
    // the rings between its semi-axes cross its rim four times, and those
    // inward of them lie inside it. The part of a ring inside the rim falls
    // from all of it to none as the rings grow, so the rim splits the rings
    // unevenly about their mean. A checkerboard's corner, whose edges run
    // through the point, crosses two cycles on every ring, and splits each
    // into halves ...
    const auto crossesRim = [&](int i) {
        const RingCrossings &c = figures[std::size_t(i)].crossings;
        return c.steady && c.cycles == RimCycles;
    };
    // ... from the smallest ring on which two cycles count as clean.
    int innermostRim = 0;
    while (radiusOf(innermostRim) * MaxStrayCyclesPerPixel < RimCycles)
        ++innermostRim;
    // Each run of rings crossing two cycles is judged by itself: a disc's
    // rim is one run, and rings nearer the centre that cross two cycles for
    // another reason (two arms of a cross merged by the blur) do not move
    // where it starts. Its split is read over the star's period, so that
    // the sectors the rings cross beside the rim do not hide it; at a mild
    // tilt the rim splits its rings nearly in halves, but by a share that
    // moves as the rings grow out of the ellipse.
    std::vector<bool> onDiscRim(std::size_t(n), false);
    const auto twoCycles = [&](int i) { return figures[std::size_t(i)].crossings.cycles == RimCycles; };
    for (std::size_t k = 0; k < stray.size() && samples;) {
        const int i = stray[k];
        if (!twoCycles(i)) {
            ++k;
            continue;
        }
        int runStart = i;
        while (runStart > 0 && crossesRim(runStart - 1))
            --runStart;
        int runEnd = i + 1;
        double split = 0.5;
        double lowest = 1;
        double highest = 0;
        std::size_t next = k;
        for (; next < stray.size(); ++next) {
            const int j = stray[next];
            if (!twoCycles(j))
                continue;
            bool joined = true;
            for (int m = runEnd; m < j && joined; ++m)
                joined = twoCycles(m);
            if (!joined)
                break;
            runEnd = j + 1;
            if (j >= samples->size())
                continue;
            const double above = slowShareAbove(samples->at(j), star);
            split = std::min({split, above, 1 - above});
            lowest = std::min(lowest, above);
            highest = std::max(highest, above);
        }
        if (runStart > innermostRim && (split < MaxRimSplit || highest - lowest >= MinRimSweep))
            std::fill(onDiscRim.begin() + runStart, onDiscRim.begin() + runEnd, true);
        k = next;
    }
    // Where the cross shows more or fewer than its four lines on a ring (an
    // arm the blur of the spokes around it lifts above the ring's mean, or a
    // rim or a spoke crossed beside it), what the ring varies away from its
    // arms is what it shows besides the cross.
    std::optional<CrossArms> arms;
    if (printedCross)
        arms.emplace(samples->at(innermost), reading.at(SiemensStarData::Green, innermost), radiusOf(innermost));
    double strayDeviation = 0;
    for (const int i : stray) {
        const JudgedRing &r = figures[std::size_t(i)];
        if ((printedCross && r.crossings.cycles == CrossCycles) || onDiscRim[std::size_t(i)])
            continue;
        // Leaving the arms out never adds to what the ring shows: where the
        // ring's other samples spread more about their own mean than the
        // whole ring does, the arms were no dark lines on it.
        const double deviation = arms && arms->isRead() && i < samples->size()
            ? std::min(r.deviation,
                       arms->deviationBesides(samples->at(i), reading.at(SiemensStarData::Green, i), radiusOf(i)))
            : r.deviation;
        strayDeviation = std::max(strayDeviation, deviation);
    }
    f.innerModulation = bandModulation > 0 ? innerModulation / bandModulation : (innerModulation > 0 ? 1.0 : 0.0);
    f.strayPattern = bandDeviation > 0 ? strayDeviation / bandDeviation : 0;
    f.evenHarmonic = fundamentals > 0 ? std::sqrt(seconds / fundamentals) : 0;

    // Where the sensor clipped the bright sectors at one level, the dark
    // sectors the rings cross narrow to dips, their crossings come in pairs
    // around each dip, and the harmonic at 2N grows with the clipping, not
    // with the print: a clipped ring crosses as the star does where it
    // crosses its mean the star's number of times, and the even harmonic
    // tells nothing. Looked for only where the band would fail on them.
    if (samples && f.band > 0 && (f.withinCycleShare < MinWithinCycleShare || f.evenHarmonic > MaxEvenHarmonic)) {
        int clipped = 0;
        int crossing = 0;
        for (int i = first; i < last; ++i) {
            const bool ringClipped = i < samples->size() && isClipped(samples->at(i));
            clipped += ringClipped ? 1 : 0;
            crossing += starCrossings(i) || (ringClipped && sameCycles(i)) ? 1 : 0;
        }
        f.clippedShare = double(clipped) / f.band;
        if (f.clippedShare >= MinClippedBand)
            f.withinCycleShare = double(crossing) / f.band;
    }
    const bool clippedBand = f.clippedShare >= MinClippedBand;

    QString why;
    if (f.band < MinBand)
        why = QStringLiteral("no more than %1 rings in a row show the base ring's %2 cycles, fewer than %3")
                  .arg(f.band)
                  .arg(star)
                  .arg(MinBand);
    else if (f.withinCycleShare < MinWithinCycleShare)
        why = QStringLiteral("%1 % of the rings showing the star's frequency cross their mean no more than about %2 "
                             "times")
                  .arg(100 * f.withinCycleShare, 0, 'f', 0)
                  .arg(2 * star);
    else if (f.phaseCoherence < MinPhaseCoherence)
        why = QStringLiteral("the rings showing the star's frequency do not share the phase of radial spokes "
                             "(coherence %1)")
                  .arg(f.phaseCoherence, 0, 'f', 2);
    else if (f.innerModulation > MaxInnerModulation)
        why = QStringLiteral("rings inward of the star's rings, at higher frequencies, are modulated %1 times as "
                             "strongly")
                  .arg(f.innerModulation, 0, 'f', 2);
    else if (f.strayPattern > MaxStrayPattern)
        why = QStringLiteral("rings inward of the star's rings cross clean edges of other cycles, varying %1 times as "
                             "strongly")
                  .arg(f.strayPattern, 0, 'f', 2);
    else if (f.evenHarmonic > MaxEvenHarmonic && !clippedBand)
        why = QStringLiteral("bright and dark sectors differ in width (harmonic at twice the frequency %1 of the "
                             "fundamental)")
                  .arg(f.evenHarmonic, 0, 'f', 2);
    if (!why.isEmpty())
        return refuse(why);
    // Spokes crossed off their centre win over a star's figures, which the
    // outer rings may show for a star of as few cycles as they cross.
    if (crossSpokes()) {
        evidence.m_verdict = Verdict::OffCentre;
        evidence.m_finding = QStringLiteral("the outer rings cross %1 cycles and those at a quarter to half the radius "
                                            "%2, mostly on one axis: stripes, crossed more often the larger the ring")
                                 .arg(f.outerCrossedCycles)
                                 .arg(f.middleCrossedCycles);
        return evidence;
    }
    evidence.m_verdict = Verdict::Star;
    return evidence;
}
