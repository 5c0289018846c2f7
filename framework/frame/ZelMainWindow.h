#pragma once

// The frame every main window of the program is built on. A derived window
// chooses what the frame builds by feature bits and plugs its documents in
// through the virtual hooks (fileTypes, openFile, saveFile, newFile, ...).
//
// The class is split over several files by topic:
//   ZelMainWindow.cpp          construction, menus, hooks' defaults
//   ZelMainWindowStartup.cpp   start-up pass and first show
//   ZelMainWindowOpen.cpp      opening: dialog, recent files, drops, handlers
//   ZelMainWindowSave.cpp      saving and modification
//   ZelMainWindowChrome.cpp    about, licences, icon size, Window menu, full
//                              screen, tray, closing, URL handler
//
// GUI thread only.

#include "framework/frame/FileTypes.h"

#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPair>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QUrl>

#include <memory>

class LogWidget;
class QDockWidget;
class QToolBar;
class QUndoStack;
class QUndoView;
class ZelMainWindowPrivate;

class ZelMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum Feature {
        Feature_Open = 0x1,
        Feature_Save = 0x2,
        Feature_FolderMode = 0x4,
        Feature_SettingsDialog = 0x8,
        Feature_AcceptDrops = 0x10,
        Feature_EditActions = 0x20,
        Feature_KeepGeometry = 0x40,
        Feature_HelpMenu = 0x80,
        Feature_SaveOnlyWhenModified = 0x100,
        Feature_NewFile = 0x200,
        Feature_LogDock = 0x400,
        Feature_UndoStack = 0x800,
        Feature_TrayIcon = 0x1000,
        Feature_AutoStart = 0x2000,
        Feature_FullScreenCentral = 0x4000,
        Feature_FullScreenWindow = 0x8000,
        Feature_CrashHandler = 0x10000,
        Feature_NoSavePromptForUntitled = 0x20000,
        Feature_RecursiveFolderDrops = 0x40000,
        Feature_WatchFile = 0x80000,
        Feature_GeometryDialog = 0x200000,
    };
    Q_DECLARE_FLAGS(Features, Feature)

    using Author = QPair<QString, QString>; // name, e-mail address

    // Sets the organisation ("Vornak"), application name and version that the
    // settings use, so it must run before any setting of the application scope
    // is read.
    explicit ZelMainWindow(Features features = Features(Feature_Open | Feature_SettingsDialog | Feature_AcceptDrops),
                           const QString &appName = QString(), const QList<Author> &authors = QList<Author>(),
                           const QString &description = QString());
    ~ZelMainWindow() override;

    // What the program calls instead of show(). The first call in a process runs
    // the start-up pass (defaults, shell registration, command line), then the
    // window is shown as "Startup/Startup Behavior" says.
    //
    // With Feature_CrashHandler, a command line of the report mode (the crash
    // handler restarts the crashed program with one, see CrashReport.h) runs the
    // report prompt instead, modally, and the window never shows; the program's
    // event loop then ends at once with the prompt's exit code.
    void showMainWindow();

    // Window, tray icon and about action share one icon.
    void setWindowIcon(const QIcon &icon);
    // The title is the path followed by the modified mark placeholder "[*]".
    void updateWindowTitle(const QString &path);

    // The stored recent list (".RecentFileList"), most recent first.
    QStringList recentFiles() const;
    // Puts the absolute form of path at the top of the recent list (at most 10).
    void addRecentFile(const QString &path);
    void setRecentFiles(const QStringList &files);
    // Seeds ".lastFile" and an empty recent list; the menus are not rebuilt.
    void setDefaultFile(const QString &path);
    void setOpenLastFileOnStartup(bool on);

    // Registers a handler of files the window does not open itself and puts
    // its open action into the File menu; returns that action.
    QAction *registerFileHandler(const QString &name, const FileHandler &handler);
    // Extensions by mask: 1 open types, 2 save types, 4 handlers plus "flist";
    // duplicates removed.
    QStringList supportedExtensions(int mask) const;
    bool supportsFolders() const;

    // Save, Discard or Cancel; Discard without asking when nothing is modified.
    QMessageBox::StandardButton savePrompt();

    // A licence shown after those found under ":/licenses/".
    void addLicense(const QString &title, const QString &text);
    // Returns from either kind of full screen.
    void leaveFullScreen();

    int featureSet() const { return features; }
    QString currentFilePath() const { return currentFile; }

protected:
    // --- hooks of the derived window ---
    virtual FileTypes fileTypes();
    virtual FileTypes saveFileTypes();
    virtual FileTypes openFileTypes();
    virtual void newFile();
    virtual bool openFile(const QString &path, const QString &selectedFilter);
    virtual bool openFile(const QString &path);
    virtual bool saveFile(const QString &path, const QString &selectedFilter);
    virtual bool saveFile(const QString &path);
    virtual bool openFolder(const QString &path);
    virtual bool saveFolder(const QString &path);
    // Keys whose stored values differ from their defaults at start-up, and keys
    // changed in the settings editor.
    virtual void settingsKeysChanged(const QStringList &keys);

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // A derived window that overrides it calls it.
    void showEvent(QShowEvent *event) override;
    QMenu *createPopupMenu() override;

    void setNewFileName(const QString &path);
    // Saving writes a copy and keeps the current document.
    void setSaveAsExport(bool on);
    // Fills the Window menu; run once by the first show.
    void buildWindowMenu();
    // The command line the start-up pass opens: the program path, then paths.
    virtual QStringList startupArguments() const;

protected Q_SLOTS:
    void onNewFile();
    void updateMenus();
    void about();
    void showLicenses();
    void openRecentFile();
    void openSDIDialog();
    void openFileDialogs();
    bool openSDI(const QString &path, const QString &selectedFilter);
    bool openSDI(const QString &path);
    bool save();
    bool saveAs();
    bool saveAs(const QString &fileName);
    void openSettingsDialog();
    void clearRecentFiles();
    void handleDroppedFiles(const QStringList &files);
    void updateMenuVisibility();
    virtual void trayIconMessageClicked();
    virtual void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void toggleFullScreen();
    void onSetIconSize(QAction *action);
    void setIconTextVisible(bool on);
    void setOpenLastOpenFileOnStartup(bool on);
    void crash();
    virtual void copy();
    virtual void cut();
    virtual void paste();
    // Handler of the "view" URL scheme: a folder opens in the desktop, a file
    // is shown in the file manager. Nothing is ever run.
    void urlHandler(const QUrl &url);

private Q_SLOTS:
    void onUndoTextChanged(const QString &text);
    void onRedoTextChanged(const QString &text);
    void autoStartSettingChanged(const QString &key);
    void promptSDIfileChanged(const QString &filePath);

protected:
    QMenu *recentFilesMenu = nullptr;
    QMenu *openMenu = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QMenu *windowMenu = nullptr;
    QAction *newAction = nullptr;
    QAction *openAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *saveAsAction = nullptr;
    QAction *fileMenuSeparator = nullptr;
    QAction *windowMenuAction = nullptr;
    QAction *fileMenuInsertPoint = nullptr;
    QAction *aboutAction = nullptr;
    QAction *helpMenuSeparator = nullptr;
    QAction *settingsAction = nullptr;
    QAction *fullScreenAction = nullptr;
    QAction *showLogOnErrorAction = nullptr;
    QToolBar *fileToolBar = nullptr;
    LogWidget *logWidget = nullptr; // owned by its dock
    QDockWidget *logDock = nullptr;
    QList<Author> authors;
    QString description;
    int features = 0;
    QString currentFile; // empty for an untitled document
    QUndoStack *undoStack = nullptr;
    QUndoView *undoView = nullptr;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *cutAction = nullptr;
    QAction *pasteAction = nullptr;
    QSystemTrayIcon *trayIcon = nullptr; // only where the desktop has a tray
    QMenu *trayMenu = nullptr;
    QAction *showAction = nullptr;
    QAction *exitAction = nullptr;

private:
    // The store of the frame's plain values (recent list, filters, ...).
    static QSharedPointer<QSettings> frameSettings();
    void createTrayIcon(const QString &appName);
    // Crash handler and geometry dialog actions, as the features ask.
    void createPeripheryActions();
    void processStartup();
    void runCrashReportMode();
    // Runs the save prompt; false when the caller must stop.
    bool resolveSavePrompt();
    void openStartupArguments(const QStringList &arguments);
    QStringList localPathsOnly(const QStringList &paths) const;

    struct PrivateDeleter
    {
        void operator()(ZelMainWindowPrivate *d) const;
    };
    std::unique_ptr<ZelMainWindowPrivate, PrivateDeleter> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ZelMainWindow::Features)

// Dark ("Fusion" with a dark palette) or light (the style the application
// started with, and its standard palette) theme for the whole application.
void applyTheme(QWidget *widget, bool dark);

// Draws overlay over the action's icon at every size the icon has.
void overlayActionIcon(QAction *action, const QIcon &overlay);

// Set to any non-empty value, the start-up pass leaves the desktop's file
// type registration alone (tests and portable runs).
inline constexpr char noShellRegistrationVariable[] = "KALVOR_NO_SHELL_REGISTRATION";
