#pragma once

// The main window's wiring: its view, status labels, menus, tool bars, docks,
// and the objects that hold the work (the measurement session) and present
// it (one presenter per dock, the overlays over the image). Only the
// MainWindow files include it.

#include "app/ImageBlur.h"
#include "app/StackDialogWidget.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QString>
#include <QTimer>

#include <memory>

class BatchRun;
class HistogramPresenter;
class MTFView;
class MeasurementControls;
class MeasurementSession;
class OverlayPresenter;
class PlotPresenter;
class QDockWidget;
class QGraphicsPixmapItem;
class QToolBar;
class ResultLine;
class SurfacePresenter;
class UpdateCheck;
class WorkInputGate;

class MainWindowPrivate
{
public:
    MainWindowPrivate();

    // The central view and the image in its scene.
    MTFView *mtfView = nullptr;
    QGraphicsPixmapItem *imageItem = nullptr;

    // Permanent status-bar labels, in this order. The third holds what
    // speaks against the last measurement's numbers, empty when nothing does.
    QLabel positionLabel;
    QLabel pixelValueLabel;
    QLabel warningLabel;
    QLabel clickLabel;
    QLabel centerLabel;

    // Lives for the whole run; the menu bar does not own it.
    std::unique_ptr<QMenu> processRingMenu;
    QToolBar *plotsToolBar = nullptr;
    QToolBar *interpolationToolBar = nullptr;
    std::unique_ptr<QAction> checkForUpdatesAction;
    std::unique_ptr<QAction> websiteAction;

    QDockWidget *histogramDock = nullptr;
    QDockWidget *signalPlotDock = nullptr;
    QDockWidget *mtfPlotDock = nullptr;
    QDockWidget *mtf2DDock = nullptr;
    QDockWidget *centerPhaseDock = nullptr;
    QDockWidget *centerMTFDock = nullptr;

    // The spin boxes and checkable buttons of both tool bars.
    MeasurementControls *controls = nullptr;
    // The work, and who shows it; children of the window.
    MeasurementSession *session = nullptr;
    OverlayPresenter *overlays = nullptr;
    PlotPresenter *plots = nullptr;
    SurfacePresenter *surfaces = nullptr;
    HistogramPresenter *histogram = nullptr;
    ResultLine *resultLine = nullptr; // key C
    // What the user's input does while work runs.
    WorkInputGate *inputGate = nullptr;

    // Lives as long as the window and holds its choices between runs.
    std::unique_ptr<StackDialogWidget> batchDialog;
    BatchRun *batch = nullptr;
    ImageBlur blur;
    UpdateCheck *updateCheck = nullptr;

    // The view's overlays and plots are redrawn once a resize has settled
    // (PlotPresenter::redrawForResize).
    QTimer resizeTimer;
};
