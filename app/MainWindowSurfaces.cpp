#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/SurfaceData.h"

#include <Q3DSurface>

namespace {

// Rows reserved up front: the MTF map of the usual ring counts, the scan grids.
constexpr int MTF2DReservedRows = 100;
constexpr int CenterReservedRows = 10;

const SurfaceData::Style mtfStyle{false, Q3DTheme::ColorStyleRangeGradient};
const SurfaceData::Style phaseStyle{true, Q3DTheme::ColorStyleObjectGradient};

void showContainer(QWidget *container)
{
    container->show();
    container->update();
}

} // namespace

// A graph without an OpenGL context keeps its last surface, and the data
// field keeps naming that surface's array.

void MainWindow::buildMTF2DSurfaceData()
{
    // The map is read transposed: surface row i is the map's column i.
    d->mtf2DData =
        SurfaceData::build(d->analyzer.data ? d->analyzer.data->mtf2D : QList<QList<double>>(),
                           SurfaceData::mtf2DSide(d->analyzer), SurfaceData::Layout::Transposed, MTF2DReservedRows);
}

void MainWindow::buildCenterMTFSurfaceData()
{
    d->centerMTFData =
        SurfaceData::build(d->analyzer.data ? d->analyzer.data->scanMTF10 : QList<QList<double>>(),
                           SurfaceData::scanSide(d->analyzer), SurfaceData::Layout::Direct, CenterReservedRows);
}

void MainWindow::buildCenterPhaseSurfaceData()
{
    d->centerPhaseData =
        SurfaceData::build(d->analyzer.data ? d->analyzer.data->scanPhase : QList<QList<double>>(),
                           SurfaceData::scanSide(d->analyzer), SurfaceData::Layout::Direct, CenterReservedRows);
}

void MainWindow::plotMTF2D()
{
    if (!d->measurementPresent)
        return;
    QSurfaceDataArray *const shown = d->mtf2DData;
    buildMTF2DSurfaceData();
    if (!SurfaceData::show(*d->mtf2DGraph, d->mtf2DSeries, d->mtf2DData, mtfStyle, d->mtf2DWireframe))
        d->mtf2DData = shown;
    showContainer(d->mtf2DContainer);
}

void MainWindow::plotMTFCenter2D()
{
    if (!d->measurementPresent)
        return;
    QSurfaceDataArray *const shown = d->centerMTFData;
    buildCenterMTFSurfaceData();
    if (!SurfaceData::show(*d->centerMTFGraph, d->centerMTFSeries, d->centerMTFData, mtfStyle, d->centerWireframe))
        d->centerMTFData = shown;
    showContainer(d->centerMTFContainer);
}

void MainWindow::plotPhaseCenter2D()
{
    if (!d->measurementPresent)
        return;
    QSurfaceDataArray *const shown = d->centerPhaseData;
    buildCenterPhaseSurfaceData();
    if (!SurfaceData::show(*d->centerPhaseGraph, d->centerPhaseSeries, d->centerPhaseData, phaseStyle,
                           d->centerWireframe))
        d->centerPhaseData = shown;
    showContainer(d->centerPhaseContainer);
}

void MainWindow::switchPlotWireframeMTF2D()
{
    d->mtf2DWireframe = !d->mtf2DWireframe;
    SurfaceData::setWireframe(SurfaceData::currentSeries(*d->mtf2DGraph, d->mtf2DSeries), d->mtf2DWireframe);
}

void MainWindow::switchPlotWireframePhase()
{
    d->centerWireframe = !d->centerWireframe;
    SurfaceData::setWireframe(SurfaceData::currentSeries(*d->centerMTFGraph, d->centerMTFSeries), d->centerWireframe);
    SurfaceData::setWireframe(SurfaceData::currentSeries(*d->centerPhaseGraph, d->centerPhaseSeries),
                              d->centerWireframe);
}
