/*
 * Checks how the plots move from ring to ring and from edge to edge, using nothing but an analyzer
 * filled in by hand, with no image measured. The state under test lives in that analyzer: a window
 * of three ring numbers, the lists of extrema and the indices into them. Each step call changes
 * this state in place, so the walking tests reuse one analyzer and depend on the order of their
 * calls, while the table-driven tests build a fresh one for each row.
 */
#include "app/PlotNavigation.h"

#include "engine/SiemensStarAnalyzer.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

using PlotNavigation::Direction;
using PlotNavigation::RingStep;

// Data columns carry their values through Qt's meta-type system, so both enums are declared to it
// before the tests use them as column types.
Q_DECLARE_METATYPE(PlotNavigation::RingStep)
Q_DECLARE_METATYPE(PlotNavigation::Direction)

namespace {

struct Window
{
    int first, ring, last;
};

} // namespace

class TestPlotNavigation : public QObject
{
    Q_OBJECT

    static void setWindow(SiemensStarAnalyzer &a, int first, int ring, int last)
    {
        a.plotRingFirst = first;
        a.plotRing = ring;
        a.plotRingLast = last;
    }

    // The edge selection after a measurement whose base wave starts with a
    // maximum (its first maximum lies before its first minimum).
    static void setUpEdges(SiemensStarAnalyzer &a)
    {
        // The record has to exist first, because the extrema are written through data. With both
        // indices at 0 the selected edge is 100 to 200.
        a.initData();
        a.data->baseMaxima = {100, 300, 500};
        a.data->baseMinima = {200, 400, 600};
        a.sleMaxIndex = 0;
        a.sleMinIndex = 0;
        a.sleOnMax = false;
        a.sleOnMin = true;
        a.slePlotIndex = 0;
    }

    // Selects anew from the current indices before reading the angles, so the result reflects the
    // steps taken so far. The pair -1, -1 reports a refused selection and cannot be mistaken for
    // an edge from setUpEdges, whose angles run from 100 to 600.
    static QPair<double, double> selectedEdge(SiemensStarAnalyzer &a)
    {
        if (!PlotNavigation::selectEdgeAngles(a))
            return {-1, -1};
        return {a.sleAngle1, a.sleAngle2};
    }

private Q_SLOTS:
    // In each row Previous is expected to show the window's first ring, Refresh its middle one and
    // Next its last. The new window is the shown ring with its neighbours, held within 1 and 42.
    void stepRing_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("ring");
        QTest::addColumn<int>("last");
        QTest::addColumn<RingStep>("step");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("newFirst");
        QTest::addColumn<int>("newRing");
        QTest::addColumn<int>("newLast");
        // After a measurement the engine leaves the window at the outermost ring.
        QTest::newRow("refresh after measuring") << 41 << 42 << 42 << RingStep::Refresh << 42 << 41 << 42 << 42;
        // The old ends 5 and 30 are no neighbours of 20: the expected 19 and 21 show that the
        // window is rebuilt around the shown ring.
        QTest::newRow("refresh inside") << 5 << 20 << 30 << RingStep::Refresh << 20 << 19 << 20 << 21;
        QTest::newRow("next at the last ring") << 41 << 42 << 42 << RingStep::Next << 42 << 41 << 42 << 42;
        QTest::newRow("previous at the first ring") << 1 << 1 << 2 << RingStep::Previous << 1 << 1 << 1 << 2;
        QTest::newRow("previous from the last") << 41 << 42 << 42 << RingStep::Previous << 41 << 40 << 41 << 42;
        QTest::newRow("next inside") << 19 << 20 << 21 << RingStep::Next << 21 << 20 << 21 << 22;
        QTest::newRow("previous to the first") << 1 << 2 << 3 << RingStep::Previous << 1 << 1 << 1 << 2;
        QTest::newRow("next to the last") << 40 << 41 << 42 << RingStep::Next << 42 << 41 << 42 << 42;
    }

    void stepRing()
    {
        QFETCH(int, first);
        QFETCH(int, ring);
        QFETCH(int, last);
        QFETCH(RingStep, step);
        SiemensStarAnalyzer a;
        a.ringCount = 42;
        setWindow(a, first, ring, last);
        // QTEST compares with the row's column of that name. The window is read only after this
        // call, which moves it.
        QTEST(PlotNavigation::stepRing(a, step), "shown");
        QTEST(a.plotRingFirst, "newFirst");
        QTEST(a.plotRing, "newRing");
        QTEST(a.plotRingLast, "newLast");
    }

    void walkingDownAndUpVisitsEveryRingOnce()
    {
        SiemensStarAnalyzer a;
        a.ringCount = 42;
        setWindow(a, 41, 42, 42);
        QList<int> down;
        // 45 steps are more than the 41 from ring 42 to ring 1, so the walk also runs against the
        // end.
        for (int i = 0; i < 45; ++i)
            down << PlotNavigation::stepRing(a, RingStep::Previous);
        QList<int> up;
        for (int i = 0; i < 45; ++i)
            up << PlotNavigation::stepRing(a, RingStep::Next);
        for (int i = 0; i < 45; ++i) {
            // Down gives 41 at i = 0, reaches 1 at i = 40 and stays there; up starts from that
            // ring 1, gives 2 at i = 0 and reaches 42 at i = 40.
            QCOMPARE(down[i], std::max(41 - i, 1));
            QCOMPARE(up[i], std::min(2 + i, 42));
        }
    }

    // The plot commands' directions: the ring plots step their ring up and
    // down only; the edge plot steps its ring sideways and its edge up and down.
    void directions_data()
    {
        QTest::addColumn<bool>("edgePlot");
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QPair<double, double>>("edge");
        const QPair<double, double> first(100, 200);
        // One step forward moves only the maximum, from 100 to 300; the minimum 200 is shared by
        // both edges.
        const QPair<double, double> next(300, 200);
        QTest::newRow("ring plot, down") << false << Direction::Down << 19 << first;
        QTest::newRow("ring plot, up") << false << Direction::Up << 21 << first;
        QTest::newRow("ring plot, same") << false << Direction::Same << 20 << first;
        QTest::newRow("ring plot, left") << false << Direction::Left << 20 << first;
        QTest::newRow("ring plot, right") << false << Direction::Right << 20 << first;
        QTest::newRow("edge plot, left") << true << Direction::Left << 19 << first;
        QTest::newRow("edge plot, right") << true << Direction::Right << 21 << first;
        QTest::newRow("edge plot, same") << true << Direction::Same << 20 << first;
        QTest::newRow("edge plot, up") << true << Direction::Up << 20 << next;
        QTest::newRow("edge plot, down at the first edge") << true << Direction::Down << 20 << first;
    }

    void directions()
    {
        QFETCH(bool, edgePlot);
        QFETCH(Direction, direction);
        SiemensStarAnalyzer a;
        setUpEdges(a);
        a.ringCount = 42;
        setWindow(a, 19, 20, 21);
        const int shown =
            edgePlot ? PlotNavigation::stepEdgePlot(a, direction) : PlotNavigation::stepRingPlot(a, direction);
        QTEST(shown, "shown");
        // Checked for the ring plot too: stepping its ring must leave the selected edge alone.
        QTEST(selectedEdge(a), "edge");
    }

    void edgesAlternateBetweenMaximaAndMinima()
    {
        SiemensStarAnalyzer a;
        setUpEdges(a);
        using Edge = QPair<double, double>;
        QCOMPARE(selectedEdge(a), Edge(100, 200));
        // Each step replaces the end that lies behind: 100 gives way to 300, then 200 to 400. The
        // last two steps find no further extremum and must change nothing.
        const QList<Edge> forward{{300, 200}, {300, 400}, {500, 400}, {500, 600}, {500, 600}, {500, 600}};
        for (const Edge &edge : forward) {
            PlotNavigation::stepEdge(a, true);
            QCOMPARE(selectedEdge(a), edge);
        }
        // The first step back already leaves 500, 600, so the steps refused at the end were not
        // counted up.
        const QList<Edge> backward{{500, 400}, {300, 400}, {300, 200}, {100, 200}, {100, 200}};
        for (const Edge &edge : backward) {
            PlotNavigation::stepEdge(a, false);
            QCOMPARE(selectedEdge(a), edge);
        }
        QVERIFY(a.sleMaxIndex >= 0 && a.sleMinIndex >= 0);
    }

    // The base wave gave no extrema: the selection names none and nothing
    // is read outside the lists.
    void noExtremaSelectNoEdge_data()
    {
        QTest::addColumn<QList<double>>("maxima");
        QTest::addColumn<QList<double>>("minima");
        QTest::newRow("empty") << QList<double>() << QList<double>();
        // An edge needs one extremum of each kind, so maxima alone are not enough.
        QTest::newRow("no minima") << QList<double>{100, 300} << QList<double>();
        QTest::newRow("none found") << QList<double>{-1} << QList<double>{-1};
    }

    void noExtremaSelectNoEdge()
    {
        QFETCH(QList<double>, maxima);
        QFETCH(QList<double>, minima);
        SiemensStarAnalyzer a;
        setUpEdges(a);
        a.data->baseMaxima = maxima;
        a.data->baseMinima = minima;
        // Arbitrary values that a refused selection has to leave untouched.
        a.sleAngle1 = 7;
        a.sleAngle2 = 8;
        // Created just before the selection, whose refusal must be reported in exactly one
        // message.
        RecordingSink sink;
        QVERIFY(!PlotNavigation::selectEdgeAngles(a));
        QCOMPARE(a.sleAngle1, 7.0);
        QCOMPARE(a.sleAngle2, 8.0);
        QVERIFY(sink.messages().size() == 1 && sink.messages().first().second.contains("no extremum"));
        // Stepping with nothing to select must not drive an index below zero, where a later
        // selection would read before the start of a list.
        for (int i = 0; i < 3; ++i) {
            PlotNavigation::stepEdge(a, true);
            PlotNavigation::stepEdge(a, false);
        }
        QVERIFY(a.sleMaxIndex >= 0 && a.sleMinIndex >= 0);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestPlotNavigation)
#include "tst_plotnavigation.moc"
