#include "app/BatchProtocol.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "framework/core/BasicsFiles.h"
#include "framework/core/Logger.h"

#include <QMessageBox>
#include <QTextStream>

#include <exception>
#include <optional>

namespace {

// What the batch takes, in this order of patterns; matched regardless of case.
const QStringList batchImagePatterns{QStringLiteral("*.png"),  QStringLiteral("*.jpg"),  QStringLiteral("*.tif"),
                                     QStringLiteral("*.tiff"), QStringLiteral("*.jpeg"), QStringLiteral("*.orva")};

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

    LogStream(Log::Info) << QStringLiteral("Scanning for Images files in %1...").arg(imageFolder);
    const QFileInfoList images = Basics::findFiles(imageFolder, batchImagePatterns, true, {});
    const qsizetype count = images.size();
    LogStream(Log::Info) << QStringLiteral("Found %1 Images").arg(count);

    // Without a debug folder the snapshots go beside the protocol.
    const QString snapshotFolder =
        dialog.debugFolder.isEmpty() ? QFileInfo(protocolPath).absolutePath() : dialog.debugFolder;
    BatchSnapshotNames snapshots(imageFolder, snapshotFolder);

    d->batchMode = true;
    int result = noImage;
    bool canceled = false;
    for (qsizetype k = 0; k < count; ++k) {
        const QFileInfo &image = images.at(k);
        LogStream(Log::Info) << QStringLiteral("%1/%2: Processing %3").arg(k + 1).arg(count).arg(image.fileName());
        const std::optional<int> found = measureBatchImage(image);
        result = found.value_or(noImage);
        if (found) {
            protocol.append(d->session->batchEntry(image.fileName(), *found));
            saveBatchSnapshot(snapshots.pathFor(image));
        } else {
            // The view still shows the image before: no snapshot.
            protocol.append(BatchEntry{image.fileName()});
        }
        if (result == scanCanceled) {
            canceled = true;
            break;
        }
        // Commands that need an image wait until the user opens one.
        d->session->setImageLoaded(false);
    }
    protocol.close();
    d->batchMode = false;

    const QString outcome = canceled ? tr("Canceled") : tr("Finished");
    showBatchBox(QMessageBox::Information, outcome);
    LogStream(Log::Info) << outcome;
    return result;
}

std::optional<int> MainWindow::measureBatchImage(const QFileInfo &image)
{
    const StackDialogWidget &dialog = *d->batchDialog;
    // One image that breaks the reader or the engine must not end the run.
    try {
        // A refused file leaves the image before in the window: that one must
        // not be measured under this file's name.
        if (!openFile(image.absoluteFilePath()))
            return std::nullopt;
        SiemensStarAnalyzer &analyzer = d->session->analyzer();
        analyzer.debugImages = dialog.debugOutput;
        analyzer.debugFolder = dialog.debugFolder;
        analyzer.imageFileInfo = image;
        return findStarautomatically();
    } catch (const std::exception &error) {
        LogStream(Log::Error) << QStringLiteral("Batch: %1 could not be measured: %2")
                                     .arg(image.absoluteFilePath(), QString::fromLocal8Bit(error.what()));
        return std::nullopt;
    }
}

void MainWindow::saveBatchSnapshot(const QString &path)
{
    if (!d->mtfView->viewport()->grab().save(path, "PNG"))
        LogStream(Log::Warning) << QStringLiteral("Cannot write the snapshot %1").arg(path);
}
