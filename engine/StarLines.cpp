/*
 * Turns a grey image into line segments and looks for the point where they meet, the centre of a
 * star of spokes. The detection functions yield segments in the pixel coordinates of the image
 * passed in, and centralCandidates keeps the longer ones ending near its middle. searchStar hands
 * such candidates to fitStar, which averages the crossings of steep pairs over three narrowing
 * passes, and isConfirmed then checks how closely the lines pass that mean. The measures at the
 * end (miss, spread, reach) read a finished StarFit. No state is kept between calls; NaN or an
 * empty optional stands for "no result".
 */
#include "engine/StarLines.h"

#include "framework/core/Logger.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace StarLines {

cv::Ptr<cv::LineSegmentDetector> createDetector()
{
    return cv::createLineSegmentDetector(cv::LSD_REFINE_ADV, DetectorScale, 0.6, 2.0, 22.5, 0.0, 0.7, 1024);
}

// An empty image and a failed detection both give an empty list; the failure is logged, and
// whatever was gathered before it is dropped. ResizeShift goes on all four coordinates alike, so
// lengths and directions do not change.
std::vector<Segment> detectSegments(const cv::Mat &image8)
{
    std::vector<Segment> segments;
    if (image8.empty())
        return segments;
    // The optional outputs are requested as the detector's advanced mode
    // computes them anyway; nothing reads them.
    cv::Mat widths, precisions, falseAlarms;
    try {
        createDetector()->detect(image8, segments, widths, precisions, falseAlarms);
    } catch (const cv::Exception &e) {
        LogStream(Log::Warning) << "Line-segment detection failed:" << QString::fromStdString(e.what());
        segments.clear();
    }
    return shifted(std::move(segments), float(ResizeShift));
}

std::vector<Segment> detectSegmentsAtHalfSize(const cv::Mat &image8)
{
    // Half of a single row or column would be an image of size zero, so such an image is searched
    // at full size.
    if (image8.cols < 2 || image8.rows < 2)
        return detectSegments(image8);
    // An odd last column or row is dropped (101 becomes 100), so that each half-size pixel is the
    // mean of exactly 2 x 2 full pixels and the scale is exactly 2 both ways.
    const cv::Mat even = image8(cv::Rect(0, 0, image8.cols & ~1, image8.rows & ~1));
    cv::Mat half;
    cv::resize(even, half, cv::Size(even.cols / 2, even.rows / 2), 0, 0, cv::INTER_AREA);
    std::vector<Segment> segments = detectSegments(half);
    // Back to full-size coordinates, with whole numbers at pixel centres: half-size pixel 10
    // covers full pixels 20 and 21, whose middle is 2 * 10 + 0.5 = 20.5.
    for (Segment &s : segments)
        s = s * 2.0f + Segment::all(0.5f);
    return segments;
}

std::vector<Segment> shifted(std::vector<Segment> segments, float d)
{
    for (Segment &s : segments)
        s += Segment::all(d);
    return segments;
}

// The smallest value maps to 0 and the largest to 255. With a range of 100 to 300 the scale is
// 1.275 and the offset -127.5, so 300 gives 382.5 - 127.5 = 255. A flat image has no range to
// divide by and comes back black.
cv::Mat stretchTo8Bit(const cv::Mat &gray)
{
    double min = 0, max = 0;
    cv::minMaxLoc(gray, &min, &max);
    cv::Mat image8;
    if (!(max > min)) {
        image8 = cv::Mat::zeros(gray.size(), CV_8UC1);
        return image8;
    }
    const double scale = 255.0 / (max - min);
    gray.convertTo(image8, CV_8U, scale, -255.0 * min / (max - min));
    return image8;
}

double segmentLength(const Segment &segment)
{
    const float dx = segment[0] - segment[2];
    const float dy = segment[1] - segment[3];
    return std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
}

// The angle lies between 0 and pi and depends on the order of the end points: swapping the ends of
// one segment turns t into pi - t. A zero vector gives NaN, which isSteepAngle answers with false.
double angleBetween(const cv::Vec2d &a, const cv::Vec2d &b)
{
    return std::acos(a.dot(b) / (cv::norm(b) * cv::norm(a)));
}

namespace {

cv::Vec2d direction(const Segment &s)
{
    return cv::Vec2d(double(s[0] - s[2]), double(s[1] - s[3]));
}

bool isSteepAngle(double angle)
{
    return angle > SteepAngleMin && angle < SteepAngleMax;
}

// The steep test on the cosine, which orders angles the other way round; acos
// decides only within a hair of a bound, so the answer is that of the angle.
const double cosOfMin = std::cos(SteepAngleMin);
const double cosOfMax = std::cos(SteepAngleMax);
constexpr double undecided = 1e-9;

bool isSteepCosine(double c)
{
    if (c < cosOfMin - undecided && c > cosOfMax + undecided)
        return true;
    if (c > cosOfMin + undecided || c < cosOfMax - undecided)
        return false;
    // NaN fails all four comparisons above and arrives here; acos keeps it NaN and the answer is
    // false, so a segment of zero length takes part in no crossing.
    return isSteepAngle(std::acos(c)); // near a bound, or NaN
}

// Indices of the segments that take part, in list order.
std::vector<int> participants(const std::vector<Segment> &segments, double minLength, std::vector<double> &lengths)
{
    // lengths is filled for every segment and indexed like the input, not like the returned list.
    // The length test is strict, so a minLength of -1 lets even zero-length segments through.
    lengths.resize(segments.size());
    std::vector<int> kept;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        lengths[i] = segmentLength(segments[i]);
        if (lengths[i] > minLength)
            kept.push_back(int(i));
    }
    // The pair loop grows with the square of the count, so only the longest MaxCrossingSegments
    // stay. The stable sort favours the earlier of two equal lengths, and the second sort restores
    // list order, which the order of the crossings follows.
    if (kept.size() > std::size_t(MaxCrossingSegments)) {
        std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) { return lengths[a] > lengths[b]; });
        kept.resize(MaxCrossingSegments);
        std::sort(kept.begin(), kept.end());
    }
    return kept;
}

// The crossings of one outer segment with those after it. Only the thread working on that segment
// writes its row, so no lock is needed.
struct Row
{
    cv::Point2d sum;
    std::int64_t count = 0;
    std::vector<cv::Point2d> points;
};

} // namespace

bool isSteepPair(const Segment &a, const Segment &b)
{
    return isSteepAngle(angleBetween(direction(a), direction(b)));
}

// Crosses the infinite lines through the segments, so the point may lie beyond their ends. For
// (0,0)-(4,4) and (0,4)-(4,0): ei = 0, hk = 16, d = -32, and the point is (-64 / -32, -64 / -32) =
// (2, 2).
std::optional<cv::Point2d> lineCrossing(const cv::Vec4d &i, const cv::Vec4d &k)
{
    const double x1i = i[0], y1i = i[1], x2i = i[2], y2i = i[3];
    const double x1k = k[0], y1k = k[1], x2k = k[2], y2k = k[3];
    const double ei = x2i * y1i - y2i * x1i;
    const double hk = x2k * y1k - y2k * x1k;
    const double d = (y2k - y1k) * (x2i - x1i) - (y2i - y1i) * (x2k - x1k);
    // d is the cross product of the two directions, zero for parallel lines or a segment without
    // length. A tiny d can still overflow the division, which the finite test below catches.
    if (d == 0)
        return std::nullopt;
    const cv::Point2d p(((x2k - x1k) * ei - (x2i - x1i) * hk) / d, ((y1i - y2i) * hk - (y1k - y2k) * ei) / d);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return std::nullopt;
    return p;
}

std::optional<cv::Point2d> Crossings::mean() const
{
    if (count == 0)
        return std::nullopt;
    return cv::Point2d(sum.x / double(count), sum.y / double(count));
}

Crossings steepCrossings(const std::vector<Segment> &segments, double minLength, bool keepPoints)
{
    std::vector<double> lengths;
    const std::vector<int> kept = participants(segments, minLength, lengths);
    const int n = int(kept.size());

    // Worked out once per segment, as the loop below visits n(n - 1) / 2 pairs: 499500 for 1000
    // segments.
    std::vector<cv::Vec2d> directions(n);
    std::vector<double> norms(n);
    std::vector<cv::Vec4d> lines(n);
    for (int a = 0; a < n; ++a) {
        const Segment &s = segments[kept[a]];
        directions[a] = direction(s);
        norms[a] = lengths[kept[a]];
        lines[a] = cv::Vec4d(s[0], s[1], s[2], s[3]);
    }

    // One row per outer segment, summed in row order afterwards: the result
    // does not depend on how the rows are shared among threads.
    std::vector<Row> rows(n);
#pragma omp parallel for schedule(dynamic, 8) if (n > 256)
    // Row a has n - 1 - a partners, so early rows cost most; the dynamic schedule evens out the
    // threads' load.
    for (int a = 0; a < n; ++a) {
        Row &row = rows[a];
        for (int b = a + 1; b < n; ++b) {
            if (!isSteepCosine(directions[a].dot(directions[b]) / (norms[b] * norms[a])))
                continue;
            const std::optional<cv::Point2d> p = lineCrossing(lines[a], lines[b]);
            if (!p)
                continue;
            row.sum += *p;
            ++row.count;
            if (keepPoints)
                row.points.push_back(*p);
        }
    }

    Crossings result;
    std::int64_t total = 0;
    for (const Row &row : rows)
        total += row.count;
    if (keepPoints)
        result.points.reserve(std::size_t(total));
    for (Row &row : rows) {
        result.sum += row.sum;
        result.count += row.count;
        if (keepPoints)
            result.points.insert(result.points.end(), row.points.begin(), row.points.end());
    }
    return result;
}

// One end strictly inside is enough. A segment that runs across the box with both ends outside
// does not count.
bool endsInBox(const Segment &segment, int xLo, int xHi, int yLo, int yHi)
{
    const auto inside = [&](float x, float y) {
        return float(xLo) < x && x < float(xHi) && float(yLo) < y && y < float(yHi);
    };
    return inside(segment[0], segment[1]) || inside(segment[2], segment[3]);
}

std::vector<Segment> centralCandidates(const std::vector<Segment> &segments, cv::Size imageSize)
{
    // The box is the middle half each way. A width of 1001 gives xLo = 250 and xHi = 751; taking
    // xHi from xLo keeps the margins equal despite the truncation.
    const int xLo = int(0.25 * imageSize.width);
    const int xHi = imageSize.width - xLo;
    const int yLo = int(0.25 * imageSize.height);
    const int yHi = imageSize.height - yLo;
    std::vector<Segment> candidates;
    for (const Segment &s : segments) {
        if (segmentLength(s) >= MinCandidateLength && endsInBox(s, xLo, xHi, yLo, yHi))
            candidates.push_back(s);
    }
    return candidates;
}

std::vector<double> lengthsOf(const std::vector<Segment> &segments)
{
    std::vector<double> lengths;
    lengths.reserve(segments.size());
    for (const Segment &s : segments)
        lengths.push_back(segmentLength(s));
    return lengths;
}

// Returns an element of the list, never a mean of two: of 1, 2, 3, 4 it is 2. fitStar relies on
// this to find the median line again by equality.
double lowerMedian(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

double lineDistance(const Segment &segment, const cv::Point2d &p)
{
    return std::abs(signedLineDistance(segment, p));
}

// The distance to the infinite line, its sign telling the side as seen from the first end to the
// second. For (0,0)-(10,0) and the point (5,3) it is 30 / 10 = 3; with the ends swapped it is -3.
double signedLineDistance(const Segment &segment, const cv::Point2d &p)
{
    const cv::Point2d a(segment[0], segment[1]);
    const cv::Point2d d = cv::Point2d(segment[2], segment[3]) - a;
    const double length = std::hypot(d.x, d.y);
    if (!(length > 0))
        return std::numeric_limits<double>::quiet_NaN();
    return d.cross(p - a) / length;
}

namespace {

double distance(float x, float y, const cv::Point2d &p)
{
    return std::hypot(double(x) - p.x, double(y) - p.y);
}

// At least one end point lies within reach of the centre.
std::vector<Segment> endsNear(const std::vector<Segment> &lines, const cv::Point2d &center, double reach)
{
    std::vector<Segment> near;
    for (const Segment &l : lines) {
        if (distance(l[0], l[1], center) <= reach || distance(l[2], l[3], center) <= reach)
            near.push_back(l);
    }
    return near;
}

} // namespace

// Stray lines pull the first mean away, so each of two rounds drops the lines with both ends
// farther than reach from the latest mean and averages anew. The final lines were chosen around
// the second mean, so some may lie beyond reach of the final centre. Without a steep crossing in
// some pass it returns early, center empty but the lists found so far filled in.
StarFit fitStar(const std::vector<Segment> &candidates, double reach)
{
    StarFit fit;
    // Only the last list's crossing points are kept; the earlier passes need
    // just their mean.
    std::optional<cv::Point2d> mean = steepCrossings(candidates, -1, false).mean();
    if (!mean)
        return fit;
    fit.nearLines = endsNear(candidates, *mean, reach);
    mean = steepCrossings(fit.nearLines, -1, false).mean();
    if (!mean)
        return fit;
    fit.starLines = endsNear(fit.nearLines, *mean, reach);
    Crossings crossings = steepCrossings(fit.starLines, -1, true);
    fit.crossings = std::move(crossings.points);
    fit.center = crossings.mean();
    if (!fit.center)
        return fit;
    const std::vector<double> lengths = lengthsOf(fit.starLines);
    const double median = lowerMedian(lengths);
    // The first line of the median length. The search cannot miss: a centre needs at least two
    // lines, and the median is copied unchanged from the same list.
    fit.medianLine = int(std::find(lengths.begin(), lengths.end(), median) - lengths.begin());
    return fit;
}

namespace {

// Of an even count the mean of the middle two; NaN for none.
double median(std::vector<double> values)
{
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The final lines' distances from their centre moved by shared along each
// line's normal (signedLineDistance less shared; 0: the centre itself).
std::vector<double> missesAbout(const StarFit &fit, double shared)
{
    std::vector<double> misses;
    misses.reserve(fit.starLines.size());
    for (const Segment &s : fit.starLines)
        misses.push_back(std::abs(signedLineDistance(s, *fit.center) - shared));
    return misses;
}

} // namespace

double lineMiss(const StarFit &fit)
{
    if (!fit.center || fit.starLines.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return median(missesAbout(fit, 0));
}

// Misses to both sides cancel out in this median, while a shift common to all lines remains.
// Signed distances 1.9, 2.0 and 2.1 give 2.0, and only 0.1 is left of the miss once it is taken
// off; -2, 0 and 2 give 0. It depends on the order of each line's ends, which sets the sign.
double sharedMiss(const StarFit &fit)
{
    if (!fit.center || fit.starLines.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> misses;
    misses.reserve(fit.starLines.size());
    for (const Segment &s : fit.starLines)
        misses.push_back(signedLineDistance(s, *fit.center));
    return median(std::move(misses));
}

// Falls with the root of the line count, like the error of a mean: a miss of 1.2 over 36 lines
// gives 0.2. Without a centre the NaN of lineMiss carries through.
double centreSpread(const StarFit &fit)
{
    return lineMiss(fit) / std::sqrt(double(fit.starLines.size()));
}

// Takes each line's farther end, then a percentile of these rather than the largest, so that a
// single overlong line need not set the reach. The index is cut to a whole number.
double lineReach(const StarFit &fit)
{
    if (!fit.center || fit.starLines.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> reach;
    reach.reserve(fit.starLines.size());
    for (const Segment &l : fit.starLines)
        reach.push_back(std::max(distance(l[0], l[1], *fit.center), distance(l[2], l[3], *fit.center)));
    std::sort(reach.begin(), reach.end());
    return reach[std::size_t(LongPercentile * double(reach.size() - 1))];
}

double longLength(const std::vector<Segment> &candidates)
{
    if (candidates.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> sorted = lengthsOf(candidates);
    std::sort(sorted.begin(), sorted.end());
    return LongFraction * sorted[std::size_t(LongPercentile * double(sorted.size() - 1))];
}

std::vector<Segment> longSegments(const std::vector<Segment> &candidates)
{
    const double minLength = longLength(candidates);
    std::vector<Segment> kept;
    for (const Segment &s : candidates) {
        if (segmentLength(s) > minLength)
            kept.push_back(s);
    }
    return kept;
}

namespace {

// The final lines pass within MaxLineMiss of their centre moved by shared:
// their median and at least MinStarLines long ones.
bool passThrough(const StarFit &fit, double longLength, double shared)
{
    // fit.center must be set, as missesAbout dereferences it; the callers test it first.
    const std::vector<double> misses = missesAbout(fit, shared);
    std::size_t longThrough = 0;
    for (std::size_t i = 0; i < misses.size(); ++i) {
        if (segmentLength(fit.starLines[i]) > longLength && misses[i] <= MaxLineMiss)
            ++longThrough;
    }
    // Both conditions are needed: the median fails a bundle that mostly misses the point, and the
    // count fails one that only short pieces support.
    return median(misses) <= MaxLineMiss && longThrough >= MinStarLines;
}

} // namespace

bool isConfirmed(const StarFit &fit, double longLength)
{
    if (!fit.center || fit.starLines.size() < MinStarLines)
        return false;
    if (passThrough(fit, longLength, 0))
        return true;
    // Lines that all miss to the same side by a similar amount still belong to one star, so the
    // test is repeated with that shift taken off, provided it is no larger than MaxSharedMiss.
    const double shared = sharedMiss(fit);
    return std::abs(shared) <= MaxSharedMiss && passThrough(fit, longLength, shared);
}

// The median miss in the form that confirmed the fit: about the centre itself, or less the shared
// shift where only that passed. Give it the same longLength as isConfirmed, or the two may
// disagree. An unconfirmed fit gets its plain lineMiss.
double confirmedMiss(const StarFit &fit, double longLength)
{
    if (!fit.center || fit.starLines.size() < MinStarLines || passThrough(fit, longLength, 0)
        || !isConfirmed(fit, longLength))
        return lineMiss(fit);
    return median(missesAbout(fit, sharedMiss(fit)));
}

StarSearch searchStar(const std::vector<Segment> &candidates, StarCheck check)
{
    StarSearch search;
    if (candidates.empty())
        return search;
    search.candidateMedian = lowerMedian(lengthsOf(candidates));
    search.fit = fitStar(candidates, search.candidateMedian);
    // Here any centre counts as found, with no check of the lines and no retry.
    if (check == StarCheck::RuleOnly) {
        search.found = search.fit.center.has_value();
        return search;
    }
    // Taken from all candidates and used for both attempts. longSegments applies the same
    // threshold, so in the retry every line counts as long.
    const double minLength = longLength(candidates);
    if (isConfirmed(search.fit, minLength)) {
        search.found = true;
        return search;
    }
    // Read now, since the retry overwrites search.fit.
    const bool firstHadCenter = search.fit.center.has_value();
    const std::vector<Segment> longOnes = longSegments(candidates);
    // The second attempt uses the long segments alone, with a reach of twice their median length.
    // Its fit replaces the first even if it fails too, while candidateMedian still describes all
    // candidates.
    search.fit = fitStar(longOnes, 2 * lowerMedian(lengthsOf(longOnes)));
    search.retried = true;
    search.found = isConfirmed(search.fit, minLength);
    // Tells a centre that failed the check, in either attempt, from no centre at all.
    search.unconfirmed = !search.found && (firstHadCenter || search.fit.center);
    return search;
}

} // namespace StarLines
