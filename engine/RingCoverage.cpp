#include "engine/RingCoverage.h"

#include "engine/CentreMark.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int Green = SiemensStarData::Green;

} // namespace

RingCoverage RingCoverage::judge(const RingReading &reading, const QList<double> &probes, double probeStep,
                                 double ringStep, double stencilReach, const StarRim &rim)
{
    RingCoverage coverage;
    const int n = reading.ringCount();
    const int cycles = reading.cycles();
    if (n < 1 || cycles < 1 || !reading.hasChannel(Green) || !(ringStep > 0))
        return coverage;
    const double outermost = n * ringStep;

    // Past the rim: the rings that stay clear of it and its blurred edge.
    if (rim.isFound()) {
        const double clear = rim.smallest() - rim.ringMargin(stencilReach);
        const int inside = std::max(int(std::floor(clear / ringStep)), 0);
        if (inside < n) {
            coverage.m_verdict = Verdict::PastRim;
            coverage.m_suggestedRings = inside;
            coverage.m_finding = QStringLiteral("the rings reach %1 pixels from the centre, past the star's rim at "
                                                "%2 pixels on its short side; at most %3 rings stay inside it")
                                     .arg(outermost, 0, 'f', 1)
                                     .arg(rim.smallest(), 0, 'f', 1)
                                     .arg(inside);
            return coverage;
        }
    }

    // Inside a printed mark: the whole star's modulation falls to nothing
    // toward the centre more steeply than a blur can make it fall.
    if (!probes.isEmpty() && probeStep > 0) {
        int firstJudged = 0;
        while (firstJudged < probes.size() && (firstJudged + 1) * probeStep * M_PI < cycles)
            ++firstJudged;
        // The star's own modulation: the probe rings inside its rim (beyond
        // it, the surround falls to nothing as a mark does).
        int insideRim = int(probes.size());
        if (rim.isFound())
            insideRim = std::clamp(int(std::floor(rim.smallest() / probeStep)) - 1, 0, insideRim);
        const CentreMark mark = CentreMark::find(probes.first(insideRim), probeStep, cycles, firstJudged);
        const double markRadius = mark.ringsLeftOut() * probeStep;
        const int outside = n - int(std::ceil(markRadius / ringStep));
        if (mark.isFound() && outside < MinModulatedRings) {
            coverage.m_verdict = Verdict::InsideMark;
            // A mark that takes at most half the rings is left out of the MTF.
            coverage.m_suggestedRings = int(std::ceil(markRadius / (CentreMark::MaxLeftOutShare * ringStep)));
            coverage.m_finding = QStringLiteral("the rings reach %1 pixels from the centre, inside a mark printed "
                                                "there that reaches %2 pixels with its blurred edge")
                                     .arg(outermost, 0, 'f', 1)
                                     .arg(markRadius, 0, 'f', 1);
            return coverage;
        }
    }

    // Without modulation: the base ring and the rings just inside it lie
    // where the pixels resolve the star's cycles (finer rings, radius below
    // N / pi, show the pixels' aliases, not the star), and the base ring,
    // which normalises the rings inside it, keeps a good share of the
    // contrast the whole star shows.
    const int resolved = n - int(std::ceil(cycles / (M_PI * ringStep))) + 1;
    double largest = 0;
    for (const double m : probes)
        largest = std::max(largest, m);
    const RingFigures &base = reading.at(Green, n - 1);
    const double baseModulation = base.mean > 0 ? 2 * std::abs(base.fundamental) / base.mean : 0.0;
    if (resolved < MinModulatedRings || !(baseModulation >= MinBaseShare * largest)) {
        coverage.m_verdict = Verdict::WithoutModulation;
        // Where the whole star's modulation reaches half its largest.
        int half = 0;
        while (half < probes.size() && !(probes[half] >= 0.5 * largest))
            ++half;
        const double shown = half < probes.size() ? (half + 1) * probeStep : std::nan("");
        coverage.m_suggestedRings = std::isfinite(shown) ? int(std::ceil(shown / ringStep)) : 0;
        coverage.m_finding =
            QStringLiteral("the rings reach %1 pixels from the centre, where the blur (or, at %2 cycles, the "
                           "pixels) leaves none of the star's modulation; it keeps half its contrast from about %3 "
                           "pixels on")
                .arg(outermost, 0, 'f', 1)
                .arg(cycles)
                .arg(shown, 0, 'f', 0);
        return coverage;
    }
    return coverage;
}
