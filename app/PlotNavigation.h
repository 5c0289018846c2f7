#pragma once

class SiemensStarAnalyzer;

// Which ring the plots describe and, for the slanted-edge plot, which edge of
// the star: the plot window (plotRingFirst, plotRing, plotRingLast) and the
// edge selection live in the analyzer, so that every measurement and every
// opened image starts them afresh. GUI thread only.
namespace PlotNavigation {

// How a plot command moves, as the window's plot commands and keys number
// it: Down and Up step the ring of the MTF and FFT plots and the selected
// edge of the slanted-edge plot, Right and Left the slanted-edge plot's ring,
// Same shows the plot again where it is.
enum class Direction {
    Down = 0,
    Up = 1,
    Same = 2,
    Right = 3,
    Left = 4
};

enum class RingStep {
    Refresh,
    Previous,
    Next
};

// Moves the shown ring by one (stopping at 1 and at ringCount) or refreshes
// the window around it; returns the ring to show.
int stepRing(SiemensStarAnalyzer &analyzer, RingStep step);

// The MTF and FFT plots: Down and Up move the shown ring, the sideways
// directions only refresh the window; returns the ring to show.
int stepRingPlot(SiemensStarAnalyzer &analyzer, Direction direction);

// The slanted-edge plot: Down and Up walk the selected edge at the shown
// ring, Left and Right move the ring; returns the ring to show.
int stepEdgePlot(SiemensStarAnalyzer &analyzer, Direction direction);

// Walks the selected edge to the neighbouring extremum of the base wave,
// forward or backward, alternating between maxima and minima; never leaves
// the extremum lists.
void stepEdge(SiemensStarAnalyzer &analyzer, bool forward);

// Sets sleAngle1 and sleAngle2 to the selected base-wave maximum and minimum.
// False, with a logged message and the angles unchanged, when the selection
// does not name a valid extremum (no base-wave extrema were found).
bool selectEdgeAngles(SiemensStarAnalyzer &analyzer);

} // namespace PlotNavigation
