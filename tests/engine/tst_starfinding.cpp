#include "support/TestMain.h"

#include "EngineTestSupport.h"
#include "StarScene.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarLines.h"
#include "support/CameraChart.h"
#include "support/NearTo.h"
#include "support/RecordingSink.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>

Q_DECLARE_METATYPE(cv::Vec4f)
Q_DECLARE_METATYPE(StarScene::Scene)
Q_DECLARE_METATYPE(SiemensStarAnalyzer::StarSearchStatus)
Q_DECLARE_METATYPE(StarFinding::RadiusCheck)
Q_DECLARE_METATYPE(KalvorTest::SyntheticStar)

namespace {

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The distance passes of the star-finding rule taken as they come, on the
// full-size segments of the picture the last findStar stretched: what star
// finding returned before its result was checked.
StarLines::StarSearch ruleAlone(const SiemensStarAnalyzer &analyzer)
{
    const std::vector<cv::Vec4f> segments = StarLines::shifted(StarLines::detectSegments(analyzer.image8), 0.5f);
    return StarLines::searchStar(StarLines::centralCandidates(segments, analyzer.image8.size()),
                                 StarLines::StarCheck::RuleOnly);
}

QString describe(const SiemensStarAnalyzer &analyzer)
{
    return QString("found (%1, %2), radius %3, %4 candidates, %5 final lines; %6")
        .arg(analyzer.foundCenter.x(), 0, 'f', 3)
        .arg(analyzer.foundCenter.y(), 0, 'f', 3)
        .arg(analyzer.starRadius)
        .arg(analyzer.candidateLines.size())
        .arg(analyzer.starLines.size())
        .arg(SiemensStarAnalyzer::starSearchText(analyzer.starSearchStatus));
}

} // namespace

class TestStarFinding : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsTheStar_data()
    {
        QTest::addColumn<StarScene::Scene>("scene");
        // Whether the detector finds each spoke edge as one segment up to the
        // rim; it splits them where the sectors narrow under the blur.
        QTest::addColumn<bool>("wholeSpokes");

        StarScene::Scene sharp;
        sharp.sigma = 1.0;
        QTest::newRow("clean, sharp") << sharp << true;

        StarScene::Scene clean;
        QTest::newRow("clean") << clean << false;

        StarScene::Scene cluttered;
        cluttered.clutter = true;
        cluttered.noise = 400;
        QTest::newRow("cluttered, noisy") << cluttered << true;

        StarScene::Scene other = cluttered;
        other.width = 900;
        other.height = 700;
        other.centerX = 372.8;
        other.centerY = 401.4;
        other.outerRadius = 150;
        other.sigma = 2.0;
        other.seed = 5;
        QTest::newRow("larger, softer, other seed") << other << false;

        StarScene::Scene many = cluttered;
        many.cycles = 72;
        many.outerRadius = 180;
        many.centerX = 410.6;
        many.centerY = 300.2;
        many.seed = 9;
        QTest::newRow("72 cycles") << many << false;
    }

    // The star's centre and radius from the whole image, then the centre
    // refined in the region of interest the radius gives, as the automatic
    // star finding runs them.
    void findsTheStar()
    {
        QFETCH(StarScene::Scene, scene);
        QFETCH(bool, wholeSpokes);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, scene.render());

        QVERIFY(analyzer.findStar());
        // In image coordinates, like the refined centre.
        const QPointF truth(scene.centerX, scene.centerY);
        const QPointF found = analyzer.foundCenter;
        KALVOR_COMPARE_NEAR(found, truth, 0.25);
        QVERIFY(!analyzer.starLines.empty());
        QVERIFY(analyzer.starLines.size() <= analyzer.nearLines.size());
        QVERIFY(analyzer.nearLines.size() <= analyzer.candidateLines.size());
        QVERIFY(analyzer.candidateLines.size() <= analyzer.lsdLines.size());
        QVERIFY(!analyzer.intersections.empty());

        // The radius is the reach of the final segment of lower-median length,
        // less 3 pixels, and never past the rim less the reach of the widest
        // stencil and three sigma of its blurred edge, so that rings of that
        // radius stay inside the star. Spokes split by the blur may give way
        // to the rim, which then shows more of the star than the lines.
        std::vector<std::pair<double, int>> byLength;
        for (std::size_t i = 0; i < analyzer.starLines.size(); ++i)
            byLength.emplace_back(StarLines::segmentLength(analyzer.starLines[i]), int(i));
        std::stable_sort(byLength.begin(), byLength.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        const cv::Vec4f median = analyzer.starLines[byLength[(byLength.size() - 1) / 2].second];
        const double reach = std::max(std::hypot(median[0] - found.x(), median[1] - found.y()),
                                      std::hypot(median[2] - found.x(), median[3] - found.y()));
        const double clear = scene.outerRadius - 2 - 3 * std::sqrt(scene.sigma * scene.sigma + 1.0 / 12);
        const QString seen = QString("radius %1, the lines' %2, clear of the rim's edge %3")
                                 .arg(analyzer.starRadius)
                                 .arg(std::round(reach - 3))
                                 .arg(clear);
        if (wholeSpokes) {
            QVERIFY2(analyzer.starRadius >= std::min(std::round(reach - 3), clear) - 1.5, qPrintable(seen));
            QVERIFY2(analyzer.starRadius <= std::round(reach - 3), qPrintable(seen));
        } else
            QVERIFY2(analyzer.starRadius >= std::round(reach - 3) - 1.5, qPrintable(seen));
        QVERIFY2(analyzer.starRadius <= scene.outerRadius - 3, qPrintable(QString::number(analyzer.starRadius)));
        if (wholeSpokes) {
            QVERIFY2(std::abs(analyzer.starRadius - (scene.outerRadius - 3)) <= 2,
                     qPrintable(QString::number(analyzer.starRadius)));
        }

        // The automatic star finding passes the found centre itself.
        const int half = int(analyzer.starRadius);
        QCOMPARE(analyzer.refineStarCenter(analyzer.foundCenter, half), SiemensStarAnalyzer::CenterRefinement::Refined);
        const QPointF refined = analyzer.foundCenter;
        KALVOR_COMPARE_NEAR(refined, truth, 0.25);
    }

    void foundRightOrNotAtAll_data()
    {
        QTest::addColumn<StarScene::Scene>("scene");
        QTest::addColumn<bool>("mustFind");

        // The whole star in the central half: its 72 spoke edges against up to
        // 72 sector ends at the rim, each a short arc of about pi r / cycles.
        StarScene::Scene arcs = StarScene::clean(1000, 900, 500.4, 450.3, 200);
        arcs.background = 12000;
        QTest::newRow("arcs outvote the spokes") << arcs << true;

        // Under the blur the narrow sectors near the centre merge: the spokes
        // begin farther out than the candidates' median length reaches.
        StarScene::Scene gap = StarScene::clean(600, 500, 300.6, 250.2, 100);
        gap.cycles = 72;
        gap.sigma = 2.0;
        QTest::newRow("spokes shorter than the inner gap") << gap << true;

        // Only part of the rim lies in the central half: its arcs' crossings
        // pull the mean crossing to one side.
        StarScene::Scene offCentre = StarScene::clean(1200, 900, 420.7, 380.2, 260);
        QTest::newRow("rim across the central half") << offCentre << true;

        // The centre outside the central half, part of the star inside: the
        // distance passes end at one sector corner of the rim, where a spoke
        // edge and the two arcs beside it meet, with three, four and five
        // final lines.
        StarScene::Scene corner = StarScene::clean(1200, 800, 930.7, 165.3, 150);
        corner.sigma = 1.3;
        QTest::newRow("three lines at a rim corner") << corner << true;
        corner.sigma = 1.1;
        QTest::newRow("four lines at a rim corner") << corner << true;
        corner.centerY = 630.3;
        corner.centerX = 925.7;
        QTest::newRow("five lines at a rim corner") << corner << true;
    }

    // Found within half a pixel of the true centre, or reported as not found:
    // never a wrong centre.
    void foundRightOrNotAtAll()
    {
        QFETCH(StarScene::Scene, scene);
        QFETCH(bool, mustFind);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, scene.render());
        const bool found = analyzer.findStar();
        const QPointF truth(scene.centerX, scene.centerY);
        if (found) {
            QCOMPARE(analyzer.starSearchStatus, SiemensStarAnalyzer::StarSearchStatus::Found);
            KALVOR_COMPARE_NEAR(analyzer.foundCenter, truth, 0.5);
        } else {
            QVERIFY(analyzer.starSearchStatus != SiemensStarAnalyzer::StarSearchStatus::Found);
            QCOMPARE(analyzer.foundCenter, QPointF(-1, -1));
        }
        QVERIFY2(found || !mustFind, qPrintable(describe(analyzer)));
    }

    // Where the rule's distance passes found the star, the check takes their
    // result unchanged.
    void rightResultsKept_data()
    {
        QTest::addColumn<StarScene::Scene>("scene");
        StarScene::Scene clean;
        QTest::newRow("clean") << clean;
        StarScene::Scene sharp;
        sharp.sigma = 1.0;
        sharp.phase = 0.02;
        QTest::newRow("sharp, turned") << sharp;
        StarScene::Scene cluttered;
        cluttered.clutter = true;
        cluttered.noise = 400;
        QTest::newRow("cluttered, noisy") << cluttered;
        StarScene::Scene many = StarScene::clean(800, 600, 410.6, 300.2, 180);
        many.cycles = 72;
        many.sigma = 1.2;
        QTest::newRow("72 cycles") << many;
    }

    void rightResultsKept()
    {
        QFETCH(StarScene::Scene, scene);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, scene.render());
        QVERIFY2(analyzer.findStar(), qPrintable(describe(analyzer)));
        const StarLines::StarSearch rule = ruleAlone(analyzer);
        QVERIFY(rule.found);
        const QPointF ruleCenter(rule.fit.center->x, rule.fit.center->y);
        KALVOR_COMPARE_NEAR(ruleCenter, QPointF(scene.centerX, scene.centerY), 0.5);
        QCOMPARE(analyzer.foundCenter.x(), ruleCenter.x());
        QCOMPARE(analyzer.foundCenter.y(), ruleCenter.y());
        QVERIFY(analyzer.starLines == rule.fit.starLines);
        // The radius from the lines, checked against the rim as findStar checks it.
        const double radius = analyzer.starRadius;
        analyzer.starRadiusFromLine(rule.fit.starLines, rule.fit.medianLine);
        analyzer.keepRadiusInsideRim();
        QCOMPARE(radius, analyzer.starRadius);
    }

    void noStarNoCentre_data()
    {
        using Status = SiemensStarAnalyzer::StarSearchStatus;
        QTest::addColumn<cv::Mat>("image");
        QTest::addColumn<Status>("status");
        QTest::newRow("uniform") << cv::Mat(300, 400, CV_16UC3, cv::Scalar::all(20000)) << Status::NoSegments;
        cv::Mat noise(300, 400, CV_16UC3);
        cv::theRNG().state = 3;
        cv::randn(noise, 30000, 300);
        QTest::newRow("noise") << noise << Status::NoStarLines;
        // Edges, but no spokes: one rectangle's sides cross only at its corners
        // and the frame lies outside the central region.
        cv::Mat frame(300, 400, CV_16UC3, cv::Scalar::all(10000));
        cv::rectangle(frame, cv::Rect(20, 20, 360, 260), cv::Scalar::all(50000), 3);
        QTest::newRow("frame at the border") << frame << Status::NoSegments;
        // Long straight edges crossing steeply, but at four points 60 pixels
        // apart: their mean crossing lies on none of them.
        cv::Mat grid(300, 400, CV_16UC3, cv::Scalar::all(10000));
        for (const int at : {170, 230})
            cv::rectangle(grid, cv::Rect(at - 4, 60, 8, 180), cv::Scalar::all(50000), cv::FILLED);
        for (const int at : {120, 180})
            cv::rectangle(grid, cv::Rect(110, at - 4, 180, 8), cv::Scalar::all(50000), cv::FILLED);
        QTest::newRow("lines that do not meet") << grid << Status::Unconfirmed;
    }

    void noStarNoCentre()
    {
        QFETCH(cv::Mat, image);
        QFETCH(SiemensStarAnalyzer::StarSearchStatus, status);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, image);
        analyzer.starRadius = 17;
        RecordingSink log;
        QVERIFY(!analyzer.findStar());
        QCOMPARE(analyzer.starSearchStatus, status);
        // What the log says of the search is true: no distance it cannot give.
        for (const auto &[level, text] : log.messages())
            QVERIFY2(!text.contains("nan", Qt::CaseInsensitive), qPrintable(text));
        QVERIFY(!SiemensStarAnalyzer::starSearchText(status).isEmpty());
        if (status != SiemensStarAnalyzer::StarSearchStatus::Unconfirmed) {
            QVERIFY(analyzer.starLines.empty());
            QVERIFY(analyzer.intersections.empty());
        }
        QCOMPARE(analyzer.foundCenter, QPointF(-1, -1));
        // No measurement follows: a region around "not found" leaves the image.
        QVERIFY(analyzer.getStarCenterInROI(analyzer.foundCenter, 10));
    }

    // Segments on lines through (50, 60) every 45 degrees, each from 5 to 35
    // pixels from that point: so many lines meet there exactly, yet three
    // lines always meet in their mean crossing, which confirms nothing.
    void fewLinesConfirmNothing_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("found");
        QTest::newRow("3") << 3 << false;
        QTest::newRow("4") << 4 << true;
        QTest::newRow("8") << 8 << true;
    }

    void fewLinesConfirmNothing()
    {
        QFETCH(int, lines);
        QFETCH(bool, found);
        const cv::Point2d center(50, 60);
        std::vector<cv::Vec4f> segments;
        for (int i = 0; i < lines; ++i) {
            const double a = i * EngineTest::Pi / 4;
            const cv::Point2d u(std::cos(a), std::sin(a));
            const cv::Point2d from = center + 5 * u;
            const cv::Point2d to = center + 35 * u;
            segments.emplace_back(float(from.x), float(from.y), float(to.x), float(to.y));
        }
        const StarLines::StarSearch rule = StarLines::searchStar(segments, StarLines::StarCheck::RuleOnly);
        QVERIFY(rule.found);
        QCOMPARE_LT(std::hypot(rule.fit.center->x - center.x, rule.fit.center->y - center.y), 1e-4);
        QCOMPARE(rule.fit.starLines.size(), std::size_t(lines));

        const StarLines::StarSearch checked = StarLines::searchStar(segments, StarLines::StarCheck::Checked);
        QCOMPARE(checked.found, found);
        QCOMPARE(checked.unconfirmed, !found);
    }

    // Segments every 10 degrees that pass one point at the same distance on
    // the same side of each (as the detector orients them: the bright side
    // alike), as an overexposed star's clipped edges do: their mean crossing
    // is that point, confirmed where the distance is what clipping makes. On
    // alternate sides they pass it as no star's edges do.
    void edgesMovedAlikeConfirmTheirCentre_data()
    {
        QTest::addColumn<double>("distance"); // pixels
        QTest::addColumn<bool>("alike");
        QTest::addColumn<bool>("found");
        QTest::newRow("through it") << 0.0 << true << true;
        QTest::newRow("1.3 px, alike") << 1.3 << true << true;
        QTest::newRow("3 px, alike") << 3.0 << true << true;
        QTest::newRow("6 px, alike") << 6.0 << true << false;
        QTest::newRow("1.3 px, alternate sides") << 1.3 << false << false;
    }

    void edgesMovedAlikeConfirmTheirCentre()
    {
        QFETCH(double, distance);
        QFETCH(bool, alike);
        QFETCH(bool, found);
        const cv::Point2d center(150, 160);
        std::vector<cv::Vec4f> segments;
        for (int i = 0; i < 36; ++i) {
            const double a = i * EngineTest::Pi / 18;
            const cv::Point2d u(std::cos(a), std::sin(a));
            const cv::Point2d left(-u.y, u.x);
            const cv::Point2d shift = (alike || i % 2 ? 1.0 : -1.0) * distance * left;
            const cv::Point2d from = center + 10 * u + shift;
            const cv::Point2d to = center + 110 * u + shift;
            segments.emplace_back(float(from.x), float(from.y), float(to.x), float(to.y));
        }
        const StarLines::StarSearch checked = StarLines::searchStar(segments, StarLines::StarCheck::Checked);
        QCOMPARE(checked.found, found);
        if (found)
            QCOMPARE_LT(std::hypot(checked.fit.center->x - center.x, checked.fit.center->y - center.y), 0.01);
    }

    // A star exposed beyond the sensor's full scale: its bright sectors clip,
    // and the edges the detector finds lie off the printed ones toward the
    // dark sectors. The star is found, at its centre.
    void overexposedStarIsFound_data()
    {
        QTest::addColumn<double>("exposure"); // white level in full scales
        for (const double exposure : {2.3, 2.7, 3.1, 3.5})
            QTest::addRow("%g times the full scale", exposure) << exposure;
    }

    void overexposedStarIsFound()
    {
        QFETCH(double, exposure);
        KalvorTest::CameraChart chart;
        chart.sensor.width = 660;
        chart.sensor.height = 660;
        chart.print.radius = 300;
        chart.print.centerX = 330.3;
        chart.print.centerY = 330.7;
        chart.sensor.white = exposure * 65535;
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, chart.photograph());
        QVERIFY2(analyzer.findStar(), qPrintable(describe(analyzer)));
        const cv::Point2d truth = chart.trueCenter(1);
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, QPointF(truth.x, truth.y), 0.3);
    }

    // Half-size segments come back in the full picture's coordinates: the
    // star's centre found from them lies where it lies at full size. (Half a
    // pixel lost in the mapping, at either size, would move it by that much.)
    void halfSizeSegmentsMapBack_data()
    {
        QTest::addColumn<StarScene::Scene>("scene");
        QTest::newRow("36 cycles") << StarScene::clean(600, 600, 300.6, 300.2, 100);
        StarScene::Scene many = StarScene::clean(600, 500, 290.3, 250.7, 120);
        many.cycles = 72;
        many.sigma = 2.0;
        QTest::newRow("72 cycles") << many;
    }

    void halfSizeSegmentsMapBack()
    {
        QFETCH(StarScene::Scene, scene);
        const cv::Mat rgb = scene.render();
        cv::Mat grey;
        cv::cvtColor(rgb, grey, cv::COLOR_BGR2GRAY);
        const std::vector<cv::Vec4f> segments =
            StarLines::shifted(StarLines::detectSegmentsAtHalfSize(StarLines::stretchTo8Bit(grey)), 0.5f);
        const StarLines::StarSearch search =
            StarLines::searchStar(StarLines::centralCandidates(segments, rgb.size()), StarLines::StarCheck::Checked);
        QVERIFY(search.found);
        KALVOR_COMPARE_NEAR(QPointF(search.fit.center->x, search.fit.center->y), QPointF(scene.centerX, scene.centerY),
                            0.2);
    }

    // From 4 megapixels on the segments are first sought at half size, and at
    // full size when no star comes of them.
    void largeImages_data()
    {
        QTest::addColumn<StarScene::Scene>("scene");
        QTest::addColumn<bool>("halfSize");
        QTest::newRow("found at half size") << StarScene::clean(2000, 2000, 1010.3, 985.8, 220) << true;
        // At half size its sectors are one or two pixels wide.
        StarScene::Scene fine = StarScene::clean(2000, 2000, 1000.6, 1000.2, 80);
        fine.cycles = 72;
        QTest::newRow("found at full size") << fine << false;
        // Small, sharp and fine: at half size its spokes agree with their
        // mean crossing 1.7 pixels off the centre; the full-size detector on
        // the star's region puts it right.
        StarScene::Scene small = StarScene::clean(2000, 2000, 1000.45, 1000.85, 100);
        small.cycles = 72;
        small.sigma = 0.8;
        small.phase = 0.02;
        QTest::newRow("small sharp star, confirmed at full size") << small << true;
    }

    void largeImages()
    {
        QFETCH(StarScene::Scene, scene);
        QFETCH(bool, halfSize);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, scene.render());
        QVERIFY2(analyzer.findStar(), qPrintable(describe(analyzer)));
        const QPointF truth(scene.centerX, scene.centerY);
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, truth, 0.5);
        const std::vector<cv::Vec4f> segments =
            StarLines::shifted(halfSize ? StarLines::detectSegmentsAtHalfSize(analyzer.image8)
                                        : StarLines::detectSegments(analyzer.image8),
                               0.5f);
        QVERIFY(analyzer.lsdLines == segments);

        QCOMPARE(analyzer.refineStarCenter(analyzer.foundCenter, int(analyzer.starRadius)),
                 SiemensStarAnalyzer::CenterRefinement::Refined);
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, truth, 0.25);
    }

    void noiseKeepsTheStar_data()
    {
        QTest::addColumn<KalvorTest::SyntheticStar>("star");
        QTest::addColumn<double>("noise");
        QTest::addColumn<double>("smallestRadius"); // that star finding may give
        QTest::addColumn<double>("tolerance");      // of the centre, pixels
        const auto star = [](int side, double radius, double sigma, double black, double white) {
            KalvorTest::SyntheticStar s;
            s.width = side;
            s.height = side;
            s.centerX = side / 2 + 0.3;
            s.centerY = side / 2 + 0.7;
            s.outerRadius = radius;
            s.sigma = {sigma, sigma, sigma};
            s.black = black;
            s.white = white;
            return s;
        };
        // Noise a tenth of the star's range breaks its full-size spoke lines
        // into pieces tens of pixels long; at half size (4 megapixels on) and
        // in the sectors' contrast the star keeps its size.
        QTest::newRow("heavy noise, radius 600, half size first")
            << star(2000, 600, 1.75, 0, 60000) << 6000.0 << 400.0 << 0.15;
        QTest::newRow("heavy noise, radius 500, full size")
            << star(1200, 500, 1.75, 0, 60000) << 6000.0 << 400.0 << 0.15;
        // A star that noise leaves whole to the half-size detector: the radius
        // is its rim's, within a tenth.
        QTest::newRow("low contrast, noisy, blurred, radius 500")
            << star(2000, 500, 2.5, 18000, 30000) << 1200.0 << 450.0 << 0.15;
        // Noise of a third of the star's range breaks even the half-size lines
        // anywhere along the spokes: the radius follows the rim, and the
        // lines that span much of the star hold the centre where the broken
        // pieces near it would not (no full-size line is long enough to
        // refine it).
        QTest::newRow("low contrast, noisier, radius 600")
            << star(2000, 600, 1.5, 25000, 35000) << 3000.0 << 540.0 << 0.15;
    }

    // Noise does not shrink the star or move its centre: the radius lies
    // inside the rim and is no piece of a spoke, and the centre, found and
    // then refined in the region of that radius, stays where the star's
    // lines put it.
    void noiseKeepsTheStar()
    {
        QFETCH(KalvorTest::SyntheticStar, star);
        QFETCH(double, noise);
        QFETCH(double, smallestRadius);
        QFETCH(double, tolerance);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, StarScene::noisySensorImage(star, noise, 1));
        QVERIFY2(analyzer.findStar(), qPrintable(describe(analyzer)));
        const QPointF truth(star.centerX, star.centerY);
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, truth, tolerance);
        QVERIFY2(analyzer.starRadius >= smallestRadius && analyzer.starRadius <= star.outerRadius - 1,
                 qPrintable(describe(analyzer)));

        const auto refinement = analyzer.refineStarCenter(analyzer.foundCenter, int(analyzer.starRadius));
        QVERIFY(refinement == SiemensStarAnalyzer::CenterRefinement::Refined
                || refinement == SiemensStarAnalyzer::CenterRefinement::NoCrossing);
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, truth, tolerance);
    }

    void radiusFollowsTheSpokes_data()
    {
        using Check = StarFinding::RadiusCheck;
        QTest::addColumn<double>("centreX");
        QTest::addColumn<bool>("scattered"); // the lines' ends, or together where the blur splits them
        QTest::addColumn<Check>("check");
        QTest::newRow("ends scattered by noise, rim all round") << 500.3 << true << Check::LinesScattered;
        QTest::newRow("ends together where the blur splits the spokes") << 500.3 << false << Check::LinesSplit;
        // The image ends 300 pixels right of the centre, before the rim.
        QTest::newRow("ends scattered, rim cut off by the image edge") << 700.3 << true << Check::Uncertain;
    }

    // The radius from the spoke lines against the rim of a low-contrast,
    // noisy star of radius 400. The lines run from 40 pixels out, one every
    // 5 degrees, to where noise broke them (anywhere, a few to the rim) or
    // where the blur split them (all near 100 pixels, the others to the
    // rim); the radius is that of the line of lower-median length, as star
    // finding takes it. Broken lines give way to the rim where it is found
    // all round, and are reported as uncertain where it is not; so do lines
    // split by the blur, whose pieces that reach the rim show where it is.
    void radiusFollowsTheSpokes()
    {
        QFETCH(double, centreX);
        QFETCH(bool, scattered);
        QFETCH(StarFinding::RadiusCheck, check);
        KalvorTest::SyntheticStar star;
        star.width = 1000;
        star.height = 1000;
        star.centerX = centreX;
        star.centerY = 500.7;
        star.outerRadius = 400;
        star.sigma = {1.5, 1.5, 1.5};
        star.black = 25000;
        star.white = 35000;
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, StarScene::noisySensorImage(star, 3000, 1));
        analyzer.foundCenter = QPointF(star.centerX, star.centerY);

        constexpr int lines = 72;
        const double rim = star.outerRadius;
        std::vector<cv::Vec4f> spokes;
        std::vector<double> lengths;
        for (int k = 0; k < lines; ++k) {
            const double angle = (k + 0.5) * 2 * EngineTest::Pi / lines;
            double end = 0;
            if (scattered)
                end = k % 12 == 0 ? rim - 1 : 60 + (k * 29 % 71) * (rim - 120) / 70;
            else
                end = k % 2 == 0 ? 98 + k % 5 : rim - 1;
            const cv::Point2d u(std::cos(angle), std::sin(angle));
            const cv::Point2d from = cv::Point2d(star.centerX, star.centerY) + 40 * u;
            const cv::Point2d to = cv::Point2d(star.centerX, star.centerY) + end * u;
            spokes.emplace_back(float(from.x), float(from.y), float(to.x), float(to.y));
            lengths.push_back(end - 40);
        }
        std::vector<double> sorted = lengths;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[(sorted.size() - 1) / 2];
        const int medianLine = int(std::find(lengths.begin(), lengths.end(), median) - lengths.begin());
        analyzer.starLines = spokes;
        analyzer.starRadiusFromLine(spokes, medianLine);
        const double fromLines = analyzer.starRadius;
        QCOMPARE_LT(fromLines, 0.6 * rim);

        RecordingSink log;
        QCOMPARE(analyzer.keepRadiusInsideRim(), check);
        if (check == StarFinding::RadiusCheck::LinesScattered || check == StarFinding::RadiusCheck::LinesSplit) {
            QVERIFY2(analyzer.starRadius >= 0.9 * rim && analyzer.starRadius <= rim - 1,
                     qPrintable(QString::number(analyzer.starRadius)));
        } else {
            QCOMPARE(analyzer.starRadius, fromLines);
        }
        bool uncertain = false;
        for (const auto &[level, text] : log.messages()) {
            QVERIFY2(!text.contains("nan", Qt::CaseInsensitive), qPrintable(text));
            uncertain = uncertain || (level == Log::Warning && text.contains("uncertain"));
        }
        QCOMPARE(uncertain, check == StarFinding::RadiusCheck::Uncertain);
    }

    void needsAnRgbImage()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        QVERIFY(!analyzer.findStar());
        QCOMPARE(analyzer.starSearchStatus, SiemensStarAnalyzer::StarSearchStatus::NoImage);
        QCOMPARE(analyzer.foundCenter, QPointF(-1, -1));
        analyzer.setImage(QuorImage(cv::Mat(50, 50, CV_16UC1, cv::Scalar(7)), QuorImage::Grey));
        QVERIFY(!analyzer.findStar()); // refused, not thrown
    }

    void sameResultTwice()
    {
        StarScene::Scene scene;
        scene.clutter = true;
        scene.noise = 400;
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, scene.render());
        QVERIFY(analyzer.findStar());
        const QPointF center = analyzer.foundCenter;
        const double radius = analyzer.starRadius;
        const auto lsd = analyzer.lsdLines;
        const auto star = analyzer.starLines;
        const auto crossings = analyzer.intersections;
        QVERIFY(analyzer.findStar());
        QCOMPARE(analyzer.foundCenter, center);
        QCOMPARE(analyzer.starRadius, radius);
        QVERIFY(analyzer.lsdLines == lsd);
        QVERIFY(analyzer.starLines == star);
        QVERIFY(analyzer.intersections == crossings);
    }

    void centralRegion_data()
    {
        QTest::addColumn<cv::Vec4f>("segment");
        QTest::addColumn<bool>("inside");
        // Box 100 < x < 300, 50 < y < 150.
        QTest::newRow("first end inside") << cv::Vec4f(150, 60, 10, 10) << true;
        QTest::newRow("second end inside") << cv::Vec4f(10, 10, 299.9f, 149.9f) << true;
        QTest::newRow("end on the left border") << cv::Vec4f(100, 100, 10, 100) << false;
        QTest::newRow("end on the bottom border") << cv::Vec4f(200, 150, 200, 400) << false;
        QTest::newRow("crossing the box, ends outside") << cv::Vec4f(0, 100, 400, 100) << false;
    }

    void centralRegion()
    {
        QFETCH(cv::Vec4f, segment);
        QFETCH(bool, inside);
        QCOMPARE(SiemensStarAnalyzer::endpointInCentralRegion(segment, 100, 300, 50, 150), inside);
    }

    // Of two final segments the lower median is the shorter; its farther end
    // gives the radius.
    void radiusFromTheMedianLine()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.foundCenter = QPointF(100, 100);
        const std::vector<cv::Vec4f> lines{cv::Vec4f(100, 90, 100, 20), cv::Vec4f(110, 100, 150.6f, 100)};
        analyzer.starRadiusFromLine(lines, 0);
        QCOMPARE(analyzer.starRadius, 77.0); // 80 - 3
        analyzer.starRadiusFromLine(lines, 1);
        QCOMPARE(analyzer.starRadius, 48.0); // round(50.6 - 3)
        analyzer.starRadiusFromLine(lines, 2);
        QCOMPARE(analyzer.starRadius, 48.0);
    }

    void debugPictures()
    {
        QTemporaryDir root;
        const QString pictures = root.filePath("debug");
        QVERIFY(QDir().mkpath(pictures));

        const cv::Mat rgb = StarScene::clean(400, 300, 200.4, 150.6, 80).render();
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, rgb);
        analyzer.debugImages = true;
        analyzer.debugFolder = pictures;

        // The same name in two folders, then a name made to climb out.
        analyzer.imageFileInfo = QFileInfo(root.filePath("a/chart.tif"));
        QVERIFY(analyzer.findStar());
        QCOMPARE(analyzer.image8.channels(), 3); // drawn on
        analyzer.imageFileInfo = QFileInfo(root.filePath("b/chart.tif"));
        QVERIFY(analyzer.findStar());
        analyzer.imageFileInfo = QFileInfo(root.filePath("ev il\\..\\x:y.tif"));
        QVERIFY(analyzer.findStar());

        const QStringList files = filesIn(pictures);
        QCOMPARE(files.size(), 6);
        QStringList charts = files.filter(QRegularExpression("^chart_[0-9a-f]{8}_(init|sorted)\\.png$"));
        QCOMPARE(charts.size(), 4);
        QCOMPARE(files.filter(QRegularExpression("^ev_il__[0-9a-f]{8}_init\\.png$")).size(), 1);
        QCOMPARE(filesIn(root.path()), QStringList()); // nothing beside the folder

        // The first picture shows every detector segment in red on the grey
        // image, the second only the final ones.
        const cv::Mat init = cv::imread(QDir(pictures).filePath(files.filter("_init.png").first()).toStdString());
        const cv::Mat sorted = cv::imread(QDir(pictures).filePath(files.filter("_sorted.png").first()).toStdString());
        QCOMPARE(init.size(), rgb.size());
        cv::Mat red;
        cv::inRange(init, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), red);
        cv::Mat redSorted;
        cv::inRange(sorted, cv::Scalar(0, 0, 255), cv::Scalar(0, 0, 255), redSorted);
        QVERIFY(cv::countNonZero(red) > 0);
        QVERIFY(cv::countNonZero(redSorted) > 0);
        QVERIFY(cv::countNonZero(redSorted) <= cv::countNonZero(red));

        // Without a folder nothing is written anywhere.
        analyzer.debugFolder.clear();
        QVERIFY(analyzer.findStar());
        analyzer.debugFolder = root.filePath("missing");
        QVERIFY(analyzer.findStar());
        QCOMPARE(filesIn(pictures).size(), 6);
        QCOMPARE(filesIn(root.path()), QStringList());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStarFinding)
#include "tst_starfinding.moc"
