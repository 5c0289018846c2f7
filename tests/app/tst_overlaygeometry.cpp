#include "app/OverlayGeometry.h"
#include "app/QualityGrid.h"

#include "ViewsTestStar.h"
#include "support/NearTo.h"
#include "support/TestMain.h"

#include <cmath>

using namespace KalvorTest;

namespace {

// Distance of point p from the infinite line through the segment.
double distanceToLine(const QLineF &line, const QPointF &p)
{
    const QPointF d = line.p2() - line.p1();
    const QPointF v = p - line.p1();
    return std::abs(d.x() * v.y() - d.y() * v.x()) / std::hypot(d.x(), d.y());
}

} // namespace

class TestOverlayGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ringCircles_data()
    {
        QTest::addColumn<double>("step");
        QTest::addColumn<QList<double>>("sides");
        QTest::addColumn<QList<double>>("offsets");
        // Five rings 1.5 pixels apart: whole sides, corners up and left by i step.
        QTest::newRow("step 1.5") << 1.5 << QList<double>{3, 6, 9, 12, 15} << QList<double>{1.5, 3, 4.5, 6, 7.5};
        // Sides are truncated to whole pixels; the corner is not.
        QTest::newRow("step 1.3") << 1.3 << QList<double>{2, 5, 7, 10, 13} << QList<double>{1.3, 2.6, 3.9, 5.2, 6.5};
    }

    void ringCircles()
    {
        QFETCH(double, step);
        QFETCH(QList<double>, sides);
        QFETCH(QList<double>, offsets);
        const QPointF center(50.25, 40.5);
        const QList<QRectF> circles = OverlayGeometry::ringCircles(center, 5, step);
        QCOMPARE(circles.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(circles[i].width(), sides[i]);
            QCOMPARE(circles[i].height(), sides[i]);
            QVERIFY2(nearTo(circles[i].topLeft(), center - QPointF(offsets[i], offsets[i]), 1e-9),
                     qPrintable(nearToMessage("corner", circles[i].topLeft(), center - QPointF(offsets[i], offsets[i]),
                                              1e-9)));
        }
    }

    void crossLines()
    {
        const auto lines = OverlayGeometry::crossLines(QPointF(10, 20), 1.5);
        QCOMPARE(lines[0], QLineF(10, 18.5, 10, 21.5));
        QCOMPARE(lines[1], QLineF(8.5, 20, 11.5, 20));
    }

    void gridLines()
    {
        const QList<QLineF> lines = OverlayGeometry::gridLines(QSize(1200, 800), 6, 4);
        QCOMPARE(lines.size(), 5 + 3);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(lines[i], QLineF(200 * (i + 1), 1, 200 * (i + 1), 799));
        for (int j = 0; j < 3; ++j)
            QCOMPARE(lines[5 + j], QLineF(1, 200 * (j + 1), 1199, 200 * (j + 1)));
    }

    void scanCandidates()
    {
        // nbh 1, subpx 5: 11 x 11 candidates 0.2 pixels apart, one pixel each side.
        const QPointF c(100.5, 80.25);
        const QList<QPointF> points = OverlayGeometry::scanCandidates(c, 3, 5);
        QCOMPARE(points.size(), 121);
        QVERIFY(nearTo(points.first(), c - QPointF(1, 1), 1e-12));
        QVERIFY(nearTo(points.last(), c + QPointF(1, 1), 1e-12));
        QVERIFY(nearTo(points[1] - points[0], QPointF(0, 0.2), 1e-12));
        QVERIFY(nearTo(points[11] - points[0], QPointF(0.2, 0), 1e-12));
        QCOMPARE(OverlayGeometry::scanCandidates(c, 7, 9).size(), 55 * 55);
    }

    void ringsOnTheImagePlane()
    {
        SiemensStarAnalyzer analyzer;
        QVERIFY(ViewsTest::measure(analyzer, 20));
        const OverlayGeometry::RingOverlay overlay = OverlayGeometry::ringOverlay(analyzer, 7);
        QVERIFY(!overlay.rectified);
        QCOMPARE(overlay.circles.size(), 20);
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(overlay.circles[i].highlighted, i == 6);
            QCOMPARE(overlay.circles[i].rect.width(), 2.0 * (i + 1));
        }
        QCOMPARE(overlay.center, QPointF(ViewsTest::StarCenterX, ViewsTest::StarCenterY));
        QVERIFY(!overlay.scanMinimum); // no centre scan yet
        QCOMPARE(overlay.spacing, 1.0);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(overlay.circles[i].ring, i + 1);
    }

    // A homography that scales the rectified plane by 2 and moves it by (5, 7)
    // maps the ring of radius E around the plane's centre c to the circle of
    // radius 2 E around 2 c + (5, 7).
    void ringsFromTheRectifiedPlane()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.ringCount = 3;
        analyzer.ringStep = 2;
        analyzer.useHomography = true;
        analyzer.data->gsd = 1.5f;
        analyzer.data->externalMarkers = {QPointF(1, 1), QPointF(9, 1), QPointF(9, 9), QPointF(1, 9)};
        analyzer.data->homographyCenter = QPointF(100, 50);
        analyzer.homography = (cv::Mat_<double>(3, 3) << 2, 0, 5, 0, 2, 7, 0, 0, 1);
        const OverlayGeometry::RingOverlay overlay = OverlayGeometry::ringOverlay(analyzer, 2);
        QVERIFY(overlay.rectified);
        QCOMPARE(overlay.segments.size(), 3 * OverlayGeometry::RectifiedRingSegments);
        const QPointF imageCenter(205, 107);
        for (int i = 0; i < overlay.segments.size(); ++i) {
            const int ring = i / OverlayGeometry::RectifiedRingSegments + 1;
            const OverlayGeometry::Segment &s = overlay.segments[i];
            QCOMPARE(s.highlighted, ring == 2);
            QCOMPARE(s.ring, ring);
            const double radius = 2 * ring * 1.5 * 2;
            QCOMPARE_LT(std::abs(QLineF(imageCenter, s.line.p1()).length() - radius), 1e-4);
            QCOMPARE_LT(std::abs(QLineF(imageCenter, s.line.p2()).length() - radius), 1e-4);
        }
        // Rings 6 image pixels apart; the polygon's corners lie on the circle,
        // its mean distance from the centre a little inside.
        QCOMPARE_LT(std::abs(overlay.spacing - 6.0), 1e-4);
        // The polygon closes: the last segment ends where the ring's first began.
        QCOMPARE(overlay.segments[OverlayGeometry::RectifiedRingSegments - 1].line.p2(), overlay.segments[0].line.p1());

        // A failed homography set-up leaves the matrix empty: circles instead.
        analyzer.homography = cv::Mat();
        const OverlayGeometry::RingOverlay fallback = OverlayGeometry::ringOverlay(analyzer, 2);
        QVERIFY(!fallback.rectified);
        QCOMPARE(fallback.circles.size(), 3);
        // Without four markers the homography button alone draws circles.
        analyzer.homography = (cv::Mat_<double>(3, 3) << 2, 0, 5, 0, 2, 7, 0, 0, 1);
        analyzer.data->externalMarkers[3] = QPointF(-1, -1);
        QVERIFY(!OverlayGeometry::drawsRectified(analyzer));
    }

    void ringStride_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("stride");
        // 5 screen pixels between drawn rings at the least.
        QTest::newRow("1 px rings at 100 %") << 1.0 << 1.0 << 5;
        QTest::newRow("1 px rings at 50 %") << 1.0 << 0.5 << 10;
        // The view's scale steps give 50 % as a power that falls a hair short.
        QTest::newRow("1 px rings at 49.99999999 %") << 1.0 << 0.4999999999 << 10;
        QTest::newRow("1 px rings at 25 %") << 1.0 << 0.25 << 20;
        QTest::newRow("1 px rings at 250 %") << 1.0 << 2.5 << 2;
        QTest::newRow("1 px rings at 500 %") << 1.0 << 5.0 << 1;
        QTest::newRow("3 px rings at 100 %") << 3.0 << 1.0 << 2;
        QTest::newRow("1 px rings at 1 %") << 1.0 << 0.01 << 500;
        // The engine's most rings, 4096, fit under the longest stride.
        QTest::newRow("vanishing scale") << 1.0 << 1e-9 << 5000;
        QTest::newRow("no spacing") << 0.0 << 1.0 << 1;
        QTest::newRow("no scale") << 1.0 << std::nan("") << 1;
    }

    void ringStride()
    {
        QFETCH(double, spacing);
        QFETCH(double, scale);
        QFETCH(int, stride);
        QCOMPARE(OverlayGeometry::ringStride(spacing, scale, 5.0), stride);
    }

    // Counted inward from the outermost ring, which normalises the MTF.
    void drawnRings()
    {
        QList<int> drawn;
        for (int ring = 0; ring <= 43; ++ring) {
            if (OverlayGeometry::isRingDrawn(ring, 42, 10))
                drawn << ring;
        }
        QCOMPARE(drawn, (QList<int>{2, 12, 22, 32, 42}));
        QVERIFY(OverlayGeometry::isRingDrawn(7, 42, 1));
        QVERIFY(!OverlayGeometry::isRingDrawn(7, 42, 0));
    }

    void scanMinimumCross()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.center = QPointF(50, 50);
        analyzer.ringCount = 2;
        analyzer.data->scanSummary[6] = 50.4;
        analyzer.data->scanSummary[7] = 49.8;
        const OverlayGeometry::RingOverlay overlay = OverlayGeometry::ringOverlay(analyzer, 1);
        QVERIFY(overlay.scanMinimum);
        QCOMPARE(*overlay.scanMinimum, QPointF(50.4, 49.8));
    }

    // The spoke edges of the star pass through its centre, so every drawn
    // segment of the refinement lies on a line through the true centre.
    void centreRefinementLinesRunThroughTheCentre()
    {
        SiemensStarAnalyzer analyzer;
        QVERIFY(ViewsTest::measure(analyzer));
        const QPointF click(118, 121);
        const int half = 42;
        QCOMPARE(analyzer.refineStarCenter(click, half), SiemensStarAnalyzer::CenterRefinement::Refined);
        const QList<QLineF> lines = OverlayGeometry::centerRefinementLines(analyzer, half);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.size() % 2, 0);
        const QPointF truth(ViewsTest::StarCenterX, ViewsTest::StarCenterY);
        for (const QLineF &line : lines) {
            QCOMPARE_LT(distanceToLine(line, truth), 1.0);
            QCOMPARE_GT(line.length(), 0.4 * half);
        }
    }

    void setMarkers()
    {
        SiemensStarAnalyzer analyzer;
        QVERIFY(OverlayGeometry::setMarkers(analyzer).isEmpty()); // no record
        analyzer.initData();
        for (QPointF &marker : analyzer.data->externalMarkers)
            marker = QPointF(-1, -1);
        analyzer.data->externalMarkers[0] = QPointF(3, 4);
        analyzer.data->externalMarkers[1] = QPointF(30, 4);
        QCOMPARE(OverlayGeometry::setMarkers(analyzer), (QList<QPointF>{QPointF(3, 4), QPointF(30, 4)}));
    }

    void rampColor_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QList<int>>("rgb");
        QTest::newRow("minimum") << 0.0 << QList<int>{0, 255, 0};
        QTest::newRow("middle") << 49.5 << QList<int>{255, 255, 0};
        QTest::newRow("maximum") << 99.0 << QList<int>{255, 0, 0};
        QTest::newRow("quarter") << 24.75 << QList<int>{127, 255, 0};
        QTest::newRow("three quarters") << 74.25 << QList<int>{255, 127, 0};
    }

    void rampColor()
    {
        QFETCH(double, value);
        QFETCH(QList<int>, rgb);
        QCOMPARE(QualityColors::rampColor(value, 0, 99), rgb);
    }

    void rampColorsUseThePointsOwnRange()
    {
        const QList<QList<double>> points{{0, 0, 10}, {1, 1, 20}, {2, 2, 30}};
        const QList<QList<int>> colors = QualityColors::rampColors(points);
        QCOMPARE(colors, (QList<QList<int>>{{0, 255, 0}, {255, 255, 0}, {255, 0, 0}}));
    }

    // A quality that grows linearly over the image: interpolation between
    // cell centres and extrapolation to the edges reproduce it exactly.
    void qualityGridOfALinearField()
    {
        const auto field = [](double x, double y) { return 0.1 + 0.001 * x + 0.002 * y; };
        QualityGrid grid;
        grid.width = 3;
        grid.height = 3;
        grid.cells.resize(9);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (c == 1 && r == 1)
                    continue; // a gap in the middle
                QualityCell &cell = grid.cell(c, r);
                const double x = c * 100 + 50;
                const double y = r * 100 + 50;
                cell.points = {x - 10, y, x + 10, y};
                // Two measurements whose mean is the field at the centre.
                cell.mtf10Values = {0, field(x, y) - 0.01, 0, 0, field(x, y) + 0.01, 0};
                cell.speeds = {10, 20};
                cell.valid = true;
            }
        }
        fillQualityGrid(grid, QSize(300, 300));
        const QualityCell &gap = grid.cell(1, 1);
        QVERIFY(gap.valid && gap.interpolated);
        QCOMPARE_LT(std::abs(gap.value.at(1) - field(150, 150)), 1e-12);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                const QualityCell &cell = grid.cell(c, r);
                QVERIFY(cell.hasCorners);
                for (const QList<double> *corner :
                     {&cell.topLeft, &cell.topRight, &cell.bottomLeft, &cell.bottomRight}) {
                    QCOMPARE(corner->size(), 3);
                    QCOMPARE_LT(std::abs(corner->at(2) - field(corner->at(0), corner->at(1))), 1e-12);
                }
            }
        }
        QCOMPARE(grid.cell(0, 0).topLeft.mid(0, 2), (QList<double>{0, 0}));
        QCOMPARE(grid.cell(2, 2).bottomRight.mid(0, 2), (QList<double>{299, 299}));
        QCOMPARE(grid.cell(1, 1).topLeft.mid(0, 2), (QList<double>{100, 100}));
    }

    void qualityGridFirstCellTakesTheRowsLast()
    {
        QualityGrid grid;
        grid.width = 3;
        grid.height = 3;
        grid.cells.resize(9);
        for (int i = 0; i < 9; ++i) {
            if (i == 3)
                continue; // column 0 of row 1
            grid.cells[i].points = {1, 1};
            grid.cells[i].mtf10Values = {0, 0.1 * (i + 1), 0};
            grid.cells[i].valid = true;
        }
        fillQualityGrid(grid, QSize(600, 300));
        const QualityCell &first = grid.cell(0, 1);
        QVERIFY(first.valid && first.interpolated);
        QCOMPARE(first.value, grid.cell(2, 1).value);
        QCOMPARE(first.center, (QList<double>{100, 150}));
    }

    // A measurement without an MTF10 holds the -1 marker: it takes no part in
    // its cell's mean, and a cell with no other is filled in like a gap.
    void qualityGridLeavesOutMissingValues()
    {
        QualityGrid grid;
        grid.width = 3;
        grid.height = 3;
        grid.cells.resize(9);
        for (int i = 0; i < 9; ++i) {
            grid.cells[i].points = {1, 1};
            grid.cells[i].mtf10Values = {0, 0.1 * (i + 1), 0};
            grid.cells[i].valid = true;
        }
        grid.cell(1, 1).points = {1, 1, 2, 2};
        grid.cell(1, 1).mtf10Values = {0, 0.5, 0, 0, -1, 0};
        grid.cell(0, 1).mtf10Values = {0, -1, 0};
        fillQualityGrid(grid, QSize(600, 300));
        QCOMPARE(grid.cell(1, 1).value, (QList<double>{0, 0.5, 0}));
        QVERIFY(!grid.cell(1, 1).interpolated);
        const QualityCell &missing = grid.cell(0, 1);
        QVERIFY(missing.valid && missing.interpolated);
        QCOMPARE(missing.value, grid.cell(2, 1).value); // the first cell of a row takes its last
    }

    void emptyAndSmallGridsStayAsTheyAre()
    {
        QualityGrid empty;
        fillQualityGrid(empty, QSize(600, 400));
        QVERIFY(empty.cells.isEmpty());
        QualityGrid small;
        small.width = 2;
        small.height = 2;
        small.cells.resize(4);
        small.cells[0].valid = true;
        fillQualityGrid(small, QSize(600, 400));
        QVERIFY(small.cells[0].center.isEmpty());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestOverlayGeometry)
#include "tst_overlaygeometry.moc"
