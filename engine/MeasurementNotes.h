#pragma once

#include <QList>
#include <QString>

#include <array>

// What a measurement found that qualifies its numbers: the rings, the star or
// the chart differ from what the method assumes, and the numbers move with
// it. Each note says which way, so that the user can tell a number that
// reads high from one that reads low; the log, the status bar, the MTF plot
// and the tool tips all show the same notes.
struct MeasurementNote
{
    enum class Kind {
        NoPlateau,        // the modulation still grows toward the normalising outermost ring
        RingsPastRim,     // rings reach past the star's rim onto its surround
        StarNotRound,     // the rim is not round around the centre: a chart seen at a tilt
        MovedToCentre,    // the point lay off the star's centre: the rings went around the centre
        MaybeOffCentre,   // the spoke edges cross off the point, too loosely to measure there
        UnequalSectors,   // bright and dark sectors differ in width (dot gain)
        NonLinearData,    // the file's values are not linear in the light (gamma, camera JPEG)
        Clipping,         // the bright sectors sit at the full scale: the sensor or the file clipped them
        SineProfile,      // the sectors are sinusoidal, not sharp: the square-wave conversion misreads
        LateralColour,    // a channel's spokes are centred off green's (lateral chromatic aberration)
        SigmaNotMeasured, // no Gaussian fits a channel's MTF, or it has no MTF: no PSF sigma
        CentreMark,       // a printed mark covers the star's centre: its rings are left out
        ContrastReversed, // rings past a zero of the lens's MTF (defocus): spurious resolution, reads high
        FixedPoint,       // the point is the star's centre by the user's choice (a fixed
                          // radius): the numbers are the point's, not a refined centre's
        NoisyRings        // noise lifts the outermost ring's extremes more than the fitted
                          // rings': the Gaussian numbers move
    };
    // Which way the finding moves the MTF and its MTF10 values; the PSF
    // sigma moves the other way.
    enum class Effect {
        ReadsHigh,
        ReadsLow,
        Uncertain, // either way, or by an amount the rings do not tell
        None       // the numbers stand; the note says where they come from
    };

    Kind kind = Kind::NoPlateau;
    Effect effect = Effect::Uncertain;
    // The channels concerned, R, G, B.
    std::array<bool, 3> channels{true, true, true};
    // A few words for the status bar and under the MTF plot's title.
    QString brief;
    // What was found, how it moves the numbers and what to do: the log's
    // warning and the tool tip's line.
    QString details;
};

class MeasurementNotes
{
public:
    void add(MeasurementNote note);
    void remove(MeasurementNote::Kind kind);
    void clear() { m_notes.clear(); }

    bool isEmpty() const { return m_notes.isEmpty(); }
    bool has(MeasurementNote::Kind kind) const;
    // The note of that kind; null when there is none.
    const MeasurementNote *find(MeasurementNote::Kind kind) const;
    const QList<MeasurementNote> &all() const { return m_notes; }

    // The briefs joined by separator, the details one per line; empty
    // without notes.
    QString briefs(const QString &separator = QStringLiteral("; ")) const;
    QString details() const;

private:
    QList<MeasurementNote> m_notes;
};
