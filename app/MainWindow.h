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
//   MainWindowOpening.cpp   image opening and the histogram's refresh
//   MainWindowControls.cpp  the tool bars' handlers
//   MainWindowMeasure.cpp   measurement at a point, clicks and cursor read-out
//   MainWindowKeys.cpp      keyboard commands and the result line
//   MainWindowAutoFind.cpp  automatic star finding, centre scan, circular edge
//   MainWindowOverlays.cpp  drawings over the image
//   MainWindowPlots.cpp     the plot docks and view fields
//   MainWindowSurfaces.cpp  the three 3-D surfaces
//   MainWindowExport.cpp    protocol export
//   MainWindowBatch.cpp     batch run
//   MainWindowBlur.cpp      image blur
//   MainWindowUpdate.cpp    update check
//
// GUI thread only.

#include "framework/frame/ZelMainWindow.h"

#include "app/MeasurementControls.h"
#include "modules/geoImage/HistogramSettings.h"
#include "modules/geoImage/QuorImage.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointF>

#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>

class MainWindowPrivate;
class QGraphicsItem;
class QLineF;
class QPen;
class QRectF;
class SiemensStarAnalyzer;
struct BatchEntry;
struct BatchImage;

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

    // The engine of the current image and its last results.
    const SiemensStarAnalyzer &analyzer() const;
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
    void onCheckForUpdatesFinished();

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
    void createHistogramDock();
    void createPlotDocks();
    void createSurfaceDocks();
    void createStatusLabels();
    void addUpdateActions();
    void scheduleUpdateCheck();
    void onResizeTimeout();

    // Image opening (MainWindowOpening.cpp)
    // The 16-bit RGB working image of a file, or a null image with the reason
    // in *error; *notice gets the ignored-channel text to show.
    QuorImage readWorkingImage(const QString &path, QString *notice, QString *error) const;
    // One-, two- and four-channel rasters; 8-bit samples times 255, 16-bit as
    // they are, other sample types refused.
    QuorImage convertToRgb16(const cv::Mat &image, int channels, QString *error) const;
    // A raw camera file, demosaiced with DCB.
    QuorImage openRawFile(const QString &path, QString *error) const;
    void refuseImage(const QString &path, const QString &reason);
    // The three plot fields into the view at their anchors.
    void showPlotFields();
    // imagePixmap with overlayPixmap painted over it, into the image item.

    // Measurement controls' handlers (MainWindowControls.cpp)
    void connectControls();
    // What the boxes and buttons show, into a new analyzer: the box and the
    // engine never disagree on a value.
    void applyControlsToAnalyzer();
    void onBoxSettled(MeasurementControls::Box box);
    void onButtonClicked(MeasurementControls::Button button);
    void onRingsTimeout();
    void onStepTimeout();
    void onXMaxTimeout();
    void onYMaxTimeout();
    void onGridTimeout();
    void onSubpxTimeout();
    void onSleRingsTimeout();
    void onCircleSLEStepTimeout();
    void onCircleSLEMaxTimeout();
    void onCircleSLEOffsetTimeout();
    void onValueIdle();
    void onBaseWaveClicked();
    void onEsfClicked();
    void onNormalisationClicked();
    void onHomographyClicked();
    void onInterpolationClicked(MeasurementControls::Button kind);
    // The measurement again at the analyzer's sampling centre, not silent.
    void measureAgain();

    // Measurement at a point (MainWindowMeasure.cpp)
    void inspectSiemensStar(const QPointF &point, bool silent);
    // The n-factors of the three channels by the buttons' rule (after the ring
    // modulation); false with a message when Ext norm's reference values
    // cannot normalise, and the outermost ring's modulation is used instead.
    void setNFactors(bool silent);
    // Warns when a channel's modulation still grows toward the outermost ring.
    void warnWithoutPlateau() const;
    void logProtocol() const;
    // The display image's values at the point, each truncated towards zero;
    // empty outside the image.
    void showPixelValues(const QPointF &point);
    void setReferencePatch(const QPointF &point);
    void startCircleSLE(const QPointF &point);

    // Keyboard commands and result line (MainWindowKeys.cpp)
    QString clipboardLine() const;
    // The plot shown, again at its current position.
    void replotCurrent();

    // Automatic star finding, centre scan, circular slanted edge (MainWindowAutoFind.cpp)
    // Invokable by name so that tests reach both forms and their result.
    Q_INVOKABLE int getPSFandPhaseAroundCenter(bool automatic);
    void getCircleSLE();
    // While a centre scan owns the analyzer, the debounced handlers (controls,
    // resize, histogram refresh) wait; the end of the outermost hold runs each
    // waiting one once, with the last value. Nests.
    void holdForScan();
    void releaseScanHold();
    // Region of the given edge around start, refined by the engine; false (logged
    // as an invalid region) when it leaves the image. start becomes the centre found.
    bool refineInFixedRegion(QPointF &start, int roiSize);

    // Overlays (MainWindowOverlays.cpp)
    void drawCrossMarker(double x, double y, double halfLength, QColor color);
    // The sampled rings with the given one highlighted, the centre, the best
    // centre of the last scan; replaces every overlay item.
    void drawRingOverlay(int highlightedRing);
    void plot_CenterExternalMarker();
    void plot_CenterImageLines(const QPointF &center);
    QList<int> rampColor(double value, double minimum, double maximum) const;
    QList<QList<int>> rampColors(const QList<QList<double>> &points) const;
    void fillQualityGrid();
    // Scene items that the window owns through overlayItems.
    void addOverlayItem(QGraphicsItem *item);
    void addOverlayLine(const QLineF &line, const QPen &pen);
    void addOverlayEllipse(const QRectF &rect, const QPen &pen);
    void clearOverlayItems();
    // The image item shows imagePixmap with overlayPixmap over it.
    void composeImage();
    // overlayPixmap made transparent.
    void clearOverlayLayer();

    // Plot dispatch (MainWindowPlots.cpp)
    // Moves the plot window as the direction says and returns the ring to show.
    int stepPlotRing(MainWindow::Direction direction);
    void plot_SLE_Lines(int ring);
    void updateSignalExtras(int ring);
    void updateBaseWave();
    void updateSignalSource();
    void updateGraph();

    // 3-D surfaces (MainWindowSurfaces.cpp)
    void plotMTFCenter2D();
    void plotPhaseCenter2D();
    void buildMTF2DSurfaceData();
    void buildCenterMTFSurfaceData();
    void buildCenterPhaseSurfaceData();
    enum class Surface {
        MTF2D,
        CenterMTF,
        CenterPhase
    };
    void fillSurface(Surface surface);

    // Protocol export (MainWindowExport.cpp)

    // Batch run (MainWindowBatch.cpp)
    void createBatchDialog();
    // Hands the batch dialog's "set fixed radius" option (read outside a batch
    // too) and, when it is set, the dialog's radius to the analyzer, so that
    // key A sizes its region from the radius as a batch does. True when set.
    bool applyFixedRadiusOption();
    // Opens one image, hands it the dialog's options and finds the star:
    // the result of findStarautomatically, none when the image could not be
    // opened or broke a step.
    // Debug pictures go into snapshotFolder; index names the image's stand-in
    // link when Qt cannot spell its name.
    std::optional<int> measureBatchImage(const BatchImage &image, const QString &snapshotFolder, qsizetype index);
    // The protocol line of the image the analyzer holds.
    BatchEntry batchEntry(const QByteArray &imageName, int starFindingResult) const;
    // What the view's viewport shows, as PNG.
    void saveBatchSnapshot(const QString &path);

    // Image blur (MainWindowBlur.cpp)
    void blurImage();
    bool saveBlurredImage();

    // Update check (MainWindowUpdate.cpp)
    // The reply of a check, empty for none: the box, the stored time.
    void takeVersionReply(const QByteArray &reply);

    struct PrivateDeleter
    {
        void operator()(MainWindowPrivate *d) const;
    };
    std::unique_ptr<MainWindowPrivate, PrivateDeleter> d;
};
