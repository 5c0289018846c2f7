#pragma once

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <array>
#include <optional>

class SiemensStarAnalyzer;

// The geometry the main window draws over the image after a measurement,
// computed from the engine's results in image coordinates, apart from the
// scene items that show it (MainWindowOverlays.cpp, MainWindowPlots.cpp).
// Stateless; GUI thread or any, as long as the analyzer is not changed meanwhile.
namespace OverlayGeometry {

struct Segment
{
    QLineF line;
    bool highlighted = false;
    int ring = 0; // 1-based
};

struct Circle
{
    QRectF rect;
    bool highlighted = false;
    int ring = 0; // 1-based
};

// The sampled rings with one of them highlighted: circles around the centre
// on the image plane, or 90-segment polygons mapped from the rectified plane
// when the rings were sampled there. Plus the centre and, after a centre
// scan, the candidate with the smallest phase shift.
struct RingOverlay
{
    bool rectified = false;
    QList<Circle> circles;
    QList<Segment> segments;
    // Image pixels from one ring to the next (on the rectified plane, their
    // mean in the image); 0 without rings.
    double spacing = 0;
    QPointF center;
    std::optional<QPointF> scanMinimum;
};

// Segments of one rectified ring polygon.
constexpr int RectifiedRingSegments = 90;

// The rings are drawn on the rectified plane only when it was used and can be
// mapped: homography on, four markers set and a homography at hand (a failed
// set-up leaves it empty).
bool drawsRectified(const SiemensStarAnalyzer &analyzer);
RingOverlay ringOverlay(const SiemensStarAnalyzer &analyzer, int highlightedRing);

// Circles of the rings 1 .. ringCount around center: ring i in the square of
// side 2 i step truncated to whole pixels, its corner i step up and left of
// the centre.
QList<QRectF> ringCircles(const QPointF &center, int ringCount, double ringStep);

// Rings drawn one or two pixels wide merge into a disk once they lie closer
// on the screen than a few pixels, hiding the star and the centre. Drawn are
// then every stride-th ring counted inward from the outermost (by default
// the one that normalises the MTF): the stride is the smallest of 1, 2, 5,
// 10, 20, 50, ...
// that sets the drawn rings at least minimumGap screen pixels apart, given
// the rings' spacing in image pixels and the view's scale (screen pixels per
// image pixel). 1 for a spacing or scale that is not positive.
int ringStride(double spacing, double scale, double minimumGap);
// Whether ring (1-based) of ringCount is drawn at the stride.
bool isRingDrawn(int ring, int ringCount, int stride);

// A cross of half length h: the vertical line, then the horizontal one.
std::array<QLineF, 2> crossLines(const QPointF &point, double halfLength);

// The segments of the centre refinement that pair steeply (both longer than
// 0.4 half, 45 to 135 degrees apart), once per pair, mapped from the
// refinement's region (its origin analyzer.roiOrigin) into image coordinates.
QList<QLineF> centerRefinementLines(const SiemensStarAnalyzer &analyzer, int half);

// The external markers that are set (both coordinates at or above 0), in marker order.
QList<QPointF> setMarkers(const SiemensStarAnalyzer &analyzer);

// Grid lines of columns x rows cells over an image: the inner vertical lines
// first, then the inner horizontal ones.
QList<QLineF> gridLines(const QSize &imageSize, int columns, int rows);

// The candidate centres of a centre scan around center: n x n points, n =
// (gridSize - 1) subpx + 1, 1 / subpx pixel apart, i along x outer.
QList<QPointF> scanCandidates(const QPointF &center, int gridSize, int subpx);

} // namespace OverlayGeometry
