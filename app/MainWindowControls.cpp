#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholder until the handlers are in place.
void MainWindow::connectControls() {}
