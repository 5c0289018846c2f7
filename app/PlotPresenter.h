#pragma once

#include "app/MeasurementSession.h"
#include "app/PlotHandOver.h"

#include <QObject>

#include <array>
#include <optional>

class GraphWidget;
class MeasurementControls;
class OverlayPresenter;
class ScanSignalWidget;

// The plot shown in the plot docks.
enum class PlotMode {
    None,
    MTF,
    FFT,
    SLE
};

// The two plot docks: the ring-signal plot and the MTF / FFT / SLE graph,
// which plot shows (currentPlot) at which ring, which channels are shown
// (keys 1, 2, 3), and the overlays each plot draws over the image. Fills the
// passive plot widgets from the session's engine after each measurement and
// each edge the session announces, and repaints them; it measures nothing.
// GUI thread only.
class PlotPresenter : public QObject
{
    Q_OBJECT

public:
    PlotPresenter(MeasurementSession &session, OverlayPresenter &overlays, const MeasurementControls &controls,
                  QObject *parent = nullptr);
    ~PlotPresenter() override;

    // The widgets, parentless until a dock takes them.
    GraphWidget *graphWidget() const { return m_graph; }
    ScanSignalWidget *scanSignalWidget() const { return m_signal; }

    PlotMode currentPlot() const { return m_currentPlot; }

    // Each does nothing without a measurement. The slanted-edge plot follows
    // the edges the session announces (MeasurementSession::measureEdgeAlongLines).
    void plotMTF(PlotNavigation::Direction direction);
    void plotFFT(PlotNavigation::Direction direction);
    // The centre scan's candidates of the controls' grid over the image.
    void plotScanNeighbourhood();
    // The graph repainted as it is.
    void repaintGraph();
    // The plot shown, again at its current position.
    void replotCurrent();
    // The overlays and the plot shown drawn anew for the view's new size; a
    // centre scan owns the engine they read, so that while the session is
    // held they are drawn once it is free again.
    void redrawForResize();
    // Key 1, 2 or 3: channel 0, 1 or 2 shown or hidden, then the plot again.
    void toggleChannel(int channel);
    // The plot's axis maxima from the controls; the graph repainted.
    void setAxisMaxima(double xMax, double yMax);

    // Named as the window's record names them.
    std::array<bool, 3> channelVisible{true, true, true};
    std::array<bool, 3> singleChannel{false, false, false};
    int signalLineWidth = 2;
    int signalThinLineWidth = 1;
    int signalLineAlpha = 215;

private:
    // A new image: both plots show their empty frames until it is measured,
    // and the signal plot takes the line style.
    void onOpened();
    void onMeasured(const MeasurementSession::Measurement &measurement);
    void onEdgeMeasured(const MeasurementSession::Edge &edge);
    // The edge's plots, and for an edge along lines the rings and the
    // sampling line over the image.
    void showEdge(const MeasurementSession::Edge &edge);
    bool isChecked(int button) const;
    PlotHandOver::Channels channels() const;
    int beginRingPlot(PlotMode mode, PlotNavigation::Direction direction);
    // The rings over the image with the shown one highlighted, and the green
    // levels the signal plot marks.
    void drawRings(int ring);
    void showEdgeAlongLines(const MeasurementSession::Edge &edge);
    void updateSignalExtras(int ring);
    void updateBaseWave();
    void updateSignalSource();

    MeasurementSession &m_session;
    OverlayPresenter &m_overlays;
    const MeasurementControls &m_controls;
    GraphWidget *m_graph;
    ScanSignalWidget *m_signal;
    PlotMode m_currentPlot = PlotMode::None;
    bool m_redrawPendingAfterHold = false;
    // The last edge announced, which the slanted-edge plot shows again; none
    // before one, or once a new image or measurement replaced its data.
    std::optional<MeasurementSession::Edge> m_edge;
};
