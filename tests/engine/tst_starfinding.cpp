#include "support/TestMain.h"

#include "StarScene.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarLines.h"
#include "support/NearTo.h"

#include <opencv2/imgcodecs.hpp>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

Q_DECLARE_METATYPE(cv::Vec4f)
Q_DECLARE_METATYPE(StarScene::Scene)

namespace {

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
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
        // less 3 pixels: the rim's when the spokes are found whole, never more.
        std::vector<std::pair<double, int>> byLength;
        for (std::size_t i = 0; i < analyzer.starLines.size(); ++i)
            byLength.emplace_back(StarLines::segmentLength(analyzer.starLines[i]), int(i));
        std::stable_sort(byLength.begin(), byLength.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        const cv::Vec4f median = analyzer.starLines[byLength[(byLength.size() - 1) / 2].second];
        const double reach = std::max(std::hypot(median[0] - found.x(), median[1] - found.y()),
                                      std::hypot(median[2] - found.x(), median[3] - found.y()));
        QCOMPARE(analyzer.starRadius, std::round(reach - 3));
        QVERIFY2(analyzer.starRadius <= scene.outerRadius - 1, qPrintable(QString::number(analyzer.starRadius)));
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

    void noStarNoCentre_data()
    {
        QTest::addColumn<cv::Mat>("image");
        QTest::newRow("uniform") << cv::Mat(300, 400, CV_16UC3, cv::Scalar::all(20000));
        cv::Mat noise(300, 400, CV_16UC3);
        cv::theRNG().state = 3;
        cv::randn(noise, 30000, 300);
        QTest::newRow("noise") << noise;
        // Edges, but no spokes: one rectangle's sides cross only at its corners
        // and the frame lies outside the central region.
        cv::Mat frame(300, 400, CV_16UC3, cv::Scalar::all(10000));
        cv::rectangle(frame, cv::Rect(20, 20, 360, 260), cv::Scalar::all(50000), 3);
        QTest::newRow("frame at the border") << frame;
    }

    void noStarNoCentre()
    {
        QFETCH(cv::Mat, image);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, image);
        analyzer.starRadius = 17;
        QVERIFY(!analyzer.findStar());
        QVERIFY(analyzer.starLines.empty());
        QVERIFY(analyzer.intersections.empty());
        QCOMPARE(analyzer.foundCenter, QPointF(-1, -1));
        // No measurement follows: a region around "not found" leaves the image.
        QVERIFY(analyzer.getStarCenterInROI(analyzer.foundCenter, 10));
    }

    void needsAnRgbImage()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        QVERIFY(!analyzer.findStar());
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
