#include "EngineTestSupport.h"
#include "support/CameraChart.h"
#include "support/LensTruth.h"
#include "support/TestMain.h"

#include <opencv2/core.hpp>

using KalvorTest::CameraChart;
using KalvorTest::ChartPsf;
using KalvorTest::SyntheticStar;
using D = SiemensStarData;
using Kind = MeasurementNote::Kind;
using Effect = MeasurementNote::Effect;

Q_DECLARE_METATYPE(ChartPsf)

namespace {

// A chart of the given cycles and radius in a frame with room to spare,
// photographed through these lenses (R, G, B) without noise.
cv::Mat photographed(int cycles, double radius, const std::array<ChartPsf, 3> &psf, CameraChart *chart = nullptr)
{
    CameraChart c = CameraChart::framed(radius);
    c.print.cycles = cycles;
    c.lens.psf = psf;
    if (chart)
        *chart = c;
    return c.photograph();
}

// Sets the analyzer up on the chart's photograph and measures at the green
// channel's true centre with this many rings.
MeasureStatus measuredAtCentre(SiemensStarAnalyzer &a, const CameraChart &chart, const cv::Mat &photo, int rings)
{
    EngineTest::setUpAnalyzer(a, photo);
    MeasureOptions options;
    options.ringCount = rings;
    options.roiHalf = rings;
    const cv::Point2d centre = chart.trueCenter(D::Green);
    return a.measureAt(QPointF(centre.x, centre.y), options);
}

// Whether a note of the kind covers the channel.
const MeasurementNote *noteOn(const MeasurementNotes &notes, Kind kind, int channel)
{
    for (const MeasurementNote &note : notes.all()) {
        if (note.kind == kind && note.channels[std::size_t(channel)])
            return &note;
    }
    return nullptr;
}

} // namespace

// Whole measurements of synthetic stars against the analytic blur.
class TestStarMeasurement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accuracy_data()
    {
        QTest::addColumn<double>("sR");
        QTest::addColumn<double>("sG");
        QTest::addColumn<double>("sB");
        QTest::addColumn<double>("tolerance");      // PSF sigma, Gaussian MTF10 and MTF50
        QTest::addColumn<double>("mtf10Tolerance"); // measured and polynomial MTF10
        QTest::addColumn<double>("ringTolerance");  // ring MTF, absolute, at radii >= 20 s
        QTest::newRow("s 1.5 / 1.75 / 2") << 1.5 << 1.75 << 2.0 << 0.01 << 0.015 << 0.005;
        // At s = 1 bicubic interpolation softens the finer rings noticeably.
        QTest::newRow("s 1") << 1.0 << 1.0 << 1.0 << 0.03 << 0.03 << 0.015;
    }

    void accuracy()
    {
        QFETCH(double, sR);
        QFETCH(double, sG);
        QFETCH(double, sB);
        QFETCH(double, tolerance);
        QFETCH(double, mtf10Tolerance);
        QFETCH(double, ringTolerance);
        const SyntheticStar star = EngineTest::smallStar(sR, sG, sB);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, star.render());
        MeasureOptions options;
        options.nFactorRule = NFactorRule::One;
        QCOMPARE(a.measureAt(QPointF(star.centerX, star.centerY), options), MeasureStatus::Measured);
        const D &d = *a.data;

        QCOMPARE(qRound(d.cycles), 36);
        QCOMPARE(d.spectrumPeakBin, 328);
        QCOMPARE(d.baseMaxima.size(), 36);
        QCOMPARE(d.baseMinima.size(), 36);

        const double s[3] = {sR, sG, sB};
        for (int c = 0; c < 3; ++c) {
            const QString channel = QString("channel %1").arg(c);
            QVERIFY2(EngineTest::relativeError(d.psfGauss[c].psfSigma, s[c]) < tolerance, qPrintable(channel));
            QVERIFY2(EngineTest::relativeError(d.mtf50GaussOf(c), SyntheticStar::analyticMtf50(s[c])) < tolerance,
                     qPrintable(channel));
            QVERIFY2(EngineTest::relativeError(d.mtf10GaussOf(c), SyntheticStar::analyticMtf10(s[c])) < mtf10Tolerance,
                     qPrintable(channel));
            QVERIFY2(EngineTest::relativeError(d.mtf10[c], SyntheticStar::analyticMtf10(s[c])) < mtf10Tolerance,
                     qPrintable(channel));
            QVERIFY2(EngineTest::relativeError(d.mtf10Poly[c],
                                               EngineTest::polynomialMtf10OfAnalytic(s[c], d.ringFrequency[c]))
                         < mtf10Tolerance,
                     qPrintable(channel));

            // The ring MTF where the sectors are nearly straight gratings.
            const qsizetype skipped = d.ringModulation[c].size() - d.ringFrequency[c].size();
            int checked = 0;
            for (qsizetype j = 0; j < d.mtf[c].size(); ++j) {
                const double radius = (j + skipped + 1) * a.ringStep;
                if (radius < 20 * s[c])
                    continue;
                const double expected = SyntheticStar::analyticMtf(s[c], d.ringFrequency[c][j]);
                QVERIFY2(std::abs(d.mtf[c][j] - expected) < ringTolerance,
                         qPrintable(
                             QString("%1 ring %2: %3 vs %4").arg(channel).arg(radius).arg(d.mtf[c][j]).arg(expected)));
                ++checked;
            }
            QVERIFY(checked >= 3);
        }
    }

    // Blurry lenses, measured as a click (or key A, with as many rings as the
    // star's radius allows) measures them: bilinear sampling, the rings
    // normalised by one. The MTF falls to 10 % well inside the rings, and
    // most of the inner rings lie far below the noise floor.
    void blurryStars_data()
    {
        QTest::addColumn<double>("sigma"); // of the blur; the pixels add their own
        QTest::addColumn<int>("radius");   // the star fills a square of 2 x radius + 20
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("tolerance"); // PSF sigma, Gaussian MTF10 and MTF50
        for (double sigma : {2.9, 3.6}) {
            for (int rings : {84, 162})
                QTest::addRow("sigma %.1f, %d rings", sigma, rings) << sigma << 170 << rings << 0.015;
        }
        const QList<std::pair<double, int>> keyA{{2.5, 200}, {2.5, 600}, {2.9, 300},
                                                 {3.6, 400}, {5.0, 200}, {5.0, 600}};
        for (const auto &[sigma, radius] : keyA)
            QTest::addRow("sigma %.1f, radius %d, as many rings", sigma, radius) << sigma << radius << radius << 0.01;
    }

    void blurryStars()
    {
        QFETCH(double, sigma);
        QFETCH(int, radius);
        QFETCH(int, rings);
        QFETCH(double, tolerance);
        SyntheticStar star;
        star.width = star.height = 2 * radius + 20;
        star.centerX = radius + 10.3;
        star.centerY = radius + 9.7;
        star.sigma = {sigma, sigma, sigma};
        cv::Mat rgb;
        star.renderIntegrated().convertTo(rgb, CV_16U);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, rgb);
        a.useBicubic = false;
        a.useBilinear = true;
        MeasureOptions options;
        options.ringCount = rings;
        options.nFactorRule = NFactorRule::One;
        QCOMPARE(a.measureAt(QPointF(star.centerX, star.centerY), options), MeasureStatus::Measured);
        const D &d = *a.data;
        // The blur and the pixels' own area.
        const double expected = std::sqrt(sigma * sigma + 1.0 / 12);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE_LT(EngineTest::relativeError(d.psfGauss[c].psfSigma, expected), tolerance);
            QCOMPARE_LT(EngineTest::relativeError(d.mtf10GaussOf(c), SyntheticStar::analyticMtf10(expected)),
                        tolerance);
            QCOMPARE_LT(EngineTest::relativeError(d.mtf50GaussOf(c), SyntheticStar::analyticMtf50(expected)),
                        tolerance);
        }
    }

    void outermostRingNormalises()
    {
        const SyntheticStar star = EngineTest::smallStar(1.5, 1.75, 2.0);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, star.render());
        MeasureOptions options; // the outermost-ring rule is the default
        QCOMPARE(a.measureAt(QPointF(star.centerX, star.centerY), options), MeasureStatus::Measured);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(a.nFactor[c], a.data->ringModulation[c].last());
            QCOMPARE(a.data->normModulation[c].last(), 1.0);
            QVERIFY(a.data->psfGauss[c].psfSigma > 0);
        }

        // Reference patches: the green patches carry no contrast.
        D &d = *a.data;
        d.whiteRef = {60000, 30000, 50000};
        d.blackRef = {0, 30000, 10000};
        options.nFactorRule = NFactorRule::ReferencePatches;
        QCOMPARE(a.measureAt(QPointF(star.centerX, star.centerY), options), MeasureStatus::Measured);
        QCOMPARE(a.nFactor[0], 1.0);
        QCOMPARE(a.nFactor[1], 0.0);
        QCOMPARE_LT(std::abs(a.nFactor[2] - 40000.0 / 60000.0), 1e-12);
        QCOMPARE(d.psfGauss[1].psfSigma, -1.0);
        QCOMPARE(d.mtf10[1], -1.0);
        QCOMPARE_LT(EngineTest::relativeError(d.psfGauss[0].psfSigma, 1.5), 0.01);
        QVERIFY(d.psfGauss[2].psfSigma > 0);
    }

    // Levels of almost no contrast lift every ring's MTF above 1: no
    // Gaussian of amplitude 1 fits and the MTF never falls to a tenth. The
    // measurement then says which channels have no sigma, instead of leaving
    // a lone "not reached" on screen.
    void sigmaNotMeasuredIsSaid()
    {
        const SyntheticStar star = EngineTest::smallStar(1.5, 1.5, 1.5);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, star.render());
        MeasureOptions options;
        options.nFactorRule = NFactorRule::ReferenceLevels;
        options.referenceMax = {30001, 60000, 30001};
        options.referenceMin = {30000, 0, 30000};
        QCOMPARE(a.measureAt(QPointF(star.centerX, star.centerY), options), MeasureStatus::Measured);
        const D &d = *a.data;
        QCOMPARE(d.psfGauss[0].psfSigma, -1.0);
        QCOMPARE(d.psfGauss[2].psfSigma, -1.0);
        QCOMPARE_LT(EngineTest::relativeError(d.psfGauss[1].psfSigma, 1.5), 0.02);
        const MeasurementNote *note = a.notes.find(MeasurementNote::Kind::SigmaNotMeasured);
        QVERIFY2(note, qPrintable(a.notes.briefs()));
        QCOMPARE(note->channels, (std::array<bool, 3>{true, false, true}));
        QVERIFY2(note->brief.contains("R|B") && note->brief.contains("sigma"), qPrintable(note->brief));

        // Levels of the star's own contrast: every sigma, no note.
        options.referenceMax.fill(60000);
        options.referenceMin.fill(0);
        QCOMPARE(a.measureAt(QPointF(star.centerX, star.centerY), options), MeasureStatus::Measured);
        QVERIFY2(!a.notes.has(MeasurementNote::Kind::SigmaNotMeasured), qPrintable(a.notes.briefs()));
    }

    // A defocused lens, a uniform disc of light, has a zero in its MTF. Rings
    // past it show the contrast reversed and, past the next zero, spurious
    // resolution; the outermost ring that normalises them lies on the fall
    // toward that zero, or past it. Both lift the numbers: the note says
    // they read high, and none of them reads low against the lens's own
    // (the ideal reading of the same rings through the same lens).
    void zeroAmongTheRingsReadsHigh_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("disc");
        QTest::addColumn<int>("rings");
        // The base ring before the zero, near it and far from it.
        QTest::newRow("36 cycles, disc 3.8, 55 rings") << 36 << 300.0 << 3.8 << 55;
        QTest::newRow("36 cycles, disc 3.8, 100 rings") << 36 << 300.0 << 3.8 << 100;
        // The base ring past the first zero: the whole star lies past it.
        QTest::newRow("98 cycles, disc 3.8, 60 rings") << 98 << 100.0 << 3.8 << 60;
    }

    void zeroAmongTheRingsReadsHigh()
    {
        QFETCH(int, cycles);
        QFETCH(double, radius);
        QFETCH(double, disc);
        QFETCH(int, rings);
        CameraChart chart;
        const cv::Mat photo = photographed(
            cycles, radius, {ChartPsf::defocus(disc), ChartPsf::defocus(disc), ChartPsf::defocus(disc)}, &chart);
        SiemensStarAnalyzer a;
        QCOMPARE(measuredAtCentre(a, chart, photo, rings), MeasureStatus::Measured);
        const KalvorTest::IdealReading truth =
            KalvorTest::idealReading(ChartPsf::defocus(disc), KalvorTest::RingSampling::Bicubic, cycles, rings);
        const D &d = *a.data;
        for (int c = 0; c < 3; ++c) {
            const MeasurementNote *note = noteOn(a.notes, Kind::ContrastReversed, c);
            QVERIFY2(note, qPrintable(a.notes.briefs()));
            QCOMPARE(note->effect, Effect::ReadsHigh);
            const auto notLow = [&](const char *name, double value, double lens) {
                if (D::isMeasured(value) && lens > 0) {
                    QVERIFY2(
                        value / lens - 1 > -0.03,
                        qPrintable(QString("channel %1 %2 %3, the lens's %4").arg(c).arg(name).arg(value).arg(lens)));
                }
            };
            notLow("polynomial MTF10", d.mtf10Poly[c], truth.mtf10Polynomial);
            notLow("Gaussian MTF10", d.mtf10GaussOf(c), truth.mtf10Gaussian);
            notLow("1 / PSF sigma", 1 / d.psfGauss[c].psfSigma, 1 / truth.psfSigma);
        }
    }

    // Noise lifts each ring's window extremes by what the window's
    // independent pixels reach; the outermost ring, whose windows span the
    // most pixels, gains the most, and normalised by it every finer ring and
    // the unit Gaussian read low. Where the Gaussian of a Gaussian blur reads
    // more than 3 % below the lens's, a note says so on that channel; a
    // noiseless star gets none.
    void noisyOutermostRingIsSaid_data()
    {
        QTest::addColumn<double>("noise");
        QTest::addColumn<double>("sigma");
        QTest::newRow("noiseless") << 0.0 << 2.5;
        QTest::newRow("noise 600, sigma 2.5") << 600.0 << 2.5;
        QTest::newRow("noise 900, sigma 1.5") << 900.0 << 1.5;
    }

    void noisyOutermostRingIsSaid()
    {
        QFETCH(double, noise);
        QFETCH(double, sigma);
        constexpr int cycles = 17;
        constexpr int rings = 250;
        const ChartPsf psf = ChartPsf::gaussian(sigma);
        CameraChart chart = CameraChart::framed(rings + 10);
        chart.print.cycles = cycles;
        chart.lens.psf = {psf, psf, psf};
        chart.sensor.noise = noise;
        SiemensStarAnalyzer a;
        QCOMPARE(measuredAtCentre(a, chart, chart.photograph(), rings), MeasureStatus::Measured);
        const KalvorTest::IdealReading truth =
            KalvorTest::idealReading(psf, KalvorTest::RingSampling::Bicubic, cycles, rings);
        const D &d = *a.data;
        for (int c = 0; c < 3; ++c) {
            const MeasurementNote *note = noteOn(a.notes, Kind::NoisyRings, c);
            const double error = d.mtf10GaussOf(c) / truth.mtf10Gaussian - 1;
            const QString seen = QString("channel %1 Gaussian MTF10 %2, the lens's %3 (%4 %); notes: %5")
                                     .arg(c)
                                     .arg(d.mtf10GaussOf(c))
                                     .arg(truth.mtf10Gaussian)
                                     .arg(100 * error, 0, 'f', 1)
                                     .arg(a.notes.briefs());
            if (noise == 0)
                QVERIFY2(!note, qPrintable(seen));
            if (error < -0.03)
                QVERIFY2(note, qPrintable(seen));
            if (note) {
                QCOMPARE(note->effect, Effect::ReadsLow);
                QVERIFY2(error < 0.03, qPrintable(seen));
            }
        }
    }

    // A channel whose outermost ring shows none of the star's contrast where
    // green's sectors lie has no n-factor and shows no number at all: a note
    // names it, or its MTF10 would read as "not reached" on screen.
    void channelWithoutContrastIsSaid_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("redDisc");
        QTest::addColumn<int>("rings");
        // Red defocused so far that its outermost ring lies past its lens's
        // first zero: its contrast is reversed against green's there.
        QTest::newRow("82 cycles, 65 rings") << 82 << 84.0 << 5.3 << 65;
        QTest::newRow("34 cycles, 49 rings") << 34 << 69.0 << 5.7 << 49;
    }

    void channelWithoutContrastIsSaid()
    {
        QFETCH(int, cycles);
        QFETCH(double, radius);
        QFETCH(double, redDisc);
        QFETCH(int, rings);
        CameraChart chart;
        const cv::Mat photo = photographed(
            cycles, radius, {ChartPsf::defocus(redDisc), ChartPsf::gaussian(0.7), ChartPsf::gaussian(0.7)}, &chart);
        SiemensStarAnalyzer a;
        QCOMPARE(measuredAtCentre(a, chart, photo, rings), MeasureStatus::Measured);
        const D &d = *a.data;
        QCOMPARE(d.psfGauss[0].psfSigma, -1.0);
        QVERIFY2(noteOn(a.notes, Kind::SigmaNotMeasured, 0), qPrintable(a.notes.briefs()));
        QVERIFY(d.psfGauss[1].psfSigma > 0);
        QVERIFY2(!noteOn(a.notes, Kind::SigmaNotMeasured, 1), qPrintable(a.notes.briefs()));
    }

    // A printed disc that hides the MTF10 leaves the Gaussian to the top of
    // the curve outside it. An even blur with the pixels' aperture falls
    // faster than that Gaussian further in, and it reads high; a blur that
    // differs by direction averages directions that fall apart and keeps a
    // long tail inside the disc, which the Gaussian misses: there the note
    // claims no way.
    void markHidingTheMtf10ClaimsTheWayOfItsBlur_data()
    {
        QTest::addColumn<ChartPsf>("psf");
        QTest::addColumn<int>("effect"); // MeasurementNote::Effect
        QTest::newRow("Gaussian 1.5") << ChartPsf::gaussian(1.5) << int(Effect::ReadsHigh);
        QTest::newRow("motion 3") << ChartPsf::motionBlur(3, 35) << int(Effect::Uncertain);
        QTest::newRow("astigmatic 1.2 x 0.6") << ChartPsf::astigmatic(1.2, 0.6, 60) << int(Effect::Uncertain);
    }

    void markHidingTheMtf10ClaimsTheWayOfItsBlur()
    {
        QFETCH(ChartPsf, psf);
        QFETCH(int, effect);
        CameraChart chart = CameraChart::framed(400);
        chart.print.discShare = 0.15;
        chart.lens.psf.fill(psf);
        SiemensStarAnalyzer a;
        QCOMPARE(measuredAtCentre(a, chart, chart.photograph(), 150), MeasureStatus::Measured);
        const MeasurementNote *note = noteOn(a.notes, Kind::CentreMark, D::Green);
        QVERIFY2(note && note->brief.contains("hides"), qPrintable(a.notes.briefs()));
        QCOMPARE(int(note->effect), effect);
    }

    void blackImageMeasuresNothing()
    {
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, cv::Mat(120, 120, CV_16UC3, cv::Scalar::all(0)));
        MeasureOptions options;
        options.ringCount = 30;
        QCOMPARE(a.measureAt(QPointF(60.2, 59.9), options), MeasureStatus::NoStarCycles);
        const D &d = *a.data;
        QCOMPARE(d.cycles, -1.0);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(d.mtf10[c], -1.0);
            QCOMPARE(d.mtf10Poly[c], -1.0);
            QCOMPARE(d.psfGauss[c].psfSigma, -1.0);
            QCOMPARE(d.mtf10GaussOf(c), -1.0);
            QVERIFY(EngineTest::allFinite(d.normModulation[c]));
            QVERIFY(d.mtf[c].isEmpty());
        }
    }

    void ringsLeavingTheImage_data()
    {
        QTest::addColumn<int>("interpolation");
        QTest::addColumn<double>("radius"); // of the outermost ring
        QTest::addColumn<int>("status");
        // The star's centre (120.3, 119.7) is 119.7 pixels from the top and
        // right edges of the 240 x 240 picture. A sample at x needs column
        // trunc(x) (nearest), floor(x - 0.5) and the next (bilinear), and one
        // more on each side (bicubic): it stays inside for m <= x < 240 - m
        // with m = 0, 0.5 and 1.5, so the outermost ring may reach 119.7 - m.
        const int inside = int(MeasureStatus::Measured);
        const int leaves = int(MeasureStatus::RingsLeaveImage);
        QTest::newRow("nearest inside") << int(D::Nearest) << 119.6 << inside;
        QTest::newRow("nearest past the edge") << int(D::Nearest) << 119.8 << leaves;
        QTest::newRow("bilinear inside") << int(D::Bilinear) << 119.1 << inside;
        QTest::newRow("bilinear past the edge") << int(D::Bilinear) << 119.3 << leaves;
        QTest::newRow("bicubic inside") << int(D::Bicubic) << 118.1 << inside;
        QTest::newRow("bicubic past the edge") << int(D::Bicubic) << 118.3 << leaves;
        QTest::newRow("far past the edge") << int(D::Bicubic) << 180.0 << leaves;
    }

    // Rings past the edge are sampled from replicated border pixels: the
    // numbers come out, and the status says they are not to be trusted.
    void ringsLeavingTheImage()
    {
        QFETCH(int, interpolation);
        QFETCH(double, radius);
        QFETCH(int, status);
        const SyntheticStar star = EngineTest::smallStar(1.5, 1.5, 1.5);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, star.render());
        a.useNearest = interpolation == D::Nearest;
        a.useBilinear = interpolation == D::Bilinear;
        a.useBicubic = interpolation == D::Bicubic;
        MeasureOptions options;
        a.ringStep = radius / options.ringCount;
        QCOMPARE(int(a.measureAt(QPointF(star.centerX, star.centerY), options)), status);
    }

    // The point may be the analyzer's own foundCenter, which the measurement
    // resets before it refines; the centre is still the point given.
    void measuresAtItsOwnFoundCentre_data()
    {
        QTest::addColumn<bool>("fixedRadius");
        QTest::newRow("fixed radius") << true;
        QTest::newRow("refined") << false;
    }
    void measuresAtItsOwnFoundCentre()
    {
        QFETCH(bool, fixedRadius);
        const SyntheticStar star = EngineTest::smallStar(1.5, 1.5, 1.5);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, star.render());
        a.fixedRadius = fixedRadius;
        a.foundCenter = QPointF(star.centerX, star.centerY);
        QCOMPARE(a.measureAt(a.foundCenter, MeasureOptions()), MeasureStatus::Measured);
        QCOMPARE(a.center, QPointF(star.centerX, star.centerY));
    }

    void sampleIndexSideOfTheSlantedEdges()
    {
        const SyntheticStar star = EngineTest::smallStar(1.5, 1.5, 1.5);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, star.render());
        QCOMPARE(a.measureAt(QPointF(star.centerX, star.centerY), MeasureOptions()), MeasureStatus::Measured);
        QCOMPARE(a.sleMaxIndex, 0);
        QCOMPARE(a.sleMinIndex, 0);
        QCOMPARE(a.sleOnMax, a.data->baseMaxima.first() > a.data->baseMinima.first());
        QCOMPARE(a.sleOnMin, !a.sleOnMax);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStarMeasurement)
#include "tst_starmeasurement.moc"
