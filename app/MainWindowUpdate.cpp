#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholders until the update check is in place.
void MainWindow::checkForUpdates(bool) {}
void MainWindow::onCheckForUpdatesFinished() {}
