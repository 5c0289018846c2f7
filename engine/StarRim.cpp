#include "engine/StarRim.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double twoPi = 2 * M_PI;

// Star cycles on one circle of the polar image: its strongest non-zero
// frequency. A circle of AngleSamples values spans one revolution, so the bin
// is the cycle count.
int cyclesOn(const cv::Mat &circle)
{
    cv::Mat spectrum;
    cv::dft(circle, spectrum, cv::DFT_COMPLEX_OUTPUT);
    int best = 0;
    double bestMagnitude = 0;
    for (int k = 1; k < circle.cols / 2; ++k) {
        const cv::Vec2f z = spectrum.at<cv::Vec2f>(0, k);
        const double magnitude = std::hypot(double(z[0]), double(z[1]));
        if (magnitude > bestMagnitude) {
            bestMagnitude = magnitude;
            best = k;
        }
    }
    return best;
}

// How far the ray from (cx, cy) at angle a stays inside [0, w - 1] x [0, h - 1],
// where bilinear resampling has both neighbours.
double rayInside(double cx, double cy, double a, int w, int h)
{
    double reach = std::numeric_limits<double>::infinity();
    const double dx = std::cos(a);
    const double dy = std::sin(a);
    if (dx > 1e-12)
        reach = std::min(reach, (w - 1 - cx) / dx);
    else if (dx < -1e-12)
        reach = std::min(reach, -cx / dx);
    if (dy > 1e-12)
        reach = std::min(reach, (h - 1 - cy) / dy);
    else if (dy < -1e-12)
        reach = std::min(reach, -cy / dy);
    return std::max(0.0, reach);
}

// One direction's search outward, radius by radius.
struct Search
{
    double reachable = 0; // radius up to which the image holds the window
    double largest = 0;   // largest contrast seen so far
    double threshold = 0; // of the stretch below it, once one began
    int belowFrom = -1;   // first radius of that stretch
    double before = 0;    // contrast just before it
    double atStart = 0;   // contrast at its first radius
    bool done = false;
};

} // namespace

StarRim::StarRim()
{
    radius.fill(none);
}

bool StarRim::isFound() const
{
    return std::any_of(radius.begin(), radius.end(), [](double r) { return std::isfinite(r); });
}

bool StarRim::isComplete() const
{
    return std::all_of(radius.begin(), radius.end(), [](double r) { return std::isfinite(r); });
}

double StarRim::smallest() const
{
    double result = none;
    for (double r : radius) {
        if (std::isfinite(r) && !(r >= result))
            result = r;
    }
    return result;
}

double StarRim::mean() const
{
    double sum = 0;
    int count = 0;
    for (double r : radius) {
        if (std::isfinite(r)) {
            sum += r;
            ++count;
        }
    }
    return count > 0 ? sum / count : none;
}

double StarRim::ellipticity() const
{
    if (!isComplete())
        return none;
    // An ellipse of semi-axes a > b around its centre has the second harmonic
    // (a - b) / 2 cos 2(theta - theta0) to first order.
    double c = 0;
    double s = 0;
    for (int d = 0; d < Directions; ++d) {
        const double angle = 2 * twoPi * d / Directions;
        c += radius[d] * std::cos(angle);
        s += radius[d] * std::sin(angle);
    }
    const double amplitude = 2.0 / Directions * std::hypot(c, s);
    return 2 * amplitude / mean();
}

StarRim StarRim::measure(const cv::Mat &rgb, const cv::Point2d &centre, double innerRadius, double outerRadius)
{
    StarRim rim;
    if (rgb.empty() || rgb.depth() != CV_16U || (rgb.channels() != 3 && rgb.channels() != 4))
        return rim;
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || centre.x < 0 || centre.y < 0 || centre.x >= rgb.cols
        || centre.y >= rgb.rows)
        return rim;
    if (!std::isfinite(innerRadius) || !std::isfinite(outerRadius) || innerRadius < 1
        || outerRadius < innerRadius + RimDepth + 2)
        return rim;

    // The part of the image the search can reach, its green channel in float,
    // resampled on circles: row = angle, column = radius in pixels.
    const int reach = int(std::ceil(outerRadius)) + 2;
    const cv::Rect box =
        cv::Rect(int(std::floor(centre.x)) - reach, int(std::floor(centre.y)) - reach, 2 * reach + 1, 2 * reach + 1)
        & cv::Rect(0, 0, rgb.cols, rgb.rows);
    cv::Mat green;
    cv::extractChannel(rgb(box), green, 1);
    green.convertTo(green, CV_32F);
    // Resampling places pixel centres at integers.
    const cv::Point2d origin(centre.x - 0.5 - box.x, centre.y - 0.5 - box.y);
    const int radii = int(std::ceil(outerRadius)) + 1;
    cv::Mat polar;
    cv::warpPolar(green, polar, cv::Size(radii, AngleSamples), cv::Point2f(float(origin.x), float(origin.y)),
                  double(radii), cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS | cv::WARP_POLAR_LINEAR);
    // One row per radius, its angles contiguous.
    const cv::Mat circles = polar.t();

    const int first = int(std::ceil(innerRadius));
    rim.cycles = cyclesOn(circles.row(first));
    if (rim.cycles < 2)
        return rim;
    const int half = std::max(1, int(std::ceil(0.5 * ContrastPeriods * AngleSamples / rim.cycles)));
    if (2 * half + 1 > AngleSamples) {
        rim.cycles = 0;
        return rim;
    }

    std::array<int, Directions> middle{};
    std::array<Search, Directions> searches{};
    for (int d = 0; d < Directions; ++d) {
        middle[d] = int(std::lround(double(d) * AngleSamples / Directions));
        double reachable = std::numeric_limits<double>::infinity();
        for (int k = -half; k <= half; ++k) {
            const double angle = twoPi * (middle[d] + k) / AngleSamples;
            reachable = std::min(reachable, rayInside(origin.x, origin.y, angle, green.cols, green.rows));
        }
        searches[d].reachable = reachable;
    }

    // Each circle with its ends wrapped, so that every window is contiguous.
    std::vector<float> wrapped(std::size_t(AngleSamples + 2 * half));
    int open = Directions;
    for (int r = first; r < radii && open > 0; ++r) {
        const float *circle = circles.ptr<float>(r);
        for (int k = 0; k < int(wrapped.size()); ++k)
            wrapped[std::size_t(k)] = circle[((k - half) % AngleSamples + AngleSamples) % AngleSamples];
        for (int d = 0; d < Directions; ++d) {
            Search &s = searches[d];
            if (s.done)
                continue;
            if (r > s.reachable) {
                s.done = true;
                --open;
                continue;
            }
            const auto [low, high] =
                std::minmax_element(wrapped.begin() + middle[d], wrapped.begin() + middle[d] + 2 * half + 1);
            const double contrast = double(*high) - double(*low);
            if (s.belowFrom < 0) {
                if (r > first && contrast < RimContrastShare * s.largest) {
                    s.belowFrom = r;
                    s.threshold = RimContrastShare * s.largest;
                    s.atStart = contrast;
                } else {
                    s.largest = std::max(s.largest, contrast);
                    s.before = contrast;
                }
            } else if (contrast >= s.threshold) {
                // A thin line, not the end of the star.
                s.belowFrom = -1;
                s.largest = std::max(s.largest, contrast);
                s.before = contrast;
            }
            if (s.belowFrom >= 0 && r - s.belowFrom + 1 >= RimDepth) {
                // Where the contrast crossed the threshold, between the radius
                // before the stretch and its first one.
                const double drop = s.before - s.atStart;
                const double fraction = drop > 0 ? (s.before - s.threshold) / drop : 1.0;
                rim.radius[d] = s.belowFrom - 1 + std::clamp(fraction, 0.0, 1.0);
                s.done = true;
                --open;
            }
        }
    }
    return rim;
}
