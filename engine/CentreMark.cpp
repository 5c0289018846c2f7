#include "engine/CentreMark.h"

#include "engine/ChartTraces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The largest square-wave modulation a ring can show at a given MTF: the
// chart's contrast (at most 1) times the square wave's fundamental.
constexpr double squareWavePeak = 4.0 / M_PI;

// The radius ratio that a Gaussian blur needs to fall from modulation high to
// floor (see the header).
double blurRatio(double high, double floor)
{
    return std::sqrt(std::log(squareWavePeak / floor) / std::log(squareWavePeak / high));
}

} // namespace

CentreMark CentreMark::find(const QList<double> &modulation, double ringStep, double cycles, int firstJudged)
{
    CentreMark mark;
    const int n = int(modulation.size());
    if (!(ringStep > 0) || !std::isfinite(ringStep) || !(cycles >= 1) || !std::isfinite(cycles) || n < 3)
        return mark;
    const int first = std::max(firstJudged, 0);
    const auto radius = [ringStep](int index) { return (index + 1) * ringStep; };
    const auto valueAt = [&modulation](int index) {
        const double m = modulation.at(index);
        return std::isfinite(m) ? m : 0.0;
    };

    // The outermost ring at the floor of the band outside it.
    std::vector<double> band(std::size_t(n) + 1, 0.0); // band[i]: the largest modulation of rings i ... n - 1
    for (int i = n - 1; i >= 0; --i)
        band[std::size_t(i)] = std::max(band[std::size_t(i) + 1], valueAt(i));
    int floorIndex = -1;
    for (int i = n - 2; i >= first; --i) {
        if (valueAt(i) <= FloorShare * band[std::size_t(i) + 1]) {
            floorIndex = i;
            break;
        }
    }
    if (floorIndex < 0)
        return mark;
    const double outside = band[std::size_t(floorIndex) + 1];
    const double floor = FloorShare * outside;
    if (!(floor > 0) || !(outside < squareWavePeak))
        return mark;
    for (int i = first; i < floorIndex; ++i) {
        if (valueAt(i) > floor)
            return mark;
    }

    // The steepest fall to the floor ring against the bound, over the rings
    // outside it that could still beat the margin.
    const double farthest = blurRatio(outside, floor) - 1;
    double steepest = 0;
    int steepestIndex = -1;
    for (int k = floorIndex + 1; k < n; ++k) {
        const double ratio = radius(k) / radius(floorIndex) - 1;
        if (ratio * Margin >= farthest)
            break;
        const double m = valueAt(k);
        if (m < HighShare * outside)
            continue;
        const double steepness = (blurRatio(m, floor) - 1) / ratio;
        if (steepness > steepest) {
            steepest = steepness;
            steepestIndex = k;
        }
    }
    if (steepestIndex < 0 || steepest < Margin)
        return mark;

    // The largest blur the rings outside allow: a <= r^2 ln(P / M) at every
    // ring, a = sigma^2 N^2 / 2.
    double sigma = std::numeric_limits<double>::infinity();
    for (int k = floorIndex + 1; k < n; ++k) {
        const double m = valueAt(k);
        if (m > 0 && m < squareWavePeak)
            sigma = std::min(sigma, radius(k) * std::sqrt(2 * std::log(squareWavePeak / m)) / cycles);
    }
    if (!std::isfinite(sigma))
        return mark;
    const double reach = radius(floorIndex + 1) + (EdgeInside + EdgeOutside) * sigma;
    mark.m_ringsLeftOut = std::clamp(int(std::floor(reach / ringStep)), floorIndex + 1, n);
    mark.m_floorRing = floorIndex + 1;
    mark.m_highRing = steepestIndex + 1;
    mark.m_highShare = valueAt(steepestIndex) / outside;
    mark.m_steepness = steepest;
    mark.m_edgeSigma = sigma;
    return mark;
}

bool CentreMark::isClippedFlat(const QList<double> &ring)
{
    return ChartTraces::clippedShare(ring) >= ClippedFlatShare;
}
