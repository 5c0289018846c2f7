#include "support/TestMain.h"

#include "StarScene.h"
#include "engine/SiemensStarAnalyzer.h"
#include "support/NearTo.h"

#include <cmath>
#include <limits>

using Refinement = SiemensStarAnalyzer::CenterRefinement;

Q_DECLARE_METATYPE(Refinement)
Q_DECLARE_METATYPE(cv::Vec4f)

namespace {

// A checkerboard of four quadrants meeting at pixel (edgeX, edgeY): bright
// top-left and bottom-right. The pixels of the two edges take the mean, so
// that the edges run along those pixels' centres.
cv::Mat checkerboard(int width, int height, int edgeX, int edgeY)
{
    cv::Mat image(height, width, CV_16UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = (x > edgeX) - (x < edgeX);
            const int sy = (y > edgeY) - (y < edgeY);
            image.at<cv::Vec3w>(y, x) = cv::Vec3w::all(ushort(5000 + 25000 * (1 + sx * sy)));
        }
    }
    return image;
}

} // namespace

class TestStarCenterRoi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void regionValidity_data()
    {
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<QPointF>("click");
        QTest::addColumn<int>("half");
        QTest::addColumn<bool>("valid");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // x0 = round(-0.4) = 0, y0 = round(58.2) = 58; 58 + 84 = 142.
        QTest::newRow("origin rounds to 0") << QSize(84, 142) << QPointF(41.6, 100.2) << 42 << true;
        QTest::newRow("origin rounds to -1") << QSize(84, 142) << QPointF(41.4, 100.2) << 42 << false;
        QTest::newRow("half rounds away from zero") << QSize(200, 200) << QPointF(41.5, 100) << 42 << false;
        QTest::newRow("one row short") << QSize(84, 141) << QPointF(41.6, 100.2) << 42 << false;
        QTest::newRow("ends at the right edge") << QSize(200, 200) << QPointF(158.4, 100) << 42 << true;
        QTest::newRow("one past the right edge") << QSize(200, 200) << QPointF(158.6, 100) << 42 << false;
        QTest::newRow("ends at the bottom edge") << QSize(200, 200) << QPointF(100, 158.4) << 42 << true;
        QTest::newRow("one past the bottom edge") << QSize(200, 200) << QPointF(100, 158.5) << 42 << false;
        QTest::newRow("far away") << QSize(200, 200) << QPointF(1e300, -1e300) << 42 << false;
        QTest::newRow("infinite") << QSize(200, 200) << QPointF(inf, 100) << 42 << false;
        QTest::newRow("not a number") << QSize(200, 200) << QPointF(100, nan) << 42 << false;
        QTest::newRow("no region") << QSize(200, 200) << QPointF(100, 100) << 0 << false;
        QTest::newRow("negative half") << QSize(200, 200) << QPointF(100, 100) << -5 << false;
    }

    // On a uniform image a valid region measures but finds no crossing: the
    // click stands as the centre.
    void regionValidity()
    {
        QFETCH(QSize, imageSize);
        QFETCH(QPointF, click);
        QFETCH(int, half);
        QFETCH(bool, valid);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, cv::Mat(imageSize.height(), imageSize.width(), CV_16UC3, cv::Scalar::all(12345)));
        analyzer.foundCenter = QPointF(7, 7);
        analyzer.intersections.assign(3, cv::Point2d(1, 1));

        QCOMPARE(analyzer.getStarCenterInROI(click, half), !valid);
        QVERIFY(analyzer.intersections.empty());
        if (valid) {
            QCOMPARE(analyzer.refineStarCenter(click, half), Refinement::NoCrossing);
            QCOMPARE(analyzer.foundCenter, click);
            QVERIFY(analyzer.roiLines.empty());
        } else {
            QCOMPARE(analyzer.refineStarCenter(click, half), Refinement::InvalidRegion);
            QCOMPARE(analyzer.foundCenter, QPointF(0, 0));
        }
    }

    void noImage()
    {
        SiemensStarAnalyzer analyzer;
        QCOMPARE(analyzer.refineStarCenter(QPointF(10, 10), 5), Refinement::NoImage);
        QVERIFY(analyzer.getStarCenterInROI(QPointF(10, 10), 5));
    }

    // Two long edges crossing at 90 degrees at region point (40, 43), half 42,
    // click (100.3, 200.7): the centre is (100 + 40 - 42 + 0.5, 201 + 43 - 42 +
    // 0.5) = (98.5, 202.5).
    void crossingExample()
    {
        // Region origin (58, 159): the edges lie on image column 98 and row
        // 202, whose centres are region points x = 40 and y = 43. The detector
        // places them within a fraction of a pixel.
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, checkerboard(300, 400, 98, 202));
        QCOMPARE(analyzer.refineStarCenter(QPointF(100.3, 200.7), 42), Refinement::Refined);
        QVERIFY(!analyzer.intersections.empty());
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, QPointF(98.5, 202.5), 0.25);
        // The kept segments are in region coordinates and reach near its centre.
        QVERIFY(!analyzer.roiLines.empty());
        for (const cv::Vec4f &l : analyzer.roiLines)
            QVERIFY(std::hypot(l[0] - 42, l[1] - 42) < 42 || std::hypot(l[2] - 42, l[3] - 42) < 42);
    }

    void nearCenter_data()
    {
        QTest::addColumn<cv::Vec4f>("segment");
        QTest::addColumn<bool>("kept");
        // Region centre (42, 42), half 42.
        QTest::newRow("through the centre") << cv::Vec4f(30, 42, 60, 42) << true;
        QTest::newRow("near end exactly half away") << cv::Vec4f(84, 42, 95, 42) << false;
        QTest::newRow("near end just inside") << cv::Vec4f(83.9f, 42, 95, 42) << true;
        QTest::newRow("second end inside") << cv::Vec4f(0, -10, 42, 60) << true;
        QTest::newRow("crossing, ends outside") << cv::Vec4f(-20, 42, 110, 42) << false;
    }

    void nearCenter()
    {
        QFETCH(cv::Vec4f, segment);
        QFETCH(bool, kept);
        QCOMPARE(SiemensStarAnalyzer::linesNearCenter({segment}, 42).size(), std::size_t(kept ? 1 : 0));
    }

    void angle()
    {
        QCOMPARE(SiemensStarAnalyzer::angleBetween(cv::Vec2d(2, 0), cv::Vec2d(0, 5)), M_PI / 2);
        QCOMPARE_LT(std::abs(SiemensStarAnalyzer::angleBetween(cv::Vec2d(1, 1), cv::Vec2d(-3, 0)) - 3 * M_PI / 4),
                    1e-12);
    }

    void refinesOnAStar_data()
    {
        QTest::addColumn<QPointF>("offset"); // click relative to the true centre
        QTest::addColumn<int>("half");
        QTest::newRow("default region") << QPointF(2.6, -3.1) << 42;
        QTest::newRow("wider region") << QPointF(-5.2, 4.4) << 90;
        QTest::newRow("on the centre") << QPointF(0, 0) << 60;
    }

    void refinesOnAStar()
    {
        QFETCH(QPointF, offset);
        QFETCH(int, half);
        const StarScene::Scene scene = StarScene::clean(360, 300, 181.35, 148.8, 115);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, scene.render());
        const QPointF truth(scene.centerX, scene.centerY);
        QCOMPARE(analyzer.refineStarCenter(truth + offset, half), Refinement::Refined);
        const QPointF refined = analyzer.foundCenter;
        KALVOR_COMPARE_NEAR(refined, truth, 0.25);
    }

    // The detector works on a resized picture; its end points, mapped back,
    // must not leave the refined centre off by a fraction of a pixel.
    void refinedCentresAreUnbiased()
    {
        QPointF sum;
        const int count = 8;
        for (int k = 0; k < count; ++k) {
            const QPointF truth(180.06 + 0.125 * k, 150.03 + 0.125 * ((3 * k) % count));
            SiemensStarAnalyzer analyzer;
            StarScene::load(analyzer, StarScene::clean(360, 300, truth.x(), truth.y(), 115).render());
            QCOMPARE(analyzer.refineStarCenter(truth + QPointF(1.7, -2.2), 80), Refinement::Refined);
            sum += analyzer.foundCenter - truth;
        }
        const QPointF bias = sum / count;
        QVERIFY2(std::abs(bias.x()) < 0.05 && std::abs(bias.y()) < 0.05,
                 qPrintable(QString("bias %1, %2").arg(bias.x()).arg(bias.y())));
    }

    // A measurement at a point refines the centre first and refuses a region
    // that leaves the image; a point 2.5 pixels off the star's centre is
    // measured at the centre its spoke edges pin down, and a note says so;
    // without crossing edges it measures at the point.
    void measurementRefinesTheCentre()
    {
        const StarScene::Scene scene = StarScene::clean(300, 300, 150.3, 149.6, 100);
        SiemensStarAnalyzer analyzer;
        StarScene::load(analyzer, scene.render());
        MeasureOptions options;
        options.roiHalf = 42;
        const QPointF click(152.2, 147.9);
        QCOMPARE(analyzer.measureAt(click, options), MeasureStatus::Measured);
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, QPointF(scene.centerX, scene.centerY), 0.25);
        QVERIFY(analyzer.centerRefined);
        QCOMPARE(analyzer.center, analyzer.foundCenter);
        QCOMPARE(analyzer.centreFit, SiemensStarAnalyzer::CentreFit::MovedToCentre);
        QVERIFY(analyzer.notes.has(MeasurementNote::Kind::MovedToCentre));

        QCOMPARE(analyzer.measureAt(QPointF(30, 150), options), MeasureStatus::InvalidRoi);

        // A uniform image has no edges to cross, and its base ring carries no
        // modulation at all (every sample the same grey): no star cycles can
        // be read from it, so nothing is measured, around the point itself.
        SiemensStarAnalyzer flat;
        StarScene::load(flat, cv::Mat(200, 200, CV_16UC3, cv::Scalar::all(30000)));
        QCOMPARE(flat.measureAt(QPointF(100.5, 99.5), options), MeasureStatus::NoStarCycles);
        QCOMPARE(flat.foundCenter, QPointF(100.5, 99.5));
        QVERIFY(!flat.centerRefined);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(flat.data->mtf10[c], -1.0);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStarCenterRoi)
#include "tst_starcenterroi.moc"
