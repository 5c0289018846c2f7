#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OverlayGeometry.h"
#include "app/PlotHandOver.h"
#include "app/PlotNavigation.h"
#include "app/ScanSignalWidget.h"

#include <QPen>
#include <QPushButton>
#include <QSpinBox>

namespace {

QPen plotOverlayPen(const QColor &color, int width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

// Centre crosses of the FFT plot and the scan grid.
constexpr double FftCrossHalfLength = 1.5;
constexpr double CandidateCrossHalfLength = 0.05;
constexpr double ScanCentreCrossHalfLength = 0.75;

PlotHandOver::Channels channelsOf(const MainWindowPrivate &d)
{
    return {d.channelVisible, d.singleChannel};
}

bool isChecked(const MainWindowPrivate &d, MeasurementControls::Button button)
{
    return d.controls->button(button)->isChecked();
}

int boxValue(const MainWindowPrivate &d, MeasurementControls::Box box)
{
    return d.controls->intBox(box)->value();
}

// The centre-scan grid as the spin boxes set it.
void takeScanGrid(MainWindowPrivate &d)
{
    d.analyzer.gridSize = 2 * boxValue(d, MeasurementControls::Nbh) + 1;
    d.analyzer.subpx = boxValue(d, MeasurementControls::Subpx);
}

void setGraphMode(GraphWidget &graph, PlotMode mode)
{
    graph.mtfMode = mode == PlotMode::MTF;
    graph.fftMode = mode == PlotMode::FFT;
    graph.sleMode = mode == PlotMode::SLE;
}

int ringAfterStep(SiemensStarAnalyzer &analyzer, MainWindow::Direction direction)
{
    using PlotNavigation::RingStep;
    switch (direction) {
    case MainWindow::Down:
    case MainWindow::Left:
        return PlotNavigation::stepRing(analyzer, RingStep::Previous);
    case MainWindow::Up:
    case MainWindow::Right:
        return PlotNavigation::stepRing(analyzer, RingStep::Next);
    case MainWindow::Same:
        break;
    }
    return PlotNavigation::stepRing(analyzer, RingStep::Refresh);
}

// The MTF and FFT plots: the mode, and the ring after the step. Left and
// Right step the slanted-edge plot's ring only.
int beginRingPlot(MainWindowPrivate &d, PlotMode mode, MainWindow::Direction direction)
{
    d.currentPlot = mode;
    setGraphMode(*d.graphWidget, mode);
    d.scanSignalWidget->sleMode = false;
    const bool sideways = direction == MainWindow::Left || direction == MainWindow::Right;
    return ringAfterStep(d.analyzer, sideways ? MainWindow::Same : direction);
}

} // namespace

int MainWindow::stepPlotRing(MainWindow::Direction direction)
{
    return ringAfterStep(d->analyzer, direction);
}

void MainWindow::plotMTF(MainWindow::Direction direction)
{
    if (!d->measurementPresent)
        return;
    const int ring = beginRingPlot(*d, PlotMode::MTF, direction);
    drawRingOverlay(ring);

    const PlotHandOver::Channels channels = channelsOf(*d);
    PlotHandOver::ringData(*d->scanSignalWidget, d->analyzer, ring, channels);
    PlotHandOver::mtfData(*d->graphWidget, d->analyzer, ring, d->measurementPresent, channels, true);
    updateSignalExtras(ring);
    updateBaseWave();
    updateSignalSource();
    updateGraph();
}

void MainWindow::plotFFT(MainWindow::Direction direction)
{
    if (!d->measurementPresent)
        return;
    const int ring = beginRingPlot(*d, PlotMode::FFT, direction);

    clearOverlayItems();
    const QPointF center = d->analyzer.center;
    // The ellipses around the centre in single precision, the cross in double.
    const QPointF floatCenter(float(center.x()), float(center.y()));
    const QList<QRectF> circles =
        OverlayGeometry::ringCircles(floatCenter, d->analyzer.ringCount, d->analyzer.ringStep);
    for (qsizetype i = 0; i < circles.size(); ++i) {
        const bool shown = i + 1 == ring;
        addOverlayEllipse(circles[i],
                          shown ? plotOverlayPen(QColor(230, 230, 0, 225), 3)
                                : plotOverlayPen(QColor(0, 230, 230, 175), 0));
    }
    for (const QLineF &line : OverlayGeometry::crossLines(center, FftCrossHalfLength))
        addOverlayLine(line, plotOverlayPen(QColor(0, 255, 255, 255), 0));

    const PlotHandOver::Channels channels = channelsOf(*d);
    PlotHandOver::ringData(*d->scanSignalWidget, d->analyzer, ring, channels);
    PlotHandOver::mtfData(*d->graphWidget, d->analyzer, ring, d->measurementPresent, channels, false);
    PlotHandOver::spectrum(*d->graphWidget, d->analyzer);
    updateBaseWave();
    updateSignalSource();
    updateGraph();
}

void MainWindow::plotSLE(MainWindow::Direction direction)
{
    if (!d->measurementPresent)
        return;
    d->currentPlot = PlotMode::SLE;
    setGraphMode(*d->graphWidget, PlotMode::SLE);
    int ring = d->analyzer.plotRing;
    if (direction == Down || direction == Up)
        PlotNavigation::stepEdge(d->analyzer, direction == Up);
    else
        ring = stepPlotRing(direction);

    drawRingOverlay(ring);
    ScanSignalWidget &signal = *d->scanSignalWidget;
    signal.ring = ring;
    signal.hasData = true;
    signal.antiAliased = isChecked(*d, MeasurementControls::EsfAntiAliased);
    signal.sleMode = true;
    plot_SLE_Lines(ring);
}

void MainWindow::plot_SLE_Lines(int ring)
{
    SiemensStarAnalyzer &analyzer = d->analyzer;
    analyzer.sleProfile1.clear();
    analyzer.sleProfile2.clear();
    analyzer.lsf1.clear();
    analyzer.lsf2.clear();
    analyzer.sleCircleProfiles.clear();
    takeScanGrid(*d);

    if (!PlotNavigation::selectEdgeAngles(analyzer)) {
        // No edge: the plots show their frames, not the last edge's data.
        d->scanSignalWidget->hasData = false;
        d->graphWidget->hasData = false;
        d->scanSignalWidget->update();
        updateGraph();
        return;
    }
    const bool antiAliased = isChecked(*d, MeasurementControls::EsfAntiAliased);
    analyzer.sampleSLELines(ring);
    analyzer.getLSF();
    analyzer.getSLEMTF(antiAliased ? analyzer.lsf2 : analyzer.lsf1);

    const QPointF start = analyzer.slePoint1;
    const QPointF end = analyzer.slePoint2;
    if (start.x() > 0 && start.y() > 0 && end.x() > 0 && end.y() > 0) {
        const QPen pen = plotOverlayPen(QColor(255, 0, 255, 225), 3, Qt::DashLine);
        addOverlayLine(QLineF(start, end), pen);
        addOverlayLine(QLineF(analyzer.center, (start + end) / 2), pen);
    }

    PlotHandOver::edgeData(*d->scanSignalWidget, analyzer);
    d->scanSignalWidget->update();
    PlotHandOver::edgeSpectrum(*d->graphWidget, analyzer);
    d->graphWidget->sleMode = true;
    updateGraph();
}

void MainWindow::plot_SLE_NBH()
{
    takeScanGrid(*d);
    const QPointF center = d->analyzer.center;
    const QPen candidatePen = plotOverlayPen(QColor(255, 0, 255, 255), 0);
    for (const QPointF &candidate : OverlayGeometry::scanCandidates(center, d->analyzer.gridSize, d->analyzer.subpx)) {
        for (const QLineF &line : OverlayGeometry::crossLines(candidate, CandidateCrossHalfLength))
            addOverlayLine(line, candidatePen);
    }
    for (const QLineF &line : OverlayGeometry::crossLines(center, ScanCentreCrossHalfLength))
        addOverlayLine(line, plotOverlayPen(QColor(0, 255, 255, 255), 0));
}

void MainWindow::plotMTF_vis()
{
    if (d->measurementPresent)
        updateGraph();
}

void MainWindow::toggleExtLines()
{
    d->showMarkerLines = !d->showMarkerLines;
}

void MainWindow::updateSignalExtras(int ring)
{
    PlotHandOver::signalExtras(*d->scanSignalWidget, d->analyzer, ring, isChecked(*d, MeasurementControls::PhaseShift));
    d->scanSignalWidget->update();
}

void MainWindow::updateBaseWave()
{
    PlotHandOver::baseWave(*d->scanSignalWidget, d->analyzer, isChecked(*d, MeasurementControls::BaseWave),
                           isChecked(*d, MeasurementControls::BasePeaks));
    d->scanSignalWidget->update();
}

void MainWindow::updateSignalSource()
{
    const PlotHandOver::SignalSource source{
        isChecked(*d, MeasurementControls::Homography), isChecked(*d, MeasurementControls::Nearest),
        isChecked(*d, MeasurementControls::Bilinear), isChecked(*d, MeasurementControls::Bicubic)};
    PlotHandOver::signalSource(*d->scanSignalWidget, d->analyzer, source);
    d->scanSignalWidget->update();
}

void MainWindow::updateGraph()
{
    d->graphWidget->update();
}
