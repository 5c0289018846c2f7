#pragma once

#include "engine/RingReading.h"

#include <QList>

// The star's cycles as the rings show them where the base ring's spectral
// peak lies elsewhere. A chart seen at a tilt spaces its sectors unevenly
// around a ring: the ring's spectrum spreads over side bands N +- 2k, and the
// peak may be one of them, a few cycles or tens off. A printed cross, the
// ellipse of a tilted rim or a motion blur that fades the spokes along it
// may put more power at two or four cycles than the blurred spokes keep at
// N. Neither changes how often a ring around the centre crosses the spokes:
// each edge once, 2N times, on every ring whose pixels resolve them.
//
// Only proposes counts; whether the rings show a star at one of them is
// StarEvidence's to say. Pure functions: any thread.
class StarCycles
{
public:
    // The counts to try instead of the base ring's `peak` (rounded), most
    // telling first, none equal to it and each at least
    // StarEvidence::MinCycles:
    // - the count the rings cross (crossed);
    // - where the peak lies below a star's least count, the base ring's
    //   strongest harmonic from that count on.
    static QList<int> besidesPeak(const RingReading &reading, int rings, double ringStep, const QList<double> &baseRing,
                                  int peak);

    // The median count of the rings, of the first `rings` of the reading,
    // that cross their mean steadily (independent of the hysteresis) at
    // least StarEvidence::MinCycles times and lie where the pixels resolve
    // what they cross (radius at least count / pi); 0 where fewer than
    // MinCountedRings do.
    static int crossed(const RingReading &reading, int rings, double ringStep);

    // The spokes cross every resolved ring alike; a clean pattern of another
    // count (a printed ring, a label's edge) crosses a few neighbouring
    // rings. A count needs more rings than the band a star needs
    // (StarEvidence::MinBand).
    static constexpr int MinCountedRings = 5;
};
