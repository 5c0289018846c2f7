#pragma once

#include <QString>

#include <array>

class GraphWidget;
class ScanSignalWidget;
class SiemensStarAnalyzer;

// Copies the engine's results for the shown ring into the two passive plot
// widgets. The widgets keep the copies (lists share their data) until the
// next hand-over, so that repaints show them whatever the engine does
// meanwhile. None of these repaints; the caller updates the widget. GUI
// thread only.
namespace PlotHandOver {

// Channels shown, R, G, B; single marks the one channel that is the only one visible.
struct Channels
{
    std::array<bool, 3> visible{true, true, true};
    std::array<bool, 3> single{false, false, false};
};

// The ring signals the signal plot shows: the rectified plane's or the
// image's, and which interpolations (the last checked one wins).
struct SignalSource
{
    bool rectified = false;
    bool nearest = false;
    bool bilinear = true;
    bool bicubic = false;
};

// Ring data of the signal plot: ring, levels and channels.
void ringData(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer, int ring, const Channels &channels);
// Ring count, plotted ring, frequencies, has-data and channels of the graph;
// with withMtf also its MTF, polynomial, modulation, Gaussian, the MTF10
// texts of the title and the measurement's notes. Without star cycles there is no MTF
// to show: the graph then shows no data.
void mtfData(GraphWidget &widget, const SiemensStarAnalyzer &analyzer, int ring, bool hasData, const Channels &channels,
             bool withMtf);
// The ring spectrum of the FFT plot and its star cycles (none without them).
void spectrum(GraphWidget &widget, const SiemensStarAnalyzer &analyzer);
// Phase-shift intervals, levels and extremum values of the signal plot.
void signalExtras(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer, int ring, bool showPhaseShift);
// The base wave and its extrema.
void baseWave(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer, bool showWave, bool showPeaks);
// The ring signals R, G, B of the source.
void signalSource(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer, const SignalSource &source);
// Why the last slanted-edge evaluation gives no edge numbers, for the user;
// empty when its profile is an edge response (its MTF10 may still be missing
// when the spectrum never falls to a tenth).
QString edgeNote(const SiemensStarAnalyzer &analyzer);
// The slanted edge: sampling line, centre, profiles, spread functions, MTF10
// and the note above.
void edgeData(ScanSignalWidget &widget, const SiemensStarAnalyzer &analyzer);
// The slanted-edge spectrum of the graph, and the note above.
void edgeSpectrum(GraphWidget &widget, const SiemensStarAnalyzer &analyzer);

} // namespace PlotHandOver
