#pragma once

#include "engine/RingReading.h"
#include "engine/StarEvidence.h"
#include "engine/StarRim.h"

#include <QString>

// Whether a measurement's rings can measure the star that lies around their
// centre (StarPresence), when they do not show it by themselves. Three
// things hide a star from rings: the outer rings reach past its rim onto the
// surround, where the base ring that carries the base wave finds nothing;
// the rings lie inside a printed mark at its centre; or they lie where the
// blur (or the pixels, for a star of many cycles) leaves none of its
// modulation. Each is told apart from the whole star and answered with what
// to do: fewer rings, more rings, more rings or a larger ring step. Rings that
// cover the star and show its modulation measure it, though they did not
// show a star by themselves: a chart seen at a steep tilt, or a cross printed
// over it, changes what they show, not what they measure.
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
    // inside it lie where the pixels resolve the star's cycles
    // (StarEvidence::MinBand) ...
    static constexpr int MinModulatedRings = StarEvidence::MinBand;
    // ... and the base ring keeps at least this share of the modulation the
    // whole star shows: normalised by a base ring of less, the MTF's fall to
    // a tenth lies among rings that the noise decides (a star of sigma 3 under
    // noise at 42 rings, its base ring at 3 % of the star's contrast, read an
    // MTF10 three times the lens's).
    static constexpr double MinBaseShare = 0.2;

    // reading: the measurement's rings read at the star's cycles, as its
    // base ring shows them where it does (else the presence's); probes: the
    // whole star's fundamental modulation per probe ring at those cycles
    // (StarPresence::modulationAt); ringStep: the rings' spacing, pixels;
    // stencilReach: how far past a ring its samples read; rim: the star's rim
    // around their centre (not found: no rim is judged).
    static RingCoverage judge(const RingReading &reading, const QList<double> &probes, double probeStep,
                              double ringStep, double stencilReach, const StarRim &rim);

    Verdict verdict() const { return m_verdict; }
    // What the verdict rests on, a sentence with numbers for the log.
    QString finding() const { return m_finding; }
    // The ring count to take instead: at most (PastRim), at least (InsideMark,
    // WithoutModulation); 0 where none can be told.
    int suggestedRings() const { return m_suggestedRings; }

private:
    Verdict m_verdict = Verdict::Usable;
    QString m_finding;
    int m_suggestedRings = 0;
};
