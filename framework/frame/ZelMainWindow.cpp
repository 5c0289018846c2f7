/*
 * Puts together an application's main window from a set of feature flags and supplies the default
 * behaviour behind it. The constructor sets the application's identity, creates the private data
 * with its settings, then builds menus, tool bar, docks and tray icon block by block, where later
 * blocks use what earlier ones made. Members of a feature that is switched off are not created
 * here. The open, save and edit functions at the end are defaults that do nothing or report
 * failure. The destructor cuts the children's connections to the window before the base classes
 * delete them.
 */
#include "framework/frame/ZelMainWindow.h"

#include "framework/core/Logger.h"
#include "framework/core/SettingsStore.h"
#include "framework/core/Version.h"
#include "framework/frame/AutoStart.h"
#include "framework/frame/LogWidget.h"
#include "framework/frame/ZelMainWindowPrivate.h"
#include "framework/widgets/ActionFactory.h"

#include <QApplication>
#include <QCommonStyle>
#include <QDesktopServices>
#include <QDockWidget>
#include <QImageReader>
#include <QMenuBar>
#include <QStandardPaths>
#include <QToolBar>
#include <QUndoStack>
#include <QUndoView>

ZelSetting<QByteArray> mainWindowGeometrySetting(QStringLiteral(".__KEEP__mainwindow_geometry"), QByteArray(),
                                                 AbstractZelSetting::UserAppScope);
ZelSetting<QByteArray> mainWindowStateSetting(QStringLiteral(".__KEEP__mainwindow_state"), QByteArray(),
                                              AbstractZelSetting::UserAppScope);
ZelSetting<bool> showStatusBarSetting(QStringLiteral(".showStatusBar"), true, AbstractZelSetting::UserAppScope);
// Stored as a plain int and cast back to Log::LogLevel when the log dock is built.
ZelSetting<int> minLogLevelSetting(QStringLiteral(".minLogLevel"), Log::Info, AbstractZelSetting::UserAppScope);
// The constructor reads this once, as one of its last steps.
ZelSetting<bool> darkThemeSetting(QStringLiteral("Startup/[bool]Dark theme"), false, AbstractZelSetting::UserAppScope);
ZelSetting<bool> openLastFileOnStartupSetting(QStringLiteral("Startup/[bool]Open last file on startup"), false,
                                              AbstractZelSetting::UserAppScope);

namespace {

// Takes the icon from QCommonStyle and not from the application's style, so the symbols do not
// depend on the style in use. The returned QIcon shares its data by reference count and outlives
// the local style object.
QIcon standardIcon(QStyle::StandardPixmap pixmap)
{
    QCommonStyle style;
    return style.standardIcon(pixmap);
}

} // namespace

// Outside the anonymous namespace: the macro declares the resource's initialiser.
static void registerFrameResources()
{
    // The static local runs the initialiser once, however many windows are built. It has to happen
    // before the first ":/" icon path is used.
    static const bool registered = [] {
        Q_INIT_RESOURCE(frame);
        return true;
    }();
    Q_UNUSED(registered);
}

// The values given here are defaults, for when nothing is stored yet. The one for autoStart is
// taken from the system, so the setting starts out agreeing with whether the link exists; lastFile
// starts at the desktop folder.
ZelMainWindowPrivate::ZelMainWindowPrivate()
    : startupBehavior(QStringLiteral("Startup/Startup Behavior"), NamedEnum::Startup_Normal,
                      AbstractZelSetting::UserAppScope)
    , autoStart(QStringLiteral("Startup/[bool]Startup with Windows"), autoStartLinkExists(),
                AbstractZelSetting::UserAppScope)
    , showLogWidgetOnError(QStringLiteral(".showLogWidgetOnError"), true, AbstractZelSetting::UserAppScope)
    , iconSize(QStringLiteral(".icon size"), 32, AbstractZelSetting::UserAppScope)
    , iconTextVisible(QStringLiteral(".icon text visible"), true, AbstractZelSetting::UserAppScope)
    , lastFile(QStringLiteral(".lastFile"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
               AbstractZelSetting::UserAppScope)
{}

// Deleting needs the complete type, which is known here through ZelMainWindowPrivate.h.
void ZelMainWindow::PrivateDeleter::operator()(ZelMainWindowPrivate *d) const
{
    delete d;
}

ZelMainWindow::ZelMainWindow(Features featureSet, const QString &appName, const QList<Author> &authorList,
                             const QString &descriptionText)
    : QMainWindow(nullptr)
    , authors(authorList)
    , description(descriptionText)
    , features(featureSet.toInt())
{
    // The names come before the private data and the first use of frameSettings(): QSettings
    // objects built without explicit names, and the application-specific QStandardPaths, take
    // their locations from them.
    QCoreApplication::setOrganizationName(QStringLiteral("Vornak"));
    QCoreApplication::setApplicationName(appName);
    QCoreApplication::setApplicationVersion(versionString());
    rememberStartStyle();

    d.reset(new ZelMainWindowPrivate);
    registerFrameResources();
    setWindowIcon(QIcon(QStringLiteral(":/Vornak.ico")));
    // Version "0.0" counts as no version and leaves the bare name; otherwise a name "Editor" with
    // version "1.2" is displayed as "Editor (1.2)".
    QGuiApplication::setApplicationDisplayName(versionString() == QLatin1StringView("0.0")
                                                   ? appName
                                                   : QStringLiteral("%1 (%2)").arg(appName, versionString()));

    fileMenu = menuBar()->addMenu(tr("&File"));
    editMenu = menuBar()->addMenu(tr("&Edit"));
    viewMenu = menuBar()->addMenu(tr("&View"));
    windowMenu = menuBar()->addMenu(tr("&Window"));
    windowMenuAction = windowMenu->menuAction();
    helpMenu = menuBar()->addMenu(QStringLiteral("?"));

    // In this constructor folder mode only changes the wording of the actions; fileTypes() passes
    // the flag on.
    const bool folderMode = features & Feature_FolderMode;
    if (features & (Feature_NewFile | Feature_Open | Feature_Save)) {
        if (features & Feature_NewFile)
            newAction = createAction(fileMenu, QIcon(QStringLiteral(":/File.ico")), tr("&New"), this,
                                     &ZelMainWindow::onNewFile, QKeySequence::New);
        if (features & Feature_Open)
            openAction = createAction(fileMenu, standardIcon(QStyle::SP_DialogOpenButton),
                                      folderMode ? tr("&Open") : tr("&Open File"), this, &ZelMainWindow::openSDIDialog,
                                      QKeySequence::Open);
        if (features & Feature_Save) {
            saveAction =
                createAction(fileMenu, QIcon(QStringLiteral(":/Save.ico")), folderMode ? tr("&Save") : tr("&Save File"),
                             this, qOverload<>(&ZelMainWindow::save), QKeySequence::Save);
            // Starts disabled, since nothing has been modified yet.
            if (features & Feature_SaveOnlyWhenModified)
                saveAction->setEnabled(false);
            // Gives the title its "[*]" placeholder from the start, which Qt needs to show the
            // modified mark.
            if (!(features & Feature_NewFile))
                updateWindowTitle(QString());
            // Drops what an earlier run stored under this key, so that this run starts without it.
            frameSettings()->remove(FrameKeys::lastSaveFile);
        }
        fileToolBar = addToolBar(tr("File"));
        // QMainWindow's saveState() and restoreState() recognise tool bars and docks by object
        // name, so these names are fixed and untranslated. Changing one loses its saved position.
        fileToolBar->setObjectName(QStringLiteral("File"));
        // Copies the actions the menu holds at this moment: New, Open and Save, as far as enabled.
        // Save As is created afterwards and so appears in the menu only.
        fileToolBar->addActions(fileMenu->actions());
        if (features & Feature_Save)
            saveAsAction = createAction(fileMenu, QIcon(QStringLiteral(":/SaveAs.ico")),
                                        folderMode ? tr("&Save as") : tr("&Save File As"), this,
                                        qOverload<>(&ZelMainWindow::saveAs));
    }

    // Needs openAction and fileToolBar from the block above, which Feature_Open alone is enough to
    // enter.
    if (features & Feature_Open) {
        fileMenuSeparator = fileMenu->addSeparator();
        recentFilesMenu = fileMenu->addMenu(tr("Open recent"));
        openMenu = new QMenu(tr("Open"), this);
        QAction *openMenuAction = openMenu->menuAction();
        openMenuAction->setIcon(standardIcon(QStyle::SP_DialogOpenButton));
        const QString tip = folderMode ? tr("Open") : tr("Open File");
        openMenuAction->setToolTip(tip);
        openMenuAction->setStatusTip(tip);
        connect(openMenuAction, &QAction::triggered, this, &ZelMainWindow::openSDIDialog);
        // The menu's action takes the exact place of the plain Open action: inserted before it,
        // which is then removed. openAction stays in the File menu and keeps its shortcut;
        // clicking the new button opens the same dialog.
        fileToolBar->insertAction(openAction, openMenuAction);
        fileToolBar->removeAction(openAction);
    }

    if (features & Feature_SettingsDialog) {
        // Replaces the separator noted by the Open block, so with both features the later one,
        // above Settings, counts.
        fileMenuSeparator = fileMenu->addSeparator();
        settingsAction = createAction(fileMenu, QIcon(QStringLiteral(":/Settings.ico")), tr("&Settings"), this,
                                      &ZelMainWindow::openSettingsDialog);
    }

    // With neither Open nor Settings this separator becomes the insert point. It and the next one
    // stand side by side, but QMenu shows neighbouring separators as one by default.
    QAction *separator = fileMenu->addSeparator();
    if (!fileMenuSeparator)
        fileMenuSeparator = separator;
    fileMenuInsertPoint = fileMenuSeparator;
    fileMenu->addSeparator();
    exitAction = new QAction(standardIcon(QStyle::SP_DialogCloseButton), tr("&Exit"), this);
    exitAction->setShortcuts(QKeySequence::Quit);
    // Closes the window rather than quitting the application directly, so the usual close event is
    // still delivered.
    connect(exitAction, &QAction::triggered, this, &QWidget::close);
    fileMenu->addAction(exitAction);

    if (features & Feature_LogDock) {
        // Created without a parent; logDock->setWidget() below takes ownership.
        logWidget = new LogWidget(nullptr);
        Logger::addDelegate(logWidget);
        logWidget->setMinVisibleLogLevel(static_cast<Log::LogLevel>(minLogLevelSetting.value()));
        logDock = new QDockWidget(tr("Logs"), this);
        logDock->setObjectName(QStringLiteral("Logs"));
        logDock->setWidget(logWidget);
        addDockWidget(Qt::BottomDockWidgetArea, logDock);
        logDock->hide();
        QAction *toggle = logDock->toggleViewAction();
        addAction(toggle);
        toggle->setToolTip(tr("Logs"));
        toggle->setStatusTip(tr("Logs"));
        showLogOnErrorAction = new QAction(tr("Show Log on Error"), this);
        showLogOnErrorAction->setCheckable(true);
        // Set before toggled is connected, so the stored state causes no signal; the direct
        // showDockOnError() call below hands it to the log widget instead.
        showLogOnErrorAction->setChecked(d->showLogWidgetOnError.value());
        showLogOnErrorAction->setToolTip(showLogOnErrorAction->text());
        showLogOnErrorAction->setStatusTip(showLogOnErrorAction->text());
        connect(showLogOnErrorAction, &QAction::toggled, logWidget, &LogWidget::showDockOnError);
        logWidget->showDockOnError(d->showLogWidgetOnError.value());
    }

    if (features & Feature_UndoStack) {
        // A child of the window, so it is still alive when the destructor body below runs and may
        // emit while being deleted later.
        undoStack = new QUndoStack(this);
        undoAction = new QAction(QIcon(QStringLiteral(":/Undo.ico")), tr("Undo"), this);
        undoAction->setShortcut(QKeySequence::Undo);
        redoAction = new QAction(QIcon(QStringLiteral(":/Redo.ico")), tr("Redo"), this);
        redoAction->setShortcut(QKeySequence::Redo);
        for (QAction *action : {undoAction, redoAction}) {
            action->setToolTip(action->text());
            action->setStatusTip(action->text());
        }
        // The signals connected below report changes only, so the initial state has to be set by
        // hand.
        undoAction->setEnabled(undoStack->canUndo());
        redoAction->setEnabled(undoStack->canRedo());
        connect(undoAction, &QAction::triggered, undoStack, &QUndoStack::undo);
        connect(redoAction, &QAction::triggered, undoStack, &QUndoStack::redo);
        connect(undoStack, &QUndoStack::canUndoChanged, undoAction, &QAction::setEnabled);
        connect(undoStack, &QUndoStack::canRedoChanged, redoAction, &QAction::setEnabled);
        connect(undoStack, &QUndoStack::undoTextChanged, this, &ZelMainWindow::onUndoTextChanged);
        connect(undoStack, &QUndoStack::redoTextChanged, this, &ZelMainWindow::onRedoTextChanged);
        editMenu->addAction(undoAction);
        editMenu->addAction(redoAction);
        auto *protocolDock = new QDockWidget(tr("Protocol"), this);
        protocolDock->setObjectName(QStringLiteral("Protocol"));
        undoView = new QUndoView(undoStack, this);
        protocolDock->setWidget(undoView);
        addDockWidget(Qt::RightDockWidgetArea, protocolDock);
    }

    if (features & Feature_EditActions) {
        // The separator is needed only when Undo and Redo are already in the menu.
        if (!editMenu->isEmpty())
            editMenu->addSeparator();
        copyAction = createAction(editMenu, QIcon(QStringLiteral(":/Copy.ico")), tr("Copy"), this, &ZelMainWindow::copy,
                                  QKeySequence::Copy);
        cutAction = createAction(editMenu, QIcon(QStringLiteral(":/Cut.ico")), tr("Cut"), this, &ZelMainWindow::cut,
                                 QKeySequence::Cut);
        pasteAction = createAction(editMenu, QIcon(QStringLiteral(":/Paste.ico")), tr("Paste"), this,
                                   &ZelMainWindow::paste, QKeySequence::Paste);
    }

    // The flag alone is not enough: on a desktop without a system tray no icon is created.
    if ((features & Feature_TrayIcon) && QSystemTrayIcon::isSystemTrayAvailable())
        createTrayIcon(appName);

    if (features & Feature_HelpMenu) {
        createAction(helpMenu, QIcon(QStringLiteral(":/License.ico")), tr("&Third Party Licenses"), this,
                     &ZelMainWindow::showLicenses);
        helpMenuSeparator = helpMenu->addSeparator();
        createAction(helpMenu, QIcon(QStringLiteral(":/Qt.ico")), tr("About &Qt"), qApp, &QApplication::aboutQt);
        aboutAction = createAction(helpMenu, tr("&About %1").arg(appName), this, &ZelMainWindow::about);
    }

    if (features & Feature_AcceptDrops)
        setAcceptDrops(true);

    // Passes the window along with the listener, whose lambda captures the same pointer.
    if (features & Feature_AutoStart)
        d->autoStart.addListener([this](const QString &key) { autoStartSettingChanged(key); }, this);

    if (features & Feature_WatchFile)
        connect(&d->fileWatcher, &QFileSystemWatcher::fileChanged, this, &ZelMainWindow::promptSDIfileChanged,
                Qt::UniqueConnection);

    createPeripheryActions();

    // One number serves as both width and height; the default 32 gives 32 x 32 pixels.
    QMainWindow::setIconSize(QSize(d->iconSize.value(), d->iconSize.value()));
    setIconTextVisible(d->iconTextVisible.value());

    // "execute" is not registered: nothing shown in the program may start another program.
    QDesktopServices::setUrlHandler(QStringLiteral("view"), this, "urlHandler");

    // Only the dark theme is applied explicitly; with the setting off, applyTheme() is not called
    // here.
    if (darkThemeSetting.value())
        applyTheme(this, true);

    // In megabytes and for the whole process: QImageReader refuses an image that would need more
    // memory. At 4 bytes a pixel, 16384 x 16384 pixels come to exactly 1024.
    QImageReader::setAllocationLimit(1024);
}

ZelMainWindow::~ZelMainWindow()
{
    // Done first, so that no "view" link is delivered to a window being taken down.
    QDesktopServices::unsetUrlHandler(QStringLiteral("view"));
    // The children go only in QWidget's destructor, after this one: what they
    // emit on the way (a non-empty undo stack clears itself, for one) must not
    // reach slots of a window that is no longer a ZelMainWindow, nor those of a
    // derived window, which is gone already.
    const QList<QObject *> children = findChildren<QObject *>();
    // The null signal and null slot match every connection from the child to this window, lambdas
    // with the window as context included. Connections between children, such as undo stack to
    // undo action, stay.
    for (QObject *child : children)
        disconnect(child, nullptr, this, nullptr);
    // A central widget shown alone full screen has no parent; it belongs to the
    // window all the same.
    if (QWidget *central = d->fullScreenWidget) {
        // Otherwise the events of its deletion would still pass through this window's event
        // filter.
        central->removeEventFilter(this);
        // findChildren() returns descendants only, so the widget itself is appended.
        QList<QObject *> objects = central->findChildren<QObject *>();
        objects.append(central);
        for (QObject *object : std::as_const(objects))
            disconnect(object, nullptr, this, nullptr);
        delete central;
    }
}

// Qt replaces "[*]" with an asterisk while the window is marked modified and hides it otherwise:
// "notes.txt" shows as "notes.txt*" after a change. An empty path leaves just the placeholder.
void ZelMainWindow::updateWindowTitle(const QString &path)
{
    setWindowTitle(path + QStringLiteral("[*]"));
}

// Hides the Edit, View and Window menus while they have no visible action and shows them again
// once they do. It works from the state at the time of the call, so it has to run again after
// menus are filled or emptied. A menu no longer in the menu bar is left alone.
void ZelMainWindow::updateMenuVisibility()
{
    for (QMenu *menu : {editMenu, viewMenu, windowMenu}) {
        if (menu && menuBar()->actions().contains(menu->menuAction()))
            menu->menuAction()->setVisible(!menu->isEmpty());
    }
}

// Only stores the name; title and actions stay as they are.
void ZelMainWindow::setNewFileName(const QString &path)
{
    d->newFileName = path;
}

void ZelMainWindow::setSaveAsExport(bool on)
{
    d->saveAsExport = on;
}

// Only the folder flag is set, from Feature_FolderMode; the rest keeps the defaults of FileTypes.
FileTypes ZelMainWindow::fileTypes()
{
    FileTypes types;
    types.folders = features & Feature_FolderMode;
    return types;
}

// Saving and opening both fall back to fileTypes(), so one description serves both unless they are
// told apart.
FileTypes ZelMainWindow::saveFileTypes()
{
    return fileTypes();
}

FileTypes ZelMainWindow::openFileTypes()
{
    return fileTypes();
}

void ZelMainWindow::newFile() {}

// Ignores the filter and passes the path on, so a window that does not care about the chosen
// filter needs only the one-argument form. saveFile() is arranged the same way.
bool ZelMainWindow::openFile(const QString &path, const QString &selectedFilter)
{
    Q_UNUSED(selectedFilter);
    return openFile(path);
}

// Opens nothing and reports failure with false.
bool ZelMainWindow::openFile(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

bool ZelMainWindow::saveFile(const QString &path, const QString &selectedFilter)
{
    Q_UNUSED(selectedFilter);
    return saveFile(path);
}

bool ZelMainWindow::saveFile(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

// The folder counterpart of openFile(): does nothing and returns false.
bool ZelMainWindow::openFolder(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

bool ZelMainWindow::saveFolder(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

void ZelMainWindow::settingsKeysChanged(const QStringList &keys)
{
    Q_UNUSED(keys);
}

void ZelMainWindow::copy() {}

void ZelMainWindow::cut() {}

void ZelMainWindow::paste() {}

// Same scope as the settings defined in this file. The shared pointer keeps the object alive
// through a chained call such as the remove() in the constructor.
QSharedPointer<QSettings> ZelMainWindow::frameSettings()
{
    return SettingsStore::open(AbstractZelSetting::UserAppScope);
}
