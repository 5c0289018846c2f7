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
#include <limits>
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

// The same on the picture halved by area averaging (an odd last row or column
// left out), in about a quarter of the time; the end points are mapped back to
// the coordinates of the full picture. Each half-size pixel averages a 2 x 2
// block, so its centre lies at 2 x + 0.5 of the full picture. A picture
// smaller than 2 x 2 is searched at full size.
std::vector<Segment> detectSegmentsAtHalfSize(const cv::Mat &image8);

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

// --- The star from its segments ----------------------------------------------
// Segments and centres here share one coordinate system; star finding uses
// image coordinates.

// The first filter keeps the segments at least this long with an end point in
// the central half of the image.
constexpr double MinCandidateLength = 7.0;

// (x1, y1) or (x2, y2) lies strictly inside xLo < x < xHi, yLo < y < yHi, the
// bounds compared as float.
bool endsInBox(const Segment &segment, int xLo, int xHi, int yLo, int yHi);

// The first filter, in list order: the central half is xLo < x < xHi with
// xLo = int(0.25 x width) and xHi = width - xLo, the same in y.
std::vector<Segment> centralCandidates(const std::vector<Segment> &segments, cv::Size imageSize);

std::vector<double> lengthsOf(const std::vector<Segment> &segments);

// sorted[(n - 1) / 2]: of an even count the smaller middle value. NaN for none.
double lowerMedian(std::vector<double> values);

// Distance of p from the infinite line through the segment's end points; NaN
// for a segment without length.
double lineDistance(const Segment &segment, const cv::Point2d &p);
// The same, positive where p lies to the left of the direction from the first
// end point to the second (in a picture whose y axis points down), negative
// to its right. The detector orients every segment by its gradient: the
// bright side of every edge lies on the same side.
double signedLineDistance(const Segment &segment, const cv::Point2d &p);

// A centre and the segments that give it.
struct StarFit
{
    std::vector<Segment> nearLines;     // an end within reach of the first mean crossing
    std::vector<Segment> starLines;     // of those, an end within reach of their mean crossing
    std::vector<cv::Point2d> crossings; // of starLines, in pair order
    std::optional<cv::Point2d> center;  // their mean; none without a steep pair
    int medianLine = -1;                // the first of starLines whose length is their lower median
};

// The distance passes: the mean crossing of all candidates; the candidates
// with an end point within reach of it and their mean crossing; of those, the
// ones with an end point within reach of that, and their mean crossing, the
// centre.
StarFit fitStar(const std::vector<Segment> &candidates, double reach);

// Spoke edges are the long segments of a star picture; rim arcs (about
// pi r / cycles) and blur fragments are short. Long means longer (strictly)
// than LongFraction of the LongPercentile percentile of the candidates'
// lengths, sorted[int(0.9 x (n - 1))]: a percentile, so that a few long frame
// or text strokes do not set it. NaN without candidates.
constexpr double LongFraction = 0.4;
constexpr double LongPercentile = 0.9;
double longLength(const std::vector<Segment> &candidates);
// The candidates longer than longLength, in list order.
std::vector<Segment> longSegments(const std::vector<Segment> &candidates);

// The mean crossing is a star's centre only when the lines it comes from pass
// through it: spokes do, to a fraction of a pixel, while a mean pulled aside by
// the crossings of rim arcs or strokes lies tens of pixels from most lines. It
// is confirmed when at least MinStarLines final lines remain, their median
// distance from it is at most MaxLineMiss, and at least MinStarLines of them
// that are longer than longLength pass within MaxLineMiss: three lines always
// meet in their mean crossing, and at every sector corner of the rim a spoke
// edge and the two short arcs beside it meet exactly.
constexpr std::size_t MinStarLines = 4;
constexpr double MaxLineMiss = 1.0; // pixels
// Or the same holds of their distances less the distance they share
// (sharedMiss), up to this far: where the sensor clipped the bright sectors,
// the detector finds each spoke edge where the blurred edge passes the clip
// level, moved off the printed edge toward its dark sector by the same
// distance on every edge, so that every line passes the centre on its bright
// side by that distance (1.0 to 1.4 pixels at 2.7 to 3.5 times the full scale
// under a blur of 1.5 pixels; the level lies within three sigma of the edge
// unless the light is a thousand times the full scale). A mean pulled aside
// from lines through one point lies at distances from them that vary with
// their direction: no one distance is shared.
constexpr double MaxSharedMiss = 4.0; // pixels

// The median distance of the final lines, as infinite lines, from the fit's
// centre (of an even count the mean of the middle two); NaN without a centre
// or final lines.
double lineMiss(const StarFit &fit);
// The median of their signed distances (signedLineDistance) from it: the
// distance by which they pass the centre on one side of each; NaN without a
// centre or final lines.
double sharedMiss(const StarFit &fit);
bool isConfirmed(const StarFit &fit, double longLength);
// How closely the final lines pass the centre they confirm: lineMiss, or where
// they confirm it only by the distance they share, their median distance less
// that (the scatter that is left of edges moved alike).
double confirmedMiss(const StarFit &fit, double longLength);

// How closely the final lines pin their centre down: lineMiss over the
// square root of their count, as the spread of a mean; smaller is better
// supported. NaN without a centre or final lines.
double centreSpread(const StarFit &fit);

// How far the final lines reach from the fit's centre: the distance of each
// line's farther end, at the LongPercentile percentile (sorted[int(0.9 x
// (n - 1))]), so that one stray line does not set it. NaN without a centre or
// final lines.
double lineReach(const StarFit &fit);

enum class StarCheck {
    RuleOnly, // the distance passes reaching the candidates' lower median, taken as they come
    Checked   // the same, taken only when confirmed; else once more on the long
              // candidates alone reaching twice their lower median (which spans
              // the gap between the centre and where the detected spokes
              // begin), taken when confirmed; else no star
};

struct StarSearch
{
    double candidateMedian = std::numeric_limits<double>::quiet_NaN(); // the first reach
    StarFit fit;                                                       // the one taken, or the last one tried
    bool retried = false;                                              // fit comes from the long segments
    bool found = false;
    bool unconfirmed = false; // not found, but a try gave a centre that failed the check
};

StarSearch searchStar(const std::vector<Segment> &candidates, StarCheck check);

} // namespace StarLines
