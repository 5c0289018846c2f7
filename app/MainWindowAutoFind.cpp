#include "app/BatchRun.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OverlayPresenter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace {

constexpr double CrossHalfLength = 1.5;

} // namespace

int MainWindow::findStarautomatically()
{
    return findStar(d->controls->settings());
}

int MainWindow::findStar(const MeasurementSettings &settings)
{
    MeasurementSession &session = *d->session;
    if (!session.isImageLoaded())
        return MeasurementSession::NoImage;
    applyFixedRadiusOption();
    const MeasurementSession::Finding finding = session.findStar(settings);
    // The region and the controls show what the passes measured with; the
    // user's next Ctrl+click measures with it. Without a pass they stay.
    if (finding.roiSize > 0) {
        d->mtfView->roiSize = finding.roiSize;
        d->mtfView->viewport()->update();
        if (finding.settings)
            d->controls->show(*finding.settings);
    }
    if (!finding.failure.isEmpty()) {
        statusBar()->showMessage(finding.failure);
        if (!d->batch->isRunning())
            QMessageBox::information(nullptr, tr("Automatic star finding"), finding.failure, QMessageBox::Ok);
    } else if (!finding.notice.isEmpty()) {
        statusBar()->showMessage(finding.notice);
    }
    // Otherwise the measurement's announcement said what stands: it cleared
    // the bar, or told why the rings measure nothing and what to take.
    if (finding.foundCenter)
        d->overlays->drawCross(*finding.foundCenter, CrossHalfLength, OverlayPalette::refined);
    return finding.code;
}

int MainWindow::getPSFandPhaseAroundCenter(bool automatic)
{
    // The user's scan reports the measurement after it as it is announced.
    using Request = MeasurementSession::Request;
    const MeasurementSession::Scan scan = d->session->scanCentre(d->controls->settings(), roiSize(), automatic,
                                                                 automatic ? Request::Program : Request::User);
    if (scan.code == MeasurementSession::NoImage)
        return scan.code;
    if (!scan.notice.isEmpty())
        statusBar()->showMessage(scan.notice);
    if (scan.code == MeasurementSession::NotMeasured && !scan.failure.isEmpty()) {
        // Without a measurement after it, the work itself failed, not the scan.
        const QString text = scan.measurement
            ? tr("The centre scan failed: %1. The centre and the 3-D surfaces were left unchanged.").arg(scan.failure)
            : scan.failure;
        statusBar()->showMessage(text);
        if (!automatic)
            QMessageBox::warning(nullptr, tr("Center Scan"), text);
    }
    return scan.code;
}

void MainWindow::getCircleSLE()
{
    const bool antiAliased = d->controls->button(MeasurementControls::EsfAntiAliased)->isChecked();
    d->session->measureCircularEdge(d->controls->settings(), roiSize(), antiAliased);
}
