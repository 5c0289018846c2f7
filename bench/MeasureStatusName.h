/*
 * Turns a MeasureStatus into a fixed string literal through a single switch, so the returned
 * pointer stays valid for the whole program and is not to be freed.
 */
#pragma once

// The measurement status as the development tools print it.

#include "engine/SiemensStarAnalyzer.h"

// The status as a script reads it: the enumerator's name.
inline const char *statusName(MeasureStatus status)
{
    // Without a default label, compilers that warn about unhandled enumerators can report one
    // added to the enum but not here.
    switch (status) {
    case MeasureStatus::Measured:
        return "Measured";
    case MeasureStatus::NoImage:
        return "NoImage";
    case MeasureStatus::InvalidRoi:
        return "InvalidRoi";
    case MeasureStatus::InvalidSettings:
        return "InvalidSettings";
    case MeasureStatus::NoStarCycles:
        return "NoStarCycles";
    case MeasureStatus::OffCentre:
        return "OffCentre";
    case MeasureStatus::StarUnresolved:
        return "StarUnresolved";
    case MeasureStatus::RingsPastRim:
        return "RingsPastRim";
    case MeasureStatus::RingsInsideMark:
        return "RingsInsideMark";
    case MeasureStatus::RingsWithoutModulation:
        return "RingsWithoutModulation";
    case MeasureStatus::NoChannelMeasured:
        return "NoChannelMeasured";
    case MeasureStatus::RingsLeaveImage:
        return "RingsLeaveImage";
    case MeasureStatus::ReferenceRefused:
        return "ReferenceRefused";
    }
    // Reached when the value matches no case, such as an integer cast to the enum; running off the
    // end without a return would be undefined behaviour.
    return "Unknown";
}
