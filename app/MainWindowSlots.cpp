#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "framework/core/Logger.h"

#include <QKeyEvent>

// The slots below are the measurement workflow's entry points. Until that
// workflow is in place they accept their signals and do nothing.

void MainWindow::onMousePosChanged(QPointF) {}                           // comes with the measurement workflow
void MainWindow::onMouseClick(QPoint, QPointF, Qt::KeyboardModifiers) {} // comes with the measurement workflow
void MainWindow::plotFFT(MainWindow::Direction) {}                       // comes with the measurement workflow
void MainWindow::exportProtocol() {}                                     // comes with the measurement workflow
int MainWindow::findStarautomatically()
{
    // Star finding comes with the measurement workflow: -1 no image, 0 no star.
    return d->imageLoaded ? 0 : -1;
}
int MainWindow::setupAutoFind()
{
    // The batch run's star finding comes with the batch run.
    return d->imageLoaded ? 0 : -1;
}
void MainWindow::openBatchdialog() {}                      // comes with the batch run
void MainWindow::plotMTF(MainWindow::Direction) {}         // comes with the measurement workflow
void MainWindow::plotMTF2D() {}                            // comes with the 3-D surfaces
void MainWindow::plotMTF_vis() {}                          // comes with the measurement workflow
void MainWindow::plotSLE(MainWindow::Direction) {}         // comes with the measurement workflow
void MainWindow::plot_SLE_NBH() {}                         // comes with the measurement workflow
void MainWindow::drawMeasurements() {}                     // comes with the measurement workflow
void MainWindow::toggleExtLines() {}                       // comes with the measurement workflow
void MainWindow::draw_CenterImageLines() {}                // comes with the measurement workflow
void MainWindow::draw_CenterExternalMarker() {}            // comes with the measurement workflow
void MainWindow::switchPlotWireframeMTF2D() {}             // comes with the 3-D surfaces
void MainWindow::switchPlotWireframePhase() {}             // comes with the 3-D surfaces
void MainWindow::ShowShortcuts() {}                        // comes with the keyboard commands
void MainWindow::draw_PSFmesh() {}                         // comes with the measurement workflow
void MainWindow::draw_QualityMesh() {}                     // comes with the measurement workflow
void MainWindow::drawInterpolatedQuality() {}              // comes with the measurement workflow
void MainWindow::clearOverlay() {}                         // comes with the measurement workflow
void MainWindow::dialogIsFinished(int) {}                  // comes with the batch run
void MainWindow::updateImage() {}                          // comes with the image opening
void MainWindow::setHistogramStretch(HistogramSettings) {} // comes with the image opening
void MainWindow::setUserIsChangingHistogram(bool changing)
{
    d->histogramDragging = changing;
}
void MainWindow::checkForUpdates(bool) {}            // comes with the update check
void MainWindow::onCheckForUpdatesFinished() {}      // comes with the update check
void MainWindow::onImageBlur() {}                    // comes with the image blur
void MainWindow::getPSFandPhaseAroundCenter(bool) {} // comes with the measurement workflow

// The keyboard commands come with the measurement workflow.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    ZelMainWindow::keyPressEvent(event);
}

bool MainWindow::openFile(const QString &path)
{
    // Image opening comes with the measurement workflow.
    LogStream(Log::Warning) << "Opening images is not available yet:" << path;
    return false;
}
