#pragma once

// Straight spoke edges of a Siemens star as line segments: the detector setup
// shared by star finding and centre refinement, and the geometry both use to
// turn segments into a centre.
//
// A segment is (x1, y1, x2, y2), its end points in float coordinates of the
// detector's input picture in which pixel centres lie at integers (half a
// pixel less than the image coordinates used elsewhere in the engine).

#include "engine/MethodConstants.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace StarLines {

using Segment = cv::Vec4f;

// The crossing search pairs at most this many segments of one list. A longer
// list (clutter, noise) is cut to its longest segments, ties kept in list
// order; spokes are the long segments of a star image, and the cut bounds the
// quadratic pair search at about two million pairs.
constexpr int MaxCrossingSegments = 2000;

// Steep pairs: directions more than 45 and less than 135 degrees apart, with
// the truncated bounds of MethodConstants.h (so that exactly 45 degrees passes
// and exactly 135 does not).
constexpr double SteepAngleMin = MethodConstants::SteepAngle45;
constexpr double SteepAngleMax = MethodConstants::SteepAngle135;

// The detector works on the picture resized by this factor.
constexpr double DetectorScale = 0.8;

// Refine mode advanced, scale DetectorScale, sigma scale 0.6, quant 2.0, angle
// threshold 22.5, log epsilon 0, density threshold 0.7, 1024 bins.
cv::Ptr<cv::LineSegmentDetector> createDetector();

// The detector divides the end points it finds on the resized picture by the
// scale, but resizing maps pixel centres as x' + 0.5 = scale (x + 0.5): its
// raw end points lie this far short of the coordinates above.
constexpr double ResizeShift = 0.5 / DetectorScale - 0.5;

// Runs that detector on an 8-bit one-channel image and returns its segments
// in the coordinates above (ResizeShift added); a detector failure is logged
// and gives no segment.
std::vector<Segment> detectSegments(const cv::Mat &image8);

// The segments moved by (d, d).
std::vector<Segment> shifted(std::vector<Segment> segments, float d);

// One-channel image stretched linearly to 8 bits, its minimum to 0 and its
// maximum to 255 (saturating). A uniform image has no stretch and gives all 0,
// in which the detector finds nothing.
cv::Mat stretchTo8Bit(const cv::Mat &gray);

// sqrt(dx^2 + dy^2) of the float differences of the end points, in double.
double segmentLength(const Segment &segment);

// acos of the normalised dot product, radians; NaN for a zero vector.
double angleBetween(const cv::Vec2d &a, const cv::Vec2d &b);

// The two segments' directions (x1 - x2, y1 - y2) form a steep pair.
bool isSteepPair(const Segment &a, const Segment &b);

// Crossing point of the infinite lines through (x1, y1)-(x2, y2) of i and of
// k; none when the lines are parallel (or a segment has no length) or the
// point is not finite.
std::optional<cv::Point2d> lineCrossing(const cv::Vec4d &i, const cv::Vec4d &k);

struct Crossings
{
    std::vector<cv::Point2d> points; // only when asked to keep them
    cv::Point2d sum;
    std::int64_t count = 0;

    // Mean crossing point; none without crossings.
    std::optional<cv::Point2d> mean() const;
};

// Crossings of the steep pairs (i < k, i outer, k inner, in list order) among
// the segments longer than minLength (strictly), cut as MaxCrossingSegments
// says. Deterministic for any number of threads.
Crossings steepCrossings(const std::vector<Segment> &segments, double minLength, bool keepPoints);

} // namespace StarLines
