#include "app/BatchRun.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/SurfacePresenter.h"
#include "app/WorkInputGate.h"
#include "framework/core/Logger.h"

#include <QMessageBox>

namespace {

void showBatchBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, MainWindow::tr("Batch process"), text, QMessageBox::Ok);
    box.exec();
}

BatchOptions optionsOf(const StackDialogWidget &dialog)
{
    BatchOptions options;
    options.imageFolder = dialog.imageFolder;
    options.protocolFile = dialog.protocolFile;
    options.debugOutput = dialog.debugOutput;
    options.debugFolder = dialog.debugFolder;
    options.fixedRadius = dialog.fixedRadius;
    options.fixedRadiusValue = dialog.fixedRadiusValue;
    return options;
}

} // namespace

void MainWindow::createBatchDialog()
{
    d->batchDialog = std::make_unique<StackDialogWidget>();
    connect(d->batchDialog.get(), &QDialog::finished, this, &MainWindow::dialogIsFinished);

    // Each image is shown as the user would see it opened and measured, and
    // the snapshot is what the view then shows.
    d->batch = new BatchRun(*d->session, this);
    BatchRun::Stage stage;
    stage.open = [this](const QString &path) { return openFile(path); };
    stage.settings = [this] { return d->controls->settings(); };
    stage.findStar = [this](const MeasurementSettings &settings) { return findStar(settings); };
    stage.snapshot = [this] { return d->mtfView->viewport()->grab().toImage(); };
    d->batch->setStage(std::move(stage));
    // The 3-D graphs render on the GUI thread, slowly in software: each
    // image's once, when its result stands.
    connect(d->batch, &BatchRun::imageStarted, d->surfaces, &SurfacePresenter::holdUpdates);
    connect(d->batch, &BatchRun::imageDone, d->surfaces, &SurfacePresenter::releaseUpdates);
    connect(d->batch, &BatchRun::runningChanged, d->surfaces, [this](bool running) {
        if (!running)
            d->surfaces->releaseUpdates();
    });
}

bool MainWindow::applyFixedRadiusOption()
{
    const StackDialogWidget &dialog = *d->batchDialog;
    // While held, the measurement that follows is refused and says so once.
    if (!d->session->isHeld())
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
    const BatchOptions options = optionsOf(*d->batchDialog);
    const BatchRun::Result result = [&] {
        const WorkInputGate::Scope scope =
            d->inputGate->enter(WorkInputGate::Work::Batch, [this] { d->batch->stopAfterCurrentImage(); });
        return d->batch->run(options);
    }();
    if (result.outcome == BatchRun::Outcome::ProtocolUnwritable) {
        showBatchBox(QMessageBox::Warning,
                     tr("Cannot open the protocol file\n%1\n%2").arg(options.protocolFile, result.error));
        return result.lastCode;
    }
    QString text;
    if (result.outcome == BatchRun::Outcome::ProtocolFailed) {
        text = tr("The run stopped: the protocol cannot be written\n%1\n%2\n\nThe rows written before are in\n%3")
                   .arg(options.protocolFile, result.error, result.protocolPath);
    } else {
        text = result.outcome == BatchRun::Outcome::Canceled ? tr("Canceled") : tr("Finished");
    }
    // The run has logged each note as it arose.
    const QString logged = text;
    for (const QString &note : result.notes)
        text += QStringLiteral("\n\n") + note;
    // The user who asked to close is not held up by a box.
    if (!d->inputGate->isClosePending()) {
        showBatchBox(result.outcome == BatchRun::Outcome::ProtocolFailed || !result.notes.isEmpty()
                         ? QMessageBox::Warning
                         : QMessageBox::Information,
                     text);
    }
    LogStream(Log::Info) << logged;
    return result.lastCode;
}
