#pragma once

#include "engine/RingReading.h"

#include <cmath>
#include <limits>

// Where a star's centre lies from the centre of the rings around it, read
// from the rings themselves. A ring of radius r whose centre misses the
// star's by d sees each sector turned by up to d / r, and its fundamental's
// phase swings by beta = N d / r once around the ring.
//
// Two readings of it. The side bands: at N - 1 and N + 1 they hold
// J1(beta) / J0(beta) of the fundamental, in quadrature with it. Each ring
// gives the offset from its side bands, beta found from 2 J1 / J0 rather
// than taken as its small-swing value (which reads 1.45 times the offset at
// beta = 1.5, as few rings around a centre a pixel or two off see it); the
// rings are weighted by their fundamental's power, and their scatter gives
// the standard error. This tells an offset to a few thousandths of a pixel,
// but only while the swing stays below MaxSwing: past the first zero of J0
// (2.4) the side bands turn over and read a small offset, often in the
// right direction, for a large one (rings 10 pixels off a star of 36 cycles
// at radii 50 to 100 read 0.2 pixel).
// The sweep: the fundamental's local phase, period by period around the
// ring, rises by beta cos(theta - phi) per radian more than N; the first
// harmonic of that rise is N d / r for any d below r, with no turning over.
// It tells offsets up to about half the radius of the rings it reads, to a
// few hundredths of a pixel near the centre and to 1 to 4 % far off, and
// the count of cycles the rings show where the base ring's spectral peak
// slipped off it.
// read() takes the side bands where the sweep leaves them in their reach,
// and the sweep where it does not.
struct CentreOffset
{
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // Of the star's centre from the rings' centre, pixels, image axes.
    double x = NaN;
    double y = NaN;
    double error = NaN; // standard error of either coordinate's estimate
    int rings = 0;      // rings that told the offset
    // Cycles the rings show more than the reading's count (the sweep's; 0
    // from the side bands).
    int slip = 0;

    // The swing beyond which a ring's side bands tell no offset: 2 J1 / J0
    // of it is 5.
    static constexpr double MaxSwing = 2.0;
    // Fewer rings leave the offset unread: their scatter tells no error.
    static constexpr int MinRings = 4;

    // The sweep's limits. Fewer cycles are no star's (StarEvidence::
    // MinCycles). The local phase is read in windows of one period every
    // half period (a rise of up to a turn per period stays unambiguous), from
    // at least MinSamplesPerPeriod samples per period; windows whose
    // fundamental is below MinSweepShare of the ring's strongest tell no
    // phase. MaxSweptRings rings at most are swept, spread over those read.
    // The sweep's offset stands where it lies more than SweepMargin of its
    // errors from the rings' centre.
    static constexpr int MinSweepCycles = 5;
    static constexpr int MinSamplesPerPeriod = 16;
    static constexpr double MinSweepShare = 0.1;
    static constexpr int MaxSweptRings = 16;
    static constexpr double SweepMargin = 3;

    bool isRead() const { return rings >= MinRings && std::isfinite(x) && std::isfinite(y); }
    double distance() const { return std::hypot(x, y); }

    // From rings first ... last - 1 (indices) of a channel of the reading,
    // ring k of radius (k + 1) x ringStep, that keep at least minShare of
    // the strongest fundamental among them: the side bands where the sweep
    // (below) finds the offset within their reach on those rings, or cannot
    // tell it; otherwise the side bands of the rings whose reach it lies
    // within, or the sweep itself where too few do, or where the rings show
    // another count than the reading's.
    static CentreOffset read(const RingReading &reading, int channel, double ringStep, int first, int last,
                             double minShare);
    // The sweep of rings first ... last - 1 whose variance keeps at least
    // minShare squared of the strongest among them (an offset takes a ring's
    // fundamental, not its variance). Needs the reading's samples.
    static CentreOffset sweep(const RingReading &reading, int channel, double ringStep, int first, int last,
                              double minShare);
    // The swing beta whose 2 J1(beta) / J0(beta) is ratio (0 ... MaxSwing);
    // NaN beyond MaxSwing's ratio.
    static double swingOf(double ratio);
};
