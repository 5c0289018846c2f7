#include "app/BatchRun.h"
#include "app/HistogramPresenter.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "framework/core/Logger.h"

#include <QDoubleSpinBox>
#include <QGraphicsPixmapItem>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

void MainWindow::refuseImage(const QString &path, const QString &reason)
{
    const QString text = tr("Could not open %1: %2").arg(path, reason.isEmpty() ? tr("unreadable file") : reason);
    LogStream(Log::Error) << text;
    if (d->batch->isRunning())
        return;
    QMessageBox box(QMessageBox::Critical, tr("Open image"), text, QMessageBox::Ok);
    box.exec();
}

void MainWindow::resetControlsForNewImage()
{
    MeasurementControls &controls = *d->controls;
    {
        // Its debounce would otherwise re-measure the first measurement of
        // the new image (a batch measures at once) at another ring count.
        QDoubleSpinBox *stepBox = controls.doubleBox(MeasurementControls::RingStep);
        const QSignalBlocker blocker(stepBox);
        stepBox->setValue(1.0);
    }
    controls.button(MeasurementControls::ExtNorm)->setChecked(false);
    controls.selectInterpolation(MeasurementControls::Bilinear);
    for (const MeasurementControls::Box box :
         {MeasurementControls::RMin, MeasurementControls::RMax, MeasurementControls::GMin, MeasurementControls::GMax,
          MeasurementControls::BMin, MeasurementControls::BMax})
        controls.intBox(box)->setValue(0);
    controls.button(MeasurementControls::Homography)->setChecked(false);
}

bool MainWindow::openFile(const QString &path)
{
    // A refused file leaves the previous image, its measurement and the
    // controls as they were.
    MeasurementSession::Opening opening = d->session->open(path, d->controls->settings());
    if (!opening.opened) {
        // Graphs still held for the start's picture wait for a paint that
        // knows there is none.
        d->mtfView->viewport()->update();
        refuseImage(path, opening.error);
        return false;
    }
    // The new engine takes the controls as a new image starts them.
    resetControlsForNewImage();
    d->session->applySettings(d->controls->settings());

    d->mtfView->setCrossHairCursorEnabled(true);
    d->mtfView->setPointingModeCrossHairCursorEnabled(false);
    // The context menu may have left another mode; measuring needs this one.
    d->mtfView->setMode(ZoomView::ModePointing, -2);

    d->histogram->showNewImage(d->session->workingImage(), std::move(opening.picture));

    d->mtfView->setMaximumTargetArea(d->imageItem->boundingRect());
    d->mtfView->fitInView(d->imageItem, Qt::KeepAspectRatio);
    // Down, not to the nearest step: the first sight of a picture is all of it.
    d->mtfView->snapToNextScaleStep(ZoomView::SnapDown);
    if (!opening.notice.isEmpty() && !d->batch->isRunning()) {
        QMessageBox box;
        box.setText(opening.notice);
        box.exec();
    }
    return true;
}

void MainWindow::updateImage()
{
    d->histogram->updateImage();
}

void MainWindow::setHistogramStretch(HistogramSettings)
{
    d->histogram->setHistogramStretch();
}

void MainWindow::setUserIsChangingHistogram(bool changing)
{
    d->histogram->setUserIsChangingHistogram(changing);
}
