/*
 * Sets up the view's scene, actions, timers and animators, and switches between interaction modes.
 * Each mode is a checkable action that serves as the key to its settings in d->modes, for the
 * built-in modes and those of layers alike. A click and setMode() both trigger that action; its
 * group passes it to modeTriggered(), which applies the settings, informs the layers and emits
 * modeChanged. The animators feed their steps into the view's ordinary setters and report their
 * state to updateInteractionSignals().
 */
#include "framework/widgets/ZoomView.h"

#include "framework/widgets/ActionFactory.h"
#include "framework/widgets/ZoomViewLayer.h"
#include "framework/widgets/ZoomViewPrivate.h"
#include "framework/widgets/ZoomViewScene.h"

#include <QActionGroup>
#include <QOpenGLWidget>
#include <QScrollBar>

// A free function at global scope, because Q_INIT_RESOURCE cannot be used inside a namespace.
static void registerViewResources()
{
    // Registering the bundle also keeps its static initialiser in the link.
    Q_INIT_RESOURCE(zoomview);
    qRegisterMetaType<ZoomView::Action>("ZoomView::Action");
    qRegisterMetaType<ZoomView::ZoomConstraint>("ZoomView::ZoomConstraint");
    qRegisterMetaType<ZoomView::ZoomOption>("ZoomView::ZoomOption");
    qRegisterMetaType<ZoomViewLayer *>("ZoomViewLayer*");
}

ZoomViewPrivate::ZoomViewPrivate()
{
    // The local static runs the registration once per process, with the first view. ZoomView
    // creates this object in its initialiser list, so registration is done before the constructor
    // body loads icons from resource paths.
    static const bool registered = (registerViewResources(), true);
    Q_UNUSED(registered)
    frameClock.start();
}

ZoomView::ZoomView(QWidget *parent)
    : QGraphicsView(parent)
    , d(std::make_unique<ZoomViewPrivate>())
{
    auto *ownScene = new ZoomViewScene(this);
    ownScene->setSceneRect(0, 0, 1024, 1024);
    QGraphicsView::setScene(ownScene);

    setBackgroundBrush(QBrush(Qt::white, Qt::SolidPattern));
    setFrameStyle(QFrame::NoFrame);
    // The scroll bars are hidden but still hold the view's position; their valueChanged signals
    // drive the visible area timer below.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without an anchor Qt does not shift the view when the transformation changes, which leaves
    // it to setScaleAnchored to keep the anchor point in place.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    auto standardAction = [this](const QString &text, const char *icon, const QString &tip, Action data) {
        QAction *a = createAction(this, text, QIcon(QString::fromLatin1(icon)));
        a->setToolTip(tip);
        a->setStatusTip(tip);
        // The typed value is how action() and actions(int) recognise a standard zoom action.
        a->setData(QVariant::fromValue(data));
        return a;
    };
    d->zoom1Action = standardAction(tr("100 %"), ":/Zoom1.ico", tr("Zoom to Original Resolution"), Zoom1);
    d->zoom1Action->setShortcut(QKeySequence(tr("Ctrl+0")));
    connect(d->zoom1Action, &QAction::triggered, this, &ZoomView::zoom1);
    d->zoomInAction = standardAction(tr("Zoom &In"), ":/ZoomIn.ico", tr("Zoom In"), ZoomIn);
    d->zoomInAction->setShortcut(QKeySequence(tr("Ctrl++")));
    d->zoomInAction->setShortcut(QKeySequence::ZoomIn);
    connect(d->zoomInAction, &QAction::triggered, this, &ZoomView::zoomInCenter);
    d->zoomOutAction = standardAction(tr("Zoom &Out"), ":/ZoomOut.ico", tr("Zoom Out"), ZoomOut);
    d->zoomOutAction->setShortcut(QKeySequence(tr("Ctrl+-")));
    d->zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    connect(d->zoomOutAction, &QAction::triggered, this, &ZoomView::zoomOutCenter);
    d->zoomExtentAction =
        standardAction(tr("Full Overview"), ":/ZoomExtent.ico", tr("Zoom to Full Overview"), ZoomExtent);
    connect(d->zoomExtentAction, &QAction::triggered, this, &ZoomView::zoomMax);
    d->autoResizeAction =
        standardAction(tr("Auto Resize"), ":/ZoomExtent.ico", tr("Resize to Fit Automatically"), AutoResize);
    d->autoResizeAction->setCheckable(true);
    // Connected to triggered, not toggled: the setChecked connection in the other direction emits
    // no triggered, so the two cannot call each other in a loop.
    connect(d->autoResizeAction, &QAction::triggered, this, &ZoomView::setAutoResizeToFitEnabled);
    connect(this, &ZoomView::autoResizeToFitChanged, d->autoResizeAction, &QAction::setChecked);

    addActionSeparator()->setText(QStringLiteral("Before user modes"));

    d->modeGroup = new QActionGroup(this);
    d->modeGroup->setExclusive(true);
    auto modeAction = [this](int id, const QString &text, const char *icon, bool interactive, DragMode dragMode,
                             const QCursor &cursor) {
        auto *a = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
        a->setToolTip(text);
        a->setStatusTip(text);
        a->setCheckable(true);
        ModeInfo info;
        info.mode = id;
        info.interactive = interactive;
        info.dragMode = dragMode;
        info.cursor = cursor;
        d->modes.insert(a, info);
        d->modeGroup->addAction(a);
        addAction(a);
        return a;
    };
    d->zoomToAreaAction =
        modeAction(ModeZoomToArea, tr("Zoom to Area"), ":/ZoomSelect.ico", false, NoDrag, crossHairCursor());
    d->dragModeAction =
        modeAction(ModeDrag, tr("Drag Mode"), ":/Hand.ico", false, ScrollHandDrag, QCursor(Qt::OpenHandCursor));
    d->selectModeAction =
        modeAction(ModeSelect, tr("Select Mode"), ":/Cursor.ico", true, RubberBandDrag, QCursor(Qt::ArrowCursor));
    d->pointingModeAction =
        modeAction(ModePointing, tr("Pointing Mode"), ":/Crosshairs.ico", false, ScrollHandDrag, crossHairCursor());
    // This only ticks the action. setChecked emits no triggered, so the mode's settings are first
    // applied by showEvent, or by an earlier setMode call.
    d->dragModeAction->setChecked(true);
    d->pointingModeAction->setVisible(false);

    addActionSeparator()->setText(QStringLiteral("After user modes"));

    connect(d->modeGroup, &QActionGroup::triggered, this, &ZoomView::modeTriggered);
    // Animation steps pass through the same slots as direct changes, so the rules kept there hold
    // during an animation too.
    connect(&d->scaleAnimator, &ScaleAnimator::scaleChanged, this, &ZoomView::setScaleAnchored);
    connect(&d->posAnimator, &PosAnimator::posChanged, this, &ZoomView::setPos);
    connect(&d->fitAnimator, &FitInViewAnimator::rectChanged, this, &ZoomView::onFitInView);
    connect(&d->scaleAnimator, &QTimeLine::stateChanged, this, &ZoomView::updateInteractionSignals);
    connect(&d->posAnimator, &QTimeLine::stateChanged, this, &ZoomView::updateInteractionSignals);
    connect(&d->fitAnimator, &QTimeLine::stateChanged, this, &ZoomView::updateInteractionSignals);

    setMouseTracking(true);

    // Only the interval is set here; the timer is not started.
    d->frameRateTimer.setInterval(1000);
    connect(&d->frameRateTimer, &QTimer::timeout, this, &ZoomView::reportFrameRate);
    d->visibleAreaTimer.setSingleShot(true);
    d->visibleAreaTimer.setInterval(100);
    connect(&d->visibleAreaTimer, &QTimer::timeout, this, &ZoomView::visibleAreaChanged);
    auto startVisibleAreaTimer = [this] {
        // A running timer is not restarted, so steady scrolling still reports about every 100 ms
        // instead of only at its end. Moves at 0, 30 and 60 ms give one signal at 100 ms; a move
        // at 120 ms gives the next at 220 ms.
        if (!d->visibleAreaTimer.isActive())
            d->visibleAreaTimer.start(100);
    };
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, startVisibleAreaTimer);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, startVisibleAreaTimer);
}

ZoomView::~ZoomView()
{
    // Works on a copy, because a layer announces its destruction to removeLayer, which takes it
    // out of d->layers during the loop. The layers go here, while d still exists; the base class
    // destructor would be too late.
    const QList<ZoomViewLayer *> layers = d->layers;
    for (ZoomViewLayer *layer : layers)
        delete layer;
}

QGraphicsScene *ZoomView::scene() const
{
    // The base function is not virtual: a call through a QGraphicsView pointer skips this choice
    // and gets the base's own scene.
    return d->frozen ? d->frozenScene : QGraphicsView::scene();
}

static bool holdsZoomAction(const QAction *a)
{
    // Compares the exact type, since value<Action>() alone could also convert a plain integer that
    // an application stored as its action's data.
    return a->data().metaType() == QMetaType::fromType<ZoomView::Action>();
}

QAction *ZoomView::action(Action which) const
{
    const QList<QAction *> all = QWidget::actions();
    for (QAction *a : all) {
        if (holdsZoomAction(a) && a->data().value<Action>() == which)
            return a;
    }
    return nullptr;
}

QList<QAction *> ZoomView::actions(int filter) const
{
    QList<QAction *> result;
    const QList<QAction *> all = QWidget::actions();
    for (QAction *a : all) {
        // Filter 6 keeps Zoom In (2) and Zoom Out (4) and drops the other standard zoom actions;
        // filter 0 drops all five. Modes, separators and other actions pass with any filter.
        if (!holdsZoomAction(a) || (filter & a->data().value<Action>()))
            result.append(a);
    }
    return result;
}

QAction *ZoomView::modeAction(int mode) const
{
    // Knows the built-in ids only. Layers number their modes themselves, so a layer's mode with
    // the same id is not found here.
    switch (mode) {
    case ModeZoomToArea:
        return d->zoomToAreaAction;
    case ModeDrag:
        return d->dragModeAction;
    case ModeSelect:
        return d->selectModeAction;
    case ModePointing:
        return d->pointingModeAction;
    default:
        return nullptr;
    }
}

QAction *ZoomView::addActionSeparator()
{
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    return separator;
}

void ZoomView::addLayer(ZoomViewLayer *layer)
{
    // A second call with the same layer would connect it and enter its modes twice.
    if (!layer || d->layers.contains(layer))
        return;
    connect(layer, &ZoomViewLayer::aboutToBeDestroyed, this, &ZoomView::removeLayer);
    d->layers.append(layer);
    // A layer that already belongs to a scene stays there. While the view is frozen, scene() is
    // the detached scene, so a new layer goes into that one.
    if (!layer->scene() && scene())
        scene()->addItem(layer);
    // The modes are read once, here; a mode that the layer defines later gets no entry in the
    // view.
    const QMap<int, ZoomViewLayer::LayerMode> layerModes = layer->modes();
    for (auto it = layerModes.cbegin(); it != layerModes.cend(); ++it) {
        QAction *a = it->action;
        // A mode without an action cannot be keyed in d->modes, so setMode cannot reach it either.
        if (!a)
            continue;
        a->setCheckable(true);
        ModeInfo info;
        info.layer = layer;
        info.mode = it.key();
        info.interactive = it->interactive;
        info.dragMode = it->dragMode;
        info.cursor = it->cursor;
        info.crossHair = it->crossHairCursor;
        d->modes.insert(a, info);
        // Joining the built-in modes' exclusive group keeps at most one mode checked across the
        // view and its layers.
        d->modeGroup->addAction(a);
        addAction(a);
    }
}

void ZoomView::removeLayer(ZoomViewLayer *layer)
{
    if (!d->layers.removeOne(layer))
        return;
    // A layer that stays in the scene would otherwise still announce its
    // destruction here, when the scene deletes it in QWidget's destructor.
    disconnect(layer, nullptr, this, nullptr);
    // A destroyed layer must not be told it lost the focus later; the view
    // keeps the settings of its mode until another mode is chosen.
    if (d->currentMode.layer == layer)
        d->currentMode.layer = nullptr;
    // The key is saved before erase() invalidates the iterator, and the entry goes before its
    // action, so d->modes never holds a deleted key. Deleting the action also takes it out of the
    // group and the view's action list. The view thus deletes actions that the layer supplied: the
    // layer must not use them afterwards.
    for (auto it = d->modes.begin(); it != d->modes.end();) {
        if (it->layer == layer) {
            QAction *a = it.key();
            it = d->modes.erase(it);
            delete a;
        } else {
            ++it;
        }
    }
}

QList<ZoomViewLayer *> ZoomView::layers() const
{
    return d->layers;
}

bool ZoomView::isDragging() const
{
    return d->handDragging;
}

bool ZoomView::isZooming() const
{
    // An animated move counts as zooming too, even when the scale stays the same.
    return d->scaleAnimator.state() == QTimeLine::Running || d->posAnimator.state() == QTimeLine::Running
        || d->fitAnimator.state() == QTimeLine::Running;
}

bool ZoomView::isInteracting() const
{
    return d->handDragging || isZooming();
}

QPoint ZoomView::lastMousePosition() const
{
    return d->lastMousePos;
}

QRectF ZoomView::maximumTargetArea() const
{
    // The maximum target area has no field of its own: it is the base class's scene rectangle.
    return QGraphicsView::sceneRect();
}

QRectF ZoomView::targetArea() const
{
    return d->targetArea;
}

double ZoomView::scale() const
{
    return d->scale;
}

double ZoomView::defaultScale() const
{
    return d->defaultScale;
}

double ZoomView::minScale() const
{
    return d->minScale;
}

double ZoomView::maxScale() const
{
    return d->maxScale;
}

double ZoomView::scaleStep() const
{
    return d->scaleStep;
}

bool ZoomView::renderGL() const
{
    // Read from the viewport's type, so there is no separate flag to keep in step with
    // setViewport.
    return qobject_cast<QOpenGLWidget *>(viewport()) != nullptr;
}

bool ZoomView::animatedZoom() const
{
    return d->animatedZoom;
}

bool ZoomView::drawTargetArea() const
{
    return d->drawTargetArea;
}

bool ZoomView::autoResizeToFit() const
{
    return d->autoResizeToFit;
}

bool ZoomView::isMagnifierEnabled() const
{
    return d->magnifierEnabled;
}

// Triggers the mode's action as a click would, so that the check mark, modeTriggered and the
// signals follow one path, then sets the focus. An unknown id or an index outside the layer list
// changes no mode and reports nothing.
void ZoomView::setMode(int mode, int index)
{
    auto focusLayer = [this](ZoomViewLayer *layer) {
        if (scene())
            scene()->setFocusItem(layer, Qt::OtherFocusReason);
    };
    if (index == -2) {
        for (auto it = d->modes.cbegin(); it != d->modes.cend(); ++it) {
            if (it->mode == mode) {
                // Read before the trigger, because slots that run inside it may change d->modes
                // and invalidate the iterator. For the same reason the loop returns without
                // touching it again.
                ZoomViewLayer *layer = it->layer;
                it.key()->activate(QAction::Trigger);
                focusLayer(layer);
                return;
            }
        }
    } else if (index == -1) {
        if (QAction *a = modeAction(mode))
            a->activate(QAction::Trigger);
        // A null item clears the scene's focus, so no layer keeps receiving keys in a built-in
        // mode.
        focusLayer(nullptr);
    } else if (index >= 0 && index < d->layers.size()) {
        ZoomViewLayer *layer = d->layers.at(index);
        for (auto it = d->modes.cbegin(); it != d->modes.cend(); ++it) {
            if (it->layer == layer && it->mode == mode) {
                it.key()->activate(QAction::Trigger);
                focusLayer(layer);
                return;
            }
        }
    }
}

// Makes the action's mode the current one. It does not test whether that mode is current already,
// so a repeated call sends focusLost, the layer calls and modeChanged again.
void ZoomView::modeTriggered(QAction *action)
{
    const auto found = d->modes.constFind(action);
    // Also covers a null action, which showEvent passes when no mode is checked.
    if (found == d->modes.cend())
        return;
    // Must come before currentMode is overwritten, which is the only record of the layer that had
    // the mode.
    if (d->currentMode.layer)
        Q_EMIT d->currentMode.layer->focusLost();
    // A copy, since slots called below may add or remove layers and so change d->modes.
    const ModeInfo mode = *found;
    d->currentMode = mode;
    setInteractive(mode.interactive);
    setDragMode(mode.dragMode);
    // Must follow setDragMode, which sets an open hand for ScrollHandDrag and would replace the
    // crosshair of pointing mode.
    viewport()->setCursor(mode.cursor);
    setCrossHairCursorEnabled(mode.crossHair);

    // Layers that do not own the mode get -1, and true only if a built-in interactive mode such as
    // Select is on. While another layer's mode is on they get false.
    const bool builtInInteractive = !mode.layer && mode.interactive;
    const QList<ZoomViewLayer *> layers = d->layers;
    for (ZoomViewLayer *layer : layers) {
        if (layer == mode.layer)
            layer->setMode(mode.mode, true);
        else
            layer->setMode(-1, builtInInteractive);
    }
    Q_EMIT modeChanged(mode.mode, mode.layer);
    if (mode.layer && scene())
        scene()->setFocusItem(mode.layer, Qt::OtherFocusReason);
}

// Compares the present state with the last one announced and emits only the differences. A hand
// drag that starts during an animated zoom gives dragging(true) alone, as interacting is already
// true. Each stored value is updated before its signal, so a slot that leads back here does not
// cause a repeat.
void ZoomView::updateInteractionSignals()
{
    const bool animating = isZooming();
    const bool nowInteracting = d->handDragging || animating;
    if (nowInteracting != d->interacting) {
        d->interacting = nowInteracting;
        Q_EMIT interacting(nowInteracting);
    }
    if (animating != d->zooming) {
        d->zooming = animating;
        Q_EMIT zooming(animating);
    }
    if (d->handDragging != d->dragging) {
        d->dragging = d->handDragging;
        Q_EMIT dragging(d->handDragging);
    }
}

void ZoomView::setMagnifierEnabled(bool on, int activationKey)
{
    // A new key alone passes this test, so magnifierEnabledChanged can repeat the same state.
    if (on == d->magnifierEnabled && activationKey == d->magnifierKey)
        return;
    d->magnifierEnabled = on;
    d->magnifierKey = activationKey;
    Q_EMIT magnifierEnabledChanged(on);
}

void ZoomView::setZoomEnabled(bool on, int activationKey)
{
    d->zoomKeyEnabled = on;
    d->zoomKey = activationKey;
}

void ZoomView::setRenderGL(bool on)
{
    if (on == renderGL())
        return;
    if (on) {
        // setViewport takes ownership of the new widget and deletes the old one, so a pointer to
        // the viewport must not be kept across this call.
        setViewport(new QOpenGLWidget());
        setViewportUpdateMode(FullViewportUpdate);
    } else {
        setViewport(new QWidget());
        setViewportUpdateMode(MinimalViewportUpdate);
    }
    // A new widget starts with mouse tracking off, and moves without a pressed button would go
    // unreported.
    viewport()->setMouseTracking(true);
    Q_EMIT renderGLStateChanged(on);
}

void ZoomView::setKeyRotationEnabled(bool enabled)
{
    d->keyRotationEnabled = enabled;
}

void ZoomView::setCrossHairCursorEnabled(bool enabled)
{
    if (enabled == d->crossHairEnabled)
        return;
    d->crossHairEnabled = enabled;
    viewport()->update();
}

void ZoomView::setPointingModeCrossHairCursorEnabled(bool enabled)
{
    // Kept in the mode's entry, so modeTriggered applies it whenever pointing mode is chosen
    // later; the check below covers the case that it is on now.
    d->modes[d->pointingModeAction].crossHair = enabled;
    if (d->pointingModeAction->isChecked()) {
        setCrossHairCursorEnabled(enabled);
        viewport()->update();
    }
}

bool ZoomView::event(QEvent *event)
{
    return QGraphicsView::event(event);
}

void ZoomView::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    if (!d->shownOnce) {
        // Waiting for the first show lets layers and receivers connected after construction learn
        // of the starting mode. Later shows leave the mode alone.
        modeTriggered(d->modeGroup->checkedAction());
        d->shownOnce = true;
    }
}
