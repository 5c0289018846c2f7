/*
 * Measures stars made from a seed and a draw number, and fails when a result breaks a promise in a
 * way that is not already expected. Both the fixed table and the fresh seed go through judged(),
 * which turns one seed and number into a verdict, its causes and a report. The table compares
 * those causes with the codes its row lists, while the fresh seed only warns about open ones. The
 * plain-star test runs first and checks the yardstick itself, idealReading(), against simple
 * charts. promiseShare() splits the table among processes and keeps the other tests in one of
 * them.
 */
#include "support/BrokenCauses.h"
#include "support/StarDraw.h"
#include "support/StarPromises.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QDebug>
#include <QMap>
#include <QPair>
#include <QStringList>

#include <cstdint>
#include <tuple>

using KalvorTest::BrokenCause;
using KalvorTest::CameraChart;
using KalvorTest::ChartPsf;
using KalvorTest::DrawVerdict;
using KalvorTest::StarDraw;

// Declaring these lets addColumn() and QFETCH carry them, as test data is stored by meta type.
// QFETCH must name the very type its column was added with, so the seed is std::uint64_t in both
// places and would not match if one of them became another integer type.
Q_DECLARE_METATYPE(std::uint64_t)
Q_DECLARE_METATYPE(ChartPsf)
Q_DECLARE_METATYPE(KalvorTest::RingSampling)

namespace {

// Draws per seed of a run: each takes one to a few seconds to render and
// measure, so that a run of the fixed seeds and a fresh one stays within a
// minute or two.
constexpr int DrawsPerSeed = 4;

// Seeds every run draws from, besides a fresh one; chosen before their draws
// were seen.
const QList<std::uint64_t> everyRunSeeds{20261216, 4242, 77, 1, 2};

// The open causes (tests/support/BrokenCauses.h) a draw of the fixed seeds
// breaks a promise with today, by seed and draw; its mend turns the draw's
// expected failure into an unexpected pass, and the cause leaves its row.
const QMap<QPair<std::uint64_t, int>, QStringList> &openCausesOfFixedDraws()
{
    // Keyed by seed and draw number, built on the first call and shared after it. A draw without
    // an entry gets an empty list from value(), which means that no break is expected: seed 2 draw
    // 0 expects e3, seed 2 draw 1 expects nothing. The lookup runs only over everyRunSeeds and
    // draws 0 to 3, so an entry for any other draw would have no effect; the rows further down
    // carry their codes themselves.
    static const QMap<QPair<std::uint64_t, int>, QStringList> causes{
        {{2, 0}, {"e3"}},
        {{2, 3}, {"c3"}},
    };
    return causes;
}

// What one measured draw leaves behind. The line and the verdict are set for each draw; causes and
// report stay empty unless the verdict is broken, so callers can loop over the causes without
// asking the verdict first.
struct JudgedDraw
{
    QString line; // seed and draw
    DrawVerdict verdict;
    // Stays in the order causesOf() gave. fixedDraws() builds its list of codes in the same order
    // and uses an index into that list to reach the title here, so the two must not be sorted or
    // filtered apart.
    QList<BrokenCause> causes;
    QString report; // parameters, faults, causes and the line that measures it again
};

// Draw k of a seed, judged, its summary logged; a breaking draw's report too.
JudgedDraw judged(std::uint64_t seed, int k)
{
    // The seed and the number are the whole input, so a log line that names both is enough to come
    // back to the star, and freshSeed() calls random() again with them for its warning. k is not
    // bounded by DrawsPerSeed: the table asks for draws as far out as 1998.
    const StarDraw draw = StarDraw::random(seed, k);
    JudgedDraw j;
    j.line = QString("seed %1 draw %2").arg(seed).arg(k);
    j.verdict = KalvorTest::judgeDraw(draw);
    // Logged for each draw, whether it keeps its promises or not, and before the causes are worked
    // out, so the summary is there even if that step ends the process. noquote() keeps the text
    // free of quotation marks and escaped line breaks.
    qInfo().noquote() << QString("%1: %2").arg(j.line, j.verdict.summary());
    // A draw that keeps its promises leaves with no causes and no report. In the table it then
    // fails only if its row still lists a code; in a fresh run it adds nothing to the failures.
    if (j.verdict.isBroken()) {
        j.causes = KalvorTest::causesOf(draw, j.verdict);
        QStringList titles;
        // The suffix goes into the report alone. The title in j.causes stays plain, and the tests
        // put that plain title into their own messages. The brackets round the choice are needed,
        // as + binds tighter than ?:.
        for (const BrokenCause &cause : j.causes)
            titles << cause.title + (cause.open ? "" : " (no open cause)");
        // All five texts go in through one arg() call, which fills the places in a single pass.
        // Chained calls would search the text already inserted, and a per cent sign followed by a
        // digit in a fault or description would then be taken for another place.
        j.report =
            QString("%1: %2\n  %3\n  causes: %4\n  again: %5")
                .arg(j.line, draw.describe(), j.verdict.faults().join("\n  "), titles.join("; "), draw.reproduction());
        qInfo().noquote() << j.report;
    }
    return j;
}

// The share of the fixed draws this process measures, from
// KALVOR_PROMISE_SHARD="k/n" (row k, k + n, k + 2n, ...): ctest runs the
// table as several processes side by side, as one process under the
// sanitizers took most of its time limit. Everything else runs in share 0.
struct Share
{
    // The defaults stand for a run that is not split: row % 1 is 0 for each row, so the one
    // process measures the whole table and also runs the tests kept for share 0.
    int index = 0;
    int count = 1;
};

// Keeps no state and reads the environment on each call, so the three places that ask get the same
// answer within a process. The split is sound only if the processes of one run are given the same
// n and, between them, each k from 0 to n - 1; a k left out leaves its rows unmeasured, and
// nothing here would notice.
Share promiseShare()
{
    // An unset variable reads as an empty string, which splits into one empty part and not into
    // none. The test for exactly two parts therefore sends it to the defaults.
    const QStringList parts = qEnvironmentVariable("KALVOR_PROMISE_SHARD").split('/');
    if (parts.size() != 2)
        return {};
    // toInt() returns 0 for text that is no number, and 0 is a valid index. Without the flags,
    // "x/4" would quietly run as share 0 of 4.
    bool indexRead = false;
    bool countRead = false;
    const Share share{parts[0].toInt(&indexRead), parts[1].toInt(&countRead)};
    // The count is checked before the index is used with it, which also keeps row % share.count
    // from dividing by zero. An index at or above the count is refused because no row could match
    // it: with 4/4, row % 4 is at most 3, and the process would have no row to measure. qFatal()
    // ends the process, so a mistyped share cannot look like a passing one.
    if (!indexRead || !countRead || share.count < 1 || share.index < 0 || share.index >= share.count)
        qFatal("KALVOR_PROMISE_SHARD must read k/n with 0 <= k < n");
    return share;
}

} // namespace

// Promises every measurement keeps, whatever star a camera makes
// (tests/support/StarPromises.h), checked on stars drawn at random over the
// whole space (tests/support/StarDraw.h), each against its own lens's truth:
// the seeds of every run, one drawn fresh from the clock on every run, and
// the draws that once broke a promise. Each draw's seed is printed, and a
// breaking draw's line that measures it again (bench/judgement_sweep
// --random 1 --seed S --draw K). The held-out table, judged by the same
// promises, is tst_heldoutstars.
class TestStarPromises : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The truth itself, where the engine is known to measure well: plain
    // stars without noise, marks or flags, their rings on the plateau,
    // measured at the true centre. Gaussian, defocused, moving and
    // astigmatic lenses read within 2.5 % of the ideal reading and its
    // doubt (most within 1 %), inside the promise's 3 %: a truth off by more
    // would send the promises after a ghost.
    void truthOfPlainStars_data()
    {
        // QSKIP in a data function skips the test function as well, so the other shares render
        // none of these stars and the test body needs no check of its own.
        if (promiseShare().index != 0)
            QSKIP("runs in share 0 of the fixed draws");
        QTest::addColumn<ChartPsf>("psf");
        QTest::addColumn<int>("rings");
        QTest::addColumn<KalvorTest::RingSampling>("sampling");
        // Each lens carries the ring count it is measured with. The loop below gives each of the
        // five a bicubic and a bilinear row, ten in all, and a lens added here gets both without
        // further change.
        const QList<std::tuple<const char *, ChartPsf, int>> lenses{
            {"gaussian 1.5", ChartPsf::gaussian(1.5), 150},
            {"gaussian 2.5", ChartPsf::gaussian(2.5), 250},
            {"defocus 2.5", ChartPsf::defocus(2.5), 150},
            {"motion 8 at 30 degrees", ChartPsf::motionBlur(8, 30), 250},
            {"astigmatic 2.5 x 1 at 30 degrees", ChartPsf::astigmatic(2.5, 1.0, 30), 250}};
        for (const auto &[name, psf, rings] : lenses) {
            QTest::newRow(qPrintable(QString("%1, %2 rings, bicubic").arg(name).arg(rings)))
                << psf << rings << KalvorTest::RingSampling::Bicubic;
            QTest::newRow(qPrintable(QString("%1, %2 rings, bilinear").arg(name).arg(rings)))
                << psf << rings << KalvorTest::RingSampling::Bilinear;
        }
    }

    // Photographs one lens, measures the photograph at the chart's exact centre and compares four
    // numbers with idealReading() for the same lens, cycles and rings. The four are the measured,
    // the polynomial and the Gaussian MTF10, and the PSF sigma. A QCOMPARE that fails returns at
    // once, so the first number out of bounds ends the row.
    void truthOfPlainStars()
    {
        QFETCH(ChartPsf, psf);
        QFETCH(int, rings);
        QFETCH(KalvorTest::RingSampling, sampling);
        CameraChart chart;
        // The star grows with the ring count and the frame with the star. For 150 rings the radius
        // is 1.3 x 150 + 30 = 225 and the frame 2 x 225 + 60 = 510 pixels square; for 250 rings
        // they are 355 and 770. That leaves about 30 pixels of frame beyond the star's rim on each
        // side.
        const double radius = 1.3 * rings + 30;
        chart.sensor.width = chart.sensor.height = int(2 * radius + 60);
        chart.print.radius = radius;
        // The width is an int, so it is halved as an integer before the fraction is added: 510
        // gives 255.3 across and 255.7 down. The fractions keep the centre off the whole and half
        // positions of the pixel grid, and they differ so that the two axes are not sampled alike.
        chart.print.centerX = chart.sensor.width / 2 + 0.3;
        chart.print.centerY = chart.sensor.height / 2 + 0.7;
        chart.lens.psf.fill(psf);
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(QuorImage(chart.measured(chart.photograph()), QuorImage::RGB));
        // Just one of the three flags is on in each row, and it has to be the sampling that
        // idealReading() is given below. Otherwise the softening of one interpolation would be
        // compared with the truth of another.
        analyzer.useNearest = false;
        analyzer.useBilinear = sampling == KalvorTest::RingSampling::Bilinear;
        analyzer.useBicubic = sampling == KalvorTest::RingSampling::Bicubic;
        analyzer.fixedRadius = true;
        MeasureOptions options;
        // The same number of rings goes to the analyzer here and to idealReading() below. Changing
        // only one of them would compare readings of two different sets of rings.
        options.ringCount = rings;
        options.roiHalf = rings;
        // Checked before any number is read, because a measurement that did not come through can
        // leave its values at -1. The point is the centre the chart was drawn with, so no error of
        // a click enters the comparison.
        QCOMPARE(analyzer.measureAt(QPointF(chart.print.centerX, chart.print.centerY), options),
                 MeasureStatus::Measured);
        // Two ideal readings of the same lens. The first includes the interpolation the analyzer
        // uses and is what the results are held against; the second samples exactly and serves
        // only to tell how far the first depends on its sampling. samplingDoubt() takes both, and
        // its result widens the bound.
        const KalvorTest::IdealReading truth = KalvorTest::idealReading(psf, sampling, chart.print.cycles, rings);
        const KalvorTest::IdealReading exact =
            KalvorTest::idealReading(psf, KalvorTest::RingSampling::Exact, chart.print.cycles, rings);
        const SiemensStarData &d = *analyzer.data;
        // The lens fills all three channels with one blur, so the comparison is made on green
        // alone.
        constexpr int g = SiemensStarData::Green;
        // Inside the promise's bound: 2.5 % and the truth's own doubt. The
        // motion's MTF10 reads 2 % high: across the motion its spoke edges
        // stay sharp, the pixels alias them, and the method's windows take
        // the largest of the ripple; where the tail is as flat as a
        // motion's, that moves the crossing.
        constexpr double margin = 0.025;
        using KalvorTest::samplingDoubt;
        // The ratio less one is the relative error, and abs() bounds it both ways. With a doubt of
        // 0.004, for example, the bound is 0.029, and a true MTF10 of 0.100 may read between
        // 0.0971 and 0.1029. A value left at -1 for not measured fails by far: -1 / 0.1 - 1 is
        // -11.
        QCOMPARE_LT(std::abs(d.mtf10[g] / truth.mtf10 - 1), margin + samplingDoubt(truth.mtf10, exact.mtf10));
        QCOMPARE_LT(std::abs(d.mtf10Poly[g] / truth.mtf10Polynomial - 1),
                    margin + samplingDoubt(truth.mtf10Polynomial, exact.mtf10Polynomial));
        // One doubt serves both Gaussian numbers. The MTF10 of a Gaussian is inversely
        // proportional to its sigma, so a small relative error has the same size in both with the
        // sign turned: a sigma 1 % too wide gives an MTF10 about 1 % too low.
        const double gaussianDoubt = samplingDoubt(truth.gaussianS, exact.gaussianS);
        QCOMPARE_LT(std::abs(d.mtf10GaussOf(g) / truth.mtf10Gaussian - 1), margin + gaussianDoubt);
        QCOMPARE_LT(std::abs(d.psfGauss[g].psfSigma / truth.psfSigma - 1), margin + gaussianDoubt);
    }

    // The draws of the fixed seeds, and draws that once broke a promise,
    // each named after its fault. A draw breaks no promise but by the open
    // causes its row expects, each an expected failure until its mend.
    void fixedDraws_data()
    {
        QTest::addColumn<std::uint64_t>("seed");
        QTest::addColumn<int>("draw");
        QTest::addColumn<QStringList>("openCauses");
        const Share share = promiseShare();
        // Counts the rows offered, not those taken. The increment happens for each call of addRow,
        // so all processes number the table alike and each row falls to just one share. Share 1 of
        // 4 takes rows 1, 5, 9 and so on, row 5 being seed 4242 draw 1. Moving the increment
        // inside the condition would stop the count at the first row not taken.
        int row = 0;
        const auto addRow = [&](const QString &name, std::uint64_t seed, int draw, const QStringList &causes) {
            if (row++ % share.count == share.index)
                QTest::newRow(qPrintable(name)) << seed << draw << causes;
        };
        // Five seeds of four draws make rows 0 to 19, and the named draws follow from row 20. A
        // draw that the map does not know gets an empty list, so any break of it is a failure.
        for (const std::uint64_t seed : everyRunSeeds) {
            for (int k = 0; k < DrawsPerSeed; ++k)
                addRow(QString("seed %1 draw %2").arg(seed).arg(k), seed, k, openCausesOfFixedDraws().value({seed, k}));
        }
        // For draws kept one by one. Seed and number lead the name, so a row can be told apart and
        // picked out even where two faults read alike. The fault is inserted last, so that no
        // later arg() call searches its text for places.
        const auto add = [&](std::uint64_t seed, int draw, const char *fault, const QStringList &causes) {
            addRow(QString("seed %1 draw %2: %3").arg(seed).arg(draw).arg(fault), seed, draw, causes);
        };
        // The name tells what went wrong once; the list at the end tells what is expected now. An
        // empty list means the draw must keep each promise, so this row fails on any break,
        // whether or not it resembles the fault in its name.
        add(101, 416, "gamma note on a linear star blurred by a motion", {});
        add(20261217, 241, "sine note on a square-wave star of 103 cycles tilted by 10 degrees", {});
        add(202, 344, "sine note on a defocused square-wave star", {});
        add(202, 408, "sectors note on equal sectors under a disc and a cross", {});
        add(101, 215, "no star 1.7 px from the centre of a small star with a disc and a cross", {});
        add(101, 92, "no star at the centre of a clipped star with a disc and a cross", {});
        add(202, 2, "no star at the centre of a star with a wide disc, a cross and sectors 60/40", {});
        add(202, 30, "no star at the centre of a star of 68 cycles with a dark disc and a cross", {});
        add(101, 238, "off centre 1.4 px from the centre of a defocused star with a wide disc", {});
        add(202, 468, "defocus past its first zero: MTF10 reads 3 times high, unsaid", {});
        add(101, 136, "tilted by 41 degrees: Gaussian 17 % low, unsaid", {});
        add(202, 174, "star's centre shown, the rings 1.3 px off it", {});
        add(202, 73, "rings leave the star far inside its rim", {});
        add(9001, 214, "rings leave the star at a defocus's zero, far inside its rim", {});
        // A code in the list is a demand and not a mere allowance: the draw has to break a promise
        // by e2, or the row fails as an unexpected pass. A break by any cause other than e2 fails
        // it as well.
        add(101, 254, "not round on an upright chart, a long motion reads twice high", {"e2"});
        add(202, 229, "noise: the Gaussian 9 % low is said, R's MTF10 5 % high from its finest rings is not", {"c7"});
        add(101, 320, "lateral colour: B read 49 % high under the lateral note", {});
        add(101, 166, "clipped star with a wide disc: rings 2.5 px off, MTF10 7 % low", {});
        add(101, 354, "wide disc: R Gaussian 8 % high, the mark note on G only", {});
        add(101, 139, "lateral colour on a tilted chart whose channels are blurred apart", {});
        add(101, 118, "lateral colour on a tilted chart of unequal sectors under noise", {});
        add(101, 58, "lateral colour on a tilted chart, R moving, G and B defocused", {});
        add(9001, 331, "the whole star past the defocus's first zero: reversed rings said, Gaussian twice high", {});
        add(9001, 95, "red defocused past its zero: no number of R and no note", {});
        add(9001, 602, "disc over the MTF10 of an astigmatic lens: Gaussian 19 % low under a note of high", {});
        add(20261217, 254, "no star at the centre of a star tilted 28 degrees, its wide disc an ellipse", {});
        add(9001, 165, "no star at the centre of a star tilted 57 degrees, the rings crossing its disc's rim", {});
        add(20261217, 673,
            "no star at the centre of a sine star of 71 cycles, its disc and cross stronger than its spokes", {});
        add(9001, 716, "no star at the centre of a clipped star whose cross crosses the inner rings unsteadily", {});
        add(9001, 1170, "no star at the centre of a star with a wide cross whose arcs narrow only slowly", {});
        add(9001, 841,
            "no star at the centre of a star tilted 55 degrees, the arcs of its cross narrowing from 6 px out", {});
        add(20261217, 34, "no star at the centre of a sine star whose cross arcs hardly narrow", {"c2"});
        add(31337, 40, "no star at the centre of a small sine star under noise with a cross", {});
        add(8080, 51, "no star at the centre of a star moving 5 px across a disc and a wide cross", {});
        add(9001, 467, "rings leave a small defocused star of 104 cycles, its rim sought at the 8 its rings alias to",
            {});
        add(20261217, 468, "rings leave a star tilted 50 degrees far inside its rim, its sectors half as fast again",
            {});
        add(9001, 1233, "rings leave a star tilted 49 degrees with a disc and a cross far inside its rim", {});
        add(8080, 2, "an upright star of 16 cycles its crossings count as 12, clipped under side light", {"e2"});
        add(9001, 23, "no star at the centre of a star of 17 cycles tilted 41 degrees, its base ring's peak at 14", {});
        add(9001, 527, "rings leave a star of 53 cycles tilted 37 degrees far inside its rim, sought at 45 cycles", {});
        add(9001, 658, "rings leave a star of 21 cycles tilted 40 degrees far inside its rim, sought at 17 cycles", {});
        add(9001, 1823, "rings leave a star of 67 cycles tilted 51 degrees far inside its rim, sought at 46 cycles",
            {});
        add(9001, 223, "rings leave a defocused star of 71 cycles whose zero lies at its rim, 10 px inside it", {});
        add(9001, 301, "rings leave a small defocused star of 57 cycles at its zero, its rim taken at the fall", {});
        add(9001, 381, "rings leave a defocused star of 112 cycles at its zero 20 px inside the rim", {});
        add(9001, 1409, "rings leave a defocused star under a disc and a cross at its zero by the rim", {});
        add(9001, 32, "rings leave a defocused star tilted 24 degrees at its zero inside the rim", {});
        add(9001, 550, "past the rim refused on a star moving 7 px, tilted 29 degrees, at its zero", {});
        add(20261217, 1946, "rings leave a defocused star of 88 cycles at its zero 25 px inside the rim", {});
        add(20261217, 1394, "past the rim refused on a defocused star of 115 cycles at its zero by the rim", {});
        add(20261217, 157, "rings leave a defocused star of 127 cycles tilted 31 degrees at its zero", {});
        add(20261217, 609, "rings leave a clipped defocused sine star tilted 54 degrees at its zero", {});
        add(4711, 73, "rings leave a star of 124 cycles moving 9 px at its zero inside the rim", {});
        add(1618, 84, "rings leave a sine star of 108 cycles moving 10 px under a disc at its zero by the rim", {});
        add(27182, 202, "rings leave a defocused star tilted 31 degrees at its zero by the rim, clicked 42 px off", {});
        add(9001, 453, "disc over the MTF10: R Gaussian 3 % high, the mark note on G and B only", {});
        add(9001, 1545, "disc over the MTF10 of a sharp star: R and B Gaussian 13 % high, the note on G only", {});
        add(9001, 96, "gamma 1.62 under a cross: MTF 7 % low, unsaid", {});
        add(9001, 626, "camera JPEG over a small dark disc not found: MTF 8 % low, unsaid", {});
        add(9001, 1751, "camera JPEG over a wide light disc not found: MTF 11 % low, unsaid", {});
        add(20261217, 1105, "gamma 2.41 under astigmatism, read as bars: Gaussian 12 % low, unsaid", {});
        add(20261217, 1834, "gamma 2.46 under astigmatism, read as bars: Gaussian 14 % low, unsaid", {});
        add(20261217, 278, "camera JPEG under astigmatism, read as bars: Gaussian 8 % low, unsaid", {});
        add(20261217, 1702, "camera JPEG under a motion of 7 px, read as bars: Gaussian 7 % low, unsaid", {});
        add(20261217, 1858, "gamma 2.51 under a motion of 5 px, read as bars: Gaussian 14 % low, unsaid", {});
        add(9001, 478, "gamma 2.12 under a motion of 4 px, read as bars: Gaussian 12 % low, unsaid", {});
        add(9001, 996, "gamma 2.55, G moving 9 px, read as bars: R Gaussian 13 % low, unsaid", {});
        add(9001, 1475, "gamma 1.72 on a sine star moving 8 px, read as bars: its note on R only", {});
        add(20261217, 1906, "gamma 2.58 under a cross of 3.2 px taken as light: Gaussian 10 % low, unsaid", {});
        add(20261217, 408, "gamma 2.13 under a cross of 4.9 px taken as light, moving: MTF10 16 % low, unsaid", {});
        add(20261217, 563, "gamma 1.83 under a wide disc and a cross taken as light: MTF10 9 % low, unsaid", {});
        add(9001, 212, "gamma 2.53 under a cross of 2.9 px taken as light, defocused: Gaussian 4 % low, unsaid", {});
        add(9001, 536, "camera JPEG under a cross of 2.2 px taken as light: Gaussian 8 % low, unsaid", {});
        add(9001, 571, "gamma 1.61 under a cross of 3.4 px taken as light: Gaussian 11 % low, unsaid", {});
        add(9001, 627, "gamma 1.84 under a cross of 4 px taken as light, astigmatic: Gaussian 4 % low, unsaid", {});
        add(31337, 233, "gamma note on a linear star whose noisy blue neither grows nor steps", {});
        add(31337, 123, "gamma note on a linear star where the cross's share outweighs the lift", {});
        add(8080, 144, "gamma note on a linear star tilted 45 degrees over a light disc", {});
        add(9001, 207, "gamma note on a vignetted linear star, defocused", {});
        add(9001, 1094, "gamma note on a linear star in side light and vignetting, defocused and noisy", {});
        add(20261217, 1784, "gamma note on a vignetted linear star tilted 42 degrees, sharp", {});
        add(4711, 104, "gamma note on a vignetted linear star tilted 23 degrees, blurred", {});
        add(8080, 197, "gamma note on a vignetted linear star tilted 22 degrees with a cross, defocused", {});
        add(55555, 26, "gamma note on a vignetted linear star tilted 30 degrees with a cross, moving", {});
        add(20261217, 143, "gamma note on a vignetted linear star with a cross of 3.8 px, astigmatic", {});
        add(4711, 236, "gamma note on a vignetted linear star with a dark disc and a cross of 4 px, defocused", {});
        add(4711, 233, "camera JPEG on a sine star under a dark cross of 4.7 px, its samples' quarters unbent: unsaid",
            {"c2"});
        add(20261217, 601, "gamma note on a vignetted linear star with a wide dark disc, astigmatic", {});
        add(9001, 502, "no star at the centre of a star tilted 44 degrees, its base ring's peak 4 cycles low", {});
        add(9001, 1998, "no star at the centre of a star tilted 56 degrees and moving, its spokes 3 times apart", {});
        add(9001, 1925, "no star at the centre of a small defocused star tilted 54 degrees, 23 cycles seen as 15", {});
        add(20261217, 603, "no star at the centre of a noisy star tilted 40 degrees, defocused", {});
        add(9001, 1567, "star's centre shown on a star tilted 42 degrees, the rings left at the click 0.54 px off", {});
        add(9001, 560, "star's centre shown on a star tilted 15 degrees and moving, the rings 0.45 px off", {});
        add(9001, 966, "star's centre shown on a sharp star tilted 44 degrees, the rings 0.47 px off", {});
        add(20261217, 1073, "star's centre shown on a blurred star tilted 43 degrees, the rings 0.68 px off", {"a2"});
        add(9001, 1694, "star's centre shown on a defocused star tilted 40 degrees, the rings 0.51 px off", {});
        add(9001, 1845, "star's centre shown on a sharp star tilted 15 degrees, the rings 0.34 px off", {});
        add(20261217, 424, "star's centre shown on a clipped star tilted 38 degrees and moving, the rings 0.43 px off",
            {});
        add(20261217, 311,
            "star's centre shown on a star tilted 35 degrees past its defocus's zero, the rings 0.32 px off", {});
        add(20261217, 1570, "star's centre shown on a star tilted 54 degrees with a wide disc, the rings 0.32 px off",
            {});
        add(20261217, 1682, "star's centre shown on a moving star tilted 47 degrees, the rings 0.59 px off", {});
        add(9001, 1054, "star's centre shown on a sine star tilted 38 degrees, the rings 1.6 px off", {});
        add(20261217, 456, "rings past the rim where a tilted star's misread offset moved them 16 px off its centre",
            {});
        add(9001, 688, "no star where a misread offset moved the rings 15 px off an astigmatic star of 73 cycles", {});
        add(20261217, 1053, "no star where a misread offset moved the rings 23 px off a star under a disc and a cross",
            {});
        add(9001, 118, "lateral colour at the image centre: R moving 8.7 px, G sharp, B astigmatic", {});
        add(9001, 1730, "lateral colour at the image centre: R soft, G astigmatic, B moving 5.9 px", {});
        add(20261217, 705, "lateral colour at the image centre: R moving 6.8 px, G sharp, B soft", {});
        add(20261217, 1818, "lateral colour at the image centre of a gamma star moving 7.3 px in every channel", {});
        add(9001, 1104, "lateral colour at the image centre of a noisy sine star moving three ways", {});
        add(9001, 1132, "lateral colour at the image centre: R soft, G moving 6.3 px, B sharper, under a disc", {});
        add(9001, 727, "lateral colour at the image centre: B moving 9.6 px beside a defocus and a Gaussian", {});
        add(20261217, 458, "lateral colour at the image centre of a clipped gamma star moving 1.2 px", {});
        add(20261217, 167, "lateral colour at the image centre of an astigmatic star with a cross", {});
        add(9001, 884, "lateral colour at the image centre of an astigmatic star tilted 5.5 degrees", {});
        add(20261217, 928, "lateral colour at the image centre: R astigmatic, B soft, under a disc", {});
        add(9001, 581, "lateral colour at the image centre of a sine star: R defocused, G moving", {});
        add(9001, 144, "lateral colour at the image centre of a star defocused by 1.1 to 1.3 px", {});
        // Each code is checked by itself. If c1 were mended and d1 not, the row would fail on c1
        // until that code is taken out, while d1 would go on as an expected failure.
        add(9001, 284, "lateral colour at the image centre of a noiseless defocused star of 132 cycles", {"c1", "d1"});
        add(20261217, 52, "lateral colour at the image centre of a star defocused past its zero in every channel", {});
        add(20261217, 1022, "lateral colour at the image centre of a defocused star under a disc and a cross", {});
        add(20261217, 1216, "lateral colour at the image centre, R and G defocused past their zero, B soft", {});
        add(9001, 33, "lateral colour at the image centre of a defocused sine star under a disc and a cross", {"e1"});
        add(9001, 406, "lateral colour at the image centre of a star tilted 48 degrees under one Gaussian", {});
        add(9001, 883, "lateral colour at the image centre of a defocused star tilted 33 degrees", {"d1"});
        add(9001, 1080, "lateral colour at the image centre of a star tilted 7.5 degrees blurred three ways",
            {"c6", "c5"});
        add(9001, 1198, "lateral colour at the image centre of a star tilted 36 degrees blurred three ways", {});
        add(20261217, 991, "no star where a misread offset moved the rings 0.8 px on a star tilted 48 degrees", {});
        add(9001, 10, "off centre where a misread offset moved the rings 2.5 px on a star tilted 56 degrees", {});
        add(9001, 20, "off centre where a misread offset moved the rings 2.4 px on a defocused star with a cross", {});
        add(20261217, 1763, "off centre where a misread offset moved the rings 6.8 px on a blurred star with a cross",
            {});
        add(55555, 108, "no star where two misread offsets moved the rings 42 px off a star tilted 57 degrees", {});
        add(9001, 600, "defocus past its zero among aliased rings: reversed rings unsaid, MTF reads high", {});
        add(9001, 1579, "a star wholly past the defocus's first zero, its rings no star by themselves: unsaid", {});
        add(20261217, 572, "a small defocused star wholly past its zero, clicked 45 px off: reversal unsaid", {});
        add(20261217, 567, "a clipped defocused star past its zero under a disc: Gaussian 3 times high, unsaid", {});
        add(20261217, 857, "a defocused star tilted 22 degrees past its zero: Gaussian 2.7 times high, unsaid", {});
        add(20261217, 1166, "a defocused sine star tilted 18 degrees past its zero: MTF10 2.8 times high, unsaid", {});
        add(9001, 835, "light disc over G's MTF10, its step on R only: G MTF10 12 % low, the mark note on R", {});
        add(9001, 1793, "dark disc over G's MTF10, its step on R only: G MTF10 53 % low, the mark note on R", {});
        add(20261217, 1078, "dark disc over the MTF10 of a moving star: G and B 32 % low, the mark note on R", {});
        add(20261217, 587, "light disc: B MTF10 6 % low under a note, told from R, that it leaves the MTF10 be", {});
        add(9001, 449, "dark disc at R's MTF10: R 3 % low under a note of high", {});
        add(9001, 1363, "dark disc at the MTF10 of a defocused star: R and B 3 % low under a note of high", {});
        add(9001, 1617, "dark disc over R's MTF10 under a defocus: R and B 7 % low under a note of high", {});
        add(20261217, 662, "wide disc kept in the rings: G MTF10 17 % low at its edge, the mark note not on G", {});
        add(9001, 982, "no star at the centre of a small blurred star whose cross shows three lines on its inner rings",
            {});
        add(20261217, 1203, "no star at the centre of a clipped star whose cross and two spokes cross six cycles", {});
        add(9001, 1312, "no star at the centre of a star blurred by a long motion under a wide disc and a cross", {});
        add(9001, 142, "noise lifts the outermost ring of a Gaussian blur: Gaussian 3.5 % low, unsaid", {});
        add(9001, 1010, "noise lifts the outermost ring under a motion: Gaussian 3.5 % low, unsaid", {});
        add(9001, 1105, "noise lifts the outermost ring of a defocused blue: Gaussian 5.5 % low, unsaid", {});
        add(9001, 1277, "noise lifts the outermost ring under a long motion: R Gaussian 4.6 % low, unsaid", {});
        add(9001, 1384, "noise and a defocus's reversed rings: Gaussian 3.5 % low under a note of high", {});
        add(9001, 1619, "noise lifts the outermost ring under a long motion: Gaussian 3.8 % low, unsaid", {});
        add(9001, 1245, "noise and rings 0.45 px off the centre shown: Gaussian 17 % low, unsaid", {"d1"});
        add(20261217, 1005, "noise lifts the outermost ring of an astigmatic star: Gaussian 4.6 % low, unsaid", {});
        add(20261217, 1860, "read and shot noise lift the outermost ring under a motion: Gaussian 3.9 % low, unsaid",
            {});
        add(20261217, 427, "shot noise lifts the outermost ring of a Gaussian blur: Gaussian 3.5 % low, unsaid", {});
        add(1618, 71, "noise and a defocus's reversed rings: B Gaussian 3.1 % low under a note of high", {});
        // A seed of this size is what freshSeed() gets from the clock in milliseconds, and the
        // number lies below DrawsPerSeed, as it does for such a run. Copying the seed and the
        // number is all it takes to keep a draw in this table.
        add(1797515492327, 3, "too blurred for 186 rings: a defocus of 5.3 px on 51 cycles under a disc and a cross",
            {"e5"});
        add(9001, 48, "clipped 1.46x under a Gaussian lens: G and B Gaussian 4 % low, unsaid", {});
        add(9001, 1760, "clipped sine star: Gaussian 19 % low, unsaid", {});
        add(4711, 116, "clipped sine star: G Gaussian 19 % low, the clipping note on R and B only", {});
        add(9001, 1011, "sine star past a defocus's zero, its 3N blur only inside it: Gaussian 4.6 % low, unsaid", {});
        add(9001, 1082, "sine star of 83 cycles past a defocus's zero with a disc and a cross: R 23 % low, unsaid", {});
        add(20261217, 1555, "sine star of 119 cycles past a defocus's zero: B Gaussian 3.8 % low, unsaid", {});
        add(20261217, 133, "sine note on a defocused square-wave star, 3N read on four rings only", {});
        add(9001, 113, "gamma under an astigmatic blur, a cross of 4.4 px outweighing the lift: MTF 8-14 % low, unsaid",
            {});
        add(20261217, 1001, "gamma under a dark disc, a cross of 3.6 px outweighing the lift: MTF 6-10 % low, unsaid",
            {});
        add(20261217, 1200, "gamma under a small disc, a cross of 4.8 px outweighing the lift: MTF 6-10 % low, unsaid",
            {});
        add(20261217, 1534,
            "gamma note on a defocused linear star of 24 cycles, the arms of its 4.9 px cross at one phase", {});
        add(20261217, 792, "camera JPEG over a dark disc, blue astigmatic: R 21-32 % low under a note of high", {});
        add(20261217, 1291, "gamma note on a linear star moving 8 px over a small disc", {"a2"});
        add(9001, 400, "sine note on a defocused square-wave gamma star with a light disc", {});
        add(20261217, 283, "sine note on a square-wave star whose green is defocused under a disc", {});
        add(20261217, 910, "sectors note on equal sectors, read on four rings that lay on a line by chance", {});
        add(20261217, 579, "sectors note on an astigmatic sine star of equal sectors, clicked 46 px off", {});
        add(20261217, 1298, "sectors note on equal sectors of a moving star under a disc and a cross", {});
        add(9001, 735, "clipping note on a gamma star, unclipped, moving under a light disc", {"a1"});
        add(1797540768049, 2, "R Gaussian 1.7 px beside a defocused G: R 4-7 % low under notes of high", {"c0", "c5"});
        add(20261217, 164, "gamma star under a defocus: sectors note, and B 9 % low outside the gamma note", {});
        add(20261217, 796, "gamma star under a defocus: sectors note, and B 4 % low outside the gamma note", {});
        add(20261217, 110, "gamma star under a disc and a cross: B astigmatic 10 % low outside the gamma note", {});
        add(9001, 191, "past the rim refused on a star tilted 55 degrees with a wide disc, its rim read at the peak",
            {});
        add(9001, 302, "past the rim refused on a moving star tilted 59 degrees with a wide disc", {});
        add(9001, 535, "past the rim refused on a clipped astigmatic star tilted 55 degrees", {});
        add(9001, 1745, "past the rim refused on a star of 109 cycles tilted 60 degrees", {});
        add(9001, 1820, "past the rim refused on a camera JPEG star tilted 57 degrees", {});
        add(9001, 382, "past the rim refused on an astigmatic star tilted 48 degrees under a cross", {});
        add(9001, 726, "past the rim refused on a sine star tilted 57 degrees under a cross", {"e1"});
        add(20261217, 763, "past the rim refused on a moving star tilted 59 degrees, clicked 3.7 px off", {});
        add(20261217, 882, "past the rim refused on a defocused star tilted 54 degrees with a wide disc", {});
        add(20261217, 1540, "past the rim refused on a sharp star of 62 cycles tilted 55 degrees at 395 rings", {});
        add(20261217, 1569, "past the rim refused on a moving star tilted 54 degrees with a disc and a cross", {});
        add(20261217, 1571, "past the rim refused on a defocused star tilted 56 degrees with a light disc", {});
        add(9001, 694,
            "no star at the centre of an astigmatic star tilted 37 degrees, its disc's rim split near halves", {});
        add(20261217, 1126, "no star at the centre of a defocused star tilted 31 degrees under a pale disc", {});
        // The next row waits on b1 too. When a mend reaches several rows, each of them turns into
        // an unexpected pass, so the code has to come out of all of them together; d1, for one,
        // stands in three rows.
        add(9001, 667, "no star at the centre of a star tilted 52 degrees, two arms of its cross merged inside",
            {"b1"});
        add(20261217, 861, "no star at the centre of a defocused star tilted 41 degrees, arms of its cross merged",
            {"b1"});
        add(9001, 194, "no star at the centre of a defocused star with a cross, its zero read as a mark's edge", {});
        add(9001, 1401, "no star at the centre of a star tilted 52 degrees, its cross's arcs widened by a ripple", {});
        add(20261217, 1056, "no star at the centre of a moving star tilted 52 degrees, spokes beside its disc's sides",
            {});
        add(20261217, 1845, "no star at the centre of a gamma star tilted 33 degrees, spokes beside its disc's sides",
            {});
        add(20261217, 523, "mark note on a defocused star tilted 33 degrees without a mark, its zero read as one", {});
        add(9001, 531, "mark note on a clipped defocused star without a mark, its zero read as one", {});
        add(20261217, 1004, "mark note on a clipped star tilted 46 degrees without a mark, B's zero read as one", {});
        add(20261217, 1823, "mark note on a defocused star tilted 29 degrees without a mark, its zero read as one", {});
        // A row can be added here or anywhere above. One put in the middle moves the later rows to
        // other shares, which does no harm, as the processes all count the same table.
        add(20261217, 850, "a cross inside a grey disc reversed at the star's 24 cycles: the disc still a mark", {});
    }

    // Compares two sets of codes, those the draw breaks with today and those its row expects.
    // Codes in both are expected failures, codes only in the row are unexpected passes, and codes
    // only in the draw fail the last check. For a row of c1 and d1 and a draw that breaks by d1
    // and e5, c1 passes unexpectedly, d1 fails as expected and e5 is reported at the end.
    void fixedDraws()
    {
        QFETCH(std::uint64_t, seed);
        QFETCH(int, draw);
        QFETCH(QStringList, openCauses);
        const JudgedDraw j = judged(seed, draw);
        QStringList found;
        QStringList unexpected;
        // The row's list decides here and cause.open is not asked. Even a cause known to be open
        // fails the test when it turns up on a draw whose row does not name it, so a fixed draw
        // that gets worse is noticed.
        for (const BrokenCause &cause : j.causes) {
            found << cause.code;
            if (!openCauses.contains(cause.code))
                unexpected << cause.title;
        }
        // Goes through the expected codes and not the found ones, as only that shows a code that
        // no longer turns up. indexOf() gives -1 for it, and j.causes[at] is reached only when at
        // is 0 or more.
        for (const QString &code : openCauses) {
            const qsizetype at = found.indexOf(code);
            const QString comment = at >= 0
                ? QString("%1 breaks a promise by open cause %2").arg(j.line, j.causes[at].title)
                : QString("%1 was expected to break a promise by open cause %2, and no longer does: its mend "
                          "landed, take the cause out of the draw's row")
                      .arg(j.line, code);
            // Arms the next check only, so it has to stand directly before it and be set again for
            // each code. The empty string makes it hold for whichever row is running. Continue
            // lets the loop reach the remaining codes and the check for unexpected causes after
            // it; with Abort, the first expected failure would hide the rest.
            QEXPECT_FAIL("", qPrintable(comment), Continue);
            // An unexpected pass shows the check's message, not the comment.
            QVERIFY2(at < 0, qPrintable(at < 0 ? comment : j.report));
        }
        // Stands outside the loop, with no expected failure armed, so it counts as a plain
        // failure. It also does the whole work for rows with an empty list, where the loop above
        // never runs. The report goes into the message, so the failure itself shows how to measure
        // the draw again.
        QVERIFY2(unexpected.isEmpty(),
                 qPrintable(QString("%1 breaks a promise by %2\n%3").arg(j.line, unexpected.join("; "), j.report)));
    }

    // A fresh seed on every run, from the clock, or the one in
    // KALVOR_PROMISE_SEED to draw a run's stars again. A draw that breaks a
    // promise by an open cause is told; by any other, it fails, and becomes
    // a row of fixedDraws_data, named after its fault.
    void freshSeed()
    {
        // Without this, each process of a split run would draw stars of its own from the clock, or
        // repeat the same ones when the seed is given.
        if (promiseShare().index != 0)
            QSKIP("runs in share 0 of the fixed draws");
        // The flag and not the value tells whether a seed was given, so 0 can be asked for like
        // any other. An unset variable and text that is no number both leave it false, and the
        // clock is used.
        bool given = false;
        std::uint64_t seed = qEnvironmentVariable("KALVOR_PROMISE_SEED").toULongLong(&given);
        if (!given)
            seed = std::uint64_t(QDateTime::currentMSecsSinceEpoch());
        // Printed before the first draw, so the seed is in the log even if a draw crashes or runs
        // out of time; a seed from the clock could not be found again otherwise. The single arg()
        // fills both places marked %1.
        qInfo().noquote() << QString("Fresh seed %1 (KALVOR_PROMISE_SEED=%1 draws it again)").arg(seed);
        // Failures are gathered over all the draws and checked once after the loop. A check inside
        // it would return at the first bad draw and leave the later ones of this seed unmeasured.
        QStringList unknown;
        for (int k = 0; k < DrawsPerSeed; ++k) {
            const JudgedDraw j = judged(seed, k);
            for (const BrokenCause &cause : j.causes) {
                // A random star may meet a fault that is already known, and a fresh run should not
                // fail for that, so it only warns. One draw can do both: with an open and an
                // unknown cause, it warns for the first and fails for the second.
                if (cause.open) {
                    qWarning().noquote() << QString("%1 breaks a promise by open cause %2; again: %3")
                                                .arg(j.line, cause.title, StarDraw::random(seed, k).reproduction());
                } else {
                    // Takes the full report along, as the star is in no table yet and this message
                    // has to be enough to add it. A draw with two unknown causes gives two entries
                    // with the same report.
                    unknown
                        << QString("%1 breaks a promise by %2, no open cause\n%3").arg(j.line, cause.title, j.report);
                }
            }
        }
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join('\n')));
    }
};

// The class is declared in a .cpp file, so the meta-object code that moc writes for its Q_OBJECT
// has to be included at the end, after the class is complete; without it the program would not
// link.
KALVOR_TEST_MAIN(TestStarPromises)
#include "tst_starpromises.moc"
