#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholders until the blur is in place.
void MainWindow::blurImage() {}
bool MainWindow::saveBlurredImage() { return false; }
