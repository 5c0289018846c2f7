#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholders until the surfaces are in place.
void MainWindow::plotMTF2D() {}
void MainWindow::plotMTFCenter2D() {}
void MainWindow::plotPhaseCenter2D() {}
void MainWindow::switchPlotWireframeMTF2D() {}
void MainWindow::switchPlotWireframePhase() {}
