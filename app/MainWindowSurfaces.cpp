/*
 * Builds surface arrays from the analyzer's nested lists and shows them in three Q3DSurface
 * graphs: the MTF map, the centre MTF and the centre phase. The three plot slots run through
 * fillSurface, which picks the fields of one surface, builds its array, shows it and puts the old
 * pointer back if showing fails. The wireframe flags are kept in d, so a choice made by a toggle
 * slot also holds for the next fill. The map has its own flag, while both centre surfaces share
 * one.
 */
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/SurfaceData.h"

#include <Q3DSurface>

namespace {

// Rows reserved up front: the MTF map of the usual ring counts, the scan grids.
constexpr int MTF2DReservedRows = 100;
constexpr int CenterReservedRows = 10;

// Used by both MTF surfaces. Slot keeps a reference to the style, so it has to outlive the call.
const SurfaceData::Style mtfStyle{false, Q3DTheme::ColorStyleRangeGradient};
const SurfaceData::Style phaseStyle{true, Q3DTheme::ColorStyleObjectGradient};

} // namespace

// Without analyzer data an empty list is built, so the data pointer is never followed when null.
void MainWindow::buildMTF2DSurfaceData()
{
    // The map is read transposed: surface row i is the map's column i.
    d->mtf2DData =
        SurfaceData::build(d->analyzer.data ? d->analyzer.data->mtf2D : QList<QList<double>>(),
                           SurfaceData::mtf2DSide(d->analyzer), SurfaceData::Layout::Transposed, MTF2DReservedRows);
}

// Rows stay rows here, unlike in the map. The phase grid below uses the same side and layout, so
// the two centre surfaces match point for point.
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

// One fill: the data built into its field, then shown. A graph without an
// OpenGL context keeps its last surface, and the field keeps naming that
// surface's array.
void MainWindow::fillSurface(Surface surface)
{
    // Without a measurement nothing is built and the container is not shown.
    if (!d->measurementPresent)
        return;
    // Gathers what differs between the surfaces, so that one sequence of steps serves all three.
    struct Slot
    {
        void (MainWindow::*build)();
        // A reference to the field in d: the builder writes that field directly, and slot.data
        // then reads the new array without being set again.
        QSurfaceDataArray *&data;
        Q3DSurface *graph;
        std::unique_ptr<QSurface3DSeries> &pending;
        QWidget *container;
        const SurfaceData::Style &style;
        bool wireframe;
    };
    // The initialisers follow the member order of Slot. A surface that is neither MTF2D nor
    // CenterMTF ends in the last branch, the centre phase, so a new kind needs its own branch
    // before it.
    const Slot slot = surface == Surface::MTF2D ? Slot{&MainWindow::buildMTF2DSurfaceData,
                                                       d->mtf2DData,
                                                       d->mtf2DGraph,
                                                       d->mtf2DSeries,
                                                       d->mtf2DContainer,
                                                       mtfStyle,
                                                       d->mtf2DWireframe}
        : surface == Surface::CenterMTF         ? Slot{&MainWindow::buildCenterMTFSurfaceData,
                                               d->centerMTFData,
                                               d->centerMTFGraph,
                                               d->centerMTFSeries,
                                               d->centerMTFContainer,
                                               mtfStyle,
                                               d->centerWireframe}
                                                : Slot{&MainWindow::buildCenterPhaseSurfaceData,
                                               d->centerPhaseData,
                                               d->centerPhaseGraph,
                                               d->centerPhaseSeries,
                                               d->centerPhaseContainer,
                                               phaseStyle,
                                               d->centerWireframe};
    // Has to be copied before the build, which overwrites the field behind slot.data.
    QSurfaceDataArray *const shown = slot.data;
    (this->*slot.build)();
    if (!SurfaceData::show(*slot.graph, slot.pending, slot.data, slot.style, slot.wireframe))
        slot.data = shown;
    // Reached after a failed show as well, so the container becomes visible either way.
    slot.container->show();
    slot.container->update();
}

void MainWindow::plotMTF2D()
{
    fillSurface(Surface::MTF2D);
}

void MainWindow::plotMTFCenter2D()
{
    fillSurface(Surface::CenterMTF);
}

void MainWindow::plotPhaseCenter2D()
{
    fillSurface(Surface::CenterPhase);
}

void MainWindow::switchPlotWireframeMTF2D()
{
    // The flag is flipped before it is applied: the current series takes it at once, and later
    // fills read it from d.
    d->mtf2DWireframe = !d->mtf2DWireframe;
    SurfaceData::setWireframe(SurfaceData::currentSeries(*d->mtf2DGraph, d->mtf2DSeries), d->mtf2DWireframe);
}

void MainWindow::switchPlotWireframePhase()
{
    // One flag drives both centre graphs, so they cannot drift into different modes.
    d->centerWireframe = !d->centerWireframe;
    SurfaceData::setWireframe(SurfaceData::currentSeries(*d->centerMTFGraph, d->centerMTFSeries), d->centerWireframe);
    SurfaceData::setWireframe(SurfaceData::currentSeries(*d->centerPhaseGraph, d->centerPhaseSeries),
                              d->centerWireframe);
}
