// ZelMainWindow: the start-up pass and the first show.

#include "framework/core/Logger.h"
#include "framework/core/ShellIntegration.h"
#include "framework/frame/CrashReport.h"
#include "framework/frame/CrashReportPrompt.h"
#include "framework/frame/ZelMainWindow.h"
#include "framework/frame/ZelMainWindowPrivate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>

namespace ZelMainWindowStartup {
bool startupPassDone = false;
bool firstShowPending = true;
} // namespace ZelMainWindowStartup

void ZelMainWindow::showMainWindow()
{
    if ((features & Feature_CrashHandler) && CrashReport::isRequested(startupArguments())) {
        runCrashReportMode();
        return;
    }
    if (!ZelMainWindowStartup::startupPassDone) {
        processStartup();
        ZelMainWindowStartup::startupPassDone = true;
    }
    if (!frameSettings()->contains(d->startupBehavior.key())) {
        show();
        return;
    }
    switch (d->startupBehavior.value()) {
    case NamedEnum::Startup_Minimized:
        // Only a tray icon can bring a window back that was never shown.
        if (trayIcon)
            return;
        show();
        showMinimized();
        return;
    case NamedEnum::Startup_Fullscreen:
        show();
        if (fullScreenAction)
            fullScreenAction->trigger();
        return;
    default: // Startup_Normal, and values only a hand-edited store can hold
        show();
        return;
    }
}

void ZelMainWindow::runCrashReportMode()
{
    // The crashed run's arguments belong to the restart, not to this run: no
    // start-up pass, no window. A crash of the report mode itself must not
    // start yet another one.
    d->crashHandler.reset();
    const int exitCode = CrashReportPrompt::run(startupArguments());
    // Queued: it ends the program's event loop once that runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

QStringList ZelMainWindow::startupArguments() const
{
    return QCoreApplication::arguments();
}

void ZelMainWindow::processStartup()
{
    updateMenus();

    QStringList changedKeys;
    for (int scope : {AbstractZelSetting::UserAppScope, AbstractZelSetting::UserOrgScope,
                      AbstractZelSetting::SystemAppScope, AbstractZelSetting::SystemOrgScope})
        changedKeys += writeDefaultSettings(defaultRegistry(scope), scope);
    if (!changedKeys.isEmpty())
        settingsKeysChanged(changedKeys);

    if (qEnvironmentVariableIsEmpty(noShellRegistrationVariable))
        registerApplication(supportedExtensions(7));

    if (features & Feature_NewFile)
        onNewFile();

    QStringList arguments = startupArguments();
    if (!arguments.isEmpty()) {
        LogStream(Log::Trace) << "Calling" << arguments.first() << "with arguments:";
        for (qsizetype i = 1; i < arguments.size(); ++i)
            LogStream(Log::Trace) << "    " << arguments.at(i);
        arguments.removeFirst();
    }
    if (!arguments.isEmpty())
        openStartupArguments(arguments);

    updateMenuVisibility();
}

void ZelMainWindow::openStartupArguments(const QStringList &arguments)
{
    // Relative paths are taken against the working folder now, before it can change.
    QStringList paths;
    for (const QString &path : localPathsOnly(arguments))
        paths.append(QFileInfo(path).absoluteFilePath());
    if (paths.isEmpty())
        return;
    if ((features & Feature_Open) && paths.size() == 1 && openFileTypes().accepts(paths.first())) {
        QMetaObject::invokeMethod(this, "openSDI", Qt::QueuedConnection, Q_ARG(QString, paths.first()));
        return;
    }
    // A file list named alone is expanded as a dropped one would be.
    if (paths.size() == 1 && paths.first().toLower().endsWith(QStringLiteral(".flist")))
        paths = localPathsOnly(readFileList(paths.first()));
    QMetaObject::invokeMethod(this, "handleDroppedFiles", Qt::QueuedConnection, Q_ARG(QStringList, paths));
}

void ZelMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!ZelMainWindowStartup::firstShowPending)
        return;
    ZelMainWindowStartup::firstShowPending = false;

    if (features & Feature_KeepGeometry) {
        const QByteArray geometry = mainWindowGeometrySetting.value();
        if (!geometry.isEmpty())
            restoreGeometry(geometry);
        const QByteArray state = mainWindowStateSetting.value();
        if (!state.isEmpty())
            restoreState(state, 0);
        statusBar()->setVisible(showStatusBarSetting.value());
    }

    buildWindowMenu();

    if (openLastFileOnStartupSetting.value() && startupArguments().size() <= 1 && recentFilesMenu
        && !recentFilesMenu->isEmpty()) {
        QAction *mostRecent = recentFilesMenu->actions().first();
        QMetaObject::invokeMethod(mostRecent, &QAction::trigger, Qt::QueuedConnection);
    }
}
