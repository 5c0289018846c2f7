#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholders until star finding and the centre scan are in place:
// -1 no image or measurement.
int MainWindow::findStarautomatically()
{
    return d->imageLoaded ? 0 : -1;
}
int MainWindow::getPSFandPhaseAroundCenter(bool) { return -1; }
void MainWindow::getCircleSLE() {}
