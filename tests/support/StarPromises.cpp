/*
 * Judges the star analyzer against the lens model behind a synthetic star picture, not against
 * earlier results. A draw is rendered to an image and measured by a fresh analyzer, while its
 * truth is computed from the lens, print and sampling alone. The verdict then collects one
 * sentence per breach of the five promises. Truth depends on the ring count, so when the
 * measurement used another count than the draw's, the truth is computed again before judging. The
 * promise on the centre may measure the same image a second time at the true centre.
 */
#include "support/StarPromises.h"

#include "bench/MeasureStatusName.h"
#include "engine/MeasurementSettings.h"
#include "framework/core/Logger.h"
#include "framework/core/LoggingDelegate.h"
#include "support/SyntheticStar.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <memory>

namespace KalvorTest {

namespace {

using Kind = MeasurementNote::Kind;
using Effect = MeasurementNote::Effect;
using D = SiemensStarData;
constexpr double pi = 3.14159265358979323846;
// Indexed like the arrays of numbers and truths, so index 1 is the green channel that the centre
// promise and the summary report.
const char *const channelNames[3] = {"R", "G", "B"};

// The engine logs every judgement; the promises read its results.
class QuietLog
{
public:
    // The delegate is one shared instance. The two scopes here follow one another and do not nest:
    // in judgeDraw, measure() has returned before judge() opens its own.
    QuietLog() { Logger::addDelegate(NullLoggingDelegate::instance()); }
    ~QuietLog() { Logger::removeDelegate(NullLoggingDelegate::instance()); }
    // A copy would remove the shared delegate a second time when it is destroyed, so copying is
    // ruled out.
    QuietLog(const QuietLog &) = delete;
    QuietLog &operator=(const QuietLog &) = delete;
};

// Builds a new analyzer for each measurement, so that nothing found in one run carries over to the
// next. Both measurements of a draw take their sampling from here and so stay comparable. A
// sampling other than bilinear or bicubic leaves all three flags false.
std::unique_ptr<SiemensStarAnalyzer> analyzerOf(const cv::Mat &image, RingSampling sampling)
{
    auto analyzer = std::make_unique<SiemensStarAnalyzer>();
    analyzer->initData();
    analyzer->setImage(QuorImage(image, QuorImage::RGB));
    analyzer->useNearest = false;
    analyzer->useBilinear = sampling == RingSampling::Bilinear;
    analyzer->useBicubic = sampling == RingSampling::Bicubic;
    return analyzer;
}

// The braces fill ChannelNumbers by position. All its fields are doubles, so a change of their
// order there would swap numbers here without a compile error.
ChannelNumbers numbersOf(const SiemensStarData &d, int c)
{
    return {d.mtf10[c], d.mtf10Poly[c], d.mtf10GaussOf(c), d.mtf50GaussOf(c), d.psfGauss[c].psfSigma};
}

// Takes a share, not a percentage: 0.034 gives "+3.4 %". A negative number brings its own minus
// sign, and zero gets none.
QString percent(double share)
{
    return QString("%1%2 %").arg(share > 0 ? "+" : "").arg(100 * share, 0, 'f', 1);
}

// Picks the notes that promise (a) judges. A new kind of note about the chart has to be added both
// here and in hasCause, else it passes unjudged.
bool isChartNote(Kind kind)
{
    switch (kind) {
    case Kind::NonLinearData:
    case Kind::Clipping:
    case Kind::SineProfile:
    case Kind::UnequalSectors:
    case Kind::LateralColour:
        return true;
    default:
        return false;
    }
}

// A bright-sector clipping note: of its own kind where the engine gives it
// one, else told by its words.
bool isClippingNote(const MeasurementNote &note)
{
    return note.kind == Kind::NonLinearData && note.brief.contains(QLatin1String("clipped"), Qt::CaseInsensitive);
}

// Whether the draw has the cause a chart note names.
bool hasCause(const StarDraw &draw, const MeasurementNote &note)
{
    // This test comes before the switch because such a note carries the kind NonLinearData. By its
    // kind alone it would be held against the gamma flag rather than against clipping.
    if (isClippingNote(note))
        return draw.brightClipped();
    switch (note.kind) {
    case Kind::Clipping:
        return draw.brightClipped();
    case Kind::NonLinearData:
        return draw.flags.gamma;
    case Kind::SineProfile:
        return draw.flags.sine;
    case Kind::UnequalSectors:
        return draw.flags.unequal;
    case Kind::LateralColour:
        return draw.flags.lateral;
    default:
        // Kinds without a cause listed above count as justified, so they cannot break promise (a).
        return true;
    }
}

// One of a channel's numbers against its truth.
struct Judged
{
    const char *name;
    double value;
    double truth; // -1: none within the rings
    // The PSF sigma moves against the MTF: it reads high where the MTF reads low.
    bool againstMtf = false;
    // Where truth is -1: the bounds of the rings the truth lies beyond.
    double below = -1; // the truth lies below this frequency
    double above = -1; // the truth lies above this frequency
    // Beyond this share it is off (the promise's 3 %, and the doubt of the
    // truth).
    double tolerance = PromiseBounds::NumberTolerance;

    // A number that is not shown is left out of the comparisons with the truth. Whether it should
    // have been shown is tested apart, in judgeNumbers.
    bool shown() const { return D::isMeasured(value); }
    // The error against the truth; against the bound it lies beyond where
    // it has none (0 where the value lies on the truth's side of it).
    double error() const
    {
        // A signed share: 0.21 against a truth of 0.20 gives +0.05. Without a truth, a value of
        // 0.06 where the truth lies below 0.05 gives +0.2, the least it can be off.
        if (truth > 0)
            return value / truth - 1;
        if (below > 0 && value > below)
            return value / below - 1;
        if (above > 0 && value < above)
            return value / above - 1;
        return 0;
    }
    // For the PSF sigma the sign is turned round: a sigma 10 % too large has error +0.1 and gives
    // ReadsLow, the way its MTF is off. An error of exactly 0 has no way, so callers test the
    // tolerance first.
    Effect way() const { return (error() > 0) != againstMtf ? Effect::ReadsHigh : Effect::ReadsLow; }
};

// A note marked Uncertain answers for either way, so it excuses a number that is too high as well
// as one that is too low.
bool saysWay(const QList<MeasurementNote> &notes, int channel, Effect way)
{
    for (const MeasurementNote &note : notes) {
        if (note.channels[std::size_t(channel)] && (note.effect == way || note.effect == Effect::Uncertain))
            return true;
    }
    return false;
}

// Pairs the numbers of one channel with their truths and widens each tolerance by how well that
// truth is known. The frequencies run from the finest, at the innermost ring, to the coarsest, at
// the outermost. Without rings both ends are -1, which leaves the bounds unset.
QList<Judged> judgedNumbers(const ChannelNumbers &n, const IdealReading &t, const IdealReading &unsampled,
                            double crossingDoubt)
{
    const double finest = t.frequency.empty() ? -1 : t.frequency.front();
    const double coarsest = t.frequency.empty() ? -1 : t.frequency.back();
    const auto doubt = samplingDoubt;
    constexpr double tolerance = PromiseBounds::NumberTolerance;
    Judged measured{"MTF10", n.mtf10, t.mtf10};
    // Adds to the 3 % already in the field. With a sampling doubt of 0.0525 and a crossing doubt
    // of 0.02 the measured MTF10 may be off by 0.1025 before a note is needed.
    measured.tolerance += doubt(t.mtf10, unsampled.mtf10) + crossingDoubt;
    Judged polynomial{"polynomial MTF10", n.mtf10Polynomial, t.mtf10Polynomial};
    polynomial.tolerance += doubt(t.mtf10Polynomial, unsampled.mtf10Polynomial) + crossingDoubt;
    // Goes through pointers because the two locals themselves must change before they are copied
    // into the list. A truth without a crossing gets a one-sided bound: values up to the coarsest
    // ring frequency are right when it lies below the rings, values from the finest upward when it
    // lies beyond them.
    for (Judged *j : {&measured, &polynomial}) {
        if (j->truth < 0 && t.belowRings)
            j->below = coarsest;
        if (j->truth < 0 && t.beyondRings)
            j->above = finest;
    }
    // One doubt, taken from the fitted gaussianS, serves the three numbers that derive from the
    // same fit. The crossing doubt is not added, as it concerns the two MTF10 crossings read from
    // the rings.
    const double gaussianDoubt = doubt(t.gaussianS, unsampled.gaussianS);
    return {measured,
            polynomial,
            {"Gaussian MTF10", n.mtf10Gaussian, t.mtf10Gaussian, false, -1, -1, tolerance + gaussianDoubt},
            {"Gaussian MTF50", n.mtf50Gaussian, t.mtf50Gaussian, false, -1, -1, tolerance + gaussianDoubt},
            {"PSF sigma", n.psfSigma, t.psfSigma, true, -1, -1, tolerance + gaussianDoubt}};
}

// (c) for one channel.
void judgeNumbers(const MeasurementOutcome &o, const DrawTruth &t, int c, PromiseResult &result)
{
    // Looks for faults in three steps: numbers that are missing without a reason, numbers that are
    // off with no note saying so, and notes that point the wrong way. Each step appends to the
    // same result, so one channel can add several faults.
    const QString channel = channelNames[c];
    const IdealReading &truth = t.channels[std::size_t(c)];
    const QList<Judged> numbers =
        judgedNumbers(o.numbers[std::size_t(c)], truth, t.unsampled[std::size_t(c)], t.crossingDoubt[std::size_t(c)]);
    const ChannelNumbers &shown = o.numbers[std::size_t(c)];
    // A Gaussian left out: its fit failed (a note says so), or its MTF10 lay
    // beyond the Nyquist frequency (as its MTF50 shows). An MTF10 crossing
    // left out reads as "not reached" and misleads no one.
    if (truth.gaussianS > 0 && !D::isMeasured(shown.psfSigma)
        && std::none_of(o.notes.cbegin(), o.notes.cend(), [c](const MeasurementNote &note) {
               return note.kind == Kind::SigmaNotMeasured && note.channels[std::size_t(c)];
           })) {
        result.broken << QString("%1 PSF sigma not shown, truth %2, no note says why")
                             .arg(channel)
                             .arg(truth.psfSigma, 0, 'f', 4);
    }
    // A Gaussian MTF falls as exp(-k f²), so its MTF50 lies at sqrt(ln 2 / ln 10), about 0.549, of
    // its MTF10. An MTF50 below 0.549 of the Nyquist frequency therefore means an MTF10 below
    // Nyquist, which should have been shown.
    const double nyquistOfMtf50 =
        SiemensStarAnalyzer::NyquistFrequency * std::sqrt(std::log(2.0) / std::log(10.0)); // MTF10 at Nyquist
    if (D::isMeasured(shown.mtf50Gaussian) && !D::isMeasured(shown.mtf10Gaussian)
        && shown.mtf50Gaussian < nyquistOfMtf50) {
        result.broken << QString("%1 Gaussian MTF10 not shown, though its MTF50 %2 places it below the Nyquist "
                                 "frequency")
                             .arg(channel)
                             .arg(shown.mtf50Gaussian, 0, 'f', 4);
    }
    for (const Judged &n : numbers) {
        if (!n.shown() || (n.truth < 0 && n.below < 0 && n.above < 0))
            continue; // not shown, or no truth to judge by (no Gaussian fits the ideal MTF)
        // Being off is allowed as long as a note on this channel says the way. With a tolerance of
        // 0.03, a value of 0.2100 against 0.2000 is 5 % high and needs a note of ReadsHigh or
        // Uncertain.
        if (std::abs(n.error()) > n.tolerance && !saysWay(o.notes, c, n.way())) {
            const QString truthText = n.truth > 0 ? QString::number(n.truth, 'f', 4)
                : n.below > 0                     ? QString("below %1").arg(n.below, 0, 'f', 4)
                                                  : QString("above %1").arg(n.above, 0, 'f', 4);
            result.broken << QString("%1 %2 %3, truth %4: %5, no note says it %6")
                                 .arg(channel, n.name)
                                 .arg(n.value, 0, 'f', 4)
                                 .arg(truthText, percent(n.error()), noteEffectName(n.way()));
        }
    }
    // A note's way against the truth's.
    for (const MeasurementNote &note : o.notes) {
        // Uncertain and None claim no direction, so no number can contradict them.
        if (!note.channels[std::size_t(c)] || (note.effect != Effect::ReadsHigh && note.effect != Effect::ReadsLow))
            continue;
        QStringList against;
        for (const Judged &n : numbers) {
            // A number off the other way counts against this note only while no other note covers
            // it. Two notes of opposite ways on one channel can thus both stand.
            if (n.shown() && std::abs(n.error()) > n.tolerance && n.way() != note.effect
                && !saysWay(o.notes, c, n.way()))
                against << QString("%1 %2").arg(n.name, percent(n.error()));
        }
        if (!against.isEmpty()) {
            // The texts go in through one arg call, which replaces its placeholders in a single
            // pass. A percent sign and digit inside a note's words are then not taken for a
            // placeholder.
            result.broken << QString("\"%1\" (%2, %3) on %4, but %5 off the truth")
                                 .arg(note.brief, noteKindName(note.kind), noteEffectName(note.effect), channel,
                                      against.join(", "));
        }
    }
}

bool isNoStar(MeasureStatus s)
{
    return s == MeasureStatus::NoStarCycles || s == MeasureStatus::OffCentre || s == MeasureStatus::StarUnresolved;
}

// How far the blur spreads the rim's edge, as judged for a rim note: four
// standard deviations along any direction, disc and motion whole.
double edgeReach(const ChartPsf &psf)
{
    // With sigmas of 1.0 and 0.7, a disc of 0.5 and a motion of 2 this gives 4 + 0.5 + 1 = 5.5 px.
    return 4 * std::max(psf.sigmaAlong, psf.sigmaAcross) + psf.disc + psf.motion / 2;
}

} // namespace

QString promiseName(Promise promise)
{
    // There is no default, so a compiler that checks enum switches can warn when a promise is
    // added without a name. The return after the switch covers values outside the enum.
    switch (promise) {
    case Promise::ChartNotes:
        return "(a) chart notes";
    case Promise::StarAtCentre:
        return "(b) star at its centre";
    case Promise::NumbersSaid:
        return "(c) numbers right or said";
    case Promise::CentreMeansCentre:
        return "(d) the centre is the centre";
    case Promise::StarNotes:
        return "(e) star notes";
    }
    return "?";
}

QString noteKindName(MeasurementNote::Kind kind)
{
    switch (kind) {
    case Kind::NoPlateau:
        return "NoPlateau";
    case Kind::RingsPastRim:
        return "RingsPastRim";
    case Kind::StarNotRound:
        return "StarNotRound";
    case Kind::MovedToCentre:
        return "MovedToCentre";
    case Kind::MaybeOffCentre:
        return "MaybeOffCentre";
    case Kind::UnequalSectors:
        return "UnequalSectors";
    case Kind::NonLinearData:
        return "NonLinearData";
    case Kind::Clipping:
        return "Clipping";
    case Kind::SineProfile:
        return "SineProfile";
    case Kind::LateralColour:
        return "LateralColour";
    case Kind::SigmaNotMeasured:
        return "SigmaNotMeasured";
    case Kind::CentreMark:
        return "CentreMark";
    case Kind::ContrastReversed:
        return "ContrastReversed";
    case Kind::FixedPoint:
        return "FixedPoint";
    case Kind::NoisyRings:
        return "NoisyRings";
    }
    return "?";
}

QString noteEffectName(MeasurementNote::Effect effect)
{
    switch (effect) {
    case Effect::ReadsHigh:
        return "reads high";
    case Effect::ReadsLow:
        return "reads low";
    case Effect::Uncertain:
        return "uncertain";
    case Effect::None:
        return "no way";
    }
    return {};
}

// Promises (c) and (d) are checked only where this holds. The stored numbers are copied whatever
// the status, so they must not be read as a result without it.
bool MeasurementOutcome::showsNumbers() const
{
    return status == MeasureStatus::Measured || status == MeasureStatus::RingsLeaveImage
        || status == MeasureStatus::ReferenceRefused;
}

// Example: a truth of 0.255 as sampled against 0.300 read exactly is a share of 0.15, and 0.35 of
// that gives 0.0525. If either side has no crossing (-1) the doubt is 0.
double samplingDoubt(double sampled, double exact)
{
    return sampled > 0 && exact > 0 ? DrawTruth::SamplingDoubt * std::abs(sampled / exact - 1) : 0.0;
}

// Computes everything from the draw's model without rendering, so the truth cannot inherit an
// error from the image or the engine.
DrawTruth truthOf(const StarDraw &draw)
{
    DrawTruth truth;
    const CameraChart &chart = draw.chart;
    for (int c = 0; c < 3; ++c) {
        // A channel whose PSF equals the first one's reuses its readings instead of computing them
        // again. Exact comparison is right here, as a near match must not share a truth. A field
        // added to the PSF has to join this test, or a differing channel would silently get the
        // first one's truth.
        const bool same = c > 0 && chart.lens.psf[std::size_t(c)].sigmaAlong == chart.lens.psf[0].sigmaAlong
            && chart.lens.psf[std::size_t(c)].sigmaAcross == chart.lens.psf[0].sigmaAcross
            && chart.lens.psf[std::size_t(c)].motion == chart.lens.psf[0].motion
            && chart.lens.psf[std::size_t(c)].angle == chart.lens.psf[0].angle
            && chart.lens.psf[std::size_t(c)].disc == chart.lens.psf[0].disc;
        truth.channels[std::size_t(c)] = same
            ? truth.channels[0]
            : idealReading(chart.lens.psf[std::size_t(c)], draw.sampling, chart.print.cycles, draw.rings);
        truth.unsampled[std::size_t(c)] = same
            ? truth.unsampled[0]
            : idealReading(chart.lens.psf[std::size_t(c)], RingSampling::Exact, chart.print.cycles, draw.rings);
    }
    for (int c = 0; c < 3; ++c) {
        const ChartPsf &psf = chart.lens.psf[std::size_t(c)];
        const IdealReading &ideal = truth.channels[std::size_t(c)];
        // Where the ideal reading has no crossing within the rings, the lens's own MTF10 still
        // tells at which radius the blur matters.
        const double crossing = ideal.mtf10 > 0 ? ideal.mtf10 : ideal.lensMtf10;
        const double uneven = psf.motion + 2 * std::abs(psf.sigmaAlong - psf.sigmaAcross);
        if (crossing > 0) {
            // Inverts frequency = cycles / (pi × radius), the relation used for the rim below as
            // well. With 17 cycles and a crossing at 0.4163 the ring is 13 px. A motion of 8 px
            // with equal sigmas then gives 0.25 × (8/13)², a doubt of about 0.095.
            const double ring = chart.print.cycles / (pi * crossing);
            truth.crossingDoubt[std::size_t(c)] = DrawTruth::LocalDoubt * (uneven / ring) * (uneven / ring);
        }
    }
    const SyntheticStar tilt{.perspective = chart.print.perspective};
    double smallest = std::numeric_limits<double>::infinity();
    // Walks the rim in steps of 0.1 degree and keeps the shortest distance. Under perspective the
    // circle is no longer round in the image, and its nearest point need not lie on an axis.
    for (int k = 0; k < 3600; ++k) {
        const double t = 2 * pi * k / 3600;
        const cv::Point2d rim = tilt.toImage({chart.print.radius * std::cos(t), chart.print.radius * std::sin(t)});
        smallest = std::min(smallest, std::hypot(rim.x, rim.y));
    }
    truth.smallestRim = smallest;
    const LensTransfer green(chart.lens.psf[1], draw.sampling);
    // With 36 cycles and a smallest rim of 100 px this reads the transfer at a radius of 85 px, a
    // frequency of about 0.135.
    truth.rimModulation = green.ringAverage(chart.print.cycles / (pi * 0.85 * smallest), false);
    const IdealReading &g = truth.channels[1];
    // The last modulation belongs to the outermost ring. Without rings it is 0, which keeps the
    // "too blurred" test of promise (e) from firing.
    truth.outerModulation = g.modulation.empty() ? 0 : g.modulation.back();
    return truth;
}

cv::Mat imageOf(const StarDraw &draw)
{
    return draw.chart.measured(draw.chart.photograph());
}

MeasurementOutcome measure(const StarDraw &draw, const cv::Mat &image)
{
    // Declared before the analyzer and so destroyed after it, which keeps the log quiet during the
    // analyzer's destruction too.
    const QuietLog quiet;
    MeasurementOutcome o;
    const auto analyzer = analyzerOf(image, draw.sampling);
    o.rings = draw.rings;
    if (draw.keyARings) {
        // Key A's count: the rings of the region the found radius gives.
        if (analyzer->findStar()) {
            // The radius is cut to whole pixels before it is doubled: 50.7 gives a region of 100,
            // not 101. If no star is found or the count is not valid, the draw's own count stays
            // and keyAFound remains false.
            const int rings = MeasurementSettings::ringsInRegion(int(std::trunc(analyzer->starRadius)) * 2, 1.0);
            if (SiemensStarAnalyzer::isValidRingCount(rings)) {
                o.rings = rings;
                o.keyAFound = true;
            }
        }
        analyzer->releaseSearchPictures();
    }
    MeasureOptions options;
    options.ringCount = o.rings;
    options.roiHalf = o.rings;
    o.click = draw.clickPoint();
    o.status = analyzer->measureAt(o.click, options);
    // Notes, numbers and centre are read after measureAt, and for refusals too, since the
    // judgement of a refusal needs the notes and the place of the rings.
    o.notes = analyzer->notes.all();
    for (int c = 0; c < 3; ++c)
        o.numbers[std::size_t(c)] = numbersOf(*analyzer->data, c);
    o.centre = analyzer->center;
    o.centreFit = analyzer->centreFit;
    return o;
}

// Checks each promise in its own block and writes to that promise's result. The truth passed in
// must be the one for draw.rings. The blocks below use t, which fits the rings really measured.
DrawVerdict judge(const StarDraw &draw, const cv::Mat &image, const MeasurementOutcome &o, const DrawTruth &truth)
{
    DrawVerdict v;
    v.outcome = o;
    v.truth = truth;
    v.ringsOffCentre = QLineF(o.centre, draw.trueCentre()).length();
    const auto result = [&v](Promise p) -> PromiseResult & { return v.promises[std::size_t(p)]; };
    // The truth of the rings measured: key A's count may differ from the draw's.
    DrawTruth t = truth;
    // The ring count sets which frequencies are read, and with them the fits, the bounds and the
    // outermost modulation. The draw is copied so that the caller's stays as it was, and the new
    // truth also goes into the verdict for the summary.
    if (o.rings != draw.rings) {
        StarDraw asMeasured = draw;
        asMeasured.rings = o.rings;
        t = truthOf(asMeasured);
        v.truth = t;
    }

    // (a) Chart notes name causes the draw has.
    {
        PromiseResult &r = result(Promise::ChartNotes);
        r.checked = true;
        for (const MeasurementNote &note : o.notes) {
            if ((isChartNote(note.kind) || isClippingNote(note)) && !hasCause(draw, note)) {
                r.broken << QString("\"%1\" (%2) on a draw without its cause").arg(note.brief, noteKindName(note.kind));
            }
        }
    }

    // (b) No "no star" at a star's centre.
    {
        PromiseResult &r = result(Promise::StarAtCentre);
        const double distance = QLineF(o.click, draw.trueCentre()).length();
        // Judged from the click, not from where the rings went. A click further out, or a star too
        // blurred to show its sectors near the rim, leaves the promise unchecked, as "no star" may
        // then be a fair answer.
        r.checked = distance <= PromiseBounds::NearCentre && t.rimModulation >= PromiseBounds::VisibleModulation;
        if (r.checked && isNoStar(o.status)) {
            r.broken << QString("\"%1\" (%2) %3 px from the star's centre")
                            .arg(measureStatusSentence(o.status), statusName(o.status))
                            .arg(distance, 0, 'f', 2);
        }
    }

    // (c) Numbers right or said, with the way.
    {
        PromiseResult &r = result(Promise::NumbersSaid);
        r.checked = o.showsNumbers();
        if (r.checked) {
            for (int c = 0; c < 3; ++c)
                judgeNumbers(o, t, c, r);
        }
    }

    // (d) The centre shown as measured is the star's.
    {
        using Fit = SiemensStarAnalyzer::CentreFit;
        PromiseResult &r = result(Promise::CentreMeansCentre);
        r.checked = o.showsNumbers() && (o.centreFit == Fit::AtCentre || o.centreFit == Fit::MovedToCentre);
        const double off = QLineF(o.centre, draw.trueCentre()).length();
        // Rings within 0.3 px keep the promise at once. Further off, it still holds if the numbers
        // agree with those at the true centre, so the second measurement is made only here.
        if (r.checked && off > PromiseBounds::CentreDistance) {
            const QuietLog quiet;
            const auto reference = analyzerOf(image, draw.sampling);
            reference->fixedRadius = true;
            MeasureOptions options;
            options.ringCount = o.rings;
            options.roiHalf = o.rings;
            const MeasureStatus status = reference->measureAt(draw.trueCentre(), options);
            const QString said =
                QString("the window shows the star's centre, the rings lie %1 px off it").arg(off, 0, 'f', 2);
            // A status other than Measured at the true centre breaks the promise, even one with
            // which numbers are shown elsewhere.
            if (status != MeasureStatus::Measured) {
                r.broken << QString("%1, and the true centre measures nothing (%2)").arg(said, statusName(status));
            } else {
                const ChannelNumbers atCentre = numbersOf(*reference->data, D::Green);
                const ChannelNumbers &here = o.numbers[D::Green];
                QStringList differing;
                const auto compare = [&](const char *name, double value, double reference) {
                    // A number shown on one side only counts as a difference, and one missing on
                    // both sides as agreement. The division below is reached only with both
                    // measured: 0.210 against 0.200 is +5.0 % and exceeds the 4 % allowed.
                    if (D::isMeasured(value) != D::isMeasured(reference)) {
                        differing << QString("%1 %2 against %3").arg(name).arg(value).arg(reference);
                    } else if (D::isMeasured(value) && std::abs(value / reference - 1) > PromiseBounds::CentreNumbers) {
                        differing << QString("%1 %2").arg(name, percent(value / reference - 1));
                    }
                };
                compare("MTF10", here.mtf10, atCentre.mtf10);
                compare("Gaussian MTF10", here.mtf10Gaussian, atCentre.mtf10Gaussian);
                compare("PSF sigma", here.psfSigma, atCentre.psfSigma);
                if (!differing.isEmpty())
                    r.broken << QString("%1: G %2 against the true centre").arg(said, differing.join(", "));
            }
        }
    }

    // (e) Notes and refusals of the star name what it has.
    {
        PromiseResult &r = result(Promise::StarNotes);
        r.checked = true;
        const ChartPrint &p = draw.chart.print;
        const bool marked = p.discShare > 0 || p.crossWidth > 0;
        double reach = 0;
        // Takes the widest of the three channels, so that a rim note caused by any one of them is
        // not called false.
        for (const ChartPsf &psf : draw.chart.lens.psf)
            reach = std::max(reach, edgeReach(psf));
        // Rings this far inside the rim lie on the star: the stencil's 2 px,
        // twice the blurred edge (a method that fits the edge may take a
        // disc's for a Gaussian's of three times its spread) and 10 px to
        // spare, from where the rings went.
        const double ringsReach = v.ringsOffCentre + o.rings;
        // Example: 80 rings 1 px off centre with a reach of 5.5 need 81 + 2 + 11 + 10 = 104 px.
        // With the rim at 110 px they lie inside, and a rim note is a fault; with the rim at 100
        // px the note is accepted.
        const bool ringsInside = ringsReach + 2 + 2 * reach + 10 < t.smallestRim;
        for (const MeasurementNote &note : o.notes) {
            if (note.kind == Kind::CentreMark && !marked)
                r.broken << QString("\"%1\" on a star without a mark").arg(note.brief);
            if (note.kind == Kind::StarNotRound && draw.tilt() <= PromiseBounds::UprightTilt) {
                r.broken
                    << QString("\"%1\" on a chart tilted by %2 degrees").arg(note.brief).arg(draw.tilt(), 0, 'f', 1);
            }
            if (note.kind == Kind::RingsPastRim && ringsInside) {
                r.broken << QString("\"%1\" with %2 rings, the rim %3 px from the centre")
                                .arg(note.brief)
                                .arg(o.rings)
                                .arg(t.smallestRim, 0, 'f', 1);
            }
        }
        const QString refused = QString("\"%1\"").arg(measureStatusSentence(o.status));
        if (o.status == MeasureStatus::RingsPastRim && ringsInside) {
            r.broken << QString("%1 with %2 rings, the rim %3 px from the centre")
                            .arg(refused)
                            .arg(o.rings)
                            .arg(t.smallestRim, 0, 'f', 1);
        }
        const double discRadius = p.discShare * p.radius;
        // The refusal is accepted up to a margin beyond the disc. For a share of 0.1 of a radius
        // of 200 px, rings 1 px off and a reach of 5.5, the limit is 20 + 1 + 11 + 10 = 42 rings.
        // From 43 on it is a fault, and without a disc it is one at any count.
        if (o.status == MeasureStatus::RingsInsideMark
            && (p.discShare <= 0 || o.rings > discRadius + v.ringsOffCentre + 2 * reach + 10)) {
            r.broken << QString("%1 with %2 rings, %3")
                            .arg(refused)
                            .arg(o.rings)
                            .arg(p.discShare > 0 ? QString("the disc's radius %1 px").arg(discRadius, 0, 'f', 1)
                                                 : QString("no disc"));
        }
        if (o.status == MeasureStatus::RingsWithoutModulation && t.outerModulation >= PromiseBounds::PlainModulation) {
            r.broken << QString("%1, but the outermost ring keeps %2 % of the contrast")
                            .arg(refused)
                            .arg(100 * t.outerModulation, 0, 'f', 0);
        }
    }
    return v;
}

DrawVerdict judgeDraw(const StarDraw &draw)
{
    // The same image goes to both measure() and judge(), so a second measurement at the true
    // centre sees the very pixels of the first.
    const cv::Mat image = imageOf(draw);
    const DrawTruth truth = truthOf(draw);
    return judge(draw, image, measure(draw, image), truth);
}

bool DrawVerdict::isBroken() const
{
    // Goes by the faults alone. A promise that was not checked has none and counts as kept.
    for (const PromiseResult &r : promises) {
        if (!r.broken.isEmpty())
            return true;
    }
    return false;
}

QStringList DrawVerdict::faults() const
{
    QStringList all;
    // Follows the order of AllPromises, and each promise's enum value is its index in the array.
    for (const Promise p : AllPromises) {
        for (const QString &fault : promises[std::size_t(p)].broken)
            all << QString("%1: %2").arg(promiseName(p), fault);
    }
    return all;
}

QString DrawVerdict::summary() const
{
    const MeasurementOutcome &o = outcome;
    const IdealReading &g = truth.channels[1];
    const ChannelNumbers &n = o.numbers[1];
    // Gives a dash where the number is not shown or has no truth, since a share would then mean
    // nothing.
    const auto error = [](double value, double truthValue) {
        return D::isMeasured(value) && truthValue > 0 ? percent(value / truthValue - 1) : QString("-");
    };
    QStringList notes;
    for (const MeasurementNote &note : o.notes)
        notes << note.brief;
    QString truthText = QString::number(g.mtf10, 'f', 4);
    if (g.belowRings)
        truthText = "below the rings";
    else if (g.beyondRings)
        truthText = "beyond the rings";
    else if (g.risesAgain)
        truthText += ", rises again";
    // The notes are inserted last, so placeholder-like text in their words is not replaced by a
    // later arg call.
    return QString("%1 at %2 rings; G MTF10 %3 (truth %4) poly %5 gauss %6 sigma %7; centre %8 px off; notes: %9")
        .arg(statusName(o.status))
        .arg(o.rings)
        .arg(error(n.mtf10, g.mtf10), truthText)
        .arg(error(n.mtf10Polynomial, g.mtf10Polynomial))
        .arg(error(n.mtf10Gaussian, g.mtf10Gaussian))
        .arg(error(n.psfSigma, g.psfSigma))
        .arg(ringsOffCentre, 0, 'f', 2)
        .arg(notes.isEmpty() ? QString("none") : notes.join(" | "));
}

} // namespace KalvorTest
