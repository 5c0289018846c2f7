// Development tool: measures stars as cameras photograph printed charts
// (tests/support/CameraChart.h) across the cases the engine's judgements must
// hold on, and prints one line per case: the status, the notes and the green
// channel's errors against the lens's truth.
//
//   judgement_sweep [--filter TEXT] [--list]
//   judgement_sweep --held-out [--filter TEXT]
//   judgement_sweep --random N --seed S [--first K] [--broken]
//   judgement_sweep --random 1 --seed S --draw K [--verbose | --presence [--at X,Y]]
//   judgement_sweep --random N --seed S --describe
//   judgement_sweep --ideal [gaussian|defocus|motion|astigmatic]
//
// --held-out measures the held-out table (tests/support/HeldOutStars.h), the
// one the property test judges, drawn with other parameters than the default
// cases, on which the thresholds were not set: per row its promises and its
// own expectation.
//
// --random measures N stars drawn at random from seed S (draws K ... K + N - 1,
// from 0 by default; --draw K measures draw K alone), each judged by the
// promises of tests/support/StarPromises.h: one line per draw (--broken: per
// breaking draw only), then per promise the draws checked and broken, per
// cause (tests/support/BrokenCauses.h) the draws that broke a promise that
// way, and every breaking draw with its parameters, its faults and the line
// that measures it again. --describe prints the draws' parameters without
// measuring them; --presence prints, instead of measuring, what the whole star
// shows around each draw's true centre (StarPresence), or around the image
// point X,Y.
//
// --ideal measures plain stars of a Gaussian (defocused, moving, astigmatic) lens at their
// centre, without noise or flags, and prints the green numbers' errors
// against the promises' truth, and that truth's MTF10 against the lens's own.
//
// Exit status: 0 for the named cases and --ideal; with --random or --held-out, 1 when a
// promise or expectation broke.
#include "MeasureStatusName.h"
#include "engine/NoStarScenes.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarPresence.h"
#include "framework/core/LoggingDelegate.h"
#include "support/BrokenCauses.h"
#include "support/CameraChart.h"
#include "support/HeldOutStars.h"
#include "support/StarDraw.h"
#include "support/StarPromises.h"
#include "support/SyntheticStar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <array>
#include <cstdint>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using KalvorTest::CameraChart;
using KalvorTest::ChartOutput;
using KalvorTest::ChartPrint;
using KalvorTest::ChartPsf;

// The road decides what run() measures at and whether it sets fixedRadius: Centre and Find set it,
// Click leaves the analyzer's own setting so that the clicked point gets refined.
enum class Road {
    Centre, // fixed radius at the true centre, as measure_star --center
    Click,  // a Ctrl+click at the true centre plus an offset, refined
    Find    // star finding, refinement in the radius's region, measured there
};

// One row of the table that cases() builds and run() measures. The name doubles as the text that
// --filter searches and --list prints. The offset is read for Click alone; with the other roads it
// has no effect.
struct Case
{
    QString name;
    CameraChart chart;
    int rings = 42;
    // A row that names no road is measured at the true centre, so its errors hold nothing of a
    // badly placed click.
    Road road = Road::Centre;
    QPointF offset;
    bool bicubic = false;
};

CameraChart chartOf(double radius, int frame = 0)
{
    return CameraChart::framed(radius, frame);
}

// Takes the chart by value, so the caller's chart stays as it was. The radius must be set before
// the call: the third argument of tiltedBy is eleven radii, 3300 for a radius of 300, and so grows
// with the star.
CameraChart tilted(CameraChart c, double aboutX, double aboutY)
{
    c.print.perspective = KalvorTest::SyntheticStar::tiltedBy(aboutX, aboutY, 11.0 * c.print.radius);
    return c;
}

// The rows come out in the order written here, and run() measures them in that order. A row's name
// is put together from its parameters, so a changed loop value also changes the names that
// --filter can match.
std::vector<Case> cases()
{
    std::vector<Case> all;
    // The chart is copied into the row. The blocks below rely on this: they go on changing the
    // same chart after add() and must not alter the rows already stored.
    const auto add = [&](const QString &name, const CameraChart &chart, int rings, Road road = Road::Centre,
                         QPointF offset = {}) {
        all.push_back({name, chart, rings, road, offset});
    };

    // Rings past the rim.
    {
        // With a ring radius of about one pixel per ring, 940 rings end just inside the rim of
        // radius 950, while 960 and 1000 run past it onto what surrounds the star.
        CameraChart big = chartOf(950, 2000);
        for (const int rings : {940, 960, 1000})
            add(QString("radius 950, %1 rings").arg(rings), big, rings);
        add("radius 70, 100 rings", chartOf(70, 400), 100);
        add("radius 130, 200 rings", chartOf(130, 600), 200);
    }
    // Marks larger than the rings.
    for (const double disc : {0.12, 0.15}) {
        // Taken as a share of the radius, 0.12 of 300 is 36 px and 0.15 is 45 px: with 42 rings
        // the first leaves a few rings outside the mark, the second covers them all.
        CameraChart c = chartOf(300);
        c.print.discShare = disc;
        for (const int rings : {42, 100, 200})
            add(QString("disc %1 %, %2 rings").arg(100 * disc).arg(rings), c, rings);
    }
    for (const double radius : {400.0, 450.0}) {
        for (const double disc : {0.12, 0.15}) {
            CameraChart c = chartOf(radius);
            c.print.discShare = disc;
            // The lone percent sign stays in the name: arg() replaces a percent sign followed by a
            // digit, and this one is followed by a comma.
            add(QString("radius %1 disc %2 %, 42 rings").arg(radius).arg(100 * disc), c, 42);
        }
    }
    // Ring counts of 150, 200 and 380 all stay inside the radius of 400, so the blur varies here
    // without the rim coming into play.
    for (const double sigma : {0.8, 1.0, 1.5, 2.0, 2.5}) {
        CameraChart c = chartOf(400);
        c.print.discShare = 0.15;
        c.lens.psf.fill(ChartPsf::gaussian(sigma));
        for (const int rings : {150, 200, 380})
            add(QString("radius 400 disc 15 % sigma %1, %2 rings").arg(sigma).arg(rings), c, rings);
    }
    for (const int rings : {42, 50, 70, 100, 200}) {
        CameraChart c = chartOf(300);
        c.print.crossWidth = 3;
        add(QString("cross alone, %1 rings").arg(rings), c, rings);
    }
    for (const double grey : {0.8, 0.2}) {
        for (const double disc : {0.05, 0.12}) {
            CameraChart c = chartOf(300);
            c.print.discShare = disc;
            c.print.discGrey = grey;
            for (const int rings : {42, 100, 200})
                add(QString("disc %1 % grey %2, %3 rings").arg(100 * disc).arg(grey).arg(rings), c, rings);
        }
    }
    // Blur the rings cannot see.
    {
        // One chart is changed step by step, so the order of these lines matters: the noise of 800
        // set for sigma 3 still holds for sigma 4.5, and is raised to 2000 before the last row.
        CameraChart c = chartOf(300);
        c.lens.psf.fill(ChartPsf::gaussian(5));
        add("sigma 5, 42 rings", c, 42);
        add("sigma 5, 100 rings", c, 100);
        c.lens.psf.fill(ChartPsf::gaussian(3));
        c.sensor.noise = 800;
        add("sigma 3 noise, 42 rings", c, 42);
        c.lens.psf.fill(ChartPsf::gaussian(4.5));
        add("sigma 4.5 noise, 60 rings", c, 60);
        c.lens.psf.fill(ChartPsf::gaussian(3.5));
        c.sensor.noise = 2000;
        add("sigma 3.5 heavy noise, 60 rings, click", c, 60, Road::Click);
    }
    // A Gaussian of sigma 2 lets a tenth of the contrast through at about 0.17 cycles per pixel.
    // 72 cycles around the star reach that frequency at a radius of about 67 px, and more cycles
    // further out, so neither 42 nor 50 rings get to the MTF10.
    for (const int cycles : {72, 96, 144}) {
        CameraChart c = chartOf(300);
        c.print.cycles = cycles;
        c.lens.psf.fill(ChartPsf::gaussian(2.0));
        add(QString("%1 cycles sigma 2, 42 rings").arg(cycles), c, 42);
        add(QString("%1 cycles sigma 2, 50 rings").arg(cycles), c, 50);
        // The noise is added after the two quiet rows, so the noisy row has a quiet twin with the
        // same cycles, blur and rings.
        c.sensor.noise = 500;
        add(QString("%1 cycles sigma 2 noise, 42 rings").arg(cycles), c, 42);
    }
    {
        CameraChart c = chartOf(300);
        // With sigma 2.5 a tenth of the contrast is left at about 0.137 cycles per pixel, which 48
        // cycles reach at a radius of about 56 px, again outside 42 rings.
        c.print.cycles = 48;
        c.lens.psf.fill(ChartPsf::gaussian(2.5));
        c.sensor.noise = 500;
        add("48 cycles sigma 2.5 noise, 42 rings", c, 42);
        add("48 cycles sigma 2.5 noise, 42 rings, find", c, 42, Road::Find);
        CameraChart h = chartOf(300);
        h.lens.psf.fill(ChartPsf::gaussian(2.5));
        h.sensor.noise = 800;
        add("sigma 2.5 noise, 42 rings", h, 42);
    }
    // Tilts.
    for (const double tilt : {14.3, 25.0, 35.0, 45.0, 55.0, 60.0}) {
        // A tilt squeezes the star into an ellipse. Leaving perspective aside, 60 degrees shrink
        // the short half-axis from 300 to about 150 px, so 200 and 270 rings cross the rim there,
        // while 42 and 100 stay inside.
        const CameraChart c = tilted(chartOf(300), tilt, 0);
        for (const int rings : {42, 100, 200, 270})
            add(QString("tilt %1, %2 rings").arg(tilt).arg(rings), c, rings);
    }
    for (const double tilt : {45.0, 55.0}) {
        // The second tilt is a third of the first, 15 degrees for 45, so that the ellipse's axes
        // do not lie along the pixel rows and columns.
        const CameraChart c = tilted(chartOf(500), tilt, tilt / 3);
        for (const int rings : {100, 200})
            add(QString("radius 500 tilt %1/%2, %3 rings").arg(tilt).arg(tilt / 3).arg(rings), c, rings);
    }
    // The chart's traces.
    for (const int rings : {100, 200}) {
        CameraChart dot = chartOf(300);
        dot.print.brightShare = 0.44;
        add(QString("dot gain 56/44, %1 rings").arg(rings), dot, rings);
        CameraChart gamma = chartOf(300);
        gamma.output.encoding = ChartOutput::Encoding::Gamma8;
        add(QString("gamma 2.2, %1 rings").arg(rings), gamma, rings);
        // Starts from the gamma chart and replaces the encoding, so the two rows differ in nothing
        // but how the picture is stored.
        CameraChart jpeg = gamma;
        jpeg.output.encoding = ChartOutput::Encoding::Jpeg;
        jpeg.output.jpegQuality = 50;
        add(QString("jpeg q50, %1 rings").arg(rings), jpeg, rings);
        CameraChart sine = chartOf(300);
        sine.print.profile = ChartPrint::Profile::Sine;
        add(QString("sine, %1 rings").arg(rings), sine, rings);
    }
    // Fills the gap between the 42 and 50 rings used further up with the same blur, where the
    // outermost ring comes gradually nearer to the MTF10.
    for (const int rings : {44, 46, 48}) {
        CameraChart c = chartOf(300);
        c.print.cycles = 72;
        c.lens.psf.fill(ChartPsf::gaussian(2.0));
        add(QString("72 cycles sigma 2, %1 rings").arg(rings), c, rings);
        CameraChart h = chartOf(300);
        h.print.cycles = 48;
        h.lens.psf.fill(ChartPsf::gaussian(2.5));
        h.sensor.noise = 500;
        add(QString("48 cycles sigma 2.5 noise, %1 rings").arg(rings), h, rings);
    }
    // Saturation.
    for (const double white : {70000.0, 90000.0, 100000.0, 110000.0, 120000.0, 140000.0, 160000.0, 250000.0}) {
        // Full scale is 65535. A white of 70000 is about 1.07 times that and 250000 about 3.8
        // times, so the rows go from slight clipping to bright sectors cut off far down their
        // flanks.
        CameraChart c = chartOf(250);
        c.sensor.white = white;
        for (const int rings : {60, 150, 240})
            add(QString("clipped white %1, %2 rings").arg(white).arg(rings), c, rings);
    }
    {
        CameraChart c = chartOf(300);
        c.sensor.white = 90000;
        add("saturated, 100 rings", c, 100);
        add("saturated, 200 rings", c, 200);
    }
    // Far clicks.
    for (const double off : {40.0, 50.0, 60.0, 75.0}) {
        // The factors 0.8 and 0.6 give a step of exactly the named length: 50 px becomes (40, 30).
        // From 50 px on, the true centre lies outside a circle of 42 px around the click.
        const CameraChart c = chartOf(300);
        add(QString("click %1 px off, 42 rings").arg(off), c, 42, Road::Click, QPointF(off * 0.8, off * 0.6));
    }
    for (const double off : {40.0, 50.0, 60.0, 75.0}) {
        CameraChart c = chartOf(300);
        c.lens.psf.fill(ChartPsf::gaussian(1.0));
        c.sensor.noise = 300;
        // Goes the other way, left and down, with the factors swapped, so that a far click is not
        // tried in one direction alone.
        add(QString("sigma 1 noise, click %1 px off, 42 rings").arg(off), c, 42, Road::Click,
            QPointF(-off * 0.6, off * 0.8));
    }
    {
        CameraChart c = chartOf(300);
        c.lens.psf.fill(ChartPsf::gaussian(3.5));
        // These clicks have no offset, yet run() still moves them to the middle of a pixel. What
        // is tested is whether the refinement holds the centre under heavy noise.
        c.sensor.noise = 2500;
        for (const int rings : {60, 100})
            add(QString("sigma 3.5 heavy noise, click at centre, %1 rings").arg(rings), c, rings, Road::Click);
    }
    for (const double sigma : {3.0, 4.5}) {
        CameraChart c = chartOf(300);
        c.lens.psf.fill(ChartPsf::gaussian(sigma));
        c.sensor.noise = 1500;
        for (const double off : {1.0, 3.0, 5.0})
            add(QString("sigma %1 noise, click %2 px off, 100 rings").arg(sigma).arg(off), c, 100, Road::Click,
                QPointF(off * 0.6, off * 0.8));
    }
    // Lateral colour at few rings.
    {
        CameraChart c = chartOf(230, 1000);
        c.sensor.width = 1300;
        // Lateral colour grows with the distance from the optical axis, so the star is moved
        // aside: 1050.3 is about 400 px right of the middle of a sensor 1300 px wide. A
        // magnification of 1.0025 taken about that middle shifts red outwards by about 1 px, and
        // 0.9975 shifts blue inwards by as much.
        c.print.centerX = 1050.3;
        c.lens.magnification = {1.0025, 1, 0.9975};
        add("lateral colour, 42 rings", c, 42);
        add("lateral colour, 200 rings", c, 200);
    }
    // Defocus: a uniform disc of light, whose transfer function reverses
    // the contrast past its first zero.
    for (const double radius : {3.3, 3.6, 3.8, 4.5, 5.2}) {
        // The transfer function of a uniform disc has its first zero at about 0.61 cycles per
        // pixel divided by the radius: 0.185 for 3.3 px and 0.117 for 5.2 px. Rings nearer the
        // centre than that frequency show dark and bright swapped.
        CameraChart c = chartOf(300);
        c.lens.psf.fill(ChartPsf::defocus(radius));
        for (const int rings : {42, 55, 100})
            add(QString("defocus %1, %2 rings").arg(radius).arg(rings), c, rings);
        add(QString("defocus %1, 42 rings, find").arg(radius), c, 42, Road::Find);
    }
    {
        CameraChart c = chartOf(300);
        // For a disc of 3.8 px the zero lies at about 0.16 cycles per pixel, which 48 cycles reach
        // at a radius of about 48 px. So 42 rings end before it and see no ring of true contrast,
        // while 55 rings have both sides.
        c.print.cycles = 48;
        c.lens.psf.fill(ChartPsf::defocus(3.8));
        for (const int rings : {42, 55})
            add(QString("48 cycles defocus 3.8, %1 rings").arg(rings), c, rings);
    }
    // Overexposed: the bright sectors clip at full scale.
    for (const double scale : {2.3, 2.7, 3.1, 3.5}) {
        CameraChart c = chartOf(300);
        // White is given here as a multiple of full scale, so at 2.3 even tones at half of white
        // are clipped and the bright sectors widen at the cost of the dark ones.
        c.sensor.white = scale * 65535;
        add(QString("overexposed %1x, 42 rings").arg(scale), c, 42);
        add(QString("overexposed %1x, 42 rings, find").arg(scale), c, 42, Road::Find);
    }
    // A mark on a tilted chart.
    for (const auto &[radius, aboutX, aboutY] : {std::tuple{300.0, 38.0, 0.0}, std::tuple{400.0, 38.0, 0.0},
                                                 std::tuple{400.0, 0.0, 38.0}, std::tuple{400.0, 30.0, 22.0}}) {
        // The tilt is applied first and the mark set afterwards. That order is free, since
        // tilted() reads nothing but the radius.
        CameraChart c = tilted(chartOf(radius), aboutX, aboutY);
        c.print.discShare = 0.105;
        c.print.discGrey = 0.65;
        for (const int rings : {100, 150, 200})
            add(QString("radius %1 tilt %2/%3 disc 10.5 % grey 0.65, %4 rings")
                    .arg(radius)
                    .arg(aboutX)
                    .arg(aboutY)
                    .arg(rings),
                c, rings);
    }
    // A mark over a quarter of the rings key A takes.
    {
        CameraChart c = chartOf(415);
        // Taken as a share of the radius, 27 % of 415 is about 112 px, which is more than a
        // quarter (101) of the 404 rings.
        c.print.discShare = 0.27;
        add("radius 415 disc 27 %, 404 rings", c, 404);
    }
    // Marks and blur beyond the rings, clicked a pixel or two off.
    for (const double off : {1.5, 1.7, 3.0}) {
        // These small offsets are subject to the snapping in run(), so the click's real distance
        // from the centre can differ from the named one by up to about 0.7 px.
        CameraChart disc = chartOf(300);
        disc.print.discShare = 0.2;
        add(QString("disc 20 %, click %1 px off, 42 rings").arg(off), disc, 42, Road::Click,
            QPointF(off * 0.6, off * 0.8));
        CameraChart blurred = chartOf(300);
        blurred.lens.psf.fill(ChartPsf::gaussian(5));
        add(QString("sigma 5, click %1 px off, 42 rings").arg(off), blurred, 42, Road::Click,
            QPointF(-off * 0.8, off * 0.6));
    }
    // Plain.
    add("plain, 42 rings", chartOf(230), 42);
    add("plain, 200 rings", chartOf(230), 200);
    return all;
}

// Holds the null delegate registered for as long as the object lives. It must be a named object or
// sit in an optional: a temporary would end at once. Both uses in run() have their own block, so
// the shared instance is never registered twice at the same time.
class QuietLog
{
public:
    QuietLog() { Logger::addDelegate(NullLoggingDelegate::instance()); }
    ~QuietLog() { Logger::removeDelegate(NullLoggingDelegate::instance()); }
};

// Signed error in percent: 0.22 against a truth of 0.20 gives +10. A figure that was not measured
// becomes NaN and prints as such, so it cannot be mistaken for an error of zero.
double errorOf(double value, double truth)
{
    return SiemensStarData::isMeasured(value) ? 100 * (value / truth - 1) : std::nan("");
}

// main() sets these switches once, before anything is measured; the functions below just read
// them. This one keeps the engine's log in run() and turns it on in randomDraws().
bool verbose = false;
// Set by --rings: prints the ring table of each measured case, and the lines' misses when star
// finding fails.
bool ringDump = false;
// Set by --offsets: prints the centre offset that the rings themselves show, beside the true one.
bool args_offsets = false;
// Set by --presence: run() and randomDraws() then judge the star's presence and skip the
// measurement.
bool presenceOnly = false;
QString presencePoint; // X,Y for --presence --at

const char *verdictName(StarEvidence::Verdict v)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a verdict is added. The return after the switch covers values outside the enumeration.
    switch (v) {
    case StarEvidence::Verdict::Star:
        return "Star";
    case StarEvidence::Verdict::NoStar:
        return "NoStar";
    case StarEvidence::Verdict::OffCentre:
        return "OffCentre";
    case StarEvidence::Verdict::Unresolved:
        return "Unresolved";
    }
    return "?";
}

// Judges one image at one point and prints one line. The image is ready when the timer starts, so
// the milliseconds are those of the judgement and not of the rendering.
void presenceAt(const QString &name, const cv::Mat &rgb, const QPointF &point)
{
    QElapsedTimer timer;
    timer.start();
    const StarPresence p = StarPresence::judge(rgb, cv::Point2d(point.x(), point.y()));
    std::printf("%-52s presence %-10s N=%3d step=%.2f rings=%d off=%.2f,%.2f+-%.2f (%d) [%.1f ms] %s\n",
                qPrintable(name), verdictName(p.verdict()), p.cycles(), p.probeStep(), p.probeRings(), p.offset().x,
                p.offset().y, p.offset().error, p.offset().rings, timer.nsecsElapsed() / 1e6, qPrintable(p.finding()));
    // Flushed after each line, so that a long sweep written to a pipe or a file can be followed
    // while it runs.
    std::fflush(stdout);
}

// Fixed images to judge by presence alone: first some without any star, then a large star looked
// at from points away from its centre. The seeds are constants, so two runs judge the same pixels.
void scenes()
{
    presenceAt("noise", NoStarScenes::uniformNoise(300, 300, 1), QPointF(150.3, 149.6));
    presenceAt("checkerboard 40", NoStarScenes::checkerboard(400, 400, 40, 400), QPointF(220, 220));
    for (const int seed : {5, 9, 11, 13})
        presenceAt(QString("photo %1").arg(seed), NoStarScenes::photoLike(600, 500, seed), QPointF(300.6, 250.1));
    presenceAt("flat", cv::Mat(300, 300, CV_16UC3, cv::Scalar::all(30000)), QPointF(150.3, 149.6));
    for (const int side : {30, 50, 80}) {
        for (const double sigma : {0.0, 1.5}) {
            cv::Mat board(400, 400, CV_32F);
            // forEach may call this from several threads. That works because each call writes its
            // own pixel and reads nothing shared but side, which is copied in. The first index is
            // the row, the second the column.
            board.forEach<float>([side](float &v, const int *at) {
                // The division is done in floating point and rounded down because pixels left of
                // 200 give negative numbers: column 199 with side 30 gives -1. Integer division
                // would give 0, as for column 200, and the corner at the judged point would
                // vanish.
                const int column = int(std::floor(double(at[1] - 200) / side));
                const int row = int(std::floor(double(at[0] - 200) / side));
                // The remainder of a negative odd sum is -1, which still counts as true, so the
                // pattern alternates across the corner too: column -1 and row 0 give a bright
                // field.
                v = (column + row) % 2 ? 55000.f : 5000.f;
            });
            // Sigma 0 has to skip the blur: with an empty kernel size OpenCV derives the size from
            // sigma, and zero leaves it nothing to derive it from.
            if (sigma > 0)
                cv::GaussianBlur(board, board, cv::Size(), sigma);
            cv::Mat noise(board.size(), CV_32F);
            // The generator is made anew with the same seed for each board, so all six carry the
            // same noise and differ in field size and blur alone.
            cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0, 400);
            presenceAt(QString("corner %1 sigma %2").arg(side).arg(sigma), NoStarScenes::grey(board + noise),
                       QPointF(200, 200));
        }
    }
    const KalvorTest::SyntheticStar big = NoStarScenes::bigStar();
    cv::Mat rgb;
    // The conversion rounds and saturates to 16 bits, so values beyond the range end at its limits
    // instead of wrapping round.
    big.renderIntegrated().convertTo(rgb, CV_16U);
    // The offsets run from about 36 px for (30, 20) to 200 px, with (99, 99) being 140 px along
    // the diagonal.
    for (const QPointF off : {QPointF(200, 0), QPointF(0, -200), QPointF(99, 99), QPointF(-60, 0), QPointF(30, 20)})
        presenceAt(QString("big star %1,%2 off").arg(off.x()).arg(off.y()), rgb,
                   QPointF(big.centerX, big.centerY) + off);
}

// Per green ring: its modulation, its fundamental's modulation and phase
// against the base ring's, and the lens's truth at its frequency.
void dumpRings(const SiemensStarAnalyzer &analyzer, const CameraChart &chart)
{
    // Read again at the chart's cycles: a refused measurement's reading has none.
    const int g = SiemensStarData::Green;
    // Must follow the interpolation that run() switched on, since the ring signals are kept in a
    // separate list for each interpolation and channel.
    const SiemensStarData::Interpolation chosen =
        analyzer.useBicubic ? SiemensStarData::Bicubic : SiemensStarData::Bilinear;
    const RingReading reading = RingReading::readGreen(
        analyzer.data->ringSignals[SiemensStarData::signalList(chosen, g)], analyzer.ringCount, chart.print.cycles);
    if (!reading.hasChannel(g) || reading.ringCount() < 1)
        return;
    const int n = reading.ringCount();
    // The outermost ring serves as the phase reference: it has the lowest frequency, where blur
    // takes the least contrast and the phase is the most reliable.
    const std::complex<double> base = reading.at(g, n - 1).fundamental;
    const QList<double> &modulation = analyzer.data->ringModulation[g];
    for (int k = 0; k < n; ++k) {
        const RingFigures &f = reading.at(g, k);
        // Twice the magnitude of the fundamental is the amplitude of the wave, so a magnitude of
        // 20 on a mean of 100 gives a modulation of 0.4. A mean of zero or less gives 0 instead of
        // a division.
        const double m = f.mean > 0 ? 2 * std::abs(f.fundamental) / f.mean : 0;
        // Multiplying by the conjugate subtracts the base ring's phase. The cosine is +1 for a
        // ring in step with the base and -1 where the contrast is reversed, as beyond the first
        // zero of a defocus. Without a phase on either side it prints 0.
        const double phase =
            std::abs(base) > 0 && std::abs(f.fundamental) > 0 ? std::cos(std::arg(f.fundamental * std::conj(base))) : 0;
        // A cycle is two lines, so this is twice the cycles per pixel: 72 cycles at a ring radius
        // of 42 px give 72 / (3.14 * 42) = 0.55. The value 1 is the limit of the pixel grid. Index
        // k stands for ring k + 1, which keeps the radius above zero.
        const double lines = reading.cycles() / (M_PI * (k + 1) * analyzer.ringStep);
        const RingCrossings &x = reading.crossings(k);
        std::printf("   ring %4d f=%.3f mod=%.4f fund=%.4f cos=%+.2f var=%.3g share=%.2f even=%.2f cross=%d%s "
                    "reg=%.2f truth=%+.4f\n",
                    k + 1, lines, k < modulation.size() ? modulation[k] : -1, m, phase, f.variance,
                    f.variance > 0 ? RingReading::powerOf(f.fundamental) / f.variance : 0,
                    std::abs(f.fundamental) > 0 ? std::abs(f.second) / std::abs(f.fundamental) : 0, x.cycles,
                    x.steady ? "s" : " ", x.regularShare, chart.ringModulation(g, lines));
    }
}

// Each case gets its own analyzer, so nothing carries over from the case before. The order is
// fixed: render and set the image, choose the point by road, measure, then print the extra lines
// and last the case's own line.
void run(const Case &c)
{
    QElapsedTimer timer;
    timer.start();
    SiemensStarAnalyzer analyzer;
    analyzer.initData();
    analyzer.setImage(QuorImage(c.chart.measured(c.chart.photograph()), QuorImage::RGB));
    analyzer.useNearest = false;
    analyzer.useBilinear = !c.bicubic;
    analyzer.useBicubic = c.bicubic;
    // Covers the making of the photograph and handing it to the analyzer, so the two times printed
    // at the end keep rendering and measuring apart.
    const double renderMs = timer.nsecsElapsed() / 1e6;
    if (presenceOnly) {
        const cv::Point2d t = c.chart.trueCenter(1);
        QPointF at(t.x, t.y);
        // The offset is used as it is here, whereas a measured click is moved to the middle of a
        // pixel.
        if (c.road == Road::Click)
            at += c.offset;
        presenceAt(c.name, analyzer.image.image(), at);
        return;
    }
    // Channel 1 is green, the channel most of the printed figures belong to. With lateral colour
    // the other channels have centres of their own.
    const cv::Point2d truth = c.chart.trueCenter(1);
    MeasureOptions options;
    options.ringCount = c.rings;
    options.roiHalf = c.rings;
    QPointF point(truth.x, truth.y);
    MeasureStatus status = MeasureStatus::NoImage;
    {
        // The optional lets --verbose leave the log on. It ends with the block, or with the early
        // return when no star is found, so the log is restored either way.
        std::optional<QuietLog> quiet;
        if (!verbose)
            quiet.emplace();
        switch (c.road) {
        case Road::Centre:
            analyzer.fixedRadius = true;
            break;
        case Road::Click:
            // A user can click on whole pixels alone, so the point goes to the middle of the pixel
            // it falls in: 320.3 plus 40 is 360.3 and becomes 360.5.
            point = QPointF(std::floor(truth.x + c.offset.x()) + 0.5, std::floor(truth.y + c.offset.y()) + 0.5);
            break;
        case Road::Find:
            analyzer.fixedRadius = true;
            // A star that is not found ends the case with the search's own status in place of
            // figures, since there is no point to measure at.
            if (!analyzer.findStar()) {
                std::printf("%-52s %-16s %s\n", qPrintable(c.name), "NotFound",
                            qPrintable(SiemensStarAnalyzer::starSearchText(analyzer.starSearchStatus)));
                // The check for an empty list also protects the mean below from a division by
                // zero.
                if (ringDump && !analyzer.intersections.empty()) {
                    cv::Point2d m(0, 0);
                    for (const cv::Point2d &p : analyzer.intersections)
                        m += p;
                    m /= double(analyzer.intersections.size());
                    std::printf("   %zu lines, mean crossing %.2f, %.2f; truth %.2f, %.2f; signed misses:",
                                analyzer.starLines.size(), m.x, m.y, truth.x, truth.y);
                    for (const cv::Vec4f &l : analyzer.starLines) {
                        const double dx = l[2] - l[0];
                        const double dy = l[3] - l[1];
                        // The cross product divided by the line's length is the signed distance of
                        // the mean crossing from the line: for a line from (0, 0) to (10, 0) and
                        // the point (5, 2) it is 10 * 2 / 10 = 2. The line's length follows in
                        // brackets.
                        std::printf(" %.2f(%.0f)", (dx * (m.y - l[1]) - dy * (m.x - l[0])) / std::hypot(dx, dy),
                                    std::hypot(dx, dy));
                    }
                    std::printf("\n");
                }
                return;
            }
            // Uses the centre and radius that findStar() has just stored, so it has to come after
            // a successful search. The radius loses its fraction.
            analyzer.refineStarCenter(analyzer.foundCenter, int(analyzer.starRadius));
            point = analyzer.foundCenter;
            break;
        }
        // Restarted here so that the printed time is that of measureAt() alone, without the search
        // and refinement of Find.
        timer.restart();
        status = analyzer.measureAt(point, options);
    }
    const double measureMs = timer.nsecsElapsed() / 1e6;
    if (args_offsets) {
        // The truth is printed as the way from the measured centre to the true one, so both pairs
        // of numbers can be compared directly. The fourth argument is a ring index at half the
        // rings: 20 for 42 rings.
        const CentreOffset o = CentreOffset::read(analyzer.reading, 1, analyzer.ringStep,
                                                  (analyzer.ringCount + 1) / 2 - 1, analyzer.ringCount, 0.5);
        std::printf("   rings' offset %.3f, %.3f +- %.3f (%d rings); truth %.3f, %.3f\n", o.x, o.y, o.error, o.rings,
                    truth.x - analyzer.center.x(), truth.y - analyzer.center.y());
    }
    // A click against the same rings at the true centre.
    QString against;
    if (c.road == Road::Click) {
        // Measures the same picture, noise included, with the same rings and interpolation, but
        // fixed at the exact true centre. The difference between the two is then what the click
        // cost, apart from the errors that blur and noise cause anyway.
        SiemensStarAnalyzer reference;
        reference.initData();
        reference.setImage(analyzer.getImage());
        reference.useNearest = false;
        reference.useBilinear = !c.bicubic;
        reference.useBicubic = c.bicubic;
        reference.fixedRadius = true;
        {
            // Silent even with --verbose, so that the log shows the measurement under test and not
            // this second one.
            const QuietLog quiet;
            reference.measureAt(QPointF(truth.x, truth.y), options);
        }
        const SiemensStarData &r = *reference.data;
        const int g = SiemensStarData::Green;
        against = QString(" vs centre: mtf10 %1% gauss %2% sigma %3% R sigma %4%")
                      .arg(errorOf(analyzer.data->mtf10[g], r.mtf10[g]), 0, 'f', 1)
                      .arg(errorOf(analyzer.data->mtf10GaussOf(g), r.mtf10GaussOf(g)), 0, 'f', 1)
                      .arg(errorOf(analyzer.data->psfGauss[g].psfSigma, r.psfGauss[g].psfSigma), 0, 'f', 1)
                      .arg(errorOf(analyzer.data->psfGauss[0].psfSigma, r.psfGauss[0].psfSigma), 0, 'f', 1);
    }
    // A refused measurement also gets here. Its status is printed and the figures it lacks show as
    // NaN.
    const SiemensStarData &d = *analyzer.data;
    const int g = SiemensStarData::Green;
    if (ringDump)
        dumpRings(analyzer, c.chart);
    const double mtf10 = c.chart.ringMtf10(g);
    const double sigma = c.chart.ringSigma(g);
    // Both the MTF10 and the Gaussian's MTF10 are held against the same ring truth. The column rB
    // is the blue channel's sigma against blue's own truth.
    std::printf("%-52s %-16s c=%3.0f off=%5.2f mtf10=%+6.1f%% gauss=%+6.1f%% sigma=%+6.1f%% rB=%+6.1f%% | %s  "
                "[%.0f+%.0f ms]%s\n",
                qPrintable(c.name), statusName(status), d.cycles,
                std::hypot(analyzer.center.x() - truth.x, analyzer.center.y() - truth.y), errorOf(d.mtf10[g], mtf10),
                errorOf(d.mtf10GaussOf(g), mtf10), errorOf(d.psfGauss[g].psfSigma, sigma),
                errorOf(d.psfGauss[2].psfSigma, c.chart.ringSigma(2)), qPrintable(analyzer.notes.briefs()), renderMs,
                measureMs, qPrintable(against));
    std::fflush(stdout);
}

// Per promise, the draws that checked it and those that broke it.
struct PromiseTally
{
    // The promise's value is the index, so the enumerators have to run from 0 to PromiseCount - 1.
    // The braces set the counts to zero.
    std::array<int, KalvorTest::PromiseCount> checked{};
    std::array<int, KalvorTest::PromiseCount> broken{};

    void count(const KalvorTest::DrawVerdict &verdict)
    {
        for (const KalvorTest::Promise p : KalvorTest::AllPromises) {
            const KalvorTest::PromiseResult &r = verdict[p];
            checked[std::size_t(p)] += r.checked ? 1 : 0;
            // Counts a draw once per promise, however long the text of what broke is.
            broken[std::size_t(p)] += r.broken.isEmpty() ? 0 : 1;
        }
    }
    void print() const
    {
        std::printf("\n%-32s %8s %8s\n", "promise", "checked", "broken");
        for (const KalvorTest::Promise p : KalvorTest::AllPromises) {
            std::printf("%-32s %8d %8d\n", qPrintable(KalvorTest::promiseName(p)), checked[std::size_t(p)],
                        broken[std::size_t(p)]);
        }
    }
};

// Per cause, the draws that broke a promise that way.
struct CauseTally
{
    // The map sorts by title, so the causes print in the same order whatever order the draws met
    // them in.
    std::map<QString, QStringList> draws; // title -> "seed/draw"
    // count() fills both maps under the same titles, which is why print() can use at() without a
    // title ever being absent. The last draw with a cause sets the value.
    std::map<QString, bool> open;

    void count(std::uint64_t seed, int index, const QList<KalvorTest::BrokenCause> &causes)
    {
        for (const KalvorTest::BrokenCause &cause : causes) {
            draws[cause.title] << QString("%1/%2").arg(seed).arg(index);
            open[cause.title] = cause.open;
        }
    }
    void print() const
    {
        if (draws.empty())
            return;
        std::printf("\n%6s  %s\n", "draws", "cause (new: no open cause of that kind is known)");
        for (const auto &[title, where] : draws) {
            // The size is cast because the width of Qt's size type depends on the platform, while
            // the format expects a long long.
            std::printf("%6lld  %s%s\n", (long long)where.size(), qPrintable(title), open.at(title) ? "" : "   NEW");
            // At most twelve draws are listed and dots mark that there are more; the count before
            // the title is the full one.
            std::printf("        %s%s\n", qPrintable(where.mid(0, 12).join(' ')), where.size() > 12 ? " ..." : "");
        }
    }
};

// Measures draws first to first + count - 1 and gathers three things on the way: the tallies, the
// causes and a report. The report is held back to the end so that it stands together below the
// lines of the single draws.
int randomDraws(std::uint64_t seed, int first, int count, bool brokenOnly)
{
    PromiseTally tally;
    CauseTally causes;
    QStringList report;
    int brokenDraws = 0;
    QElapsedTimer total;
    total.start();
    // The engine's log beside each draw's line: what the judgements read.
    if (verbose)
        Logger::addDelegate(ConsoleLoggingDelegate::instance());
    for (int k = first; k < first + count; ++k) {
        QElapsedTimer timer;
        timer.start();
        // A draw depends on the seed and its own number, not on the draws before it, so a breaking
        // one can be measured again alone.
        const KalvorTest::StarDraw draw = KalvorTest::StarDraw::random(seed, k);
        // Leaves the loop's body before the tallies, so with --presence the summary counts no
        // broken draw and the exit status is 0.
        if (presenceOnly) {
            const cv::Mat image = KalvorTest::imageOf(draw);
            const QStringList at = presencePoint.split(',');
            // An empty text splits into one part, so without --at, or with anything but two parts,
            // the draw's true centre is used.
            const bool given = at.size() == 2;
            presenceAt(QString("draw %1 %2").arg(k).arg(given ? presencePoint : QString("centre")), image,
                       given ? QPointF(at[0].toDouble(), at[1].toDouble()) : draw.trueCentre());
            continue;
        }
        const KalvorTest::DrawVerdict verdict = KalvorTest::judgeDraw(draw);
        tally.count(verdict);
        const QStringList faults = verdict.faults();
        if (!faults.isEmpty()) {
            ++brokenDraws;
            // Causes are looked for in breaking draws alone, since they explain faults that have
            // been found.
            const QList<KalvorTest::BrokenCause> drawCauses = KalvorTest::causesOf(draw, verdict);
            causes.count(seed, k, drawCauses);
            QStringList titles;
            for (const KalvorTest::BrokenCause &cause : drawCauses)
                titles << cause.title + (cause.open ? "" : " (NEW)");
            // The texts go in through a single arg() call that replaces its markers in one pass,
            // so a percent sign inside a description is not taken for a marker.
            report << QString("seed %1 draw %2: %3\n    %4\n    %5\n    causes: %6\n    again: %7")
                          .arg(seed)
                          .arg(k)
                          .arg(draw.describe(), verdict.summary(), faults.join("\n    "), titles.join("; "),
                               draw.reproduction());
        }
        // With --broken the kept draws pass silently, but they still count in the tallies.
        if (!brokenOnly || !faults.isEmpty()) {
            std::printf("[%d] %s [%.0f ms]%s\n", k, qPrintable(verdict.summary()), timer.nsecsElapsed() / 1e6,
                        faults.isEmpty() ? "" : qPrintable("\n    BROKEN " + faults.join("\n    BROKEN ")));
            std::fflush(stdout);
        }
    }
    std::printf("\nseed %llu, draws %d ... %d: %d of %d break a promise (%.0f s)\n", (unsigned long long)seed, first,
                first + count - 1, brokenDraws, count, total.elapsed() / 1000.0);
    tally.print();
    causes.print();
    if (!report.isEmpty())
        std::printf("\nBreaking draws:\n%s\n", qPrintable(report.join("\n")));
    return brokenDraws > 0 ? 1 : 0;
}

// Works like randomDraws() on a fixed table, with one more test per row: its own expectation. A
// filter narrows the rows, and the totals then cover just the rows that matched.
int heldOut(const QString &filter)
{
    PromiseTally tally;
    int brokenRows = 0;
    const std::vector<KalvorTest::HeldOutStar> rows = KalvorTest::heldOutStars();
    // The rows come in pairs of one chart, measured bicubic and bilinear.
    int renderedPair = -1;
    cv::Mat image;
    for (int i = 0; i < int(rows.size()); ++i) {
        const KalvorTest::HeldOutStar &row = rows[std::size_t(i)];
        if (!filter.isEmpty() && !row.name.contains(filter))
            continue;
        // Rows 4 and 5 both give pair 2, so the second reuses the picture. Comparing pair numbers
        // also works when the filter skips the first row of a pair: the second then renders it. A
        // row put in at an odd place would shift the pairs and measure the wrong picture.
        if (i / 2 != renderedPair) {
            image = KalvorTest::imageOf(row.draw);
            renderedPair = i / 2;
        }
        // judgeDraw() takes nothing but the draw; measuring and judging are called one by one here
        // so that the picture of the pair can be passed in.
        const KalvorTest::DrawVerdict verdict =
            KalvorTest::judge(row.draw, image, KalvorTest::measure(row.draw, image), KalvorTest::truthOf(row.draw));
        tally.count(verdict);
        QStringList faults = KalvorTest::expectationFaults(row, verdict);
        faults << verdict.faults();
        // A row counts once even when it breaks both its expectation and several promises.
        brokenRows += faults.isEmpty() ? 0 : 1;
        std::printf("%-60s %s%s\n", qPrintable(row.name), qPrintable(verdict.summary()),
                    faults.isEmpty() ? "" : qPrintable("\n    BROKEN " + faults.join("\n    BROKEN ")));
        std::fflush(stdout);
    }
    std::printf("\n%d held-out rows break an expectation or a promise\n", brokenRows);
    tally.print();
    return brokenRows > 0 ? 1 : 0;
}

// Plain stars where the engine is known to measure well: a Gaussian lens,
// no mark, flag or noise, clicked at the centre. The engine's green numbers
// against the ideal reading (the promises' truth) and against the lens's own
// MTF10, to check the truth.
void idealStars(const QString &kind)
{
    std::printf("%-44s %8s %8s %8s %8s %8s | %8s %8s\n", "star", "MTF10", "poly", "gauss", "MTF50", "sigma",
                "ideal/lens", "status");
    // Differs from errorOf() in also asking for a truth above zero: the ideal reading may have no
    // figure for a star, and the column then shows NaN.
    const auto error = [](double value, double truth) {
        return SiemensStarData::isMeasured(value) && truth > 0 ? 100 * (value / truth - 1) : std::nan("");
    };
    // Two cycle counts, five blurs, three ring counts and two samplings give 60 stars for each
    // kind of lens.
    for (const int cycles : {36, 72}) {
        for (const double sigma : {0.6, 1.0, 1.5, 2.5, 4.0}) {
            for (const int rings : {42, 100, 250}) {
                for (const KalvorTest::RingSampling sampling :
                     {KalvorTest::RingSampling::Bicubic, KalvorTest::RingSampling::Bilinear}) {
                    KalvorTest::StarDraw d;
                    // Keeps the rim outside the rings at each size: 42 rings get a radius of 84.6
                    // px and 250 rings one of 355 px.
                    d.chart = chartOf(rings * 1.3 + 30);
                    d.chart.print.cycles = cycles;
                    if (kind == "defocus") {
                        d.chart.lens.psf.fill(ChartPsf::defocus(sigma));
                        // The kind is recorded beside the light spread itself, so the draw's
                        // description of its lens agrees with the picture. The two have to be
                        // changed together.
                        d.lens.fill(KalvorTest::StarDraw::Lens::Defocus);
                    } else if (kind == "motion") {
                        // Lengths of 1.2 to 8 px.
                        d.chart.lens.psf.fill(ChartPsf::motionBlur(2 * sigma, 30));
                        d.lens.fill(KalvorTest::StarDraw::Lens::Motion);
                    } else if (kind == "astigmatic") {
                        // The second width is the first divided by 2.5, so a sigma of 2.5 px
                        // stands against 1 px across it.
                        d.chart.lens.psf.fill(ChartPsf::astigmatic(sigma, sigma / 2.5, 30));
                        d.lens.fill(KalvorTest::StarDraw::Lens::Astigmatic);
                    } else {
                        // A kind that matches none of the names above also ends here, and the draw
                        // keeps its default lens kind.
                        d.chart.lens.psf.fill(ChartPsf::gaussian(sigma));
                    }
                    d.rings = rings;
                    d.sampling = sampling;
                    const KalvorTest::DrawVerdict v = KalvorTest::judgeDraw(d);
                    const KalvorTest::IdealReading &t = v.truth.channels[1];
                    const KalvorTest::ChannelNumbers &n = v.outcome.numbers[1];
                    // The last percentage leaves the engine out: it compares the truth's MTF10
                    // with the lens's own, so a large value there speaks against the truth and not
                    // against the measurement.
                    std::printf(
                        "%-44s %+8.2f %+8.2f %+8.2f %+8.2f %+8.2f | %+8.2f %s%s\n",
                        qPrintable(QString("%1 %2, %3 cycles, %4 rings, %5")
                                       .arg(kind)
                                       .arg(sigma)
                                       .arg(cycles)
                                       .arg(rings)
                                       .arg(sampling == KalvorTest::RingSampling::Bicubic ? "bicubic" : "bilinear")),
                        error(n.mtf10, t.mtf10), error(n.mtf10Polynomial, t.mtf10Polynomial),
                        error(n.mtf10Gaussian, t.mtf10Gaussian), error(n.mtf50Gaussian, t.mtf50Gaussian),
                        error(n.psfSigma, t.psfSigma), error(t.mtf10, t.lensMtf10), statusName(v.outcome.status),
                        v.isBroken() ? qPrintable("  BROKEN " + v.faults().join(" / ")) : "");
                    std::fflush(stdout);
                }
            }
        }
    }
}

// The value after an option, or fallback.
QString optionValue(const QStringList &args, const QString &option, const QString &fallback = {})
{
    // Index 0 is the program's name and -1 means not given, so both yield the fallback, as does an
    // option at the very end. The next argument is taken as it stands, even if it is an option
    // itself.
    const qsizetype at = args.indexOf(option);
    return at > 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString filter = optionValue(args, "--filter");
    verbose = args.contains("--verbose");
    ringDump = args.contains("--rings");
    args_offsets = args.contains("--offsets");
    presenceOnly = args.contains("--presence");
    presencePoint = optionValue(args, "--at");
    // The modes are tried in this order and the first one given wins: scenes, random draws, the
    // held-out table, ideal stars, and the named cases when none of them is asked for.
    if (args.contains("--scenes")) {
        scenes();
        return 0;
    }
    if (args.contains("--random") || args.contains("--draw")) {
        bool ok = true;
        // The seed is read as an unsigned 64-bit number, and ok turns false for text that is not
        // one. Without --seed it is 1.
        const std::uint64_t seed = optionValue(args, "--seed", "1").toULongLong(&ok);
        int count = optionValue(args, "--random", "1").toInt();
        int first = optionValue(args, "--first", "0").toInt();
        // A single draw overrides both --first and the number given with --random.
        if (args.contains("--draw")) {
            first = optionValue(args, "--draw").toInt();
            count = 1;
        }
        // Text that is not a number reads as 0, so --random without a proper count fails the test
        // for at least one draw and gets the usage line.
        if (!ok || count < 1 || first < 0) {
            std::fprintf(stderr, "judgement_sweep --random N --seed S [--first K] | --random 1 --seed S --draw K\n");
            return 2;
        }
        if (args.contains("--describe")) {
            for (int k = first; k < first + count; ++k)
                std::printf("[%d] %s\n", k, qPrintable(KalvorTest::StarDraw::random(seed, k).describe()));
            return 0;
        }
        return randomDraws(seed, first, count, args.contains("--broken"));
    }
    if (args.contains("--held-out"))
        return heldOut(filter);
    if (args.contains("--ideal")) {
        idealStars(optionValue(args, "--ideal", "gaussian"));
        return 0;
    }
    for (const Case &c : cases()) {
        // The filter is a plain piece of text, matched with regard to case. It comes before
        // --list, so the two together show which cases a filter would measure.
        if (!filter.isEmpty() && !c.name.contains(filter))
            continue;
        if (args.contains("--list")) {
            std::printf("%s\n", qPrintable(c.name));
            continue;
        }
        run(c);
    }
    return 0;
}
