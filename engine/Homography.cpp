#include "engine/SiemensStarAnalyzer.h"

#include "engine/StarLines.h"
#include "framework/core/Logger.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace {

constexpr float planeSide = 1800.0f;

// Three markers on one line (two coinciding included) leave no homography:
// twice the area of every triangle of markers must be a noticeable part of
// the square of the markers' extent.
bool inGeneralPosition(const std::array<QPointF, 4> &m)
{
    double extent = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            extent = std::max(extent, std::hypot(m[i].x() - m[j].x(), m[i].y() - m[j].y()));
    const double minimumArea = 1e-6 * extent * extent;
    for (int skip = 0; skip < 4; ++skip) {
        std::array<QPointF, 3> t;
        for (int i = 0, n = 0; i < 4; ++i)
            if (i != skip)
                t[n++] = m[i];
        const QPointF a = t[1] - t[0];
        const QPointF b = t[2] - t[0];
        if (!(std::abs(a.x() * b.y() - a.y() * b.x()) > minimumArea))
            return false;
    }
    return true;
}

// The homogeneous w of (x, y) under h.
double horizonDistance(const cv::Mat &h, double x, double y)
{
    return h.at<double>(2, 0) * x + h.at<double>(2, 1) * y + h.at<double>(2, 2);
}

// (x, y) mapped by the 3 x 3 double matrix h; none when w is 0 or the point is
// not finite.
std::optional<QPointF> mapped(const cv::Mat &h, double x, double y)
{
    const double w = horizonDistance(h, x, y);
    if (w == 0)
        return std::nullopt;
    const QPointF p((h.at<double>(0, 0) * x + h.at<double>(0, 1) * y + h.at<double>(0, 2)) / w,
                    (h.at<double>(1, 0) * x + h.at<double>(1, 1) * y + h.at<double>(1, 2)) / w);
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
        return std::nullopt;
    return p;
}

} // namespace

SiemensStarAnalyzer::HomographySetup SiemensStarAnalyzer::initHomography()
{
    if (!data || !(data->externalMarkers[3].x() > 0))
        return HomographySetup::MarkersNotSet;
    const std::array<QPointF, 4> &markers = data->externalMarkers;

    // A failed set leaves no homography rather than the one of earlier
    // markers, which would no longer belong to the chart.
    const auto fail = [this](const char *reason) {
        homography.release();
        inverseHomography.release();
        LogStream(Log::Warning) << "No homography from the external markers:" << reason;
        return HomographySetup::Failed;
    };
    for (const QPointF &m : markers) {
        if (!std::isfinite(m.x()) || !std::isfinite(m.y()))
            return fail("a marker is not a finite point");
    }
    if (!inGeneralPosition(markers))
        return fail("three markers lie on one line or two coincide");

    const std::vector<cv::Point2f> corners{{0, 0}, {planeSide, 0}, {planeSide, planeSide}, {0, planeSide}};
    std::vector<cv::Point2f> targets;
    for (const QPointF &m : markers)
        targets.emplace_back(float(m.x()), float(m.y()));

    cv::Mat h;
    cv::Mat inverse;
    try {
        h = cv::findHomography(corners, targets, 0, 3.0, cv::noArray(), 2000, 0.995);
        if (h.empty() || !cv::checkRange(h))
            return fail("the estimate failed");
        if (cv::invert(h, inverse, cv::DECOMP_LU) == 0 || !cv::checkRange(inverse))
            return fail("the estimate cannot be inverted");
    } catch (const cv::Exception &e) {
        LogStream(Log::Warning) << "Homography estimate:" << QString::fromStdString(e.what());
        return fail("the estimate failed");
    }
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const std::optional<QPointF> p = mapped(h, corners[i].x, corners[i].y);
        if (!p || std::hypot(p->x() - targets[i].x, p->y() - targets[i].y) > 0.01)
            return fail("the estimate does not map the plane's corners onto the markers");
    }
    // The markers lie on one side of the horizon, the image of the plane's
    // line at infinity (w = 0). A centre on it or beyond has no point on the
    // plane; markers on both sides are not in the order of its corners.
    double markerSide = 0;
    double nearestMarker = std::numeric_limits<double>::infinity();
    for (const cv::Point2f &m : targets) {
        const double w = horizonDistance(inverse, m.x, m.y);
        if (w == 0 || (markerSide != 0 && (w > 0) != (markerSide > 0)))
            return fail("the markers do not enclose a plane in the order of its corners");
        markerSide = w > 0 ? 1 : -1;
        nearestMarker = std::min(nearestMarker, std::abs(w));
    }
    if (!(markerSide * horizonDistance(inverse, center.x(), center.y()) > 1e-6 * nearestMarker))
        return fail("the centre lies on or beyond the horizon of the markers' plane");
    const std::optional<QPointF> planeCenter = mapped(inverse, center.x(), center.y());
    if (!planeCenter)
        return fail("the centre has no point on the plane");

    homography = h;
    inverseHomography = inverse;
    data->homographyCenter = *planeCenter;
    return HomographySetup::Ready;
}

QPointF SiemensStarAnalyzer::getStarCenterFromMarkers()
{
    markerCenter = QPointF(-1, -1);
    if (!data)
        return markerCenter;
    const std::array<QPointF, 4> &m = data->externalMarkers;
    const std::optional<cv::Point2d> p = StarLines::lineCrossing(cv::Vec4d(m[0].x(), m[0].y(), m[2].x(), m[2].y()),
                                                                 cv::Vec4d(m[1].x(), m[1].y(), m[3].x(), m[3].y()));
    if (!p) {
        LogStream(Log::Warning) << "The marker diagonals do not cross: no centre from the markers";
        return markerCenter;
    }
    markerCenter = QPointF(p->x, p->y);
    return markerCenter;
}
