#include "app/SurfaceData.h"

#include "ViewsTestStar.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <Q3DSurface>
#include <QPoint>
#include <QSurface3DSeries>

#include <cmath>
#include <limits>

namespace {

// No platform of this test gives the graph an OpenGL context: the offscreen
// one without its GLX integration, which a DISPLAY in the environment would
// otherwise start. Set before the application reads it.
const bool withoutOpenGL = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");
    return true;
}();

// Cell (row r, column c) holds 10 r + c.
QList<QList<double>> numberedMap(int rows, int columns)
{
    QList<QList<double>> map(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            map[r].append(10 * r + c);
    }
    return map;
}

// A map of (2n + 1) x (2n + 1) cells shaped like a 2-D MTF map: a cone of
// height `peak` on the centre cell, falling to 0 at n cells and 0 beyond,
// with one cell at `dip` below the cone (lower than anything else) and one
// cell at `spike` above the peak (as a ring of reversed contrast gives).
// Cells a decimation could easily step over.
struct AnalyticMap
{
    int n = 0;
    double peak = 0.8;
    QPoint dip{-1, -1}; // column, row; none when negative
    double dipValue = -0.3;
    QPoint spike{-1, -1};
    double spikeValue = 1.25;

    double at(int row, int column) const
    {
        if (QPoint(column, row) == dip)
            return dipValue;
        if (QPoint(column, row) == spike)
            return spikeValue;
        const double distance = std::hypot(row - n, column - n);
        return std::max(0.0, peak * (1 - distance / n));
    }

    QList<QList<double>> cells() const
    {
        QList<QList<double>> map(2 * n + 1);
        for (int r = 0; r <= 2 * n; ++r) {
            map[r].resize(2 * n + 1);
            for (int c = 0; c <= 2 * n; ++c)
                map[r][c] = at(r, c);
        }
        return map;
    }

    double highest() const { return spike.x() >= 0 ? std::max(peak, spikeValue) : peak; }
    double lowest() const { return dip.x() >= 0 ? std::min(0.0, dipValue) : 0.0; }
};

} // namespace

class TestSurfaceData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layouts_data()
    {
        QTest::addColumn<bool>("transposed");
        QTest::newRow("direct") << false;
        QTest::newRow("transposed") << true;
    }

    void layouts()
    {
        QFETCH(bool, transposed);
        const auto layout = transposed ? SurfaceData::Layout::Transposed : SurfaceData::Layout::Direct;
        std::unique_ptr<QSurfaceDataArray> array(
            SurfaceData::build(SurfaceData::reduce(numberedMap(4, 4), 4, layout), 10));
        QCOMPARE(array->size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(array->at(i)->size(), 4);
            for (int j = 0; j < 4; ++j) {
                const QVector3D p = array->at(i)->at(j).position();
                QCOMPARE(p.x(), float(j));
                QCOMPARE(p.z(), float(i));
                QCOMPARE(p.y(), float(transposed ? 10 * j + i : 10 * i + j));
            }
        }
        qDeleteAll(*array);
    }

    // A grid size that outgrows the scan's map (the boxes changed after the
    // scan) reads only the cells the map has.
    void sizeIsCutToTheMap_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expected");
        QTest::newRow("larger n") << 3 << 3 << 5 << 3;
        QTest::newRow("short rows") << 5 << 2 << 5 << 2;
        QTest::newRow("empty map") << 0 << 0 << 11 << 0;
        QTest::newRow("n zero") << 4 << 4 << 0 << 0;
    }

    void sizeIsCutToTheMap()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, n);
        QFETCH(int, expected);
        RecordingSink sink;
        std::unique_ptr<QSurfaceDataArray> array(
            SurfaceData::build(SurfaceData::reduce(numberedMap(rows, columns), n, SurfaceData::Layout::Direct), 10));
        QCOMPARE(array->size(), expected);
        for (const QSurfaceDataRow *row : *array)
            QCOMPARE(row->size(), expected);
        QCOMPARE(sink.messages().isEmpty(), n <= expected);
        qDeleteAll(*array);
    }

    void sides()
    {
        SiemensStarAnalyzer analyzer;
        QCOMPARE(SurfaceData::mtf2DSide(analyzer), 0);
        analyzer.gridSize = 3;
        analyzer.subpx = 5;
        QCOMPARE(SurfaceData::scanSide(analyzer), 11);
        analyzer.gridSize = 7;
        analyzer.subpx = 9;
        QCOMPARE(SurfaceData::scanSide(analyzer), 55);
    }

    // After a measurement with 42 rings the map has 85 x 85 cells; the
    // surface shows it transposed, its value at the map's centre the largest.
    void mtf2DOfAMeasurement()
    {
        SiemensStarAnalyzer analyzer;
        QVERIFY(ViewsTest::measure(analyzer));
        const int n = SurfaceData::mtf2DSide(analyzer);
        QCOMPARE(n, 85);
        std::unique_ptr<QSurfaceDataArray> array(
            SurfaceData::build(SurfaceData::reduce(analyzer.data->mtf2D, n, SurfaceData::Layout::Transposed), 100));
        QCOMPARE(array->size(), 85);
        const auto &map = analyzer.data->mtf2D;
        for (int i : {0, 10, 42, 60, 84}) {
            for (int j : {3, 42, 71}) {
                QCOMPARE(array->at(i)->at(j).y(), float(map[j][i]));
            }
        }
        float highest = -1;
        for (const QSurfaceDataRow *row : *array) {
            for (const QSurfaceDataItem &item : *row)
                highest = std::max(highest, item.y());
        }
        QCOMPARE(array->at(42)->at(42).y(), highest);
        qDeleteAll(*array);
    }

    // Hand-worked picks: 11 indices to at most 7 take every 10/6th, mirrored
    // about index 5; two kept indices leave room for 5 picks, every 2.5th.
    void sampledIndices_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("keep");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("all fit") << 5 << 5 << QList<int>{} << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("none") << 0 << 5 << QList<int>{} << QList<int>{};
        QTest::newRow("even picks") << 11 << 7 << QList<int>{} << QList<int>{0, 2, 3, 5, 7, 8, 10};
        QTest::newRow("kept indices") << 11 << 7 << QList<int>{4, 9} << QList<int>{0, 3, 4, 5, 7, 9, 10};
        QTest::newRow("kept pick") << 11 << 7 << QList<int>{5, -1} << QList<int>{0, 3, 5, 7, 10};
    }

    void sampledIndices()
    {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(QList<int>, keep);
        QTEST(SurfaceData::sampledIndices(count, limit, keep), "expected");
    }

    // What a measurement engineer reads from the surface of a large map: the
    // peak height, the value range and the axes in the map's cells. Every
    // point shown must be the map's own value at its place.
    void reductionKeepsWhatIsRead_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("transposed");
        QTest::addColumn<QPoint>("dip");
        QTest::addColumn<QPoint>("spike");
        QTest::newRow("42 rings, whole") << 42 << true << QPoint(3, 80) << QPoint(-1, -1);
        QTest::newRow("127 rings, whole") << 127 << false << QPoint(-1, -1) << QPoint(-1, -1);
        QTest::newRow("128 rings") << 128 << true << QPoint(1, 2) << QPoint(-1, -1);
        QTest::newRow("300 rings, off-centre spike") << 300 << false << QPoint(17, 250) << QPoint(401, 3);
        QTest::newRow("300 rings, transposed") << 300 << true << QPoint(17, 250) << QPoint(401, 3);
        QTest::newRow("697 rings") << 697 << true << QPoint(1001, 100) << QPoint(-1, -1);
        QTest::newRow("1500 rings") << 1500 << true << QPoint(2999, 1) << QPoint(1501, 1499);
    }

    void reductionKeepsWhatIsRead()
    {
        QFETCH(int, n);
        QFETCH(bool, transposed);
        AnalyticMap analytic;
        analytic.n = n;
        QFETCH(QPoint, dip);
        QFETCH(QPoint, spike);
        analytic.dip = dip;
        analytic.spike = spike;
        const int side = 2 * n + 1;
        const auto layout = transposed ? SurfaceData::Layout::Transposed : SurfaceData::Layout::Direct;
        const SurfaceData::Grid grid = SurfaceData::reduce(analytic.cells(), side, layout);

        const int limit = SurfaceData::ShownSideLimit;
        QCOMPARE_LE(limit, 300); // a few hundred, as a dock shows
        for (const QList<int> &axis : {grid.rows, grid.columns}) {
            // Not coarser than needed: the whole map, or nearly the limit.
            if (side <= limit)
                QCOMPARE(axis.size(), side);
            QCOMPARE_LE(axis.size(), limit);
            QCOMPARE_GE(axis.size(), std::min(side, limit - 4));
            // Axes from the first cell to the last, through the centre, spread
            // evenly.
            QCOMPARE(axis.first(), 0);
            QCOMPARE(axis.last(), side - 1);
            QVERIFY(axis.contains(n));
            const int widest = int(std::ceil(double(side - 1) / (limit - 5)));
            for (qsizetype k = 1; k < axis.size(); ++k) {
                QCOMPARE_GT(axis[k], axis[k - 1]);
                QCOMPARE_LE(axis[k] - axis[k - 1], widest);
            }
        }
        QCOMPARE(grid.values.size(), grid.rows.size() * grid.columns.size());
        float highest = -1e9f;
        float lowest = 1e9f;
        for (qsizetype i = 0; i < grid.rows.size(); ++i) {
            for (qsizetype j = 0; j < grid.columns.size(); ++j) {
                const int z = grid.rows[i];
                const int x = grid.columns[j];
                const float expected = float(transposed ? analytic.at(x, z) : analytic.at(z, x));
                const float value = grid.values[i * grid.columns.size() + j];
                if (value != expected)
                    QFAIL(qPrintable(
                        QString("point (x %1, z %2) is %3, the map holds %4").arg(x).arg(z).arg(value).arg(expected)));
                highest = std::max(highest, value);
                lowest = std::min(lowest, value);
            }
        }
        QCOMPARE(highest, float(analytic.highest()));
        QCOMPARE(lowest, float(analytic.lowest()));

        std::unique_ptr<QSurfaceDataArray> array(SurfaceData::build(grid, 100));
        QCOMPARE(array->size(), grid.rows.size());
        const QVector3D corner = array->last()->last().position();
        QCOMPARE(corner.x(), float(side - 1));
        QCOMPARE(corner.z(), float(side - 1));
        qDeleteAll(*array);
    }

    // A NaN cell (a ring without light) is no extreme; the map's peak and
    // low point are shown all the same.
    void nanCellIsNoExtreme()
    {
        AnalyticMap analytic;
        analytic.n = 200;
        QList<QList<double>> map = analytic.cells();
        map[7][9] = std::numeric_limits<double>::quiet_NaN();
        map[0][0] = std::numeric_limits<double>::quiet_NaN();
        const SurfaceData::Grid grid = SurfaceData::reduce(map, 401, SurfaceData::Layout::Direct);
        QCOMPARE_LE(grid.rows.size(), SurfaceData::ShownSideLimit);
        float highest = -1e9f;
        for (const float value : grid.values) {
            if (!std::isnan(value))
                highest = std::max(highest, value);
        }
        QCOMPARE(highest, float(analytic.peak));
    }

    void gradient_data()
    {
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<QColor>("atZero");
        QTest::addColumn<QColor>("atOne");
        QTest::newRow("ascending") << false << QColor(0, 0, 4) << QColor(252, 255, 164);
        QTest::newRow("reversed") << true << QColor(252, 255, 164) << QColor(0, 0, 4);
    }

    void gradient()
    {
        QFETCH(bool, reversed);
        const QGradientStops stops = SurfaceData::gradient(reversed).stops();
        QCOMPARE(stops.size(), 8);
        QCOMPARE(stops.first().first, 0.0);
        QTEST(stops.first().second, "atZero");
        QCOMPARE(stops.last().first, 1.0);
        QTEST(stops.last().second, "atOne");
        for (const QGradientStop &stop : stops)
            QCOMPARE(stop.second.alpha(), 255);
    }

    // Without an OpenGL context a series must not reach the graph.
    void graphWithoutContextKeepsItsSeries()
    {
        Q3DSurface graph;
        QVERIFY(withoutOpenGL && !graph.hasContext());
        auto pending = std::make_unique<QSurface3DSeries>();
        QSurface3DSeries *own = pending.get();
        RecordingSink sink;
        QVERIFY(!SurfaceData::show(
            graph, pending,
            SurfaceData::build(SurfaceData::reduce(numberedMap(3, 3), 3, SurfaceData::Layout::Direct), 10), {}, false));
        QCOMPARE(pending.get(), own);
        QCOMPARE(SurfaceData::currentSeries(graph, pending), own);
        QVERIFY(!sink.messages().isEmpty());
        QVERIFY(sink.messages().last().second.contains("Couldn't initialize the OpenGL context"));
        QCOMPARE(sink.messages().last().first, Log::Error);
    }
};

KALVOR_TEST_MAIN(TestSurfaceData)
#include "tst_surfacedata.moc"
