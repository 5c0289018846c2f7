#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarScene.h"
#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <algorithm>
#include <cmath>

using KalvorTest::SyntheticStar;

namespace {

constexpr double pi = 3.14159265358979323846;

// Fraction of a Gaussian PSF of sigma s on the bright side of a straight edge
// at signed distance d.
double blurredStep(double d, double s)
{
    return 0.5 * (1 + std::erf(d / (s * std::sqrt(2.0))));
}

// A vertical edge at x = edgeX, dark left and bright right, blurred per channel.
cv::Mat straightEdge(int width, int height, double edgeX, const std::array<double, 3> &sigma)
{
    cv::Mat image(height, width, CV_16UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                image.at<cv::Vec3w>(y, x)[c] =
                    cv::saturate_cast<ushort>(std::lround(60000 * blurredStep(x + 0.5 - edgeX, sigma[c])));
        }
    }
    return image;
}

// A straight edge through `through` along the ray at ring angle phi (the
// engine's convention: direction (-sin phi, cos phi)), bright on the side of
// (cos phi, sin phi), blurred by a Gaussian of sigma and integrated over each
// pixel's area as a sensor does (8 x 8 samples per pixel).
cv::Mat integratedEdge(int width, int height, QPointF through, double phi, double sigma)
{
    constexpr int n = 8;
    const double nx = std::cos(phi);
    const double ny = std::sin(phi);
    cv::Mat image(height, width, CV_16UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    sum += blurredStep(nx * (x + (i + 0.5) / n - through.x()) + ny * (y + (j + 0.5) / n - through.y()),
                                       sigma);
            const auto value = cv::saturate_cast<ushort>(std::lround(60000 * sum / (n * n)));
            image.at<cv::Vec3w>(y, x) = cv::Vec3w(value, value, value);
        }
    }
    return image;
}

double sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
}

// The MTF10 (lines per pixel) of a Gaussian edge of sigma seen along the unit
// direction (nx, ny) through the engine's sampling: bilinear interpolation
// between pixel centres acts, averaged over the sample positions, as a tent of
// one pixel per axis (transfer sinc^2 per axis), and integration over the
// pixel's area as a box (sinc per axis). The transfer falls to a tenth where
// found by bisection; twice that in cycles per pixel is lines per pixel.
double expectedEdgeMtf10(double sigma, double nx, double ny, bool integrated)
{
    const int boxes = integrated ? 3 : 2;
    const auto transfer = [&](double f) {
        return std::exp(-2 * pi * pi * sigma * sigma * f * f) * std::pow(std::abs(sinc(f * nx) * sinc(f * ny)), boxes);
    };
    double lo = 0;
    double hi = 0.5;
    for (int i = 0; i < 60; ++i)
        (transfer((lo + hi) / 2) > 0.1 ? lo : hi) = (lo + hi) / 2;
    return 2 * (lo + hi) / 2;
}

bool hasWarningWith(const RecordingSink &sink, const QStringList &words)
{
    for (const auto &[level, text] : sink.messages()) {
        if (level == Log::Warning
            && std::all_of(words.cbegin(), words.cend(), [&](const QString &w) { return text.contains(w); }))
            return true;
    }
    return false;
}

void setUp(SiemensStarAnalyzer &a, const cv::Mat &image)
{
    a.initData();
    a.setImage(QuorImage(image, QuorImage::RGB));
}

} // namespace

class TestSlantedEdge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bilinearSamples()
    {
        cv::Mat image(4, 4, CV_16UC3, cv::Scalar(0, 0, 0));
        image.at<cv::Vec3w>(2, 0) = cv::Vec3w(100, 1000, 7);
        image.at<cv::Vec3w>(2, 1) = cv::Vec3w(300, 3000, 9);
        image.at<cv::Vec3w>(3, 1) = cv::Vec3w(500, 5000, 11);
        SiemensStarAnalyzer a;
        setUp(a, image);
        double r, g, b;
        a.sampleBilinearRGB(0.5, 2.5, QPointF(), r, g, b); // a pixel centre
        QCOMPARE(r, 100.0);
        QCOMPARE(g, 1000.0);
        QCOMPARE(b, 7.0);
        a.sampleBilinearRGB(0.5, 2.0, QPointF(0.5, 0.5), r, g, b); // between pixels 0 and 1 of row 2
        QCOMPARE(g, 2000.0);
        a.sampleBilinearRGB(1.5, 3.0, QPointF(), r, g, b); // between rows 2 and 3 of column 1
        QCOMPARE(g, 4000.0);
        // Outside the image the nearest edge pixel counts.
        a.sampleBilinearRGB(-3.0, 2.5, QPointF(), r, g, b);
        QCOMPARE(g, 1000.0);
        a.sampleBilinearRGB(1.5, 40.0, QPointF(), r, g, b);
        QCOMPARE(g, 5000.0);
    }

    void lineFit()
    {
        QCOMPARE(SiemensStarAnalyzer::lineFitValue({1, 2, 3, 4, 5, 6, 7, 8, 9}), 5.0);
        // Nine values: the mean, whatever the slope.
        const QList<double> window{3, 9, 1, 4, 4, 0, 2, 8, 5};
        QCOMPARE_LT(std::abs(SiemensStarAnalyzer::lineFitValue(window) - 36.0 / 9), 1e-12);
        // y = 2k + 1 at k = 5 for a shorter window.
        QCOMPARE_LT(std::abs(SiemensStarAnalyzer::lineFitValue({3, 5, 7, 9}) - 11.0), 1e-12);
    }

    void lineSpread()
    {
        SiemensStarAnalyzer a;
        a.sleProfile1 = {3.0, 5.7};
        a.sleProfile2 = {3.0, 5.7, 3.0};
        a.getLSF();
        QCOMPARE(a.lsf1.size(), 2);
        QCOMPARE(a.lsf1[0], 0.0);
        QCOMPARE_LT(std::abs(a.lsf1[1] - 2.7), 1e-12);
        QCOMPARE(a.lsfMax1, 2);
        QCOMPARE(a.lsf2.size(), 2); // the copy's extra value takes no part

        a.sleProfile1.clear();
        a.sleProfile2.clear();
        a.getLSF();
        QVERIFY(a.lsf1.isEmpty());
        QVERIFY(a.lsf2.isEmpty());
        QCOMPARE(a.lsfMax1, -1);
        QCOMPARE(a.lsfMax2, -1);
    }

    // Base-wave way across a straight edge: 40-pixel horizontal segments
    // below the centre, crossing the vertical edge in their middle.
    void straightEdgeMtf10()
    {
        const std::array<double, 3> sigma{1.5, 2.0, 2.5};
        SiemensStarAnalyzer a;
        setUp(a, straightEdge(200, 160, 100.3, sigma));
        a.center = QPointF(100.3, 40);
        a.sleAngle1 = 3300; // 330 degrees: right of the ray below the centre
        a.sleAngle2 = 300;  // 30 degrees: left of it
        a.sleRings = 5;
        a.sampleSLELines(44); // radius 40
        QCOMPARE(a.sleProfile1.size(), 500);
        QCOMPARE(a.sleProfile2.size(), 501);
        QCOMPARE(a.sleCircleProfiles.size(), 5);
        QCOMPARE_LT(std::abs(a.sleLength - 40.0), 1e-3);
        // The ends of the first segment, on the two rays at radius 40.
        QCOMPARE_LT(std::abs(a.slePoint1.x() - (100.3 + 40 * std::sin(pi / 6))), 1e-3);
        QCOMPARE_LT(std::abs(a.slePoint1.y() - (40 + 40 * std::cos(pi / 6))), 1e-3);
        QCOMPARE_LT(std::abs(a.slePoint2.x() - (100.3 - 40 * std::sin(pi / 6))), 1e-3);

        // The mean of the five profiles, and its copy smoothed by the mean of
        // nine values but for four values at either end, with the first value
        // once more at its end.
        for (int j = 0; j < 500; ++j) {
            double sum = 0;
            for (const QList<double> &profile : a.sleCircleProfiles)
                sum += profile[j];
            QCOMPARE_LT(std::abs(a.sleProfile1[j] - sum / 5), 1e-9);
            double nine = 0;
            for (int k = j - 4; k <= j + 4; ++k)
                nine += k >= 0 && k < 500 ? a.sleProfile1[k] : 0.0;
            const double smoothed = j >= 4 && j <= 495 ? nine / 9 : a.sleProfile1[j];
            QVERIFY2(std::abs(a.sleProfile2[j] - smoothed) < 1e-6, qPrintable(QString::number(j)));
        }
        QCOMPARE(a.sleProfile2[500], a.sleProfile1[0]);
        // A sigma (25 samples) from the edge, where the profile bends most,
        // the smoothing changes it.
        QCOMPARE_GT(std::abs(a.sleProfile2[225] - a.sleProfile1[225]), 30);
        a.getLSF();
        a.getSLEMTF(a.lsf1);
        // The caller doubles cycles per pixel into lines per pixel.
        const double expected = SyntheticStar::analyticMtf10(sigma[1]);
        const double measured = 2 * a.data->sleMtf10;
        QVERIFY2(std::abs(measured / expected - 1) < 0.03, qPrintable(QString("%1 vs %2").arg(measured).arg(expected)));
        QCOMPARE(a.lsfGauss.size(), a.lsf1.size());
        QVERIFY(a.data->sleGauss.s > 0);
        QVERIFY(a.lsfGaussMax > 0.9 && a.lsfGaussMax < 1.1);
        QVERIFY(a.sleLines.isEmpty());
        QCOMPARE(a.sleCirclePoint, QPointF(-1, -1));
    }

    // Base-wave way across the edges of a star blurred by a sigma of 1.5
    // pixels. The line runs from the centre of a bright sector to the centre
    // of the next dark one, so its length grows with the radius: at the outer
    // ring of a 42-ring measurement (radius 38) it is 3.3 pixels long, less
    // than the edge is wide, and nothing may be reported for it; at radius
    // 146 (12.7 pixels) the edge has room and its MTF10 is the Gaussian's.
    void starEdgeAgainstGaussian_data()
    {
        QTest::addColumn<int>("ring");
        QTest::addColumn<bool>("measured");
        QTest::newRow("outer ring of 42: radius 38") << 42 << false;
        QTest::newRow("radius 56") << 60 << false;
        QTest::newRow("radius 146") << 150 << true;
    }

    void starEdgeAgainstGaussian()
    {
        QFETCH(int, ring);
        QFETCH(bool, measured);
        const double sigma = StarScene::edgeStar().sigma[1];
        SiemensStarAnalyzer a;
        RecordingSink sink;
        StarScene::measureEdgeStar(a, ring);
        const double rho = ring - 5 + 1;
        QCOMPARE_LT(std::abs(a.sleLength - 2 * rho * std::sin(2.5 * pi / 180)), 1e-3);

        // The line crosses the edge at right angles: along the tangent at 5 degrees.
        const double expected = expectedEdgeMtf10(sigma, std::cos(pi / 36), std::sin(pi / 36), false);
        const double expectedSigma = std::sqrt(sigma * sigma + 1.0 / 6); // the tent's variance is 1/6
        if (measured) {
            QCOMPARE(a.data->sleOutcome, SiemensStarData::SleOutcome::Measured);
            const double mtf10 = 2 * a.data->sleMtf10;
            QVERIFY2(std::abs(mtf10 / expected - 1) < 0.02, qPrintable(QString("%1 vs %2").arg(mtf10).arg(expected)));
            QVERIFY2(std::abs(a.data->sleEdgeSigma / expectedSigma - 1) < 0.03,
                     qPrintable(QString("%1 vs %2").arg(a.data->sleEdgeSigma).arg(expectedSigma)));
            QVERIFY(!hasWarningWith(sink, {"not measured"}));
        } else {
            QCOMPARE(a.data->sleMtf10, -1.0);
            QCOMPARE(a.data->sleOutcome, SiemensStarData::SleOutcome::EdgeWiderThanLine);
            QVERIFY(hasWarningWith(sink, {"sampling line", "MTF10", "not measured"}));
            // The spectrum stays for inspection; only the number is withheld.
            QVERIFY(a.data->sleSpectrum[0] > 0);
        }
    }

    // A straight edge 5 degrees off the vertical, integrated over the pixel
    // area, crossed at right angles by lines of 40 and of 4 pixels.
    void integratedStraightEdge_data()
    {
        QTest::addColumn<double>("halfAngle"); // tenths of a degree either side of the edge's ray
        QTest::addColumn<bool>("measured");
        QTest::newRow("40-pixel line") << 300.0 << true;
        QTest::newRow("4-pixel line") << std::asin(2.0 / 40) * 1800 / pi << false;
    }

    void integratedStraightEdge()
    {
        QFETCH(double, halfAngle);
        QFETCH(bool, measured);
        const double sigma = 1.5;
        const double phi = 5 * pi / 180; // ring angle of the edge's ray
        const QPointF center(100.3, 30);
        static const cv::Mat image = integratedEdge(200, 160, center, phi, sigma);
        SiemensStarAnalyzer a;
        setUp(a, image);
        a.center = center;
        a.sleAngle1 = 50 - halfAngle;
        a.sleAngle2 = 50 + halfAngle;
        a.sleRings = 5;
        a.sampleSLELines(44); // radius 40
        a.getLSF();
        a.getSLEMTF(a.lsf1);
        QCOMPARE_LT(std::abs(a.sleLength - 80 * std::sin(halfAngle * pi / 1800)), 1e-3);
        if (measured) {
            const double expected = expectedEdgeMtf10(sigma, std::cos(phi), std::sin(phi), true);
            const double mtf10 = 2 * a.data->sleMtf10;
            QVERIFY2(std::abs(mtf10 / expected - 1) < 0.02, qPrintable(QString("%1 vs %2").arg(mtf10).arg(expected)));
            QCOMPARE(a.data->sleOutcome, SiemensStarData::SleOutcome::Measured);
        } else {
            QCOMPARE(a.data->sleMtf10, -1.0);
            QCOMPARE(a.data->sleOutcome, SiemensStarData::SleOutcome::EdgeWiderThanLine);
        }
    }

    // Circle way on the star's outer edge: radial segments at the centres of
    // the white sectors from radius 130 to 170 cross the edge at 150.
    void starOuterEdgeMtf10()
    {
        const double R = 150;
        const double s = 2.5;
        SyntheticStar star;
        star.cycles = 16;
        star.centerX = 200.4;
        star.centerY = 199.8;
        // White sector centres at 10 + 22.5 k degrees of ring angle.
        star.phase = 4.375 * pi / 180;
        star.sigma = {s, s, s};
        cv::Mat image = star.render();
        // The generator cuts the outer edge sharply; blur the cut the same way.
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                const double r = std::hypot(x + 0.5 - star.centerX, y + 0.5 - star.centerY);
                const double outside = blurredStep(r - R, s);
                auto &p = image.at<cv::Vec3w>(y, x);
                for (int c = 0; c < 3; ++c)
                    p[c] = cv::saturate_cast<ushort>(std::lround(p[c] * (1 - outside) + 30000 * outside));
            }
        }
        SiemensStarAnalyzer a;
        setUp(a, image);
        a.center = QPointF(star.centerX, star.centerY);
        a.cSLEStep = 22.5;
        a.cSLEMax = 360;
        a.cSLEOffset = 10;
        a.sampleSLECircle(150, 170); // rings 130 ... 170
        QCOMPARE(a.sleLines.size(), 16);
        QCOMPARE(a.sleCircleProfiles.size(), 16);
        a.getLSF();
        a.getSLEMTF(a.lsf1);
        const double expected = SyntheticStar::analyticMtf10(s);
        const double measured = 2 * a.data->sleMtf10;
        QVERIFY2(std::abs(measured / expected - 1) < 0.03, qPrintable(QString("%1 vs %2").arg(measured).arg(expected)));
        // The drawn circle passes three sigmas inside the edge.
        const double radius = std::hypot(a.sleCirclePoint.x() - star.centerX, a.sleCirclePoint.y() - star.centerY);
        QVERIFY2(std::abs(radius - (R - 3 * s)) < 0.5, qPrintable(QString::number(radius)));
    }

    void circleSegments()
    {
        cv::Mat image = straightEdge(300, 300, 150.3, {2, 2, 2});
        SiemensStarAnalyzer a;
        setUp(a, image);
        a.center = QPointF(150, 150);
        a.cSLEStep = 1.5;
        a.cSLEMax = 90;
        a.cSLEOffset = 10;
        a.sampleSLECircle(42, 60); // rings 24 ... 60
        QCOMPARE(a.sleLines.size(), 60);
        const auto angleOf = [&](const cv::Vec4f &line) {
            return std::atan2(-(line[2] - 150.0), line[3] - 150.0) * 180 / pi; // ring angle of the outer end
        };
        QCOMPARE_LT(std::abs(angleOf(a.sleLines.first()) - 10.0), 1e-3);
        QCOMPARE_LT(std::abs(angleOf(a.sleLines.last()) - 98.5), 1e-3);
        QCOMPARE_LT(std::abs(std::hypot(a.sleLines[0][0] - 150.0, a.sleLines[0][1] - 150.0) - 24), 1e-3);
        QCOMPARE_LT(std::abs(std::hypot(a.sleLines[0][2] - 150.0, a.sleLines[0][3] - 150.0) - 60), 1e-3);

        // More than 100 rings apart: from 50 rings inside to 50 outside the ring.
        a.cSLEMax = 3;
        a.sampleSLECircle(42, 160);
        QCOMPARE(a.sleLines.size(), 2);
        const cv::Vec4f line = a.sleLines.first();
        QCOMPARE_LT(std::abs(std::hypot(line[2] - 150.0, line[3] - 150.0) - 92), 1e-3);
        // Ring -8: eight rings on the opposite side of the centre.
        QCOMPARE_LT(std::abs(std::hypot(line[0] - 150.0, line[1] - 150.0) - 8), 1e-3);
        QVERIFY((line[0] - 150.0) * (line[2] - 150.0) + (line[1] - 150.0) * (line[3] - 150.0) < 0);
    }

    // Each profile spans the full scale by its own extremes, however much
    // contrast its neighbours have.
    void profilesScaledByTheirOwnExtremes()
    {
        cv::Mat image = straightEdge(300, 300, 150.3, {2, 2, 2});
        // Lower contrast in the lower half: 20000 ... 30000.
        for (int y = 150; y < 300; ++y) {
            for (int x = 0; x < 300; ++x) {
                auto &p = image.at<cv::Vec3w>(y, x);
                for (int c = 0; c < 3; ++c)
                    p[c] = ushort(20000 + p[c] / 6);
            }
        }
        SiemensStarAnalyzer a;
        setUp(a, image);
        a.center = QPointF(110, 150);
        a.cSLEStep = 30;
        a.cSLEMax = 360;
        a.cSLEOffset = 240;        // first segment up and to the right, across the edge
        a.sampleSLECircle(30, 70); // rings -10 ... 70
        QVERIFY(a.sleCircleProfiles.size() >= 2);
        for (const QList<double> &profile : a.sleCircleProfiles) {
            QCOMPARE(*std::min_element(profile.cbegin(), profile.cend()), 0.0);
            QCOMPARE_LT(std::abs(*std::max_element(profile.cbegin(), profile.cend()) - 65534.0), 1e-6);
        }
    }

    void nothingToMeasure()
    {
        cv::Mat flat(100, 100, CV_16UC3, cv::Scalar(20000, 20000, 20000));
        SiemensStarAnalyzer a;
        setUp(a, flat);
        a.center = QPointF(50, 50);

        // Equal extremes: no profile to scale.
        a.cSLEStep = 10;
        a.cSLEMax = 90;
        a.cSLEOffset = 0;
        a.sampleSLECircle(20, 30);
        QVERIFY(a.sleCircleProfiles.isEmpty());
        QVERIFY(a.sleProfile1.isEmpty());
        QVERIFY(a.sleProfile2.isEmpty());
        a.getLSF();
        QCOMPARE(a.lsfMax1, -1);
        a.getSLEMTF(a.lsf1);
        QCOMPARE(a.data->sleMtf10, -1.0);
        QVERIFY(a.data->lsfX.isEmpty());
        QVERIFY(a.lsfGauss.isEmpty());

        // Zero segments: a range below one step, or no rings.
        a.cSLEMax = 5;
        a.sampleSLECircle(20, 30);
        QVERIFY(a.sleLines.isEmpty());
        QVERIFY(a.sleProfile1.isEmpty());
        a.sleRings = 0;
        a.sleAngle1 = 100;
        a.sleAngle2 = 200;
        a.sampleSLELines(20);
        QVERIFY(a.sleProfile1.isEmpty());
        a.cSLEStep = 0;
        a.sampleSLECircle(20, 30);
        QVERIFY(a.sleLines.isEmpty());
    }

    void spectrumWithoutCrossing()
    {
        // A single spike has a flat spectrum, which never falls to a tenth.
        SiemensStarAnalyzer a;
        a.initData();
        a.sleLength = 40;
        QList<double> lsf(500, 0.0);
        lsf[250] = 3.0;
        a.getSLEMTF(lsf);
        QCOMPARE(a.data->sleMtf10, -1.0);
        QCOMPARE(a.data->lsfY[250], 1.0);
        QCOMPARE(a.data->lsfX[0], -25.0);
        QCOMPARE_LT(std::abs(a.data->sleSpectrumTenth - 0.1), 1e-12);

        // Two equal peaks: the first one wins.
        lsf[100] = 3.0;
        a.getSLEMTF(lsf);
        QCOMPARE(a.data->lsfX[100], 0.0);
    }

    void spectrumCrossingInterpolates()
    {
        // A Gaussian LSF of sigma 10 samples over a 50-pixel segment: its
        // transform falls to a tenth at sqrt(2 ln 10) / (2 pi 10) cycles per
        // sample, i.e. that times 500 / 50 cycles per pixel.
        SiemensStarAnalyzer a;
        a.initData();
        a.sleLength = 50;
        QList<double> lsf(500);
        for (int j = 0; j < 500; ++j)
            lsf[j] = std::exp(-(j - 250.0) * (j - 250.0) / (2 * 100.0));
        a.getSLEMTF(lsf);
        const double expected = std::sqrt(2 * std::log(10.0)) / (2 * pi * 10) * 500 / 50;
        QVERIFY2(std::abs(a.data->sleMtf10 / expected - 1) < 1e-3,
                 qPrintable(QString("%1 vs %2").arg(a.data->sleMtf10).arg(expected)));
        // The fit's abscissa counts tens of samples: sigma 1.
        QCOMPARE_LT(std::abs(a.data->sleGauss.s - 1.0), 1e-6);
        QCOMPARE_LT(std::abs(a.data->sleGauss.A - 1.0), 1e-6);
        QCOMPARE(a.data->lsfAxis[2047], 500.0 / 2048 * 2047);
        QCOMPARE(a.data->sleFrequencyAxis[1], 500.0 / 32768);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestSlantedEdge)
#include "tst_slantededge.moc"
