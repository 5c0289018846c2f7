// ZelMainWindow: saving and the modified document.

#include "framework/frame/ZelMainWindow.h"
#include "framework/frame/ZelMainWindowPrivate.h"
#include "framework/widgets/FileChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

// Writes the document and guards unsaved changes. savePrompt only asks; resolveSavePrompt acts on
// the answer before another document takes over. save and the plain saveAs both lead to saveAs
// with a name, which opens a dialog if that name is empty or not of a save type. After a
// successful write it updates currentFile, the title, the modified flag and the recent list,
// unless saveAsExport is set.
QMessageBox::StandardButton ZelMainWindow::savePrompt()
{
    if (!isWindowModified() || (currentFile.isEmpty() && (features & Feature_NoSavePromptForUntitled)))
        return QMessageBox::Discard;
    QMessageBox box(QMessageBox::Warning, tr("Save file?"),
                    tr("This file has been modified.\nDo you want to save your changes?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this, Qt::Sheet);
    box.setWindowModality(Qt::WindowModal);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    // A box closed without a button counts as Cancel, so the document stays open.
    return answer == QMessageBox::NoButton ? QMessageBox::Cancel : answer;
}

bool ZelMainWindow::save()
{
    if ((features & Feature_SaveOnlyWhenModified) && !isWindowModified())
        return true;
    return saveAs(currentFile);
}

bool ZelMainWindow::saveAs()
{
    return saveAs(QString());
}

bool ZelMainWindow::saveAs(const QString &requestedName)
{
    const QSharedPointer<QSettings> settings = frameSettings();
    QString filter = settings->value(FrameKeys::lastSaveFileFilter).toString();
    QString fileName = requestedName;

    if (fileName.isEmpty() || !saveFileTypes().accepts(fileName)) {
        QString proposal = settings->value(FrameKeys::lastSaveFile).toString();
        if (!proposal.isEmpty() && d->saveAsExport)
            proposal =
                QFileInfo(proposal).absolutePath() + QDir::separator() + QFileInfo(currentFile).completeBaseName();
        if (proposal.isEmpty())
            proposal = currentFile;
        if (proposal.isEmpty())
            proposal = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QFileInfo proposed(proposal);
        // An existing file loses its last suffix only: report.v2.txt is proposed as report.v2.
        if (proposed.isFile())
            proposal = proposed.absolutePath() + QDir::separator() + proposed.completeBaseName();
        proposal = QDir::toNativeSeparators(proposal);

        if (features & Feature_FolderMode) {
            fileName = FileChooser::saveFolder(this, tr("Save Folder"), proposal);
        } else {
            fileName = FileChooser::saveFile(this, tr("Save File"), proposal, fileDialogFilter(saveFileTypes(), false),
                                             &filter);
        }
        if (fileName.isEmpty())
            return false;
        // Kept even when the writing fails, for the next dialog.
        settings->setValue(FrameKeys::lastSaveFileFilter, filter);
        settings->setValue(FrameKeys::lastSaveFile, fileName);
    }

    // Not watched during the write, so that saving is not reported as an outside change.
    if (features & Feature_WatchFile)
        d->fileWatcher.removePath(fileName);
    const bool saved = (features & Feature_FolderMode) ? saveFolder(fileName) : saveFile(fileName, filter);
    if (!saved) {
        QMessageBox::warning(this, tr("Error Saving"), tr("Couldn't save ") + fileName);
    } else if (!d->saveAsExport) {
        currentFile = fileName;
        updateWindowTitle(fileName);
        setWindowModified(false);
        addRecentFile(fileName);
    }
    // Watching resumes after a failure too. After an export, it is the document that is watched,
    // not the exported file.
    if ((features & Feature_WatchFile) && !currentFile.isEmpty())
        d->fileWatcher.addPath(currentFile);
    return saved;
}

void ZelMainWindow::promptSDIfileChanged(const QString &filePath)
{
    // Canonical paths match through symbolic links. The path is empty for a file that no longer
    // exists, so a deleted document brings up no message.
    const QString current = QFileInfo(currentFile).canonicalFilePath();
    if (current.isEmpty() || current != QFileInfo(filePath).canonicalFilePath())
        return;
    QMessageBox::information(window(), tr("File changed"),
                             tr("Warning: the project file has been changed by an external application"));
}
