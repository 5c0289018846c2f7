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
    double valueAt(double x) const { return intercept() + slope() * x; }
    // The standard error of the line's value at x; infinite below three points.
    double valueError(double x) const
    {
        const double det = determinant();
        if (count < 3 || !(std::abs(det) > 0))
            return std::numeric_limits<double>::infinity();
        const double residual = std::max(syy - intercept() * sy - slope() * sxy, 0.0);
        // Var(a + b x) = s^2 (sxx - 2 x sx + x^2 sw) / det, weights relative.
        return std::sqrt(residual / (count - 2) * std::max(sxx - 2 * x * sx + x * x * sw, 0.0) / det);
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
    return read(RingReading::read(rings, ringCount, n, false), ringStep, Setting(), meanMax, meanMin);
}

double ChartTraces::ringEllipticity(const RingReading &reading, int channel, int first)
{
    const int n = reading.cycles();
    const int ringCount = reading.ringCount();
    if (!reading.hasChannel(channel) || n < 3)
        return std::numeric_limits<double>::quiet_NaN();
    double top = 0;
    for (int k = std::max(first, 0); k < ringCount; ++k)
        top = std::max(top, std::abs(reading.at(channel, k).fundamental));
    double sum = 0;
    double weights = 0;
    for (int k = std::max(first, (ringCount + 1) / 2 - 1); k < ringCount; ++k) {
        const RingFigures &r = reading.at(channel, k);
        const double a = std::abs(r.fundamental);
        if (!r.sampled || !(a >= 0.5 * top))
            continue;
        // As a centre offset turns the phase once around the ring (N - 1,
        // N + 1), a tilt turns it twice (N - 2, N + 2).
        const double ratio =
            std::abs((r.upper2 * std::conj(r.fundamental) - std::conj(r.lower2) * r.fundamental)) / (a * a);
        const double swing = CentreOffset::swingOf(ratio);
        // Beyond the swing the side bands tell, the tilt is large.
        const double beta = std::isfinite(swing) ? swing : CentreOffset::MaxSwing;
        sum += a * a * 2 * beta / n;
        weights += a * a;
    }
    return weights > 0 ? sum / weights : std::numeric_limits<double>::quiet_NaN();
}

namespace {

// Bars through the centre: the green rings' harmonic at 4 (or 2) keeps one
// phase and a share of the fundamental over the sharp rings.
bool hasBars(const RingReading &reading, int first)
{
    constexpr int Green = SiemensStarData::Green;
    const int ringCount = reading.ringCount();
    if (!reading.hasChannel(Green))
        return false;
    for (const bool cross : {true, false}) {
        std::complex<double> sum = 0;
        double magnitudes = 0;
        double shares = 0;
        int rings = 0;
        for (int k = std::max(first, (ringCount + 1) / 2 - 1); k < ringCount; ++k) {
            const RingFigures &r = reading.at(Green, k);
            const double a = std::abs(r.fundamental);
            if (!r.sampled || !(a > 0))
                continue;
            const std::complex<double> bar = cross ? r.cross : r.axial;
            sum += bar;
            magnitudes += std::abs(bar);
            shares += std::abs(bar) / a;
            ++rings;
        }
        if (rings >= ChartTraces::MinHarmonicRings && magnitudes > 0
            && std::abs(sum) / magnitudes >= ChartTraces::MinBarCoherence && shares / rings >= ChartTraces::MinBarShare)
            return true;
    }
    return false;
}

// The level at which the outermost rings' brightest samples sit, near the
// full scale and a share of them at it: the sensor clipped them there. NaN
// where they do not clip.
double clipLevel(const QList<QList<double>> &list, int ringCount)
{
    constexpr int Rings = 8;
    double brightest = 0;
    for (int k = std::max(ringCount - Rings, 0); k < ringCount; ++k) {
        const QList<double> &ring = list.at(k);
        brightest = std::max(brightest, *std::max_element(ring.cbegin(), ring.cend()));
    }
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (!(brightest >= ChartTraces::ClipScale * 65535))
        return none;
    qsizetype atTop = 0;
    qsizetype all = 0;
    for (int k = std::max(ringCount - Rings, 0); k < ringCount; ++k) {
        const QList<double> &ring = list.at(k);
        atTop += std::count_if(ring.cbegin(), ring.cend(), [brightest](double v) { return v >= brightest - 0.5; });
        all += ring.size();
    }
    return all > 0 && double(atTop) / all >= ChartTraces::MinClippedShare ? brightest : none;
}

// The share of the samples at the clip level over the rings whose
// fundamental has fallen to between a fifth and four fifths of its strongest:
// the rings that set the MTF10 and the Gaussian.
double clippedMiddle(const QList<QList<double>> &list, const std::vector<double> &shares, double level)
{
    qsizetype atTop = 0;
    qsizetype all = 0;
    for (std::size_t k = 0; k < shares.size(); ++k) {
        if (!(shares[k] >= 0.2 && shares[k] <= 0.8))
            continue;
        const QList<double> &ring = list.at(qsizetype(k));
        atTop += std::count_if(ring.cbegin(), ring.cend(), [level](double v) { return v >= level - 0.5; });
        all += ring.size();
    }
    return all > 0 ? double(atTop) / all : 0.0;
}

} // namespace

ChartTraces ChartTraces::read(const RingReading &reading, double ringStep, const Setting &setting,
                              const std::array<const QList<double> *, 3> &meanMax,
                              const std::array<const QList<double> *, 3> &meanMin)
{
    ChartTraces t;
    const int n = reading.cycles();
    const int ringCount = reading.ringCount();
    // Rings inside a printed mark show the mark: they are not read.
    const int first = std::clamp(setting.firstRing, 0, std::max(ringCount, 0));
    if (n < 2 || ringCount - first < 6 || !(ringStep > 0))
        return t;
    t.barsThroughCentre = hasBars(reading, first);
    // Bars through the centre add to every multiple of their count: to 2N
    // for a star of even cycles, to 3N where N is a multiple of 4.
    const bool evenReadable = !setting.notRound && !(t.barsThroughCentre && n % 2 == 0);
    const bool thirdReadable = !setting.notRound && !(t.barsThroughCentre && n % 4 == 0);
    std::vector<RingBins> b;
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
        for (int k = first; k < ringCount; ++k)
            top = std::max(top, std::abs(b[k].fundamental));
        if (!(top > 0))
            continue;
        // The channel's own centre from the sharp rings' side bands.
        const CentreOffset offset =
            CentreOffset::read(reading, c, ringStep, std::max(first, (ringCount + 1) / 2 - 1), ringCount, 0.5);
        if (offset.isRead()) {
            f.offsetX = offset.x;
            f.offsetY = offset.y;
            f.offsetError = offset.error;
        }
        // Clipped bright sectors turn the rings' level and harmonics as a
        // curve and unequal sectors would: nothing more is read of them but
        // whether the clipping reaches the rings that set the MTF10.
        const double clip = clipLevel(list, ringCount);
        if (std::isfinite(clip)) {
            std::vector<double> shares(std::size_t(ringCount), 0.0);
            for (int k = first; k < ringCount; ++k)
                shares[std::size_t(k)] = std::abs(b[k].fundamental) / top;
            f.clippedShare = clippedMiddle(list, shares, clip);
            continue;
        }
        // Sharp rings: the outer half where the fundamental keeps half its
        // strongest value.
        std::vector<int> sharp;
        for (int k = std::max((ringCount + 1) / 2, first + 1); k <= ringCount; ++k) {
            if (std::abs(b[k - 1].fundamental) >= 0.5 * top)
                sharp.push_back(k);
        }

        // Lift: the mean of rings blurred to a few percent of the
        // fundamental, where only the mean level is left, against the mean
        // of the sharp rings extrapolated to an infinite radius. Linear data
        // blur to the midpoint of black and white; gamma codes lift it. Bars
        // printed through the centre darken (or lighten) a ring by their
        // share of it, which grows as 1 / radius: the level is compared where
        // they take their share at the blurred ring's radius, known from
        // their harmonic there.
        int innerSharp = ringCount;
        while (innerSharp > first + 1 && std::abs(b[innerSharp - 2].fundamental) >= 0.5 * top)
            --innerSharp;
        LineFit meanFit;
        const int referenceEnd = std::min(ringCount, std::max(2 * innerSharp, innerSharp + 5));
        for (int k = innerSharp; k <= referenceEnd; ++k)
            meanFit.add(1 / (k * ringStep), b[k - 1].mean, 1);
        const double sharpMean = meanFit.intercept();
        // The bars' share of a ring's level per 1 / radius, its sign that of
        // the sharp rings' trend.
        double barLevel = 0;
        if (t.barsThroughCentre) {
            std::vector<double> strengths;
            for (const int k : sharp) {
                const RingFigures &r = reading.at(c, k - 1);
                strengths.push_back(std::max(std::abs(r.cross), std::abs(r.axial)) * k * ringStep);
            }
            if (!strengths.empty()) {
                std::nth_element(strengths.begin(), strengths.begin() + std::ptrdiff_t(strengths.size() / 2),
                                 strengths.end());
                barLevel = std::copysign(strengths[strengths.size() / 2], meanFit.slope());
            }
        }
        const double span =
            meanMax[c] && meanMin[c] && meanMax[c]->size() >= ringCount && meanMin[c]->size() >= ringCount
            ? meanMax[c]->at(ringCount - 1) - meanMin[c]->at(ringCount - 1)
            : 0;
        // A ring's mean errs by about sigma / sqrt(pixels), the pixels of a
        // ring about its circumference.
        double blurredSum = 0;
        double blurredVariance = 0;
        int blurred = 0;
        double interiorSum = 0;
        int interior = 0;
        for (int k = innerSharp - 1; k > first; --k) {
            const double share = std::abs(b[k - 1].fundamental) / top;
            const double radius = k * ringStep;
            const double departure = b[k - 1].mean - sharpMean - barLevel / radius;
            if (share < 0.05 && share >= 0.01) {
                blurredSum += departure;
                const double pixels = std::max(2 * M_PI * radius, 1.0);
                blurredVariance += reading.at(c, k - 1).variance / pixels;
                ++blurred;
            } else if (share < 0.01 && radius >= MinInteriorRadius) {
                interiorSum += departure;
                ++interior;
            }
        }
        if (blurred > 0 && span > 0) {
            const double lift = blurredSum / blurred / span;
            const double meanError = meanFit.interceptError();
            const double error = std::sqrt(blurredVariance / (blurred * blurred)
                                           + (std::isfinite(meanError) ? meanError * meanError : 0.0))
                / span;
            // The fully blurred rings further in settle where these do, on any
            // curve of the data; a printed disc of another grey does not.
            const double inside = interior > 0 ? interiorSum / interior / span : lift;
            if (std::abs(inside - lift) <= std::max(MaxInteriorDeparture * std::abs(lift), NoiseMargin * error)) {
                f.lift = lift;
                f.liftError = error;
            }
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
            if (evenReadable && k % 2 == 0 && k / 2 > first && usable && half >= 0.1 * top) {
                evenFit.add(x, std::real(r.second * u * u) / half, half * half);
                ++evenRings;
            }
            const double third = std::abs(b[k / 3 - 1].fundamental);
            if (thirdReadable && k % 3 == 0 && k / 3 > first && usable && third >= 0.1 * top) {
                thirdFit.add(x, -3 * std::real(r.third * u * u * u) / third, third * third);
                ++thirdRings;
            }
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

double ChartTraces::clippedShare(const QList<double> &ring)
{
    if (ring.isEmpty())
        return 0;
    const double brightest = *std::max_element(ring.cbegin(), ring.cend());
    if (!(brightest >= ClipScale * 65535))
        return 0;
    const auto atTop =
        std::count_if(ring.cbegin(), ring.cend(), [brightest](double v) { return v >= brightest - 0.5; });
    return double(atTop) / double(ring.size());
}
