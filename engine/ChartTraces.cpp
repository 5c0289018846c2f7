#include "engine/ChartTraces.h"

#include "engine/CentreOffset.h"

#include "engine/RingCircle.h"
#include "engine/SiemensStarData.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;

bool anyOwnCurve(const ChartTraces &t)
{
    return std::any_of(t.channels.begin(), t.channels.end(),
                       [](const ChartTraces::Channel &f) { return f.ownCurve(); });
}

struct RingBins
{
    double mean = 0;
    std::complex<double> lower, fundamental, upper, second, third;
};

// Weighted least-squares line y = a + b x; a is the value at x = 0. The
// weights are relative: the scatter about the line gives the error. A point
// may bring a witness of its noise, q: a part of its reading that the model
// holds at zero (the quadrature of a harmonic locked to the fundamental's
// phase), which noise fills as much as the part read. The error takes the
// larger of the two scatters: four points leave the line two degrees of
// freedom, and where they happen to lie on it their scatter can be a seventh
// of the noise's (a false 43/57 % sectors note at five errors), which the
// witness shows with no line fitted.
struct LineFit
{
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0, sqq = 0;
    int count = 0;
    void add(double x, double y, double w, double q = 0)
    {
        if (!(w > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(q))
            return;
        sw += w;
        sx += w * x;
        sy += w * y;
        sxx += w * x * x;
        sxy += w * x * y;
        syy += w * y * y;
        sqq += w * q * q;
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
        // Var(a + b x) = s^2 (sxx - 2 x sx + x^2 sw) / det, weights relative.
        return std::sqrt(scatter() * std::max(sxx - 2 * x * sx + x * x * sw, 0.0) / det);
    }
    // The standard error of the intercept; infinite below three points.
    double interceptError() const
    {
        const double det = determinant();
        if (count < 3 || !(std::abs(det) > 0))
            return std::numeric_limits<double>::infinity();
        return std::sqrt(scatter() * sxx / det);
    }

private:
    // s^2 of the weighted points, from three points on.
    double scatter() const
    {
        const double residual = std::max(syy - intercept() * sy - slope() * sxy, 0.0);
        return std::max(residual / (count - 2), sqq / count);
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

double ChartTraces::maxLateralShift(QPointF centre, QSizeF image)
{
    const QPointF axis(image.width() / 2, image.height() / 2);
    const double halfDiagonal = std::hypot(axis.x(), axis.y());
    const double distance = std::hypot(centre.x() - axis.x(), centre.y() - axis.y());
    return MaxLateralMagnification * (distance + MaxAxisOffset * halfDiagonal);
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

double ChartTraces::blurAnisotropy(const RingReading &reading, int channel, int first, double ringStep)
{
    const int n = reading.cycles();
    const int ringCount = reading.ringCount();
    if (!reading.hasChannel(channel) || n < 3 || !(ringStep > 0))
        return std::numeric_limits<double>::quiet_NaN();
    // Least squares of the swing z_k = g_k (a^2 - b^2) e^(-2i theta), g_k =
    // pi^2 f_k^2, weighted by the fundamental's power, as the side bands'
    // noise relative to it falls with it.
    std::complex<double> sum;
    double weights = 0;
    for (int k = std::max(first, 0); k < ringCount; ++k) {
        const RingFigures &r = reading.at(channel, k);
        const double a = std::abs(r.fundamental);
        if (!r.sampled || !(a > 0))
            continue;
        const std::complex<double> swing =
            (r.upper2 * std::conj(r.fundamental) + std::conj(r.lower2) * r.fundamental) / (a * a);
        const double f = n / (2 * M_PI * (k + 1) * ringStep);
        const double g = M_PI * M_PI * f * f;
        sum += a * a * g * swing;
        weights += a * a * g * g;
    }
    return weights > 0 ? std::abs(sum) / weights : std::numeric_limits<double>::quiet_NaN();
}

namespace {

// Bars through the centre: the green rings' harmonic at 4 (a cross) or 2
// (one line, whose harmonics a cross lacks) keeps one phase and a share of
// the fundamental over the sharp rings.
struct Bars
{
    bool cross = false;
    bool line = false;
};

Bars barsOf(const RingReading &reading, int first)
{
    constexpr int Green = SiemensStarData::Green;
    const int ringCount = reading.ringCount();
    Bars bars;
    if (!reading.hasChannel(Green))
        return bars;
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
            (cross ? bars.cross : bars.line) = true;
    }
    return bars;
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

// How much less the rings swing above their mean than below it, over the
// rings whose fundamental has fallen to between a fifth and four fifths of
// its strongest (the rings that set the MTF10 and the Gaussian): (b - t) /
// (b + t) of the swings above (t) and below (b) the mean. Linear data swing
// as far either way, in any light; a curve of the data bends the swing
// toward the side it lifts the level, and a clip cuts its top.
double swingBend(const QList<double> &meanMax, const QList<double> &meanMin, const std::vector<RingBins> &b,
                 const std::vector<double> &shares)
{
    double sum = 0;
    int rings = 0;
    for (std::size_t k = 0; k < shares.size(); ++k) {
        if (!(shares[k] >= 0.2 && shares[k] <= 0.8))
            continue;
        const double above = meanMax.at(qsizetype(k)) - b[k].mean;
        const double below = b[k].mean - meanMin.at(qsizetype(k));
        if (above + below > 0) {
            sum += (below - above) / (below + above);
            ++rings;
        }
    }
    return rings > 0 ? sum / rings : 0.0;
}

// Where bars printed through the centre cross the rings: count of them
// (none: 0) from angle on, evenly spaced, and their level per 1 / radius
// over the chart's span (ChartTraces::read).
struct BarCrossing
{
    int count = 0;
    double angle = 0;
    double share = 0;
};

// The same bend read from the quarters of each ring's samples farthest above
// and below its mean rather than from its maxima and minima. Those are taken
// near where an upright, centred star's extrema lie, and a star seen at a
// tilt or blurred unevenly moves its extrema around the ring, so that the
// windows (one sample narrower for the maxima) miss more of its tops than of
// its bottoms: linear stars read 0.01 to 0.05 there. The quarters do not care
// where around the ring the samples lie, and a linear ring's samples spread
// as far either way of its mean at any tilt, blur or light. Bars through the
// centre put samples beyond the swing on one side, and each ring is read
// without them: together they take about twice their level over the chart's
// span of the ring (they move the level only where they cross the other
// sectors), and each is left out with as much again either side for its blur
// and a cycle of the star beyond. Rings the bars would take half of are not read; NaN
// where none is. Ring k lies at (k + 1) ringStep.
double quartileBend(const QList<QList<double>> &list, const std::vector<double> &shares, double ringStep, int cycles,
                    const BarCrossing &bars)
{
    double sum = 0;
    int rings = 0;
    std::vector<double> kept;
    for (std::size_t k = 0; k < shares.size(); ++k) {
        if (!(shares[k] >= 0.2 && shares[k] <= 0.8))
            continue;
        const QList<double> &ring = list.at(qsizetype(k));
        const double radius = (double(k) + 1) * ringStep;
        const double apart = bars.count > 0 ? 2 * M_PI / bars.count : 0.0;
        const double reach =
            bars.count > 0 ? 2 * std::abs(bars.share) / radius * apart + 2 * M_PI / std::max(cycles, 1) : 0.0;
        kept.clear();
        double total = 0;
        for (qsizetype j = 0; j < ring.size(); ++j) {
            if (bars.count > 0
                && std::abs(std::remainder(2 * M_PI * double(j) / double(ring.size()) - bars.angle, apart)) < reach)
                continue;
            kept.push_back(ring.at(j));
            total += ring.at(j);
        }
        const std::size_t quarter = kept.size() / 4;
        if (quarter == 0 || 2 * kept.size() < std::size_t(ring.size()))
            continue;
        const double mean = total / double(kept.size());
        const auto width = std::ptrdiff_t(quarter);
        std::nth_element(kept.begin(), kept.begin() + width, kept.end());
        const double low = std::accumulate(kept.begin(), kept.begin() + width, 0.0);
        std::nth_element(kept.begin(), kept.end() - width, kept.end());
        const double high = std::accumulate(kept.end() - width, kept.end(), 0.0);
        const double above = high / double(quarter) - mean;
        const double below = mean - low / double(quarter);
        if (above + below > 0) {
            sum += (below - above) / (below + above);
            ++rings;
        }
    }
    return rings > 0 ? sum / rings : std::numeric_limits<double>::quiet_NaN();
}

// The level bars printed through the centre take from one ring of a round
// star, read from the ring's own harmonic at their count (BarCrossing) rather
// than carried in from the sharp rings: there the star under the bars is its
// sectors, not its mean, and where the count divides the star's cycles every
// bar lies on the same sector (a cross on 116 cycles read twice its level on
// the mean), while a wide bar on a blurred ring covers the star's blurred,
// curved level, which it also hides. Bars at count m whose level moves the
// ring's mean by d put d on harmonic m, less two things the ring shows: the
// lens's transfer at m cycles per turn, which for a blur that falls as a
// Gaussian's is the fundamental's share of its strongest to the power
// (m / N)^2 (m / N of its frequency); and each bar's angular width, w / r =
// 2 pi s / m for a share s of the ring, which scales the harmonic by
// sin(pi s) / (pi s), s taken from d against half the chart's span (what a
// dark bar takes from the star's mean). The first part, from the harmonic
// alone, is measured; the rest is the model's.
struct BarsOnRing
{
    double level = 0;    // the bars' move of the ring's mean
    double measured = 0; // what the harmonic alone says of it
};

BarsOnRing barsOnRing(const RingFigures &ring, const BarCrossing &bars, double share, int cycles, double halfSpan)
{
    BarsOnRing on;
    if (bars.count == 0 || cycles <= 0)
        return on;
    const std::complex<double> harmonic = bars.count == 4 ? ring.cross : ring.axial;
    on.measured = std::real(harmonic * std::polar(1.0, bars.count * bars.angle));
    const double ratio = double(bars.count) / double(cycles);
    const double transfer = std::pow(std::clamp(share, 1e-3, 1.0), std::min(1.0, ratio * ratio));
    const double covered = halfSpan > 0 ? std::min(std::abs(on.measured) / transfer / halfSpan, 0.5) : 0.0;
    const double width = covered > 0 ? std::sin(M_PI * covered) / (M_PI * covered) : 1.0;
    on.level = on.measured / (transfer * width);
    return on;
}

// Whether the outermost ring's bright sectors reach the full scale: there
// a clip (of the sensor or the file) bends the data as a curve would, and a
// blur after it (the camera's processing, a resampling) rounds its top off
// the one level clipLevel looks for, but keeps it at the scale where the
// sectors are wider than the blur. Neither a lift nor the sectors' shape
// tells the print then.
bool topAtFullScale(const QList<double> *meanMax, int ringCount)
{
    return meanMax && meanMax->size() >= ringCount && ringCount > 0
        && meanMax->at(ringCount - 1) >= ChartTraces::RoundedClipScale * 65535;
}

// The modulation the lens leaves of the chart's contrast on the outermost
// ring, from the fall of the sharp rings' fundamentals toward the centre
// read as a Gaussian's, exp(-a / r^2): 1 where they do not fall. Heavy blur
// leaves the outermost ring a small part of the chart's span.
double outerTransfer(const std::vector<RingBins> &b, int innerSharp, int ringCount, double ringStep)
{
    LineFit fall;
    for (int k = innerSharp; k <= ringCount; ++k) {
        const double a = std::abs(b[std::size_t(k) - 1].fundamental);
        const double radius = k * ringStep;
        if (a > 0)
            fall.add(1 / (radius * radius), std::log(a), 1);
    }
    if (fall.count < 2)
        return 1.0;
    const double outer = ringCount * ringStep;
    return std::min(1.0, std::exp(fall.slope() / (outer * outer)));
}

// Which way bars printed through the centre move a ring's level: -1 darker,
// 1 lighter, 0 where the rings' harmonics at the bars' count are no bars. A
// bar is a narrow pulse at one angle in every ring, of one sign, its area
// growing as 1 / radius; a set of them at count m (4 a cross, 2 one line) puts
// c_m = s A e^(-i m t) and c_2m = s A e^(-2i m t) on a ring, s their sign, so
// that c_m^2 conj(c_2m) is real and s A^3. A level swinging smoothly around
// the ring at those counts (a curve of the data under a blur that differs by
// direction swings it twice around) leaves c_2m far below c_m and no steady
// sign, and no bars' angle is read. Over the sharp rings of green, whose
// bars' edges the lens keeps.
int barSign(const RingReading &reading, const std::vector<int> &sharp, bool cross)
{
    constexpr int Green = SiemensStarData::Green;
    // Bars w wide read cos(m w / 2r) of -1 or 1 (a cross 5 px wide on a
    // ring of 40 px 0.97), less what the lens takes at 2m cycles per turn
    // against m (0.01 cycles per pixel on such a ring: nothing); the rest is
    // left to noise.
    constexpr double MinPulseShare = 0.5;
    if (!reading.hasChannel(Green))
        return 0;
    const QList<QList<double>> &list = *reading.samples(Green);
    const auto &circle = ringUnitCircle();
    const int count = cross ? 4 : 2;
    double aligned = 0;
    double cubes = 0;
    for (const int k : sharp) {
        const RingFigures &r = reading.at(Green, k - 1);
        if (!r.sampled || k - 1 >= list.size())
            continue;
        const QList<double> &ring = list.at(k - 1);
        if (ring.size() != Samples)
            continue;
        std::complex<double> twice = 0;
        for (int j = 0, at = 0; j < Samples; ++j, at = (at + 2 * count) % Samples)
            twice += (ring.at(j) - r.mean) * circle[std::size_t(at)];
        twice /= double(Samples);
        const std::complex<double> once = cross ? r.cross : r.axial;
        aligned += std::real(once * once * std::conj(twice));
        cubes += std::pow(std::abs(once), 3);
    }
    if (!(cubes > 0))
        return 0;
    const double polarity = aligned / cubes;
    return polarity <= -MinPulseShare ? -1 : polarity >= MinPulseShare ? 1 : 0;
}

} // namespace

ChartTraces ChartTraces::read(const RingReading &reading, double ringStep, const Setting &setting,
                              const std::array<const QList<double> *, 3> &meanMax,
                              const std::array<const QList<double> *, 3> &meanMin)
{
    ChartTraces t;
    const int n = reading.cycles();
    const int ringCount = reading.ringCount();
    // Rings inside a printed mark show the mark: they are not read. Rings
    // past a zero of the lens's MTF show the star, reversed and faint: they
    // serve only as the blur of the third harmonic of the sharp rings.
    const int printed = std::clamp(setting.firstRing, 0, std::max(ringCount, 0));
    const int first = std::clamp(std::max(setting.firstRing, setting.reversedRings), 0, std::max(ringCount, 0));
    if (n < 2 || ringCount - first < 6 || !(ringStep > 0))
        return t;
    const Bars bars = barsOf(reading, first);
    t.barsThroughCentre = bars.cross || bars.line;
    // Bars through the centre add to every multiple of their count (4 for a
    // cross, 2 for one line), and cut the sectors they cross, which moves
    // the star's harmonics by every such multiple as well: N + 4m reaches 2N
    // and 3N where N is even (a cross of 3.5 px on a 38-cycle star turned
    // the 3N ratio from 1 to 1.1 ... 1.6 over the sharp rings), N + 2m
    // reaches them always.
    const bool harmonicsReadable = !(t.barsThroughCentre && (n % 2 == 0 || bars.line));
    const bool evenReadable = !setting.notRound && harmonicsReadable;
    // A tilt too slight to call the star not round still turns a square
    // wave's 3N by J0(3 beta) / J0(beta), beta = N e / 2 of the rings' own
    // ellipticity e: StarRim's limit leaves 36 cycles 0.8 of it, but 100
    // cycles at a tilt of 9 degrees 0.35, which reads as a sine profile. 3N
    // is read where the tilt leaves it what the limit leaves 36 cycles.
    const double ellipticity = ringEllipticity(reading, SiemensStarData::Green, first);
    const double beta = std::isfinite(ellipticity) ? n * ellipticity / 2 : 0.0;
    const bool thirdKept = std::cyl_bessel_j(0.0, 3 * beta) >= MinTiltedThird * std::cyl_bessel_j(0.0, beta);
    const bool thirdReadable = !setting.notRound && harmonicsReadable && thirdKept;
    std::vector<RingBins> b;
    // The bars' level per 1 / radius as a share of green's span: only green
    // reads their harmonics, and the print darkens every channel by the same
    // share of its span. Green is read first.
    double barShare = 0;
    std::array<bool, 3> liftAsked{};
    BarCrossing barCrossing;
    for (const int c : {1, 0, 2}) {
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
        // Sharp rings: the outer half where the fundamental keeps half its
        // strongest value; and the innermost ring of the outer run of rings
        // that keep it.
        std::vector<int> sharp;
        for (int k = std::max((ringCount + 1) / 2, first + 1); k <= ringCount; ++k) {
            if (std::abs(b[k - 1].fundamental) >= 0.5 * top)
                sharp.push_back(k);
        }
        int innerSharp = ringCount;
        while (innerSharp > first + 1 && std::abs(b[innerSharp - 2].fundamental) >= 0.5 * top)
            --innerSharp;
        for (int k = innerSharp - 1; k > first && f.tenthRing == 0; --k) {
            if (std::abs(b[k - 1].fundamental) < 0.1 * top)
                f.tenthRing = k;
        }
        // Clipped bright sectors turn the rings' level and harmonics as a
        // curve and unequal sectors would: nothing more is read of them but
        // whether the clipping reaches the rings that set the MTF10: at the
        // one level the sensor clipped at, or where a later blur rounded it,
        // anywhere near the full scale.
        const double clip = clipLevel(list, ringCount);
        const bool levels =
            meanMax[c] && meanMin[c] && meanMax[c]->size() >= ringCount && meanMin[c]->size() >= ringCount;
        std::vector<double> shares(std::size_t(ringCount), 0.0);
        for (int k = first; k < ringCount; ++k)
            shares[std::size_t(k)] = std::abs(b[k].fundamental) / top;
        if (std::isfinite(clip) || topAtFullScale(meanMax[c], ringCount)) {
            if (levels)
                f.clippedShare = std::max(swingBend(*meanMax[c], *meanMin[c], b, shares), 0.0);
            continue;
        }

        // Lift: the mean of rings blurred to a few percent of the
        // fundamental, where only the mean level is left, against the mean
        // of the sharp rings extrapolated to an infinite radius. Linear data
        // blur to the midpoint of black and white; gamma codes lift it. Bars
        // printed through the centre darken (or lighten) a ring by their
        // share of it, which grows as 1 / radius: the level is compared where
        // they take their share at the blurred ring's radius, known from
        // their harmonic there.
        LineFit meanFit;
        const int referenceEnd = std::min(ringCount, std::max(2 * innerSharp, innerSharp + 5));
        for (int k = innerSharp; k <= referenceEnd; ++k)
            meanFit.add(1 / (k * ringStep), b[k - 1].mean, 1);
        const double sharpMean = meanFit.intercept();
        const double span = levels ? meanMax[c]->at(ringCount - 1) - meanMin[c]->at(ringCount - 1) : 0;
        // The bars' share of a ring's level per 1 / radius (green's: the
        // print is the same in every channel), its sign that of their pulses.
        // On a round star nothing else swings a ring's level around it at the
        // bars' count but a curve of the data under a blur that differs by
        // direction, smoothly: no pulses, no bars, and the level is the
        // curve's. The sharp rings' trend would not do: a curve lifts them
        // more the more the lens has blurred them, inward, whichever way the
        // bars move them. A star seen at a tilt swings the level at those
        // counts on linear data too, not smoothly, and its rings are read
        // with the bars' sign taken from the sharp rings' trend.
        double barLevel = 0;
        if (t.barsThroughCentre && c == SiemensStarData::Green) {
            std::vector<double> strengths;
            for (const int k : sharp) {
                const RingFigures &r = reading.at(c, k - 1);
                strengths.push_back(std::max(std::abs(r.cross), std::abs(r.axial)) * k * ringStep);
            }
            if (!strengths.empty()) {
                std::nth_element(strengths.begin(), strengths.begin() + std::ptrdiff_t(strengths.size() / 2),
                                 strengths.end());
                const double strength = strengths[strengths.size() / 2];
                // The bars' angle, for the rings' quarters to leave them out,
                // from their pulses' phase; its sign flips it by a half turn
                // of the bars' count.
                const int sign = barSign(reading, sharp, bars.cross);
                barLevel = setting.notRound ? std::copysign(strength, meanFit.slope()) : sign * strength;
                // A pulse at angle a puts sign A e^(-i m a) on harmonic m.
                std::complex<double> pulses = 0;
                for (const int k : sharp) {
                    const RingFigures &r = reading.at(c, k - 1);
                    pulses += double(sign) * (bars.cross ? r.cross : r.axial);
                }
                if (sign != 0) {
                    barCrossing.count = bars.cross ? 4 : 2;
                    barCrossing.angle = -std::arg(pulses) / barCrossing.count;
                }
            }
            barShare = span > 0 ? barLevel / span : 0;
        } else if (t.barsThroughCentre) {
            barLevel = barShare * span;
        }
        // The span of the chart: the outermost ring's, less what the lens
        // takes of it there. A lift is a share of the chart's span; under
        // heavy blur the outermost ring keeps too little of it to read one.
        const double chartSpan = span / outerTransfer(b, innerSharp, ringCount, ringStep);
        // A ring's mean errs by about sigma / sqrt(pixels), the pixels of a
        // ring about its circumference.
        double blurredSum = 0;
        double blurredVariance = 0;
        double blurredBars = 0;
        int blurred = 0;
        double interiorSum = 0;
        int interior = 0;
        double middleSum = 0;
        int middle = 0;
        std::vector<double> departures(std::size_t(ringCount) + 1, 0.0);
        // On a round star whose bars pulse, each ring's bars are read from
        // the ring itself (barsOnRing). The harmonic's real part carries
        // half the noise variance the ring's mean does, and adds it.
        const bool barsPerRing = !setting.notRound && barCrossing.count > 0 && t.barsThroughCentre;
        for (int k = innerSharp - 1; k > first; --k) {
            const double share = std::abs(b[k - 1].fundamental) / top;
            const double radius = k * ringStep;
            const RingFigures &figures = reading.at(c, k - 1);
            const BarsOnRing on =
                barsPerRing ? barsOnRing(figures, barCrossing, share, n, chartSpan / 2) : BarsOnRing{};
            const double barsHere = barsPerRing ? on.level : barLevel / radius;
            const double departure = b[k - 1].mean - sharpMean - barsHere;
            departures[std::size_t(k)] = departure;
            if (share < 0.05 && share >= 0.01) {
                blurredSum += departure;
                const double pixels = std::max(2 * M_PI * radius, 1.0);
                blurredVariance += figures.variance / pixels * (barsPerRing ? 1.5 : 1.0);
                blurredBars += barsPerRing ? std::abs(on.level - on.measured) : std::abs(barLevel) / radius;
                ++blurred;
            } else if (share < 0.01 && radius >= MinInteriorRadius) {
                interiorSum += departure;
                ++interior;
            } else if (share >= 0.1 && share < 0.5) {
                middleSum += departure;
                ++middle;
            }
        }
        if (blurred > 0 && chartSpan > 0) {
            const double lift = blurredSum / blurred / chartSpan;
            const double meanError = meanFit.interceptError();
            const double error = std::sqrt(blurredVariance / (blurred * blurred)
                                           + (std::isfinite(meanError) ? meanError * meanError : 0.0))
                / chartSpan;
            // A curve lifts every ring by more the less of its contrast the
            // blur leaves: those with a tenth to a half of it by most of the
            // blurred rings' lift. The edge of a disc of another grey steps
            // the level within a few pixels and leaves them where they were.
            const double between = middle > 0 ? middleSum / middle / chartSpan : lift;
            const bool grows = between * lift > 0 && std::abs(between) >= MinLiftBetween * std::abs(lift);
            const bool steps = !grows && std::abs(lift - between) > NoiseMargin * error;
            // And it bends the swing of the rings that keep some of their
            // contrast (light falling off toward the rim moves the level as
            // smoothly, and leaves the swing even), seen both at the rings'
            // extrema and in their samples' quarters, which a tilt or an
            // uneven blur does not bend (where bars take half of every ring,
            // the extrema alone).
            const double outerLift = lift * chartSpan / span;
            const double bend = levels ? swingBend(*meanMax[c], *meanMin[c], b, shares) : 0.0;
            bool bends = bend * lift > 0 && std::abs(bend) >= MinSwingBend * std::abs(outerLift);
            if (bends) {
                BarCrossing crossing = barCrossing;
                crossing.share = barLevel / chartSpan;
                const double quartiles = quartileBend(list, shares, ringStep, n, crossing);
                bends = !std::isfinite(quartiles)
                    || (quartiles * lift > 0 && std::abs(quartiles) >= MinQuartileBend * std::abs(outerLift));
            }
            // The lift is read where the rings between show it growing and
            // their swing bends (noise that hides both a growth and a step
            // tells nothing), and where it outweighs what the bars' model
            // adds to the blurred rings: past that the model (the harmonic
            // of the sharp rings, carried in as 1 / radius; on a round star
            // what the transfer and the bars' width add to each ring's own
            // harmonic) makes the lift, not the data.
            // The rings further in need not agree: bars take most of each of
            // them, and a disc printed inside the blurred rings moves only
            // them; a disc reaching out to the blurred rings steps the level
            // before the rings between, and leaves the swing even. But a star
            // seen at a tilt lifts the blurred rings and bends their swing on
            // linear data too (a ring crosses its sectors at widths that vary
            // around it), and there the fully blurred rings further in must
            // still settle where these do, as on any curve of the data.
            const double bars = blurredBars / blurred / chartSpan;
            const double inside = interior > 0 ? interiorSum / interior / chartSpan : lift;
            const bool settles = !setting.notRound
                || std::abs(inside - lift) <= std::max(MaxInteriorDeparture * std::abs(lift), NoiseMargin * error);
            if (grows && bends && std::abs(lift) > bars && settles) {
                f.lift = lift;
                f.liftError = error;
            } else if (steps && Channel::departs(lift, error, MaxLift)) {
                // The step: its edge (where the level has gone half way),
                // how far out it moves the rings' modulation, and where the
                // lens leaves a tenth of the fundamental, about where the
                // MTF crosses a tenth.
                f.markLevel = lift;
                int reach = 0;
                for (int k = innerSharp - 1; k > first; --k) {
                    const double departure = departures[std::size_t(k)];
                    if (f.markRing == 0 && departure * lift > 0
                        && std::abs(departure) >= 0.5 * std::abs(lift) * chartSpan)
                        f.markRing = k;
                    if (reach == 0 && std::abs(departure) >= MaxMarkModulationShift * sharpMean)
                        reach = k;
                }
                // Where the MTF would cross a tenth inside the edge, the disc
                // hides it and the MTF10 is read at the edge, further out:
                // low. Further out, but within the disc's reach, a ring takes
                // a share w of its light from the disc: its mean moves by
                // w (g - M) of the disc's grey g against the star's M, and
                // the star's part of its fundamental, a share a w of it, is
                // gone: its modulation is the lens's times (1 - a w) /
                // (1 - c w), c = (M - g) / M. A lighter disc (c < 0) takes
                // it down. A darker one lifts it where c > a: and a, what
                // the lost part carried against the ring's mean, is the
                // PSF's shape, which the rings do not tell. A Gaussian
                // blurs its lost part across the sectors more than the rest
                // (a below 1); a defocus disc's far chords, short, hardly
                // blur it (a up to 1 / T, 10 at the MTF10): a disc of 0.26
                // over a star of 0.2 to 0.93 under a defocus of 3.3 px read
                // 3 % low, one of 0.1 19 % high.
                const int tenth = f.tenthRing;
                if (tenth > 0 && tenth <= f.markRing)
                    f.markEffect = MarkEffect::ReadsLow;
                else if (tenth > 0 && tenth <= reach)
                    f.markEffect = lift > 0 ? MarkEffect::ReadsLow : MarkEffect::Uncertain;
            }
        }
        liftAsked[c] = true;
        f.curveOfOthers = !std::isfinite(f.lift) && anyOwnCurve(t);
        const bool nonLinear = f.nonLinear();

        // The harmonics of a sharp ring k against the fundamental of ring
        // k / 2 (k / 3), which has their frequency and so their blur, with
        // its sign: a lens whose transfer function turns negative there (a
        // defocused one, a disc of light, between the zeros of 2 J1(x) / x)
        // reverses that ring's contrast against the sharp rings', and the
        // harmonic of the same frequency on ring k with it. The ring at a
        // third of the radius may lie past that zero: the fundamental the
        // lens gives back there still carries the blur of 3N, sign and all
        // (a defocus of 4.5 px on 36 cycles reverses rings 1-40 of 100, and
        // leaves 3N no other reference). On non-linear
        // data the curve bends the harmonics of blurred edges: only rings
        // whose edges stay apart are read there.
        LineFit evenFit, thirdFit;
        int evenRings = 0, thirdRings = 0;
        for (int k : sharp) {
            const RingBins &r = b[k - 1];
            const double radius = k * ringStep;
            const double x = 1 / radius;
            const double a1 = std::abs(r.fundamental);
            const std::complex<double> u = std::conj(r.fundamental) / a1;
            const auto alongSharp = [&](const std::complex<double> &inner) {
                return std::copysign(std::abs(inner), std::real(inner * u));
            };
            const double half = alongSharp(b[k / 2 - 1].fundamental);
            const bool usable = !nonLinear || std::cbrt(std::abs(half) / a1) >= 0.9;
            if (evenReadable && k % 2 == 0 && k / 2 > first && usable && std::abs(half) >= 0.1 * top) {
                const std::complex<double> even = r.second * u * u / half;
                evenFit.add(x, std::real(even), half * half, std::imag(even));
                ++evenRings;
            }
            const double third = alongSharp(b[k / 3 - 1].fundamental);
            if (thirdReadable && k % 3 == 0 && k / 3 > printed && usable && std::abs(third) >= 0.1 * top) {
                const std::complex<double> odd = -3.0 * r.third * u * u * u / third;
                thirdFit.add(x, std::real(odd), third * third, std::imag(odd));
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
    // Green is read first: the curve another channel shows reaches it here,
    // after its harmonics.
    for (int c = 0; c < 3; ++c) {
        Channel &f = t.channels[std::size_t(c)];
        f.curveOfOthers = liftAsked[c] && !std::isfinite(f.lift) && anyOwnCurve(t);
    }
    // The edge of the disc where the first channel's level shows it, the
    // channel its note is told from.
    int markRing = 0;
    for (const Channel &f : t.channels) {
        if (f.markStep()) {
            markRing = f.markRing;
            break;
        }
    }
    for (Channel &f : t.channels)
        f.markHidesTenth = markRing > 0 && !f.markStep() && f.tenthRing > 0 && f.tenthRing <= markRing;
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
