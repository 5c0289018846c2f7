// ZoomView: scale, rotation, mirroring, fitting and position.

#include "framework/widgets/ZoomViewPrivate.h"

#include <QGraphicsItem>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace {

// Process-wide, as the view defines it: see ZoomView::setAnimatedZoom.
bool scaleSnapping = true;

// Rounds half away from zero.
double roundHalfAway(double q)
{
    return std::trunc(q >= 0 ? q + 0.5 : q - 0.5);
}

} // namespace

bool ZoomView::isScaleSnappingEnabled()
{
    return scaleSnapping;
}

void ZoomView::resetScaleSnapping()
{
    scaleSnapping = true;
}

// The snapping flag is shared by all views: turning animation on in one switches snapping off
// everywhere, as it would round away the scales between two steps. The last view to change its
// setting decides.
void ZoomView::setAnimatedZoom(bool animatedZoom)
{
    if (animatedZoom == d->animatedZoom)
        return;
    d->animatedZoom = animatedZoom;
    scaleSnapping = !animatedZoom;
}

QPointF ZoomView::anchorScenePoint(ViewportAnchor viewportAnchor) const
{
    QPoint anchor = rect().center();
    // (-1, -1) stands for no known mouse position. In that case, with the mouse elsewhere, or for
    // another anchor, the middle is used.
    if (viewportAnchor == AnchorUnderMouse && testAttribute(Qt::WA_UnderMouse) && d->lastMousePos != QPoint(-1, -1))
        anchor = d->lastMousePos;
    return mapToScene(anchor);
}

void ZoomView::setScale(double scale, ViewportAnchor viewportAnchor)
{
    setScaleAnchored(scale, anchorScenePoint(viewportAnchor));
}

// Changes the scale while the anchor stays at the same viewport pixel. The request is clamped,
// snapped and raised to the constraint, in that order. A result that equals the current scale ends
// the call without a signal.
void ZoomView::setScaleAnchored(double s, const QPointF &anchor)
{
    s = std::min(s, d->maxScale);
    s = std::max(s, d->minScale);
    // Rounds to a whole power of the step. With the step 1.4142, s = 1.5 gives log(1.5) /
    // log(1.4142) = 1.17, rounded to 1, so s becomes 1.4142.
    if (scaleSnapping)
        s = std::pow(d->scaleStep, roundHalfAway(std::log(s) / std::log(d->scaleStep)));
    if (d->zoomConstraint != NoZoomConstraint) {
        const QRectF area = maximumTargetArea();
        const double w = width() / area.width();
        const double h = height() / area.height();
        // A view of 800 by 600 on an area of 400 by 400 gives w = 2 and h = 1.5. Fill takes 2 and
        // leaves no side empty; otherwise 1.5 still shows the whole area. This runs after
        // snapping, so rounding cannot go below the floor.
        const double floor = d->zoomConstraint == ZoomConstraintFill ? std::max(w, h) : std::min(w, h);
        s = std::max(s, floor);
    }
    const double r = s / d->scale;
    if (std::min(std::abs(r), 1.0) >= std::abs(r - 1) * 1e12)
        return;

    // Must be taken before the matrix changes, since it is the pixel where the anchor is seen now.
    const QPoint v = mapFromScene(anchor);
    d->scale = s;
    const bool wasInteractive = isInteractive();
    setInteractive(false);
    updateMatrix();
    setInteractive(wasInteractive);
    const QPointF p = mapToScene(v);
    // If pixel v shows scene x = 80 after scaling and the anchor is at 100, a shift of -20 puts
    // 100 where 80 was.
    translate(p.x() - anchor.x(), p.y() - anchor.y());
    Q_EMIT scaleChanged(s);
}

void ZoomView::updateMatrix()
{
    double sx = d->mirrorHorizontally ? -1 : 1;
    double sy = d->mirrorVertically ? -1 : 1;
    if (!d->ignoreScaleHorizontally)
        sx *= d->scale;
    if (!d->ignoreScaleVertically)
        sy *= d->scale;
    // Read while the old transform is still set, because setTransform can change what lies in the
    // middle.
    const QPointF center = sceneCenter();
    QTransform transform;
    transform.scale(sx, sy);
    // Qt applies the later call to a point first, so the scene is rotated and then scaled or
    // mirrored along the axes of the screen.
    transform.rotate(d->rotation);
    setTransform(transform);
    centerOn(center);
}

void ZoomView::centerOn(const QPointF &pos)
{
    const QPoint m = mapFromScene(pos);
    const QPoint o = viewport()->rect().center();
    // In a viewport 800 wide the middle is x = 399, so a point seen at 500 scrolls by 101. Scroll
    // bars clamp to their range, so a point near the scene's edge may not reach the middle.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + m.x() - o.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + m.y() - o.y());
}

void ZoomView::centerOn(qreal x, qreal y)
{
    centerOn(QPointF(x, y));
}

void ZoomView::setPos(const QPointF &pos)
{
    centerOn(pos);
}

void ZoomView::moveTo(const QPointF &pos, int duration, QEasingCurve::Type curveShape)
{
    if (!d->animatedZoom || duration <= 0) {
        centerOn(pos);
        return;
    }
    d->posAnimator.startPos = sceneCenter();
    d->posAnimator.targetPos = pos;
    d->posAnimator.setEasingCurve(curveShape);
    d->posAnimator.setDuration(duration);
    // Rewinds an animation that is still running, so that it goes on toward the new target; start
    // is needed only for an idle one.
    d->posAnimator.setCurrentTime(0);
    if (d->posAnimator.state() != QTimeLine::Running)
        d->posAnimator.start();
}

double ZoomView::rotation() const
{
    return d->rotation;
}

void ZoomView::setRotation(double angle)
{
    if (nearlyEqual(angle, d->rotation))
        return;
    d->rotation = angle;
    updateMatrix();
}

void ZoomView::setMirrored(bool horizontal, bool vertical)
{
    d->mirrorHorizontally = horizontal;
    d->mirrorVertically = vertical;
    updateMatrix();
}

void ZoomView::setScaleIgnored(bool horizontal, bool vertical)
{
    d->ignoreScaleHorizontally = horizontal;
    d->ignoreScaleVertically = vertical;
}

void ZoomView::zoomIn(ViewportAnchor viewportAnchor)
{
    if (d->animatedZoom) {
        animatedZoomIn(viewportAnchor);
        return;
    }
    setScale(d->scale * d->scaleStep, viewportAnchor);
    // Fitting has to go off, or the next resize would call zoomMax and undo this zoom.
    setAutoResizeToFitEnabled(false);
}

void ZoomView::zoomOut(ViewportAnchor viewportAnchor)
{
    if (d->animatedZoom) {
        animatedZoomOut(viewportAnchor);
        return;
    }
    setScale(d->scale / d->scaleStep, viewportAnchor);
    setAutoResizeToFitEnabled(false);
}

void ZoomView::zoomInAnchored(const QPointF &anchor)
{
    if (d->animatedZoom) {
        animatedZoomInAnchored(anchor);
        return;
    }
    setScaleAnchored(d->scale * d->scaleStep, anchor);
    setAutoResizeToFitEnabled(false);
}

void ZoomView::zoomOutAnchored(const QPointF &anchor)
{
    if (d->animatedZoom) {
        animatedZoomOutAnchored(anchor);
        return;
    }
    setScaleAnchored(d->scale / d->scaleStep, anchor);
    setAutoResizeToFitEnabled(false);
}

void ZoomView::zoomInCenter()
{
    zoomIn(AnchorViewCenter);
}

void ZoomView::zoomOutCenter()
{
    zoomOut(AnchorViewCenter);
}

void ZoomView::zoom1()
{
    setScale(d->defaultScale, AnchorViewCenter);
    setAutoResizeToFitEnabled(false);
}

void ZoomView::zoomMax()
{
    const QRect view = viewport()->rect();
    const QRectF area = maximumTargetArea();
    // The smaller ratio lets both sides fit: a view of 800 by 600 on an area of 1600 by 600 gives
    // min(0.5, 1) = 0.5. Limits and snapping in setScale still apply.
    setScale(std::min(std::abs(view.width() / area.width()), std::abs(view.height() / area.height())),
             AnchorViewCenter);
}

// With the step 1.4142 a scale of 3 lies at q = 3.17. SnapDown and SnapNearest take the power 3
// and give 2.83; any other option takes 4 and gives 4.
void ZoomView::snapToNextScaleStep(ZoomOption option)
{
    const double q = std::log(d->scale) / std::log(d->scaleStep);
    double k;
    switch (option) {
    case SnapDown:
        k = std::floor(q);
        break;
    case SnapNearest:
        k = roundHalfAway(q);
        break;
    default:
        k = std::ceil(q);
        break;
    }
    setScale(std::pow(d->scaleStep, k), AnchorViewCenter);
}

void ZoomView::setMinScale(double minScale)
{
    d->minScale = minScale;
    if (minScale > d->scale)
        setScale(minScale, AnchorViewCenter);
}

void ZoomView::setMaxScale(double maxScale)
{
    d->maxScale = maxScale;
    if (maxScale < d->scale)
        setScale(maxScale, AnchorViewCenter);
}

void ZoomView::resetMinScale()
{
    // A tiny positive number, not 0, so that the logarithm in setScaleAnchored stays finite even
    // for a requested scale of 0.
    d->minScale = ZoomViewPrivate::smallestScale;
}

void ZoomView::resetMaxScale()
{
    d->maxScale = ZoomViewPrivate::largestScale;
}

void ZoomView::setDefaultScale(double defaultScale)
{
    d->defaultScale = defaultScale;
}

// The step has to be above 1: log(1) = 0 is a divisor in the snapping, and a smaller step would
// turn zoomIn into shrinking.
void ZoomView::setScaleStep(double scaleStep)
{
    d->scaleStep = scaleStep;
}

void ZoomView::setZoomAnchor(ViewportAnchor anchor)
{
    d->zoomAnchor = anchor;
}

void ZoomView::setZoomConstraint(ZoomConstraint constraint)
{
    d->zoomConstraint = constraint;
    // Requests the current scale again, so that setScaleAnchored raises it if it lies below the
    // new floor.
    setScale(d->scale, AnchorViewCenter);
}

void ZoomView::setAutoResizeToFitEnabled(bool enabled)
{
    if (enabled == d->autoResizeToFit)
        return;
    d->autoResizeToFit = enabled;
    if (enabled) {
        // The sizes are equal because the event only serves to run resizeEvent, which fits at once
        // now that the flag is set.
        QResizeEvent event(size(), size());
        resizeEvent(&event);
    }
    Q_EMIT autoResizeToFitChanged(enabled);
}

// Ignores a null rect and one not wholly inside the maximum target area. For a view of 800 by 600
// and a rect of 400 by 100 the ratios are 2 and 6: keeping takes 2, expanding takes 6. Another
// mode only centres.
void ZoomView::fitInView(const QRectF &rect, Qt::AspectRatioMode mode)
{
    if (rect.isNull() || !maximumTargetArea().contains(rect))
        return;
    const QRect view = viewport()->rect();
    const double fx = std::abs(view.width() / rect.width());
    const double fy = std::abs(view.height() / rect.height());
    if (mode == Qt::KeepAspectRatio)
        setScale(std::min(fx, fy), AnchorViewCenter);
    else if (mode == Qt::KeepAspectRatioByExpanding)
        setScale(std::max(fx, fy), AnchorViewCenter);
    centerOn(rect.center());
}

void ZoomView::fitInView(qreal x, qreal y, qreal w, qreal h, Qt::AspectRatioMode mode)
{
    stopAnimations();
    fitInView(QRectF(x, y, w, h), mode);
}

void ZoomView::fitInView(const QGraphicsItem *item, Qt::AspectRatioMode mode)
{
    stopAnimations();
    if (item)
        fitInView(item->boundingRect(), mode);
}

// Leaves running animations alone, unlike the overloads that call stopAnimations first.
void ZoomView::onFitInView(const QRectF &rect)
{
    fitInView(rect, Qt::KeepAspectRatio);
}

void ZoomView::setTargetArea(const QRectF &area)
{
    if (area == d->targetArea)
        return;
    if (scene())
        scene()->setSceneRect(area);
    // Stored before the signal, so that slots already find the new area.
    d->targetArea = area;
    Q_EMIT targetAreaChanged(area);
    if (!maximumTargetArea().contains(area))
        setMaximumTargetArea(maximumTargetArea().united(area));
}

void ZoomView::setMaximumTargetArea(const QRectF &area)
{
    setSceneRect(area);
    Q_EMIT maximumTargetAreaChanged(area);
}

void ZoomView::setSceneRect(const QRectF &rect)
{
    QGraphicsView::setSceneRect(rect);
    updateMatrix();
}

void ZoomView::setSceneRect(qreal x, qreal y, qreal w, qreal h)
{
    setSceneRect(QRectF(x, y, w, h));
}

void ZoomView::ensureVisible(const QRectF &rect, int xmargin, int ymargin)
{
    stopAnimations();
    QGraphicsView::ensureVisible(rect, xmargin, ymargin);
}

void ZoomView::ensureVisible(qreal x, qreal y, qreal w, qreal h, int xmargin, int ymargin)
{
    stopAnimations();
    QGraphicsView::ensureVisible(x, y, w, h, xmargin, ymargin);
}

void ZoomView::ensureVisible(const QGraphicsItem *item, int xmargin, int ymargin)
{
    stopAnimations();
    QGraphicsView::ensureVisible(item, xmargin, ymargin);
}

QPointF ZoomView::sceneCenter() const
{
    return mapToScene(viewport()->rect().center());
}

// Spanned by two mapped corners, so mirroring an unrotated view gives a negative width or height.
QRectF ZoomView::visibleArea() const
{
    const QRect view = viewport()->rect();
    return QRectF(mapToScene(view.topLeft()), mapToScene(view.bottomRight()));
}

void ZoomView::placeScenePoint(const QPointF &scenePos, const QPoint &viewportPos)
{
    const QPointF p = mapToScene(viewportPos);
    translate(p.x() - scenePos.x(), p.y() - scenePos.y());
}

void ZoomView::placeScenePoint(const QPointF &scenePos, double fx, double fy)
{
    const QRect view = viewport()->rect();
    placeScenePoint(scenePos, QPoint(int(roundHalfAway(fx * view.width())), int(roundHalfAway(fy * view.height()))));
}
