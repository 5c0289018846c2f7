/*
 * Measures how the green channel changes along short straight segments and turns that into line
 * spread functions. One entry point samples parallel copies of a chord between two ring angles,
 * the other samples radial segments spaced around the centre. Both feed a ProfileSet, which scales
 * each usable segment to a common range and averages them into sleProfile1 and a smoothed
 * sleProfile2. getLSF differentiates these two, so it has to run after a sampling method. The
 * sampling also leaves sleLength, from which getSLEMTF gets its pixel scale.
 */
#include "engine/SiemensStarAnalyzer.h"

#include "engine/MethodConstants.h"
#include "engine/PixelIndex.h"
#include "engine/Stencils.h"
#include "framework/core/Logger.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Ring angles in tenths of a degree to radians, with the truncated pi of
// MethodConstants.h.
constexpr double TenthsToRadians = MethodConstants::SixDigitPi / 1800.0;

// Callers take lengths and directions from these rounded ends, so widening the fields to double
// would slightly shift the sampled points.
struct FloatPoint
{
    float x = 0;
    float y = 0;
};

// The point at radius rho and ring angle theta (radians), in the float
// arithmetic of the ring sampling: sample 0 below the centre, clockwise on
// the screen.
FloatPoint pointOnRing(const QPointF &center, float rho, double theta)
{
    // At theta 0 the offset is (0, rho), below the centre since y grows downwards; a quarter turn
    // later it is about (-rho, 0), to the left.
    const float dx = float(rho * std::sin(theta));
    const float dy = float(rho * std::cos(theta));
    return {float(center.x() - dx), float(center.y() + dy)};
}

using PixelIndex::clampIndex;

// Collects profiles, each scaled to 0 ... scale by its own extremes, and their mean.
class ProfileSet
{
public:
    ProfileSet(int samples, double scale)
        : sum(samples, 0.0)
        , scale(scale)
    {}

    // The green values at `samples` points from (sx, sy) along the unit
    // direction (ux, uy), `step` pixels apart, added as one profile.
    void sampleSegment(const SiemensStarAnalyzer &analyzer, double sx, double sy, double ux, double uy, double step,
                       QList<QList<double>> &store)
    {
        QList<double> profile(qsizetype(sum.size()));
        // The points start at the segment's first end and stop one step before its other end: 500
        // samples on 10 pixels are 0.02 apart, the last at 9.98.
        for (qsizetype j = 0; j < profile.size(); ++j) {
            double r = 0, g = 0, b = 0;
            analyzer.sampleBilinearRGB(sx, sy, QPointF(step * j * ux, step * j * uy), r, g, b);
            profile[j] = g;
        }
        add(profile, store);
    }

    // False for a flat profile, which has no edge to scale.
    bool add(QList<double> profile, QList<QList<double>> &store)
    {
        // Needs at least one value; both sampling methods return early when samples is below 1.
        double lo = profile.first();
        double hi = profile.first();
        for (double v : profile) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (!(hi > lo)) {
            ++flat;
            return false;
        }
        // Values from 100 to 300 with scale 1000 give a factor of 5, so 200 becomes 500. Scaling
        // before summing gives low-contrast and high-contrast segments the same weight in the
        // mean.
        const double factor = scale / (hi - lo);
        for (qsizetype j = 0; j < profile.size(); ++j) {
            profile[j] = (profile.at(j) - lo) * factor;
            sum[j] += profile.at(j);
        }
        store.append(profile);
        ++count;
        return true;
    }

    // The mean profile and its smoothed copy; nothing without a usable profile.
    void finish(const char *way, QList<double> &profile1, QList<double> &profile2) const;

private:
    std::vector<double> sum;
    double scale;
    int count = 0;
    int flat = 0;
};

} // namespace

void SiemensStarAnalyzer::sampleBilinearRGB(double x, double y, QPointF offset, double &R, double &G, double &B) const
{
    // Pixels are unsigned, so -1 cannot be mistaken for a sampled value.
    if (!hasSampleableImage()) {
        R = G = B = -1;
        return;
    }
    const cv::Mat &m = image.image();
    const float X = float(x + offset.x());
    const float Y = float(y + offset.y());
    // Pixel centres lie at integer + 0.5. X = 10.0 gives x0 = 9 and fx = 0.5, halfway between the
    // centres of columns 9 and 10.
    const double x0 = std::floor(double(X) - 0.5);
    const double y0 = std::floor(double(Y) - 0.5);
    const double fx = double(X) - (x0 + 0.5);
    const double fy = double(Y) - (y0 + 0.5);
    // The three channels are interleaved, so a column's first value sits at three times its index.
    const int c0 = 3 * clampIndex(x0, m.cols);
    const int c1 = 3 * clampIndex(x0 + 1, m.cols);
    const auto *r0 = m.ptr<std::uint16_t>(clampIndex(y0, m.rows));
    const auto *r1 = m.ptr<std::uint16_t>(clampIndex(y0 + 1, m.rows));
    double out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = Stencil::bilinear(r0[c0 + c], r1[c0 + c], r0[c1 + c], r1[c1 + c], fx, fy);
    R = out[0];
    G = out[1];
    B = out[2];
}

double SiemensStarAnalyzer::lineFitValue(const QList<double> &window)
{
    const qsizetype n = window.size();
    if (n == 0)
        return 0;
    // Least squares through (k, window[k - 1]), k = 1 ... n, at x = 5.
    const double kMean = (n + 1) / 2.0;
    double yMean = 0;
    for (double v : window)
        yMean += v;
    yMean /= n;
    double sxy = 0;
    double sxx = 0;
    for (qsizetype k = 1; k <= n; ++k) {
        sxy += (k - kMean) * (window.at(k - 1) - yMean);
        sxx += (k - kMean) * (k - kMean);
    }
    // A single value has no spread in k; slope 0 then returns the value itself.
    const double slope = sxx > 0 ? sxy / sxx : 0.0;
    // For nine values kMean is 5, so the slope term vanishes and the result is their plain mean;
    // the slope counts only for other window sizes.
    return yMean + slope * (5 - kMean);
}

// The smoothed copy has the first value once more at its end and entries
// 4 ... n - 5 replaced by the nine-value line fit.
void ProfileSet::finish(const char *way, QList<double> &profile1, QList<double> &profile2) const
{
    if (flat > 0)
        LogStream(Log::Warning) << way << ":" << flat << "flat segments left out";
    // The profiles stay empty as startProfiles left them, and getLSF answers that with maxima of
    // -1.
    if (count == 0)
        return;
    QList<double> mean(qsizetype(sum.size()));
    for (std::size_t j = 0; j < sum.size(); ++j)
        mean[j] = sum[j] / count;
    profile1 = mean;
    profile2 = mean;
    profile2.append(mean.first());
    const qsizetype n = mean.size();
    // Each window spans i - 4 to i + 4 and is read from mean, not profile2, so smoothed values
    // never feed the next fit. Below nine samples nothing is smoothed.
    for (qsizetype i = 4; i <= n - 5; ++i)
        profile2[i] = SiemensStarAnalyzer::lineFitValue(mean.mid(i - 4, 9));
}

// Both ways start afresh; the segments of an earlier circle way do not
// belong to a new measurement either. False when nothing can be sampled.
static bool startProfiles(SiemensStarAnalyzer &a, bool sampleable)
{
    // Cleared before the check, so a failed call cannot leave old profiles for getLSF.
    a.sleProfile1.clear();
    a.sleProfile2.clear();
    a.sleCircleProfiles.clear();
    a.sleLines.clear();
    if (!sampleable)
        LogStream(Log::Warning) << "Slanted-edge profiles need a record and a 16-bit RGB image";
    return sampleable;
}

void SiemensStarAnalyzer::sampleSLELines(int ring)
{
    if (!startProfiles(*this, data && hasSampleableImage()))
        return;
    const int samples = data->sleSamples;
    if (sleRings < 1 || samples < 1) {
        LogStream(Log::Warning) << "Slanted-edge profiles: no segments to sample (" << sleRings << "rings)";
        return;
    }

    const double theta1 = sleAngle1 * TenthsToRadians;
    const double theta2 = sleAngle2 * TenthsToRadians;
    // With ring 50 and 10 rings the chord's ends lie on ring 41.
    const float rho = float(float(ring - sleRings + 1) * ringStep);
    const FloatPoint p1 = pointOnRing(center, rho, theta1);
    const FloatPoint p2 = pointOnRing(center, rho, theta2);
    slePoint1 = QPointF(p1.x, p1.y);
    slePoint2 = QPointF(p2.x, p2.y);
    const double tx = double(p2.x) - p1.x;
    const double ty = double(p2.y) - p1.y;
    const double length = std::hypot(tx, ty);
    sleLength = length;
    // Outwards: from the centre to the segment's midpoint.
    const double ux = (double(p1.x) + p2.x) / 2 - center.x();
    const double uy = (double(p1.y) + p2.y) / 2 - center.y();
    const double outward = std::hypot(ux, uy);
    // Equal angles give no length, and a midpoint on the centre gives no outward direction; both
    // are divisors below.
    if (!(length > 0) || !(outward > 0) || !std::isfinite(length) || !std::isfinite(outward)) {
        LogStream(Log::Warning) << "Slanted-edge profiles: the rays at" << sleAngle1 << "and" << sleAngle2
                                << "give no segment at radius" << rho;
        return;
    }

    ProfileSet set(samples, data->maxPixelValue - 1);
    // Each copy moves one pixel further outwards along the unit vector, keeping its length, so
    // sleLength holds for them all.
    for (int i = 0; i < sleRings; ++i) {
        set.sampleSegment(*this, p1.x + i * ux / outward, p1.y + i * uy / outward, tx / length, ty / length,
                          length / samples, sleCircleProfiles);
    }
    set.finish("Slanted-edge profiles", sleProfile1, sleProfile2);
}

void SiemensStarAnalyzer::sampleSLECircle(int a, int b)
{
    if (!startProfiles(*this, data && hasSampleableImage()))
        return;
    const int samples = data->sleSamples;
    // A range of 360 in steps of 10 gives 36 segments, the last at 350 plus the offset.
    const double segments = cSLEStep > 0 ? std::trunc(cSLEMax / cSLEStep) : 0.0;
    if (!(segments >= 1) || samples < 1) {
        LogStream(Log::Warning) << "Slanted-edge circle: no segments for a range of" << cSLEMax << "degrees in steps of"
                                << cSLEStep;
        return;
    }
    // Capped while still a double, because converting a value beyond int's range is undefined.
    const int m = int(std::min(segments, 36000.0));
    const int d = b - a;
    // Up to a distance of 100 ring a is the middle: a = 100, b = 140 samples from 60 to 140.
    // Beyond that the span is fixed, so b = 250 gives 50 to 150.
    const int r1 = d <= 100 ? 2 * a - b : a - 50;
    const int r2 = d <= 100 ? b : a + 50;
    const float rho1 = float(float(r1) * ringStep);
    const float rho2 = float(float(r2) * ringStep);
    if (!(rho1 != rho2) || !std::isfinite(rho1) || !std::isfinite(rho2)) {
        LogStream(Log::Warning) << "Slanted-edge circle: rings" << r1 << "and" << r2 << "give no segment";
        return;
    }

    ProfileSet set(samples, data->maxPixelValue - 1);
    for (int e = 0; e < m; ++e) {
        const double theta = (e * cSLEStep * 10 + cSLEOffset * 10) * TenthsToRadians;
        const FloatPoint p1 = pointOnRing(center, rho1, theta);
        const FloatPoint p2 = pointOnRing(center, rho2, theta);
        slePoint1 = QPointF(p1.x, p1.y);
        slePoint2 = QPointF(p2.x, p2.y);
        // Flat segments are listed here too but not in sleCircleProfiles, so the indices of the
        // two agree only while no segment is flat.
        sleLines.append(cv::Vec4f(p1.x, p1.y, p2.x, p2.y));
        const double tx = double(p2.x) - p1.x;
        const double ty = double(p2.y) - p1.y;
        const double length = std::hypot(tx, ty);
        sleLength = length;
        set.sampleSegment(*this, p1.x, p1.y, tx / length, ty / length, length / samples, sleCircleProfiles);
    }
    set.finish("Slanted-edge circle", sleProfile1, sleProfile2);
}

void SiemensStarAnalyzer::getLSF()
{
    lsf1.clear();
    lsf2.clear();
    if (sleProfile1.size() < 2 || sleProfile2.size() < sleProfile1.size()) {
        lsfMax1 = -1;
        lsfMax2 = -1;
        return;
    }
    // The leading 0 keeps indices aligned with the profile: entry i is the step from sample i - 1
    // to i.
    lsf1.append(0);
    lsf2.append(0);
    lsfMax1 = INT_MIN;
    lsfMax2 = INT_MIN;
    for (qsizetype i = 1; i < sleProfile1.size(); ++i) {
        // The absolute value makes rising and falling edges give the same positive peak.
        const double v1 = std::abs(sleProfile1.at(i) - sleProfile1.at(i - 1));
        const double v2 = std::abs(sleProfile2.at(i) - sleProfile2.at(i - 1));
        lsf1.append(v1);
        lsf2.append(v2);
        // The maximum is kept truncated: after 5.9 it is 5, and a later 5.2 passes the test but
        // stores 5 again.
        if (v1 > lsfMax1)
            lsfMax1 = int(v1);
        if (v2 > lsfMax2)
            lsfMax2 = int(v2);
    }
}
