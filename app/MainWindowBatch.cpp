#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholders until the batch run is in place.
void MainWindow::openBatchdialog() {}
void MainWindow::dialogIsFinished(int) {}
int MainWindow::setupAutoFind()
{
    return d->imageLoaded ? 0 : -1;
}
bool MainWindow::fixedRadiusChecked() const
{
    return false;
}
