/*
 * Carries measurements and edges from the session's engine into the two plot widgets and onto the
 * image. A session signal or a user action picks a plot; the ring is chosen, the overlays are
 * drawn, the PlotHandOver functions fill the widgets, and a repaint is requested. The plot chosen
 * last and the edge kept last let replotCurrent draw the same plot again after a resize or a
 * channel switch. While the session is held, a resize is only noted and is carried out on release.
 */
#include "app/PlotPresenter.h"

#include "app/GraphWidget.h"
#include "app/MeasurementControls.h"
#include "app/MeasurementSession.h"
#include "app/OverlayPresenter.h"
#include "app/PlotHandOver.h"
#include "app/ScanSignalWidget.h"

#include <QPushButton>

#include <algorithm>
#include <utility>

namespace {

// Sets all three flags, so that none of the plot shown before remains: after the call at most one
// is true, and PlotMode::None clears them all.
void setGraphMode(GraphWidget &graph, PlotMode mode)
{
    graph.mtfMode = mode == PlotMode::MTF;
    graph.fftMode = mode == PlotMode::FFT;
    graph.sleMode = mode == PlotMode::SLE;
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
    // std::exchange clears the flag as it reads it, so however many resizes came during a hold,
    // one redraw follows. While held is true the flag is not touched, as && stops before the
    // exchange.
    connect(&session, &MeasurementSession::heldChanged, this, [this](bool held) {
        if (!held && std::exchange(m_redrawPendingAfterHold, false))
            redrawForResize();
    });
}

// The widgets belong to the docks that show them.
PlotPresenter::~PlotPresenter() = default;

bool PlotPresenter::isChecked(int button) const
{
    return m_controls.button(MeasurementControls::Button(button))->isChecked();
}

// A measurement that was not sampled leaves the plots and the kept edge as they are. Any other
// switches to the MTF plot, whatever was shown before, and forgets the edge, so that replotCurrent
// cannot show it again.
void PlotPresenter::onMeasured(const MeasurementSession::Measurement &measurement)
{
    if (!measurement.wasSampled())
        return;
    m_edge.reset();
    plotMTF(PlotNavigation::Direction::Same);
    // plotMTF does not hand over the spectrum, so it is added here; plotFFT does that itself.
    PlotHandOver::spectrum(*m_graph, m_session.analyzer());
}

PlotHandOver::Channels PlotPresenter::channels() const
{
    return {channelVisible, singleChannel};
}

void PlotPresenter::drawRings(int ring)
{
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    m_overlays.drawRings(ring);
    if (analyzer.data) {
        constexpr int green = SiemensStarData::Green;
        m_signal->maxLevel[green] = analyzer.data->ringMeanMax[green];
        m_signal->minLevel[green] = analyzer.data->ringMeanMin[green];
    }
}

// The ring is moved here and its index returned, so a plot calls this once and uses that index for
// the overlays and both widgets. A second call would ask the session to move the ring again. The
// signal plot leaves the edge mode that an earlier edge may have set.
int PlotPresenter::beginRingPlot(PlotMode mode, PlotNavigation::Direction direction)
{
    m_currentPlot = mode;
    setGraphMode(*m_graph, mode);
    m_signal->sleMode = false;
    return m_session.movePlottedRing(direction);
}

void PlotPresenter::plotMTF(PlotNavigation::Direction direction)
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

// Unlike plotMTF, this draws the spectrum's rings, hands over the spectrum and leaves the signal
// extras and the green levels alone.
void PlotPresenter::plotFFT(PlotNavigation::Direction direction)
{
    if (!m_session.hasMeasurement())
        return;
    const int ring = beginRingPlot(PlotMode::FFT, direction);
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    m_overlays.drawSpectrumRings(ring);
    PlotHandOver::ringData(*m_signal, analyzer, ring, channels());
    PlotHandOver::mtfData(*m_graph, analyzer, ring, m_session.hasMeasurement(), channels(), false);
    PlotHandOver::spectrum(*m_graph, analyzer);
    updateBaseWave();
    updateSignalSource();
    repaintGraph();
}

void PlotPresenter::onEdgeMeasured(const MeasurementSession::Edge &edge)
{
    m_edge = edge;
    showEdge(edge);
}

// An edge along lines becomes the current plot. Any other shape only fills the widgets and
// switches them to their edge mode; m_currentPlot stays, so the next replotCurrent draws whatever
// was chosen before.
void PlotPresenter::showEdge(const MeasurementSession::Edge &edge)
{
    if (edge.shape == MeasurementSession::Edge::AlongLines) {
        showEdgeAlongLines(edge);
        return;
    }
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

void PlotPresenter::showEdgeAlongLines(const MeasurementSession::Edge &edge)
{
    m_currentPlot = PlotMode::SLE;
    setGraphMode(*m_graph, PlotMode::SLE);
    drawRings(edge.ring);
    m_signal->ring = edge.ring;
    m_signal->antiAliased = edge.antiAliased;
    m_signal->sleMode = true;
    if (!edge.evaluated) {
        // No edge: the plots show their frames, not the last edge's data.
        m_signal->hasData = false;
        m_graph->hasData = false;
        m_signal->update();
        repaintGraph();
        return;
    }
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    m_signal->hasData = true;
    const QPointF start = analyzer.slePoint1;
    const QPointF end = analyzer.slePoint2;
    // The line needs all four coordinates above 0. A zero or negative one leaves the line out,
    // while the plots are still filled.
    if (start.x() > 0 && start.y() > 0 && end.x() > 0 && end.y() > 0)
        m_overlays.drawEdgeLine(start, end, analyzer.center);
    PlotHandOver::edgeData(*m_signal, analyzer);
    m_signal->update();
    PlotHandOver::edgeSpectrum(*m_graph, analyzer);
    m_graph->sleMode = true;
    repaintGraph();
}

void PlotPresenter::plotScanNeighbourhood()
{
    const MeasurementSettings settings = m_controls.settings();
    m_overlays.drawScanCandidates(m_session.analyzer().center, settings.gridSize(), settings.subpx);
}

void PlotPresenter::repaintGraph()
{
    m_graph->update();
}

void PlotPresenter::replotCurrent()
{
    switch (m_currentPlot) {
    case PlotMode::MTF:
        plotMTF(PlotNavigation::Direction::Same);
        break;
    case PlotMode::FFT:
        plotFFT(PlotNavigation::Direction::Same);
        break;
    case PlotMode::SLE:
        // The ring plots check for a measurement themselves. The edge needs m_edge as well, which
        // is empty after a new image although the plot chosen may still be SLE.
        if (m_session.hasMeasurement() && m_edge)
            showEdge(*m_edge);
        break;
    case PlotMode::None:
        break;
    }
}

void PlotPresenter::redrawForResize()
{
    if (m_session.isHeld()) {
        m_redrawPendingAfterHold = true;
        return;
    }
    m_overlays.resetLayers();
    replotCurrent();
}

void PlotPresenter::toggleChannel(int channel)
{
    channelVisible[channel] = !channelVisible[channel];
    // singleChannel marks a channel shown alone. From {true, false, true}, hiding channel 0 leaves
    // {false, false, true}: visible is 1 and only entry 2 becomes true. With none, two or three
    // channels shown, all entries are false. The flags are set before the replot because
    // channels() hands them on.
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
    m_edge.reset();
    m_signal->hasData = false;
    // Shared copies of the previous engine's ring records, which would keep
    // them alive: every ring's signal of a large star takes 100 MB and more.
    for (int c = 0; c < 3; ++c)
        m_signal->setRingSignal(c, {});
    m_signal->maxLevel = {};
    m_signal->minLevel = {};
    m_signal->maxValues = {};
    m_signal->minValues = {};
    m_signal->phaseIntervals = {};
    // This class passes its public line style fields on only here, so a changed one takes effect
    // with the next image opened.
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
    // The rings of the measurement shown, not of the switches: a switch whose
    // re-measurement was refused leaves the numbers, and the rings it would
    // have sampled were never kept.
    const SiemensStarAnalyzer::MeasuredRings &measured = m_session.analyzer().measuredRings();
    const PlotHandOver::SignalSource source{measured.rectified, measured.interpolation == SiemensStarData::Nearest,
                                            measured.interpolation == SiemensStarData::Bilinear,
                                            measured.interpolation == SiemensStarData::Bicubic};
    PlotHandOver::signalSource(*m_signal, m_session.analyzer(), source);
    m_signal->update();
}
