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

std::vector<Segment> shifted(std::vector<Segment> segments, float d)
{
    for (Segment &s : segments)
        s += Segment::all(d);
    return segments;
}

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
    return isSteepAngle(std::acos(c)); // near a bound, or NaN
}

// Indices of the segments that take part, in list order.
std::vector<int> participants(const std::vector<Segment> &segments, double minLength, std::vector<double> &lengths)
{
    lengths.resize(segments.size());
    std::vector<int> kept;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        lengths[i] = segmentLength(segments[i]);
        if (lengths[i] > minLength)
            kept.push_back(int(i));
    }
    if (kept.size() > std::size_t(MaxCrossingSegments)) {
        std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) { return lengths[a] > lengths[b]; });
        kept.resize(MaxCrossingSegments);
        std::sort(kept.begin(), kept.end());
    }
    return kept;
}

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

std::optional<cv::Point2d> lineCrossing(const cv::Vec4d &i, const cv::Vec4d &k)
{
    const double x1i = i[0], y1i = i[1], x2i = i[2], y2i = i[3];
    const double x1k = k[0], y1k = k[1], x2k = k[2], y2k = k[3];
    const double ei = x2i * y1i - y2i * x1i;
    const double hk = x2k * y1k - y2k * x1k;
    const double d = (y2k - y1k) * (x2i - x1i) - (y2i - y1i) * (x2k - x1k);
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

} // namespace StarLines
