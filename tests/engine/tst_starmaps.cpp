#include "EngineTestSupport.h"
#include "ScanReporter.h"

#include "engine/SiemensStarAnalyzer.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QStringList>

#include <omp.h>

#include <cmath>
#include <limits>

using KalvorTest::SyntheticStar;

namespace {

constexpr double StarX = 120.3;
constexpr double StarY = 119.7;

} // namespace

class TestStarMaps : public QObject
{
    Q_OBJECT

    cv::Mat starImage;

    static void setUpAnalyzer(SiemensStarAnalyzer &a, const cv::Mat &image) { EngineTest::setUpAnalyzer(a, image); }

    static MeasureOptions options(int rings = 42)
    {
        MeasureOptions o;
        o.ringCount = rings;
        o.roiHalf = rings;
        o.nFactorRule = NFactorRule::One;
        return o;
    }

    // A hand-made record: base maxima at 10 and 190 degrees of ring angle,
    // minima at 100 and 280; ring 1 differs only at those four samples, ring
    // 2 is flat; green n-factor 0.8.
    static void setUpHandMadeRecord(SiemensStarAnalyzer &a)
    {
        a.initData();
        auto &d = *a.data;
        a.ringCount = 2;
        a.useNearest = false;
        a.useBilinear = false;
        a.useBicubic = true;
        a.nFactor[1] = 0.8;
        d.baseMaxima = {100, 1900};
        d.baseMinima = {1000, 2800};
        QList<double> ring1(3600, 20000.0);
        ring1[100] = 30000;
        ring1[1900] = 40000;
        ring1[1000] = 10000;
        ring1[2800] = 5000;
        auto &green = d.ringSignals[SiemensStarData::signalList(SiemensStarData::Bicubic, SiemensStarData::Green)];
        green = {ring1, QList<double>(3600, 20000.0)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        const SyntheticStar star = EngineTest::smallStar(1.2, 1.5, 1.8);
        QCOMPARE(star.centerX, StarX);
        QCOMPARE(star.centerY, StarY);
        starImage = star.render();
    }

    // --- Two-dimensional MTF map ------------------------------------------------

    void directionAngles_data()
    {
        QTest::addColumn<int>("j");
        QTest::addColumn<int>("i");
        QTest::addColumn<double>("angle");
        QTest::newRow("below") << 0 << -3 << 0.0;
        QTest::newRow("left") << -2 << 0 << 90.0;
        QTest::newRow("above") << 0 << 4 << 180.0;
        QTest::newRow("right") << 5 << 0 << 270.0;
        QTest::newRow("below left") << -1 << -1 << 45.0;
        QTest::newRow("above left") << -1 << 1 << 135.0;
        QTest::newRow("above right") << 1 << 1 << 225.0;
        QTest::newRow("below right") << 1 << -1 << 315.0;
    }
    void directionAngles()
    {
        QFETCH(int, j);
        QFETCH(int, i);
        QFETCH(double, angle);
        QCOMPARE_LT(std::abs(SiemensStarAnalyzer::directionAngle(j, i) - angle), 1e-9);
    }

    void mapShapeOfAMeasuredStar()
    {
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        QCOMPARE(a.measureAt(QPointF(StarX, StarY), options()), MeasureStatus::Measured);
        const auto &map = a.data->mtf2D;
        QCOMPARE(map.size(), 85);
        for (const auto &row : map)
            QCOMPARE(row.size(), 85);
        const double M = map[42][42];
        QVERIFY(M > 0.5 && M <= 1.0);
        // Outside the disc (corner: r = round(42 sqrt 2) > 42) the map is 0.
        QCOMPARE(map[0][0], 0.0);
        QCOMPARE(map[84][84], 0.0);
        // Inner rings may show a negative modulation (spurious resolution),
        // which gives cells above M; none is below 0.
        for (const auto &row : map) {
            for (double v : row)
                QVERIFY(v >= 0);
        }
        // A uniform blur: the loss grows towards the centre, alike in all four directions.
        const int n = 42;
        for (int r : {10, 25, 40}) {
            const double below = map[n + r][n];
            const double above = map[n - r][n];
            const double left = map[n][n - r];
            const double right = map[n][n + r];
            for (double v : {above, left, right})
                QVERIFY2(std::abs(v - below) < 0.05, qPrintable(QString("r %1: %2 vs %3").arg(r).arg(v).arg(below)));
        }
        QVERIFY(map[n + 10][n] > map[n + 25][n]);
        QVERIFY(map[n + 25][n] > map[n + 40][n]);
    }

    // Row 0 lies above the centre in the image, column 0 left of it: a star
    // flat grey in a sector above (or left of) its centre has no modulation
    // there, so the map holds M on that side. A sector of 60 degrees: a star
    // flat over half of every ring shows half its cycles on each, which is
    // not what a star centred there shows (StarEvidence).
    void mapOrientation_data()
    {
        QTest::addColumn<bool>("flattenUpper");
        QTest::newRow("upper half flat") << true;
        QTest::newRow("left half flat") << false;
    }
    void mapOrientation()
    {
        QFETCH(bool, flattenUpper);
        cv::Mat image = starImage.clone();
        const int limitY = int(StarY) - 4;
        const int limitX = int(StarX) - 4;
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                // Within 30 degrees of straight up (or left).
                const double along = flattenUpper ? StarY - y : StarX - x;
                const double across = flattenUpper ? x - StarX : y - StarY;
                const bool inSector = std::abs(across) < along * std::tan(EngineTest::Pi / 6);
                if (inSector && (flattenUpper ? y < limitY : x < limitX))
                    image.at<cv::Vec3w>(y, x) = cv::Vec3w(30000, 30000, 30000);
            }
        }
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, image);
        QCOMPARE(a.measureAt(QPointF(StarX, StarY), options()), MeasureStatus::Measured);
        const auto &map = a.data->mtf2D;
        const int n = 42;
        const double M = map[n][n];
        // Far enough out for the star side to keep much of its modulation.
        for (int r = 32; r <= 40; r += 4) {
            const double flatSide = flattenUpper ? map[n - r][n] : map[n][n - r];
            const double starSide = flattenUpper ? map[n + r][n] : map[n][n + r];
            QVERIFY2(std::abs(flatSide - M) < 0.02, qPrintable(QString::number(flatSide)));
            QVERIFY2(starSide < M - 0.2, qPrintable(QString::number(starSide)));
        }
    }

    void smallMaps()
    {
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        // Ring 1 alone shows no star cycles: the base wave comes from the
        // star's 42nd ring, and the map is made for one ring.
        QCOMPARE(a.measureAt(QPointF(StarX, StarY), options(42)), MeasureStatus::Measured);
        a.setRingCount(1);
        QVERIFY(a.getMTF2D());
        // One ring: 3 x 3 cells, all eight neighbours (diagonals at round(1.41) = 1) measured.
        const auto &map = a.data->mtf2D;
        QCOMPARE(map.size(), 3);
        double M = -1;
        for (int j = -1; j <= 1; ++j) {
            for (int i = -1; i <= 1; ++i) {
                if (i || j)
                    M = std::max(M, a.modulationAtDirection(j, i, 1));
            }
        }
        QCOMPARE(map[1][1], M);
        QCOMPARE(map[0][0], M - a.modulationAtDirection(-1, 1, 1));
        QCOMPARE(map[2][2], M - a.modulationAtDirection(1, -1, 1));

        a.setRingCount(4);
        QVERIFY(a.getMTF2D());
        // Offset (3, 4): r = 5 > 4, outside the disc.
        QCOMPARE(a.data->mtf2D[4 - 4][4 + 3], 0.0);
    }

    // Every cell of maps made on one thread and in parallel (from 128 rings)
    // is M less the modulation of its direction and ring, taken one cell at
    // a time; M is the largest of them.
    void mapsCellByCell_data()
    {
        QTest::addColumn<int>("rings");
        QTest::addColumn<int>("threads");
        QTest::newRow("42 rings, one thread") << 42 << 1;
        QTest::newRow("42 rings, four threads") << 42 << 4;
        QTest::newRow("150 rings, one thread") << 150 << 1;
        QTest::newRow("150 rings, four threads") << 150 << 4;
    }

    void mapsCellByCell()
    {
        QFETCH(int, rings);
        QFETCH(int, threads);
        KalvorTest::SyntheticStar star = EngineTest::smallStar(1.2, 1.5, 1.8);
        star.width = 400;
        star.height = 400;
        star.centerX = 200.3;
        star.centerY = 199.7;
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, star.render());
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        const MeasureStatus status = a.measureAt(QPointF(star.centerX, star.centerY), options(rings));
        omp_set_num_threads(before);
        QCOMPARE(status, MeasureStatus::Measured);

        const int n = rings;
        const auto &map = a.data->mtf2D;
        QCOMPARE(map.size(), 2 * n + 1);
        // The modulation of cell (j, i), NaN outside the disc or where it is
        // undefined (modulationAtDirection's -1).
        const auto modulationOf = [&](int j, int i) {
            const int r = int(std::lround(std::hypot(double(j), double(i))));
            const double v = (i || j) && r <= n ? a.modulationAtDirection(j, i, r) : -1;
            return v == -1 ? std::numeric_limits<double>::quiet_NaN() : v;
        };
        double M = std::numeric_limits<double>::lowest();
        for (int i = -n; i <= n; ++i) {
            for (int j = -n; j <= n; ++j) {
                const double v = modulationOf(j, i);
                if (!std::isnan(v))
                    M = std::max(M, v);
            }
        }
        QCOMPARE(map[n][n], M);
        int differing = 0;
        for (int i = -n; i <= n; ++i) {
            for (int j = -n; j <= n; ++j) {
                if (!i && !j)
                    continue;
                const double v = modulationOf(j, i);
                const double expected = std::isnan(v) ? 0.0 : M - v;
                differing += map[n - i][n + j] == expected ? 0 : 1;
            }
        }
        QCOMPARE(differing, 0);
    }

    // Each direction takes the circularly nearest extremum of either kind
    // (the first on ties).
    void modulationByHand_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("sMax");
        QTest::addColumn<double>("sMin");
        QTest::newRow("0: max 10, min 280") << 0.0 << 30000.0 << 5000.0;
        QTest::newRow("45: max 10, min 100") << 45.0 << 30000.0 << 10000.0;
        QTest::newRow("100: max 10 and 190 tie") << 100.0 << 30000.0 << 10000.0;
        QTest::newRow("135: max 190, min 100") << 135.0 << 40000.0 << 10000.0;
        QTest::newRow("180: max 190, min 100") << 180.0 << 40000.0 << 10000.0;
        QTest::newRow("225: max 190, min 280") << 225.0 << 40000.0 << 5000.0;
        QTest::newRow("270: max 190, min 280") << 270.0 << 40000.0 << 5000.0;
        QTest::newRow("350: across sample 0") << 350.0 << 30000.0 << 5000.0;
    }
    void modulationByHand()
    {
        QFETCH(double, angle);
        QFETCH(double, sMax);
        QFETCH(double, sMin);
        SiemensStarAnalyzer a;
        setUpHandMadeRecord(a);
        const double measured = a.modulationAtAngle(angle, 1);
        QVERIFY2(std::abs(measured - (sMax - sMin) / (sMax + sMin) / 0.8) < 1e-12,
                 qPrintable(QString::number(measured)));
        QCOMPARE(a.modulationAtAngle(angle, 2), 0.0);
    }

    void mapByHand()
    {
        SiemensStarAnalyzer a;
        setUpHandMadeRecord(a);
        QVERIFY(a.getMTF2D());
        const auto &map = a.data->mtf2D;
        QCOMPARE(map.size(), 5);
        // The largest modulation (225 and 270 degrees) is M, held by the centre.
        const double M = (40000.0 - 5000) / 45000 / 0.8;
        QCOMPARE_LT(std::abs(map[2][2] - M), 1e-12);
        // Row 2 - i, column 2 + j for the offset (j, i): below, left, above, right.
        QCOMPARE_LT(std::abs(map[3][2] - (M - 25000.0 / 35000 / 0.8)), 1e-12);
        QCOMPARE_LT(std::abs(map[2][1] - (M - 20000.0 / 40000 / 0.8)), 1e-12);
        QCOMPARE_LT(std::abs(map[1][2] - (M - 30000.0 / 50000 / 0.8)), 1e-12);
        QCOMPARE_LT(std::abs(map[2][3]), 1e-12);
        QCOMPARE_LT(std::abs(map[1][3]), 1e-12); // above right, 225 degrees
        // Ring 2 (r = round(sqrt 5) = 2 included) is flat: modulation 0, the
        // cell M; the corners lie outside the disc.
        const int ring2[][2] = {{0, 2}, {2, 4}, {0, 1}, {3, 0}, {4, 3}};
        for (const auto &cell : ring2)
            QCOMPARE_LT(std::abs(map[cell[0]][cell[1]] - M), 1e-12);
        const int corners[][2] = {{0, 0}, {0, 4}, {4, 0}, {4, 4}};
        for (const auto &cell : corners)
            QCOMPARE(map[cell[0]][cell[1]], 0.0);
    }

    // Without base-wave extrema (a click off the star) no cell is measured.
    void mapWithoutExtrema()
    {
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        // Ring 10 of this star is blurred flat: the star shows on ring 42.
        QCOMPARE(a.measureAt(QPointF(StarX, StarY), options(42)), MeasureStatus::Measured);
        a.data->baseMaxima = {-1};
        a.data->baseMinima = {-1};
        QVERIFY(!a.getMTF2D());
        QCOMPARE(a.data->mtf2D.size(), 85);
        for (const auto &row : a.data->mtf2D) {
            for (double v : row)
                QCOMPARE(v, 0.0);
        }
        QCOMPARE(a.modulationAtAngle(0, 5), -1.0);

        cv::Mat flat(100, 100, CV_16UC3, cv::Scalar(20000, 20000, 20000));
        SiemensStarAnalyzer b;
        setUpAnalyzer(b, flat);
        // A flat picture shows no star cycles: no cell is measured.
        QCOMPARE(b.measureAt(QPointF(50, 50), options(10)), MeasureStatus::NoStarCycles);
        for (const auto &row : b.data->mtf2D) {
            for (double v : row)
                QCOMPARE(v, 0.0);
        }
    }

    // --- Phase shift ------------------------------------------------------------

    void pairing()
    {
        using Pairs = QList<std::pair<double, double>>;
        QCOMPARE(SiemensStarAnalyzer::pairExtrema({10, 110, 210}, {15, 112}), (Pairs{{10, 15}, {110, 112}}));
        QCOMPARE(SiemensStarAnalyzer::pairExtrema({10, 110}, {15, 112, 300}), (Pairs{{10, 15}, {110, 112}}));
        QCOMPARE(SiemensStarAnalyzer::pairExtrema({3595}, {5}), (Pairs{{3595, 5}}));
        QCOMPARE(SiemensStarAnalyzer::pairExtrema({}, {5}), Pairs());
        QCOMPARE(SiemensStarAnalyzer::nearestPosition({}, 3.0), -1);
        QCOMPARE(SiemensStarAnalyzer::nearestPosition({1, 5, 9}, 3.0), 0); // tie: the first
        QCOMPARE(SiemensStarAnalyzer::nearestPosition({1, 5, 9}, 8.0), 2);
    }

    // A hand-made record: 36 cycles, tolerance 37.5 tenths of a degree.
    void phaseShiftByHand()
    {
        SiemensStarAnalyzer a;
        a.initData();
        auto &d = *a.data;
        a.ringCount = 5;
        d.cycles = 36;
        d.baseMaxima = {100, 200};
        d.baseMinima = {150, 250};
        const QList<QList<double>> maxima{{103, 205}, {100, 200}, {140, 245}, {100, 200}, {100, 200}};
        const QList<QList<double>> minima{{150, 290}, {150, 250}, {150, 250}, {150, 250}, {150, 250}};
        for (int c = 0; c < 3; ++c) {
            d.ringMaxima[c] = maxima;
            d.ringMinima[c] = minima;
        }
        // Ring 1 counts offsets 3, 5, 0 (40 is beyond the tolerance); ring 2
        // sits on the upper modulation limit; ring 3's maxima are all beyond
        // the tolerance but its minima are exact; ring 4 is below the lower
        // limit and ring 5 is the outermost.
        d.normModulation[1] = {0.5, 0.81, 0.5, 0.19, 0.5};
        a.getPhaseShift();
        QCOMPARE(a.phaseExtrema[2].size(), 5);
        QCOMPARE(a.phaseExtrema[2][0], (QList<std::pair<double, double>>{{100, 103}, {200, 205}}));
        QCOMPARE_LT(std::abs(d.phaseShift[1] - (8.0 / 3 + 0.0) / 2), 1e-12);
        QCOMPARE(d.phaseShift[0], 100.0);
        QCOMPARE(d.phaseShift[2], 100.0);

        // A ring none of whose pairs lies within the tolerance takes no part.
        d.ringMinima[1][2] = {200, 300};
        a.getPhaseShift();
        QCOMPARE_LT(std::abs(d.phaseShift[1] - 8.0 / 3), 1e-12);

        // An offset of exactly 37.5 is not counted.
        d.ringMaxima[1][0] = {137.5};
        d.ringMinima[1][0] = {};
        d.normModulation[1] = {0.5, 0.1, 0.1, 0.1, 0.1};
        a.getPhaseShift();
        QCOMPARE(d.phaseShift[1], 100.0);
    }

    void phaseShiftWithoutRings()
    {
        SiemensStarAnalyzer a;
        a.initData();
        auto &d = *a.data;
        a.ringCount = 1;
        d.cycles = 36;
        d.normModulation[1] = {0.5};
        a.getPhaseShift();
        QCOMPARE(d.phaseShift[1], 100.0);
        QCOMPARE(d.phaseShift[0], 100.0);

        a.ringCount = 3;
        d.cycles = -1;
        d.normModulation[1].clear();
        a.getPhaseShift();
        QCOMPARE(d.phaseShift[1], 100.0);
        QCOMPARE(d.phaseShift[0], 0.0);
        QCOMPARE(a.phaseExtrema[0].size(), 3);
    }

    void phaseShiftGrowsWithOffset()
    {
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        double previous = -1;
        // Within the reach of a scan; further out more and more pairs fall
        // beyond the tolerance and leave the mean.
        for (double offset : {0.0, 0.25, 0.5, 1.0, 1.5}) {
            QCOMPARE(a.measureAt(QPointF(StarX + offset * 0.6, StarY - offset * 0.8), options()),
                     MeasureStatus::Measured);
            const double shift = a.data->phaseShift[1];
            QVERIFY2(shift > previous,
                     qPrintable(QString("offset %1: %2 after %3").arg(offset).arg(shift).arg(previous)));
            QVERIFY(shift < 100);
            previous = shift;
        }
    }

    // --- Centre scan --------------------------------------------------------------

    void scanFindsTheCentre()
    {
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        // Candidates one third of a pixel apart, the true centre among them.
        const QPointF start(StarX + 2.0 / 3, StarY - 1.0 / 3);
        QCOMPARE(a.measureAt(start, options()), MeasureStatus::Measured);
        a.gridSize = 3;
        a.subpx = 3;
        EngineTest::ScanReporter reporter;
        QCOMPARE(a.scanAroundCenter(&reporter, a.center, 42, true), 23);
        QVERIFY(!a.canceled);
        QVERIFY(!a.scanRunning);
        QVERIFY2(std::abs(a.center.x() - StarX) <= 1.0 / 3 + 1e-9 && std::abs(a.center.y() - StarY) <= 1.0 / 3 + 1e-9,
                 qPrintable(QString("%1, %2").arg(a.center.x()).arg(a.center.y())));
        const auto &s = a.data->scanSummary;
        QCOMPARE(QPointF(s[6], s[7]), a.center);
        QVERIFY(s[4] <= s[5]);
        QVERIFY(s[0] > 0 && s[0] <= s[1]);
        QCOMPARE(a.savedCenter, start);
        QCOMPARE(a.ringCount, 42);
    }

    void scanGridsAndReports()
    {
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        QCOMPARE(a.measureAt(QPointF(StarX, StarY), options()), MeasureStatus::Measured);
        a.gridSize = 3;
        a.subpx = 2;
        a.ringStep = 1.5;
        const QPointF start = a.center;
        EngineTest::ScanReporter reporter;
        QCOMPARE(a.scanAroundCenter(&reporter, a.center, 42, false), 23);
        QCOMPARE(a.ringCount, 28); // 42 / 1.5
        QCOMPARE(a.baseRing, 28);
        QCOMPARE(a.data->ringCount, 28);
        QCOMPARE(reporter.labels, (QStringList{"Initializing", "Processing", "Finalizing"}));
        QList<QPair<qint64, qint64>> expected{{0, -1}};
        for (int E = 0; E < 5; ++E)
            expected.append({E, 5});
        expected.append({0, -1});
        expected.append({1, 1});
        QCOMPARE(reporter.progress, expected);
        // (subpx (gridSize - 1) + 1)^2 cells, one inner list per x step.
        QCOMPARE(a.data->scanMTF10.size(), 5);
        QCOMPARE(a.data->scanPhase.size(), 5);
        for (int E = 0; E < 5; ++E) {
            QCOMPARE(a.data->scanMTF10[E].size(), 5);
            QCOMPARE(a.data->scanPhase[E].size(), 5);
        }
        // The summary's smallest phase shift is the grid's, at its candidate.
        double best = 999;
        QPointF at;
        for (int E = 0; E < 5; ++E) {
            for (int J = 0; J < 5; ++J) {
                if (a.data->scanPhase[E][J] < best) {
                    best = a.data->scanPhase[E][J];
                    at = QPointF(start.x() - 1 + E * 0.5, start.y() - 1 + J * 0.5);
                }
            }
        }
        QCOMPARE(a.data->scanSummary[4], best);
        QCOMPARE(QPointF(a.data->scanSummary[6], a.data->scanSummary[7]), at);
        QCOMPARE(a.center, start); // not moved without moveToBest
    }

    // Cancelled when the progress of column cancelAt is reported, that is
    // once the columns before it are measured.
    void cancelledScans_data()
    {
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<bool>("throws");
        QTest::newRow("after two columns") << 2 << false;
        QTest::newRow("before the first candidate") << 0 << false;
        QTest::newRow("reporter throws") << 1 << true;
    }
    void cancelledScans()
    {
        QFETCH(int, cancelAt);
        QFETCH(bool, throws);
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        const QPointF start(StarX + 0.4, StarY);
        QCOMPARE(a.measureAt(start, options(30)), MeasureStatus::Measured);
        a.gridSize = 3;
        a.subpx = 1;
        EngineTest::ScanReporter reporter({.atColumn = cancelAt, .throwInstead = throws});
        const int result = a.scanAroundCenter(&reporter, a.center, 30, true);
        QVERIFY(!a.scanRunning);
        if (throws) {
            QCOMPARE(result, -1);
            QCOMPARE(a.center, start);
        } else {
            QCOMPARE(result, 23);
            QVERIFY(a.canceled);
            QCOMPARE(a.data->scanMTF10.size(), cancelAt);
            QCOMPARE(a.data->scanPhase.size(), cancelAt);
            if (cancelAt == 0) {
                QCOMPARE(a.center, start);
                QCOMPARE(a.data->scanSummary[4], 999.0);
                QCOMPARE(a.data->scanSummary[6], -1.0);
            } else {
                // The best of the candidates measured so far (x = start - 1 or start).
                QVERIFY(a.center.x() <= start.x() + 1e-9);
                QCOMPARE(QPointF(a.data->scanSummary[6], a.data->scanSummary[7]), a.center);
            }
        }
        // The analyzer measures again as before.
        QCOMPARE(a.measureAt(start, options(30)), MeasureStatus::Measured);
        QVERIFY(a.data->mtf10[1] > 0);
    }

    // The rectified plane keeps the markers' centre: the candidates are
    // measured on the image plane, where they move.
    void scanWithHomographyMeasuresTheCandidates()
    {
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        QCOMPARE(a.measureAt(QPointF(StarX + 0.5, StarY), options(30)), MeasureStatus::Measured);
        a.useHomography = true;
        a.gridSize = 3;
        a.subpx = 1;
        EngineTest::ScanReporter reporter;
        QCOMPARE(a.scanAroundCenter(&reporter, a.center, 30, false), 23);
        QVERIFY(a.useHomography);
        const auto &phase = a.data->scanPhase;
        QCOMPARE(phase.size(), 3);
        QVERIFY(phase[0][1] != phase[1][1]);
        QVERIFY(phase[0][1] > phase[1][1]); // x = start - 1 lies further off than start
    }

    // Only the outer rings below 0.4 lines per pixel, where the MTF stays
    // above 10 %: no candidate has an MTF10, so none takes part in the MTF10
    // extremes.
    void scanWithoutMtf10()
    {
        SiemensStarAnalyzer a;
        setUpAnalyzer(a, starImage);
        a.data->frequencyLimit = 0.4;
        a.center = QPointF(StarX, StarY);
        a.gridSize = 3;
        a.subpx = 1;
        QCOMPARE(a.scanAroundCenter(nullptr, a.center, 42, true), 23);
        for (const auto &column : a.data->scanMTF10) {
            for (double m : column)
                QCOMPARE(m, -1.0);
        }
        const auto &s = a.data->scanSummary;
        QCOMPARE(s[0], 999.0);
        QCOMPARE(s[1], -1.0);
        QCOMPARE(QPointF(s[2], s[3]), QPointF(-1, -1));
        // The phase shifts were measured all the same.
        QVERIFY(s[4] < 100);
        QCOMPARE(QPointF(s[6], s[7]), a.center);
    }

    void scanRefusesWhatItCannotMeasure()
    {
        SiemensStarAnalyzer a;
        EngineTest::ScanReporter reporter;
        QCOMPARE(a.scanAroundCenter(&reporter, QPointF(10, 10), 42, true), -1); // no record, no image
        setUpAnalyzer(a, starImage);
        a.center = QPointF(StarX, StarY);
        QCOMPARE(a.scanAroundCenter(&reporter, a.center, 0, true), -1); // no ring
        a.gridSize = 0;
        QCOMPARE(a.scanAroundCenter(&reporter, a.center, 42, true), -1);
        QVERIFY(reporter.labels.isEmpty());
        QCOMPARE(a.center, QPointF(StarX, StarY));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStarMaps)
#include "tst_starmaps.moc"
