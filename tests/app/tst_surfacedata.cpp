#include "app/SurfaceData.h"

#include "ViewsTestStar.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <Q3DSurface>
#include <QSurface3DSeries>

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
        std::unique_ptr<QSurfaceDataArray> array(SurfaceData::build(numberedMap(4, 4), 4, layout, 10));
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
            SurfaceData::build(numberedMap(rows, columns), n, SurfaceData::Layout::Direct, 10));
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
            SurfaceData::build(analyzer.data->mtf2D, n, SurfaceData::Layout::Transposed, 100));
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
            graph, pending, SurfaceData::build(numberedMap(3, 3), 3, SurfaceData::Layout::Direct, 10), {}, false));
        QCOMPARE(pending.get(), own);
        QCOMPARE(SurfaceData::currentSeries(graph, pending), own);
        QVERIFY(!sink.messages().isEmpty());
        QVERIFY(sink.messages().last().second.contains("Couldn't initialize the OpenGL context"));
        QCOMPARE(sink.messages().last().first, Log::Error);
    }
};

KALVOR_TEST_MAIN(TestSurfaceData)
#include "tst_surfacedata.moc"
