#pragma once

#include "engine/RingReading.h"

#include <cmath>
#include <limits>

// Where a star's centre lies from the centre of the rings around it, read
// from the rings themselves. A ring of radius r whose centre misses the
// star's by d sees each sector turned by up to d / r, and its fundamental's
// phase swings by beta = N d / r once around the ring: side bands at N - 1
// and N + 1 of J1(beta) / J0(beta) of the fundamental, in quadrature with it.
// Each ring gives the offset from its side bands, beta found from
// 2 J1 / J0 rather than taken as its small-swing value (which reads 1.45
// times the offset at beta = 1.5, as few rings around a centre a pixel or two
// off see it); the rings are weighted by their fundamental's power, and
// their scatter gives the standard error. Rings whose swing nears the first
// zero of J0, where the side bands outgrow the fundamental, tell no offset.
struct CentreOffset
{
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // Of the star's centre from the rings' centre, pixels, image axes.
    double x = NaN;
    double y = NaN;
    double error = NaN; // standard error of either coordinate's estimate
    int rings = 0;      // rings that told the offset

    // The swing beyond which a ring tells no offset: 2 J1 / J0 of it is 5.
    static constexpr double MaxSwing = 2.0;
    // Fewer rings leave the offset unread: their scatter tells no error.
    static constexpr int MinRings = 4;

    bool isRead() const { return rings >= MinRings && std::isfinite(x) && std::isfinite(y); }
    double distance() const { return std::hypot(x, y); }

    // From rings first ... last - 1 (indices) of a channel of the reading,
    // ring k of radius (k + 1) x ringStep, that keep at least minShare of
    // the strongest fundamental among them.
    static CentreOffset read(const RingReading &reading, int channel, double ringStep, int first, int last,
                             double minShare);
    // The swing beta whose 2 J1(beta) / J0(beta) is ratio (0 ... MaxSwing);
    // NaN beyond MaxSwing's ratio.
    static double swingOf(double ratio);
};
