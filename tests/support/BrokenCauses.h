#pragma once

#include "support/StarDraw.h"
#include "support/StarPromises.h"

#include <QList>
#include <QString>

namespace KalvorTest {

// Why a draw breaks a promise, from what the draw has and what the
// measurement said: the groups of the failure catalogue, each with a code
// ("a2", "c5": the promise's letter and a number) and a title that names it
// ("a2 \"Data not linear\" note on a linear file"). The property test and
// bench/judgement_sweep group breaking draws by the same causes.
//
// A cause is open while the engine is known to break the promise that way
// and its mend has not landed; a fault of any other cause is new, and fails
// wherever it is found. When a mend lands, its code leaves openCauseCodes()
// and the rows that expected it pass unexpectedly until they are told.
struct BrokenCause
{
    QString code;
    QString title;
    bool open = false;

    bool operator==(const BrokenCause &other) const { return title == other.title; }
};

// The causes of a verdict's faults, each once, in the order of the faults.
QList<BrokenCause> causesOf(const StarDraw &draw, const DrawVerdict &verdict);

// The codes of the causes known and still open.
const QStringList &openCauseCodes();

} // namespace KalvorTest
