#pragma once

#include <QString>

// How one measurement at a point ended (SiemensStarAnalyzer::measureAt).
enum class MeasureStatus {
    Measured,
    NoImage,         // no record yet, or no 16-bit RGB working image
    InvalidRoi,      // the point or its region of interest is unusable
    InvalidSettings, // ring count or ring step out of range
    NoStarCycles,    // the rings show no star (no cycles on the base ring, or not
                     // what a star shows, StarEvidence): nothing was measured,
                     // the results hold their "none" values (-1)
    OffCentre,       // the rings cross a star's spokes but are not centred on the
                     // star: nothing was measured, as for NoStarCycles
    StarUnresolved,  // too few rings lie where the pixels resolve the base ring's
                     // cycles to tell whether they show a star (a ring step far
                     // below a pixel): nothing was measured, as for NoStarCycles
    // A star lies around the point (the whole star shows it, StarPresence),
    // but the rings cannot measure it (RingCoverage); nothing was measured,
    // as for NoStarCycles:
    RingsPastRim,           // the base ring lies past the star's rim: fewer rings
    RingsInsideMark,        // the rings lie inside a mark printed at its centre: more rings
    RingsWithoutModulation, // the rings show none of its modulation, blurred or finer than
                            // the pixels resolve there: more rings or a larger ring step
    NoChannelMeasured,      // the rings show a star, but no channel gave a number (every
                            // n-factor unusable, or every evaluation failed; logged)
    RingsLeaveImage,        // measured, but the outer rings reach past the image edge,
                            // where replicated border pixels stand in for the star:
                            // cycle count and MTF are not to be trusted (logged)
    ReferenceRefused        // measured, but the reference levels of at least one channel
                            // could not normalise (refusedReference says which): the
                            // outermost ring normalised every channel instead (logged)
};

// The rings were sampled and showed no star, or one they cannot measure:
// nothing was measured, and the status says why.
bool isStarRefused(MeasureStatus status);

// The one sentence that tells the user what the status means, as the status
// bar shows it: capitalised, without a full stop. With advisedRings (the
// analyzer's) for rings that cannot measure the star, its advice gives the
// number.
QString measureStatusSentence(MeasureStatus status, int advisedRings = 0);
// The same sentence to follow a colon ("Nothing copied: ..."): its first
// letter in lower case.
QString measureStatusClause(MeasureStatus status);
