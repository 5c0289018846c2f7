#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholders until the overlays are in place.
void MainWindow::drawMeasurements() {}
void MainWindow::draw_PSFmesh() {}
void MainWindow::draw_QualityMesh() {}
void MainWindow::drawInterpolatedQuality() {}
void MainWindow::clearOverlay() {}
void MainWindow::draw_CenterExternalMarker() {}
void MainWindow::draw_CenterImageLines() {}
void MainWindow::drawCrossMarker(double, double, double, QColor) {}
