#include "EngineTestSupport.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <opencv2/core.hpp>

#include <limits>

using KalvorTest::SyntheticStar;
using D = SiemensStarData;

namespace {

// A record as the ring modulation leaves it for a 36-cycle star whose channels
// are blurred by Gaussians of PSF sigma s[c]: the square-wave modulation of
// every ring and the ring frequencies below the limit.
void setUpModulation(SiemensStarAnalyzer &a, int rings, const std::array<double, 3> &s)
{
    a.initData();
    MeasureOptions options;
    options.ringCount = rings;
    a.prepareMeasurement(options);
    D &d = *a.data;
    d.cycles = 36.03;
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < rings; ++i) {
            const double f = 36 / ((i + 1) * 3.14159265);
            d.ringModulation[c].append(EngineTest::squareWaveResponse(s[c], f));
            if (f < 2)
                d.ringFrequency[c].append(f);
        }
    }
}

bool channelNotMeasured(const D &d, int c)
{
    return d.mtf10[c] == -1 && d.mtf10Poly[c] == -1 && d.mtf10GaussOf(c) == -1 && d.mtf50GaussOf(c) == -1
        && d.psfGauss[c].psfSigma == -1 && d.psfGauss[c].s == -1;
}

bool channelCloseTo(const D &d, int c, double s, double tolerance)
{
    return std::abs(d.psfGauss[c].psfSigma / s - 1) < tolerance
        && std::abs(d.mtf50GaussOf(c) / SyntheticStar::analyticMtf50(s) - 1) < tolerance
        && std::abs(d.mtf10GaussOf(c) / SyntheticStar::analyticMtf10(s) - 1) < tolerance
        && std::abs(d.mtf10[c] / SyntheticStar::analyticMtf10(s) - 1) < tolerance;
}

bool allResultsFinite(const D &d)
{
    for (int c = 0; c < 3; ++c) {
        if (!EngineTest::allFinite(d.normModulation[c]) || !EngineTest::allFinite(d.mtf[c]))
            return false;
        for (double v : d.polyMTF[c]) {
            if (!std::isfinite(v))
                return false;
        }
        if (!std::isfinite(d.mtf10[c]) || !std::isfinite(d.mtf10Poly[c]) || !std::isfinite(d.psfGauss[c].psfSigma)
            || !std::isfinite(d.mtf10GaussOf(c)) || !std::isfinite(d.mtf50GaussOf(c)))
            return false;
    }
    return true;
}

} // namespace

class TestMtfEvaluation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coltmanWithoutHarmonics()
    {
        QList<double> mtf;
        SiemensStarAnalyzer::coltman({0.9, 0.5, 0.2, 0.1}, {1.0, 0.5}, mtf, 0.0, 0.3);
        QCOMPARE(mtf.size(), 2);
        QCOMPARE(mtf[0], 0.785398 * 0.2);
        QCOMPARE(mtf[1], 0.785398 * 0.1);
    }

    void coltmanInvertsTheSquareWaveResponse()
    {
        // With the exact harmonics the series returns the sine MTF (to the
        // truncation of the series after the thirteenth harmonic).
        const double s = 1.5;
        const double sigmaF = 1 / (EngineTest::Pi * s); // the MTF as a Gaussian in f
        QList<double> frequencies;
        QList<double> modulation;
        for (double f = 0.05; f < 1.0; f += 0.05) {
            frequencies.append(f);
            modulation.append(EngineTest::squareWaveResponse(s, f));
        }
        QList<double> mtf;
        // Harmonics from the square-wave response's own shape are close to a
        // Gaussian of the same width once past the fundamental.
        SiemensStarAnalyzer::coltman(modulation, frequencies, mtf, 4 / EngineTest::Pi, sigmaF);
        for (int j = 0; j < frequencies.size(); ++j)
            QCOMPARE_LT(std::abs(mtf[j] - SyntheticStar::analyticMtf(s, frequencies[j])), 0.02);
    }

    void measuredMtf10()
    {
        const QList<double> x{1.9, 1.6, 1.3, 1.0};
        QCOMPARE_LT(std::abs(SiemensStarAnalyzer::mtf10Crossing({0.05, 0.08, 0.2, 0.5}, x) - 1.55), 1e-12);
        QCOMPARE(SiemensStarAnalyzer::mtf10Crossing({0.12, 0.2, 0.3, 0.5}, x), -1.0);
        QCOMPARE(SiemensStarAnalyzer::mtf10Crossing({0.01, 0.02, 0.05, 0.08}, x), -1.0);
        QCOMPARE(SiemensStarAnalyzer::mtf10Crossing({}, {}), -1.0);
        QCOMPARE(SiemensStarAnalyzer::mtf10Crossing({0.05}, {}), -1.0);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(SiemensStarAnalyzer::mtf10Crossing({nan, 0.2}, {1.0, 0.5}), -1.0);
        // The end-aligned form skips the extra leading values.
        QCOMPARE_LT(std::abs(SiemensStarAnalyzer::mtf10CrossingAligned({0.9, 0.9, 0.05, 0.08, 0.2, 0.5}, x) - 1.55),
                    1e-12);
    }

    void polynomialMtf10()
    {
        QCOMPARE_LT(std::abs(SiemensStarAnalyzer::mtf10PolyCrossing({0.02, 0.05, 0.3, 1.0}, {1.5, 1.0, 0.5, 0}) - 0.9),
                    1e-12);
        QCOMPARE(SiemensStarAnalyzer::mtf10PolyCrossing({0.2, 0.5, 1.0}, {1.0, 0.5, 0}), -1.0);
        // The curve's own value at frequency 0 below 0.1: no neighbour.
        QCOMPARE(SiemensStarAnalyzer::mtf10PolyCrossing({0.5, 0.3, 0.05}, {1.0, 0.5, 0}), -1.0);
        QCOMPARE(SiemensStarAnalyzer::mtf10PolyCrossing({}, {}), -1.0);
    }

    void nearestIndex()
    {
        const QList<double> v{5, 4, 3, 2, 1};
        QCOMPARE(SiemensStarAnalyzer::nearestIndex(v, 2.4), 3);
        QCOMPARE(SiemensStarAnalyzer::nearestIndex(v, 2.5), 2); // tie: the predecessor
        QCOMPARE(SiemensStarAnalyzer::nearestIndex(v, 6.0), 0);
        QCOMPARE(SiemensStarAnalyzer::nearestIndex(v, 0.5), 4);
        QCOMPARE(SiemensStarAnalyzer::nearestIndex({}, 1.0), -1);
    }

    // From exact square-wave modulation of Gaussian blurs the evaluation
    // recovers the blur of every channel.
    void evaluationOfKnownBlur()
    {
        const std::array<double, 3> s{1.5, 1.75, 2.0};
        SiemensStarAnalyzer a;
        setUpModulation(a, 42, s);
        a.nFactor = {1, 1, 1};
        a.getMTF();
        const D &d = *a.data;
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(d.normModulation[c], d.ringModulation[c]);
            QCOMPARE(d.mtf[c].size(), d.ringFrequency[c].size());
            for (int j = 0; j < d.mtf[c].size(); ++j)
                QCOMPARE_LT(std::abs(d.mtf[c][j] - SyntheticStar::analyticMtf(s[c], d.ringFrequency[c][j])), 0.01);
            QVERIFY2(channelCloseTo(d, c, s[c], 0.005), qPrintable(QString("channel %1").arg(c)));
            QCOMPARE(d.psfGauss[c].A, 1.0);
            // The values derived from the fitted width, with the method's 3.141592 (not pi).
            QCOMPARE(d.psfGauss[c].psfSigma, 1 / (d.psfGauss[c].s * 3.141592));
            QCOMPARE(d.mtf50GaussOf(c), d.psfGauss[c].s * std::sqrt(2 * std::log(2.0)));
            QCOMPARE(d.mtf10GaussOf(c), d.psfGauss[c].s * std::sqrt(2 * std::log(10.0)));
            QCOMPARE_LT(std::abs(d.mtf10Poly[c] / EngineTest::polynomialMtf10OfAnalytic(s[c], d.ringFrequency[c]) - 1),
                        0.01);
            QCOMPARE(d.polyMTF[c].size(), size_t(d.polyFrequency.size() + 1));
            QVERIFY(d.modulationGauss[c].A > 0 && d.modulationGauss[c].s > 0);
        }
        QCOMPARE(d.polyFrequency, d.ringFrequency[1]);
        // The fits wrote their results to the record, the last channel's last.
        QCOMPARE(d.fitStart[1], d.psfGauss[2].s);
        QCOMPARE(d.fitStart[3], d.modulationGauss[2].s);
    }

    void nFactorsDivideTheModulation()
    {
        SiemensStarAnalyzer a;
        setUpModulation(a, 42, {1.5, 1.5, 1.5});
        a.nFactor = {1.0, 0.8, 0.5};
        a.getMTF();
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 42; ++i)
                QCOMPARE(a.data->normModulation[c][i], a.data->ringModulation[c][i] / a.nFactor[c]);
        }
    }

    void unusableNFactorLeavesTheChannelUnmeasured_data()
    {
        QTest::addColumn<double>("n");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -0.4;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }

    void unusableNFactorLeavesTheChannelUnmeasured()
    {
        QFETCH(double, n);
        const std::array<double, 3> s{1.5, 1.75, 2.0};
        SiemensStarAnalyzer a;
        setUpModulation(a, 42, s);
        a.nFactor = {1.0, n, 1.0};
        a.getMTF();
        const D &d = *a.data;
        QVERIFY(allResultsFinite(d));
        QVERIFY(channelNotMeasured(d, 1));
        QCOMPARE(d.normModulation[1], QList<double>(42, -1.0));
        QCOMPARE(d.mtf[1], QList<double>(d.ringFrequency[1].size(), -1.0));
        QVERIFY(d.polyMTF[1].empty());
        QVERIFY(channelCloseTo(d, 0, s[0], 0.005));
        QVERIFY(channelCloseTo(d, 2, s[2], 0.005));
    }

    // A failed fit's warning names the channel and the values it costs; those
    // values are then -1, and the values it does not cost are measured.
    void failedFitsNameWhatTheyCost()
    {
        const std::array<double, 3> s{1.5, 1.75, 2.0};
        SiemensStarAnalyzer a;
        setUpModulation(a, 42, s);
        D &d = *a.data;
        d.ringModulation[0] = QList<double>(42, 0.0); // R: no contrast, no Gaussian fits
        d.ringModulation[2] = QList<double>(42, 0.5); // B: flat, no Gaussian of the modulation
        RecordingSink sink;
        a.getMTF();
        QStringList warnings;
        for (const auto &[level, text] : sink.messages()) {
            if (level == Log::Warning)
                warnings << text;
        }
        const auto warningAbout = [&](const QString &subject) {
            const QStringList found = warnings.filter(subject);
            return found.size() == 1 ? found.first() : QString();
        };

        // The fit behind the Gaussian approximations: its three values.
        for (int c : {0, 2}) {
            const QString channel = QStringLiteral("RGB").mid(c, 1);
            const QString unitFit = warningAbout("MTF of channel " + channel);
            const bool measuredGauss = d.psfGauss[c].psfSigma != -1;
            QVERIFY2(unitFit.isEmpty() == measuredGauss, qPrintable(warnings.join('\n')));
            if (measuredGauss)
                continue;
            QCOMPARE(d.mtf10GaussOf(c), -1.0);
            QCOMPARE(d.mtf50GaussOf(c), -1.0);
            for (const char *name : {"MTF10 Gaussian approx.", "Sigma of PSF Gaussian approx.", "MTF50", "(-1)"})
                QVERIFY2(unitFit.contains(name), qPrintable(unitFit));
        }
        QVERIFY2(!warningAbout("MTF of channel R").isEmpty(), qPrintable(warnings.join('\n')));

        // The fit of the modulation costs only the harmonic terms: the MTF is
        // Coltman's first term, pi / 4 times the modulation, and is measured.
        const QString modulationFit = warningAbout("normalised modulation of channel B");
        QVERIFY2(modulationFit.contains("first term only"), qPrintable(warnings.join('\n')));
        QVERIFY2(!modulationFit.contains("not measured"), qPrintable(modulationFit));
        QCOMPARE(d.mtf[2].size(), d.ringFrequency[2].size());
        for (double v : d.mtf[2])
            QCOMPARE_LT(std::abs(v - 0.785398 * 0.5), 1e-12);

        // Green fits and is not mentioned.
        QVERIFY2(warnings.filter("channel G").isEmpty(), qPrintable(warnings.join('\n')));
        QVERIFY(channelCloseTo(d, 1, s[1], 0.005));
    }

    // A channel whose fits diverge reports -1, not a width from a runaway fit,
    // and the next channel is measured from fresh start values.
    void divergingFitsGiveNotMeasured()
    {
        const std::array<double, 3> s{1.5, 1.75, 2.0};
        SiemensStarAnalyzer a;
        setUpModulation(a, 42, s);
        D &d = *a.data;
        d.ringModulation[0] = QList<double>(42, 0.0); // no contrast at all
        a.getMTF();
        QVERIFY(allResultsFinite(d));
        QCOMPARE(d.psfGauss[0].psfSigma, -1.0);
        QCOMPARE(d.mtf10GaussOf(0), -1.0);
        QCOMPARE(d.mtf50GaussOf(0), -1.0);
        QCOMPARE(d.modulationGauss[0].s, -1.0);
        QVERIFY(channelCloseTo(d, 1, s[1], 0.005));
        QVERIFY(channelCloseTo(d, 2, s[2], 0.005));
    }

    // Blurry lenses whose MTF falls to 10 % well inside the rings, so that
    // most rings lie far below the noise floor: the rings the user found
    // failing, and some around them.
    void blurryChannelsAreMeasured_data()
    {
        QTest::addColumn<double>("sigma");
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("sigma 3, 60 rings") << 3.0 << 60 << 0.005;
        QTest::newRow("sigma 3, 162 rings") << 3.0 << 162 << 0.005;
        QTest::newRow("sigma 2.8, 84 rings") << 2.8 << 84 << 0.005;
        QTest::newRow("sigma 3.5, 84 rings") << 3.5 << 84 << 0.005;
        QTest::newRow("sigma 4, 120 rings") << 4.0 << 120 << 0.005;
        // Hundreds of rings at low frequencies, where the harmonics of
        // Coltman's series from the modulation's Gaussian miss by up to 1 %.
        QTest::newRow("sigma 5, 400 rings") << 5.0 << 400 << 0.01;
    }

    void blurryChannelsAreMeasured()
    {
        QFETCH(double, sigma);
        QFETCH(int, rings);
        QFETCH(double, tolerance);
        SiemensStarAnalyzer a;
        setUpModulation(a, rings, {sigma, sigma, sigma});
        a.nFactor = {1, 1, 1};
        RecordingSink sink;
        a.getMTF();
        const D &d = *a.data;
        for (const auto &[level, text] : sink.messages())
            QVERIFY2(level != Log::Warning, qPrintable(text));
        for (int c = 0; c < 3; ++c) {
            QCOMPARE_LT(std::abs(d.psfGauss[c].psfSigma / sigma - 1), tolerance);
            QCOMPARE_LT(std::abs(d.mtf10GaussOf(c) / SyntheticStar::analyticMtf10(sigma) - 1), tolerance);
            QCOMPARE_LT(std::abs(d.mtf50GaussOf(c) / SyntheticStar::analyticMtf50(sigma) - 1), tolerance);
        }
    }

    void stronglyBlurredChannelIsNotMeasured()
    {
        // PSF sigma 12 px: the MTF is below 1e-3 on every ring.
        const std::array<double, 3> s{1.5, 12.0, 2.0};
        SiemensStarAnalyzer a;
        setUpModulation(a, 42, s);
        RecordingSink sink;
        a.getMTF();
        const D &d = *a.data;
        QVERIFY(allResultsFinite(d));
        QCOMPARE(d.psfGauss[1].psfSigma, -1.0);
        QCOMPARE(d.mtf10[1], -1.0);
        QVERIFY(channelCloseTo(d, 2, s[2], 0.005));
        // The warnings say why in a sentence: no ring rises above the noise floor.
        QStringList warnings;
        for (const auto &[level, text] : sink.messages()) {
            if (level == Log::Warning)
                warnings << text;
        }
        QCOMPARE(warnings.size(), 2);
        for (const QString &warning : warnings) {
            QVERIFY2(warning.contains("channel G")
                         && warning.contains("failed: none of its 37 points lie above the "
                                             "noise floor of 0.01"),
                     qPrintable(warning));
            QVERIFY2(warning.trimmed().endsWith('.'), qPrintable(warning));
        }
    }

    void tooFewRingsForThePolynomial()
    {
        // Rings 6, 7, 8 lie below the limit: four points for six coefficients.
        SiemensStarAnalyzer a;
        setUpModulation(a, 8, {1.0, 1.0, 1.0});
        a.getMTF();
        const D &d = *a.data;
        QVERIFY(allResultsFinite(d));
        QCOMPARE(d.polyFrequency.size(), 3);
        for (int c = 0; c < 3; ++c) {
            QVERIFY(d.polyMTF[c].empty());
            QCOMPARE(d.mtf10Poly[c], -1.0);
            QCOMPARE(d.mtf[c].size(), 3);
        }
    }

    void noCyclesNoMtf()
    {
        SiemensStarAnalyzer a;
        setUpModulation(a, 42, {1.5, 1.5, 1.5});
        a.data->cycles = 0.4;
        for (auto &f : a.data->ringFrequency)
            f.clear(); // as the ring modulation leaves them without cycles
        a.getMTF();
        const D &d = *a.data;
        QVERIFY(allResultsFinite(d));
        for (int c = 0; c < 3; ++c) {
            QVERIFY(channelNotMeasured(d, c));
            QCOMPARE(d.mtf10Poly[c], -1.0);
            QVERIFY(d.mtf[c].isEmpty());
        }
        QVERIFY(d.polyFrequency.isEmpty());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestMtfEvaluation)
#include "tst_mtfevaluation.moc"
