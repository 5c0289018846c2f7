#include "engine/RingCoverage.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr int Green = SiemensStarData::Green;

// The index of the innermost ring of radius (k + 1) x step that the pixels
// resolve at these cycles: finer rings (radius below N / pi) show the
// pixels' aliases, not the star.
int firstResolved(int cycles, double step)
{
    return std::max(int(std::ceil(cycles / (M_PI * step))) - 1, 0);
}

} // namespace

QString RingCoverage::advice() const
{
    switch (m_verdict) {
    case Verdict::Usable:
        break;
    case Verdict::PastRim:
        return QStringLiteral("Take at most %1 rings.").arg(m_suggestedRings);
    case Verdict::InsideMark:
        return QStringLiteral("Take at least %1 rings.").arg(m_suggestedRings);
    case Verdict::WithoutModulation:
        return m_suggestedRings > 0
            ? QStringLiteral("Take at least %1 rings, or a larger ring step.").arg(m_suggestedRings)
            : QStringLiteral("Take more rings or a larger ring step.");
    }
    return {};
}

bool RingCoverage::insideMark(int ringCount, double ringStep, const CentreMark &mark, double markStep)
{
    if (!mark.isFound() || !(markStep > 0) || !(ringStep > 0))
        return false;
    const double floorRadius = mark.floorRing() * markStep;
    const int outside = ringCount - int(std::ceil(floorRadius / ringStep - 1e-9));
    if (outside >= MinModulatedRings)
        return false;
    const double reach = mark.ringsLeftOut() * markStep;
    m_verdict = Verdict::InsideMark;
    // A mark that takes at most half the rings is left out of the MTF.
    m_suggestedRings = int(std::ceil(reach / (CentreMark::MaxLeftOutShare * ringStep)));
    m_finding = QStringLiteral("the rings reach %1 pixels from the centre, inside a mark printed there: its "
                               "modulation falls to nothing %2 pixels out, and its blurred edge reaches %3 pixels")
                    .arg(ringCount * ringStep, 0, 'f', 1)
                    .arg(floorRadius, 0, 'f', 1)
                    .arg(reach, 0, 'f', 1);
    return true;
}

RingCoverage RingCoverage::ofRings(const RingReading &reading, double ringStep, const CentreMark &mark)
{
    RingCoverage coverage;
    const int n = reading.ringCount();
    const int cycles = reading.cycles();
    if (n < 1 || cycles < 1 || !reading.hasChannel(Green) || !(ringStep > 0))
        return coverage;
    if (coverage.insideMark(n, ringStep, mark, ringStep))
        return coverage;

    coverage.m_ringsPastZero =
        ringsPastZero(reading, Green, ringStep, std::max(firstResolved(cycles, ringStep), mark.ringsLeftOut()));
    return coverage;
}

int RingCoverage::ringsPastZero(const RingReading &reading, int channel, double ringStep, int first)
{
    const int n = reading.ringCount();
    if (n < 2 || reading.cycles() < 1 || !reading.hasChannel(channel) || !(ringStep > 0))
        return 0;
    // Rings past a zero of the lens's MTF: their fundamental turned by half
    // a cycle against the base ring's, clearly out of their noise, on a few
    // neighbouring rings.
    const RingFigures &base = reading.at(channel, n - 1);
    const double baseAmplitude = std::abs(base.fundamental);
    if (!base.sampled || !(baseAmplitude > 0))
        return 0;
    const double reversedCosine = std::cos(ReversedAngle);
    const double tightCosine = std::cos(TightReversedAngle);
    const auto reversed = [&](int k) {
        const RingFigures &f = reading.at(channel, k);
        const double amplitude = std::abs(f.fundamental);
        if (!f.sampled || !(amplitude >= MinReversedShare * baseAmplitude))
            return false;
        const double cosine = std::real(f.fundamental * std::conj(base.fundamental)) / (amplitude * baseAmplitude);
        if (!(cosine <= -reversedCosine))
            return false;
        const double others = std::max(f.variance - RingReading::powerOf(f.fundamental), 0.0);
        const double pixels = 2 * M_PI * (k + 1) * ringStep;
        const double noise = others / pixels;
        const double power = std::norm(f.fundamental);
        if (power > MinReversedSignificance * noise)
            return true;
        // Rings off the star's centre reverse the fundamental too, where the
        // offset turns it past a zero, and put the power it loses into the
        // side bands: a lens's zero leaves them empty.
        const double sideBands = std::norm(f.lower) + std::norm(f.upper);
        return power > noise && power > sideBands && cosine <= -tightCosine;
    };
    int run = 0;
    for (int k = n - 2; k >= std::max(first, 0); --k) {
        run = reversed(k) ? run + 1 : 0;
        if (run == MinReversedRings)
            return k + run;
    }
    return 0;
}

bool RingCoverage::isLensZero(const RingReading &reading, int channel, double ringStep, const CentreMark &mark)
{
    if (!mark.isFound() || !reading.hasChannel(channel) || reading.ringCount() < mark.highRing())
        return false;
    const int pastZero = ringsPastZero(reading, channel, ringStep, firstResolved(reading.cycles(), ringStep));
    if (pastZero == 0 || pastZero > mark.ringsLeftOut())
        return false;
    const RingFigures &floor = reading.at(channel, mark.floorRing() - 1);
    const RingFigures &high = reading.at(channel, mark.highRing() - 1);
    const double baseAmplitude = std::abs(reading.at(channel, reading.ringCount() - 1).fundamental);
    return floor.sampled && high.sampled && baseAmplitude > 0
        && std::abs(floor.mean - high.mean) <= MaxZeroStep * baseAmplitude;
}

CentreMark RingCoverage::markOnProbes(const QList<double> &probes, double probeStep, int cycles, const StarRim &rim)
{
    if (probes.isEmpty() || !(probeStep > 0) || cycles < 1)
        return CentreMark();
    int insideRim = int(probes.size());
    if (rim.isFound())
        insideRim = std::clamp(int(std::floor(rim.smallest() / probeStep)) - 1, 0, insideRim);
    return CentreMark::find(probes.first(insideRim), probeStep, cycles, firstResolved(cycles, probeStep));
}

RingCoverage RingCoverage::baseAgainstStar(const RingReading &reading, const WholeStar &star, double ringStep)
{
    RingCoverage coverage;
    const int n = reading.ringCount();
    const int cycles = reading.cycles();
    if (n < 1 || cycles < 1 || !reading.hasChannel(Green) || !(ringStep > 0))
        return coverage;
    const double outermost = n * ringStep;

    // The base ring and the rings just inside it lie where the pixels
    // resolve the star's cycles, and the base ring, which normalises the
    // rings inside it, keeps a good share of the star's fundamental that the
    // whole star shows.
    const int resolved = n - firstResolved(cycles, ringStep);
    double largest = 0;
    for (const double a : star.amplitude)
        largest = std::max(largest, a);
    const RingFigures &base = reading.at(Green, n - 1);
    const double baseAmplitude = 2 * std::abs(base.fundamental);
    if (resolved >= MinModulatedRings && baseAmplitude >= MinBaseShare * largest)
        return coverage;
    coverage.m_verdict = Verdict::WithoutModulation;
    // Where the whole star's modulation reaches half its largest.
    double top = 0;
    for (const double m : star.modulation)
        top = std::max(top, m);
    int half = 0;
    while (half < star.modulation.size() && !(star.modulation[half] >= 0.5 * top))
        ++half;
    const double shown = half < star.modulation.size() ? (half + 1) * star.step : std::nan("");
    coverage.m_suggestedRings = std::isfinite(shown) ? int(std::ceil(shown / ringStep)) : 0;
    coverage.m_finding =
        QStringLiteral("the rings reach %1 pixels from the centre, where the blur (or, at %2 cycles, the pixels) "
                       "leaves %3 % of the star's contrast to the base ring; it keeps half its contrast from about "
                       "%4 pixels on")
            .arg(outermost, 0, 'f', 1)
            .arg(cycles)
            .arg(largest > 0 ? 100 * baseAmplitude / largest : 0.0, 0, 'f', 0)
            .arg(shown, 0, 'f', 0);
    return coverage;
}

RingCoverage RingCoverage::judge(const RingReading &reading, const WholeStar &star, double ringStep,
                                 double stencilReach, const StarRim &rim, const CentreMark &mark)
{
    RingCoverage coverage;
    const int n = reading.ringCount();
    const int cycles = reading.cycles();
    if (n < 1 || cycles < 1 || !reading.hasChannel(Green) || !(ringStep > 0))
        return coverage;

    // Past the rim: the rings that stay clear of it and its blurred edge.
    if (rim.isFound()) {
        const double clear = rim.smallest() - rim.ringMargin(stencilReach);
        const int inside = std::max(int(std::floor(clear / ringStep)), 0);
        if (inside < n) {
            coverage.m_verdict = Verdict::PastRim;
            coverage.m_suggestedRings = inside;
            coverage.m_finding = QStringLiteral("the rings reach %1 pixels from the centre, past the star's rim at "
                                                "%2 pixels on its short side; at most %3 rings stay inside it")
                                     .arg(n * ringStep, 0, 'f', 1)
                                     .arg(rim.smallest(), 0, 'f', 1)
                                     .arg(inside);
            return coverage;
        }
    }
    if (coverage.insideMark(n, ringStep, mark, star.step))
        return coverage;
    return baseAgainstStar(reading, star, ringStep);
}
