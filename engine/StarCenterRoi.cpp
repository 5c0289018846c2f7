/*
 * Refines a clicked star centre from the spoke edges in a square window around it, read in the
 * green channel. refineStarCenter checks image and window, detects segments in the stretched crop,
 * keeps those linesNearCenter accepts and takes the mean of their steep crossings as the centre.
 * The results stay in members that the next call overwrites. Segments and crossings are in window
 * pixels; foundCenter is moved back to the image by the window's origin.
 */
#include "engine/SiemensStarAnalyzer.h"

#include "engine/StarFinding.h"
#include "engine/StarLines.h"
#include "framework/core/Logger.h"

#include <cmath>

std::vector<cv::Vec4f> SiemensStarAnalyzer::linesNearCenter(std::vector<cv::Vec4f> lines, int half)
{
    // An end counts when it lies strictly inside the circle inscribed in the window: with half 20,
    // (20, 1) is 19 from the middle and counts, (5, 5) is about 21.2 away and does not. A segment
    // crossing the circle with both ends outside is dropped.
    const auto near = [half](float x, float y) {
        const float dx = x - float(half);
        const float dy = y - float(half);
        return std::sqrt(double(dx) * double(dx) + double(dy) * double(dy)) < double(half);
    };
    std::vector<cv::Vec4f> kept;
    for (const cv::Vec4f &l : lines) {
        if (near(l[0], l[1]) || near(l[2], l[3]))
            kept.push_back(l);
    }
    return kept;
}

double SiemensStarAnalyzer::angleBetween(const cv::Vec2d &a, const cv::Vec2d &b)
{
    return StarLines::angleBetween(a, b);
}

bool SiemensStarAnalyzer::getStarCenterInROI(const QPointF &click, int half)
{
    // True means failure here, as the method defines it.
    const CenterRefinement result = refineStarCenter(click, half);
    // NoCrossing gives false as well, since foundCenter then holds the click.
    return result == CenterRefinement::InvalidRegion || result == CenterRefinement::NoImage;
}

SiemensStarAnalyzer::CenterRefinement SiemensStarAnalyzer::refineStarCenter(const QPointF &point, int half)
{
    const QPointF click = point; // callers pass foundCenter itself, reset below
    foundCenter = QPointF(0, 0);
    intersections.clear();
    refinementSupport = RefinementSupport();

    const cv::Mat &rgb = image.image();
    if (rgb.empty() || (rgb.channels() != 3 && rgb.channels() != 4)) {
        LogStream(Log::Warning) << "Centre refinement needs an RGB image";
        return CenterRefinement::NoImage;
    }
    if (!std::isfinite(click.x()) || !std::isfinite(click.y()) || half < 1)
        return CenterRefinement::InvalidRegion;
    // In double first: a far-off click must not overflow the integer origin.
    const double left = std::round(click.x() - half);
    const double top = std::round(click.y() - half);
    const double side = 2.0 * half;
    if (left < 0 || top < 0 || left + side > rgb.cols || top + side > rgb.rows)
        return CenterRefinement::InvalidRegion;
    const int x0 = int(left);
    const int y0 = int(top);
    roiOrigin = QPoint(x0, y0);

    cv::Mat green;
    cv::extractChannel(rgb(cv::Rect(x0, y0, 2 * half, 2 * half)), green, 1);
    const std::vector<cv::Vec4f> segments = StarLines::detectSegments(StarLines::stretchTo8Bit(green));
    roiLines = linesNearCenter(segments, half);

    const double longLength = StarFinding::LongLineShare * half;
    StarLines::Crossings crossings = StarLines::steepCrossings(roiLines, longLength, true);
    intersections = std::move(crossings.points);
    const std::optional<cv::Point2d> mean = crossings.mean();
    StarLines::StarFit fit;
    fit.center = mean;
    for (const cv::Vec4f &line : roiLines) {
        if (StarLines::segmentLength(line) > longLength)
            fit.starLines.push_back(line);
    }
    // Filled before the test for a mean, so that NoCrossing carries its support figures too.
    refinementSupport.longLines = int(fit.starLines.size());
    refinementSupport.lineMiss = StarLines::confirmedMiss(fit, longLength);
    refinementSupport.confirmed = StarLines::isConfirmed(fit, longLength);
    if (!mean) {
        // The rings are sampled around the click in any case; it stands as
        // the centre rather than an undefined point.
        foundCenter = click;
        LogStream(Log::Warning) << "No spoke edges cross near" << click.x() << click.y()
                                << ": the centre is not refined";
        return CenterRefinement::NoCrossing;
    }
    // Window pixel to image position: for a click at x = 100 and half 20, x0 is 80, and a mean of
    // 19.5, the middle of indices 0 to 39, gives 80 + 19.5 + 0.5 = 100.
    foundCenter = QPointF(x0 + mean->x + 0.5, y0 + mean->y + 0.5);
    return CenterRefinement::Refined;
}
