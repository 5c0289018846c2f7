#pragma once

#include "support/StarPromises.h"

#include <vector>

namespace KalvorTest {

// Stars drawn with other parameters than those the judgements' thresholds
// were set on (other blurs, cycle counts, radii, ring counts, marks, tilts,
// greys): their misfires, not those of the tuning cases, tell whether a
// threshold holds. One table for the property test and judgement_sweep
// --held-out. Never edit it in a commit that sets a threshold: a row
// rewritten to pass with a threshold is no longer held out.
//
// Each row is measured with both interpolations at a click (on the pixel
// that holds the centre, or off it), judged by the promises of
// StarPromises.h and by what the row's cause makes certain: the status,
// the notes of its cause, and that such a note says the way its channel's
// numbers are off.
struct HeldOutStar
{
    QString name;
    StarDraw draw;
    // The statuses that are right; the first is the one expected.
    QList<MeasureStatus> statuses{MeasureStatus::Measured};
    // The notes of the row's cause: each must appear, and say the way the
    // numbers of its channels are off beyond ShownWay.
    QList<MeasurementNote::Kind> notes;

    // An error beyond this share (and the truth's doubt, see
    // DrawTruth::unsampled) shows the way a number is off: a note of the
    // row's cause must state it, and no note may state the other.
    static constexpr double ShownWay = 0.025;
};

std::vector<HeldOutStar> heldOutStars();

// What the row's outcome breaks of the row's own expectation (status,
// notes, their ways); the promises are judged apart.
QStringList expectationFaults(const HeldOutStar &row, const DrawVerdict &verdict);

} // namespace KalvorTest
