#pragma once

// The main window's widgets and state. Only the MainWindow files include it.

#include "app/MeasurementControls.h"
#include "app/QualityGrid.h"
#include "app/StackDialogWidget.h"
#include "app/UpdateCheck.h"
#include "engine/SiemensStarAnalyzer.h"
#include "modules/geoImage/QuorImage.h"

#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPixmap>
#include <QString>
#include <QSurface3DSeries>
#include <QSurfaceDataArray>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <opencv2/core.hpp>

class ExtendedHistogramWidget;
class GraphWidget;
class MTFView;
class QDockWidget;
class QGraphicsItem;
class QGraphicsPixmapItem;
class QToolBar;
class ScanSignalWidget;
class Q3DSurface;

// The plot the two plot docks show.
enum class PlotMode {
    None,
    MTF,
    FFT,
    SLE
};

class MainWindowPrivate
{
public:
    MainWindowPrivate();

    ExtendedHistogramWidget *histogramWidget = nullptr;
    QWidget *mtf2DContainer = nullptr;
    QDockWidget *mtf2DDock = nullptr;
    QWidget *centerPhaseContainer = nullptr;
    QDockWidget *centerPhaseDock = nullptr;
    QWidget *centerMTFContainer = nullptr;
    QDockWidget *centerMTFDock = nullptr;
    QDockWidget *mtfPlotDock = nullptr;
    QDockWidget *signalPlotDock = nullptr;
    QDockWidget *histogramDock = nullptr;

    QImage displayPicture;
    QuorImage pictureSource;

    // The graphs are windows of their own: their containers own them.
    Q3DSurface *mtf2DGraph = nullptr;
    Q3DSurface *centerMTFGraph = nullptr;
    Q3DSurface *centerPhaseGraph = nullptr;
    GraphWidget *graphWidget = nullptr;
    ScanSignalWidget *scanSignalWidget = nullptr;
    // Attached to their graphs when the first surface is filled.
    std::unique_ptr<QSurface3DSeries> centerPhaseSeries;
    std::unique_ptr<QSurface3DSeries> centerMTFSeries;
    std::unique_ptr<QSurface3DSeries> mtf2DSeries;

    MTFView *mtfView = nullptr;
    QGraphicsPixmapItem *imageItem = nullptr;
    QPixmap imagePixmap;
    QPixmap overlayPixmap;
    std::array<QPixmap, 3> plotFieldPixmaps;
    QPixmap tallPlotPixmap;
    QImage openedPicture;
    QList<QGraphicsItem *> overlayItems;

    QLabel positionLabel;
    QLabel pixelValueLabel;
    QLabel spareLabel; // stays empty
    QLabel clickLabel;
    QLabel centerLabel;

    // Lives for the whole run; the menu bar does not own it.
    std::unique_ptr<QMenu> processRingMenu;
    QToolBar *plotsToolBar = nullptr;
    QToolBar *interpolationToolBar = nullptr;
    QAction *plotFFTAction = nullptr;
    QAction *exportProtocolAction = nullptr;
    QAction *processBatchAction = nullptr;
    QAction *plotMTFAction = nullptr;
    QAction *plotSLEAction = nullptr;
    QAction *blurAction = nullptr;
    QAction *psfAroundCenterAction = nullptr;
    QAction *plotLinesAction = nullptr;
    QAction *helpAction = nullptr;
    std::unique_ptr<QAction> checkForUpdatesAction;
    std::unique_ptr<QAction> websiteAction;

    // The spin boxes and checkable buttons of both tool bars.
    MeasurementControls *controls = nullptr;

    std::array<QString, 2> batchFolders; // protocol file, image folder
    bool showMarkerLines = false;
    bool mtf2DWireframe = false;
    bool centerWireframe = true;
    int gridColumns = 6;
    int gridRows = 4;
    QString imagePath;
    double colorScaleMin = 0.0;
    double colorScaleMax = 99.0;
    QuorImage displayImage;
    cv::Mat blurredImage;
    QTimer resizeTimer;
    SiemensStarAnalyzer analyzer;
    int signalLineWidth = 2;
    int signalThinLineWidth = 1;
    int signalLineAlpha = 215;
    int circleInnerRadius = 0;
    bool measurementPresent = false;
    std::array<bool, 3> channelVisible{true, true, true};
    std::array<bool, 3> singleChannel{false, false, false};
    PlotMode currentPlot = PlotMode::None;
    int viewWidth = -1;
    int viewHeight = -1;
    int plotPixmapWidth = 1200;
    int plotPixmapHeight = 350;
    bool roiInvalid = false;
    bool batchMode = false;
    QSurfaceDataArray *mtf2DData = nullptr;
    QSurfaceDataArray *centerMTFData = nullptr;
    QSurfaceDataArray *centerPhaseData = nullptr;
    bool histogramDragging = false;
    bool imageLoaded = false;
    QClipboard *clipboard = nullptr;
    bool circleInnerSet = false;
    bool circleOuterSet = false;
    bool updateCheckRunning = false;
    bool updateCheckVerbose = false;

    // Image opening

    // Measurement at a point
    // Rings to the outer circle of the circular slanted edge (second Alt click).
    int circleOuterRings = 0;

    // Automatic star finding and centre scan
    // True while a centre scan holds the analyzer (its pool thread changes it,
    // or automatic star finding runs between its scans). A debounced handler
    // that would measure or redraw meanwhile sets its pending flag below and
    // returns; releaseScanHold() runs it once afterwards.
    bool scanRunning = false;
    int scanHolds = 0; // nesting depth of holdForScan()
    bool resizePendingAfterScan = false;
    bool imageUpdatePendingAfterScan = false; // updateImage() came while scanRunning

    // Overlays
    QualityGrid qualityGrid; // empty: no command adds cells
    // The quality overlays have painted on overlayPixmap since it was last
    // made transparent; while false, composing shows imagePixmap itself.
    bool overlayPainted = false;

    // Plots

    // 3-D surfaces

    // Batch run
    // Lives as long as the window and holds its choices between runs.
    std::unique_ptr<StackDialogWidget> batchDialog;
    // Links with readable names to the last run's images whose names Qt
    // cannot spell.
    std::unique_ptr<QTemporaryDir> batchAliases;

    // Update check
    // The running check's download; stopped when the window goes.
    std::unique_ptr<VersionFetch> updateFetch;
};
