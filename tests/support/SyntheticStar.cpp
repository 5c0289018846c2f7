/*
 * Draws a star of alternating dark and bright sectors along two separate paths. For a pixel centre
 * within the rim, render() takes the blurred value from coverage(), which sums integrate() over
 * the bright sectors, and integrate() adds up rayMass() over directions. renderIntegrated()
 * instead starts from renderIntegratedSharp(), which counts bright sample points in each pixel,
 * and blurs that raster per channel. Both use the same sector rule and so show the same pattern,
 * but a tilt from tiltedBy() can be drawn by the second path only.
 */
#include "support/SyntheticStar.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace KalvorTest {

namespace {

constexpr double pi = 3.14159265358979323846;

// 16-point Gauss-Legendre nodes and weights on [-1, 1] (positive half).
constexpr double glNodes[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274, 0.6178762444026438,
                               0.7554044083550030, 0.8656312023878318, 0.9445750230732326, 0.9894009349916499};
constexpr double glWeights[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025, 0.1495959888165767,
                                 0.1246289712555339, 0.0951585116824928, 0.0622535239386479, 0.0271524594117541};

// PSF mass, per radian, on the ray from the star centre in direction theta, for
// a point p = (px, py) relative to the centre: the 2-D Gaussian integrated
// along the ray in closed form.
double rayMass(double px, double py, double theta, double s)
{
    const double ux = std::cos(theta);
    const double uy = std::sin(theta);
    const double a = px * ux + py * uy;
    // Squared distance from p to the line of the ray. Rounding can bring the difference slightly
    // below zero when p lies on that line, hence the floor.
    const double b2 = std::max(0.0, px * px + py * py - a * a);
    const double s2 = s * s;
    // Integral of t exp(-(t - a)^2 / (2 s^2)) for t from 0 to infinity, where the factor t comes
    // from the polar area element. At p = 0 it is s^2, so the mass returned is 1 / (2 pi), which
    // adds up to 1 over a full turn.
    const double radial =
        s2 * std::exp(-a * a / (2 * s2)) + a * s * std::sqrt(pi / 2) * (1 + std::erf(a / (s * std::sqrt(2.0))));
    return std::exp(-b2 / (2 * s2)) * radial / (2 * pi * s2);
}

double integrate(double px, double py, double from, double to, double s)
{
    // Split long intervals so that the ray mass, peaked over about s / |p|
    // radians, is resolved.
    const double r = std::hypot(px, py);
    const double resolution = std::max(s / std::max(r, 1e-9) / 2, 1e-6);
    // With r = 100, s = 1.5 and a sector of pi / 36 = 0.0873, resolution is 0.0075, and 0.0873 /
    // 0.0075 / 8 = 1.45 gives 2 pieces.
    const int pieces = std::clamp(int(std::ceil((to - from) / resolution / 8)), 1, 512);
    const double step = (to - from) / pieces;
    double sum = 0;
    for (int k = 0; k < pieces; ++k) {
        const double mid = from + (k + 0.5) * step;
        const double half = step / 2;
        for (int i = 0; i < 8; ++i) {
            sum += glWeights[i]
                * (rayMass(px, py, mid - half * glNodes[i], s) + rayMass(px, py, mid + half * glNodes[i], s));
        }
    }
    return sum * step / 2;
}

} // namespace

double SyntheticStar::coverage(double x, double y, double s) const
{
    const double px = x - centerX;
    const double py = y - centerY;
    const double r = std::hypot(px, py);
    const double sector = pi / cycles;
    // Bright sectors: sin(cycles * (theta - phase)) > 0, i.e. theta - phase in
    // [2k sector, (2k + 1) sector).
    double from = -pi;
    double to = pi;
    const double direction = std::atan2(py, px);
    // Beyond 10 s from the centre, rays that miss p by more than 9 s carry next to nothing, so a
    // window about p's direction replaces the full turn. It may reach past +-pi without wrapping,
    // as k can be any integer.
    if (r > 10 * s) {
        const double window = std::asin(std::min(1.0, 9 * s / r)) + 1e-3;
        from = direction - window;
        to = direction + window;
    }
    double sum = 0;
    // The last bright sector that starts at or before from; it may already end there, which hi >
    // lo sorts out. With 36 cycles, phase 0 and a window of +-0.136, -0.136 / 0.1745 rounds down
    // to -1: sectors -1 and 0 contribute, and sector 1 starts at 0.1745, past the window.
    const double kFirst = std::floor((from - phase) / (2 * sector));
    for (double k = kFirst;; k += 1) {
        const double start = phase + 2 * k * sector;
        if (start >= to)
            break;
        const double lo = std::max(start, from);
        const double hi = std::min(start + sector, to);
        if (hi > lo)
            sum += integrate(px, py, lo, hi, s);
    }
    return std::clamp(sum, 0.0, 1.0);
}

cv::Mat SyntheticStar::render() const
{
    if (perspective != cv::Matx33d::eye())
        throw std::logic_error("SyntheticStar::render draws upright charts only");
    cv::Mat image(height, width, CV_16UC3);
#pragma omp parallel for schedule(dynamic, 4)
    for (int y = 0; y < height; ++y) {
        auto *row = image.ptr<cv::Vec3w>(y);
        for (int x = 0; x < width; ++x) {
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            // Decided by the pixel centre alone, so the rim stays a hard edge here, while
            // renderIntegrated() blurs it with the rest.
            const bool outside = outerRadius > 0 && std::hypot(cx - centerX, cy - centerY) > outerRadius;
            for (int c = 0; c < 3; ++c) {
                const double fraction = outside ? 0.5 : coverage(cx, cy, sigma[c]);
                const double value = black + (white - black) * fraction;
                row[x][c] = cv::saturate_cast<ushort>(std::lround(value));
            }
        }
    }
    return image;
}

cv::Mat SyntheticStar::renderIntegratedSharp() const
{
    constexpr int n = 4; // samples per pixel side
    cv::Mat image(height, width, CV_32F);
    const bool upright = perspective == cv::Matx33d::eye();
    const cv::Matx33d toChart = perspective.inv();
    const auto chartOffset = [&](double dx, double dy) {
        if (upright)
            return cv::Point2d(dx, dy);
        const cv::Vec3d q = toChart * cv::Vec3d(dx, dy, 1.0);
        return cv::Point2d(q[0] / q[2], q[1] / q[2]);
    };
    // A pixel whose centre lies this far beyond the rim has every sample
    // there (a tilt stretches the chart by a few per cent at most).
    const double allOutside = outerRadius + (upright ? std::sqrt(0.5) : 2.0);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        float *row = image.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            double bright = 0;
            const cv::Point2d pixel = chartOffset(x + 0.5 - centerX, y + 0.5 - centerY);
            if (outerRadius > 0 && std::hypot(pixel.x, pixel.y) > allOutside) {
                // Grey counts as half of the 16 samples, 8, which the division by n * n below
                // turns into a fraction of 0.5.
                bright = 0.5 * n * n;
            } else {
                for (int j = 0; j < n; ++j) {
                    for (int i = 0; i < n; ++i) {
                        const cv::Point2d q = chartOffset(x + (i + 0.5) / n - centerX, y + (j + 0.5) / n - centerY);
                        if (outerRadius > 0 && std::hypot(q.x, q.y) > outerRadius)
                            bright += 0.5;
                        else
                            bright += std::sin(cycles * (std::atan2(q.y, q.x) - phase)) > 0 ? 1.0 : 0.0;
                    }
                }
            }
            row[x] = float(black + (white - black) * bright / (n * n));
        }
    }
    return image;
}

cv::Matx33d SyntheticStar::tiltedBy(double aboutX, double aboutY, double focalLength)
{
    const double a = aboutX * pi / 180;
    const double b = aboutY * pi / 180;
    const cv::Matx33d turnX(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    const cv::Matx33d turnY(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
    const cv::Matx33d r = turnY * turnX;
    // The chart point (u, v) lies at r (u, v, 0) + (0, 0, f) in the camera;
    // its image offset is f (X, Y) / Z.
    const double f = focalLength;
    // The third column of r drops out because the chart is flat. Turned 30 degrees about y with f
    // = 1000, the chart point (100, 0) lands at 86603 / 950 = 91.2. Without any turn the result is
    // f times the identity: it maps like the identity, but render() refuses it unless f is 1.
    return cv::Matx33d(f * r(0, 0), f * r(0, 1), 0, f * r(1, 0), f * r(1, 1), 0, r(2, 0), r(2, 1), f);
}

cv::Point2d SyntheticStar::toImage(const cv::Point2d &chartOffset) const
{
    const cv::Vec3d p = perspective * cv::Vec3d(chartOffset.x, chartOffset.y, 1.0);
    return cv::Point2d(p[0] / p[2], p[1] / p[2]);
}

cv::Mat SyntheticStar::renderIntegrated() const
{
    const cv::Mat sharp = renderIntegratedSharp();
    std::vector<cv::Mat> channels(3);
    for (int c = 0; c < 3; ++c)
        cv::GaussianBlur(sharp, channels[c], cv::Size(), sigma[c]);
    cv::Mat image;
    cv::merge(channels, image);
    return image;
}

double SyntheticStar::analyticMtf(double s, double linesPerPixel)
{
    return std::exp(-pi * pi * s * s * linesPerPixel * linesPerPixel / 2);
}

SyntheticStar demoStar()
{
    // Cycles, phase and perspective keep their defaults, so the chart is upright and render()
    // accepts it. The rim leaves about 50 pixels of grey above and below.
    SyntheticStar star;
    star.width = 900;
    star.height = 700;
    star.centerX = 450.3;
    star.centerY = 350.6;
    star.sigma = {1.2, 1.5, 1.8};
    star.black = 4000;
    star.white = 56000;
    star.outerRadius = 300;
    return star;
}

} // namespace KalvorTest
