#pragma once

// Drives the whole main window as a user would, for the window tests: the
// one way they build it (one window per process), star images written into a
// temporary folder, clicks at scene points, keys, menu entries, the batch
// dialog, the status labels by name, and the engine run directly on the same
// image, point and settings for the numbers the window must show. Modal boxes
// are answered with KalvorTest::BoxAnswerer, file dialogs with
// KalvorTest::FileChooserStub.

#include "app/ApplicationSettings.h"
#include "app/HistogramPresenter.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MeasurementControls.h"
#include "app/StackDialogWidget.h"
#include "app/SurfacePresenter.h"
#include "engine/MeasurementSettings.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/widgets/ProgressDialog.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "support/BoxAnswerer.h"
#include "support/SyntheticStar.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>

namespace WindowDriver {

// The window starts three software-rendered OpenGL graphs; with the suite's
// tests running side by side that can take far longer than Qt's 5 s default.
// Every wait of the window tests allows this long: it only matters when the
// state never comes.
constexpr int windowTimeoutMs = 60000;

// The names the window gives the application, so that the settings a test
// writes are the ones it reads, and no shell registration.
inline void prepareApplication()
{
    qputenv(noShellRegistrationVariable, "1");
    QCoreApplication::setOrganizationName("Vornak");
    QCoreApplication::setApplicationName("Kalvor");
}

// A window that is not shown, whose construction alone is under test (the
// update check it schedules follows the stored time of the last check).
inline std::unique_ptr<MainWindow> buildWindow()
{
    prepareApplication();
    return std::make_unique<MainWindow>();
}

// Makes the window the active one, where its shortcuts act. Without a window
// manager it stays inactive after a modal dialog closed, and other test
// programs on the same display may take the focus for a moment.
inline bool activate(MainWindow &window)
{
    for (int attempt = 0; attempt < 5 && !window.isActiveWindow(); ++attempt) {
        window.raise();
        window.activateWindow();
        if (QTest::qWaitForWindowActive(&window, windowTimeoutMs / 5))
            break;
    }
    return window.isActiveWindow();
}

// The window as the program shows it, exposed and active, one per process;
// a recent successful update check, so that no silent check is scheduled.
// Null when it never was shown.
inline std::unique_ptr<MainWindow> showWindow(const QSize &size = QSize(1600, 1000))
{
    prepareApplication();
    lastCheckForUpdatesTime.setValue(QDateTime::currentDateTime());
    auto window = buildWindow();
    window->resize(size);
    window->showMainWindow();
    if (!QTest::qWaitForWindowExposed(window.get(), windowTimeoutMs) || !activate(*window))
        return nullptr;
    return window;
}

// Opens a file as the frame does for the open dialog, recent files, drops
// and the command line (its slot, called by name).
inline bool openImage(MainWindow &window, const QString &path)
{
    bool opened = false;
    QMetaObject::invokeMethod(&window, "openSDI", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                              Q_ARG(QString, path));
    return opened;
}

inline MTFView *view(MainWindow &window)
{
    return static_cast<MTFView *>(window.centralWidget());
}

// The status-bar labels: position, pixel values, warning, click, centre.
enum Label {
    PositionLabel,
    PixelValueLabel,
    WarningLabel,
    ClickLabel,
    CenterLabel
};
inline QLabel *statusLabel(MainWindow &window, Label label)
{
    static const char *const names[] = {"positionLabel", "pixelValueLabel", "warningLabel", "clickLabel",
                                        "centerLabel"};
    return window.statusBar()->findChild<QLabel *>(QString::fromLatin1(names[label]), Qt::FindDirectChildrenOnly);
}

template<typename T>
T *control(MainWindow &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

// The entry of a menu of the menu bar, by the texts the user reads.
inline QAction *menuAction(MainWindow &window, const QString &menuTitle, const QString &text)
{
    for (QAction *menu : window.menuBar()->actions()) {
        if (menu->text() != menuTitle || !menu->menu())
            continue;
        for (QAction *action : menu->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// A 16-bit R, G, B TIFF of the star, through GDAL.
inline bool writeStarTiff(const QString &path, const KalvorTest::SyntheticStar &star)
{
    return HugeImage::write(path, star.render());
}

// Waits until the view's zoom, move or fit animation has come to rest, so
// that a viewport point keeps its scene point.
inline bool waitForSteadyView(MTFView *v)
{
    QCoreApplication::processEvents();
    return QTest::qWaitFor([v] { return !v->isAnimating(); }, windowTimeoutMs);
}

// Waits until the debounce of every measurement box has acted: no box timer
// runs any more (a box that refuses a value sets another, which starts its
// timer again). However busy the machine, the handlers have then run.
inline bool waitForSettledControls(MainWindow &window)
{
    const auto *controls = window.findChild<MeasurementControls *>();
    if (!controls)
        return false;
    return QTest::qWaitFor(
        [controls] {
            for (int box = 0; box < MeasurementControls::BoxCount; ++box) {
                if (controls->timer(MeasurementControls::Box(box))->isActive())
                    return false;
            }
            return true;
        },
        windowTimeoutMs);
}

// Waits until the picture the view shows follows the histogram's settings:
// no refresh is scheduled (the timer after a change) and none is on the pool.
inline bool waitForSettledPicture(MainWindow &window)
{
    const auto *refresh = window.findChild<QTimer *>(QStringLiteral("histogramRefreshTimer"));
    const auto *presenter = window.findChild<HistogramPresenter *>();
    if (!refresh || !presenter)
        return false;
    return QTest::qWaitFor([refresh, presenter] { return !refresh->isActive() && !presenter->isRefreshing(); },
                           windowTimeoutMs);
}

// Sets a box as the user would and waits until its debounce has acted.
inline bool setBox(MainWindow &window, const char *name, int value)
{
    auto *box = control<QSpinBox>(window, name);
    if (!box)
        return false;
    box->setValue(value);
    return waitForSettledControls(window);
}

// Waits until what the window queued before this call has run: it takes up
// a click on the image from the event loop, once the view has handled the
// press. The queued work may run an event loop of its own; this wait looks
// again only once the work has returned to it.
inline bool waitForQueuedInput(MainWindow &window)
{
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        &window, [reached] { *reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([reached] { return *reached; }, windowTimeoutMs);
}

// Lets the layout follow what changed its parts' sizes (a status bar that
// grew by a line of notes), then waits until the view has come to rest:
// a viewport point then keeps its scene point.
inline bool waitForSettledLayout(MainWindow &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return waitForSteadyView(view(window));
}

// A press and release at a scene point of the view, with modifiers, once the
// view is steady; returns once the window has handled the click (a
// measurement it started has ended). Returns the scene point the view
// reported for the viewport pixel it hit, as the click was made.
inline QPointF clickAt(MainWindow &window, const QPointF &scenePoint, Qt::KeyboardModifiers modifiers)
{
    MTFView *v = view(window);
    if (!waitForSettledLayout(window))
        qWarning("The view's animation did not come to rest");
    const QPoint pos = v->mapFromScene(scenePoint);
    const QPointF hit = v->mapToScene(pos);
    QTest::mouseMove(v->viewport(), pos);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, modifiers, pos);
    if (!waitForQueuedInput(window))
        qWarning("The window did not take up the click");
    return hit;
}

// A key press over the window, made active first; false when it could not be.
inline bool pressKey(MainWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!activate(window))
        return false;
    QTest::keyClick(&window, key, modifiers);
    return true;
}

// Waits until the window's surfaces show their last fills and emptyings: a
// graph takes its surface once the reduction on the thread pool is done, and
// each change waits for the render of the one before.
inline bool waitForFilledSurfaces(const QWidget &window)
{
    const QList<SurfacePresenter *> presenters = window.findChildren<SurfacePresenter *>();
    return QTest::qWaitFor(
        [&presenters] {
            return std::all_of(presenters.cbegin(), presenters.cend(),
                               [](const SurfacePresenter *presenter) { return presenter->isSettled(); });
        },
        windowTimeoutMs);
}

// Waits until every window's surfaces show their last fills and every shown
// 3-D graph has drawn a frame after this call: a screen grab then shows what
// they hold (a widget grab leaves them empty).
inline bool waitForDrawnGraphs()
{
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (!waitForFilledSurfaces(*widget))
            return false;
    }
    class FrameWatch : public QObject
    {
    public:
        int pending = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::UpdateRequest && watched->property("waitingForFrame").toBool()) {
                watched->setProperty("waitingForFrame", false);
                --pending;
            }
            return false;
        }
    } watch;
    QList<QWindow *> graphs;
    for (QWindow *candidate : QGuiApplication::allWindows()) {
        if (candidate->inherits("QtDataVisualization::QAbstract3DGraph") || candidate->inherits("QAbstract3DGraph")) {
            if (!candidate->isExposed())
                continue;
            candidate->setProperty("waitingForFrame", true);
            candidate->installEventFilter(&watch);
            graphs << candidate;
            ++watch.pending;
            candidate->requestUpdate();
        }
    }
    const bool drawn = QTest::qWaitFor([&watch] { return watch.pending == 0; }, windowTimeoutMs);
    // The graph draws in its own handler, after the filter saw the request.
    QCoreApplication::processEvents();
    for (QWindow *graph : graphs) {
        graph->removeEventFilter(&watch);
        graph->setProperty("waitingForFrame", QVariant());
    }
    return drawn;
}

// The batch dialog the window keeps (built once, without parent).
inline StackDialogWidget *batchDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<StackDialogWidget *>(widget))
            return dialog;
    }
    return nullptr;
}

// Checks "set fixed radius" in the batch dialog with radius, which key A
// and a batch then take; the guard unchecks it and puts the value back.
[[nodiscard]] inline auto fixedRadius(int radius)
{
    StackDialogWidget *dialog = batchDialog();
    auto *fixed = dialog ? dialog->findChild<QCheckBox *>("checkBox_fixradius") : nullptr;
    auto *value = dialog ? dialog->findChild<QSpinBox *>("spinBox_fixrad") : nullptr;
    const int previous = value ? value->value() : 0;
    if (fixed && value) {
        if (!fixed->isChecked())
            fixed->click();
        value->setValue(radius);
    }
    return qScopeGuard([fixed, value, previous] {
        if (!fixed || !value)
            return;
        if (fixed->isChecked())
            fixed->click();
        value->setValue(previous);
    });
}

// The progress window of work that runs (a centre scan's), while one shows.
inline ProgressDialog *progressWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ProgressDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Acts on the next progress window of that title as it is shown, while the
// returned watch lives.
[[nodiscard]] inline std::unique_ptr<KalvorTest::ModalWatch> whenProgressWindow(const QString &title,
                                                                                std::function<void(QDialog *)> act)
{
    return std::make_unique<KalvorTest::ModalWatch>(
        [title](QWidget *widget) { return qobject_cast<ProgressDialog *>(widget) && widget->windowTitle() == title; },
        [act](QWidget *widget) { act(static_cast<QDialog *>(widget)); }, true, KalvorTest::ModalWatch::Modality::Any);
}

// Opens the batch dialog from its menu entry as the user does; fill runs once
// it is shown and ends by closing it (Run or Cancel). Message boxes that come
// up meanwhile get the answers planAnswers plans (BoxAnswerer::answerNext),
// in order, then OK, and are returned as "title: text"; other dialogs (the
// centre scan's progress) are handed to otherDialog as they are shown.
inline QStringList runBatchDialog(MainWindow &window, const std::function<void(StackDialogWidget *)> &fill,
                                  const std::function<void(QWidget *)> &otherDialog = {},
                                  const std::function<void(KalvorTest::BoxAnswerer &)> &planAnswers = {})
{
    QAction *action = menuAction(window, "Process ring", "&Process Batch");
    if (!action)
        return {QStringLiteral("no batch menu entry")};
    KalvorTest::BoxAnswerer boxes;
    if (planAnswers)
        planAnswers(boxes);
    const auto dialogWatch = KalvorTest::whenModal<StackDialogWidget>(fill);
    std::unique_ptr<KalvorTest::ModalWatch> otherWatch;
    if (otherDialog) {
        otherWatch = std::make_unique<KalvorTest::ModalWatch>(
            [](QWidget *widget) {
                return qobject_cast<QDialog *>(widget) && !qobject_cast<QMessageBox *>(widget)
                    && !qobject_cast<StackDialogWidget *>(widget);
            },
            otherDialog, false, KalvorTest::ModalWatch::Modality::Any);
    }
    action->trigger();
    return boxes.summaries();
}

// What the engine is given for one measurement, written out field by field as
// each control's value reaches it, and built by the tests themselves: not
// through the window's own translation (MeasurementSettings), so that a fault
// there shows against it. The start values are those the window's controls
// start with.
struct EngineRecipe
{
    double ringStep = 1.0;
    int gridSize = 3; // 2 x nbh + 1
    int subpx = 5;
    int sleRings = 5;
    double circleSleStep = 1.0;
    int circleSleMax = 10;
    int circleSleOffset = 180;
    SiemensStarData::Interpolation interpolation = SiemensStarData::Bilinear;
    bool homography = false;
    double plotXMax = 1.2;
    double plotYMax = 1.2;
    // Ring count, region, gsd, n-factor rule, scan grid and reference levels.
    MeasureOptions options;

    void applyTo(SiemensStarAnalyzer &analyzer) const
    {
        analyzer.ringStep = ringStep;
        analyzer.gridSize = gridSize;
        analyzer.subpx = subpx;
        analyzer.sleRings = sleRings;
        analyzer.cSLEStep = circleSleStep;
        analyzer.cSLEMax = circleSleMax;
        analyzer.cSLEOffset = circleSleOffset;
        analyzer.useNearest = interpolation == SiemensStarData::Nearest;
        analyzer.useBilinear = interpolation == SiemensStarData::Bilinear;
        analyzer.useBicubic = interpolation == SiemensStarData::Bicubic;
        analyzer.useHomography = homography;
        analyzer.data->plotXMax = plotXMax;
        analyzer.data->plotYMax = plotYMax;
    }
};

// The recipe of the controls as they stand, for a region of roiSize pixels:
// every box and button read by its name and taken where the engine takes it.
inline EngineRecipe recipeOfControls(MainWindow &window, int roiSize)
{
    const auto intValue = [&window](const char *name) { return control<QSpinBox>(window, name)->value(); };
    const auto doubleValue = [&window](const char *name) { return control<QDoubleSpinBox>(window, name)->value(); };
    const auto checked = [&window](const char *name) { return control<QPushButton>(window, name)->isChecked(); };
    EngineRecipe recipe;
    recipe.ringStep = doubleValue("ringStepBox");
    recipe.gridSize = 2 * intValue("nbhBox") + 1;
    recipe.subpx = intValue("subpxBox");
    recipe.sleRings = intValue("sleRingsBox");
    recipe.circleSleStep = doubleValue("cSLEStepBox");
    recipe.circleSleMax = intValue("cSLEMaxBox");
    recipe.circleSleOffset = intValue("cSLEOffsetBox");
    recipe.interpolation = checked("nearestButton") ? SiemensStarData::Nearest
        : checked("bicubicButton")                  ? SiemensStarData::Bicubic
                                                    : SiemensStarData::Bilinear;
    recipe.homography = checked("homographyButton");
    recipe.plotXMax = doubleValue("xMaxBox");
    recipe.plotYMax = doubleValue("yMaxBox");
    MeasureOptions &options = recipe.options;
    options.ringCount = intValue("ringCountBox");
    options.roiHalf = roiSize / 2;
    options.gsd = float(doubleValue("gsdBox"));
    options.nFactorRule = checked("nFactorEqualOneButton") ? NFactorRule::One
        : checked("extNormButton")                         ? NFactorRule::ReferenceLevels
                                                           : NFactorRule::OutermostRing;
    options.neighbourhood = intValue("nbhBox");
    options.subpx = recipe.subpx;
    options.sleRings = recipe.sleRings;
    options.referenceMax = {double(intValue("rMaxBox")), double(intValue("gMaxBox")), double(intValue("bMaxBox"))};
    options.referenceMin = {double(intValue("rMinBox")), double(intValue("gMinBox")), double(intValue("bMinBox"))};
    return recipe;
}

// The engine alone on the image file, measured at the point as the window's
// session measures it: the recipe applied, the centre refined unless a fixed
// radius is given, the external markers (for the homography) set when given.
struct EngineRun
{
    SiemensStarAnalyzer analyzer;
    MeasureStatus status = MeasureStatus::NoImage;
};
inline std::unique_ptr<EngineRun> measureDirectly(const QString &path, const QPointF &point, const EngineRecipe &recipe,
                                                  std::optional<double> fixedRadius = std::nullopt,
                                                  std::optional<std::array<QPointF, 4>> markers = std::nullopt)
{
    auto run = std::make_unique<EngineRun>();
    run->analyzer.setImage(QuorImage(path, nullptr).toWorkingRgb());
    run->analyzer.initData();
    recipe.applyTo(run->analyzer);
    run->analyzer.data->externalMarkers.fill(QPointF(-1, -1));
    if (markers)
        run->analyzer.data->externalMarkers = *markers;
    run->analyzer.fixedRadius = fixedRadius.has_value();
    run->analyzer.fixedRadiusValue = fixedRadius.value_or(-1);
    run->status = run->analyzer.measureAt(point, recipe.options);
    return run;
}

// The same with the controls' start values and ringCount rings in a region
// of twice as many pixels, sampled around the point itself.
inline std::unique_ptr<EngineRun> measureDirectly(const QString &path, const QPointF &point, int ringCount,
                                                  NFactorRule rule = NFactorRule::OutermostRing)
{
    EngineRecipe recipe;
    recipe.options.ringCount = ringCount;
    recipe.options.roiHalf = ringCount;
    recipe.options.gsd = 50.0f;
    recipe.options.nFactorRule = rule;
    recipe.options.neighbourhood = 1;
    recipe.options.subpx = recipe.subpx;
    recipe.options.sleRings = recipe.sleRings;
    recipe.options.referenceMax = {65535, 0, 0};
    recipe.options.referenceMin = {0, 0, 0};
    auto run = std::make_unique<EngineRun>();
    run->analyzer.setImage(QuorImage(path, nullptr).toWorkingRgb());
    run->analyzer.initData();
    recipe.applyTo(run->analyzer);
    run->analyzer.fixedRadius = true;
    run->status = run->analyzer.measureAt(point, recipe.options);
    return run;
}

} // namespace WindowDriver
