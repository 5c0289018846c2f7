#include "engine/MeasureStatus.h"

QString measureStatusSentence(MeasureStatus status)
{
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
    case MeasureStatus::NoChannelMeasured:
        return QStringLiteral("No channel could be measured at this point");
    case MeasureStatus::RingsLeaveImage:
        return QStringLiteral("The outer rings leave the image; the results are not reliable");
    case MeasureStatus::ReferenceRefused:
        return QStringLiteral("The reference levels were refused; the outermost ring normalised");
    }
    return QStringLiteral("Unknown measurement status %1").arg(int(status));
}

QString measureStatusClause(MeasureStatus status)
{
    QString clause = measureStatusSentence(status);
    clause[0] = clause[0].toLower();
    return clause;
}
