/*
 * Proposes cycle counts to try beside the base ring's spectral peak: first the median of what the
 * steady, resolved rings cross, then, for a peak too low for a star, a harmonic of the base ring.
 */
#include "engine/StarCycles.h"

#include "engine/StarEvidence.h"

#include <algorithm>
#include <cmath>
#include <vector>

int StarCycles::crossed(const RingReading &reading, int rings, double ringStep)
{
    if (!reading.hasCrossings() || !(ringStep > 0) || !std::isfinite(ringStep))
        return 0;
    std::vector<int> steady;
    for (int k = 0; k < std::min(rings, reading.ringCount()); ++k) {
        const RingCrossings &c = reading.crossings(k);
        // Inside radius N / pi the pixels alias the spokes into counts of
        // any kind.
        if (c.steady && c.cycles >= StarEvidence::MinCycles && (k + 1) * ringStep * M_PI >= c.cycles)
            steady.push_back(c.cycles);
    }
    if (int(steady.size()) < MinCountedRings)
        return 0;
    // An even number of counts gives the upper of the two middle ones: 36, 36, 36, 70, 72, 72 has
    // index 3 and yields 70.
    const auto middle = steady.begin() + std::ptrdiff_t(steady.size() / 2);
    std::nth_element(steady.begin(), middle, steady.end());
    return *middle;
}

QList<int> StarCycles::besidesPeak(const RingReading &reading, int rings, double ringStep,
                                   const QList<double> &baseRing, int peak)
{
    QList<int> counts;
    // The lower bound also drops the 0 that crossed returns when too few rings count.
    const auto propose = [&](int cycles) {
        if (cycles >= StarEvidence::MinCycles && cycles != peak && !counts.contains(cycles))
            counts.append(cycles);
    };
    propose(crossed(reading, rings, ringStep));
    if (peak < StarEvidence::MinCycles)
        propose(StarEvidence::strongestHarmonic(baseRing, StarEvidence::MinCycles).first);
    return counts;
}
