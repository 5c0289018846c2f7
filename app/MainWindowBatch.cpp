#include "app/BatchImages.h"
#include "app/BatchProtocol.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "framework/core/Logger.h"
#include "framework/core/MemoryTuning.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextStream>

#include <exception>
#include <optional>
#include <unistd.h>

namespace {

// The suffixes the batch takes, matched regardless of case.
const QList<QByteArray> batchImageSuffixes{"png", "jpg", "tif", "tiff", "jpeg", "orva"};

constexpr int noImage = MeasurementSession::NoImage;
constexpr int scanCanceled = MeasurementSession::ScanCanceled;

void showBatchBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, MainWindow::tr("Batch process"), text, QMessageBox::Ok);
    box.exec();
}

} // namespace

void MainWindow::createBatchDialog()
{
    d->batchDialog = std::make_unique<StackDialogWidget>();
    connect(d->batchDialog.get(), &QDialog::finished, this, &MainWindow::dialogIsFinished);
}

bool MainWindow::applyFixedRadiusOption()
{
    const StackDialogWidget &dialog = *d->batchDialog;
    d->session->setFixedRadius(dialog.fixedRadius, dialog.fixedRadiusValue);
    return dialog.fixedRadius;
}

void MainWindow::openBatchdialog()
{
    d->batchDialog->exec();
}

void MainWindow::dialogIsFinished(int result)
{
    if (result == QDialog::Accepted) {
        setupAutoFind();
    } else if (result == QDialog::Rejected) {
        // The labels keep the old paths, but the next run asks for all three again.
        d->batchDialog->debugFolder.clear();
        d->batchDialog->imageFolder.clear();
        d->batchDialog->protocolFile.clear();
    }
}

int MainWindow::setupAutoFind()
{
    const StackDialogWidget &dialog = *d->batchDialog;
    d->batchFolders = {dialog.protocolFile, dialog.imageFolder};
    const QString &protocolPath = d->batchFolders[0];
    const QString &imageFolder = d->batchFolders[1];

    BatchProtocol protocol;
    if (!protocol.open(protocolPath)) {
        QTextStream(stdout) << "Cannot open file!" << Qt::endl;
        LogStream(Log::Error)
            << QStringLiteral("Cannot open the batch protocol file %1: %2").arg(protocolPath, protocol.errorString());
        showBatchBox(QMessageBox::Warning,
                     tr("Cannot open the protocol file\n%1\n%2").arg(protocolPath, protocol.errorString()));
        return 1;
    }

    // The snapshots (and with debug output the star-finding pictures) go
    // into a folder of their own that the search skips, in this run and, by
    // its mark, in later ones: they must never be measured as images.
    const QString snapshotFolder =
        batchSnapshotFolder(protocolPath, imageFolder, dialog.debugOutput, dialog.debugFolder);
    if (!QDir().mkpath(snapshotFolder) || !markBatchOutputFolder(snapshotFolder))
        LogStream(Log::Warning) << QStringLiteral("Cannot prepare the snapshot folder %1").arg(snapshotFolder);
    BatchSnapshotNames snapshots(snapshotFolder);

    LogStream(Log::Info) << QStringLiteral("Scanning for Images files in %1...").arg(imageFolder);
    const QList<BatchImage> images = findBatchImages(imageFolder, batchImageSuffixes, {snapshotFolder});
    const qsizetype count = images.size();
    LogStream(Log::Info) << QStringLiteral("Found %1 Images").arg(count);

    // Stand-ins for names that Qt cannot spell; they live until the next run,
    // as the window may go on showing the last image.
    d->batchAliases = std::make_unique<QTemporaryDir>();

    d->batchMode = true;
    int result = noImage;
    bool canceled = false;
    for (qsizetype k = 0; k < count; ++k) {
        const BatchImage &image = images.at(k);
        LogStream(Log::Info)
            << QStringLiteral("%1/%2: Processing %3").arg(k + 1).arg(count).arg(BatchProtocol::escapedName(image.name));
        const std::optional<int> found = measureBatchImage(image, snapshotFolder, k);
        result = found.value_or(noImage);
        if (found) {
            protocol.append(d->session->batchEntry(image.name, *found));
            saveBatchSnapshot(snapshots.pathFor(image.relativePath));
        } else {
            // The view still shows the image before: no snapshot.
            protocol.append(BatchEntry{image.name});
        }
        // The image's temporaries are freed; the next image starts afresh.
        MemoryTuning::releaseFreeMemory();
        if (result == scanCanceled) {
            canceled = true;
            break;
        }
    }
    protocol.close();
    d->batchMode = false;

    const QString outcome = canceled ? tr("Canceled") : tr("Finished");
    showBatchBox(QMessageBox::Information, outcome);
    LogStream(Log::Info) << outcome;
    return result;
}

std::optional<int> MainWindow::measureBatchImage(const BatchImage &image, const QString &snapshotFolder,
                                                 qsizetype index)
{
    const StackDialogWidget &dialog = *d->batchDialog;
    const QString shownPath = image.readablePath();
    QString path = image.qtPath();
    if (path.isEmpty()) {
        // Qt cannot spell this name: the file is opened through a link with
        // a name it can.
        const QString folder = d->batchAliases->filePath(QString::number(index));
        path = QDir(folder).filePath(QFileInfo(shownPath).fileName());
        if (!d->batchAliases->isValid() || !QDir().mkpath(folder)
            || symlink(image.path.constData(), QFile::encodeName(path).constData()) != 0) {
            LogStream(Log::Error) << QStringLiteral("Batch: %1 cannot be opened under a readable name")
                                         .arg(BatchProtocol::escapedName(image.path));
            return std::nullopt;
        }
    }
    // One image that breaks the reader or the engine must not end the run.
    try {
        // A refused file leaves the image before in the window: that one must
        // not be measured under this file's name.
        if (!openFile(path))
            return std::nullopt;
        SiemensStarAnalyzer &analyzer = d->session->analyzer();
        analyzer.debugImages = dialog.debugOutput;
        analyzer.debugFolder = snapshotFolder;
        analyzer.imageFileInfo = QFileInfo(shownPath);
        return findStarautomatically();
    } catch (const std::exception &error) {
        LogStream(Log::Error) << QStringLiteral("Batch: %1 could not be measured: %2")
                                     .arg(BatchProtocol::escapedName(image.path), QString::fromLocal8Bit(error.what()));
        return std::nullopt;
    }
}

void MainWindow::saveBatchSnapshot(const QString &path)
{
    if (!d->mtfView->viewport()->grab().save(path, "PNG"))
        LogStream(Log::Warning) << QStringLiteral("Cannot write the snapshot %1").arg(path);
}
