/*
 * Builds the window's menu entries, tool bars, shortcuts and status labels and connects them to
 * the methods that do the work. createMenus has to run before createToolBars, because it makes the
 * plots tool bar to which the latter adds the measurement controls. The controls, the view, the
 * help menu and the position for the process menu must exist by the time they are used here. Keys
 * are bound in two places, on menu entries and on the text-less actions of createShortcutActions.
 */
#include "app/ApplicationSettings.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/PlotPainting.h"
#include "app/StatusMessageRoom.h"
#include "app/SteadyPicture.h"

#include <QAbstractSpinBox>
#include <QDesktopServices>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

#include <array>
#include <utility>

void MainWindow::createMenus()
{
    // The menu has no parent and belongs to d; insertMenu() places it in the menu bar without
    // taking it over.
    d->processRingMenu = std::make_unique<QMenu>(tr("Process ring"));
    QMenu *menu = d->processRingMenu.get();
    menuBar()->insertMenu(windowMenuAction, menu);

    // The menu owns the actions it creates. An entry without the last argument gets no key.
    const auto add = [menu](const char *icon, const QString &text, const QKeySequence &shortcut = QKeySequence()) {
        return menu->addAction(QIcon(QString::fromLatin1(icon)), text, shortcut);
    };
    QAction *plotMTFAction = add(":/SiemensStar.ico", tr("&Plot MTF"));
    // Same redraws the plot where it stands, in place of the Down and Up that the arrow keys pass
    // in keyPressEvent.
    connect(plotMTFAction, &QAction::triggered, this, [this] { plotMTF(Same); });
    QAction *plotSLEAction = add(":/SLE.ico", tr("&Plot SLE"));
    connect(plotSLEAction, &QAction::triggered, this, [this] { plotSLE(Same); });
    QAction *plotFFTAction = add(":/OutlineBarChart.ico", tr("&Plot FFT"));
    connect(plotFFTAction, &QAction::triggered, this, [this] { plotFFT(Same); });
    QAction *processBatchAction = add(":/Stack_gray.ico", tr("&Process Batch"));
    connect(processBatchAction, &QAction::triggered, this, &MainWindow::openBatchdialog);
    // Its key X is bound in createShortcutActions. Bound here as well, the key would be ambiguous
    // to Qt and trigger neither action.
    QAction *exportProtocolAction = add(":/Export.ico", tr("&Export Protocol"));
    connect(exportProtocolAction, &QAction::triggered, this, &MainWindow::exportProtocol);
    QAction *blurAction = add(":/SiemensStarBlur.ico", tr("&Blur Img"));
    connect(blurAction, &QAction::triggered, this, &MainWindow::blurImage);
    QAction *psfAroundCenterAction = add(":/3dPlot.ico", tr("&Get PSF around center"), QKeySequence(Qt::Key_V));
    // The lambda fixes the argument at false, so that the checked flag of triggered() does not
    // fill it.
    connect(psfAroundCenterAction, &QAction::triggered, this, [this] { getPSFandPhaseAroundCenter(false); });
    QAction *plotLinesAction = add(":/LSD.ico", tr("&Plot Lines (OpenCV-LSD)"), QKeySequence(Qt::Key_O));
    connect(plotLinesAction, &QAction::triggered, this, &MainWindow::draw_CenterImageLines);

    QAction *helpAction = new QAction(tr("&Help"), this);
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    connect(helpAction, &QAction::triggered, this, &MainWindow::ShowShortcuts);
    helpMenu->addAction(helpAction);

    // The first tool bar repeats the menu's entries; the measurement
    // controls follow them (createToolBars).
    d->plotsToolBar = addToolBar(tr("Plots"));
    // QMainWindow::saveState() and restoreState() tell tool bars apart by object name, so a bar
    // needs a name of its own, and a changed title changes it.
    d->plotsToolBar->setObjectName(d->plotsToolBar->windowTitle());
    d->plotsToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // These are the same action objects as in the menu, so a changed text, icon or enabled state
    // shows in both places.
    d->plotsToolBar->addActions({plotLinesAction, plotMTFAction, plotSLEAction, plotFFTAction, processBatchAction,
                                 exportProtocolAction, blurAction, psfAroundCenterAction});
}

void MainWindow::createShortcutActions()
{
    // Text-less actions of the window itself, so that their keys work wherever
    // the focus is inside the window.
    const auto add = [this](const QKeySequence &shortcut, auto slot) {
        // The window is the parent and deletes the action. The slot is a template parameter, so
        // any method that fits triggered() can be passed.
        auto *action = new QAction(this);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, slot);
        // Without this the key would do nothing: Qt heeds an action's shortcut once the action has
        // been added to a widget.
        addAction(action);
    };
    add(QKeySequence(Qt::Key_L), &MainWindow::toggleExtLines);
    // Qt matches shortcuts before it delivers a key press. Hence these combinations do not reach
    // keyPressEvent, which looks at the digits without their modifiers, and a plain C, 1, 2 or 3
    // must not be bound here, or its handling there would end.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1), &MainWindow::drawMeasurements);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2), &MainWindow::draw_PSFmesh);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_3), &MainWindow::draw_QualityMesh);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_4), &MainWindow::drawInterpolatedQuality);
    add(QKeySequence(Qt::Key_Q), &MainWindow::clearOverlay);
    add(QKeySequence(Qt::Key_E), &MainWindow::switchPlotWireframeMTF2D);
    add(QKeySequence(Qt::Key_N), &MainWindow::plot_SLE_NBH);
    add(QKeySequence(Qt::Key_M), &MainWindow::draw_CenterExternalMarker);
    add(QKeySequence(Qt::Key_X), &MainWindow::exportProtocol);
    add(QKeySequence(Qt::Key_A), &MainWindow::findStarautomatically);
    add(QKeySequence(Qt::Key_P), &MainWindow::plotMTF_vis);
    add(QKeySequence(Qt::Key_W), &MainWindow::switchPlotWireframePhase);
}

void MainWindow::createToolBars()
{
    using C = MeasurementControls;
    MeasurementControls *controls = d->controls;

    // The order in each list is the order on the bar. addWidget() makes the bar the parent of the
    // control, so a control can stand on one bar at a time.
    for (C::Box box : {C::RingCount, C::RingStep, C::XMax, C::YMax, C::Nbh, C::Subpx})
        d->plotsToolBar->addWidget(controls->box(box));
    d->plotsToolBar->addWidget(controls->button(C::Homography));
    for (C::Box box : {C::Gsd, C::Sigma})
        d->plotsToolBar->addWidget(controls->box(box));

    d->interpolationToolBar = new QToolBar;
    // The title has to be set before the object name is taken from it below.
    d->interpolationToolBar->setWindowTitle(tr("Interpolation methods"));
    addToolBar(Qt::LeftToolBarArea, d->interpolationToolBar);
    d->interpolationToolBar->setObjectName(d->interpolationToolBar->windowTitle());
    for (C::Button button : {C::Nearest, C::Bilinear, C::Bicubic})
        d->interpolationToolBar->addWidget(controls->button(button));
    // The lower and upper reference of each channel stand side by side, in the order red, green,
    // blue.
    for (C::Box box : {C::RMin, C::RMax, C::GMin, C::GMax, C::BMin, C::BMax})
        d->interpolationToolBar->addWidget(controls->box(box));
    for (C::Button button :
         {C::ExtNorm, C::NFactorEqualOne, C::BaseWave, C::BasePeaks, C::PhaseShift, C::EsfAntiAliased})
        d->interpolationToolBar->addWidget(controls->button(button));
    for (C::Box box : {C::SleRings, C::CircleSleMax, C::CircleSleOffset, C::CircleSleStep})
        d->interpolationToolBar->addWidget(controls->box(box));
}

void MainWindow::createStatusLabels()
{
    const std::array<std::pair<QLabel *, const char *>, 5> labels{{{&d->positionLabel, "positionLabel"},
                                                                   {&d->pixelValueLabel, "pixelValueLabel"},
                                                                   {&d->warningLabel, "warningLabel"},
                                                                   {&d->clickLabel, "clickLabel"},
                                                                   {&d->centerLabel, "centerLabel"}}};
    QList<QWidget *> readOuts;
    for (const auto &[label, name] : labels) {
        label->setObjectName(QString::fromLatin1(name));
        // Keeps the labels from shrinking with short texts. The five together claim at least 1000
        // pixels of the bar.
        label->setMinimumWidth(200);
        // Permanent widgets stay visible while showMessage() shows a text; ordinary ones would be
        // hidden by it.
        statusBar()->addPermanentWidget(label, 0);
        readOuts.append(label);
    }
    // Created after the loop, since it needs the complete list of read-outs.
    new StatusMessageRoom(statusBar(), readOuts);
    // The notes take a line each: the bar's height follows them.
    new SteadyPicture(*statusBar(), *d->mtfView);
    // The colour comes from the plot painting code, so that the notes here and the warning colour
    // there stay the same.
    d->warningLabel.setStyleSheet(
        QStringLiteral("QLabel { color : %1; font-weight : bold; }").arg(PlotPainting::warningColor.name()));
}

void MainWindow::addUpdateActions()
{
    // Without the frame's help feature there is no help separator, and the
    // null position means the end of the menu.
    helpMenu->insertSeparator(helpMenuSeparator);
    // The actions have no parent and belong to d, as insertAction() does not take them over.
    d->checkForUpdatesAction =
        std::make_unique<QAction>(QIcon(QStringLiteral(":/UpdateCheck.ico")), tr("Check for Updates"));
    // The fixed true matters: triggered() sends false for an action that cannot be checked.
    connect(d->checkForUpdatesAction.get(), &QAction::triggered, this, [this] { checkForUpdates(true); });
    // Both entries go in front of the same separator, so they stand in the order of the calls: the
    // update check first, then the website. At the end of the menu the order is the same.
    helpMenu->insertAction(helpMenuSeparator, d->checkForUpdatesAction.get());
    d->websiteAction = std::make_unique<QAction>(QIcon(QStringLiteral(":/World.ico")), tr("Vornak Kalvor Website"));
    connect(d->websiteAction.get(), &QAction::triggered, this, [] { QDesktopServices::openUrl(QUrl(websiteUrl)); });
    helpMenu->insertAction(helpMenuSeparator, d->websiteAction.get());
}
