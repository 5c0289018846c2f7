#pragma once

#include "app/MeasurementSession.h"

#include <QObject>
#include <QString>

#include <optional>

// Key C's line: the measurement that stands, comma-separated for a
// spreadsheet, in 13 columns: the image's file name; MTF10, polynomial MTF10
// and Gaussian MTF10 of R, G, B; ring count; centre x and y. A value the
// record does not hold keeps its column and reads as ResultText says ("not
// reached", "not measured"): words that no sum or mean takes for a number,
// and that say why, as the plot's title does.
//
// Follows the session's announcements to know which measurement stands: a
// new image has none; a refused point or setting leaves the one before
// (the engine keeps its results whole); every other measurement replaces it.
// Without one, or when it has no numbers (no star at the point), there is
// no line, only the sentence that says why. GUI thread only.
class ResultLine : public QObject
{
    Q_OBJECT

public:
    explicit ResultLine(const MeasurementSession &session, QObject *parent = nullptr);

    struct Line
    {
        QString text;    // empty when there is nothing to copy
        QString refusal; // why, for the status bar; empty with a line
    };
    Line line() const;

private:
    void onMeasured(const MeasurementSession::Measurement &measurement);

    const MeasurementSession &m_session;
    // The measurement that stands; none before one on this image.
    std::optional<MeasurementSession::Measurement> m_standing;
};
