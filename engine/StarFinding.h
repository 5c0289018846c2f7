#pragma once

// What star finding and centre refinement take for a star: the shares of its
// radius their rules use, and how the radius from the spoke lines is checked
// against the star's rim. The steps are the analyzer's (findStar and
// keepRadiusInsideRim in StarFinding.cpp, refineStarCenter in
// StarCenterRoi.cpp); the geometry of the lines is StarLines'.

namespace StarFinding {

// The radius stays this far inside the end of its line, as the method
// defines it.
constexpr double LineEndMargin = 3;

// The star's cycles are read on the circle of this share of the line
// radius, inside the star and its sectors resolved.
constexpr double CyclesProbeShare = 0.6;

// Lines longer than this share of a star's radius span much of the star: the
// pixel raster and noise barely turn them, and their crossings pin the centre
// down (as the method defines it for the refinement).
constexpr double LongLineShare = 0.4;

// Lines whose reach (StarLines::lineReach) falls short of this share of the
// rim's smallest radius are pieces that noise broke off the spokes, not their
// ends: a star's spoke edges, whole or split by the blur near the centre,
// reach the rim.
constexpr double LinesShortShare = 0.5;

// The lines that end short of the rim were split there by the blur where
// their ends agree: the middle half of their distances from the centre spans
// less than this share of the median distance. The blur merges the sectors at
// one distance on every spoke: stars with noise up to a sixtieth of their
// range (blur 0.8 to 2.5 pixels, 36 to 144 cycles, radii 100 to 700) keep the
// share at 0.2 or below. Noise breaks each spoke where it happens to: a third
// of the star's range of it spreads the middle half over more than half the
// median.
constexpr double LineEndSpread = 0.35;

// The radius from the lines checked against the star's rim around the centre
// (StarRim::aroundCentre, the whole star). Where a quarter of the final
// lines, at least 4, run on past the rim in their own direction, the rim is
// noise: Uncertain. Where noise broke the lines short of the rim (their reach
// below LinesShortShare of it, or the median line and most others ending well
// inside it at distances that scatter beyond LineEndSpread), the radius
// follows the rim, which the sectors' contrast sets: for the short reach in
// any case, for the scattered ends where the rim is found in every direction,
// else Uncertain. Where the blur split the spokes, and the median line is an
// inner piece while a quarter of the lines reach the rim found all round, the
// radius follows the rim too. Otherwise the radius is at most the rim's, so
// that rings of the radius stay inside the star and clear of its blurred rim
// (StarRim::ringMargin for the widest stencil) in every direction, also when
// it is seen at a tilt. Rounded to whole pixels; LinesKept where no rim is
// found.
enum class RadiusCheck {
    LinesKept,      // the lines' radius stands: inside the rim, or no rim found
    CutToRim,       // the lines reach the rim: its smallest radius less StarRim::ringMargin
    LinesShort,     // the lines reach less than LinesShortShare of the rim: the radius as above
    LinesScattered, // most lines end at scattered distances well inside the rim: as above
    LinesSplit,     // the median line ends well inside the rim where the blur split the
                    // spokes, and a quarter of the lines, at least 4, reach the rim found
                    // all round: as above
    Uncertain       // lines and rim disagree and neither holds: the lines' radius
                    // stands, logged as uncertain
};

} // namespace StarFinding
