#include "engine/ChartTraces.h"

#include "engine/SiemensStarData.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;
constexpr int MinParallelRings = 16;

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

// Fourier coefficients of a ring at the given harmonics (cycles per
// revolution), normalised so that a cosine of amplitude a gives a / 2.
template<int Count>
std::array<std::complex<double>, Count> coefficients(const double *s, const std::array<int, Count> &harmonics)
{
    const auto &w = unitCircle();
    std::array<std::complex<double>, Count> sums{};
    std::array<int, Count> at{};
    for (int k = 0; k < Samples; ++k) {
        for (int h = 0; h < Count; ++h) {
            sums[h] += s[k] * w[at[h]];
            at[h] += harmonics[h];
            if (at[h] >= Samples)
                at[h] -= Samples;
        }
    }
    for (auto &sum : sums)
        sum /= double(Samples);
    return sums;
}

// Weighted least-squares line y = a + b x; a is the value at x = 0.
struct LineFit
{
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    void add(double x, double y, double w)
    {
        if (!(w > 0) || !std::isfinite(x) || !std::isfinite(y))
            return;
        sw += w;
        sx += w * x;
        sy += w * y;
        sxx += w * x * x;
        sxy += w * x * y;
        ++count;
    }
    double intercept() const
    {
        const double det = sw * sxx - sx * sx;
        if (count < 2 || !(std::abs(det) > 0))
            return count > 0 ? sy / sw : std::numeric_limits<double>::quiet_NaN();
        return (sy * sxx - sx * sxy) / det;
    }
    double slope() const
    {
        const double det = sw * sxx - sx * sx;
        return count < 2 || !(std::abs(det) > 0) ? 0.0 : (sw * sxy - sx * sy) / det;
    }
};

} // namespace

ChartTraces ChartTraces::read(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount,
                              double ringStep, double cycles, const std::array<const QList<double> *, 3> &meanMax,
                              const std::array<const QList<double> *, 3> &meanMin)
{
    ChartTraces t;
    const int n = int(std::lround(cycles));
    if (n < 2 || ringCount < 6 || !(ringStep > 0))
        return t;
    for (int c = 0; c < 3; ++c) {
        if (!rings[c] || rings[c]->size() < ringCount)
            continue;
        const QList<QList<double>> &list = *rings[c];
        bool complete = true;
        for (int k = 0; k < ringCount; ++k)
            complete = complete && list.at(k).size() >= Samples;
        if (!complete)
            continue;
        ChannelFigures &f = t.channels[c];
        f.bins.assign(ringCount, RingBins());
        std::vector<RingBins> &b = f.bins;
#pragma omp parallel for schedule(dynamic, 4) if (ringCount >= MinParallelRings)
        for (int k = 0; k < ringCount; ++k) {
            const auto two = coefficients<2>(list.at(k).constData(), {0, n});
            b[k].mean = two[0].real();
            b[k].fundamental = two[1];
        }
        double top = 0;
        for (const RingBins &r : b)
            top = std::max(top, std::abs(r.fundamental));
        if (!(top > 0))
            continue;
        std::vector<int> sharp;
        for (int k = (ringCount + 1) / 2; k <= ringCount; ++k) {
            if (std::abs(b[k - 1].fundamental) >= 0.5 * top)
                sharp.push_back(k);
        }
        f.sharpRings = int(sharp.size());
#pragma omp parallel for schedule(dynamic, 4) if (sharp.size() >= MinParallelRings)
        for (std::size_t i = 0; i < sharp.size(); ++i) {
            const int k = sharp[i];
            const auto four = coefficients<4>(list.at(k - 1).constData(), {n - 1, n + 1, 2 * n, 3 * n});
            b[k - 1].lower = four[0];
            b[k - 1].upper = four[1];
            b[k - 1].second = four[2];
            b[k - 1].third = four[3];
        }
        // Lift: the blurred rings' level against the sharp limit of the innermost sharp rings.
        int innerSharp = ringCount;
        while (innerSharp > 1 && std::abs(b[innerSharp - 2].fundamental) >= 0.5 * top)
            --innerSharp;
        LineFit meanFit;
        const int referenceEnd = std::min(ringCount, std::max(2 * innerSharp, innerSharp + 5));
        for (int k = innerSharp; k <= referenceEnd; ++k)
            meanFit.add(1 / (k * ringStep), b[k - 1].mean, 1);
        f.sharpMean = meanFit.intercept();
        f.meanSlope = meanFit.slope();
        const double span = meanMax[c] && meanMin[c] && meanMax[c]->size() >= ringCount && meanMin[c]->size() >= ringCount
            ? meanMax[c]->at(ringCount - 1) - meanMin[c]->at(ringCount - 1)
            : 0;
        f.span = span;
        double blurredSum = 0;
        int blurred = 0;
        std::vector<double> work;
        for (int k = innerSharp - 1; k >= 1; --k) {
            const double share = std::abs(b[k - 1].fundamental) / top;
            if (share < 0.05 && share >= 0.01) {
                const double *s0 = list.at(k - 1).constData();
                work.assign(s0, s0 + Samples);
                std::nth_element(work.begin(), work.begin() + Samples / 2, work.end());
                blurredSum += work[Samples / 2];
                ++blurred;
            }
        }
        f.blurredRings = blurred;
        if (blurred > 0 && span > 0)
            f.lift = (blurredSum / blurred - f.sharpMean) / span;
        const bool nonLinear = std::abs(f.lift) >= 0.025;

        LineFit evenFit, thirdFit;
        std::complex<double> qSum;
        double qWeight = 0;
        int evenRings = 0, thirdRings = 0;
        for (int k : sharp) {
            const RingBins &r = b[k - 1];
            const double radius = k * ringStep;
            const double x = 1 / radius;
            const double a1 = std::abs(r.fundamental);
            const std::complex<double> u = std::conj(r.fundamental) / a1;
            const double halfShare = std::abs(b[k / 2 - 1].fundamental) / top;
            const double edgesApart = std::cbrt(std::abs(b[k / 2 - 1].fundamental) / a1);
            const bool usable = !nonLinear || edgesApart >= 0.9;
            if (k % 2 == 0 && usable && halfShare >= 0.1) {
                const double half = std::abs(b[k / 2 - 1].fundamental);
                evenFit.add(x, std::real(r.second * u * u) / half, half * half);
                ++evenRings;
            }
            if (k % 3 == 0 && usable && std::abs(b[k / 3 - 1].fundamental) >= 0.1 * top) {
                const double third = std::abs(b[k / 3 - 1].fundamental);
                thirdFit.add(x, -3 * std::real(r.third * u * u * u) / third, third * third);
                ++thirdRings;
            }
            qSum += (radius / n) * (r.upper * std::conj(r.fundamental) - std::conj(r.lower) * r.fundamental);
            qWeight += a1 * a1;
        }
        f.evenRings = evenRings;
        f.thirdRings = thirdRings;
        if (qWeight > 0) {
            const std::complex<double> q = qSum / qWeight;
            f.offsetX = q.imag();
            f.offsetY = q.real();
        }
        if (evenRings >= 4) {
            f.evenRatio = evenFit.intercept();
            f.evenSlope = evenFit.slope();
            f.brightShare = std::acos(std::clamp(f.evenRatio, -1.0, 1.0)) / M_PI;
        }
        const double share = std::isfinite(f.brightShare) ? f.brightShare : 0.5;
        const double squareThird = 4 * std::pow(std::sin(M_PI * share), 2) - 3;
        if (thirdRings >= 4) {
            f.thirdRatio = thirdFit.intercept();
            f.squareness = f.thirdRatio / squareThird;
        }
    }
    return t;
}
