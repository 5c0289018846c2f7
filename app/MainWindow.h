#pragma once

// The program's single window: the image view in the middle, the measurement
// tool bars, the histogram, the two plot docks and the three 3-D surface docks,
// on the frame window that brings the menus, the log dock, the settings dialog,
// saved geometry, drops and the start-up pass. The window wires: the work and
// its state live in the MeasurementSession, and each dock has a presenter
// (PlotPresenter, SurfacePresenter, HistogramPresenter; OverlayPresenter for
// the drawings over the image). Its slots keep the names the program's users
// and tests know and hand on to them.
//
// The class is split over several files by topic:
//   MainWindow.cpp          construction, events, file types
//   MainWindowMenus.cpp     menus, shortcut actions, tool bars, status labels
//   MainWindowDocks.cpp     histogram, plot and 3-D surface docks
//   MainWindowOpening.cpp   image opening and the histogram's refresh
//   MainWindowControls.cpp  the tool bars' handlers
//   MainWindowMeasure.cpp   measurement at a point, clicks and cursor read-out
//   MainWindowKeys.cpp      keyboard commands (key C: ResultLine), help
//   MainWindowAutoFind.cpp  automatic star finding, centre scan, circular edge
//   MainWindowPlots.cpp     the plot, surface and overlay slots
//   MainWindowExport.cpp    protocol export
//   MainWindowBatch.cpp     batch run
//   MainWindowBlur.cpp      image blur
//   MainWindowUpdate.cpp    update check
//
// GUI thread only.

#include "framework/frame/ZelMainWindow.h"

#include "app/MeasurementControls.h"
#include "app/MeasurementSession.h"
#include "app/PlotNavigation.h"
#include "modules/geoImage/HistogramSettings.h"

#include <QPoint>
#include <QPointF>

#include <memory>
#include <optional>

class MainWindowPrivate;
class SiemensStarAnalyzer;

class MainWindow : public ZelMainWindow
{
    Q_OBJECT

public:
    // Argument of the plot slots.
    using Direction = PlotNavigation::Direction;
    using enum PlotNavigation::Direction;

    MainWindow();
    ~MainWindow() override;

    // The engine of the current image and its last results.
    const SiemensStarAnalyzer &analyzer() const;
    // The measurement of the current image.
    MeasurementSession &session() const;
    // The short help (F1, zoom, measuring, the online documentation) as seven
    // messages into the log.
    void logHelpText() const;

public Q_SLOTS:
    void onMousePosChanged(QPointF scenePos);
    void onMouseClick(QPoint viewportPos, QPointF scenePos, Qt::KeyboardModifiers k_modifier);
    void plotFFT(MainWindow::Direction direction);
    void exportProtocol();
    int findStarautomatically();
    int setupAutoFind();
    void openBatchdialog();
    void plotMTF(MainWindow::Direction direction);
    void plotMTF2D();
    void plotMTF_vis();
    void plotSLE(MainWindow::Direction direction);
    void plot_SLE_NBH();
    void drawMeasurements();
    void toggleExtLines();
    void draw_CenterImageLines();
    void draw_CenterExternalMarker();
    void switchPlotWireframeMTF2D();
    void switchPlotWireframePhase();
    void ShowShortcuts();
    void draw_PSFmesh();
    void draw_QualityMesh();
    void drawInterpolatedQuality();
    void clearOverlay();
    void dialogIsFinished(int result);
    void updateImage();
    void setHistogramStretch(HistogramSettings settings);
    void setUserIsChangingHistogram(bool changing);
    void checkForUpdates(bool verbose);
    // The reply of a check, empty for none: the box, the stored time.
    void onCheckForUpdatesFinished(const QByteArray &reply, bool verbose);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    FileTypes fileTypes() override;
    using ZelMainWindow::openFile;
    bool openFile(const QString &path) override;

private:
    // Construction (MainWindow.cpp, MainWindowMenus.cpp, MainWindowDocks.cpp)
    void createMenus();
    void createShortcutActions();
    void createToolBars();
    void createDocks();
    void createStatusLabels();
    void connectSession();
    void addUpdateActions();
    void scheduleUpdateCheck();
    void onResizeTimeout();
    void onSessionHeld(bool held);

    // Image opening (MainWindowOpening.cpp)
    void refuseImage(const QString &path, const QString &reason);
    // The controls as a newly opened image starts them.
    void resetControlsForNewImage();

    // Measurement controls' handlers (MainWindowControls.cpp)
    void connectControls();
    void onBoxSettled(MeasurementControls::Box box);
    void onButtonClicked(MeasurementControls::Button button);
    // Each box and button changes the settings value, which the session
    // applies to the engine before the handler shows or measures the change.
    void onRingsTimeout();
    void onStepTimeout();
    void onPlotMaximaTimeout();
    void onSubpxTimeout();
    void onSleRingsTimeout();
    void onBaseWaveClicked();
    void onEsfClicked();
    void onNormalisationClicked();
    // Unchecks the homography button where it cannot apply: without a
    // measurement silently, without four external markers with a message.
    // True when the click measures again.
    bool acceptHomographyClick();
    void onInterpolationClicked();
    // The measurement again at the engine's sampling centre, not silent.
    void measureAgain();

    // Measurement at a point (MainWindowMeasure.cpp)
    // The measurement at point with the controls' settings; not silent, it
    // tells the user what went wrong and logs the protocol block.
    void inspectSiemensStar(const QPointF &point, bool silent);
    // What a measurement that is not silent reports: a refused region or
    // reference in a box, the protocol block in the log.
    void reportMeasurement(const MeasurementSession::Measurement &measurement);
    // The report of a measurement the user asked for (a click, a control,
    // key V), as the session announces it: after the plots have taken it,
    // before what waited for the work acts, so that the protocol is that
    // measurement's.
    void reportAskedMeasurement(const MeasurementSession::Measurement &measurement);
    // Read-outs and plot fields of every measurement, also the silent ones.
    void onMeasured(const MeasurementSession::Measurement &measurement);
    // A new image: the read-outs of the previous one go.
    void onOpened();
    // The warning label: what speaks against the measurement's numbers.
    void showMeasurementWarning(const MeasurementSession::Measurement &measurement);
    void logProtocol() const;
    // The display image's values at the point, each truncated towards zero;
    // empty outside the image.
    void showPixelValues(const QPointF &point);
    void setReferencePatch(const QPointF &point);
    void startCircleSLE(const QPointF &point);
    // Region of interest the view shows, edge in image pixels.
    int roiSize() const;

    // Automatic star finding, centre scan, circular slanted edge (MainWindowAutoFind.cpp)
    // Invokable by name so that tests reach both forms and their result.
    Q_INVOKABLE int getPSFandPhaseAroundCenter(bool automatic);
    void getCircleSLE();

    // Automatic star finding with these settings, shown as key A shows it:
    // a MeasurementSession::FindCode.
    int findStar(const MeasurementSettings &settings);

    // Batch run (MainWindowBatch.cpp)
    // The dialog, and the run, which shows each image as it is measured.
    void createBatchDialog();
    // Hands the batch dialog's "set fixed radius" option (read outside a batch
    // too) and, when it is set, the dialog's radius to the session, so that
    // key A sizes its region from the radius as a batch does. True when set.
    bool applyFixedRadiusOption();

    // Image blur (MainWindowBlur.cpp)
    void blurImage();
    bool saveBlurredImage();

    struct PrivateDeleter
    {
        void operator()(MainWindowPrivate *d) const;
    };
    std::unique_ptr<MainWindowPrivate, PrivateDeleter> d;
};
