#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "framework/core/Logger.h"

// Placeholders until image opening is in place.
bool MainWindow::openFile(const QString &path)
{
    LogStream(Log::Warning) << "Opening images is not available yet:" << path;
    return false;
}
bool MainWindow::convertToRgb16(cv::Mat, int) { return false; }
bool MainWindow::openRawFile(const QString &) { return false; }
void MainWindow::updateImage() {}
void MainWindow::setHistogramStretch(HistogramSettings) {}
void MainWindow::setUserIsChangingHistogram(bool changing)
{
    d->histogramDragging = changing;
}
