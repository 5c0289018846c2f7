#include "engine/CentreOffset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace {

double sideBandRatio(double swing)
{
    return 2 * std::cyl_bessel_j(1.0, swing) / std::cyl_bessel_j(0.0, swing);
}

// 2 J1 / J0 at evenly spaced swings 0 ... MaxSwing, computed once: it grows
// monotonically and smoothly there, so that its inverse reads off the table
// between two neighbours to well under a thousandth of a pixel's offset.
struct RatioTable
{
    static constexpr int Steps = 4096;
    std::array<double, Steps + 1> ratio{};
    RatioTable()
    {
        for (int i = 0; i <= Steps; ++i)
            ratio[std::size_t(i)] = sideBandRatio(CentreOffset::MaxSwing * i / Steps);
    }
};

const RatioTable &ratios()
{
    static const RatioTable table;
    return table;
}

} // namespace

double CentreOffset::swingOf(double ratio)
{
    const RatioTable &table = ratios();
    if (!(ratio >= 0) || ratio > table.ratio.back())
        return NaN;
    const auto above = std::lower_bound(table.ratio.cbegin(), table.ratio.cend(), ratio);
    const int i = std::max(int(above - table.ratio.cbegin()), 1);
    const double low = table.ratio[std::size_t(i - 1)];
    const double high = table.ratio[std::size_t(i)];
    const double t = high > low ? (ratio - low) / (high - low) : 0.0;
    return MaxSwing * (i - 1 + t) / RatioTable::Steps;
}

CentreOffset CentreOffset::read(const RingReading &reading, int channel, double ringStep, int first, int last,
                                double minShare)
{
    CentreOffset offset;
    const int n = reading.cycles();
    if (!reading.hasChannel(channel) || n < 2 || !(ringStep > 0))
        return offset;
    first = std::max(first, 0);
    last = std::min(last, reading.ringCount());
    double top = 0;
    for (int k = first; k < last; ++k) {
        if (reading.at(channel, k).sampled)
            top = std::max(top, std::abs(reading.at(channel, k).fundamental));
    }
    if (!(top > 0))
        return offset;
    std::vector<std::pair<std::complex<double>, double>> rings;
    std::complex<double> sum = 0;
    double weights = 0;
    for (int k = first; k < last; ++k) {
        const RingFigures &r = reading.at(channel, k);
        const double a = std::abs(r.fundamental);
        if (!r.sampled || !(a >= minShare * top))
            continue;
        const double radius = (k + 1) * ringStep;
        // u / F - conj(l / F): twice the side bands' ratio, turned to the
        // offset's direction.
        const std::complex<double> turn =
            (r.upper * std::conj(r.fundamental) - std::conj(r.lower) * r.fundamental) / (a * a);
        const double ratio = std::abs(turn);
        const double swing = swingOf(ratio);
        if (!std::isfinite(swing))
            continue;
        const std::complex<double> ringOffset = ratio > 0 ? turn * (swing / ratio) * (radius / n) : 0.0;
        rings.emplace_back(ringOffset, a * a);
        sum += a * a * ringOffset;
        weights += a * a;
    }
    offset.rings = int(rings.size());
    if (offset.rings < MinRings || !(weights > 0))
        return offset;
    const std::complex<double> q = sum / weights;
    offset.x = q.imag();
    offset.y = q.real();
    double scatter = 0;
    for (const auto &[ring, weight] : rings)
        scatter += weight * std::norm(ring - q);
    offset.error = std::sqrt(scatter / weights / (offset.rings - 1));
    return offset;
}
