#include "engine/ChartTraces.h"

#include "engine/CentreOffset.h"

#include "engine/RingCircle.h"
#include "engine/SiemensStarData.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;

struct RingBins
{
    double mean = 0;
    std::complex<double> lower, fundamental, upper, second, third;
};

// Weighted least-squares line y = a + b x; a is the value at x = 0. The
// weights are relative: the scatter about the line gives the error.
struct LineFit
{
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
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
        syy += w * y * y;
        ++count;
    }
    double determinant() const { return sw * sxx - sx * sx; }
    double intercept() const
    {
        const double det = determinant();
        if (count < 2 || !(std::abs(det) > 0))
            return count > 0 ? sy / sw : std::numeric_limits<double>::quiet_NaN();
        return (sy * sxx - sx * sxy) / det;
    }
    double slope() const
    {
        const double det = determinant();
        return count < 2 || !(std::abs(det) > 0) ? 0.0 : (sw * sxy - sx * sy) / det;
    }
    // The standard error of the intercept; infinite below three points.
    double interceptError() const
    {
        const double det = determinant();
        if (count < 3 || !(std::abs(det) > 0))
            return std::numeric_limits<double>::infinity();
        const double a = intercept();
        const double b = slope();
        const double residual = std::max(syy - a * sy - b * sxy, 0.0);
        return std::sqrt(residual / (count - 2) * sxx / det);
    }
};

} // namespace

double ChartTraces::offsetFromGreen(int c) const
{
    if (c < 0 || c > 2)
        return std::numeric_limits<double>::quiet_NaN();
    const Channel &g = channels[1];
    return std::hypot(channels[c].offsetX - g.offsetX, channels[c].offsetY - g.offsetY);
}

bool ChartTraces::offCentreFromGreen(int c) const
{
    if (c < 0 || c > 2)
        return false;
    const double offset = offsetFromGreen(c);
    const double error = std::hypot(channels[c].offsetError, channels[1].offsetError);
    return offset > MaxChannelOffset && offset > NoiseMargin * error;
}

ChartTraces ChartTraces::read(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount, double ringStep,
                              double cycles, const std::array<const QList<double> *, 3> &meanMax,
                              const std::array<const QList<double> *, 3> &meanMin)
{
    const int n = std::isfinite(cycles) ? int(std::lround(cycles)) : 0;
    if (n < 2 || ringCount < 6 || !(ringStep > 0))
        return ChartTraces();
    return read(RingReading::read(rings, ringCount, n, false), ringStep, meanMax, meanMin);
}

ChartTraces ChartTraces::read(const RingReading &reading, double ringStep,
                              const std::array<const QList<double> *, 3> &meanMax,
                              const std::array<const QList<double> *, 3> &meanMin)
{
    ChartTraces t;
    const int n = reading.cycles();
    const int ringCount = reading.ringCount();
    if (n < 2 || ringCount < 6 || !(ringStep > 0))
        return t;
    std::vector<RingBins> b;
    std::vector<double> work;
    for (int c = 0; c < 3; ++c) {
        if (!reading.hasChannel(c))
            continue;
        const QList<QList<double>> &list = *reading.samples(c);
        bool complete = true;
        for (int k = 0; k < ringCount; ++k)
            complete = complete && reading.at(c, k).sampled;
        if (!complete)
            continue;
        Channel &f = t.channels[c];
        b.assign(ringCount, RingBins());
        for (int k = 0; k < ringCount; ++k) {
            const RingFigures &r = reading.at(c, k);
            b[k] = RingBins{r.mean, r.lower, r.fundamental, r.upper, r.second, r.third};
        }
        double top = 0;
        for (const RingBins &r : b)
            top = std::max(top, std::abs(r.fundamental));
        if (!(top > 0))
            continue;
        // Sharp rings: the outer half where the fundamental keeps half its
        // strongest value.
        std::vector<int> sharp;
        for (int k = (ringCount + 1) / 2; k <= ringCount; ++k) {
            if (std::abs(b[k - 1].fundamental) >= 0.5 * top)
                sharp.push_back(k);
        }

        // Lift: the median of rings blurred to a few percent of the
        // fundamental, where only the mean level is left, against the mean
        // of the sharp rings extrapolated to an infinite radius. Linear data
        // blur to the midpoint of black and white; gamma codes lift it.
        int innerSharp = ringCount;
        while (innerSharp > 1 && std::abs(b[innerSharp - 2].fundamental) >= 0.5 * top)
            --innerSharp;
        LineFit meanFit;
        const int referenceEnd = std::min(ringCount, std::max(2 * innerSharp, innerSharp + 5));
        for (int k = innerSharp; k <= referenceEnd; ++k)
            meanFit.add(1 / (k * ringStep), b[k - 1].mean, 1);
        const double sharpMean = meanFit.intercept();
        const double span =
            meanMax[c] && meanMin[c] && meanMax[c]->size() >= ringCount && meanMin[c]->size() >= ringCount
            ? meanMax[c]->at(ringCount - 1) - meanMin[c]->at(ringCount - 1)
            : 0;
        // A ring's median errs by about 1.25 sigma / sqrt(pixels), the
        // pixels of a ring about its circumference.
        double blurredSum = 0;
        double blurredVariance = 0;
        int blurred = 0;
        for (int k = innerSharp - 1; k >= 1; --k) {
            const double share = std::abs(b[k - 1].fundamental) / top;
            if (share < 0.05 && share >= 0.01) {
                const double *s0 = list.at(k - 1).constData();
                work.assign(s0, s0 + Samples);
                std::nth_element(work.begin(), work.begin() + Samples / 2, work.end());
                blurredSum += work[Samples / 2];
                double spread = 0;
                for (int i = 0; i < Samples; ++i)
                    spread += (s0[i] - b[k - 1].mean) * (s0[i] - b[k - 1].mean);
                const double pixels = std::max(2 * M_PI * k * ringStep, 1.0);
                blurredVariance += 1.5625 * spread / Samples / pixels;
                ++blurred;
            }
        }
        if (blurred > 0 && span > 0) {
            f.lift = (blurredSum / blurred - sharpMean) / span;
            const double meanError = meanFit.interceptError();
            f.liftError = std::sqrt(blurredVariance / (blurred * blurred)
                                    + (std::isfinite(meanError) ? meanError * meanError : 0.0))
                / span;
        }
        const bool nonLinear = f.nonLinear();

        // The harmonics of a sharp ring k against the fundamental of ring
        // k / 2 (k / 3), which has their frequency and so their blur. On
        // non-linear data the curve bends the harmonics of blurred edges:
        // only rings whose edges stay apart are read there.
        LineFit evenFit, thirdFit;
        int evenRings = 0, thirdRings = 0;
        for (int k : sharp) {
            const RingBins &r = b[k - 1];
            const double radius = k * ringStep;
            const double x = 1 / radius;
            const double a1 = std::abs(r.fundamental);
            const std::complex<double> u = std::conj(r.fundamental) / a1;
            const double half = std::abs(b[k / 2 - 1].fundamental);
            const bool usable = !nonLinear || std::cbrt(half / a1) >= 0.9;
            if (k % 2 == 0 && usable && half >= 0.1 * top) {
                evenFit.add(x, std::real(r.second * u * u) / half, half * half);
                ++evenRings;
            }
            const double third = std::abs(b[k / 3 - 1].fundamental);
            if (k % 3 == 0 && usable && third >= 0.1 * top) {
                thirdFit.add(x, -3 * std::real(r.third * u * u * u) / third, third * third);
                ++thirdRings;
            }
        }
        // The channel's own centre from the sharp rings' side bands.
        const CentreOffset offset = CentreOffset::read(reading, c, ringStep, (ringCount + 1) / 2 - 1, ringCount, 0.5);
        if (offset.isRead()) {
            f.offsetX = offset.x;
            f.offsetY = offset.y;
            f.offsetError = offset.error;
        }
        double share = 0.5;
        if (evenRings >= MinHarmonicRings) {
            const double ratio = std::clamp(evenFit.intercept(), -1.0, 1.0);
            share = std::acos(ratio) / M_PI;
            f.brightShare = share;
            f.brightShareError = evenFit.interceptError() / (M_PI * std::sqrt(std::max(1 - ratio * ratio, 1e-6)));
        }
        // A square wave of bright share s has a 3N harmonic of
        // (4 sin^2(pi s) - 3) / 3 of its fundamental (-1/3 at s = 0.5).
        const double squareThird = 4 * std::pow(std::sin(M_PI * share), 2) - 3;
        if (thirdRings >= MinHarmonicRings && std::abs(squareThird) > 0.1) {
            f.squareness = thirdFit.intercept() / squareThird;
            f.squarenessError = thirdFit.interceptError() / std::abs(squareThird);
        }
    }
    return t;
}
