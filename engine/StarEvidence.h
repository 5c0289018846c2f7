#pragma once

#include "engine/RingReading.h"

#include <QList>
#include <QString>

#include <utility>

// What the rings of one measurement show of a Siemens star centred on them.
//
// A star of N cycles whose centre is the rings' centre shows the same on
// every ring it resolves: N cycles (each ring crosses its mean 2N times, or
// fewer where uneven blur or a label flattens some arcs, its crossings still
// spaced by the star's half period), much of the ring's varying power at the
// star's frequency with one phase on every ring (radial spokes), bright and dark
// sectors of equal width (no even harmonic), and toward the centre a
// modulation that fades as blur makes it fade, never a stronger pattern of
// another kind. Rings around a point on a star's spokes away from its centre
// cross stripes instead, more of them the larger the ring. Noise, scenes and
// other patterns show neither. (Rings a few pixels off the star's centre
// still enclose it and count its cycles: they are judged a star, as their
// measurement, blurred by the miss, always was.)
//
// The rings are judged with their first harmonic removed: light falling
// across the star (a gradient, vignetting) adds it to every ring, and nothing
// of a star lies there.
//
// Judged on the green ring signals the measurement analyses, before any MTF
// is derived from them: a few passes over each ring's samples. Holds no
// shared state: any thread.
class StarEvidence
{
public:
    enum class Verdict {
        Star,
        NoStar,    // the rings show no star: noise, a scene, another pattern
        OffCentre, // the rings cross a star's spokes but are not centred on the star
        // The rings are too small to tell whether they show a star: too few
        // lie where the pixels resolve the base ring's cycles, or they show
        // none and reach less than MinJudgedRadius. A star may be there.
        Unresolved
    };

    // What the judgement measured, for the log and for tests.
    struct Figures
    {
        int cycles = 0;              // the base ring's cycles, N, rounded
        int resolvedRings = 0;       // rings outside the radius N / pi, where the pixels resolve N cycles
        int band = 0;                // rings in the band, the longest run that shows the star
        double withinCycleShare = 0; // share of the band's rings that cross as the star does (starCrossings)
        double tiltCosine = 1;       // the cosine of the tilt in whose directions they were judged so (1: none)
        double phaseCoherence = 0;   // how much the band's harmonics at N share one phase, modulo half a cycle
        double innerModulation = 0;  // strongest modulation inward of the band over the band's strongest
        double strayPattern = 0;     // the same for the deviation of clean rings of other cycles
        double evenHarmonic = 0;     // the band's harmonic at 2N over its fundamental, amplitudes
        double clippedShare = 0;     // of the band's rings, those clipped bright (read only where needed)
        double baseModulation = 0;   // modulation of the base ring
        // The spokes of a star off its centre (not sought where too few rings are resolved).
        int outerCrossedCycles = 0;  // median cycles the outer half of the rings cross
        int middleCrossedCycles = 0; // the same for the rings between a quarter and half the radius
        double steadyOuterShare = 0; // share of the outer half's rings whose count does not depend on the hysteresis
        double crossingAxis = 0;     // how much the base ring's crossings gather on one line (1: all on it)
    };

    // rings: the green signals of the measurement, ring k + 1 at index k,
    // of radius (k + 1) x ringStep pixels, each
    // SiemensStarData::SamplesPerRing samples (a shorter one shows nothing);
    // modulation: the green modulation per ring; cycles: the base ring's
    // spectral peak in cycles per revolution (below 1: none).
    static StarEvidence judge(const QList<QList<double>> &rings, const QList<double> &modulation, double cycles,
                              double ringStep);
    // The same from a reading of the rings (its green figures and crossings
    // at the base ring's cycles), of which the first `rings` are judged.
    static StarEvidence judge(const RingReading &reading, int rings, const QList<double> &modulation, double ringStep);

    // The cycles per revolution of the ring's largest harmonic from 2 on (a
    // light gradient's is 1), as the base wave finds them; 0 for a ring
    // shorter than SiemensStarData::SamplesPerRing.
    static int cyclesOf(const QList<double> &ring);
    // The strongest harmonic of a ring from `from` (at least 2) on, and its
    // power (0, 0 for a ring shorter than its samples).
    static std::pair<int, double> strongestHarmonic(const QList<double> &ring, int from = 2);

    Verdict verdict() const { return m_verdict; }
    const Figures &figures() const { return m_figures; }
    // What the rings showed that a star centred on them does not, one
    // sentence for the log; empty for a star.
    QString finding() const { return m_finding; }

    // The judgement's limits, each with its reason.
    // Fewer cycles are what an edge (1), a corner (2), a checkerboard's
    // squares around a point (4) or a stripe crossing the rings shows as
    // well. From 5 on, the figures below tell a star from scenes and
    // patterns (the sweep in tst_starevidence), so that a star of few cycles
    // still measures.
    static constexpr int MinCycles = 5;
    // A ring shows the star when its frequency holds a quarter of the ring's
    // varying power (a tilted star, whose frequency splits, keeps 0.3 or
    // more), or when it crosses its mean about as often as the star has
    // cycles and still holds a twentieth of its power at the star's
    // frequency (noise whose crossings happen to number about 2N holds
    // 1 / 1800). About: to within a fifth, as a star seen at a tilt keeps its
    // whole cycles on every ring while the base ring's spectral peak moves
    // to a harmonic up to six cycles off (35 degrees, 36 cycles).
    static constexpr double MinFundamentalShare = 0.25;
    static constexpr double MinCountedShare = 0.05;
    static constexpr double CycleTolerance = 0.2;
    // Rings of a radius below N / pi pixels lie beyond the Nyquist frequency,
    // where the pixels alias the star into patterns of any cycles and
    // contrast: they are not judged. The band, the longest run of the other
    // rings that show the star: at least three rings, one of them holding a
    // quarter of its power at the star's frequency (noise near the centre,
    // where a ring spans a few dozen pixels, holds at most 0.14 there in the
    // sweep of tst_starevidence's scenes and 36 noise fields), and at least
    // half of them crossing their mean about 2N times or fewer times with
    // half their gaps the star's half period, to within RegularGapTolerance.
    // Uneven blur (motion of 5 and 7 pixels, astigmatism of 2.5 x 0.8) leaves
    // 0 to 45 % of the band's rings with 2N crossings at 42 rings, and 90 %
    // and more with 2N or evenly spaced fewer; noise rings space their
    // crossings at random (a fifth to a third regular) and checkerboard
    // squares at a quarter turn. A tilt of 25 degrees changes the spacing
    // by a tenth, a centre missed by 1.5 pixels by an eighth at 12 pixels.
    // Steeper tilts are judged in the chart's own directions, where the
    // crossings of the cycles the band crosses most often are evenly spaced
    // again (their ellipse found for the whole band, up to 60 degrees), and
    // the base ring's peak must lie where that ellipse spreads them.
    // The band reaches the base ring unless the outer rings pass the star's
    // rim.
    static constexpr int MinBand = 3;
    static constexpr double MinWithinCycleShare = 0.5;
    static constexpr double MinRegularShare = 0.5;
    static constexpr double RegularGapTolerance = RingReading::RegularGapTolerance;
    // The band's harmonics at N share one phase modulo half a cycle (a
    // symmetric blur that reverses the contrast turns it by half a cycle),
    // weighted by their power: 0.98 and more for every star of the sweeps
    // (uneven blur, tilts, labels, gradients, noise, 5 to 144 cycles), 0.49
    // for a noise field whose band passed the rules above. Noise rings a pixel
    // apart share their pixels, and so their phase: short noise bands reach
    // 1, so the figure backs up the rules above rather than replacing them.
    static constexpr double MinPhaseCoherence = 0.5;
    // Rings that reach less than this far from the point cannot tell a star
    // of the usual 36 cycles from what is not one: its cycles alias within
    // 36 / pi = 11.5 pixels, and the band needs three rings more. Where such
    // rings show no star, the verdict is Unresolved, not NoStar.
    static constexpr double MinJudgedRadius = 36 / 3.14159265358979 + MinBand;
    // Inward of the band, at higher frequencies, blur fades the star: no
    // ring there is modulated more strongly than the band's strongest.
    static constexpr double MaxInnerModulation = 1.0;
    // Nor does a ring there cross clean edges of another count (not the
    // star's fewer, evenly spaced ones) while it varies half as much as the
    // band's rings: that is a pattern of another kind (a checkerboard's
    // squares around their centre or around a corner, where the inner rings
    // cross two cycles at full contrast). Noise does not count: its crossings
    // depend on the hysteresis, and on the smallest rings, a few pixels
    // round, it crosses about once a pixel, more often than once per two
    // pixels of radius.
    // A clean pattern whose own contrast (the modulation of a sinusoid of its
    // deviation about its mean) is below 0.05 is what the pixels leave of
    // spokes the blur has washed out (their squares integrate the spokes
    // around the centre), seen against a band that the blur has made as
    // faint; a pattern of another kind is modulated far more strongly (0.3
    // and more for the scenes and patterns of tst_starevidence). The ring's
    // own contrast, not its modulation at the star's extrema, which is near
    // 0 for a pattern of other cycles.
    // A printed cross is not such a pattern (its two lines cross each ring
    // from the innermost judged on in four places, on arcs that narrow as
    // the rings grow): its rings are not counted.
    // Nor is a printed disc seen at a tilt, an ellipse whose rim the rings
    // between its semi-axes cross in four places and which splits them
    // unevenly about their mean: a checkerboard's corner splits every ring
    // into halves, up to the few samples that blur and noise move at its
    // four edges, far less than a tenth of the ring. At a mild tilt the
    // ellipse is nearly round, and the rings it splits lie a third to two
    // thirds inside it: there the share inside moves from ring to ring, by a
    // tenth of the ring and more over the rim, where a corner's stays put.
    // Nor are the star's own spokes, seen only in the directions that an
    // uneven blur spares (a motion, astigmatism) or around a tilted disc's
    // narrow sides: however few sectors such a ring crosses cleanly, it holds
    // at least MinSpokeShare of its varying power within the star's cycle
    // tolerance of its frequency, where a checkerboard's squares (4 cycles
    // against the 8 of its base ring) and a cross's lines hold next to none.
    static constexpr double MaxStrayPattern = 0.5;
    static constexpr double MinSpokeShare = 0.5;
    static constexpr int CrossCycles = 4;
    static constexpr int RimCycles = 2;
    static constexpr double MaxRimSplit = 0.4;
    static constexpr double MinRimSweep = 0.1;
    static constexpr double MaxStrayCyclesPerPixel = 0.5;
    static constexpr double MinStrayModulation = 0.05;
    // Equal bright and dark sectors have no even harmonic; 0.3 allows a
    // sector width of 60 to 40 per cent (printing, a non-linear response).
    static constexpr double MaxEvenHarmonic = 0.3;
    // ... unless at least half of the band's rings are clipped bright at one
    // level near the full scale (ChartTraces::ClipScale), as an overexposed
    // star is: then the clipping widens the bright sectors, and spaces the
    // crossings unevenly around the dark ones (a star exposed at 3.1 times
    // the full scale: 2N at 0.6 of N, a fifth to two fifths of the gaps the
    // star's half period, every band ring clipped).
    static constexpr double MinClippedBand = 0.5;
    // A star's spokes crossed off its centre: the rings cross clean, sharp
    // edges (the base ring modulated at least this much, most of the outer
    // half's counts independent of the hysteresis), and the clean outer
    // rings cross at least one more and a quarter more cycles than those at a
    // quarter to half the radius, as stripes do, more of them the larger the
    // ring. This wins over the figures of a star: 150 pixels off the centre
    // of a star of 36 cycles, diagonally to the pixel grid, 42 rings cross 6
    // cycles on their outer half and show a star of 6 cycles there; a star
    // centred on the rings crosses as many cycles on every ring.
    static constexpr double MinSpokeModulation = 0.3;
    static constexpr double MinSteadyOuterShare = 0.5;
    // Stripes that run one way (a star's spokes far from its centre) are
    // crossed where the ring runs across them, most often on two opposite
    // arcs: the crossings' axis is 1/3 for parallel stripes. The squares of a
    // checkerboard are crossed in four directions and noise all round: 0.
    static constexpr double MinSpokeAxis = 0.2;

private:
    Verdict m_verdict = Verdict::NoStar;
    Figures m_figures;
    QString m_finding;
};
