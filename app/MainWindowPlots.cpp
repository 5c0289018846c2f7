#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholders until the plots are in place.
void MainWindow::plotMTF(MainWindow::Direction) {}
void MainWindow::plotFFT(MainWindow::Direction) {}
void MainWindow::plotSLE(MainWindow::Direction) {}
void MainWindow::plot_SLE_NBH() {}
void MainWindow::plotMTF_vis() {}
void MainWindow::toggleExtLines() {}
