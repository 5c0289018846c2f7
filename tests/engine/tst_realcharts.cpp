#include "engine/SiemensStarAnalyzer.h"
#include "support/CameraChart.h"
#include "support/StarPromises.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QDebug>
#include <QLineF>
#include <QStringList>

#include <cmath>
#include <memory>
#include <tuple>
#include <utility>

using KalvorTest::CameraChart;
using KalvorTest::ChartOutput;
using KalvorTest::ChartPrint;
using KalvorTest::ChartPsf;
using Kind = MeasurementNote::Kind;
using Effect = MeasurementNote::Effect;
using D = SiemensStarData;

namespace {

// A chart is rendered once for the rows that measure it one after another.
using Chart = std::shared_ptr<const CameraChart>;

enum class Interpolation {
    Bicubic,
    Bilinear // the window's default
};

// What a row expects of its measurement.
struct Expectation
{
    // The statuses that are right; the first is the one expected.
    QList<MeasureStatus> statuses{MeasureStatus::Measured};
    QList<Kind> notes;   // each must appear
    QList<Kind> allowed; // may appear besides them
    // The channels whose numbers are judged against the lens's truth.
    QList<int> channels{D::Green};
    double tolerance = 0.05;
    // An error beyond this share shows the way a number is off, for a note
    // that claims the other way: within the tolerance, other causes (the
    // interpolation's loss) may outweigh a note's own.
    double shownWay = 0.05;
    // A click this far from the star's centre instead of on the pixel that
    // holds it; its numbers are judged against those at the centre as well.
    QPointF clickOffset;

    Expectation noting(const QList<Kind> &kinds) const
    {
        Expectation e = *this;
        e.notes += kinds;
        return e;
    }
    Expectation allowing(Kind kind) const
    {
        Expectation e = *this;
        e.allowed << kind;
        return e;
    }
    Expectation refusedAs(MeasureStatus status) const
    {
        Expectation e = *this;
        e.statuses = {status};
        return e;
    }
};

} // namespace

Q_DECLARE_METATYPE(Chart)
Q_DECLARE_METATYPE(Interpolation)
Q_DECLARE_METATYPE(Expectation)

namespace {

// A star of the given radius in a frame that holds it with room to spare,
// blurred by a lens of PSF sigma 1.5 (its MTF10 at 0.45 line/pixel, on ring
// 25 of a 36-cycle star).
CameraChart chart(double radius, int frame = 0)
{
    return CameraChart::framed(radius, frame);
}

CameraChart withPsf(CameraChart c, const ChartPsf &psf)
{
    c.lens.psf.fill(psf);
    return c;
}

// The chart seen at a tilt by a lens of a focal length of 11 star radii, as
// StarScene's tiltedStar sees it.
CameraChart tilted(CameraChart c, double aboutX, double aboutY)
{
    c.print.perspective = KalvorTest::SyntheticStar::tiltedBy(aboutX, aboutY, 11 * c.print.radius);
    return c;
}

// How much closer the sectors crowd on the foreshortened side of a tilted
// chart: one over the cosine of the angle between its normal and the lens's
// axis.
double foreshortening(double aboutX, double aboutY)
{
    return 1 / (std::cos(aboutX * M_PI / 180) * std::cos(aboutY * M_PI / 180));
}

Chart shared(CameraChart c)
{
    return std::make_shared<const CameraChart>(std::move(c));
}

// Rings that end where the lens still takes more than a tenth off the
// fundamental lack a plateau by design (few rings, many cycles, heavy blur,
// the crowded sectors of a tilted chart): the modulation still grows toward
// the outermost ring, and the note that says so may appear. Where the lens
// passes nine tenths there, the rings have reached the plateau.
bool endBeforePlateau(const CameraChart &c, int rings, double crowding = 1)
{
    const double outermost = crowding * c.print.cycles / (M_PI * rings);
    for (int channel = 0; channel < 3; ++channel) {
        if (c.ringModulation(channel, outermost) < 0.9)
            return true;
    }
    return false;
}

// The row for both interpolations, bicubic and bilinear.
void addRow(const QString &name, const Chart &c, int rings, Expectation expect, double crowding = 1)
{
    if (endBeforePlateau(*c, rings, crowding) && !expect.notes.contains(Kind::NoPlateau))
        expect.allowed << Kind::NoPlateau;
    QTest::newRow(qPrintable(name + ", bicubic")) << c << rings << Interpolation::Bicubic << expect;
    QTest::newRow(qPrintable(name + ", bilinear")) << c << rings << Interpolation::Bilinear << expect;
}

void addColumns()
{
    QTest::addColumn<Chart>("camera");
    QTest::addColumn<int>("rings");
    QTest::addColumn<Interpolation>("interpolation");
    QTest::addColumn<Expectation>("expected");
}

const Expectation measured;

// A click this far from the centre of the chart at these rings. The star's
// centre lies in the click's region where the region (as wide as the rings,
// as the window makes it) holds it: there the rings must find the star.
// Farther off they may refuse to measure.
void addFarClick(const QString &name, const Chart &c, int rings, QPointF offset)
{
    Expectation expect = measured.allowing(Kind::MaybeOffCentre);
    expect.clickOffset = offset;
    // The refinement's regions (of half side rings, then twice that) hold
    // the centre of any click nearer: those must measure.
    if (std::abs(offset.x()) > 2 * rings || std::abs(offset.y()) > 2 * rings)
        expect.statuses << MeasureStatus::OffCentre << MeasureStatus::NoStarCycles;
    addRow(name, c, rings, expect);
}

// The working image of a chart, as the program loads it from the written
// file; kept for the rows that follow on the same chart.
const cv::Mat &imageOf(const Chart &c)
{
    static Chart last;
    static cv::Mat image;
    if (c != last) {
        image = c->measured(c->photograph());
        last = c;
    }
    return image;
}

std::unique_ptr<SiemensStarAnalyzer> analyzerOf(const cv::Mat &image, Interpolation interpolation)
{
    auto analyzer = std::make_unique<SiemensStarAnalyzer>();
    analyzer->initData();
    analyzer->setImage(QuorImage(image, QuorImage::RGB));
    analyzer->useNearest = false;
    analyzer->useBilinear = interpolation == Interpolation::Bilinear;
    analyzer->useBicubic = interpolation == Interpolation::Bicubic;
    return analyzer;
}

QString percent(double share)
{
    return QString("%1%2 %").arg(share > 0 ? "+" : "").arg(100 * share, 0, 'f', 1);
}

// One of a channel's numbers against what it should read.
struct Number
{
    const char *name;
    double value;
    double truth;
    // The PSF sigma moves against the MTF: it reads high where the MTF reads low.
    bool againstMtf;
    // The note kinds that account for a missing value.
    QList<Kind> explainMissing;

    double error() const { return value / truth - 1; }
    // The way the MTF reads, from this number's error.
    Effect way() const { return (error() > 0) != againstMtf ? Effect::ReadsHigh : Effect::ReadsLow; }
};

QList<Number> numbersOf(const SiemensStarAnalyzer &analyzer, const CameraChart &c, int channel)
{
    const D &d = *analyzer.data;
    QList<Number> numbers{{"MTF10", d.mtf10[channel], c.ringMtf10(channel), false, {Kind::CentreMark}}};
    // The Gaussian fits only a Gaussian lens.
    const ChartPsf &psf = c.lens.psf[std::size_t(channel)];
    if (psf.sigmaAlong == psf.sigmaAcross && psf.motion == 0 && psf.disc == 0) {
        numbers << Number{
            "Gaussian MTF10", d.mtf10GaussOf(channel), c.ringMtf10(channel), false, {Kind::SigmaNotMeasured}};
        numbers << Number{
            "PSF sigma", d.psfGauss[channel].psfSigma, c.ringSigma(channel), true, {Kind::SigmaNotMeasured}};
    }
    return numbers;
}

// Whether a note on the channel says that its numbers read that way (or
// either way).
bool saysWay(const MeasurementNotes &notes, int channel, Effect way)
{
    for (const MeasurementNote &note : notes.all()) {
        if (note.channels[std::size_t(channel)] && (note.effect == way || note.effect == Effect::Uncertain))
            return true;
    }
    return false;
}

// The faults of one channel's numbers against the lens's truth.
QStringList judgeChannel(const SiemensStarAnalyzer &analyzer, const CameraChart &c, int channel,
                         const Expectation &expect)
{
    QStringList faults;
    const QString channelName = QString("RGB"[channel]);
    const QList<Number> numbers = numbersOf(analyzer, c, channel);
    for (const Number &n : numbers) {
        if (!D::isMeasured(n.value)) {
            bool explained = false;
            for (const Kind kind : n.explainMissing) {
                const MeasurementNote *note = analyzer.notes.find(kind);
                explained = explained || (note && note->channels[std::size_t(channel)]);
            }
            if (!explained)
                faults << QString("%1 %2 missing, no note says why").arg(channelName, n.name);
            continue;
        }
        if (std::abs(n.error()) > expect.tolerance && !saysWay(analyzer.notes, channel, n.way())) {
            faults << QString("%1 %2 %3, truth %4: %5, no note says it %6")
                          .arg(channelName, n.name)
                          .arg(n.value, 0, 'f', 4)
                          .arg(n.truth, 0, 'f', 4)
                          .arg(percent(n.error()), KalvorTest::noteEffectName(n.way()));
        }
    }
    // A note that gives a way must have the way the truth shows, unless
    // another note accounts for the other.
    for (const MeasurementNote &note : analyzer.notes.all()) {
        if (!note.channels[std::size_t(channel)]
            || (note.effect != Effect::ReadsHigh && note.effect != Effect::ReadsLow))
            continue;
        QStringList against;
        for (const Number &n : numbers) {
            if (D::isMeasured(n.value) && std::abs(n.error()) > expect.shownWay && n.way() != note.effect
                && !saysWay(analyzer.notes, channel, n.way()))
                against << QString("%1 %2").arg(n.name, percent(n.error()));
        }
        if (!against.isEmpty()) {
            faults << QString("%1 (%2) on %3, but %4 off the truth")
                          .arg(KalvorTest::noteKindName(note.kind), KalvorTest::noteEffectName(note.effect),
                               channelName, against.join(", "));
        }
    }
    return faults;
}

// The faults of a far click's numbers against those of the same rings at the
// star's centre: within 4 %, or a note that the rings' centre is off or
// uncertain the way they are off.
QStringList judgeAgainstCentre(const SiemensStarAnalyzer &analyzer, const cv::Mat &image, Interpolation interpolation,
                               const QPointF &centre, const MeasureOptions &options)
{
    constexpr double tolerance = 0.04;
    const auto reference = analyzerOf(image, interpolation);
    reference->fixedRadius = true;
    if (reference->measureAt(centre, options) != MeasureStatus::Measured)
        return {QString("no numbers at the star's centre: %1").arg(reference->notes.briefs())};
    const MeasurementNote *offNote = analyzer.notes.find(Kind::MaybeOffCentre);
    QStringList faults;
    const D &d = *analyzer.data;
    const D &r = *reference->data;
    const QList<Number> numbers{{"MTF10", d.mtf10[D::Green], r.mtf10[D::Green], false, {}},
                                {"Gaussian MTF10", d.mtf10GaussOf(D::Green), r.mtf10GaussOf(D::Green), false, {}},
                                {"PSF sigma", d.psfGauss[D::Green].psfSigma, r.psfGauss[D::Green].psfSigma, true, {}}};
    for (const Number &n : numbers) {
        if (D::isMeasured(n.value) != D::isMeasured(n.truth)) {
            faults << QString("G %1 %2, at the centre %3").arg(n.name).arg(n.value).arg(n.truth);
            continue;
        }
        if (!D::isMeasured(n.value) || std::abs(n.error()) <= tolerance)
            continue;
        if (!offNote || (offNote->effect != n.way() && offNote->effect != Effect::Uncertain)) {
            faults << QString("G %1 %2 against %3 at the centre (%4), no note says the centre is off")
                          .arg(n.name)
                          .arg(n.value, 0, 'f', 4)
                          .arg(n.truth, 0, 'f', 4)
                          .arg(percent(n.error()));
        }
    }
    return faults;
}

// Measures the row's chart at a click, refined as a Ctrl+click refines it,
// and returns what is wrong with the outcome.
QStringList measureAndJudge()
{
    QFETCH(Chart, camera);
    QFETCH(int, rings);
    QFETCH(Interpolation, interpolation);
    QFETCH(Expectation, expected);

    const cv::Mat &image = imageOf(camera);
    const auto analyzer = analyzerOf(image, interpolation);
    const cv::Point2d truth = camera->trueCenter(D::Green);
    const QPointF centre(truth.x, truth.y);
    const QPointF aim = centre + expected.clickOffset;
    // The pixel clicked on.
    const QPointF click(std::floor(aim.x()) + 0.5, std::floor(aim.y()) + 0.5);
    MeasureOptions options;
    options.ringCount = rings;
    options.roiHalf = rings;
    const MeasureStatus status = analyzer->measureAt(click, options);

    const QString said =
        QString("status \"%1\", notes \"%2\"").arg(measureStatusSentence(status), analyzer->notes.briefs());
    QStringList faults;
    // What the row saw heads its faults.
    const auto reported = [&] {
        if (!faults.isEmpty())
            faults.prepend(said);
        return faults;
    };
    if (!expected.statuses.contains(status)) {
        faults << QString("expected \"%1\"").arg(measureStatusSentence(expected.statuses.first()));
        return reported();
    }

    for (const Kind kind : expected.notes) {
        if (!analyzer->notes.has(kind))
            faults << QString("no %1 note").arg(KalvorTest::noteKindName(kind));
    }
    // A click on the pixel that holds the centre lies up to 0.7 px off it:
    // any row may move there, and the move is checked below.
    for (const MeasurementNote &note : analyzer->notes.all()) {
        if (!expected.notes.contains(note.kind) && !expected.allowed.contains(note.kind)
            && note.kind != Kind::MovedToCentre)
            faults << QString("spurious %1 note \"%2\"").arg(KalvorTest::noteKindName(note.kind), note.brief);
    }
    if (status != MeasureStatus::Measured) {
        // Nothing measured, nothing left to show.
        for (const Number &n : numbersOf(*analyzer, *camera, D::Green)) {
            if (D::isMeasured(n.value))
                faults
                    << QString("G %1 %2 left after \"%3\"").arg(n.name).arg(n.value).arg(measureStatusSentence(status));
        }
        return reported();
    }

    // The rings go around the star's centre, within the tolerance that keeps
    // their numbers, or a note says that they do not.
    const double offCentre = QLineF(analyzer->center, centre).length();
    const double tolerance = analyzer->offCentreTolerance();
    const bool saidOff = analyzer->notes.has(Kind::MaybeOffCentre);
    if (!saidOff && offCentre > tolerance) {
        faults << QString("rings %1 px off the star's centre, beyond the tolerance of %2 px, without a note")
                      .arg(offCentre, 0, 'f', 2)
                      .arg(tolerance, 0, 'f', 2);
    }
    if (analyzer->notes.has(Kind::MovedToCentre) && offCentre > tolerance) {
        faults << QString("moved to the centre, but the rings lie %1 px off it").arg(offCentre, 0, 'f', 2);
    }

    for (const int channel : expected.channels)
        faults << judgeChannel(*analyzer, *camera, channel, expected);
    if (!expected.clickOffset.isNull())
        faults << judgeAgainstCentre(*analyzer, image, interpolation, centre, options);
    return reported();
}

} // namespace

// Stars as a camera photographs a printed chart, each where a photograph
// departs from the ideal star, measured with both of the window's
// interpolations at a click on the star's centre: every row ends with the
// status it expects and exactly the notes it expects, and its numbers are
// right, or a note says the way they are off. The truth is the lens's: the
// MTF10 of its PSF averaged over the directions a ring crosses the sectors,
// pixel aperture included.
class TestRealCharts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rightOrSaid_data()
    {
        addColumns();

        const Chart plain = shared(chart(230));
        addRow("plain, 42 rings", plain, 42, measured);
        addRow("plain, 200 rings", plain, 200, measured);

        // Uneven blur: where it runs along the spokes, a ring's contrast fades.
        for (const double angle : {0.0, 90.0, 45.0}) {
            addRow(QString("motion 5 px at %1 degrees, 42 rings").arg(angle),
                   shared(withPsf(chart(230), ChartPsf::motionBlur(5, angle))), 42, measured);
        }
        addRow("motion 7 px, 42 rings", shared(withPsf(chart(230), ChartPsf::motionBlur(7, 0))), 42, measured);
        addRow("astigmatic 2.0 x 1.0, 42 rings", shared(withPsf(chart(230), ChartPsf::astigmatic(2.0, 1.0, 30))), 42,
               measured);
        const Chart astigmatic = shared(withPsf(chart(230), ChartPsf::astigmatic(2.5, 0.8, 0)));
        for (const int rings : {42, 60})
            addRow(QString("astigmatic 2.5 x 0.8, %1 rings").arg(rings), astigmatic, rings, measured);

        // Printed centre marks: a disc outside the MTF10's ring, one inside
        // it, a disc with a cross; discs of other greys; a cross alone, which
        // hides no ring's modulation and prints neither sectors nor gamma.
        for (const double share : {0.12, 0.05}) {
            CameraChart marked = chart(300);
            marked.print.discShare = share;
            addRow(QString("centre disc of %1 %, 200 rings").arg(100 * share), shared(marked), 200,
                   share > 0.1 ? measured.noting({Kind::CentreMark}) : measured);
        }
        CameraChart crossed = chart(300);
        crossed.print.discShare = 0.12;
        crossed.print.crossWidth = 3;
        addRow("centre disc and cross, 200 rings", shared(crossed), 200, measured.noting({Kind::CentreMark}));
        for (const double grey : {0.8, 0.2}) {
            for (const double share : {0.05, 0.12}) {
                CameraChart marked = chart(300);
                marked.print.discShare = share;
                marked.print.discGrey = grey;
                const Chart c = shared(marked);
                for (const int rings : {42, 100, 200}) {
                    addRow(QString("centre disc of %1 % in grey %2, %3 rings").arg(100 * share).arg(grey).arg(rings), c,
                           rings, share > 0.1 ? measured.noting({Kind::CentreMark}) : measured);
                }
            }
        }
        CameraChart cross = chart(300);
        cross.print.crossWidth = 3;
        const Chart crossAlone = shared(cross);
        for (const int rings : {42, 50, 70, 100, 200})
            addRow(QString("cross alone, %1 rings").arg(rings), crossAlone, rings, measured);
        // A disc wider than the rings leaves them nothing to measure.
        for (const double share : {0.12, 0.15}) {
            CameraChart marked = chart(400);
            marked.print.discShare = share;
            addRow(QString("radius 400, centre disc of %1 %, 42 rings").arg(100 * share), shared(marked), 42,
                   measured.refusedAs(MeasureStatus::RingsInsideMark));
        }

        // The outermost ring 3 pixels inside the rim reaches into its
        // blurred edge (key A keeps 3 of the edge's sigmas and the stencil's
        // reach clear of it): said, the way the outermost ring's
        // normalisation moves the numbers.
        CameraChart card = chart(230);
        card.print.surround = card.print.bright;
        const Expectation intoTheRim = measured.noting({Kind::RingsPastRim});
        addRow("white card, rings to 3 px inside the rim", shared(card), 227, intoTheRim);
        addRow("grey surround, rings to 3 px inside the rim", plain, 227, intoTheRim);
        // Rings past the rim cannot measure the star.
        addRow("radius 70, 100 rings", shared(chart(70, 400)), 100, measured.refusedAs(MeasureStatus::RingsPastRim));
        addRow("radius 130, 200 rings", shared(chart(130, 600)), 200, measured.refusedAs(MeasureStatus::RingsPastRim));
        addRow("radius 950, 1000 rings", shared(chart(950, 2100)), 1000,
               measured.refusedAs(MeasureStatus::RingsPastRim));

        // A chart seen at a tilt: its rim is not round, and neither its
        // foreshortened sectors nor the rim's side bands are read as a trace
        // of the print. Every ring lies inside the rim.
        for (const double tilt : {30.0, 45.0, 55.0}) {
            const Chart c = shared(tilted(chart(300), tilt, 0));
            for (const int rings : {42, 100}) {
                addRow(QString("tilted by %1 degrees, %2 rings").arg(tilt).arg(rings), c, rings,
                       measured.noting({Kind::StarNotRound}), foreshortening(tilt, 0));
            }
        }
        // 3 % out of round.
        const Chart slightTilt = shared(tilted(chart(300), 14.3, 0));
        for (const int rings : {200, 270}) {
            addRow(QString("tilted by 14.3 degrees, %1 rings").arg(rings), slightTilt, rings,
                   measured.noting({Kind::StarNotRound}), foreshortening(14.3, 0));
        }

        // Dot gain, and a sinusoidal profile.
        for (const double bright : {0.44, 0.40, 0.56}) {
            CameraChart gained = chart(230);
            gained.print.brightShare = bright;
            addRow(QString("sectors %1 / %2, 200 rings").arg(100 * (1 - bright)).arg(100 * bright), shared(gained), 200,
                   measured.noting({Kind::UnequalSectors}));
        }
        CameraChart sine = chart(230);
        sine.print.profile = ChartPrint::Profile::Sine;
        addRow("sinusoidal star, 200 rings", shared(sine), 200, measured.noting({Kind::SineProfile}));

        // Gamma-encoded 8-bit files.
        CameraChart gamma = chart(230);
        gamma.output.encoding = ChartOutput::Encoding::Gamma8;
        addRow("gamma 2.2, 8-bit TIFF, 200 rings", shared(gamma), 200, measured.noting({Kind::NonLinearData}));
        for (const int quality : {85, 50}) {
            CameraChart jpeg = chart(230);
            jpeg.output.encoding = ChartOutput::Encoding::Jpeg;
            jpeg.output.jpegQuality = quality;
            addRow(QString("JPEG q%1, 200 rings").arg(quality), shared(jpeg), 200,
                   measured.noting({Kind::NonLinearData}));
        }

        // Bright sectors clipped by the sensor: no trace of the print.
        CameraChart saturated = chart(300);
        saturated.sensor.white = 90000;
        const Chart clipped = shared(saturated);
        for (const int rings : {100, 200})
            addRow(QString("bright sectors clipped, %1 rings").arg(rings), clipped, rings, measured);

        // A sensor's mosaic, light falling off and from the side, noise.
        CameraChart bayer = chart(230);
        bayer.sensor.bayer = true;
        // Demosaicing blurs beyond the lens: bilinear green takes the mean
        // of four neighbours at half the pixels, which costs about 5 % of the
        // MTF10. The camera's own MTF is what the star measures. R and B,
        // made from a quarter of the pixels, lose more, and their modulation
        // still grows at the outermost of 100 rings. The way a number is off
        // shows only beyond the loss the truth leaves out.
        Expectation mosaic = measured.allowing(Kind::NoPlateau);
        mosaic.tolerance = 0.08;
        mosaic.shownWay = 0.08;
        addRow("Bayer mosaic demosaiced bilinearly, 100 rings", shared(bayer), 100, mosaic);
        CameraChart sideLight = chart(230);
        sideLight.sensor.gradient = 0.3;
        sideLight.sensor.noise = 150;
        addRow("side light of 30 %, noise, 200 rings", shared(sideLight), 200, measured);
        CameraChart vignetted = chart(230, 900);
        vignetted.print.centerX = 250.3;
        vignetted.sensor.vignetting = 0.3;
        addRow("vignetted, off-axis, 200 rings", shared(vignetted), 200, measured);

        // Lateral colour: R 0.25 % larger, B as much smaller, the star 400
        // pixels off the axis. R and B are judged against their own truth.
        CameraChart lateral = chart(230, 1000);
        lateral.sensor.width = 1300;
        lateral.print.centerX = 1050.3;
        lateral.lens.magnification = {1.0025, 1, 0.9975};
        Expectation colours = measured.noting({Kind::LateralColour});
        colours.channels = {D::Red, D::Green, D::Blue};
        const Chart lateralChart = shared(lateral);
        for (const int rings : {42, 100})
            addRow(QString("lateral colour, %1 rings").arg(rings), lateralChart, rings, colours);

        // A faint chart under side light, and a label over the star.
        CameraChart faint = chart(430);
        faint.print.dark = 0.4;
        faint.print.bright = 0.6;
        faint.sensor.gradient = 0.3;
        addRow("1.5 : 1 under side light of 30 %, 400 rings", shared(faint), 400, measured);
        CameraChart labelled = chart(430);
        labelled.print.labelShare = 0.3;
        // Rings from 0.75 of the radius on cross the label over 30 % of
        // their circumference: for them the star ends there.
        addRow("label over 30 % of the circumference, 400 rings", shared(labelled), 400,
               measured.allowing(Kind::RingsPastRim));

        // Few and many cycles.
        CameraChart few = chart(230);
        few.print.cycles = 16;
        addRow("16 cycles, 42 rings", shared(few), 42, measured);
        CameraChart many = chart(300);
        many.print.cycles = 144;
        addRow("144 cycles, 200 rings", shared(many), 200, measured);

        // A small star in a big frame: 87 rings reach into its rim's blurred
        // edge, 83 (key A's) stay clear of it.
        addRow("radius 90 in a 1500 px frame, 83 rings", shared(chart(90, 1500)), 83, measured);
        addRow("radius 90 in a 1500 px frame, 87 rings", shared(chart(90, 1500)), 87,
               measured.noting({Kind::RingsPastRim}));

        // Blur that leaves the rings nothing to measure: at their outermost
        // ring the lens passes less than 4 % of the fundamental (well under
        // 1 % for sigma 5 and the 72 to 144 cycles).
        const auto blurred = [](double sigma, int cycles, double noise) {
            CameraChart c = withPsf(chart(300), ChartPsf::gaussian(sigma));
            c.print.cycles = cycles;
            c.sensor.noise = noise;
            return shared(c);
        };
        const Expectation unmodulated = measured.refusedAs(MeasureStatus::RingsWithoutModulation);
        addRow("sigma 5, 42 rings", blurred(5, 36, 0), 42, unmodulated);
        addRow("sigma 3, noise, 42 rings", blurred(3, 36, 800), 42, unmodulated);
        addRow("sigma 4.5, noise, 60 rings", blurred(4.5, 36, 800), 60, unmodulated);
        for (const int cycles : {72, 96, 144})
            addRow(QString("%1 cycles, sigma 2, 42 rings").arg(cycles), blurred(2, cycles, 0), 42, unmodulated);

        // Clicks far off the centre, refined as a Ctrl+click refines them.
        const Chart farChart = shared(chart(300));
        for (const double off : {40.0, 50.0, 60.0, 75.0})
            addFarClick(QString("click %1 px off, 42 rings").arg(off), farChart, 42, off * QPointF(0.8, 0.6));

        // A defocused lens, a uniform disc of light: its MTF falls to a zero
        // and past it reverses the star's contrast, which returns past the
        // next zero as spurious resolution. The rings past the zero are left
        // out; where the base ring lies so near the zero that it keeps under
        // a fifth of the star's contrast, these rings cannot measure it.
        const auto defocused = [](double radius, int cycles) {
            CameraChart c = withPsf(chart(300), ChartPsf::defocus(radius));
            c.print.cycles = cycles;
            return shared(c);
        };
        const Chart defocus = defocused(3.8, 36);
        addRow("defocus 3.8 px, 42 rings", defocus, 42, unmodulated);
        for (const int rings : {55, 100})
            addRow(QString("defocus 3.8 px, %1 rings").arg(rings), defocus, rings,
                   measured.noting({Kind::ContrastReversed}));
        addRow("defocus 5.2 px, 42 rings", defocused(5.2, 36), 42, unmodulated);
        addRow("48 cycles, defocus 3.8 px, 42 rings", defocused(3.8, 48), 42, unmodulated);

        // Overexposed: the bright sectors and the blurred centre clip at the
        // full scale, and take the modulation of the rings that set the
        // MTF10 (said), not the star.
        for (const double exposure : {2.7, 3.1}) {
            CameraChart bright = chart(300);
            bright.sensor.white = exposure * 65535;
            addRow(QString("exposed %1 times the full scale, 42 rings").arg(exposure), shared(bright), 42,
                   measured.noting({Kind::Clipping}));
        }

        // A click a pixel or a few off the centre of a star these rings
        // cannot measure, as near as a hand gets: the advice that holds at
        // the star's centre.
        CameraChart wideMark = chart(300);
        wideMark.print.discShare = 0.2;
        const Chart wideMarkChart = shared(wideMark);
        const Chart blurredOut = blurred(5, 36, 0);
        for (const QPointF off : {QPointF(1.0, 1.4), QPointF(-2.4, 1.8), QPointF(3.0, -4.0)}) {
            Expectation insideMark = measured.refusedAs(MeasureStatus::RingsInsideMark);
            insideMark.clickOffset = off;
            Expectation noModulation = unmodulated;
            noModulation.clickOffset = off;
            const double distance = std::hypot(off.x(), off.y());
            addRow(QString("disc of 20 %, click %1 px off, 42 rings").arg(distance), wideMarkChart, 42, insideMark);
            addRow(QString("sigma 5, click %1 px off, 42 rings").arg(distance), blurredOut, 42, noModulation);
        }
    }

    void rightOrSaid()
    {
        const QStringList faults = measureAndJudge();
        // A failure's message is cut at a kilobyte; a longer list is logged
        // whole first.
        const QString message = faults.join('\n');
        if (message.size() > 800)
            qInfo().noquote() << message;
        QVERIFY2(faults.isEmpty(), qPrintable(message));
    }

    // A printed mark on a chart seen at a tilt: the Gaussian fitted outside
    // the mark reads high, the tilt reads every ring low, and the mark's note
    // claims no way that the Gaussian MTF10 is not off.
    void markOnATiltClaimsNoWrongWay_data()
    {
        QTest::addColumn<Chart>("camera");
        QTest::addColumn<int>("rings");
        const auto marked = [](double radius, double tilt, double grey) {
            CameraChart c = tilted(chart(radius), tilt, 0);
            c.print.discShare = 0.15;
            c.print.discGrey = grey;
            return shared(c);
        };
        QTest::newRow("radius 300, 38 degrees, grey 0.65, 100 rings") << marked(300, 38, 0.65) << 100;
        QTest::newRow("radius 300, 38 degrees, mid grey, 100 rings") << marked(300, 38, 0.445) << 100;
        QTest::newRow("radius 400, 45 degrees, grey 0.65, 200 rings") << marked(400, 45, 0.65) << 200;
        QTest::newRow("radius 400, 30 degrees, grey 0.65, 200 rings") << marked(400, 30, 0.65) << 200;
    }

    void markOnATiltClaimsNoWrongWay()
    {
        QFETCH(Chart, camera);
        QFETCH(int, rings);
        const auto analyzer = analyzerOf(imageOf(camera), Interpolation::Bilinear);
        const cv::Point2d truth = camera->trueCenter(D::Green);
        MeasureOptions options;
        options.ringCount = rings;
        options.roiHalf = rings;
        QCOMPARE(analyzer->measureAt(QPointF(std::floor(truth.x) + 0.5, std::floor(truth.y) + 0.5), options),
                 MeasureStatus::Measured);
        const MeasurementNote *mark = analyzer->notes.find(Kind::CentreMark);
        QVERIFY2(mark, qPrintable(analyzer->notes.briefs()));
        const double gaussian = analyzer->data->mtf10GaussOf(D::Green);
        QVERIFY(D::isMeasured(gaussian));
        const double error = gaussian / camera->ringMtf10(D::Green) - 1;
        const QString seen = QString("\"%1\", Gaussian MTF10 %2").arg(mark->brief, percent(error));
        if (mark->effect == Effect::ReadsHigh)
            QVERIFY2(error > 0, qPrintable(seen));
        if (mark->effect == Effect::ReadsLow)
            QVERIFY2(error < 0, qPrintable(seen));
    }
};

KALVOR_TEST_MAIN(TestRealCharts)
#include "tst_realcharts.moc"
