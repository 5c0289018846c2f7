#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholder until the export is in place.
void MainWindow::exportProtocol() {}
