#pragma once

// The program's single window: the image view in the middle, the measurement
// tool bars, the histogram, the two plot docks and the three 3-D surface docks,
// on the frame window that brings the menus, the log dock, the settings dialog,
// saved geometry, drops and the start-up pass.
//
// The class is split over several files by topic:
//   MainWindow.cpp          construction, events, file types
//   MainWindowMenus.cpp     menus, shortcut actions and tool bars
//   MainWindowDocks.cpp     histogram, plot and 3-D surface docks
//   MainWindowSlots.cpp     the measurement workflow's slots
//
// GUI thread only.

#include "framework/frame/ZelMainWindow.h"

#include "modules/geoImage/HistogramSettings.h"

#include <QPoint>
#include <QPointF>

#include <memory>

class MainWindowPrivate;

class MainWindow : public ZelMainWindow
{
    Q_OBJECT

public:
    // Argument of the plot slots. Down and Up step the plotted ring (or the
    // SLE plot's edge); Right and Left step the SLE plot's ring.
    enum Direction {
        Down = 0,
        Up = 1,
        Same = 2,
        Right = 3,
        Left = 4
    };
    Q_ENUM(Direction)

    MainWindow();
    ~MainWindow() override;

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
    void onCheckForUpdatesFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    FileTypes fileTypes() override;
    using ZelMainWindow::openFile;
    bool openFile(const QString &path) override;

private:
    void createMenus();
    void createShortcutActions();
    void createToolBars();
    void createHistogramDock();
    void createPlotDocks();
    void createSurfaceDocks();
    void createStatusLabels();
    void addUpdateActions();
    void scheduleUpdateCheck();
    void onResizeTimeout();
    void onImageBlur();
    void getPSFandPhaseAroundCenter(bool silent);

    struct PrivateDeleter
    {
        void operator()(MainWindowPrivate *d) const;
    };
    std::unique_ptr<MainWindowPrivate, PrivateDeleter> d;
};
