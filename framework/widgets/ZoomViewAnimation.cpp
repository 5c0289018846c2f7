// ZoomView: animated zoom steps, moves and fits.

#include "framework/widgets/ZoomViewPrivate.h"

// Starts, retargets and stops the view's time-line animations. A zoom step becomes a fixed scene
// point and a scale factor; a move to a point or rectangle becomes a target rectangle, made by
// shifting the visible one, which fitInViewAnimated() clips to the permitted area. Start values
// are read from the view at the moment of the call, and start and target must be stored before the
// time line is moved or started, since its signals compute from them.
void ZoomView::animatedZoomIn(ViewportAnchor viewportAnchor)
{
    animatedZoomInAnchored(anchorScenePoint(viewportAnchor));
}

void ZoomView::animatedZoomOut(ViewportAnchor viewportAnchor)
{
    animatedZoomOutAnchored(anchorScenePoint(viewportAnchor));
}

void ZoomView::animatedZoomInAnchored(const QPointF &anchor)
{
    startAnimatedZoom(anchor, d->scaleStep);
}

void ZoomView::animatedZoomOutAnchored(const QPointF &anchor)
{
    startAnimatedZoom(anchor, 1.0 / d->scaleStep);
}

// Steps in quick succession multiply into one target; each continues from the
// scale reached so far, with a running animation set back to at most half-way.
void ZoomView::startAnimatedZoom(const QPointF &anchor, double factor)
{
    ScaleAnimator &animator = d->scaleAnimator;
    // While the animation runs, targetScale still holds the goal of the earlier steps. Two steps
    // of factor 2 from scale 1 aim at 2 and then 4, however far the first one got.
    if (animator.state() != QTimeLine::Running)
        animator.targetScale = d->scale;
    animator.startScale = d->scale;
    animator.targetScale *= factor;
    animator.anchor = anchor;
    // Moving the time can emit valueChanged at once and so run step(), hence the fields are filled
    // in first. With 500 ms the cap is 250 ms.
    animator.setCurrentTime(std::min(animator.currentTime(), animator.duration() / 2));
    if (animator.state() != QTimeLine::Running)
        animator.start();
}

void ZoomView::fitInViewAnimated(const QRectF &rect, int duration)
{
    // Rectangles that do not meet intersect to a null one, so a target outside the area leaves a
    // running fit as it is.
    const QRectF target = rect & maximumTargetArea();
    if (target.isNull())
        return;
    d->fitAnimator.startRect = mapToScene(viewport()->rect()).boundingRect();
    d->fitAnimator.targetRect = target;
    d->fitAnimator.setDuration(duration);
    // A running time line is rewound, because start() refuses to act on one.
    d->fitAnimator.setCurrentTime(0);
    if (d->fitAnimator.state() != QTimeLine::Running)
        d->fitAnimator.start();
}

void ZoomView::ensureVisibleAnimated(const QPointF &point, int duration)
{
    QRectF v = mapToScene(viewport()->rect()).boundingRect();
    if (v.contains(point))
        return;
    // The shift is the smallest that reaches the point: with 0 to 100 visible, x = 130 moves the
    // rectangle by 30 and ends on its right edge.
    if (point.x() < v.left())
        v.translate(point.x() - v.left(), 0);
    else if (point.x() > v.right())
        v.translate(point.x() - v.right(), 0);
    if (point.y() < v.top())
        v.translate(0, point.y() - v.top());
    else if (point.y() > v.bottom())
        v.translate(0, point.y() - v.bottom());
    fitInViewAnimated(v, duration);
}

void ZoomView::ensureVisibleAnimated(const QRectF &rect, int duration)
{
    QRectF v = mapToScene(viewport()->rect()).boundingRect();
    if (v.contains(rect))
        return;
    // One edge per axis is aligned, left and top first. For a visible 0 to 100 and a wanted -10 to
    // 150 the shift is -10, and the right part stays outside.
    if (v.left() > rect.left())
        v.translate(rect.left() - v.left(), 0);
    else if (v.right() < rect.right())
        v.translate(rect.right() - v.right(), 0);
    if (v.top() > rect.top())
        v.translate(0, rect.top() - v.top());
    else if (v.bottom() < rect.bottom())
        v.translate(0, rect.bottom() - v.bottom());
    fitInViewAnimated(v, duration);
}

bool ZoomView::isAnimating() const
{
    return d->scaleAnimator.state() == QTimeLine::Running || d->posAnimator.state() == QTimeLine::Running
        || d->fitAnimator.state() == QTimeLine::Running;
}

bool ZoomView::isVisibleAreaChangePending() const
{
    return d->visibleAreaTimer.isActive();
}

void ZoomView::stopFitAnimation()
{
    d->fitAnimator.stop();
}

void ZoomView::stopAnimations()
{
    // A zoom stopped half-way keeps its old targetScale, which the next step replaces because the
    // time line no longer runs.
    d->scaleAnimator.stop();
    d->posAnimator.stop();
    d->fitAnimator.stop();
}
