/*
 * Checks the Gaussian and polynomial fits by sampling curves with known parameters and asking for
 * those parameters back, then feeds the fits data that cannot determine a result. The Gaussian
 * fits share a four-element start array: gaussFitUnit takes its fixed amplitude and its width from
 * elements 0 and 1, while gaussFit and gaussFitLSF leave their amplitude and width in elements 2
 * and 3. A good fit writes its result there for the next call, and a failed one puts defaults
 * back. The polynomial functions keep no such state and report undetermined input with an empty
 * vector.
 */
#include "support/TestMain.h"

#include "engine/CurveFit.h"
#include "support/RecordingSink.h"

#include <QRandomGenerator>

#include <array>
#include <cmath>
#include <stdexcept>

using namespace CurveFit;

namespace {

using Start = std::array<double, 4>;

// The model of all the Gaussian fits: centred on x = 0, with no offset, so A is the value at 0 and
// s the only width. At x = s it has fallen to exp(-1/2), about 0.61 of A.
double gaussian(double A, double s, double x)
{
    return A * std::exp(-x * x / (2.0 * s * s));
}

// Each value is computed from its index and not by repeated addition, so rounding errors do not
// pile up along the list.
QList<double> range(double first, double step, int count)
{
    QList<double> values;
    for (int i = 0; i < count; ++i)
        values.append(first + step * i);
    return values;
}

QList<double> sampled(const QList<double> &x, double A, double s)
{
    QList<double> y;
    for (double v : x)
        y.append(gaussian(A, s, v));
    return y;
}

// Ring frequencies of a 36-cycle star with the given rings below 2 lines per
// pixel, highest first, as the MTF evaluation passes them.
QList<double> ringFrequencies(int rings = 42)
{
    // Ring i has the frequency 36 / ((i + 1) pi). The first five lie at 2.29 or above and are
    // dropped, so the default 42 rings give 37 values, from 1.91 down to 0.27.
    QList<double> f;
    for (int i = 0; i < rings; ++i) {
        const double value = 36.0 / ((i + 1) * 3.14159265);
        if (value < 2.0)
            f.append(value);
    }
    return f;
}

// The comparison yields a bool, which adds 1 for each message logged as a warning.
int warningCount(const RecordingSink &sink)
{
    int count = 0;
    for (const auto &message : sink.messages())
        count += message.first == Log::Warning;
    return count;
}

} // namespace

class TestCurveFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoParameterFitRecoversGaussian_data()
    {
        QTest::addColumn<double>("A");
        QTest::addColumn<double>("s");
        QTest::addColumn<QList<double>>("x");
        QTest::addColumn<int>("extraLeading");
        QTest::newRow("default start") << 0.8 << 0.4 << range(0.2, 0.2, 9) << 0;
        QTest::newRow("ring frequencies") << 1.05 << 0.3 << ringFrequencies() << 0;
        QTest::newRow("wide, steps cross zero") << 0.95 << 0.9 << ringFrequencies() << 0;
        // Here y has five values more than x. The fit must pair the lists from their ends, so that
        // the last y belongs to the last x.
        QTest::newRow("y aligned at the end") << 0.8 << 0.4 << range(0.2, 0.2, 9) << 5;
    }

    void twoParameterFitRecoversGaussian()
    {
        QFETCH(double, A);
        QFETCH(double, s);
        QFETCH(QList<double>, x);
        QFETCH(int, extraLeading);
        QList<double> y = sampled(x, A, s);
        for (int i = 0; i < extraLeading; ++i)
            y.prepend(50.0 + i); // left over from inner rings: must not be paired
        // The fit changes its start values, so each row works on its own copy of the defaults.
        Start start = FitStartDefaults;
        RecordingSink sink;
        const GaussResult result = gaussFit(x, y, start);
        QVERIFY(result.valid);
        QCOMPARE_LT(std::abs(result.A - A), 1e-9);
        QCOMPARE_LT(std::abs(result.s - s), 1e-9);
        // The samples are exact, so the residual is rounding error only.
        QVERIFY(result.residual >= 0 && result.residual < 1e-20);
        QVERIFY(result.failure.isEmpty());
        // The two-parameter fit must leave the pair of the fixed-amplitude fit alone and store its
        // own result in elements 2 and 3.
        QCOMPARE(start[0], 1.0);
        QCOMPARE(start[1], 0.3);
        QCOMPARE(start[2], result.A);
        QCOMPARE(start[3], result.s);
        QCOMPARE(warningCount(sink), 0);
    }

    void fitsChainTheirStartValues()
    {
        const QList<double> x = range(0.2, 0.2, 9);
        Start start = FitStartDefaults;
        QVERIFY(gaussFit(x, sampled(x, 0.8, 0.4), start).valid);
        QCOMPARE_LT(std::abs(start[2] - 0.8), 1e-12);
        QCOMPARE_LT(std::abs(start[3] - 0.4), 1e-12);
        // This fit begins at the 0.8 and 0.4 left by the one before, and must still reach 0.7 and
        // 0.5 and not stay near its start.
        const GaussResult next = gaussFit(x, sampled(x, 0.7, 0.5), start);
        QVERIFY(next.valid);
        QCOMPARE_LT(std::abs(next.A - 0.7), 1e-9);
        QCOMPARE_LT(std::abs(next.s - 0.5), 1e-9);

        resetFitStart(start);
        QCOMPARE(start, FitStartDefaults);
    }

    void fixedAmplitudeFitRecoversWidth_data()
    {
        QTest::addColumn<double>("A");
        QTest::addColumn<double>("s");
        QTest::addColumn<int>("extraTrailing");
        // A Gaussian blur of sigma pixels has an MTF of width 1 / (pi sigma). Sigma 1.5 gives
        // about 0.212 and sigma 0.8 about 0.398.
        QTest::newRow("unit amplitude") << 1.0 << 1.0 / (3.141592 * 1.5) << 0;
        QTest::newRow("sharp") << 1.0 << 1.0 / (3.141592 * 0.8) << 0;
        QTest::newRow("other amplitude") << 0.5 << 0.25 << 0;
        // The four surplus values stand at the end here, because this fit pairs y with x from the
        // front, unlike gaussFit, which pairs from the back.
        QTest::newRow("y paired index by index") << 1.0 << 0.3 << 4;
    }

    void fixedAmplitudeFitRecoversWidth()
    {
        QFETCH(double, A);
        QFETCH(double, s);
        QFETCH(int, extraTrailing);
        const QList<double> x = ringFrequencies();
        QList<double> y = sampled(x, A, s);
        for (int i = 0; i < extraTrailing; ++i)
            y.append(-3.0);
        // Element 0 is an input that the fit holds fixed, so the row's amplitude goes in here.
        // Elements 2 and 3 get odd values so that a stray write would show.
        Start start = {A, 0.3, 0.77, 0.66};
        const GaussResult result = gaussFitUnit(x, y, start);
        QVERIFY(result.valid);
        QCOMPARE(result.A, A);
        QCOMPARE_LT(std::abs(result.s - s), 1e-9);
        QCOMPARE(start[0], A);
        QCOMPARE(start[1], result.s);
        QCOMPARE(start[2], 0.77); // the two-parameter start values are not touched
        QCOMPARE(start[3], 0.66);
    }

    void lineSpreadFitIgnoresStartValues()
    {
        // 500 positions from -25.0 to 24.9 in steps of 0.1, so the data lie on both sides of the
        // peak, unlike the ring frequencies, which are all positive.
        QList<double> x;
        for (int j = 0; j < 500; ++j)
            x.append((j - 250) / 10.0);
        // With a width of 0.001 the model is zero at every sample except x = 0, so a fit that
        // began here would have almost nothing to follow.
        Start start = {1.0, 0.3, 40.0, 0.001}; // a start the fit must not use
        const GaussResult result = gaussFitLSF(x, sampled(x, 1.0, 0.8), start);
        QVERIFY(result.valid);
        QCOMPARE_LT(std::abs(result.A - 1.0), 1e-9);
        QCOMPARE_LT(std::abs(result.s - 0.8), 1e-9);
        // The start is ignored as input but still overwritten with the result, in the same two
        // elements that gaussFit uses.
        QCOMPARE(start[2], result.A);
        QCOMPARE(start[3], result.s);
        QCOMPARE(start[0], 1.0);
        QCOMPARE(start[1], 0.3);
    }

    void noisyDataStillFits()
    {
        // A measured curve is never exact; the fit must settle all the same.
        const QList<double> x = ringFrequencies();
        QList<double> y = sampled(x, 1.0, 0.35);
        // The fixed seed gives the same noise in each run, between -0.01 and 0.01. The tolerances
        // below are wider than in the exact tests because the noise shifts the best fit itself.
        QRandomGenerator random(5);
        for (double &v : y)
            v += random.bounded(0.02) - 0.01;
        Start start = FitStartDefaults;
        const GaussResult two = gaussFit(x, y, start);
        QVERIFY(two.valid);
        QCOMPARE_LT(std::abs(two.A - 1.0), 0.03);
        QCOMPARE_LT(std::abs(two.s - 0.35), 0.01);
        const GaussResult one = gaussFitUnit(x, y, start);
        QVERIFY(one.valid);
        QCOMPARE_LT(std::abs(one.s - 0.35), 0.01);
    }

    // A blurry lens: the MTF falls to 10 % within the rings, and most rings
    // lie far below the noise floor. From the default start the first step
    // used to overshoot to a width at which the model vanishes at every ring.
    void blurredMtfFits_data()
    {
        QTest::addColumn<double>("psfSigma"); // pixels
        QTest::addColumn<int>("rings");
        // More rings add lower frequencies: 60 rings end at 0.19 and 400 at 0.029. With sigma 5
        // and 60 rings the MTF is only exp(-4.5), about 0.011, even at the lowest frequency.
        for (double sigma : {2.8, 3.0, 3.5, 4.0, 5.0}) {
            for (int rings : {60, 84, 162, 400})
                QTest::addRow("sigma %.1f, %d rings", sigma, rings) << sigma << rings;
        }
    }

    void blurredMtfFits()
    {
        QFETCH(double, psfSigma);
        QFETCH(int, rings);
        const QList<double> f = ringFrequencies(rings);
        // The MTF exp(-pi^2 sigma^2 f^2 / 2) as a Gaussian in f.
        const double s = 1.0 / (3.14159265358979 * psfSigma);
        Start start = FitStartDefaults;
        const GaussResult unit = gaussFitUnit(f, sampled(f, 1.0, s), start);
        QVERIFY2(unit.valid, qPrintable(unit.failure));
        // The error is taken relative to s, because the widths here are small: 0.114 for sigma 2.8
        // and 0.064 for sigma 5.
        QCOMPARE_LT(std::abs(unit.s / s - 1), 1e-9);
        // The square-wave modulation's fit sees 4 / pi times the MTF.
        const double A = 4 / 3.14159265358979;
        // The first fit changed only elements 0 and 1, so this one still begins at the default
        // amplitude and width.
        const GaussResult two = gaussFit(f, sampled(f, A, s), start);
        QVERIFY2(two.valid, qPrintable(two.failure));
        QCOMPARE_LT(std::abs(two.A / A - 1), 1e-9);
        QCOMPARE_LT(std::abs(two.s / s - 1), 1e-9);
    }

    // The fits need as many points above the noise floor as they have
    // parameters (with the amplitude fixed, below it), and say so.
    void pointsAboveTheNoiseFloor_data()
    {
        QTest::addColumn<int>("kind"); // 0 two-parameter, 1 fixed amplitude
        QTest::addColumn<QList<double>>("x");
        QTest::addColumn<QList<double>>("y");
        QTest::addColumn<QString>("failure"); // empty: the fit is valid
        const QList<double> x{0.5, 0.4, 0.3, 0.2, 0.1};
        // Gaussians of amplitude 1: s = 0.05 is 0.14 at x = 0.1 and 3e-4 at
        // x = 0.2; s = 0.08 is 0.044 at x = 0.2 and 9e-4 at x = 0.3.
        QTest::newRow("two: one point above") << 0 << x << sampled(x, 1.0, 0.05) << "1 of its 5 points lie above";
        // With s = 0.08 the points at x = 0.1 (0.46) and x = 0.2 (0.044) lie above the floor: two
        // points for two parameters, which is just enough.
        QTest::newRow("two: two points above") << 0 << x << sampled(x, 1.0, 0.08) << "";
        QTest::newRow("fixed: one point above") << 1 << x << sampled(x, 1.0, 0.05) << "";
        // A value equal to the floor does not count as above it.
        QTest::newRow("fixed: all at the floor") << 1 << x << QList<double>(5, NoiseFloor) << "none of its 5 points";
        // A value equal to the amplitude does not count either: away from x = 0 the model reaches
        // A only for an endless width.
        QTest::newRow("fixed: all at the amplitude") << 1 << x << QList<double>(5, 1.0) << "below the amplitude 1";
        // At x = 0 the model equals A for every width, so this point says nothing about s although
        // its value lies in the usable range.
        QTest::newRow("fixed: the one point above at x = 0")
            << 1 << QList<double>{0.5, 0.4, 0.3, 0.2, 0.0} << QList<double>{0.0, 0.0, 0.0, 0.0, 0.5}
            << "between the noise floor and the amplitude all lie at x = 0";
    }

    void pointsAboveTheNoiseFloor()
    {
        QFETCH(int, kind);
        QFETCH(QList<double>, x);
        QFETCH(QList<double>, y);
        QFETCH(QString, failure);
        Start start = FitStartDefaults;
        const GaussResult result = kind == 0 ? gaussFit(x, y, start) : gaussFitUnit(x, y, start);
        QVERIFY2(result.valid == failure.isEmpty(), qPrintable(result.failure));
        QVERIFY2(result.failure.contains(failure), qPrintable(result.failure));
        // Each refusal in this table has to mention the noise floor, also the one whose expected
        // text speaks of the amplitude.
        if (result.valid)
            QCOMPARE_LT(result.residual, 1e-20);
        else
            QVERIFY2(result.failure.contains(QStringLiteral("noise floor")), qPrintable(result.failure));
    }

    void failedFitIsNotMeasured_data()
    {
        QTest::addColumn<int>("kind"); // 0 two-parameter, 1 fixed amplitude, 2 line spread
        QTest::addColumn<QList<double>>("x");
        QTest::addColumn<QList<double>>("y");
        const QList<double> f = ringFrequencies();
        // A constant is approached by ever larger widths and reached by none, so the fit has no
        // finite best width.
        QList<double> flat(f.size(), 1.0);
        QList<double> blurred; // a star blurred beyond the rings: noise only
        QRandomGenerator random(9);
        for (qsizetype i = 0; i < f.size(); ++i)
            blurred.append(random.bounded(0.002));
        // Here y equals x, so the curve grows with frequency, while a Gaussian centred on 0 can
        // only fall.
        QList<double> rising;
        for (double v : f)
            rising.append(v);
        QList<double> withNan = sampled(f, 1.0, 0.3);
        // One bad sample among 37 must fail the whole fit and not be skipped.
        withNan[7] = std::nan("");
        QList<double> withInf = sampled(f, 1.0, 0.3);
        withInf[3] = INFINITY;

        QTest::newRow("two: flat, width runs off") << 0 << f << flat;
        QTest::newRow("fixed: flat, width runs off") << 1 << f << flat;
        QTest::newRow("two: blurred") << 0 << f << blurred;
        QTest::newRow("fixed: blurred") << 1 << f << blurred;
        QTest::newRow("two: zeros") << 0 << f << QList<double>(f.size(), 0.0);
        QTest::newRow("fixed: zeros") << 1 << f << QList<double>(f.size(), 0.0);
        QTest::newRow("two: rising") << 0 << f << rising;
        QTest::newRow("fixed: rising") << 1 << f << rising;
        QTest::newRow("two: NaN") << 0 << f << withNan;
        QTest::newRow("fixed: NaN") << 1 << f << withNan;
        QTest::newRow("two: infinity") << 0 << f << withInf;
        QTest::newRow("two: empty") << 0 << QList<double>() << QList<double>();
        QTest::newRow("fixed: empty") << 1 << QList<double>() << QList<double>();
        QTest::newRow("two: one point") << 0 << QList<double>{0.5} << QList<double>{0.5};
        // mid(1) leaves 36 values for 37 frequencies. Surplus y values are accepted, but a missing
        // one leaves an x without a partner.
        QTest::newRow("two: y shorter") << 0 << f << sampled(f.mid(1), 1.0, 0.3);
        QTest::newRow("fixed: y shorter") << 1 << f << sampled(f.mid(1), 1.0, 0.3);
        // All samples sit at the peak, where the model is A whatever s is: the amplitude is known,
        // the width is not.
        QTest::newRow("two: all x zero") << 0 << QList<double>(5, 0.0) << QList<double>(5, 1.0);
        QTest::newRow("line spread: flat") << 2 << range(-25, 0.1, 500) << QList<double>(500, 1.0);
    }

    void failedFitIsNotMeasured()
    {
        QFETCH(int, kind);
        QFETCH(QList<double>, x);
        QFETCH(QList<double>, y);
        Start start = {1.0, 0.45, 0.9, 0.44}; // as left by earlier good fits
        RecordingSink sink;
        GaussResult result;
        if (kind == 0)
            result = gaussFit(x, y, start);
        else if (kind == 1)
            result = gaussFitUnit(x, y, start);
        else
            result = gaussFitLSF(x, y, start);
        QVERIFY(!result.valid);
        // Amplitude and width are both -1 in an invalid result, a value that no proper fit of
        // these curves gives.
        QCOMPARE(result.A, -1.0);
        QCOMPARE(result.s, -1.0);
        // The fit gives its reason; the caller, who knows what depends on it, reports.
        QVERIFY(!result.failure.isEmpty());
        QCOMPARE(warningCount(sink), 0);
        // A failed fit resets only what it uses: the fixed-amplitude fit its width, the other two
        // their amplitude and width. The widths 0.45 and 0.44 in the start differ, so a reset of
        // the wrong element would show.
        if (kind == 1) {
            // The extra parentheses keep the preprocessor from splitting the macro arguments at
            // the commas inside the braces.
            QCOMPARE(start, (Start{1.0, 0.3, 0.9, 0.44}));
        } else {
            QCOMPARE(start, (Start{1.0, 0.45, 1.2, 0.3}));
        }
    }

    void failureDoesNotChain()
    {
        // After a channel that cannot be fitted, the next channel starts from the
        // defaults and fits as if nothing had happened.
        const QList<double> f = ringFrequencies();
        Start start = FitStartDefaults;
        RecordingSink sink;
        // Flat data make this fit fail, which has to put the default start back before the next
        // call reads it.
        QVERIFY(!gaussFit(f, QList<double>(f.size(), 1.0), start).valid);
        const GaussResult next = gaussFit(f, sampled(f, 0.9, 0.4), start);
        QVERIFY(next.valid);
        QCOMPARE_LT(std::abs(next.A - 0.9), 1e-9);
        QCOMPARE_LT(std::abs(next.s - 0.4), 1e-9);
    }

    void fixedAmplitudeMustBePositive()
    {
        const QList<double> f = ringFrequencies();
        // With amplitude 0 the model is zero for every width, so there is nothing to fit. The
        // width 0.5 differs from the default 0.3, which makes the reset below visible.
        Start start = {0.0, 0.5, 1.2, 0.3};
        RecordingSink sink;
        const GaussResult result = gaussFitUnit(f, sampled(f, 1.0, 0.3), start);
        QVERIFY(!result.valid);
        QVERIFY2(result.failure.contains("amplitude"), qPrintable(result.failure));
        QCOMPARE(start[1], 0.3);
    }

    void polyfitReproducesPolynomials_data()
    {
        QTest::addColumn<int>("degree");
        QTest::addColumn<int>("points");
        for (int degree = 0; degree <= 5; ++degree) {
            QTest::addRow("degree %d, 31 points", degree) << degree << 31;
            // With degree + 1 points there are as many equations as coefficients, and the
            // polynomial passes through every point.
            QTest::addRow("degree %d, exactly determined", degree) << degree << degree + 1;
        }
    }

    void polyfitReproducesPolynomials()
    {
        QFETCH(int, degree);
        QFETCH(int, points);
        // The seed depends on the row, so each row has its own coefficients, which stay the same
        // from run to run.
        QRandomGenerator random(quint32(degree * 100 + points));
        std::vector<double> coefficients(degree + 1);
        for (double &c : coefficients)
            c = random.bounded(4.0) - 2.0;
        std::vector<double> x, y;
        for (int i = 0; i < points; ++i) {
            // Spreads the points evenly over 0 to 2. A single point, as for degree 0, would divide
            // by zero without max and is moved to 0.7.
            const double v = 2.0 * i / std::max(1, points - 1) + (points == 1 ? 0.7 : 0.0);
            double value = 0, power = 1;
            // Coefficients are ordered from the constant term upwards, so power starts at 1 and
            // gains a factor v per term. polyfit has to return the same order.
            for (double c : coefficients) {
                value += c * power;
                power *= v;
            }
            x.push_back(v);
            y.push_back(value);
        }
        const std::vector<double> fitted = polyfit(x, y, degree);
        QCOMPARE(fitted.size(), coefficients.size());
        for (std::size_t k = 0; k < fitted.size(); ++k)
            QVERIFY2(std::abs(fitted[k] - coefficients[k]) < 1e-7,
                     qPrintable(QStringLiteral("coefficient %1: %2 vs %3").arg(k).arg(fitted[k]).arg(coefficients[k])));
    }

    void polyfitLeastSquaresLine()
    {
        // Pairs of points one above and one below y = 1 + x: the least-squares
        // line is that line.
        const std::vector<double> x{0, 0, 1, 1, 2, 2};
        const std::vector<double> y{0, 2, 1, 3, 2, 4};
        const std::vector<double> fitted = polyfit(x, y, 1);
        QCOMPARE(fitted.size(), std::size_t(2));
        // Index 0 is the intercept and index 1 the slope; both are 1 here.
        QCOMPARE_LT(std::abs(fitted[0] - 1.0), 1e-12);
        QCOMPARE_LT(std::abs(fitted[1] - 1.0), 1e-12);
    }

    void polyfitRejectsMismatchedSizes()
    {
        try {
            // Lists of different length are a caller's error and throw, while data that merely
            // fail to determine the polynomial give an empty result.
            polyfit({1, 2, 3}, {1, 2}, 1);
            QFAIL("no exception");
        } catch (const std::invalid_argument &error) {
            QCOMPARE(QString::fromLatin1(error.what()), QStringLiteral("X and Y vector sizes do not match"));
        }
    }

    void polyfitUndetermined_data()
    {
        QTest::addColumn<std::vector<double>>("x");
        QTest::addColumn<std::vector<double>>("y");
        QTest::addColumn<int>("degree");
        // Degree 5 has six coefficients, and four points cannot fix them.
        QTest::newRow("fewer points than coefficients")
            << std::vector<double>{0, 1, 2, 3} << std::vector<double>{1, 2, 3, 4} << 5;
        // Seven points, but only two distinct x values; a parabola needs three.
        QTest::newRow("repeated abscissae")
            << std::vector<double>{1, 1, 1, 2, 2, 2, 2} << std::vector<double>{1, 2, 3, 4, 5, 6, 7} << 2;
        // Even degree 0 needs one point for its constant.
        QTest::newRow("empty") << std::vector<double>{} << std::vector<double>{} << 0;
        QTest::newRow("negative degree") << std::vector<double>{1, 2} << std::vector<double>{1, 2} << -1;
        QTest::newRow("NaN") << std::vector<double>{0, 1, 2} << std::vector<double>{1, std::nan(""), 3} << 1;
    }

    void polyfitUndetermined()
    {
        QFETCH(std::vector<double>, x);
        QFETCH(std::vector<double>, y);
        QFETCH(int, degree);
        QVERIFY(polyfit(x, y, degree).empty());
    }

    void polyvalEvaluates()
    {
        QCOMPARE(polyval({1, 2}, {0, 1, 2}), (std::vector<double>{1, 3, 5}));
        // At -1 the sum is 0.5 - 1 - 2 = -2.5, at 3 it is 0.5 - 9 + 54 = 45.5.
        QCOMPARE(polyval({0.5, 0, -1, 2}, {-1, 3}), (std::vector<double>{-2.5, 45.5}));
        // Without coefficients the polynomial is zero, and the result still has one value per x.
        QCOMPARE(polyval({}, {1, 2}), (std::vector<double>{0, 0}));
        QVERIFY(polyval({1, 2}, {}).empty());
    }

    void polynomialCurveAppendsUnitAtZero()
    {
        // 30 frequencies of an MTF that is itself a polynomial through (0, 1):
        // the curve reproduces it and ends with the value at frequency 0.
        QList<double> f, mtf;
        // The frequencies fall from 1.9 to 0.16. The cubic is 1 at v = 0, so the added point (0,
        // 1) fits it and the degree-5 fit can reproduce it without error.
        for (int i = 0; i < 30; ++i) {
            const double v = 1.9 - 0.06 * i;
            f.append(v);
            mtf.append(1.0 - 0.9 * v + 0.3 * v * v - 0.04 * v * v * v);
        }
        const std::vector<double> curve = polynomialMtfCurve(f, mtf);
        QCOMPARE(curve.size(), std::size_t(31));
        for (int i = 0; i < 30; ++i)
            QCOMPARE_LT(std::abs(curve[i] - mtf[i]), 1e-9);
        // The added point comes last because the frequencies run from high to low.
        QCOMPARE_LT(std::abs(curve[30] - 1.0), 1e-9);
    }

    void polynomialCurveIsPulledToOne()
    {
        // Five points of a flat 0.8 and the appended (0, 1) determine the degree-5
        // polynomial exactly: it passes through both.
        const QList<double> f{1.0, 0.8, 0.6, 0.4, 0.2};
        const QList<double> mtf(5, 0.8);
        const std::vector<double> curve = polynomialMtfCurve(f, mtf);
        QCOMPARE(curve.size(), std::size_t(6));
        for (int i = 0; i < 5; ++i)
            QCOMPARE_LT(std::abs(curve[i] - 0.8), 1e-9);
        // Without the added point the fit would follow the flat data and give 0.8 here.
        QCOMPARE_LT(std::abs(curve[5] - 1.0), 1e-9);
    }

    void polynomialCurveNeedsSixPoints()
    {
        // Four frequencies and the added point make five, one short of the six coefficients of
        // degree 5.
        QVERIFY(polynomialMtfCurve({1.0, 0.8, 0.6, 0.4}, {0.2, 0.4, 0.6, 0.8}).empty());
        QVERIFY(polynomialMtfCurve({}, {}).empty());
        // fewer MTF values than frequencies
        QVERIFY(polynomialMtfCurve({1.0, 0.8, 0.6, 0.4, 0.2, 0.1}, {0.2, 0.4}).empty());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestCurveFit)
#include "tst_curvefit.moc"
