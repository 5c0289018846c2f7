#pragma once

#include <QByteArray>
#include <QCursor>
#include <QEasingCurve>
#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>

#include <memory>

class QAction;
class QGraphicsItem;
class ZoomViewLayer;
class ZoomViewPrivate;

// The zoomable, rotatable graphics view of the framework. It owns its scene,
// zooms in steps of scaleStep() (or continuously through setScale), pans by
// hand, zooms to a dragged rectangle, rotates and mirrors, draws optional grey
// crosshair lines through the mouse position, can be frozen to a still picture,
// opens a magnifier lens and a key-held zoom, and reports interaction through
// signals. Interaction modes (zoom to area, drag, select, pointing, and the
// modes of layers, see ZoomViewLayer.h) are a group of checkable actions.
//
// Pointing mode (ModePointing) is the measuring mode: hand-scroll dragging with
// the crosshair cursor, where every left press emits clicked(). Its action is
// invisible, so the context menu offers Zoom to Area, Drag and Select but no
// way back to pointing mode: an application that measures on clicks selects it
// again with setMode(ModePointing) whenever it loads a new picture.
//
// Scale snapping is process-wide: while no view has animated zoom on, every
// scale of every view is rounded to a whole power of its scale step. Turning
// animated zoom on in any view ends snapping for all views; turning it off in
// any view brings it back (see setAnimatedZoom).
//
// The class is split by topic: ZoomView.cpp (construction, actions, modes,
// layers), ZoomViewScale.cpp (scale, rotation, position), ZoomViewAnimation.cpp
// (animated zoom, move and fit), ZoomViewInput.cpp (mouse, wheel, keys),
// ZoomViewPainting.cpp (freeze, painting, view state, crosshair cursor).
//
// GUI thread only.
class ZoomView : public QGraphicsView
{
    Q_OBJECT
    Q_PROPERTY(
        QRectF maximumTargetArea READ maximumTargetArea WRITE setMaximumTargetArea NOTIFY maximumTargetAreaChanged)
    Q_PROPERTY(QRectF targetArea READ targetArea WRITE setTargetArea NOTIFY targetAreaChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(double defaultScale READ defaultScale WRITE setDefaultScale)
    Q_PROPERTY(double minScale READ minScale WRITE setMinScale)
    Q_PROPERTY(double maxScale READ maxScale WRITE setMaxScale)
    Q_PROPERTY(double scaleStep READ scaleStep WRITE setScaleStep)
    Q_PROPERTY(bool renderGL READ renderGL WRITE setRenderGL NOTIFY renderGLStateChanged)
    Q_PROPERTY(bool animatedZoom READ animatedZoom WRITE setAnimatedZoom)
    Q_PROPERTY(bool drawTargetArea READ drawTargetArea WRITE setDrawTargetArea)
    Q_PROPERTY(bool autoResizeToFit READ autoResizeToFit WRITE setAutoResizeToFitEnabled NOTIFY autoResizeToFitChanged)
    Q_PROPERTY(bool isMagnifierEnabled READ isMagnifierEnabled WRITE setMagnifierEnabled NOTIFY magnifierEnabledChanged)

public:
    // Carried as QAction::data() by the standard zoom actions.
    enum Action {
        Zoom1 = 1,
        ZoomIn = 2,
        ZoomOut = 4,
        ZoomExtent = 8,
        AutoResize = 16,
    };
    Q_ENUM(Action)

    // Ids of the built-in modes; layers number their own modes.
    enum Mode {
        ModeZoomToArea = 0,
        ModeDrag = 1,
        ModeSelect = 2,
        ModePointing = 3,
    };

    enum ZoomConstraint {
        NoZoomConstraint = 0,
        ZoomConstraintFit = 1,  // never smaller than the maximum target area fitted in
        ZoomConstraintFill = 2, // never smaller than the maximum target area filling the view
    };
    Q_ENUM(ZoomConstraint)

    enum ZoomOption {
        SnapUp = 0,
        SnapDown = 1,
        SnapNearest = 2,
    };
    Q_ENUM(ZoomOption)

    // Where the view looks: the scene point at the viewport centre, rotation in
    // degrees and scale. The byte form is 32 bytes of big-endian doubles:
    // center x, center y, rotation, scale (note: not the constructor's order).
    struct State
    {
        QPointF center;
        double rotation = 0;
        double scale = 1;

        State() = default;
        State(const QPointF &center, double scale, double rotation);
        // Missing bytes read as 0; an empty array gives the default state.
        explicit State(const QByteArray &bytes);

        QByteArray toByteArray() const;
        // {"ZoomView::State": {"center", "rotation", "scale"}}
        QVariantMap toVariantMap() const;
        static State fromVariantMap(const QVariantMap &map);
    };

    explicit ZoomView(QWidget *parent = nullptr);
    ~ZoomView() override;

    // The view's scene; while frozen, the detached scene. Hides QGraphicsView::scene.
    QGraphicsScene *scene() const;

    QAction *action(Action which) const;
    using QGraphicsView::actions;
    // The view's actions except standard zoom actions whose Action bit is not in filter.
    QList<QAction *> actions(int filter) const;
    QAction *modeAction(int mode) const;
    QAction *addActionSeparator();

    void addLayer(ZoomViewLayer *layer);
    // Deletes the layer's mode actions and forgets the layer; the item stays in
    // the scene.
    void removeLayer(ZoomViewLayer *layer);
    QList<ZoomViewLayer *> layers() const;

    bool isDragging() const;
    bool isInteracting() const;
    bool isZooming() const;
    // Viewport position of the last mouse event; (-1, -1) after the mouse left.
    QPoint lastMousePosition() const;

    // A 64 x 64 inverting crosshair with its hot spot in the middle.
    static QCursor crossHairCursor();

    QRectF maximumTargetArea() const;
    QRectF targetArea() const;
    double scale() const;
    double defaultScale() const;
    double minScale() const;
    double maxScale() const;
    double scaleStep() const;
    bool renderGL() const;
    bool animatedZoom() const;
    // An animated zoom, move or fit is under way: the scene point under a
    // viewport pixel still changes.
    bool isAnimating() const;
    // A visibleAreaChanged is due: the visible area moved since the last one,
    // which went out less than its throttle interval ago.
    bool isVisibleAreaChangePending() const;
    // Frame counting is on: an fps report is due every second.
    bool isFrameCounting() const;
    bool drawTargetArea() const;
    bool autoResizeToFit() const;
    bool isMagnifierEnabled() const;
    double rotation() const;

    // The process-wide snapping flag (see the class comment). Tests reset it
    // to its start value so that they do not depend on each other's order.
    static bool isScaleSnappingEnabled();
    static void resetScaleSnapping();

    void setMirrored(bool horizontal, bool vertical);
    // Takes effect at the next rebuild of the transformation.
    void setScaleIgnored(bool horizontal, bool vertical);

    // Fit rect into the viewport and centre it; ignored when rect is null or
    // not inside the maximum target area.
    void fitInView(const QRectF &rect, Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);
    void fitInView(qreal x, qreal y, qreal w, qreal h, Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);
    // Fits the item's boundingRect() in the item's own coordinates.
    void fitInView(const QGraphicsItem *item, Qt::AspectRatioMode mode = Qt::IgnoreAspectRatio);
    void fitInViewAnimated(const QRectF &rect, int duration);
    void ensureVisibleAnimated(const QPointF &point, int duration);
    void ensureVisibleAnimated(const QRectF &rect, int duration);
    void stopFitAnimation();

    void setSceneRect(const QRectF &rect);
    void setSceneRect(qreal x, qreal y, qreal w, qreal h);
    void centerOn(const QPointF &pos);
    void centerOn(qreal x, qreal y);
    void ensureVisible(const QRectF &rect, int xmargin = 50, int ymargin = 50);
    void ensureVisible(qreal x, qreal y, qreal w, qreal h, int xmargin = 50, int ymargin = 50);
    void ensureVisible(const QGraphicsItem *item, int xmargin = 50, int ymargin = 50);

    QPointF sceneCenter() const;
    QRectF visibleArea() const;
    // Moves the view so that scenePos lies under viewportPos.
    void placeScenePoint(const QPointF &scenePos, const QPoint &viewportPos);
    // The same with the viewport position as fractions of its width and height.
    void placeScenePoint(const QPointF &scenePos, double fx, double fy);

    void setCrossedOut(bool crossedOut);
    void setFrameCountingEnabled(bool on);

    State state() const;
    void setState(const State &state);

    // Moves every channel 1 - keep of the way to its grey (0.3 R + 0.6 G + 0.1 B).
    static QImage desaturate(const QImage &image, double keep);

Q_SIGNALS:
    void scaleChanged(double scale);
    void visibleAreaChanged();
    void magnifierEnabledChanged(bool enabled);
    void targetAreaChanged(const QRectF &area);
    void maximumTargetAreaChanged(const QRectF &area);
    void selectionChanged(const QRectF &sceneRect);
    void modeChanged(int modeId, ZoomViewLayer *layer);
    void mousePosChanged(const QPointF &scenePos);
    void mouseLeft();
    void autoResizeToFitChanged(bool enabled);
    void renderGLStateChanged(bool on);
    void zooming(bool zooming);
    void dragging(bool dragging);
    void interacting(bool interacting);
    void mouseInteracting(bool interacting);
    // A left press in a hand-drag mode (drag and pointing modes), emitted
    // from inside the press handler: a receiver that starts work connects
    // queued, so that the view's press, move and release stay in order.
    void clicked(const QPoint &viewportPos, const QPointF &scenePos, Qt::KeyboardModifiers modifiers);
    void fps(double framesPerSecond);

public Q_SLOTS:
    void zoom1();
    void zoomInCenter();
    void zoomIn(QGraphicsView::ViewportAnchor viewportAnchor);
    void zoomInAnchored(const QPointF &anchor);
    void zoomOutCenter();
    void zoomOut(QGraphicsView::ViewportAnchor viewportAnchor);
    void zoomOutAnchored(const QPointF &anchor);
    void zoomMax();
    void setAutoResizeToFitEnabled(bool enabled);
    void setScaleStep(double scaleStep);
    void setDefaultScale(double defaultScale);
    void setMinScale(double minScale);
    void setMaxScale(double maxScale);
    void resetMinScale();
    void resetMaxScale();
    void setMaximumTargetArea(const QRectF &area);
    void setTargetArea(const QRectF &area);
    void setScale(double scale, QGraphicsView::ViewportAnchor viewportAnchor = AnchorViewCenter);
    // The one way every scale change goes: limits, snapping, constraint, and
    // the scene point anchor kept where it is on the screen.
    void setScaleAnchored(double scale, const QPointF &anchor);
    void snapToNextScaleStep(ZoomView::ZoomOption option = SnapNearest);
    void setZoomConstraint(ZoomView::ZoomConstraint constraint);
    void setAnimatedZoom(bool animatedZoom);
    void setDrawTargetArea(bool drawTargetArea);
    void moveTo(const QPointF &pos, int duration = 500, QEasingCurve::Type curveShape = QEasingCurve::InOutSine);
    void setPos(const QPointF &pos);
    void setRotation(double angle);
    void setZoomAnchor(QGraphicsView::ViewportAnchor anchor);
    void freeze(bool grayed = true);
    void unfreeze();
    bool isFrozen() const;
    // index -2: the first entry with this id of any owner; -1: built-in modes;
    // 0 or more: the modes of the layer at that position.
    void setMode(int mode, int index = -2);
    void setMagnifierEnabled(bool on, int activationKey = Qt::Key_Q);
    void setZoomEnabled(bool on, int activationKey = Qt::Key_W);
    void setRenderGL(bool on);
    void setKeyRotationEnabled(bool enabled);
    void setCrossHairCursorEnabled(bool enabled);
    void setPointingModeCrossHairCursorEnabled(bool enabled);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void drawForeground(QPainter *painter, const QRectF &rect) override;

private Q_SLOTS:
    void modeTriggered(QAction *action);
    void animatedZoomIn(QGraphicsView::ViewportAnchor viewportAnchor);
    void animatedZoomInAnchored(const QPointF &anchor);
    void animatedZoomOut(QGraphicsView::ViewportAnchor viewportAnchor);
    void animatedZoomOutAnchored(const QPointF &anchor);
    void onFitInView(const QRectF &rect);
    void updateMatrix();
    void updateInteractionSignals();

private:
    QPointF anchorScenePoint(QGraphicsView::ViewportAnchor viewportAnchor) const;
    void startAnimatedZoom(const QPointF &anchor, double factor);
    void stopAnimations();
    void reportFrameRate();

    std::unique_ptr<ZoomViewPrivate> d;
};
