#pragma once

#include "engine/ChartTraces.h"
#include "engine/MeasurementNotes.h"

#include <QList>
#include <QPointF>

#include <array>

// The notes of what a star's rings tell of the chart and the file
// (ChartTraces): unequal sectors, data not linear in the light, clipped
// bright sectors, a disc of another grey at the centre, a sine profile,
// lateral colour. Each says what was found, which way it moves the numbers,
// and what to do.
namespace ChartTraceNotes {

// What became of channels whose spokes lay off green's (lateral colour).
struct LateralColour
{
    std::array<bool, 3> offCentre{}; // R, B read off green's
    std::array<QPointF, 3> shift{};  // their centres from green's, pixels
    std::array<bool, 3> ownCentre{}; // sampled again around their own centres
    std::array<bool, 3> stillOff{};  // ... or not, or still off green's afterwards
};

// The notes, lateral colour first.
QList<MeasurementNote> notesOf(const ChartTraces &traces, const LateralColour &lateral);

} // namespace ChartTraceNotes
