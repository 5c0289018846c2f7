/*
 * Remembers which measurement stands and turns it into a comma-separated line on request. The
 * session's signals clear or replace m_standing, and line() checks it against the session's state
 * before it formats a value. The stored copy supplies only the status and whether there are
 * results; the numbers come from the session's analyzer at the time of the call.
 */
#include "app/ResultLine.h"

#include "app/ResultText.h"

#include <QStringList>

namespace {

QString nothingCopied(const QString &why)
{
    return ResultLine::tr("Nothing copied: %1").arg(why);
}

} // namespace

ResultLine::ResultLine(const MeasurementSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    connect(&session, &MeasurementSession::opened, this, [this] { m_standing.reset(); });
    connect(&session, &MeasurementSession::measured, this, &ResultLine::onMeasured);
}

void ResultLine::onMeasured(const MeasurementSession::Measurement &measurement)
{
    // Without a default, a compiler that warns about unhandled enumerators points out a new
    // status, which would otherwise replace the standing measurement unnoticed.
    switch (measurement.status) {
    case MeasureStatus::NoImage:
    case MeasureStatus::InvalidRoi:
    case MeasureStatus::InvalidSettings:
        return;
    case MeasureStatus::NoStarCycles:
    case MeasureStatus::OffCentre:
    case MeasureStatus::StarUnresolved:
    case MeasureStatus::RingsPastRim:
    case MeasureStatus::RingsInsideMark:
    case MeasureStatus::RingsWithoutModulation:
    case MeasureStatus::NoChannelMeasured:
    case MeasureStatus::Measured:
    case MeasureStatus::RingsLeaveImage:
    case MeasureStatus::ReferenceRefused:
        break;
    }
    m_standing = measurement;
}

ResultLine::Line ResultLine::line() const
{
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    const SiemensStarData *data = analyzer.data.get();
    // Work that failed leaves no measurement standing, and announces none.
    if (!m_standing || !m_session.hasMeasurement() || !data)
        return {QString(), nothingCopied(tr("no measurement"))};
    // A measurement without results stands too, so its own status gives the reason.
    if (!m_standing->hasResults())
        return {QString(), nothingCopied(measureStatusClause(m_standing->status))};

    // Paths written with backslashes stay whole: only "/" separates.
    const QStringList parts = m_session.imagePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The name is not a format string: joined, never substituted into.
    QStringList fields{parts.isEmpty() ? QString() : parts.last()};
    for (int c = 0; c < 3; ++c)
        fields << ResultText::mtf10(*data, c);
    for (int c = 0; c < 3; ++c)
        fields << ResultText::mtf10Poly(*data, c);
    for (int c = 0; c < 3; ++c)
        fields << ResultText::mtf10Gauss(*data, c);
    // QString::number ignores the locale and writes a decimal point, so no number adds a comma: a
    // centre x of 512 becomes 512.000.
    fields << QString::number(analyzer.ringCount) << QString::number(analyzer.center.x(), 'f', ResultText::Decimals)
           << QString::number(analyzer.center.y(), 'f', ResultText::Decimals);
    return {fields.join(QLatin1Char(',')), QString()};
}
