// ZoomView: mouse, wheel and key handling.

#include "framework/widgets/Magnifier.h"
#include "framework/widgets/ZoomViewLayer.h"
#include "framework/widgets/ZoomViewPrivate.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

namespace {

// One notch of a standard wheel in QWheelEvent::angleDelta units.
constexpr int wheelNotch = 120;

// Normalizing makes the drag direction irrelevant: dragging from bottom right to top left gives
// the same rectangle as the reverse. Just the two corners are mapped, so under a rotating
// transform the result is the upright scene rectangle between them.
QRectF sceneRectBetween(const ZoomView *view, const QPoint &a, const QPoint &b)
{
    return QRectF(view->mapToScene(a), view->mapToScene(b)).normalized();
}

// The band spans the distance between the two points: a press and release 5
// pixels apart make a band 5 pixels wide.
QRect bandBetween(const QPoint &a, const QPoint &b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())));
}

} // namespace

void ZoomView::mousePressEvent(QMouseEvent *event)
{
    if (d->frozen)
        return;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (dragMode() == ScrollHandDrag) {
            d->handDragging = true;
            // Emitted in hand-drag mode alone, and before the base class sees the press.
            Q_EMIT clicked(pos, mapToScene(pos), event->modifiers());
            updateInteractionSignals();
        }
        if (!d->mouseInteracting) {
            d->mouseInteracting = true;
            Q_EMIT mouseInteracting(true);
        }
        // The base class delivers the press to the scene, which may make an item the mouse
        // grabber; the grabber test below depends on this having happened.
        QGraphicsView::mousePressEvent(event);
    }
    if (d->currentMode.mode == ModePointing)
        viewport()->setCursor(Qt::OpenHandCursor);
    // An item that took the press owns the gesture. The flag makes the release handler stop early
    // too, and no press position or rubber band is set up here.
    if (scene() && scene()->mouseGrabberItem()) {
        d->pressGrabbed = true;
        return;
    }
    d->pressGrabbed = false;
    d->pressPos = d->lastMousePos = pos;
    if (d->modeGroup->checkedAction() == d->zoomToAreaAction) {
        if (!d->rubberBand)
            d->rubberBand = new QRubberBand(QRubberBand::Rectangle, viewport());
        // Starts the band empty at the press point; the move handler stretches it from there.
        d->rubberBand->setGeometry(bandBetween(d->pressPos, d->pressPos));
        d->rubberBand->show();
    }
}

void ZoomView::mouseMoveEvent(QMouseEvent *event)
{
    if (d->frozen)
        return;
    QGraphicsView::mouseMoveEvent(event);
    if (d->currentMode.mode == ModePointing && (event->buttons() & Qt::LeftButton))
        viewport()->setCursor(Qt::OpenHandCursor);
    const QPoint pos = event->position().toPoint();
    const QPoint old = d->lastMousePos;
    d->lastMousePos = pos;
    if (d->crossHairEnabled) {
        // Each strip spans the old and the new cross-hair line, so one is erased and the other
        // drawn. Moving from x = 40 to x = 50 repaints columns 39 to 51 over the full height.
        const QRect r = viewport()->rect();
        viewport()->update(
            QRect(QPoint(old.x(), r.top()), QPoint(pos.x(), r.bottom())).normalized().adjusted(-1, -1, 1, 1));
        viewport()->update(
            QRect(QPoint(r.left(), old.y()), QPoint(r.right(), pos.y())).normalized().adjusted(-1, -1, 1, 1));
    }
    // While an item holds the mouse, neither band nor selection follows it and mousePosChanged is
    // not emitted.
    if (scene() && scene()->mouseGrabberItem())
        return;
    if (d->modeGroup->checkedAction() == d->zoomToAreaAction && d->rubberBand)
        d->rubberBand->setGeometry(bandBetween(d->pressPos, pos));
    else if (dragMode() == RubberBandDrag && (event->buttons() & Qt::LeftButton))
        Q_EMIT selectionChanged(sceneRectBetween(this, d->pressPos, pos));
    Q_EMIT mousePosChanged(mapToScene(pos));
}

void ZoomView::mouseReleaseEvent(QMouseEvent *event)
{
    if (d->frozen)
        return;
    QGraphicsView::mouseReleaseEvent(event);
    // Comes after the base class, which sets its own open hand at the end of a hand drag. Modes
    // with an arrow cursor leave the viewport's cursor alone.
    if (d->currentMode.cursor.shape() != Qt::ArrowCursor)
        viewport()->setCursor(d->currentMode.cursor);
    if (d->pressGrabbed)
        return;
    const QPoint pos = event->position().toPoint();
    if (d->rubberBand && d->modeGroup->checkedAction() == d->zoomToAreaAction) {
        d->rubberBand->hide();
        const QRect band = d->rubberBand->geometry().normalized();
        // Both sides must exceed 5 pixels, so that a click with a slight slip does not zoom: a 6
        // by 6 band counts, a 200 by 5 band does not.
        if (band.width() > 5 && band.height() > 5) {
            const QRectF target(mapToScene(band.topLeft()), mapToScene(band.bottomRight()));
            if (d->animatedZoom)
                fitInViewAnimated(target, 500);
            else
                fitInView(target, Qt::KeepAspectRatio);
        }
        delete d->rubberBand;
        // The move handler takes a non-null band as a drag in progress, so the pointer must be
        // cleared with the deletion.
        d->rubberBand = nullptr;
    } else if (dragMode() == RubberBandDrag && event->button() == Qt::LeftButton) {
        Q_EMIT selectionChanged(sceneRectBetween(this, d->pressPos, pos));
    }
    d->lastMousePos = pos;
    if (dragMode() == ScrollHandDrag) {
        d->handDragging = false;
        updateInteractionSignals();
    }
    d->mouseInteracting = false;
    Q_EMIT mouseInteracting(false);
}

// Wheels and touchpads report angles in eighths of a degree, in events of any
// size: the vertical angle is summed and every full notch is one zoom step, so
// fine-grained devices zoom as fast as a notched wheel and a purely horizontal
// scroll does nothing. The wheel never scrolls the view.
void ZoomView::wheelEvent(QWheelEvent *event)
{
    if (d->frozen)
        return;
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    // A change of direction drops the unfinished notch. With 90 left over, a turn of -120 gives
    // one full step out instead of a remainder of -30.
    if ((delta > 0) != (d->wheelAngleRest > 0))
        d->wheelAngleRest = 0;
    d->wheelAngleRest += delta;
    // One event may hold several notches: 300 from a rest of 0 makes two steps and leaves 60 for
    // the next event.
    while (std::abs(d->wheelAngleRest) >= wheelNotch) {
        if (!d->mouseInteracting) {
            d->mouseInteracting = true;
            Q_EMIT mouseInteracting(true);
        }
        if (d->wheelAngleRest > 0) {
            d->wheelAngleRest -= wheelNotch;
            zoomIn(d->zoomAnchor);
        } else {
            d->wheelAngleRest += wheelNotch;
            zoomOut(d->zoomAnchor);
        }
        d->mouseInteracting = false;
        Q_EMIT mouseInteracting(false);
    }
}

void ZoomView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (d->keyRotationEnabled && (event->modifiers() & Qt::ControlModifier)) {
        // Ctrl with Left or Right turns by 1, with Shift added by 5, and Ctrl with Up resets the
        // rotation. There is no return here, so the key goes on to the checks below.
        const double step = (event->modifiers() & Qt::ShiftModifier) ? 5 : 1;
        if (key == Qt::Key_Left)
            setRotation(d->rotation - step);
        else if (key == Qt::Key_Right)
            setRotation(d->rotation + step);
        else if (key == Qt::Key_Up)
            setRotation(0);
    }
    if (key == Qt::Key_Alt && !event->isAutoRepeat()) {
        event->accept();
        // Saved before the trigger changes the checked action. Auto-repeat is excluded above
        // because a repeat would store the drag mode itself as the mode to return to.
        d->modeBeforeAlt = d->modeGroup->checkedAction();
        d->dragModeAction->trigger();
        return;
    }
    if (d->magnifierEnabled && !d->magnifier && !event->isAutoRepeat() && key == d->magnifierKey) {
        event->accept();
        auto *lens = new Magnifier(this, key);
        d->magnifier = lens;
        lens->setRenderHints(renderHints());
        // Places the lens's top left corner 100 pixels left of and above the cursor: a cursor at
        // (300, 250) in the view gives (200, 150).
        lens->move(QCursor::pos() - mapToGlobal(QPoint(0, 0)) - QPoint(100, 100));
        lens->show();
        // With the focus, the lens rather than the view receives the following key events.
        lens->setFocus(Qt::OtherFocusReason);
        lens->viewport()->setCursor(viewport()->cursor());
        lens->setDragMode(dragMode());
        return;
    }
    if (d->zoomKeyEnabled && !d->zoomKeyHeld && !event->isAutoRepeat() && key == d->zoomKey) {
        event->accept();
        // Key release and leaving the view apply the opposite factor, 0.25. Both factors work on
        // the current scale, so zooming done while the key is held is carried over; zoomKeyHeld
        // keeps either from being applied twice.
        setScale(d->scale * 4, AnchorUnderMouse);
        d->zoomKeyHeld = true;
        return;
    }
    // Ctrl+C is left to the parents: the view itself has nothing to copy and
    // must not empty the clipboard.
    const QList<ZoomViewLayer *> layers = d->layers;
    // The loop runs over a copy of the list, so a layer's handler may add or remove layers without
    // upsetting the iteration.
    for (ZoomViewLayer *layer : layers)
        layer->keyPressEvent(event);
    // Overrides whatever the layers did with the event, so the key still travels on to the parent
    // widget.
    event->ignore();
}

void ZoomView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Alt && !event->isAutoRepeat()) {
        event->accept();
        // Null if no mode was checked when Alt went down; the drag mode then stays.
        if (d->modeBeforeAlt)
            d->modeBeforeAlt->trigger();
    } else if (d->zoomKeyEnabled && d->zoomKeyHeld && !event->isAutoRepeat() && event->key() == d->zoomKey) {
        event->accept();
        setScale(d->scale * 0.25, AnchorUnderMouse);
        d->zoomKeyHeld = false;
    } else {
        event->ignore();
    }
    QGraphicsView::keyReleaseEvent(event);
}

void ZoomView::leaveEvent(QEvent *event)
{
    event->accept();
    QWidget::leaveEvent(event);
    // The magnification ends here without waiting for the key release; clearing the flag keeps a
    // later release from shrinking the view again.
    if (d->zoomKeyHeld) {
        setScale(d->scale * 0.25, AnchorUnderMouse);
        d->zoomKeyHeld = false;
    }
    if (d->crossHairEnabled) {
        const QRect r = viewport()->rect();
        // Read before the position is reset below, since it tells where the cross hair was last
        // drawn. Each strip is three pixels wide, centred on the line.
        const QPoint m = d->lastMousePos;
        viewport()->update(QRect(m.x() - 1, r.top(), 3, r.height()));
        viewport()->update(QRect(r.left(), m.y() - 1, r.width(), 3));
    }
    Q_EMIT mouseLeft();
    d->lastMousePos = QPoint(-1, -1);
}

void ZoomView::contextMenuEvent(QContextMenuEvent *event)
{
    // Context menu events arrive accepted. Ignoring first makes the test below true only if the
    // base class or an item in the scene really took the event.
    event->ignore();
    QGraphicsView::contextMenuEvent(event);
    if (event->isAccepted())
        return;
    // The menu does not own the added actions, so they outlive it.
    QMenu menu;
    const QList<QAction *> offered = actions(Zoom1 | ZoomIn | ZoomOut | ZoomExtent);
    for (QAction *a : offered) {
        // The marker texts of the view's separators are for code, not for the
        // user, whom some styles would show them as section titles.
        if (a->isSeparator())
            menu.addSeparator();
        else
            menu.addAction(a);
    }
    menu.exec(event->globalPos());
}

// The base class is not called, as it would offer the drag to the scene.
void ZoomView::dragEnterEvent(QDragEnterEvent *)
{
    // Left to the parents, which may take dropped files.
}
