// ZelMainWindow: opening documents, the recent list, drops and file handlers.

#include "framework/core/BasicsFiles.h"
#include "framework/core/Logger.h"
#include "framework/frame/ZelMainWindow.h"
#include "framework/frame/ZelMainWindowPrivate.h"
#include "framework/widgets/ActionFactory.h"
#include "framework/widgets/FileChooser.h"

#include <QCommonStyle>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>

#include <map>

namespace {

// Remote URLs stay in the result as text, so the size of the list is the number of dragged items.
// dropEvent relies on that: a local file dragged together with a web link counts as two, and the
// shortcuts for a lone file are not taken.
QStringList localFilesOf(const QMimeData *mime)
{
    QStringList paths;
    for (const QUrl &url : mime->urls())
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    return paths;
}

bool isExistingFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString absolutePath(const QString &path)
{
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// A menu text shows "&" literally only when it is doubled.
QString menuText(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QStringList ZelMainWindow::localPathsOnly(const QStringList &paths) const
{
    QStringList local;
    for (const QString &path : paths) {
        if (isLocalFilePath(path))
            local.append(path);
        else
            LogStream(Log::Warning) << "Not a local file, not opened:" << path;
    }
    return local;
}

// Returns true when the caller may replace the current document. A save that fails counts like
// Cancel, so a write error does not throw away unsaved changes.
bool ZelMainWindow::resolveSavePrompt()
{
    switch (savePrompt()) {
    case QMessageBox::Save:
        return save();
    case QMessageBox::Cancel:
        return false;
    default:
        return true;
    }
}

bool ZelMainWindow::openSDI(const QString &path)
{
    return openSDI(path, QString());
}

bool ZelMainWindow::openSDI(const QString &requestedPath, const QString &selectedFilter)
{
    const QString path = absolutePath(requestedPath);
    if (!resolveSavePrompt())
        return false;
    // A failure here leaves currentFile, the title and the recent list as they were, because they
    // change only after success. Folder mode does not use the filter.
    const bool opened = (features & Feature_FolderMode) ? openFolder(path) : openFile(path, selectedFilter);
    if (!opened)
        return false;
    currentFile = path;
    updateWindowTitle(path);
    if (features & Feature_WatchFile)
        d->fileWatcher.addPath(path);
    setWindowModified(false);
    if (saveAsAction)
        saveAsAction->setEnabled(true);
    addRecentFile(path);
    // With no last save name stored, the next save dialog starts from currentFile, not from a name
    // used for the document before.
    frameSettings()->remove(FrameKeys::lastSaveFile);
    return true;
}

void ZelMainWindow::openSDIDialog()
{
    if (features & Feature_FolderMode) {
        const QString folder = FileChooser::folder(this, tr("Open"), d->lastFile.value());
        if (!folder.isEmpty())
            openSDI(folder, QString());
        return;
    }
    QString filter = frameSettings()->value(FrameKeys::lastOpenFileFilter).toString();
    const QString path = FileChooser::openFile(this, tr("Open File"), d->lastFile.value(),
                                               fileDialogFilter(openFileTypes(), false), &filter);
    // The filter chosen in the dialog is stored only after the file has opened, so a cancelled or
    // failed open keeps the old one.
    if (!path.isEmpty() && openSDI(path, filter))
        frameSettings()->setValue(FrameKeys::lastOpenFileFilter, filter);
}

void ZelMainWindow::onNewFile()
{
    if (!resolveSavePrompt())
        return;
    // The name changes before newFile() runs, so the code there sees the new currentFile. The
    // modified flag is cleared after it, so filling in a fresh document does not count as a
    // change.
    currentFile = d->newFileName;
    updateWindowTitle(currentFile);
    newFile();
    setWindowModified(false);
}

QStringList ZelMainWindow::recentFiles() const
{
    return frameSettings()->value(FrameKeys::recentFileList).toStringList();
}

// Updates both lastFile, where openSDIDialog starts, and the recent list. clearRecentFiles empties
// only the list, so the dialog still starts at the last file.
void ZelMainWindow::addRecentFile(const QString &path)
{
    const QString absolute = absolutePath(path);
    d->lastFile.setValue(absolute);
    QStringList files = recentFiles();
    Basics::moveToFront(files, absolute, FrameKeys::maxRecentFiles);
    frameSettings()->setValue(FrameKeys::recentFileList, files);
    updateMenus();
}

void ZelMainWindow::clearRecentFiles()
{
    frameSettings()->setValue(FrameKeys::recentFileList, QStringList());
    updateMenus();
}

void ZelMainWindow::setRecentFiles(const QStringList &files)
{
    QStringList unique;
    for (const QString &file : files) {
        const QString absolute = absolutePath(file);
        if (!unique.contains(absolute))
            unique.append(absolute);
    }
    frameSettings()->setValue(FrameKeys::recentFileList, unique.mid(0, FrameKeys::maxRecentFiles));
    updateMenus();
}

// Fills in only what is missing: lastFile when its key is not stored, the recent list when it is
// empty, which includes a list the user has cleared. The menus show the entry only after the next
// updateMenus.
void ZelMainWindow::setDefaultFile(const QString &path)
{
    const QString absolute = absolutePath(path);
    const QSharedPointer<QSettings> settings = frameSettings();
    if (!settings->contains(d->lastFile.key()))
        d->lastFile.setValue(absolute);
    QStringList files = settings->value(FrameKeys::recentFileList).toStringList();
    if (files.isEmpty())
        files = QStringList{absolute};
    settings->setValue(FrameKeys::recentFileList, files.mid(0, FrameKeys::maxRecentFiles));
}

void ZelMainWindow::setOpenLastFileOnStartup(bool on)
{
    openLastFileOnStartupSetting.setValue(on);
}

void ZelMainWindow::setOpenLastOpenFileOnStartup(bool on)
{
    setOpenLastFileOnStartup(on);
}

// Rebuilds both recent-file menus from the stored list, so callers write the setting first. File
// actions must come first, because showEvent and the shortcut below take the first action as the
// most recent file.
void ZelMainWindow::updateMenus()
{
    if (!recentFilesMenu)
        return;
    const QStringList files = recentFiles();
    recentFilesMenu->setEnabled(!files.isEmpty());
    recentFilesMenu->clear();
    openMenu->clear();
    // The parent of this action is recentFilesMenu, but during that menu's clear() it is still in
    // openMenu, which does not own it. Without this delete, each rebuild of a filled list would
    // leave one behind.
    delete d->openLastFileAction;
    openMenu->menuAction()->setMenu(files.isEmpty() ? static_cast<QMenu *>(nullptr) : openMenu);

    QFileIconProvider icons;
    for (QMenu *menu : {recentFilesMenu, openMenu}) {
        for (const QString &file : files) {
            const QFileInfo info(file);
            const QString absolute = info.absoluteFilePath();
            QAction *action =
                createAction(menu, icons.icon(info), menuText(absolute), this, &ZelMainWindow::openRecentFile);
            action->setStatusTip(QString());
            // openRecentFile reads the path back from the tool tip, as the text has its ampersands
            // doubled.
            action->setToolTip(absolute);
        }
    }
    if (!files.isEmpty()) {
        auto *openLast = new QAction(tr("Open Last File On Startup"), recentFilesMenu);
        d->openLastFileAction = openLast;
        openLast->setCheckable(true);
        // Set before toggled is connected, so showing the stored value does not write it again.
        openLast->setChecked(openLastFileOnStartupSetting.value());
        connect(openLast, &QAction::toggled, this, &ZelMainWindow::setOpenLastOpenFileOnStartup);
        for (QMenu *menu : {recentFilesMenu, openMenu}) {
            menu->addSeparator();
            menu->addAction(openLast);
            createAction(menu, tr("Clear List"), this, &ZelMainWindow::clearRecentFiles);
        }
    }
    // Only one menu gets the shortcut; the same keys on the matching action in openMenu would be
    // ambiguous and trigger neither.
    if (!recentFilesMenu->actions().isEmpty())
        recentFilesMenu->actions().first()->setShortcut(QKeySequence(QStringLiteral("ctrl+l")));
}

void ZelMainWindow::openRecentFile()
{
    // A successful openSDI rebuilds the menus this action sits in, so the action must not be used
    // after the call.
    if (auto *action = qobject_cast<QAction *>(sender()))
        openSDI(action->toolTip(), QString());
}

// The mask adds up sources: 1 for the open types, 2 for the save types, 4 for the registered
// handlers plus flist. So 5 means open types and handlers, and 7 means all three.
QStringList ZelMainWindow::supportedExtensions(int mask) const
{
    auto *self = const_cast<ZelMainWindow *>(this); // the type hooks are not const
    QStringList extensions;
    if (mask & 1)
        extensions += self->openFileTypes().extensions();
    if (mask & 2)
        extensions += self->saveFileTypes().extensions();
    if (mask & 4) {
        for (const FileHandler &handler : std::as_const(d->fileHandlers))
            extensions += handler.types.extensions();
        extensions.append(QStringLiteral("flist"));
    }
    extensions.removeDuplicates();
    return extensions;
}

bool ZelMainWindow::supportsFolders() const
{
    if (features & Feature_FolderMode)
        return true;
    for (const FileHandler &handler : std::as_const(d->fileHandlers)) {
        if (handler.types.folders)
            return true;
    }
    return false;
}

// One acceptable path admits the whole drag; dropEvent sorts out the rest. If none fits, the event
// stays ignored and the window gets no drop.
void ZelMainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const QStringList paths = localFilesOf(event->mimeData());
    if ((features & Feature_Open) && openFileTypes().folders && paths.size() == 1 && isExistingFolder(paths.first())) {
        event->acceptProposedAction();
        return;
    }
    const QStringList extensions = supportedExtensions(5);
    const bool folders = supportsFolders() || (features & Feature_RecursiveFolderDrops);
    for (const QString &path : paths) {
        if (!isLocalFilePath(path))
            continue;
        if (extensions.contains(QFileInfo(path).suffix().toLower()) || (folders && isExistingFolder(path))) {
            event->acceptProposedAction();
            return;
        }
    }
}

void ZelMainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    event->accept();
}

void ZelMainWindow::dropEvent(QDropEvent *event)
{
    const QStringList urls = localFilesOf(event->mimeData());
    const QStringList paths = localPathsOnly(urls);
    if (paths.isEmpty())
        return;
    // A lone file of an open type goes to openSDI before the handlers are considered. The calls
    // here go by name, so openSDI and handleDroppedFiles must stay invokable with these argument
    // types; a mismatch shows only at run time.
    if ((features & Feature_Open) && urls.size() == 1 && openFileTypes().accepts(paths.first())) {
        event->acceptProposedAction();
        QMetaObject::invokeMethod(this, "openSDI", Qt::DirectConnection, Q_ARG(QString, paths.first()));
        return;
    }
    QStringList files;
    if (urls.size() == 1 && paths.first().toLower().endsWith(QStringLiteral(".flist"))) {
        files = localPathsOnly(readFileList(paths.first()));
    } else {
        const QStringList extensions = supportedExtensions(7);
        const bool folders = supportsFolders();
        for (const QString &path : paths) {
            if (extensions.contains(QFileInfo(path).suffix().toLower())) {
                files.append(path);
            } else if (isExistingFolder(path)) {
                // Passing folders on whole wins over searching them. The search uses handler
                // extensions only, so txt becomes the pattern *.txt.
                if (folders) {
                    files.append(path);
                } else if (features & Feature_RecursiveFolderDrops) {
                    QStringList patterns;
                    for (const QString &extension : supportedExtensions(4))
                        patterns.append(QStringLiteral("*.") + extension);
                    const QFileInfoList found = Basics::findFiles(path, patterns, true, QStringList());
                    LogStream(Log::Info) << "Found" << found.size() << "files in " + path;
                    for (const QFileInfo &info : found)
                        files.append(info.absoluteFilePath());
                }
            }
        }
    }
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    QMetaObject::invokeMethod(this, "handleDroppedFiles", Qt::DirectConnection, Q_ARG(QStringList, files));
}

void ZelMainWindow::handleDroppedFiles(const QStringList &files)
{
    if (files.isEmpty())
        return;
    if ((features & Feature_Open) && files.size() == 1) {
        const QString &path = files.first();
        const bool openable = (features & Feature_FolderMode)
            ? isExistingFolder(path)
            : supportedExtensions(1).contains(QFileInfo(path).suffix().toLower());
        if (openable && openSDI(path, QString()))
            return;
    }

    // Grouping keeps the case of the suffix, so a.TXT and b.txt form two groups and are opened
    // separately, though both look for txt. Only the last suffix counts: a.tar.gz is filed under
    // gz. Paths that do not exist drop out.
    std::map<QString, QStringList> bySuffix;
    QStringList folders;
    for (const QString &path : files) {
        const QFileInfo info(path);
        if (info.isDir())
            folders.append(path);
        else if (info.exists())
            bySuffix[info.suffix()].append(path);
    }
    for (const auto &[suffix, group] : bySuffix) {
        const QString lower = suffix.toLower();
        bool handled = false;
        // Handlers are tried in the order of their names, the key order of the map, until one
        // returns true for the group.
        for (auto handler = d->fileHandlers.cbegin(); handler != d->fileHandlers.cend() && !handled; ++handler) {
            for (const QStringList &extensions : handler->types.types) {
                if (extensions.contains(lower) && handler->open(group)) {
                    handled = true;
                    break;
                }
            }
        }
    }
    if (!folders.isEmpty()) {
        // Unlike a group of files, the folders go to each handler that takes them, whatever the
        // others return.
        for (const FileHandler &handler : std::as_const(d->fileHandlers)) {
            if (handler.types.folders)
                handler.open(folders);
        }
    }
}

QAction *ZelMainWindow::registerFileHandler(const QString &name, const FileHandler &handler)
{
    // The stored copy has lower-case extensions because handleDroppedFiles looks up lower-case
    // suffixes.
    FileHandler stored = handler;
    for (QStringList &extensions : stored.types.types) {
        for (QString &extension : extensions)
            extension = extension.toLower();
    }
    d->fileHandlers.insert(name, stored);
    QCommonStyle style;
    auto *action = new QAction(style.standardIcon(QStyle::SP_DialogOpenButton), name, this);
    fileMenu->insertAction(fileMenuInsertPoint, action);
    connect(action, &QAction::triggered, this, &ZelMainWindow::openFileDialogs);
    // openFileDialogs finds the handler again by this object name, so it must stay equal to the
    // map key.
    action->setObjectName(name);
    return action;
}

void ZelMainWindow::openFileDialogs()
{
    if (!sender())
        return;
    const QString name = sender()->objectName();
    const auto found = d->fileHandlers.constFind(name);
    if (found == d->fileHandlers.cend())
        return;
    // The copy stays valid if a handler is registered while the dialog is open, which could
    // invalidate the iterator.
    const FileHandler handler = *found;
    const QSharedPointer<QSettings> settings = frameSettings();
    const QString filterKey = FrameKeys::lastOpenFileFilter + QLatin1Char('_') + name;
    const QString fileKey = QStringLiteral(".lastFile_") + name;
    QString filter = settings->value(filterKey).toString();
    const QString startPath = settings->value(fileKey).toString();

    QStringList chosen;
    if (!handler.types.types.isEmpty() || !handler.types.folders) {
        chosen = FileChooser::openFiles(this, name, startPath, fileDialogFilter(handler.types, true), &filter);
    } else {
        const QString folder = FileChooser::folder(this, name, startPath);
        if (!folder.isEmpty())
            chosen.append(folder);
    }
    if (chosen.isEmpty())
        return;
    const bool listFile = chosen.size() == 1 && chosen.first().toLower().endsWith(QStringLiteral(".flist"));
    // A list file chosen alone is expanded for the handler, but the path stored is that of the
    // list itself, and only if the handler reports success.
    if (handler.open(listFile ? localPathsOnly(readFileList(chosen.first())) : chosen)) {
        settings->setValue(fileKey, chosen.first());
        settings->setValue(filterKey, filter);
    }
}
