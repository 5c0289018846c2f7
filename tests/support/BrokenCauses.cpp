/*
 * Sorts each fault of a draw's verdict into a titled cause whose first two characters are its
 * code. causesOf() walks the promises, causeOf() picks the classifier for each, and the
 * classifiers read the fault's wording, the measurement's notes and status, and the draw's own
 * settings. Their tests run in order and the first match decides, so reordering them regroups
 * faults. The wording matched here must stay in step with the text the promises write.
 */
#include "support/BrokenCauses.h"

#include "bench/MeasureStatusName.h"

namespace KalvorTest {

namespace {

using Kind = MeasurementNote::Kind;

// The text between the fault's first pair of quotes: the note's brief or
// the refusal's sentence it names.
QString quoted(const QString &fault)
{
    // With no quote, or one left unpaired, the result is empty. For a fault starting "ab" in
    // quotes, open is 0 and close is 3, so mid(1, 2) yields ab.
    const qsizetype open = fault.indexOf('"');
    const qsizetype close = open < 0 ? -1 : fault.indexOf('"', open + 1);
    return close < 0 ? QString() : fault.mid(open + 1, close - open - 1);
}

// The note a fault names by its brief.
const MeasurementNote *noteNamed(const MeasurementOutcome &o, const QString &brief)
{
    // The brief must match exactly; of several equal briefs the first wins. The pointer leads into
    // o.notes, so it must not outlive the outcome.
    for (const MeasurementNote &note : o.notes) {
        if (note.brief == brief)
            return &note;
    }
    return nullptr;
}

bool notesSay(const MeasurementOutcome &o, const QString &text)
{
    // A case-sensitive part of a brief is enough here, unlike in noteNamed().
    for (const MeasurementNote &note : o.notes) {
        if (note.brief.contains(text))
            return true;
    }
    return false;
}

QString chartNoteCause(const QString &fault)
{
    const QString brief = quoted(fault);
    if (brief.contains("clipped"))
        return "a1 clipping note without clipping";
    if (brief.contains("not linear"))
        return "a2 \"Data not linear\" note on a linear file";
    if (brief.contains("Sine"))
        return "a3 \"Sine star\" note on a square-wave star";
    if (brief.contains("Sectors"))
        return "a4 \"Sectors\" note on equal sectors";
    if (brief.contains("Lateral"))
        return "a5 lateral colour note without lateral colour";
    // Code a9 is missing from openCauseCodes(), so an unrecognised brief counts as a new cause.
    return "a9 " + brief;
}

QString starNoteCause(const MeasurementOutcome &o, const QString &fault)
{
    const QString named = quoted(fault);
    // A refusal is recognised by its sentence, which must equal the one for the outcome's own
    // status. A status without a case here falls through to the search among the notes.
    if (named == measureStatusSentence(o.status)) {
        switch (o.status) {
        case MeasureStatus::RingsPastRim:
            return "e4 RingsPastRim refusal with the rings inside";
        case MeasureStatus::RingsWithoutModulation:
            return "e5 \"too blurred\" refusal where the rings keep contrast";
        case MeasureStatus::RingsInsideMark:
            return "e6 RingsInsideMark refusal without a mark holding the rings";
        default:
            break;
        }
    }
    if (const MeasurementNote *note = noteNamed(o, named)) {
        switch (note->kind) {
        case Kind::RingsPastRim:
            return "e1 \"Rings leave the star\" with the rings well inside the rim";
        case Kind::StarNotRound:
            return "e2 \"Star not round\" on an upright chart";
        case Kind::CentreMark:
            return "e3 centre-mark note without a mark";
        default:
            break;
        }
    }
    // Neither a known refusal nor a known kind of note: e9 is not an open code. The name is empty
    // when the fault quotes nothing.
    return "e9 " + named;
}

// The flag a draw names first, as StarDraw::describe() lists them, and the
// text of the note that says it.
struct FirstFlag
{
    QString name;
    QString note;
};

FirstFlag firstFlag(const StarDraw &draw)
{
    const StarDraw::Flags &f = draw.flags;
    // A draw with several flags is judged by the first in this order: gamma and clipped together
    // give gamma, and only the "not linear" note is then looked for.
    if (f.gamma)
        return {draw.chart.output.encoding == ChartOutput::Encoding::Jpeg ? "JPEG" : "gamma", "not linear"};
    if (f.clipped)
        return {"clipped", "clipped"};
    if (f.lateral)
        return {"lateral", "Lateral"};
    if (f.sine)
        return {"sine", "Sine"};
    if (f.unequal)
        return {"sectors", "Sectors"};
    // An empty name tells numberCause() that no flag is set.
    return {};
}

QString numberCause(const StarDraw &draw, const DrawVerdict &v, const QString &fault)
{
    if (fault.contains("not shown"))
        return "c9 a number left out without a note";
    const MeasurementOutcome &o = v.outcome;
    const IdealReading &g = v.truth.channels[1];
    const StarDraw::Lens lens = draw.lens[1];
    // A rise counts only if it is not beyond the rings; the fault's own wording can also establish
    // the case.
    const bool pastZero = g.belowRings || (g.risesAgain && !g.beyondRings) || fault.contains("truth below");
    // Tested before the flags, so a clipped defocus draw with belowRings set becomes c1, not c2.
    if (pastZero && (lens == StarDraw::Lens::Defocus || lens == StarDraw::Lens::Motion))
        return "c1 MTF past the lens's first zero (defocus/motion): spurious resolution, unsaid";
    const FirstFlag flag = firstFlag(draw);
    if (!flag.name.isEmpty()) {
        // Splits flagged draws by whether the flag's note was given at all: missing is c2, present
        // is c3. Both return, so the tests further down see unflagged draws.
        if (!notesSay(o, flag.note))
            return QString("c2 flagged %1 not noticed: numbers off, unsaid").arg(flag.name);
        return QString("c3 flagged %1 noticed, but numbers off the other way or on a channel it leaves out")
            .arg(flag.name);
    }
    if (draw.tilt() >= 10)
        return "c4 tilted chart: numbers off, the tilt unsaid or another note's way against them";
    // A note's way against the numbers: "brief" (Kind, way) on a channel.
    if (const MeasurementNote *note = noteNamed(o, quoted(fault));
        note && fault.startsWith(QString("\"%1\" (%2, ").arg(note->brief, noteKindName(note->kind)))) {
        // The kind and effect are part of the title, so two notes of different kinds stay separate
        // causes under the one code c5.
        return QString("c5 note %1 says %2, numbers go the other way")
            .arg(noteKindName(note->kind), noteEffectName(note->effect));
    }
    if (draw.chart.print.discShare > 0)
        return "c6 centre disc: Gaussian or MTF10 off, unsaid or on channels the note leaves out";
    // The larger of the two noise settings decides: 200 and 300 qualify, 299 and 299 do not.
    if (std::max(draw.chart.sensor.noise, draw.chart.sensor.shotNoise) >= 300)
        return "c7 noise: the outermost ring (the normaliser) reads high, the unit Gaussian low";
    // Reached by motion draws that did not meet the past-zero test above.
    if (lens == StarDraw::Lens::Motion)
        return "c8 long motion: its flat tail moves the crossing";
    // The catch-all c0 is not an open code, so whatever lands here counts as new.
    return QString("c0 other (%1)").arg(lensName(lens));
}

QString causeOf(const StarDraw &draw, const DrawVerdict &v, Promise promise, const QString &fault)
{
    switch (promise) {
    case Promise::ChartNotes:
        return chartNoteCause(fault);
    case Promise::StarAtCentre:
        return QString("b1 %1 at the star's centre").arg(statusName(v.outcome.status));
    case Promise::NumbersSaid:
        return numberCause(draw, v, fault);
    case Promise::CentreMeansCentre:
        return "d1 \"star's centre\" shown, rings elsewhere";
    case Promise::StarNotes:
        return starNoteCause(v.outcome, fault);
    }
    // Reached by a promise value without a case; the raw fault then serves as title, and its first
    // two characters as code.
    return fault;
}

} // namespace

const QStringList &openCauseCodes()
{
    // The causes the draws of seeds 101 and 202 broke the promises with, and
    // the refusals the 2000-draw sweeps of seeds 9001 and 20261217 showed
    // besides (e4, e5, a1), so that a fresh seed fails only on a cause not
    // yet seen.
    static const QStringList codes{"a1", "a2", "a3", "a4", "a5", "b1", "c1", "c2", "c3", "c4", "c5",
                                   "c6", "c7", "c8", "c9", "d1", "e1", "e2", "e3", "e4", "e5"};
    // Built on the first call and shared afterwards, so the returned reference stays valid for
    // later callers.
    return codes;
}

QList<BrokenCause> causesOf(const StarDraw &draw, const DrawVerdict &verdict)
{
    QList<BrokenCause> causes;
    for (const Promise p : AllPromises) {
        for (const QString &fault : verdict[p].broken) {
            BrokenCause cause;
            cause.title = causeOf(draw, verdict, p, fault);
            // Relies on every title starting with a two-character code: "c5 note ..." gives "c5".
            // A longer code would be cut and not found among the open ones.
            cause.code = cause.title.left(2);
            cause.open = openCauseCodes().contains(cause.code);
            // Equality compares titles, not codes, so two c2 causes naming different flags are
            // both kept, while repeated faults with one title collapse into the first.
            if (!causes.contains(cause))
                causes << cause;
        }
    }
    return causes;
}

} // namespace KalvorTest
