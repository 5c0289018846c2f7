#include "app/PlotPresenter.h"

#include "app/GraphWidget.h"
#include "app/MeasurementControls.h"
#include "app/MeasurementSession.h"
#include "app/OverlayPresenter.h"
#include "app/PlotHandOver.h"
#include "app/PlotNavigation.h"
#include "app/ScanSignalWidget.h"

#include <QPushButton>

#include <algorithm>

namespace {

void setGraphMode(GraphWidget &graph, PlotMode mode)
{
    graph.mtfMode = mode == PlotMode::MTF;
    graph.fftMode = mode == PlotMode::FFT;
    graph.sleMode = mode == PlotMode::SLE;
}

int ringAfterStep(SiemensStarAnalyzer &analyzer, PlotPresenter::Direction direction)
{
    using PlotNavigation::RingStep;
    switch (direction) {
    case PlotPresenter::Down:
    case PlotPresenter::Left:
        return PlotNavigation::stepRing(analyzer, RingStep::Previous);
    case PlotPresenter::Up:
    case PlotPresenter::Right:
        return PlotNavigation::stepRing(analyzer, RingStep::Next);
    case PlotPresenter::Same:
        break;
    }
    return PlotNavigation::stepRing(analyzer, RingStep::Refresh);
}

} // namespace

PlotPresenter::PlotPresenter(MeasurementSession &session, OverlayPresenter &overlays,
                             const MeasurementControls &controls, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_overlays(overlays)
    , m_controls(controls)
    , m_graph(new GraphWidget)
    , m_signal(new ScanSignalWidget)
{
    connect(&session, &MeasurementSession::opened, this, &PlotPresenter::onOpened);
    connect(&session, &MeasurementSession::measured, this, &PlotPresenter::onMeasured);
    connect(&session, &MeasurementSession::edgeMeasured, this, &PlotPresenter::onEdgeMeasured);
}

// The widgets belong to the docks that show them.
PlotPresenter::~PlotPresenter() = default;

bool PlotPresenter::isChecked(int button) const
{
    return m_controls.button(MeasurementControls::Button(button))->isChecked();
}

void PlotPresenter::onMeasured(const MeasurementSession::Measurement &measurement)
{
    if (!measurement.wasSampled())
        return;
    plotMTF(Same);
    PlotHandOver::spectrum(*m_graph, m_session.analyzer());
}

PlotHandOver::Channels PlotPresenter::channels() const
{
    return {channelVisible, singleChannel};
}

void PlotPresenter::drawRings(int ring)
{
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    m_overlays.drawRings(analyzer, ring);
    if (analyzer.data) {
        constexpr int green = SiemensStarData::Green;
        m_signal->maxLevel[green] = analyzer.data->ringMeanMax[green];
        m_signal->minLevel[green] = analyzer.data->ringMeanMin[green];
    }
}

int PlotPresenter::beginRingPlot(PlotMode mode, Direction direction)
{
    m_currentPlot = mode;
    setGraphMode(*m_graph, mode);
    m_signal->sleMode = false;
    const bool sideways = direction == Left || direction == Right;
    return ringAfterStep(m_session.analyzer(), sideways ? Same : direction);
}

void PlotPresenter::plotMTF(Direction direction)
{
    if (!m_session.hasMeasurement())
        return;
    const int ring = beginRingPlot(PlotMode::MTF, direction);
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    drawRings(ring);
    PlotHandOver::ringData(*m_signal, analyzer, ring, channels());
    PlotHandOver::mtfData(*m_graph, analyzer, ring, m_session.hasMeasurement(), channels(), true);
    updateSignalExtras(ring);
    updateBaseWave();
    updateSignalSource();
    repaintGraph();
}

void PlotPresenter::plotFFT(Direction direction)
{
    if (!m_session.hasMeasurement())
        return;
    const int ring = beginRingPlot(PlotMode::FFT, direction);
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    m_overlays.drawSpectrumRings(analyzer, ring);
    PlotHandOver::ringData(*m_signal, analyzer, ring, channels());
    PlotHandOver::mtfData(*m_graph, analyzer, ring, m_session.hasMeasurement(), channels(), false);
    PlotHandOver::spectrum(*m_graph, analyzer);
    updateBaseWave();
    updateSignalSource();
    repaintGraph();
}

void PlotPresenter::plotSLE(Direction direction)
{
    if (!m_session.hasMeasurement())
        return;
    m_currentPlot = PlotMode::SLE;
    setGraphMode(*m_graph, PlotMode::SLE);
    SiemensStarAnalyzer &analyzer = m_session.analyzer();
    int ring = analyzer.plotRing;
    if (direction == Down || direction == Up)
        PlotNavigation::stepEdge(analyzer, direction == Up);
    else
        ring = ringAfterStep(analyzer, direction);

    drawRings(ring);
    m_signal->ring = ring;
    m_signal->hasData = true;
    m_signal->antiAliased = isChecked(MeasurementControls::EsfAntiAliased);
    m_signal->sleMode = true;
    plotEdgeAlongLines(ring);
}

void PlotPresenter::plotEdgeAlongLines(int ring)
{
    const MeasurementSettings settings = m_controls.settings();
    SiemensStarAnalyzer &analyzer = m_session.analyzer();
    analyzer.gridSize = settings.gridSize();
    analyzer.subpx = settings.subpx;
    if (!m_session.measureEdgeAlongLines(ring, isChecked(MeasurementControls::EsfAntiAliased))) {
        // No edge: the plots show their frames, not the last edge's data.
        m_signal->hasData = false;
        m_graph->hasData = false;
        m_signal->update();
        repaintGraph();
        return;
    }
    const QPointF start = analyzer.slePoint1;
    const QPointF end = analyzer.slePoint2;
    if (start.x() > 0 && start.y() > 0 && end.x() > 0 && end.y() > 0)
        m_overlays.drawEdgeLine(start, end, analyzer.center);
    PlotHandOver::edgeData(*m_signal, analyzer);
    m_signal->update();
    PlotHandOver::edgeSpectrum(*m_graph, analyzer);
    m_graph->sleMode = true;
    repaintGraph();
}

void PlotPresenter::onEdgeMeasured()
{
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    PlotHandOver::edgeData(*m_signal, analyzer);
    m_signal->hasData = true;
    m_signal->sleMode = true;
    m_signal->update();
    PlotHandOver::edgeSpectrum(*m_graph, analyzer);
    m_graph->hasData = true;
    m_graph->sleMode = true;
    repaintGraph();
}

void PlotPresenter::plotScanNeighbourhood()
{
    const MeasurementSettings settings = m_controls.settings();
    SiemensStarAnalyzer &analyzer = m_session.analyzer();
    analyzer.gridSize = settings.gridSize();
    analyzer.subpx = settings.subpx;
    m_overlays.drawScanCandidates(analyzer.center, analyzer.gridSize, analyzer.subpx);
}

void PlotPresenter::repaintGraph()
{
    m_graph->update();
}

void PlotPresenter::replotCurrent()
{
    switch (m_currentPlot) {
    case PlotMode::MTF:
        plotMTF(Same);
        break;
    case PlotMode::FFT:
        plotFFT(Same);
        break;
    case PlotMode::SLE:
        plotSLE(Same);
        break;
    case PlotMode::None:
        break;
    }
}

void PlotPresenter::toggleChannel(int channel)
{
    channelVisible[channel] = !channelVisible[channel];
    const int visible = int(std::count(channelVisible.begin(), channelVisible.end(), true));
    for (int c = 0; c < 3; ++c) {
        singleChannel[c] = visible == 1 && channelVisible[c];
        m_signal->singleChannel[c] = singleChannel[c];
    }
    replotCurrent();
}

void PlotPresenter::setAxisMaxima(double xMax, double yMax)
{
    m_graph->xMax = xMax;
    m_graph->yMax = yMax;
    repaintGraph();
}

void PlotPresenter::onOpened()
{
    // The plot shown stays chosen; its data belonged to the previous image.
    m_signal->hasData = false;
    m_signal->lineWidth = signalLineWidth;
    m_signal->thinLineWidth = signalThinLineWidth;
    m_signal->lineAlpha = signalLineAlpha;
    m_graph->hasData = false;
    m_signal->update();
    repaintGraph();
}

void PlotPresenter::updateSignalExtras(int ring)
{
    PlotHandOver::signalExtras(*m_signal, m_session.analyzer(), ring, isChecked(MeasurementControls::PhaseShift));
    m_signal->update();
}

void PlotPresenter::updateBaseWave()
{
    PlotHandOver::baseWave(*m_signal, m_session.analyzer(), isChecked(MeasurementControls::BaseWave),
                           isChecked(MeasurementControls::BasePeaks));
    m_signal->update();
}

void PlotPresenter::updateSignalSource()
{
    const MeasurementSettings settings = m_controls.settings();
    const PlotHandOver::SignalSource source{settings.homography,
                                            settings.interpolation == SiemensStarData::Nearest,
                                            settings.interpolation == SiemensStarData::Bilinear,
                                            settings.interpolation == SiemensStarData::Bicubic};
    PlotHandOver::signalSource(*m_signal, m_session.analyzer(), source);
    m_signal->update();
}
