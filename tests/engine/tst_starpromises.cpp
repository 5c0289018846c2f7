#include "support/StarDraw.h"
#include "support/StarPromises.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QDebug>
#include <QStringList>

#include <cstdint>
#include <tuple>

using KalvorTest::CameraChart;
using KalvorTest::ChartPsf;
using KalvorTest::DrawVerdict;
using KalvorTest::StarDraw;

Q_DECLARE_METATYPE(std::uint64_t)
Q_DECLARE_METATYPE(ChartPsf)
Q_DECLARE_METATYPE(KalvorTest::RingSampling)

namespace {

// Draws per seed of a run: each takes one to a few seconds to render and
// measure, so that a run of the fixed seeds and a fresh one stays within a
// minute or two.
constexpr int DrawsPerSeed = 4;

// Seeds every run draws from, besides a fresh one. A seed whose draws broke
// a promise stays here with its draw as a row of its own, named after its
// fault (failingDraws_data).
const QList<std::uint64_t> everyRunSeeds{20261216, 4242, 77};

// The faults of draws first ... first + count - 1 of a seed, each with the
// draw's parameters and the line that measures it again.
QStringList faultsOf(std::uint64_t seed, int first, int count)
{
    QStringList faults;
    for (int k = first; k < first + count; ++k) {
        const StarDraw draw = StarDraw::random(seed, k);
        const DrawVerdict verdict = KalvorTest::judgeDraw(draw);
        qInfo().noquote() << QString("seed %1 draw %2: %3").arg(seed).arg(k).arg(verdict.summary());
        if (verdict.isBroken()) {
            faults << QString("seed %1 draw %2: %3\n  %4\n  %5\n  again: %6")
                          .arg(seed)
                          .arg(k)
                          .arg(draw.describe(), verdict.summary(), verdict.faults().join("\n  "), draw.reproduction());
        }
    }
    return faults;
}

void verifyNone(const QStringList &faults)
{
    // A failure's message is cut at a kilobyte; a longer list is logged
    // whole first.
    const QString message = faults.join('\n');
    if (message.size() > 800)
        qInfo().noquote() << message;
    QVERIFY2(faults.isEmpty(), qPrintable(message));
}

} // namespace

// Promises every measurement keeps, whatever star a camera makes
// (tests/support/StarPromises.h), checked on stars drawn at random over the
// whole space (tests/support/StarDraw.h), each against its own lens's truth:
// the seeds of every run, one drawn fresh from the clock on every run, and
// the draws that once broke a promise. The seed of each draw is printed; a
// failing draw measures again with bench/judgement_sweep --random 1 --seed S
// --draw K. The held-out table, judged by the same promises, is
// tst_heldoutstars.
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
        QTest::addColumn<ChartPsf>("psf");
        QTest::addColumn<int>("rings");
        QTest::addColumn<KalvorTest::RingSampling>("sampling");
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

    void truthOfPlainStars()
    {
        QFETCH(ChartPsf, psf);
        QFETCH(int, rings);
        QFETCH(KalvorTest::RingSampling, sampling);
        CameraChart chart;
        const double radius = 1.3 * rings + 30;
        chart.sensor.width = chart.sensor.height = int(2 * radius + 60);
        chart.print.radius = radius;
        chart.print.centerX = chart.sensor.width / 2 + 0.3;
        chart.print.centerY = chart.sensor.height / 2 + 0.7;
        chart.lens.psf.fill(psf);
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(QuorImage(chart.measured(chart.photograph()), QuorImage::RGB));
        analyzer.useNearest = false;
        analyzer.useBilinear = sampling == KalvorTest::RingSampling::Bilinear;
        analyzer.useBicubic = sampling == KalvorTest::RingSampling::Bicubic;
        analyzer.fixedRadius = true;
        MeasureOptions options;
        options.ringCount = rings;
        options.roiHalf = rings;
        QCOMPARE(analyzer.measureAt(QPointF(chart.print.centerX, chart.print.centerY), options),
                 MeasureStatus::Measured);
        const KalvorTest::IdealReading truth = KalvorTest::idealReading(psf, sampling, chart.print.cycles, rings);
        const KalvorTest::IdealReading exact =
            KalvorTest::idealReading(psf, KalvorTest::RingSampling::Exact, chart.print.cycles, rings);
        const SiemensStarData &d = *analyzer.data;
        constexpr int g = SiemensStarData::Green;
        // Inside the promise's bound: 2.5 % and the truth's own doubt. The
        // motion's MTF10 reads 2 % high: across the motion its spoke edges
        // stay sharp, the pixels alias them, and the method's windows take
        // the largest of the ripple; where the tail is as flat as a
        // motion's, that moves the crossing.
        constexpr double margin = 0.025;
        using KalvorTest::samplingDoubt;
        QCOMPARE_LT(std::abs(d.mtf10[g] / truth.mtf10 - 1), margin + samplingDoubt(truth.mtf10, exact.mtf10));
        QCOMPARE_LT(std::abs(d.mtf10Poly[g] / truth.mtf10Polynomial - 1),
                    margin + samplingDoubt(truth.mtf10Polynomial, exact.mtf10Polynomial));
        const double gaussianDoubt = samplingDoubt(truth.gaussianS, exact.gaussianS);
        QCOMPARE_LT(std::abs(d.mtf10GaussOf(g) / truth.mtf10Gaussian - 1), margin + gaussianDoubt);
        QCOMPARE_LT(std::abs(d.psfGauss[g].psfSigma / truth.psfSigma - 1), margin + gaussianDoubt);
    }

    void fixedSeeds_data()
    {
        QTest::addColumn<std::uint64_t>("seed");
        for (const std::uint64_t seed : everyRunSeeds)
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
    }

    void fixedSeeds()
    {
        QFETCH(std::uint64_t, seed);
        verifyNone(faultsOf(seed, 0, DrawsPerSeed));
    }

    // A fresh seed on every run, from the clock, or the one in
    // KALVOR_PROMISE_SEED to draw a run's stars again.
    void freshSeed()
    {
        bool given = false;
        std::uint64_t seed = qEnvironmentVariable("KALVOR_PROMISE_SEED").toULongLong(&given);
        if (!given)
            seed = std::uint64_t(QDateTime::currentMSecsSinceEpoch());
        qInfo().noquote() << QString("Fresh seed %1 (KALVOR_PROMISE_SEED=%1 draws it again)").arg(seed);
        const QStringList faults = faultsOf(seed, 0, DrawsPerSeed);
        if (!faults.isEmpty())
            qInfo().noquote() << QString("Fresh seed %1 broke a promise: keep its draw as a row of "
                                         "failingDraws_data, named after its fault")
                                     .arg(seed);
        verifyNone(faults);
    }

    // Draws that broke a promise, each named after its fault; they keep it
    // until the engine mends it.
    void failingDraws_data()
    {
        QTest::addColumn<std::uint64_t>("seed");
        QTest::addColumn<int>("draw");
    }

    void failingDraws()
    {
        QFETCH(std::uint64_t, seed);
        QFETCH(int, draw);
        verifyNone(faultsOf(seed, draw, 1));
    }
};

KALVOR_TEST_MAIN(TestStarPromises)
#include "tst_starpromises.moc"
