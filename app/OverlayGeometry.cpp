/*
 * Turns the analyzer's results into lines, circles and points in image coordinates, and decides
 * which rings stay visible at a given zoom. For the rings, drawsRectified chooses the path:
 * polygons mapped through the homography, or plain circles from ringCircles; the ring spacing is
 * worked out along with either. That spacing later goes into ringStride, and isRingDrawn applies
 * the resulting stride ring by ring. Nothing is kept between calls.
 */
#include "app/OverlayGeometry.h"

#include "engine/MethodConstants.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarLines.h"

#include <cmath>

namespace OverlayGeometry {

namespace {

// The angle step of the rectified ring polygon, from the truncated pi the
// overlay has always used.
constexpr double PolygonPi = MethodConstants::SixDigitPi;

// Point of the rectified plane mapped into the image by the 3 x 3 homography.
QPointF mapped(const cv::Mat &h, double x, double y)
{
    // The homogeneous divisor. A point where it is zero maps to infinity or NaN, which
    // addRectifiedRings tests for before it reports a spacing.
    const double w = h.at<double>(2, 0) * x + h.at<double>(2, 1) * y + h.at<double>(2, 2);
    return QPointF((h.at<double>(0, 0) * x + h.at<double>(0, 1) * y + h.at<double>(0, 2)) / w,
                   (h.at<double>(1, 0) * x + h.at<double>(1, 1) * y + h.at<double>(1, 2)) / w);
}

void addRectifiedRings(const SiemensStarAnalyzer &analyzer, int highlightedRing, RingOverlay &overlay)
{
    // Dereferenced without a check: ringOverlay comes here only after drawsRectified has confirmed
    // the data and a 3 x 3 matrix of doubles.
    const SiemensStarData &d = *analyzer.data;
    const QPointF c = d.homographyCenter;
    const QPointF imageCenter = mapped(analyzer.homography, c.x(), c.y());
    double outerRadius = 0; // mean distance of the outermost ring from the centre, in the image
    for (int ring = 1; ring <= analyzer.ringCount; ++ring) {
        const float radius = float(ring) * d.gsd * float(analyzer.ringStep);
        std::array<QPointF, RectifiedRingSegments> points;
        for (int k = 0; k < RectifiedRingSegments; ++k) {
            // 90 points, 4 degrees apart: k = 0 lies straight along +y from the centre, k = 89 at
            // about 356 degrees.
            const double theta = k * PolygonPi / 45;
            points[k] = mapped(analyzer.homography, c.x() - radius * std::sin(theta), c.y() + radius * std::cos(theta));
        }
        const bool highlighted = ring == highlightedRing;
        for (int k = 1; k < RectifiedRingSegments; ++k)
            overlay.segments.append({QLineF(points[k - 1], points[k]), highlighted, ring});
        // The loop joins 89 neighbouring pairs; this last segment closes the polygon.
        overlay.segments.append({QLineF(points.back(), points.front()), highlighted, ring});
        if (ring == analyzer.ringCount) {
            for (const QPointF &point : points)
                outerRadius += QLineF(imageCenter, point).length() / RectifiedRingSegments;
        }
    }
    // An outermost ring 300 pixels from the centre on average, with 20 rings, gives a spacing of
    // 15. If a point mapped to infinity the spacing stays 0, for which ringStride answers 1 and no
    // ring is thinned out.
    if (analyzer.ringCount > 0 && std::isfinite(outerRadius))
        overlay.spacing = outerRadius / analyzer.ringCount;
}

} // namespace

bool drawsRectified(const SiemensStarAnalyzer &analyzer)
{
    const cv::Mat &h = analyzer.homography;
    // The order matters: data is tested before its markers are read. The type is tested because
    // mapped() reads the elements as doubles.
    return analyzer.useHomography && analyzer.data && analyzer.data->externalMarkers[3].x() > 0 && h.rows == 3
        && h.cols == 3 && h.type() == CV_64F;
}

QList<QRectF> ringCircles(const QPointF &center, int ringCount, double ringStep)
{
    QList<QRectF> circles;
    circles.reserve(std::max(ringCount, 0));
    for (int ring = 1; ring <= ringCount; ++ring) {
        const double diameter = 2 * ring * ringStep;
        // Ring 3 at step 2.3 has diameter 13.8: the corner lies 6.9 up and left of the centre, the
        // side is 13, so the circle's middle sits 0.4 pixel up and left of the centre.
        const double side = std::trunc(diameter);
        circles.append(QRectF(center.x() - diameter / 2, center.y() - diameter / 2, side, side));
    }
    return circles;
}

RingOverlay ringOverlay(const SiemensStarAnalyzer &analyzer, int highlightedRing)
{
    RingOverlay overlay;
    overlay.center = analyzer.center;
    overlay.rectified = drawsRectified(analyzer);
    if (overlay.rectified) {
        addRectifiedRings(analyzer, highlightedRing, overlay);
    } else {
        const QList<QRectF> rects = ringCircles(analyzer.center, analyzer.ringCount, analyzer.ringStep);
        // Rings count from 1 and the list from 0, so entry i is ring i + 1; a highlightedRing of 0
        // highlights none.
        for (qsizetype i = 0; i < rects.size(); ++i)
            overlay.circles.append({rects[i], i + 1 == highlightedRing, int(i + 1)});
        if (!rects.isEmpty())
            overlay.spacing = analyzer.ringStep;
    }
    if (analyzer.data) {
        // The last two entries are taken as the x and y of the scan's minimum; unless both are
        // positive, scanMinimum stays empty.
        const auto &summary = analyzer.data->scanSummary;
        const double x = summary[summary.size() - 2];
        const double y = summary[summary.size() - 1];
        if (x > 0 && y > 0)
            overlay.scanMinimum = QPointF(x, y);
    }
    return overlay;
}

int ringStride(double spacing, double scale, double minimumGap)
{
    const double gap = spacing * scale;
    // Written as a negation so that NaN is caught as well as zero and negative gaps.
    if (!(gap > 0) || !std::isfinite(gap))
        return 1;
    // Scales are powers of the view's scale step, 0.5 as 0.4999...: a hair
    // short of the gap still counts as reaching it.
    const double reach = minimumGap * (1 - 1e-9);
    // Past the engine's largest ring count a stride draws the outermost ring alone.
    int stride = 1;
    for (int decade = 1; decade <= SiemensStarAnalyzer::MaxRingCount; decade *= 10) {
        // Spacing 4 at scale 0.25 gives a gap of 1 screen pixel; for a minimum gap of 5, strides 1
        // and 2 fall short and 5 is returned.
        for (const int step : {1, 2, 5}) {
            stride = step * decade;
            if (stride * gap >= reach)
                return stride;
        }
    }
    return stride;
}

bool isRingDrawn(int ring, int ringCount, int stride)
{
    // 23 rings at stride 5 leave 23, 18, 13, 8 and 3. Testing the stride first keeps the modulo
    // from dividing by zero.
    return stride > 0 && ring >= 1 && ring <= ringCount && (ringCount - ring) % stride == 0;
}

std::array<QLineF, 2> crossLines(const QPointF &p, double h)
{
    return {QLineF(p.x(), p.y() - h, p.x(), p.y() + h), QLineF(p.x() - h, p.y(), p.x() + h, p.y())};
}

QList<QLineF> centerRefinementLines(const SiemensStarAnalyzer &analyzer, int half)
{
    // The region's origin as the refinement placed it around the point it
    // refined from (the rings may have moved to the centre it found); its
    // segments have pixel centres at integers.
    const double dx = analyzer.roiOrigin.x() + 0.5;
    const double dy = analyzer.roiOrigin.y() + 0.5;
    // With the region's origin at (100, 50), the segment end (10, 20) becomes (110.5, 70.5).
    const auto toImage = [dx, dy](const cv::Vec4f &s) { return QLineF(s[0] + dx, s[1] + dy, s[2] + dx, s[3] + dy); };
    const std::vector<cv::Vec4f> &lines = analyzer.roiLines;
    const double minLength = 0.4 * half;
    QList<QLineF> drawn;
    for (std::size_t a = 0; a < lines.size(); ++a) {
        if (!(StarLines::segmentLength(lines[a]) > minLength))
            continue;
        // Starting at a + 1 visits each pair once. A segment that pairs with two others is still
        // added twice, as the result holds two consecutive lines per pair.
        for (std::size_t b = a + 1; b < lines.size(); ++b) {
            if (StarLines::segmentLength(lines[b]) > minLength && StarLines::isSteepPair(lines[a], lines[b])) {
                drawn.append(toImage(lines[a]));
                drawn.append(toImage(lines[b]));
            }
        }
    }
    return drawn;
}

QList<QPointF> setMarkers(const SiemensStarAnalyzer &analyzer)
{
    QList<QPointF> markers;
    if (!analyzer.data)
        return markers;
    // Unset markers are left out, not kept as gaps, so an index into the result equals the
    // marker's number only if those before it are set.
    for (const QPointF &marker : analyzer.data->externalMarkers) {
        if (marker.x() >= 0 && marker.y() >= 0)
            markers.append(marker);
    }
    return markers;
}

QList<QLineF> gridLines(const QSize &imageSize, int columns, int rows)
{
    QList<QLineF> lines;
    if (columns < 1 || rows < 1)
        return lines;
    // Whole-pixel cells: 1000 pixels in 3 columns give lines at 333 and 666, and the last column
    // takes the remaining pixel.
    const int w = imageSize.width() / columns;
    const int h = imageSize.height() / rows;
    for (int i = 1; i < columns; ++i)
        lines.append(QLineF(i * w, 1, i * w, imageSize.height() - 1));
    for (int j = 1; j < rows; ++j)
        lines.append(QLineF(1, j * h, imageSize.width() - 1, j * h));
    return lines;
}

QList<QPointF> scanCandidates(const QPointF &center, int gridSize, int subpx)
{
    QList<QPointF> points;
    if (gridSize < 1 || subpx < 1)
        return points;
    // gridSize 3 and subpx 2 give n = 5 and h = 1: offsets -1, -0.5, 0, 0.5 and 1 on both axes, 25
    // points. An even gridSize reaches one pixel further to the positive side, e.g. -1 to 2 for 4.
    const int n = (gridSize - 1) * subpx + 1;
    const int h = (gridSize - 1) / 2;
    points.reserve(n * n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            points.append(QPointF(center.x() - h + double(i) / subpx, center.y() - h + double(j) / subpx));
    }
    return points;
}

} // namespace OverlayGeometry
