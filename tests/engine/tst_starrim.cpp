#include "support/TestMain.h"

#include "StarScene.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarRim.h"
#include "support/CameraChart.h"
#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>
#include <tuple>

using KalvorTest::CameraChart;
using KalvorTest::ChartPsf;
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

// The smallest distance from the star's centre to the chart's rim.
// How far inside the rim rings stay clear of its blurred edge: a stencil's
// reach and three sigma of the edge, which the blur and the pixel aperture
// (variance 1/12) widen.
double clearOfEdge(const SyntheticStar &star, double stencilReach)
{
    return stencilReach + 3 * std::sqrt(star.sigma[1] * star.sigma[1] + 1.0 / 12);
}

double smallestRim(const SyntheticStar &star)
{
    double smallest = 1e9;
    for (int k = 0; k < 3600; ++k)
        smallest = std::min(smallest, StarScene::rimDistance(star, 2 * M_PI * k / 3600));
    return smallest;
}

// The sensor image of a tilted star, rendered once per test program.
const cv::Mat &tiltedImage(double aboutX, double aboutY, double radius, double sigma)
{
    static std::map<std::tuple<double, double, double, double>, cv::Mat> images;
    cv::Mat &image = images[{aboutX, aboutY, radius, sigma}];
    if (image.empty())
        image = StarScene::sensorImage(StarScene::tiltedStar(aboutX, aboutY, radius, sigma));
    return image;
}

// The measurement at the star's centre with that many rings.
SiemensStarAnalyzer measuredAt(const SyntheticStar &star, const cv::Mat &rgb, int rings,
                               NFactorRule rule = NFactorRule::OutermostRing)
{
    SiemensStarAnalyzer analyzer;
    StarScene::load(analyzer, rgb);
    MeasureOptions options;
    options.ringCount = rings;
    options.roiHalf = 30;
    options.nFactorRule = rule;
    analyzer.measureAt(QPointF(star.centerX, star.centerY), options);
    return analyzer;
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

    void rimOfSteeplyTiltedStars_data()
    {
        QTest::addColumn<double>("aboutX");
        QTest::addColumn<double>("aboutY");
        QTest::newRow("50 degrees about x") << 50.0 << 0.0;
        QTest::newRow("55 degrees about y") << 0.0 << 55.0;
        QTest::newRow("40 and 35 degrees") << 40.0 << 35.0;
    }

    // Seen at a steep tilt, the sectors along a circle run up to 1/cos of
    // the tilt faster than the star's count on one axis: read across that
    // spread, every direction's rim lies where the chart's does, and its
    // ellipse is the tilt's.
    void rimOfSteeplyTiltedStars()
    {
        QFETCH(double, aboutX);
        QFETCH(double, aboutY);
        const SyntheticStar star = StarScene::tiltedStar(aboutX, aboutY, 150, 1.0);
        const double spread = 1 / (std::cos(aboutX * M_PI / 180) * std::cos(aboutY * M_PI / 180));
        const StarRim rim = StarRim::measure(tiltedImage(aboutX, aboutY, 150, 1.0), {star.centerX, star.centerY},
                                             0.3 * star.outerRadius, 1.4 * star.outerRadius, star.cycles, spread);
        QVERIFY(rim.isComplete());
        // A direction's window spans 20 degrees, over which the rim of a
        // steep tilt turns by a tenth: where it turns fastest, the window's
        // rim lies a pixel or two from the middle's. The smallest, which
        // bounds the rings, lies where it turns least.
        QCOMPARE_LT(std::abs(rim.smallest() - smallestRim(star)), 1.0);
        for (int d = 0; d < StarRim::Directions; ++d) {
            const double expected = StarScene::rimDistance(star, directionAngle(d));
            QVERIFY2(
                std::abs(rim.radius[d] - expected) < 3.0,
                qPrintable(
                    QString("direction %1: rim at %2, the chart's rim at %3").arg(d).arg(rim.radius[d]).arg(expected)));
        }
        QCOMPARE_LT(std::abs(rim.ellipticity() - weakPerspectiveEllipticity(aboutX, aboutY)), 0.02);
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

    void rimPastALensZero_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("defocus");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<double>("offset");
        // A defocus disc of radius R has its first zero at 0.61 / R cycles
        // per pixel, on the ring of radius cycles R / (2 pi 0.61): 174 and
        // 98 pixels here, well inside the rim at 280.
        QTest::newRow("126 cycles, disc of 5.3 px") << 126 << 5.3 << 280.0 << 1.0 << 0.0;
        QTest::newRow("71 cycles, disc of 5.3 px") << 71 << 5.3 << 280.0 << 1.0 << 0.0;
        // Zeros at 103 and 118 pixels, 25 and 21 inside the rim: the
        // contrast climbs out of them reversed, but not above the lobe
        // before them within the star. The disc spreads the rim's edge over
        // its radius on either side, and the half contrast may lie anywhere
        // within that.
        QTest::newRow("88 cycles, disc of 4.5 px, rim at 128") << 88 << 4.5 << 128.0 << 4.5 << 0.0;
        QTest::newRow("112 cycles, disc of 4.05 px, rim at 139") << 112 << 4.05 << 139.0 << 4.05 << 0.0;
        // Sought 1.5 px off the star's centre, the sectors' phase drifts
        // with the radius by up to 88 x 1.5 / r, a radian and more at the
        // zero; the reversal still stands out of it. The rim around that
        // point lies up to the offset nearer or farther.
        QTest::newRow("88 cycles, disc of 4.5 px, 1.5 px off") << 88 << 4.5 << 128.0 << 6.0 << 1.5;
    }

    // Outward from a defocused star's centre the sector contrast falls into
    // the lens's zero and climbs out of it again: that dip is no rim, which
    // lies where the contrast falls and stays down, within the blur's reach
    // of the chart's rim.
    void rimPastALensZero()
    {
        QFETCH(int, cycles);
        QFETCH(double, defocus);
        QFETCH(double, radius);
        QFETCH(double, tolerance);
        QFETCH(double, offset);
        CameraChart chart = CameraChart::framed(radius);
        chart.print.cycles = cycles;
        chart.lens.psf.fill(ChartPsf::defocus(defocus));
        const cv::Mat rgb = chart.measured(chart.photograph());
        const StarRim rim = StarRim::aroundCentre(rgb, chart.trueCenter(1) + cv::Point2d(offset, 0), cycles);
        QVERIFY(rim.isComplete());
        QCOMPARE_LT(std::abs(rim.smallest() - radius), std::max(2.0, tolerance));
        QCOMPARE_LT(std::abs(rim.mean() - radius), tolerance);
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
        QTest::addColumn<int>("rings"); // 0: the whole rings clear of the rim's blurred edge, as key A takes
        QTest::addColumn<bool>("notRound");
        const SyntheticStar upright = StarScene::tiltedStar(0, 0, 120, 1.5);
        QTest::newRow("upright, rings inside") << upright << 110 << false;
        QTest::newRow("upright, rings past the rim") << upright << 125 << false;
        const SyntheticStar slight = StarScene::tiltedStar(5, 3, 150, 1.5);
        QTest::newRow("5 and 3 degrees, rings to the mean rim") << slight << 150 << false;
        QTest::newRow("5 and 3 degrees, rings inside") << slight << 0 << false;
        QTest::newRow("15 and 8 degrees, rings inside") << StarScene::tiltedStar(15, 8, 150, 1.5) << 0 << true;
    }

    // The measurement tells which of its rings reach into the chart's rim or
    // its blurred edge in some direction (bilinear samples read a pixel
    // further), and whether the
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
            rings = int(std::floor(smallest - clearOfEdge(star, 2.0)));
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, StarScene::sensorImage(star));
        MeasureOptions options;
        options.ringCount = rings;
        options.roiHalf = 30;
        const QPointF centre(star.centerX, star.centerY);
        QCOMPARE(analyzer.measureAt(centre, options), MeasureStatus::Measured);
        const RimFindings &found = analyzer.rimFindings;

        constexpr double bilinearReach = 1.0;
        const int firstOff = int(std::floor(smallest - clearOfEdge(star, bilinearReach))) + 1;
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

    void roundnessAtAnyRingCount_data()
    {
        QTest::addColumn<double>("aboutX");
        QTest::addColumn<int>("rings"); // 0: the whole rings clear of the rim's blurred edge, as key A takes
        QTest::addColumn<bool>("notRound");
        for (const int rings : {42, 200, 0}) {
            const QString count = rings > 0 ? QString("%1 rings").arg(rings) : QString("rings to the rim");
            QTest::newRow(qPrintable("20 degrees, " + count)) << 20.0 << rings << true;
            QTest::newRow(qPrintable("upright, " + count)) << 0.0 << rings << false;
        }
    }

    // A star of radius 600: its roundness comes from the whole star, however
    // little of it the rings cover.
    void roundnessAtAnyRingCount()
    {
        QFETCH(double, aboutX);
        QFETCH(int, rings);
        QFETCH(bool, notRound);
        const SyntheticStar star = StarScene::tiltedStar(aboutX, 0, 600, 1.5);
        // Five pixels more: a rim seen at 20 degrees, its edge averaged over
        // directions whose windows span a stretch of the ellipse, reads about
        // 2.7 pixels wide against the blur's 1.5, and key A keeps its rings
        // as much further inside.
        if (rings == 0)
            rings = int(std::floor(smallestRim(star) - clearOfEdge(star, 2.0))) - 5;
        const SiemensStarAnalyzer analyzer = measuredAt(star, tiltedImage(aboutX, 0, 600, 1.5), rings);
        const RimFindings &found = analyzer.rimFindings;
        const QString seen = QString("%1 rings, ellipticity %2").arg(rings).arg(found.ellipticity);
        QVERIFY2(found.starNotRound() == notRound, qPrintable(seen));
        QVERIFY2(std::abs(found.ellipticity - weakPerspectiveEllipticity(aboutX, 0)) < 0.003, qPrintable(seen));
        QVERIFY2(!found.ringsLeaveStar(),
                 qPrintable(QString("%1; the smallest rim %2, first ring off %3, margin %4")
                                .arg(seen)
                                .arg(found.smallestRadius)
                                .arg(found.firstRingOffStar)
                                .arg(found.margin)));
    }

    void squareOnStarStaysRound_data()
    {
        QTest::addColumn<double>("black");
        QTest::addColumn<double>("white");
        QTest::addColumn<double>("noise");
        QTest::addColumn<QPointF>("offset"); // of the measured centre from the star's
        QTest::newRow("heavy noise") << 0.0 << 60000.0 << 6000.0 << QPointF();
        QTest::newRow("low contrast, noisy") << 25000.0 << 35000.0 << 3000.0 << QPointF();
        QTest::newRow("heavy noise, centre missed by 1.5 px") << 0.0 << 60000.0 << 6000.0 << QPointF(1.2, -0.9);
    }

    // The ellipticity of a square-on star, under noise that reaches a tenth
    // or a third of its contrast and with its centre missed, lies far below
    // the threshold: the warning says tilt, not noise.
    void squareOnStarStaysRound()
    {
        QFETCH(double, black);
        QFETCH(double, white);
        QFETCH(double, noise);
        QFETCH(QPointF, offset);
        SyntheticStar star = StarScene::tiltedStar(0, 0, 600, 1.75);
        star.black = black;
        star.white = white;
        SyntheticStar missed = star;
        missed.centerX += offset.x();
        missed.centerY += offset.y();
        const SiemensStarAnalyzer analyzer = measuredAt(missed, StarScene::noisySensorImage(star, noise, 7), 200);
        const RimFindings &found = analyzer.rimFindings;
        QVERIFY2(std::isfinite(found.ellipticity), "the rim of the whole star is found, whatever the ring count");
        QCOMPARE_LT(found.ellipticity, StarRim::MaxEllipticity / 4);
        const double distance = std::hypot(offset.x(), offset.y());
        QCOMPARE_LT(std::abs(found.smallestRadius - (600 - distance)), 1.5);
    }

    // The rim kept for a centre belongs to its image: another image measured
    // at the same centre has its own.
    void rimOfEachImage()
    {
        const SyntheticStar upright = StarScene::tiltedStar(0, 0, 150, 1.5);
        const SyntheticStar tilted = StarScene::tiltedStar(15, 8, 150, 1.5);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, tiltedImage(0, 0, 150, 1.5));
        MeasureOptions options;
        options.ringCount = 100;
        const QPointF centre(upright.centerX, upright.centerY);
        QCOMPARE(analyzer.measureAt(centre, options), MeasureStatus::Measured);
        const RimFindings first = analyzer.rimFindings;
        QVERIFY(!first.starNotRound());
        options.ringCount = 120;
        QCOMPARE(analyzer.measureAt(centre, options), MeasureStatus::Measured);
        QCOMPARE(analyzer.rimFindings.ellipticity, first.ellipticity);
        QCOMPARE(analyzer.rimFindings.smallestRadius, first.smallestRadius);

        analyzer.setImage(QuorImage(tiltedImage(15, 8, 150, 1.5), QuorImage::RGB));
        QCOMPARE(QPointF(tilted.centerX, tilted.centerY), centre);
        QCOMPARE(analyzer.measureAt(centre, options), MeasureStatus::Measured);
        QVERIFY(analyzer.rimFindings.starNotRound());
    }

    void ringsPastTheRimReadAsSaid_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<bool>("levelsRefused");
        QTest::addColumn<bool>("readsHigh");
        QTest::newRow("outermost ring") << int(NFactorRule::OutermostRing) << false << true;
        QTest::newRow("n-factor one") << int(NFactorRule::One) << false << false;
        QTest::newRow("reference patches") << int(NFactorRule::ReferencePatches) << false << false;
        QTest::newRow("reference levels") << int(NFactorRule::ReferenceLevels) << false << false;
        QTest::newRow("refused levels: the outermost ring normalises")
            << int(NFactorRule::ReferenceLevels) << true << true;
    }

    // Rings that reach past the rim move the MTF one way with the outermost
    // ring's normalisation and the other way with a fixed one: the warning
    // says the way the numbers move, checked against the same rings on a
    // larger star of the same blur.
    void ringsPastTheRimReadAsSaid()
    {
        QFETCH(int, rule);
        QFETCH(bool, levelsRefused);
        QFETCH(bool, readsHigh);
        // The outermost ring still catches the blurred rim, so that the star's
        // cycles are read.
        constexpr int rings = 122;
        const auto measure = [&](double radius) {
            const SyntheticStar star = StarScene::tiltedStar(0, 0, radius, 1.5);
            SiemensStarAnalyzer analyzer;
            StarScene::load(analyzer, tiltedImage(0, 0, radius, 1.5));
            analyzer.data->whiteRef = {60000, 60000, 60000};
            analyzer.data->blackRef = {0, 0, 0};
            MeasureOptions options;
            options.ringCount = rings;
            options.nFactorRule = NFactorRule(rule);
            options.referenceMax.fill(levelsRefused ? 30000 : 60000);
            options.referenceMin.fill(levelsRefused ? 30000 : 0);
            analyzer.measureAt(QPointF(star.centerX, star.centerY), options);
            return std::make_pair(analyzer.data->mtf10[1], analyzer.rimFindings);
        };
        const auto [inside, insideFindings] = measure(200);
        QVERIFY(!insideFindings.ringsLeaveStar());
        RecordingSink log;
        const auto [past, pastFindings] = measure(120);
        QVERIFY(pastFindings.ringsLeaveStar());
        QCOMPARE(pastFindings.offStarReadsHigh, readsHigh);
        QVERIFY2((past > inside) == readsHigh,
                 qPrintable(QString("MTF10 %1 past the rim, %2 inside it").arg(past).arg(inside)));
        QString warning;
        for (const auto &[level, text] : log.messages()) {
            if (text.contains("Rings from"))
                warning = text;
        }
        QVERIFY2(warning.contains(readsHigh ? "the MTF high" : "the MTF reads low"), qPrintable(warning));
    }

    // Where the tilt alone (the same blur and rings on the star seen
    // square-on, the rings clear of the rim and its blur) moves the Gaussian
    // MTF10 by more than 2 %, the star is not round. The sweep also derives
    // the threshold: the reading moves with the square of the ellipticity,
    // by at most k e^2 over the sweep (k the largest |error| / e^2, e as
    // measured), so that it reaches 2 % at e = sqrt(0.02 / k). The threshold
    // lies a little below that, never far.
    void warnsWhereTheTiltMovesTheReading()
    {
        struct Point
        {
            double aboutX;
            double aboutY;
            double radius;
            double sigma;
        };
        // About either axis and both, sharp and soft, radius 300 to 1200,
        // near where the reading moves by 2 % and beyond.
        const Point sweep[] = {{10, 0, 300, 1.5}, {0, 12, 300, 0.8},  {9, 9, 300, 0.8},
                               {0, 15, 300, 0.8}, {12, 0, 600, 1.5},  {3, 12, 600, 1.5},
                               {6, 9, 600, 1.5},  {0, 12, 1200, 1.5}, {15, 0, 300, 2.5}};
        double k = 0;
        QStringList table;
        for (const Point &p : sweep) {
            const SyntheticStar tilted = StarScene::tiltedStar(p.aboutX, p.aboutY, p.radius, p.sigma);
            const SyntheticStar upright = StarScene::tiltedStar(0, 0, p.radius, p.sigma);
            const int rings = int(std::floor(smallestRim(tilted) - 3 - 3 * p.sigma));
            const SiemensStarAnalyzer seen =
                measuredAt(tilted, tiltedImage(p.aboutX, p.aboutY, p.radius, p.sigma), rings);
            const SiemensStarAnalyzer square = measuredAt(upright, tiltedImage(0, 0, p.radius, p.sigma), rings);
            const double error = seen.data->mtf10GaussOf(1) / square.data->mtf10GaussOf(1) - 1;
            const double e = seen.rimFindings.ellipticity;
            const QString row = QString("%1 and %2 degrees, radius %3, sigma %4, %5 rings: ellipticity %6 %, "
                                        "Gaussian MTF10 %7 %")
                                    .arg(p.aboutX)
                                    .arg(p.aboutY)
                                    .arg(p.radius)
                                    .arg(p.sigma)
                                    .arg(rings)
                                    .arg(100 * e, 0, 'f', 2)
                                    .arg(100 * error, 0, 'f', 2);
            table << row;
            QVERIFY2(std::isfinite(e), qPrintable(row));
            QVERIFY2(std::abs(error) <= 0.02 || seen.rimFindings.starNotRound(), qPrintable(row));
            k = std::max(k, std::abs(error) / (e * e));
        }
        const double limit = std::sqrt(0.02 / k);
        const QString summary = QString("threshold %1 %, 2 % reached at %2 %\n%3")
                                    .arg(100 * StarRim::MaxEllipticity)
                                    .arg(100 * limit, 0, 'f', 2)
                                    .arg(table.join('\n'));
        QVERIFY2(StarRim::MaxEllipticity <= limit, qPrintable(summary));
        QVERIFY2(StarRim::MaxEllipticity >= 0.8 * limit, qPrintable(summary));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStarRim)
#include "tst_starrim.moc"
