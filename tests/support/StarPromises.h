#pragma once

#include "engine/MeasureStatus.h"
#include "engine/MeasurementNotes.h"
#include "engine/SiemensStarAnalyzer.h"
#include "support/LensTruth.h"
#include "support/StarDraw.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>

namespace KalvorTest {

// What every measurement promises, on any star a camera makes. Each is
// judged against the draw's truth (its lens model, print and flags), never
// against what the engine printed before.
//
// (a) ChartNotes: a chart note (data not linear, clipped, sine star,
//     unequal sectors, lateral colour) names a cause the draw has: none on a
//     linear, even, square-wave star, and no note of one cause on a draw of
//     another.
// (b) StarAtCentre: a click within 2 px of the centre of a star that shows
//     its sectors at its rim is never told that there is no star there, or
//     that the point is off its centre (NoStarCycles, OffCentre,
//     StarUnresolved).
// (c) NumbersSaid: each number shown (per channel: MTF10 measured,
//     polynomial and Gaussian, the Gaussian's MTF50, the PSF sigma) is
//     within 3 % of the lens's truth (and the truth's own doubt, see
//     DrawTruth::unsampled), or a note on its channel says the way it is
//     off (reads high, reads low, or uncertain); a Gaussian left out where
//     its fit was made has a note that says why; and no note says a way
//     that a number of its channel is off the other way beyond the same
//     bound while no note says that way.
// (d) CentreMeansCentre: where the window shows the star's centre as the
//     measured one (the centre fit AtCentre or MovedToCentre), the rings lie
//     within 0.3 px of it, or the green MTF10, Gaussian MTF10 and PSF sigma
//     are within 4 % of those of the same rings at the true centre.
// (e) StarNotes: a note or refusal of what the star or its rings are (a
//     centre mark, a star not round, rings past the rim, rings inside a
//     mark, rings without modulation) names what the star has: no mark
//     note without a mark, no tilt note on an upright chart, no rim note or
//     refusal with the rings well inside the rim, no mark refusal without a
//     disc that holds the rings, no "too blurred" where the outermost ring
//     keeps half the contrast.
//
// The truth of a number is the engine's quantity for an ideal measurement
// of the draw's lens (IdealReading): the MTF, its fits and crossings as the
// method defines them, read from perfect rings. Where the lens's own MTF has
// zeros within the rings (IdealReading::risesAgain), the first fall to 10 %
// is the truth, and a number beyond it must be said as well.
enum class Promise {
    ChartNotes,
    StarAtCentre,
    NumbersSaid,
    CentreMeansCentre,
    StarNotes
};
constexpr int PromiseCount = 5;
constexpr std::array<Promise, PromiseCount> AllPromises{
    Promise::ChartNotes, Promise::StarAtCentre, Promise::NumbersSaid, Promise::CentreMeansCentre, Promise::StarNotes};

// "(a) chart notes" and so on.
QString promiseName(Promise promise);

// The bounds the promises set.
struct PromiseBounds
{
    static constexpr double NumberTolerance = 0.03; // (c)
    static constexpr double NearCentre = 2.0;       // (b), pixels
    static constexpr double CentreDistance = 0.3;   // (d), pixels
    static constexpr double CentreNumbers = 0.04;   // (d)
    static constexpr double UprightTilt = 3.0;      // (e), degrees
    static constexpr double PlainModulation = 0.5;  // (e), of the print's contrast
    // (b): a star shows its sectors where the lens passes this much of
    // them at 0.85 of its radius on its short side.
    static constexpr double VisibleModulation = 0.15;
};

// One channel's numbers; -1 where none is shown.
struct ChannelNumbers
{
    double mtf10 = -1;
    double mtf10Polynomial = -1;
    double mtf10Gaussian = -1;
    double mtf50Gaussian = -1;
    double psfSigma = -1;
};

// What one measurement said.
struct MeasurementOutcome
{
    MeasureStatus status = MeasureStatus::NoImage;
    QList<MeasurementNote> notes;
    std::array<ChannelNumbers, 3> numbers;
    QPointF click;
    QPointF centre; // where the rings went
    SiemensStarAnalyzer::CentreFit centreFit = SiemensStarAnalyzer::CentreFit::NotRefined;
    int rings = 0;
    bool keyAFound = false; // for a draw of key A's count: star finding found the star

    bool showsNumbers() const;
};

// What is true of a draw.
struct DrawTruth
{
    std::array<IdealReading, 3> channels;
    // The same read through a perfect stencil. The sampling's transfer is
    // its mean over the sub-pixel positions the ring samples fall on; the
    // engine's windows, which take the largest of a few samples, recover
    // some of what it takes near the Nyquist frequency (judgement_sweep
    // --ideal: a lens of sigma 0.6 read bilinearly measures its MTF10 2.3 %
    // above the mean's 15 % loss, Gaussian numbers up to 4.9 %). A number's
    // truth is known to within SamplingDoubt of the sampling's share.
    std::array<IdealReading, 3> unsampled;
    static constexpr double SamplingDoubt = 0.35;
    // The truth reads each ring as a grating blurred across its spokes:
    // where an uneven PSF (a motion, astigmatism) spans much of the ring
    // whose MTF crosses 10 %, its blur runs along the curved sectors too. On
    // such rings the engine reads the crossing higher (a motion of 8 px at
    // 17 cycles, crossing on ring 13: +3.4 % at the true centre; of 9.5 px
    // on ring 16: +7 %), and isotropic lenses stay within 0.5 %. The
    // crossings (MTF10 measured and polynomial) are known to within
    // LocalDoubt x (the PSF's uneven extent / the crossing ring's radius)^2.
    std::array<double, 3> crossingDoubt{};
    static constexpr double LocalDoubt = 0.25;
    // The green lens's transfer at 0.85 of the radius on the short side.
    double rimModulation = 0;
    // The green ideal modulation of the outermost ring.
    double outerModulation = 0;
    // The rim's smallest distance from the centre in the image.
    double smallestRim = 0;
};

DrawTruth truthOf(const StarDraw &draw);

// How far a number's truth may lie from what the engine reads at best: a
// share (DrawTruth::SamplingDoubt) of what the ring sampling takes of it,
// the truth sampled against the truth read through a perfect stencil.
double samplingDoubt(double sampled, double exact);

struct PromiseResult
{
    bool checked = false;
    QStringList broken;
};

struct DrawVerdict
{
    MeasurementOutcome outcome;
    DrawTruth truth;
    double ringsOffCentre = 0; // pixels from the true centre
    std::array<PromiseResult, PromiseCount> promises;

    const PromiseResult &operator[](Promise p) const { return promises[std::size_t(p)]; }
    bool isBroken() const;
    // Every broken promise, each line led by its name.
    QStringList faults() const;
    // Status, notes and green errors on one line.
    QString summary() const;
};

// What the working image of a draw is, as the program loads it.
cv::Mat imageOf(const StarDraw &draw);

// Measures the image as a Ctrl+click on the draw's point measures it (the
// window's region of interest as wide as the rings), with key A's ring
// count where the draw asks for it.
MeasurementOutcome measure(const StarDraw &draw, const cv::Mat &image);

// Judges an outcome against the draw's truth; the image serves the centre
// promise's second measurement at the true centre.
DrawVerdict judge(const StarDraw &draw, const cv::Mat &image, const MeasurementOutcome &outcome,
                  const DrawTruth &truth);

// All of it: render, measure, judge.
DrawVerdict judgeDraw(const StarDraw &draw);

// A note kind's name, as the code spells it.
QString noteKindName(MeasurementNote::Kind kind);
QString noteEffectName(MeasurementNote::Effect effect);

} // namespace KalvorTest
