/*
 * Draws measurement overlays in two ways: as graphics items in the view's scene, and as texts and
 * squares painted on a transparent layer the size of the image. Items pass through addItem so that
 * clearItems can delete them together. Painting goes through layer() and must set overlayPainted,
 * after which compose() merges layer and picture into the image item. Rings are also registered
 * between beginRings and updateRingVisibility, which hides those too close at the current scale
 * and runs again whenever the scale changes. The numbers drawn come from the session's analyzer
 * and from the quality grid.
 */
#include "app/OverlayPresenter.h"

#include "app/MTFView.h"
#include "app/OverlayGeometry.h"
#include "app/ResultText.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/Logger.h"

#include <opencv2/imgproc.hpp>

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

#include <cmath>

namespace {

// Half length of the crosses that mark a point.
constexpr double MarkHalfLength = 1.5;
// In image pixels, so crosses of candidates 0.1 pixel apart just touch and do not overlap.
constexpr double CandidateCrossHalfLength = 0.05;
constexpr double ScanCentreCrossHalfLength = 0.75;
// Quality overlays: crosses and texts in image pixels.
constexpr double QualityCrossHalfLength = 25;
constexpr double QualityMeshCrossHalfLength = 15;
constexpr int QualitySquare = 4; // side of the squares of the interpolated map

// Screen pixels between the drawn rings at the least: a one-pixel line and
// four pixels of the star between neighbours.
constexpr double MinimumRingGap = 5;
// Pen widths of the rings and of the highlighted one, screen pixels (0: one
// pixel): thin enough to lie apart where the rings do.
constexpr int RingPenWidth = 0;
constexpr int HighlightedRingPenWidth = 2;

// The plot fields' pictures.
constexpr int PlotFieldWidth = 1200;
constexpr int PlotFieldHeight = 350;

QFont qualityFont()
{
    return QFont("Calibri", 24, 700);
}

QString measurementLabel(double mtf10, double speed)
{
    return QStringLiteral("MTF10[%1] | V[%2 km/h]")
        .arg(ResultText::number(mtf10, ResultText::notMeasured()))
        .arg(speed, 0, 'f', 1);
}

QColor colorOf(const QList<int> &rgb)
{
    // value() yields 0 for a missing entry, so a list that is too short gives a darker colour or
    // black, not an access out of range.
    return QColor(rgb.value(0), rgb.value(1), rgb.value(2));
}

QPixmap transparentPixmap(const QSize &size)
{
    QPixmap pixmap(size);
    // A new QPixmap holds undefined content until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The square of side d, truncated to whole pixels, whose corner lies d / 2
// up and left of c: the circle of diameter d around c.
QRectF circleAround(const QPointF &c, double d)
{
    const double side = std::trunc(d);
    return QRectF(c.x() - d / 2, c.y() - d / 2, side, side);
}

} // namespace

QPen OverlayPalette::pen(const QColor &color, int width, Qt::PenStyle style, Qt::PenCapStyle cap)
{
    QPen pen(color, width, style, cap, Qt::BevelJoin);
    // A cosmetic pen keeps its width in screen pixels at every zoom; the minimum ring gap, also in
    // screen pixels, relies on that. Pens built without this helper grow and shrink with the
    // image.
    pen.setCosmetic(true);
    return pen;
}

OverlayPresenter::OverlayPresenter(const MeasurementSession &session, MTFView *view, QGraphicsPixmapItem *imageItem,
                                   QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_view(view)
    , m_imageItem(imageItem)
{
    // The screen distance between rings follows the scale, so the choice of visible rings is made
    // anew on each change.
    connect(m_view, &ZoomView::scaleChanged, this, &OverlayPresenter::updateRingVisibility);
    connect(&session, &MeasurementSession::edgeMeasured, this, &OverlayPresenter::onEdgeMeasured);
}

// The items belong to the view's scene, which goes with the view.
OverlayPresenter::~OverlayPresenter() = default;

void OverlayPresenter::showNewImage(const QPixmap &picture)
{
    clearItems();
    imagePixmap = picture;
    for (QPixmap &field : plotFieldPixmaps)
        field = transparentPixmap(QSize(PlotFieldWidth, PlotFieldHeight));
    tallPlotPixmap = transparentPixmap(QSize(PlotFieldWidth, 2 * PlotFieldHeight));
    // Made when first painted on: most images never get a quality overlay,
    // and a transparent layer of a camera frame costs a tenth of a second.
    overlayPixmap = QPixmap();
    // Must be reset before compose() below; otherwise compose() would take the path that builds a
    // merged pixmap instead of sharing the picture.
    overlayPainted = false;
    showPlotFields();
    compose();
}

// Changes the picture alone: items and painted layer stay and are merged with the new picture.
// This suits pictures of equal size, since layer() replaces a layer of another size with a blank
// one.
void OverlayPresenter::setPicture(const QPixmap &picture)
{
    imagePixmap = picture;
    compose();
}

// Does not call compose(), so the image item keeps its former pixmap until the next call that
// does.
void OverlayPresenter::resetLayers()
{
    for (QPixmap &field : plotFieldPixmaps)
        field = transparentPixmap(QSize(PlotFieldWidth, PlotFieldHeight));
    tallPlotPixmap = transparentPixmap(QSize(PlotFieldWidth, 2 * PlotFieldHeight));
    // Made when first painted on: most images never get a quality overlay,
    // and a transparent layer of a camera frame costs a tenth of a second.
    overlayPixmap = QPixmap();
    overlayPainted = false;
}

void OverlayPresenter::clearPlotFields()
{
    for (QPixmap &field : plotFieldPixmaps)
        field.fill(Qt::transparent);
    // Handed to the view again because filling a pixmap does not alter copies taken of it earlier.
    showPlotFields();
}

void OverlayPresenter::showPlotFields()
{
    using Anchor = DisplayZoomView::Anchor;
    // The order ties field 0 to the top right, 1 to the middle and 2 to the bottom.
    const std::array<Anchor, 3> anchors{Anchor::TopRight, Anchor::Right, Anchor::BottomRight};
    for (size_t i = 0; i < anchors.size(); ++i)
        m_view->setFieldPixmap(plotFieldPixmaps[i], 0, anchors[i], 0, 1.0, QPoint(0, 0));
}

void OverlayPresenter::addItem(QGraphicsItem *item)
{
    // Kept in the list as well as in the scene: the scene owns the item, the list lets clearItems
    // find it. An item added to the scene directly would outlast clearItems.
    overlayItems.append(item);
    m_view->scene()->addItem(item);
}

QGraphicsItem *OverlayPresenter::addLine(const QLineF &line, const QPen &pen)
{
    auto *item = new QGraphicsLineItem(line);
    item->setPen(pen);
    addItem(item);
    return item;
}

QGraphicsItem *OverlayPresenter::addEllipse(const QRectF &rect, const QPen &pen)
{
    auto *item = new QGraphicsEllipseItem(rect);
    item->setPen(pen);
    addItem(item);
    return item;
}

void OverlayPresenter::clearItems()
{
    // The ring entries point to the same items that are deleted below. Dropping them first means
    // that a later scale change finds no dangling pointers.
    m_ringItems.clear();
    m_ringCount = 0;
    // Deleting a graphics item also takes it out of its scene.
    qDeleteAll(overlayItems);
    overlayItems.clear();
}

// Forgets the rings registered so far without deleting their items, so callers run clearItems
// first. Then come the addRingItem calls and at last updateRingVisibility.
void OverlayPresenter::beginRings(int ringCount, double spacing)
{
    m_ringItems.clear();
    m_ringCount = ringCount;
    m_ringSpacing = spacing;
    // ringStride never returns 0, so the next updateRingVisibility cannot take the stride for
    // unchanged and skip the new items.
    m_shownStride = 0;
}

// Registers an item that addLine or addEllipse has already put into the scene. The 90 segments of
// a rectified ring share one ring number and so appear and vanish together.
void OverlayPresenter::addRingItem(QGraphicsItem *item, int ring, bool highlighted)
{
    m_ringItems.append({item, ring, highlighted});
}

int OverlayPresenter::ringStride() const
{
    return OverlayGeometry::ringStride(m_ringSpacing, m_view->scale(), MinimumRingGap);
}

void OverlayPresenter::updateRingVisibility()
{
    const int stride = ringStride();
    // Zooming changes the scale at every frame, the stride seldom.
    if (m_ringItems.isEmpty() || stride == m_shownStride)
        return;
    m_shownStride = stride;
    // The highlighted ring stays visible whatever the stride. Example: 40 rings 2 image pixels
    // apart at scale 0.5 lie 1 screen pixel apart, so the stride is 5 and rings 40, 35, ... 5
    // remain, plus the highlighted one.
    for (const RingItem &ring : m_ringItems)
        ring.item->setVisible(ring.highlighted || OverlayGeometry::isRingDrawn(ring.ring, m_ringCount, stride));
}

void OverlayPresenter::compose()
{
    // Without a picture or an image item there is nothing to compose, and the item keeps what it
    // shows.
    if (imagePixmap.isNull() || !m_imageItem)
        return;
    // A clean layer adds nothing: the image itself is shared, not composed
    // anew (which takes a good fraction of a second on a camera frame).
    if (!overlayPainted) {
        m_imageItem->setPixmap(imagePixmap);
        return;
    }
    QPixmap composed(imagePixmap.size());
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    painter.drawPixmap(0, 0, imagePixmap);
    if (!overlayPixmap.isNull())
        painter.drawPixmap(0, 0, overlayPixmap);
    // Ended before the pixmap is passed on, because Qt makes a deep copy of a pixmap that still
    // has an active painter.
    painter.end();
    m_imageItem->setPixmap(composed);
}

void OverlayPresenter::drawCross(const QPointF &point, double halfLength, const QColor &color)
{
    for (const QLineF &line : OverlayGeometry::crossLines(point, halfLength))
        addLine(line, OverlayPalette::pen(color, 0));
}

void OverlayPresenter::drawRings(int shownRing)
{
    namespace P = OverlayPalette;
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    // Removes all overlay items, not just the rings, so anything meant to appear together with the
    // rings has to be added after this call.
    clearItems();
    const OverlayGeometry::RingOverlay overlay = OverlayGeometry::ringOverlay(analyzer, shownRing);
    const QPen ringPen = P::pen(P::ring, RingPenWidth);
    const QPen highlightedPen = P::pen(P::highlightedRing, HighlightedRingPenWidth);
    // The spacing is the one ringOverlay derived for the plane in use: the ring step for circles,
    // the mean distance in the image for polygons.
    beginRings(analyzer.ringCount, overlay.spacing);
    if (overlay.rectified) {
        for (const OverlayGeometry::Segment &segment : overlay.segments) {
            addRingItem(addLine(segment.line, segment.highlighted ? highlightedPen : ringPen), segment.ring,
                        segment.highlighted);
        }
        compose();
    } else {
        for (const OverlayGeometry::Circle &circle : overlay.circles) {
            addRingItem(addEllipse(circle.rect, circle.highlighted ? highlightedPen : ringPen), circle.ring,
                        circle.highlighted);
        }
    }
    updateRingVisibility();
    // The crosses are not registered as rings, so zooming never hides them; added last, they lie
    // above the rings.
    drawCross(overlay.center, MarkHalfLength, P::centre);
    if (overlay.scanMinimum)
        drawCross(*overlay.scanMinimum, MarkHalfLength, P::scanMinimum);
}

// Like drawRings, but with circles on the image plane whether or not a homography is in use, and
// without the mark of the scan minimum.
void OverlayPresenter::drawSpectrumRings(int shownRing)
{
    namespace P = OverlayPalette;
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    clearItems();
    const QPointF center = analyzer.center;
    // The ellipses around the centre in single precision, the cross in double.
    const QPointF floatCenter(float(center.x()), float(center.y()));
    const QList<QRectF> circles = OverlayGeometry::ringCircles(floatCenter, analyzer.ringCount, analyzer.ringStep);
    // The circles are one ring step apart in the image, so the step itself serves as the spacing.
    beginRings(analyzer.ringCount, analyzer.ringStep);
    for (qsizetype i = 0; i < circles.size(); ++i) {
        const bool shown = i + 1 == shownRing;
        const QPen pen = shown ? P::pen(P::highlightedRing, HighlightedRingPenWidth) : P::pen(P::ring, RingPenWidth);
        addRingItem(addEllipse(circles[i], pen), int(i + 1), shown);
    }
    updateRingVisibility();
    for (const QLineF &line : OverlayGeometry::crossLines(center, MarkHalfLength))
        addLine(line, P::pen(P::centre, 0));
}

void OverlayPresenter::drawEdgeLine(const QPointF &start, const QPointF &end, const QPointF &center)
{
    const QPen pen = OverlayPalette::pen(OverlayPalette::sampleLine, 3, Qt::DashLine);
    addLine(QLineF(start, end), pen);
    // From the centre to the midpoint of the edge line: ends (10, 10) and (30, 50) give (20, 30).
    addLine(QLineF(center, (start + end) / 2), pen);
}

// The number of items grows with the square of the grid: gridSize 3 and subpx 10 give 21 x 21 =
// 441 candidates, thus 882 lines before the centre's cross.
void OverlayPresenter::drawScanCandidates(const QPointF &center, int gridSize, int subpx)
{
    using namespace OverlayPalette;
    for (const QPointF &candidate : OverlayGeometry::scanCandidates(center, gridSize, subpx)) {
        for (const QLineF &line : OverlayGeometry::crossLines(candidate, CandidateCrossHalfLength))
            addLine(line, pen(marker, 0));
    }
    for (const QLineF &line : OverlayGeometry::crossLines(center, ScanCentreCrossHalfLength))
        addLine(line, pen(centre, 0));
}

void OverlayPresenter::drawExternalMarkers(const QPointF &center)
{
    using namespace OverlayPalette;
    const QList<QPointF> markers = OverlayGeometry::setMarkers(m_session.analyzer());
    // Unset markers stand at (-1, -1): neither a centre nor lines through
    // them mean anything.
    if (markers.size() < 4) {
        LogStream(Log::Info) << "The marker centre needs four external markers (Ctrl+Shift+click);" << markers.size()
                             << "are set";
        for (const QPointF &point : markers)
            drawCross(point, MarkHalfLength, marker);
        return;
    }
    // Both coordinates negative is how the caller says that no crossing was found; the markers
    // themselves are drawn all the same.
    if (center.x() < 0 && center.y() < 0)
        LogStream(Log::Info) << "The lines through opposite external markers do not cross";
    else
        drawCross(center, MarkHalfLength, marker);
    for (const QPointF &point : markers)
        drawCross(point, MarkHalfLength, marker);
    if (showMarkerLines) {
        // The lines join markers 0 and 2, then 1 and 3, so the markers have to be set in order
        // around the star for these to be its diagonals.
        addLine(QLineF(markers[0], markers[2]), pen(marker, 0));
        addLine(QLineF(markers[1], markers[3]), pen(marker, 0));
    }
}

void OverlayPresenter::drawRefinementLines()
{
    using namespace OverlayPalette;
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    clearLayer();
    // Half the region size sets the length limit: roiSize 101 gives 50 in whole numbers, and
    // segments must be longer than 0.4 * 50 = 20 pixels.
    for (const QLineF &line : OverlayGeometry::centerRefinementLines(analyzer, m_view->roiSize / 2))
        addLine(line, pen(refined, 0));
    drawCross(analyzer.foundCenter, MarkHalfLength, refined);
}

void OverlayPresenter::drawCircle(const QPointF &center, double diameter)
{
    addEllipse(circleAround(center, diameter), OverlayPalette::pen(OverlayPalette::ring, 3));
}

void OverlayPresenter::onEdgeMeasured(const MeasurementSession::Edge &edge)
{
    using namespace OverlayPalette;
    // Returning before clearItems leaves the items on screen untouched for edges of other shapes.
    if (edge.shape != MeasurementSession::Edge::Circular)
        return;
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    clearItems();
    const QPointF center = analyzer.center;
    const double step = analyzer.ringStep;
    drawCircle(center, m_session.circleInnerRadius() * 2 * step);
    // Evaluated from the left in whole numbers up to the step: roiSize 101 at step 1.5 gives 50 *
    // 2 * 1.5 = 150, not 151.5.
    drawCircle(center, m_view->roiSize / 2 * 2 * step);
    for (const cv::Vec4f &line : analyzer.sleLines)
        addLine(QLineF(line[0], line[1], line[2], line[3]), pen(sampleLine, 3, Qt::DashLine));
    // The edge point exists only when a Gaussian fitted the line spread.
    const QPointF edgePoint = analyzer.sleCirclePoint;
    // A negative coordinate marks the absent point; the two circles and the sample lines above are
    // drawn without it.
    if (edgePoint.x() >= 0 && edgePoint.y() >= 0) {
        const double radius = std::round(QLineF(center, edgePoint).length());
        addEllipse(circleAround(center, radius * 2 * step), pen(edgeCircle, 3));
    }
}

// Creates the layer on first use and again when the picture's size has changed; a null layer has
// size 0 x 0 and so differs from any picture. Callers check that there is a picture, and set
// overlayPainted once they have drawn, because compose() leaves the layer out otherwise.
QPixmap &OverlayPresenter::layer()
{
    if (overlayPixmap.size() != imagePixmap.size())
        overlayPixmap = transparentPixmap(imagePixmap.size());
    return overlayPixmap;
}

void OverlayPresenter::clearLayer()
{
    // Filling a layer the size of the image is slow, so an unpainted one is skipped. The pixmap
    // itself is kept for the next painting.
    if (!overlayPixmap.isNull() && overlayPainted)
        overlayPixmap.fill(Qt::transparent);
    overlayPainted = false;
}

void OverlayPresenter::clearOverlay()
{
    clearLayer();
    clearItems();
    // Last, so that the image item gets the bare picture once the layer is marked unpainted.
    compose();
}

void OverlayPresenter::drawPsfMesh()
{
    // Not cosmetic: the lines are 5 image pixels wide and scale with the view.
    const QPen pen(Qt::white, 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    for (const QLineF &line : OverlayGeometry::gridLines(imagePixmap.size(), gridColumns, gridRows))
        addLine(line, pen);
}

QList<int> OverlayPresenter::rampColor(double value, double minimum, double maximum) const
{
    return QualityColors::rampColor(value, minimum, maximum);
}

QList<QList<int>> OverlayPresenter::rampColors(const QList<QList<double>> &points) const
{
    return QualityColors::rampColors(points);
}

// The leading :: below selects the free function; without it the name would find this method,
// which takes no arguments.
void OverlayPresenter::fillQualityGrid()
{
    ::fillQualityGrid(qualityGrid, imagePixmap.size());
}

void OverlayPresenter::drawMeasurements()
{
    // The painter lives in this block, so it has released the layer before compose() at the end
    // draws that layer.
    if (!imagePixmap.isNull()) {
        QPainter painter(&layer());
        for (const QualityCell &cell : qualityGrid.cells) {
            // The count is tested here because the colour below reads measurement 0.
            if (!cell.valid || cell.measurementCount() == 0)
                continue;
            // Every cross of a cell in the colour of its first measurement.
            const QColor color = colorOf(rampColor(cell.measurementMtf10(0), colorScaleMin, colorScaleMax));
            const QPen crossPen(color, 10, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            for (int k = 0; k < cell.measurementCount(); ++k) {
                // The points are stored flat as x, y, x, y: measurement 2 is at positions 4 and 5.
                const QPointF p(cell.points.at(2 * k), cell.points.at(2 * k + 1));
                for (const QLineF &line : OverlayGeometry::crossLines(p, QualityCrossHalfLength))
                    addLine(line, crossPen);
                painter.setPen(QPen(OverlayPalette::centre, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
                painter.setFont(qualityFont());
                painter.drawText(p + QPointF(6, -6), measurementLabel(cell.measurementMtf10(k), cell.speed(k)));
                overlayPainted = true;
            }
        }
    }
    compose();
}

// Crosses become scene items, while texts are painted on the layer. Only the text helper therefore
// sets overlayPainted.
void OverlayPresenter::drawQualityMesh()
{
    using namespace OverlayPalette;
    if (!imagePixmap.isNull()) {
        QPainter painter(&layer());
        painter.setFont(qualityFont());
        const auto text = [this, &painter](const QPointF &at, const QColor &color, const QString &label) {
            painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
            painter.drawText(at, label);
            overlayPainted = true;
        };
        const auto cross = [this](const QPointF &at, const QColor &color) {
            const QPen pen(color, 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            for (const QLineF &line : OverlayGeometry::crossLines(at, QualityMeshCrossHalfLength))
                addLine(line, pen);
        };
        const QSize size = imagePixmap.size();
        for (const QualityCell &cell : qualityGrid.cells) {
            if (!cell.valid)
                continue;
            const QPointF center(cell.center.value(0), cell.center.value(1));
            const QString cellLabel = QStringLiteral("MTF10 [%1]").arg(cell.value.value(1), 0, 'f', 3);
            for (int k = 0; k < cell.measurementCount(); ++k) {
                const QPointF p(cell.points.at(2 * k), cell.points.at(2 * k + 1));
                cross(p, centre);
                text(p + QPointF(6, -6), Qt::black, measurementLabel(cell.measurementMtf10(k), cell.speed(k)));
                // Inside the loop, so a cell without measurements gets no centre mark here; an
                // interpolated cell gets its own below, in another colour.
                cross(center, marker);
                text(center + QPointF(6, -6), marker, cellLabel);
            }
            if (cell.interpolated) {
                cross(center, refined);
                text(center + QPointF(6, -6), refined, cellLabel);
            }
            if (!cell.hasCorners)
                continue;
            // A corner holds x, y and its value; missing entries read as 0.
            for (const QList<double> *corner : {&cell.topLeft, &cell.topRight, &cell.bottomLeft, &cell.bottomRight}) {
                double x = corner->value(0);
                double y = corner->value(1);
                if (x > size.width() - 5)
                    x -= 110;
                if (y > size.height() - 5)
                    y -= 10;
                // Moves labels at the border into the picture. In an image 1000 wide, the corner
                // (1000, 0) becomes x = 890 + 6 = 896 and y = 35 - 6 = 29; a corner at x = 0 gets
                // its label at 7.
                const QPointF at((x < 1 ? x + 1 : x) + 6, (y < 5 ? y + 35 : y) - 6);
                text(at, QColor(0, 255, 0), QStringLiteral("[%1]").arg(corner->value(2), 0, 'f', 3));
            }
        }
    }
    compose();
}

void OverlayPresenter::drawInterpolatedQuality()
{
    const QualityGrid &grid = qualityGrid;
    if (!imagePixmap.isNull() && grid.isComplete()) {
        // The corner values of all cells set the ends of the ramp, so the colours spread over the
        // range found in this grid.
        double minimum = 999;
        double maximum = 0;
        for (const QualityCell &cell : grid.cells) {
            for (const QList<double> *corner : {&cell.topLeft, &cell.topRight, &cell.bottomLeft, &cell.bottomRight}) {
                minimum = std::min(minimum, corner->value(2));
                maximum = std::max(maximum, corner->value(2));
            }
        }
        const int w = imagePixmap.width() / grid.width;
        const int h = imagePixmap.height() / grid.height;
        QPainter painter(&layer());
        // An image with fewer pixels than the grid has cells gives a cell size of 0, which
        // cv::resize rejects; the loop is then skipped.
        for (int r = 0; r < grid.height && w > 0 && h > 0; ++r) {
            for (int c = 0; c < grid.width; ++c) {
                const QualityCell &cell = grid.cell(c, r);
                const cv::Mat corners = (cv::Mat_<double>(2, 2) << cell.topLeft.value(2), cell.topRight.value(2),
                                         cell.bottomLeft.value(2), cell.bottomRight.value(2));
                cv::Mat values;
                // OpenCV aligns pixel centres, not outer edges: in a cell 100 wide, columns 0 to
                // 24 hold the left value, 75 to 99 the right one, and the blend lies between.
                cv::resize(corners, values, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
                for (int y = 0; y < h; y += QualitySquare) {
                    for (int x = 0; x < w; x += QualitySquare) {
                        const QColor color = colorOf(rampColor(values.at<double>(y, x), minimum, maximum));
                        painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
                        painter.setBrush(color);
                        // Each square takes the value at its top left pixel. With a height of 333
                        // the last row of squares starts at 332 and runs into the cell below,
                        // which is painted later and covers the excess.
                        painter.drawRect(c * w + x, r * h + y, QualitySquare, QualitySquare);
                        overlayPainted = true;
                    }
                }
            }
        }
    }
    compose();
}
