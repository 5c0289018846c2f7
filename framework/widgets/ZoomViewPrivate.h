#pragma once

// The private record of ZoomView, shared by the files the class is split into.

#include "framework/widgets/ZoomView.h"
#include "framework/widgets/ZoomViewAnimators.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

class Magnifier;
class QActionGroup;
class QRubberBand;

// The settings a mode applies to the view while it is active.
struct ModeInfo
{
    ZoomViewLayer *layer = nullptr; // null for the built-in modes
    int mode = -1;
    bool interactive = false;
    QGraphicsView::DragMode dragMode = QGraphicsView::NoDrag;
    QCursor cursor = Qt::ArrowCursor;
    bool crossHair = false;
};

class ZoomViewPrivate
{
public:
    static constexpr double smallestScale = std::numeric_limits<double>::min();
    static constexpr double largestScale = std::numeric_limits<double>::max();

    ZoomViewPrivate();

    double defaultScale = 1.0;
    double scaleStep = 1.4142135623730951;
    double minScale = smallestScale;
    double maxScale = largestScale;
    QPoint pressPos;
    QPoint lastMousePos;
    // Guarded: a layer that leaves the view takes its mode actions along.
    QPointer<QAction> modeBeforeAlt;
    QActionGroup *modeGroup = nullptr;
    ScaleAnimator scaleAnimator;
    PosAnimator posAnimator;
    FitInViewAnimator fitAnimator{nullptr};
    QRubberBand *rubberBand = nullptr;
    QRectF targetArea;
    bool animatedZoom = false;
    bool drawTargetArea = false;
    bool autoResizeToFit = false;
    QPointer<Magnifier> magnifier;
    bool magnifierEnabled = false;
    int magnifierKey = 0;
    bool zoomKeyEnabled = false;
    int zoomKey = 0;
    bool zoomKeyHeld = false;
    ZoomView::ZoomConstraint zoomConstraint = ZoomView::NoZoomConstraint;
    bool pressGrabbed = false;
    double scale = 1.0;
    double rotation = 0;
    bool keyRotationEnabled = false;
    bool crossHairEnabled = false;
    bool mirrorHorizontally = false;
    bool mirrorVertically = false;
    QAction *zoom1Action = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *zoomExtentAction = nullptr;
    QAction *autoResizeAction = nullptr;
    QAction *zoomToAreaAction = nullptr;
    QAction *dragModeAction = nullptr;
    QAction *selectModeAction = nullptr;
    QAction *pointingModeAction = nullptr;
    bool interacting = false;
    bool zooming = false;
    bool dragging = false;
    bool shownOnce = false;
    QList<ZoomViewLayer *> layers;
    ModeInfo currentMode;
    QMap<QAction *, ModeInfo> modes;
    bool handDragging = false;
    bool mouseInteracting = false;
    bool frozen = false;
    QPixmap frozenPicture;
    QGraphicsScene *frozenScene = nullptr;
    QGraphicsView::ViewportAnchor zoomAnchor = QGraphicsView::AnchorUnderMouse;
    bool frameCounting = false;
    quint16 frameCount = 0;
    QElapsedTimer frameClock;
    QTimer frameRateTimer;
    bool ignoreScaleHorizontally = false;
    bool ignoreScaleVertically = false;
    bool crossedOut = false;
    QTimer visibleAreaTimer;
    // Vertical wheel angle not yet turned into zoom steps (120 units a step).
    int wheelAngleRest = 0;
};

// Whether two doubles are equal within a relative 1e-12.
inline bool nearlyEqual(double a, double b)
{
    return std::min(std::abs(a), std::abs(b)) >= std::abs(a - b) * 1e12;
}
