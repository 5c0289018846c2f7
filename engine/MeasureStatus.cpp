/*
 * Turns a MeasureStatus into text for the user and separates refused stars from the other
 * outcomes. The wording lives in one function; the clause form calls it and changes one letter, so
 * an edited sentence reaches both. Nothing here keeps state, so the calls need no order.
 */
#include "engine/MeasureStatus.h"

QString measureStatusSentence(MeasureStatus status, int advisedRings)
{
    // Zero or a negative number means no advice: RingsPastRim with 12 ends in "take at most 12
    // rings", with 0 in "take fewer rings".
    if (advisedRings > 0) {
        switch (status) {
        case MeasureStatus::RingsPastRim:
            return QStringLiteral("The rings reach past the star's rim: take at most %1 rings").arg(advisedRings);
        case MeasureStatus::RingsInsideMark:
            return QStringLiteral("The rings lie inside the mark at the star's centre: take at least %1 rings")
                .arg(advisedRings);
        case MeasureStatus::RingsWithoutModulation:
            return QStringLiteral("The star is too blurred for these rings: take at least %1 rings or a larger ring "
                                  "step")
                .arg(advisedRings);
        // The number is ignored for the other statuses, which get their general sentence below.
        default:
            break;
        }
    }
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // a status is added.
    switch (status) {
    case MeasureStatus::Measured:
        return QStringLiteral("Measured");
    case MeasureStatus::NoImage:
        return QStringLiteral("No 16-bit RGB image to measure");
    case MeasureStatus::InvalidRoi:
        return QStringLiteral("The point or its region of interest is unusable");
    case MeasureStatus::InvalidSettings:
        return QStringLiteral("Ring count or ring step out of range");
    case MeasureStatus::NoStarCycles:
        return QStringLiteral("No Siemens star at this point");
    case MeasureStatus::OffCentre:
        return QStringLiteral("This point is not the star's centre");
    case MeasureStatus::StarUnresolved:
        return QStringLiteral("The rings are too small to tell whether a star is here");
    case MeasureStatus::RingsPastRim:
        return QStringLiteral("The rings reach past the star's rim: take fewer rings");
    case MeasureStatus::RingsInsideMark:
        return QStringLiteral("The rings lie inside the mark at the star's centre: take more rings");
    case MeasureStatus::RingsWithoutModulation:
        return QStringLiteral("The star is too blurred for these rings: take more rings or a larger ring step");
    case MeasureStatus::NoChannelMeasured:
        return QStringLiteral("No channel could be measured at this point");
    case MeasureStatus::RingsLeaveImage:
        return QStringLiteral("The outer rings leave the image; the results are not reliable");
    case MeasureStatus::ReferenceRefused:
        return QStringLiteral("The reference levels were refused; the outermost ring normalised");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return QStringLiteral("Unknown measurement status %1").arg(int(status));
}

bool isStarRefused(MeasureStatus status)
{
    switch (status) {
    case MeasureStatus::NoStarCycles:
    case MeasureStatus::OffCentre:
    case MeasureStatus::StarUnresolved:
    case MeasureStatus::RingsPastRim:
    case MeasureStatus::RingsInsideMark:
    case MeasureStatus::RingsWithoutModulation:
        return true;
    case MeasureStatus::Measured:
    case MeasureStatus::NoImage:
    case MeasureStatus::InvalidRoi:
    case MeasureStatus::InvalidSettings:
    // False does not mean that numbers exist: here the star was accepted but no channel gave a
    // result, and NoImage returns false too.
    case MeasureStatus::NoChannelMeasured:
    case MeasureStatus::RingsLeaveImage:
    case MeasureStatus::ReferenceRefused:
        break;
    }
    return false;
}

QString measureStatusClause(MeasureStatus status)
{
    QString clause = measureStatusSentence(status);
    // Indexing needs a non-empty string, which every return of measureStatusSentence provides.
    // Only the first letter changes, so "RGB" later in a sentence keeps its capitals.
    clause[0] = clause[0].toLower();
    return clause;
}
