#pragma once

#include "engine/CentreMark.h"
#include "engine/RingReading.h"
#include "engine/StarEvidence.h"
#include "engine/StarRim.h"

#include <QList>
#include <QString>

// Whether a measurement's rings can measure the star that lies around their
// centre. Four things keep rings from measuring a star: the outer rings reach
// past its rim onto the surround, where the base ring that carries the base
// wave finds nothing; the rings lie inside a printed mark at its centre; they
// lie where the blur (or the pixels, for a star of many cycles) leaves none
// of its modulation, so that the base ring that normalises them holds little
// of the star's contrast; or some of them lie past a zero of the lens's MTF,
// as a defocused lens (a uniform disc of light) makes, where the star's
// contrast is reversed and, past the next zero, shows again as spurious
// resolution. Each is answered with what to do: fewer rings, more rings,
// more rings or a larger ring step, or the rings past the zero left out.
//
// Asked of every measurement, in two steps. The rings' own reading answers
// what it can (ofRings): a mark they show, and rings whose contrast is
// reversed against the base ring's. Where the rings show no star by
// themselves, or where they show a zero that the base ring may lie near,
// the whole star (StarPresence: its modulation on probe rings out to the
// rim) answers the rest (judge). Rings that cover the star and show its
// modulation measure it, though they may not show a star by themselves: a
// chart seen at a steep tilt, or a cross printed over it, changes what they
// show, not what they measure. Holds no shared state: any thread.
class RingCoverage
{
public:
    enum class Verdict {
        Usable,           // the rings measure the star
        PastRim,          // the base ring lies past the rim: fewer rings
        InsideMark,       // the rings lie inside a printed mark: more rings
        WithoutModulation // the rings show none of the star's modulation: more rings or a larger step
    };

    // The rings measure where the base ring and at least this many rings
    // inside it lie outside a printed mark and where the pixels resolve the
    // star's cycles (StarEvidence::MinBand) ...
    static constexpr int MinModulatedRings = StarEvidence::MinBand;
    // ... and the base ring keeps at least this share of the star's
    // fundamental that the whole star shows: normalised by a base ring of
    // less, the MTF's fall to a tenth lies among rings that the noise
    // decides (a star of sigma 3 under noise at 42 rings, its base ring at
    // 3 % of the star's contrast, read an MTF10 three times the lens's), or
    // near a zero of the lens's MTF, which a defocused lens's disc of light
    // puts where its transfer function is still a fifth of its peak at 0.8
    // of that frequency (the base ring then reads the MTF10 up to 8 % high,
    // as the note of a modulation without a plateau says). Amplitudes, not
    // modulations: clipped bright sectors lift a ring's mean where the blur
    // leaves it less contrast, not its fundamental.
    static constexpr double MinBaseShare = 0.2;

    // A ring's contrast is reversed against the base ring's where its
    // fundamental's phase lies within this angle of the opposite of the
    // base ring's: a symmetric PSF turns it by exactly half a cycle past a
    // zero of its transfer function, or not at all.
    static constexpr double ReversedAngle = 0.25 * 3.14159265358979; // radians
    // ... where that fundamental holds at least this share of the base
    // ring's (a lobe that weak past the zero moves no MTF10: the next lobe
    // in phase again is weaker still, below a tenth) ...
    static constexpr double MinReversedShare = 0.05;
    // ... and stands out of the ring's noise: its power exceeds this many
    // times the share of the ring's other variance that noise puts into one
    // harmonic (the variance over the 2 pi r pixels the ring crosses; noise
    // alone exceeds it with a chance of exp(-9), once in 8000 rings) ...
    static constexpr double MinReversedSignificance = 9;
    // ... or, short of that, its power exceeds that noise's share itself and
    // the side bands' (which rings off the centre fill as they reverse the
    // fundamental), and its phase lies within this angle of the opposite:
    // the other variance is not all noise where the pixels alias a fine star
    // or the rings cross the lens's zero, and noise alone puts a fundamental
    // above its mean in e^-1 of the rings and within this angle of any phase
    // in angle / pi of them. Neighbouring rings share pixels, so
    // MinReversedRings of them count as two draws: (e^-1 angle / pi)^2 =
    // e^-9 gives pi e^-3.5, 0.095 radians.
    static constexpr double TightReversedAngle = 3.14159265358979 * 0.0301973834223185; // pi e^-3.5
    // ... on at least this many neighbouring rings.
    static constexpr int MinReversedRings = StarEvidence::MinBand;

    // What the measurement's own rings show, read from their reading (the
    // green figures at the base ring's cycles, ring k of radius (k + 1) x
    // ringStep): InsideMark where the mark the rings show (mark, read on
    // their modulation) leaves fewer than MinModulatedRings outside its
    // floor; otherwise Usable, and the rings from the centre to the outermost
    // whose contrast is reversed against the base ring's, outside the mark
    // and where the pixels resolve the star (ringsPastZero). No pass over the
    // samples.
    static RingCoverage ofRings(const RingReading &reading, double ringStep, const CentreMark &mark);
    // Whether the fall to the floor that mark (read on one channel's
    // modulation, which past a zero of the lens's MTF reads nothing) is a
    // lens's zero: rings inside it show the star's contrast reversed, and
    // the ring means do not step across the fall, by more than MaxZeroStep
    // of the base ring's fundamental, as a printed area's grey makes them.
    // A cross's lines shift the means by a tenth of it across a zero, as
    // their share of a ring grows inward; a grey disc of 0.6 on a star of
    // 0.04 to 0.7 by the whole of it; the cross inside that disc puts its
    // own harmonic at the star's frequency, reversed or not.
    static bool isLensZero(const RingReading &reading, int channel, double ringStep, const CentreMark &mark);
    static constexpr double MaxZeroStep = 0.25;

    // The whole star on its probe rings around the rings' centre, at the
    // star's cycles (StarPresence::profileAt): ring k of radius (k + 1) x
    // step.
    struct WholeStar
    {
        QList<double> modulation; // of the fundamental, 2 |F| / mean
        QList<double> amplitude;  // of the fundamental, 2 |F|
        double step = 0;
    };

    // The whole star's answer. reading: the measurement's rings read at the
    // star's cycles, as its base ring shows them where it does (else the
    // presence's); ringStep: the rings' spacing, pixels; stencilReach: how
    // far past a ring its samples read; rim: the star's rim around their
    // centre (not found: no rim is judged); mark: the mark on the probe rings
    // (markOnProbes). PastRim, InsideMark, WithoutModulation in that order,
    // else Usable.
    static RingCoverage judge(const RingReading &reading, const WholeStar &star, double ringStep, double stencilReach,
                              const StarRim &rim, const CentreMark &mark);
    // The base ring's part of it alone: WithoutModulation or Usable.
    static RingCoverage baseAgainstStar(const RingReading &reading, const WholeStar &star, double ringStep);

    // A printed mark on the probe rings: their modulation inside the rim
    // (beyond it the surround falls to nothing as a mark does), judged from
    // the first probe ring the pixels resolve.
    static CentreMark markOnProbes(const QList<double> &probes, double probeStep, int cycles, const StarRim &rim);

    Verdict verdict() const { return m_verdict; }
    // What the verdict rests on, a sentence with numbers for the log; empty
    // for Usable.
    QString finding() const { return m_finding; }
    // The ring count to take instead: at most (PastRim), at least (InsideMark,
    // WithoutModulation); 0 where none can be told.
    int suggestedRings() const { return m_suggestedRings; }
    // What to do, a sentence for the log: the rings to take, with their
    // number where one is known; empty for Usable.
    QString advice() const;
    // The rings from the centre to the outermost one whose contrast is
    // reversed against the base ring's (ofRings); 0 where none is.
    int ringsPastZero() const { return m_ringsPastZero; }

private:
    static int ringsPastZero(const RingReading &reading, int channel, double ringStep, int first);
    // Sets InsideMark where the mark (read on rings markStep apart) leaves
    // fewer than MinModulatedRings of ringCount rings outside its floor.
    bool insideMark(int ringCount, double ringStep, const CentreMark &mark, double markStep);

    Verdict m_verdict = Verdict::Usable;
    QString m_finding;
    int m_suggestedRings = 0;
    int m_ringsPastZero = 0;
};
