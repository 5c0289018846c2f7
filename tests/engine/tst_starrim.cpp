#include "support/TestMain.h"

#include "StarScene.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarRim.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using KalvorTest::SyntheticStar;

Q_DECLARE_METATYPE(SyntheticStar)

namespace {

// The rim of a chart turned by a degrees about one axis and b about the
// other, seen from far off, is an ellipse of axes R and R cos a cos b: its
// elliptic part spans 2 (1 - c) / (1 + c) of the mean radius, c = cos a cos b.
double weakPerspectiveEllipticity(double a, double b)
{
    const double c = std::cos(a * M_PI / 180) * std::cos(b * M_PI / 180);
    return 2 * (1 - c) / (1 + c);
}

double directionAngle(int d)
{
    return 2 * M_PI * d / StarRim::Directions;
}

} // namespace

class TestStarRim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rimOfRenderedStars_data()
    {
        QTest::addColumn<SyntheticStar>("star");
        QTest::addColumn<double>("ellipticity");
        QTest::newRow("upright") << StarScene::tiltedStar(0, 0, 150, 1.5) << 0.0;
        QTest::newRow("tilted 5 and 3 degrees")
            << StarScene::tiltedStar(5, 3, 150, 1.5) << weakPerspectiveEllipticity(5, 3);
        QTest::newRow("tilted 15 and 8 degrees")
            << StarScene::tiltedStar(15, 8, 150, 1.5) << weakPerspectiveEllipticity(15, 8);
        SyntheticStar sharp = StarScene::tiltedStar(-12, 4, 90, 0.6);
        sharp.cycles = 72;
        QTest::newRow("72 cycles, sharp, tilted the other way") << sharp << weakPerspectiveEllipticity(12, 4);
    }

    // The rim where the chart's rim circle lands in the image, in every
    // direction; its elliptic part that of the tilt.
    void rimOfRenderedStars()
    {
        QFETCH(SyntheticStar, star);
        QFETCH(double, ellipticity);
        const cv::Mat rgb = StarScene::sensorImage(star);
        const StarRim rim =
            StarRim::measure(rgb, {star.centerX, star.centerY}, 0.5 * star.outerRadius, 1.4 * star.outerRadius);
        QCOMPARE(rim.cycles, star.cycles);
        QVERIFY(rim.isComplete());
        double smallest = 1e9;
        for (int d = 0; d < StarRim::Directions; ++d) {
            const double expected = StarScene::rimDistance(star, directionAngle(d));
            smallest = std::min(smallest, expected);
            QVERIFY2(
                std::abs(rim.radius[d] - expected) < 1.0,
                qPrintable(
                    QString("direction %1: rim at %2, the chart's rim at %3").arg(d).arg(rim.radius[d]).arg(expected)));
        }
        QCOMPARE_LT(std::abs(rim.smallest() - smallest), 1.0);
        QCOMPARE_LT(std::abs(rim.ellipticity() - ellipticity), 0.002);
    }

    // A thin dark circle across the sectors, as printed charts carry, and
    // text beside the star do not move the rim.
    void linesAcrossTheSectorsKeepTheRim()
    {
        const SyntheticStar star = StarScene::tiltedStar(0, 0, 120, 1.2);
        cv::Mat rgb = StarScene::sensorImage(star);
        const cv::Point centre(int(star.centerX * 16), int(star.centerY * 16));
        cv::circle(rgb, centre, 70 * 16, cv::Scalar::all(0), 2, cv::LINE_AA, 4);
        cv::putText(rgb, "36", cv::Point(int(star.centerX) + 100, int(star.centerY) - 100), cv::FONT_HERSHEY_SIMPLEX,
                    0.6, cv::Scalar::all(0), 2);
        const StarRim rim = StarRim::measure(rgb, {star.centerX, star.centerY}, 40, 160);
        QVERIFY(rim.isComplete());
        for (int d = 0; d < StarRim::Directions; ++d)
            QVERIFY2(std::abs(rim.radius[d] - 120) < 1.0,
                     qPrintable(QString("direction %1: %2").arg(d).arg(rim.radius[d])));
    }

    void noRim_data()
    {
        QTest::addColumn<cv::Mat>("rgb");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("inner");
        QTest::addColumn<double>("outer");
        const SyntheticStar star = StarScene::tiltedStar(0, 0, 80, 1.5);
        const cv::Mat rgb = StarScene::sensorImage(star);
        const QPointF c(star.centerX, star.centerY);
        QTest::newRow("flat") << cv::Mat(200, 200, CV_16UC3, cv::Scalar::all(30000)) << QPointF(100, 100) << 20.0
                              << 90.0;
        QTest::newRow("rim beyond the search") << rgb << c << 20.0 << 70.0;
        SyntheticStar filling = star;
        filling.outerRadius = -1;
        QTest::newRow("star to the image's edges") << StarScene::sensorImage(filling) << c << 20.0 << 300.0;
        QTest::newRow("centre outside") << rgb << QPointF(-3, 50) << 20.0 << 90.0;
        QTest::newRow("centre not a number") << rgb << QPointF(qQNaN(), 50) << 20.0 << 90.0;
        QTest::newRow("radii out of order") << rgb << c << 90.0 << 20.0;
        QTest::newRow("grey image") << cv::Mat(200, 200, CV_16UC1, cv::Scalar(100)) << c << 20.0 << 90.0;
        QTest::newRow("8-bit image") << cv::Mat(200, 200, CV_8UC3, cv::Scalar::all(100)) << c << 20.0 << 90.0;
        QTest::newRow("empty") << cv::Mat() << c << 20.0 << 90.0;
    }

    // Whatever the input, no rim rather than a made-up one.
    void noRim()
    {
        QFETCH(cv::Mat, rgb);
        QFETCH(QPointF, centre);
        QFETCH(double, inner);
        QFETCH(double, outer);
        const StarRim rim = StarRim::measure(rgb, {centre.x(), centre.y()}, inner, outer);
        QVERIFY(!rim.isFound());
        QVERIFY(std::isnan(rim.smallest()));
        QVERIFY(std::isnan(rim.ellipticity()));
    }

    // A rim cut off by the image's edge in some directions is found in the
    // others; it is not complete, so its roundness is not told.
    void rimCutByTheImage()
    {
        SyntheticStar star = StarScene::tiltedStar(0, 0, 100, 1.5);
        star.centerX = 60.3;
        const StarRim rim = StarRim::measure(StarScene::sensorImage(star), {star.centerX, star.centerY}, 30, 140);
        QVERIFY(rim.isFound());
        QVERIFY(!rim.isComplete());
        QCOMPARE_LT(std::abs(rim.smallest() - 100), 1.0);
        QVERIFY(std::isnan(rim.ellipticity()));
        // Toward the edge (direction 36 points to -x) the image ends first.
        QVERIFY(std::isnan(rim.radius[36]));
    }

    void measurementTellsItsRings_data()
    {
        QTest::addColumn<SyntheticStar>("star");
        QTest::addColumn<int>("rings"); // 0: the whole rings inside the chart's rim, less 3 pixels
        QTest::addColumn<bool>("notRound");
        const SyntheticStar upright = StarScene::tiltedStar(0, 0, 120, 1.5);
        QTest::newRow("upright, rings inside") << upright << 110 << false;
        QTest::newRow("upright, rings past the rim") << upright << 125 << false;
        const SyntheticStar slight = StarScene::tiltedStar(5, 3, 150, 1.5);
        QTest::newRow("5 and 3 degrees, rings to the mean rim") << slight << 150 << false;
        QTest::newRow("5 and 3 degrees, rings inside") << slight << 0 << false;
        QTest::newRow("15 and 8 degrees, rings inside") << StarScene::tiltedStar(15, 8, 150, 1.5) << 0 << true;
    }

    // The measurement tells which of its rings reach past the chart's rim in
    // some direction (bilinear samples read a pixel further), and whether the
    // star is round around its centre.
    void measurementTellsItsRings()
    {
        QFETCH(SyntheticStar, star);
        QFETCH(int, rings);
        QFETCH(bool, notRound);
        double smallest = 1e9;
        for (int k = 0; k < 3600; ++k)
            smallest = std::min(smallest, StarScene::rimDistance(star, 2 * M_PI * k / 3600));
        if (rings == 0)
            rings = int(std::floor(smallest - 3));
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, StarScene::sensorImage(star));
        MeasureOptions options;
        options.ringCount = rings;
        options.roiHalf = 30;
        const QPointF centre(star.centerX, star.centerY);
        QCOMPARE(analyzer.measureAt(centre, options), MeasureStatus::Measured);
        const RimFindings &found = analyzer.rimFindings;

        constexpr double bilinearReach = 1.0;
        const int firstOff = int(std::floor(smallest - bilinearReach)) + 1;
        if (firstOff > rings) {
            QCOMPARE(found.firstRingOffStar, -1);
        } else {
            QVERIFY2(std::abs(found.firstRingOffStar - firstOff) <= 1,
                     qPrintable(QString("first ring off the star %1, from the chart's rim %2")
                                    .arg(found.firstRingOffStar)
                                    .arg(firstOff)));
        }
        QCOMPARE_LT(std::abs(found.smallestRadius - smallest), 1.0);
        QCOMPARE(found.starNotRound(), notRound);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStarRim)
#include "tst_starrim.moc"
