#include "engine/SpokeConvergence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// At most this many gradients a window: the direction of coherent stripes
// settles long before.
constexpr int MaxWindowPixels = 4096;

struct Direction
{
    double gradient = 0; // radians: the direction across the stripes
    double coherence = 0;
    bool read = false;
};

// The stripes' direction in the disc of the radius around the centre, from
// the structure tensor of the green channel's central differences.
Direction directionAround(const cv::Mat &rgb, const cv::Point2d &centre, double radius)
{
    Direction d;
    const int channels = rgb.channels();
    const int step = std::max(1, int(std::ceil(radius * std::sqrt(M_PI / MaxWindowPixels))));
    const int left = std::max(1, int(std::floor(centre.x - radius)));
    const int right = std::min(rgb.cols - 2, int(std::ceil(centre.x + radius)));
    const int top = std::max(1, int(std::floor(centre.y - radius)));
    const int bottom = std::min(rgb.rows - 2, int(std::ceil(centre.y + radius)));
    double xx = 0, xy = 0, yy = 0;
    int count = 0;
    const auto green = [&](int x, int y) { return double(rgb.ptr<std::uint16_t>(y)[x * channels + 1]); };
    for (int y = top; y <= bottom; y += step) {
        for (int x = left; x <= right; x += step) {
            if (std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y) > radius)
                continue;
            const double gx = (green(x + 1, y) - green(x - 1, y)) / 2;
            const double gy = (green(x, y + 1) - green(x, y - 1)) / 2;
            xx += gx * gx;
            xy += gx * gy;
            yy += gy * gy;
            ++count;
        }
    }
    if (count < 16 || !(xx + yy > 0))
        return d;
    d.gradient = 0.5 * std::atan2(2 * xy, xx - yy);
    d.coherence = std::hypot(xx - yy, 2 * xy) / (xx + yy);
    d.read = true;
    return d;
}

} // namespace

std::optional<cv::Point2d> SpokeConvergence::meetingPoint(const cv::Mat &rgb, const cv::Point2d &point, double reach)
{
    if (rgb.empty() || rgb.dims != 2 || rgb.depth() != CV_16U || rgb.channels() < 3 || !(reach >= 4)
        || !std::isfinite(reach) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return std::nullopt;
    const double window = reach / 2;
    const Direction here = directionAround(rgb, point, window);
    if (!here.read || here.coherence < MinCoherence)
        return std::nullopt;
    // A step of the rings' radius to either side, across the stripes.
    const cv::Point2d across(std::cos(here.gradient), std::sin(here.gradient));
    const cv::Point2d sides[2] = {point + reach * across, point - reach * across};
    cv::Point2d along[2];
    for (int i = 0; i < 2; ++i) {
        const Direction there = directionAround(rgb, sides[i], window);
        if (!there.read || there.coherence < MinCoherence)
            return std::nullopt;
        along[i] = cv::Point2d(-std::sin(there.gradient), std::cos(there.gradient));
    }
    // The lines the stripes run along on either side: sides[0] + u along[0]
    // = sides[1] + v along[1]. Parallel stripes meet nowhere.
    const double det = along[0].x * -along[1].y - along[0].y * -along[1].x;
    if (!(std::abs(det) > 1e-9))
        return std::nullopt;
    const cv::Point2d gap = sides[1] - sides[0];
    const double u = (gap.x * -along[1].y - gap.y * -along[1].x) / det;
    const cv::Point2d meeting = sides[0] + u * along[0];
    if (!(meeting.x >= 0 && meeting.y >= 0 && meeting.x < rgb.cols && meeting.y < rgb.rows))
        return std::nullopt;
    return meeting;
}
