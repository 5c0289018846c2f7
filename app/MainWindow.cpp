#include "app/MainWindow.h"

#include "app/ApplicationSettings.h"
#include "app/BatchRun.h"
#include "app/CenterScanTask.h"
#include "app/HistogramPresenter.h"
#include "app/MTFView.h"
#include "app/MainWindowPrivate.h"
#include "app/OverlayPresenter.h"
#include "app/PlotPresenter.h"
#include "app/ResultLine.h"
#include "app/SurfacePresenter.h"
#include "app/UpdateCheck.h"
#include "app/WorkInputGate.h"
#include "framework/core/BackgroundWork.h"
#include "framework/core/Logger.h"
#include "framework/frame/LogWidget.h"

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStatusBar>

namespace {

// The view is fitted to the picture at the first show of the process only;
// later shows (after minimising) keep what the user zoomed to.
bool firstShowDone = false;

constexpr int resizeSettleMs = 100;

} // namespace

MainWindowPrivate::MainWindowPrivate()
{
    resizeTimer.setSingleShot(true);
}

void MainWindow::PrivateDeleter::operator()(MainWindowPrivate *record) const
{
    delete record;
}

MainWindow::MainWindow()
    : ZelMainWindow(
        Features(Feature_Open | Feature_SettingsDialog | Feature_AcceptDrops | Feature_KeepGeometry | Feature_LogDock),
        QStringLiteral("Kalvor"),
        {Author(QStringLiteral("Kalvor developers"), QStringLiteral("kalvor@vornak.invalid")),
         Author(QStringLiteral("Vornak support"), QStringLiteral("support@vornak.invalid"))},
        tr("Determines the spatial resolution of optical systems from a photograph of a Siemens star."))
    , d(new MainWindowPrivate)
{
    // The icons live in this static library; nothing else would pull them in.
    Q_INIT_RESOURCE(app);
    setWindowIcon(QIcon(QStringLiteral(":/SiemensStar.ico")));

    d->mtfView = new MTFView;
    d->mtfView->roiSize = 84;
    d->mtfView->circle = true;
    setCentralWidget(d->mtfView);

    d->imageItem = new QGraphicsPixmapItem;
    d->mtfView->scene()->addItem(d->imageItem);
    d->mtfView->setMaximumTargetArea(d->imageItem->boundingRect());
    d->mtfView->setAnimatedZoom(true);
    d->mtfView->setPointingModeCrossHairCursorEnabled(false);
    QFont fieldFont(QStringLiteral("Arial"), 18);
    fieldFont.setWeight(QFont::Black);
    d->mtfView->setFieldFont(fieldFont);

    createMenus();
    createShortcutActions();
    d->controls = new MeasurementControls(this);
    d->session = new MeasurementSession(this);
    d->session->applySettings(d->controls->settings());
    d->inputGate = new WorkInputGate(*this, *d->mtfView, *d->controls, logWidget);
    d->overlays = new OverlayPresenter(*d->session, d->mtfView, d->imageItem, this);
    // Before the presenters: a measurement's read-outs are reset first, then
    // the presenters draw.
    connectSession();
    d->plots = new PlotPresenter(*d->session, *d->overlays, *d->controls, this);
    d->surfaces = new SurfacePresenter(*d->session, this);
    d->histogram = new HistogramPresenter(*d->session, *d->overlays, this);
    d->resultLine = new ResultLine(*d->session, this);
    // After the presenters: what the user asked for is reported once the
    // plots show it, and before what waited for the work acts.
    connect(d->session, &MeasurementSession::measured, this, &MainWindow::reportAskedMeasurement);
    createToolBars();
    connectControls();
    createBatchDialog();
    createDocks();
    // The picture first: the graphs' first render takes about a second. A
    // start with a file reads it on the pool while the window shows itself:
    // the view's first paint is then an empty one.
    d->surfaces->holdGraphsUntilPainted(
        d->mtfView->viewport(), [this] { return !d->session->isOpening() || !d->imageItem->pixmap().isNull(); });
    createStatusLabels();

    connect(d->mtfView, &ZoomView::mousePosChanged, this, &MainWindow::onMousePosChanged);
    // Queued: the view handles the press to its end (it starts a hand drag)
    // before a click's work runs. A measurement inside the press handler lets
    // the release arrive in the work's event loop before the press has
    // started the drag, which then never ends and pans with every move.
    connect(d->mtfView, &ZoomView::clicked, this, &MainWindow::onMouseClick, Qt::QueuedConnection);
    d->mtfView->setMode(ZoomView::ModePointing, -2);

    connect(&d->resizeTimer, &QTimer::timeout, this, &MainWindow::onResizeTimeout);

    LogStream(Log::Info) << "... press 'F1' for help and shortcut menu";

    d->updateCheck = new UpdateCheck(this);
    connect(d->updateCheck, &UpdateCheck::answered, this, &MainWindow::onCheckForUpdatesFinished);
    addUpdateActions();
    scheduleUpdateCheck();
}

MainWindow::~MainWindow() = default;

void MainWindow::scheduleUpdateCheck()
{
    if (!isUpdateCheckDue(lastCheckForUpdatesTime.value(), QDateTime::currentDateTime()))
        return;
    // A child timer rather than a bare single shot, so that it ends with the window.
    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("updateCheckTimer"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        checkForUpdates(false);
    });
    timer->start(1000);
}

void MainWindow::showEvent(QShowEvent *event)
{
    if (!firstShowDone) {
        firstShowDone = true;
        // The histogram's clipping bars ask for all the height there is; left
        // to that, the plots below it shrink to slivers. A stored layout,
        // restored by the frame after this, takes precedence.
        const int height = this->height();
        resizeDocks({d->histogramDock, d->signalPlotDock, d->mtfPlotDock},
                    {height * 18 / 100, height * 30 / 100, height * 40 / 100}, Qt::Vertical);
        if (!d->imageItem->boundingRect().isEmpty()) {
            d->mtfView->fitInView(d->imageItem, Qt::KeepAspectRatio);
            d->mtfView->snapToNextScaleStep(ZoomView::SnapDown);
        }
    }
    ZelMainWindow::showEvent(event);
}

void MainWindow::connectSession()
{
    using Work = WorkInputGate::Work;
    // The window's "Center Scan" dialog shows engine work that takes a
    // while, which runs on a pool thread meanwhile. During a batch the
    // window keeps the keyboard: a stray key must not end a run of many
    // minutes.
    d->session->setWorkRunner([this](const std::function<void(ProgressReporter &)> &work) {
        const WorkInputGate::Scope scope = d->inputGate->enter(Work::CentreScan);
        return CenterScanTask::runBesideWindow(work, *this,
                                               d->batch->isRunning() ? CenterScanTask::Keyboard::LeftToWindow
                                                                     : CenterScanTask::Keyboard::EscapeCancels);
    });
    // A 24-megapixel file takes a few hundred milliseconds to read.
    d->session->setReadRunner([this](const std::function<void()> &work) {
        const WorkInputGate::Scope scope = d->inputGate->enter(Work::Opening);
        BackgroundWork::runWhileAnsweringInput(work);
    });
    // A measurement with a thousand rings takes seconds, most take less than a
    // frame: no dialog, but the window paints and answers the user's input.
    d->session->setMeasureRunner([this](const std::function<void()> &work) {
        const WorkInputGate::Scope scope = d->inputGate->enter(Work::Measurement);
        BackgroundWork::runWhileAnsweringInput(work);
    });
    connect(d->session, &MeasurementSession::opened, this, &MainWindow::onOpened);
    // A message about the work before (no star, a cancelled scan) is stale
    // once a new measurement stands; the work that failed shows its own after.
    connect(d->session, &MeasurementSession::measured, statusBar(), &QStatusBar::clearMessage);
    connect(d->session, &MeasurementSession::measured, this, &MainWindow::onMeasured);
    connect(d->session, &MeasurementSession::heldChanged, this, &MainWindow::onSessionHeld);
}

void MainWindow::onSessionHeld(bool held)
{
    d->controls->setHeld(held);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    if (d->session->hasMeasurement()) {
        d->mtfView->clearFields();
        d->resizeTimer.start(resizeSettleMs);
    }
    ZelMainWindow::resizeEvent(event);
}

void MainWindow::onResizeTimeout()
{
    d->plots->redrawForResize();
}

FileTypes MainWindow::fileTypes()
{
    FileTypes types;
    types.types.insert(tr("Images"),
                       {QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("png"), QStringLiteral("jpg"),
                        QStringLiteral("jpeg"), QStringLiteral("bif"), QStringLiteral("orva")});
    types.folders = false;
    return types;
}

const SiemensStarAnalyzer &MainWindow::analyzer() const
{
    return d->session->analyzer();
}

MeasurementSession &MainWindow::session() const
{
    return *d->session;
}
