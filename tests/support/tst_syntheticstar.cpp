#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <cmath>

using KalvorTest::SyntheticStar;

// The accuracy tests of the engine are only as good as this generator: check it
// against properties that follow from the geometry alone.
class TestSyntheticStar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void complementSumsToOne_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("sigma");
        QTest::newRow("centre") << 200.0 << 200.0 << 1.5;
        QTest::newRow("near centre") << 203.2 << 198.7 << 2.0;
        QTest::newRow("mid") << 260.5 << 170.5 << 1.0;
        QTest::newRow("far") << 395.5 << 30.5 << 3.0;
    }

    // A star and its negative (rotated by one sector) together cover the plane.
    void complementSumsToOne()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, sigma);
        SyntheticStar star;
        SyntheticStar negative = star;
        negative.phase = M_PI / star.cycles;
        QCOMPARE_LT(std::abs(star.coverage(x, y, sigma) + negative.coverage(x, y, sigma) - 1.0), 1e-9);
    }

    void sharpStarIsBinary()
    {
        SyntheticStar star;
        // Middle of a bright and of a dark sector, far from any edge.
        const double r = 100;
        const double bright = (0.5) * M_PI / star.cycles;
        const double dark = (1.5) * M_PI / star.cycles;
        QVERIFY(star.coverage(200 + r * std::cos(bright), 200 + r * std::sin(bright), 0.05) > 1 - 1e-9);
        QVERIFY(star.coverage(200 + r * std::cos(dark), 200 + r * std::sin(dark), 0.05) < 1e-9);
    }

    void fundamentalFollowsGaussianMtf_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("sigma");
        QTest::newRow("r60 s1.5") << 60.0 << 1.5;
        QTest::newRow("r80 s2") << 80.0 << 2.0;
        QTest::newRow("r120 s1") << 120.0 << 1.0;
    }

    // On a circle the blurred square wave's fundamental has the amplitude
    // 2/pi * MTF(f): the relation every ring measurement relies on. (Close to
    // the centre, r < 20 sigma, the curvature of the sectors adds a percent.)
    void fundamentalFollowsGaussianMtf()
    {
        QFETCH(double, radius);
        QFETCH(double, sigma);
        SyntheticStar star;
        const int n = 3600;
        double re = 0, im = 0;
        for (int k = 0; k < n; ++k) {
            const double t = 2 * M_PI * k / n;
            const double v = star.coverage(200 + radius * std::cos(t), 200 + radius * std::sin(t), sigma);
            re += v * std::cos(star.cycles * t);
            im += v * std::sin(star.cycles * t);
        }
        const double amplitude = 2 * std::hypot(re, im) / n;
        const double f = star.cycles / (M_PI * radius);
        const double expected = 2 / M_PI * SyntheticStar::analyticMtf(sigma, f);
        QVERIFY2(std::abs(amplitude / expected - 1) < 2e-3,
                 qPrintable(QString("amplitude %1 expected %2").arg(amplitude).arg(expected)));
    }

    void renderedPixelsArePointSamples()
    {
        SyntheticStar star;
        star.width = 64;
        star.height = 48;
        star.centerX = 30.25;
        star.centerY = 20.75;
        star.sigma = {1.0, 1.5, 2.0};
        const cv::Mat image = star.render();
        QCOMPARE(image.type(), CV_16UC3);
        QCOMPARE(image.cols, 64);
        for (int c = 0; c < 3; ++c) {
            const double expected = star.white * star.coverage(40.5, 11.5, star.sigma[c]);
            QCOMPARE_LE(std::abs(image.at<cv::Vec3w>(11, 40)[c] - expected), 0.5);
        }
    }
};

KALVOR_TEST_GUILESS_MAIN(TestSyntheticStar)
#include "tst_syntheticstar.moc"
