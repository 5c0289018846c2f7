/*
 * Turns the window's plot, surface and overlay slots into single calls on the objects held by d,
 * keeping no state between calls. Most go straight to a presenter. plotSLE is the exception: it
 * starts a measurement in the session, and the plot follows from what the session then announces.
 * Two slots ask the session first whether a measurement exists.
 */
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OverlayPresenter.h"
#include "app/PlotPresenter.h"
#include "app/SurfacePresenter.h"

#include <QPushButton>

// The plot, surface and overlay slots hand on to the session and the presenters.

void MainWindow::plotMTF(MainWindow::Direction direction)
{
    d->plots->plotMTF(direction);
}

void MainWindow::plotFFT(MainWindow::Direction direction)
{
    d->plots->plotFFT(direction);
}

void MainWindow::plotSLE(MainWindow::Direction direction)
{
    // The plot presenter shows the edge the session announces.
    d->session->measureEdgeAlongLines(direction, d->controls->button(MeasurementControls::EsfAntiAliased)->isChecked());
}

void MainWindow::plot_SLE_NBH()
{
    d->plots->plotScanNeighbourhood();
}

void MainWindow::plotMTF_vis()
{
    // Without a measurement the repaint is skipped, whereas plotMTF and plotFFT pass the request
    // on unchecked.
    if (d->session->hasMeasurement())
        d->plots->repaintGraph();
}

void MainWindow::toggleExtLines()
{
    d->overlays->toggleMarkerLines();
}

void MainWindow::plotMTF2D()
{
    d->surfaces->fill(SurfacePresenter::MTF2D);
}

void MainWindow::switchPlotWireframeMTF2D()
{
    d->surfaces->toggleMapWireframe();
}

void MainWindow::switchPlotWireframePhase()
{
    d->surfaces->toggleCentreWireframe();
}

void MainWindow::draw_CenterExternalMarker()
{
    // The centre is asked for anew on each call, so markers set since the last drawing count.
    d->overlays->drawExternalMarkers(d->session->markerCentre());
}

void MainWindow::draw_CenterImageLines()
{
    if (d->session->hasMeasurement())
        d->overlays->drawRefinementLines();
}

void MainWindow::draw_PSFmesh()
{
    d->overlays->drawPsfMesh();
}

void MainWindow::drawMeasurements()
{
    d->overlays->drawMeasurements();
}

void MainWindow::draw_QualityMesh()
{
    d->overlays->drawQualityMesh();
}

void MainWindow::drawInterpolatedQuality()
{
    d->overlays->drawInterpolatedQuality();
}

void MainWindow::clearOverlay()
{
    d->overlays->clearOverlay();
}
