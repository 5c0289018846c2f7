/*
 * Tests integer polygons, polygons with holes, sets of them, and the clipping functions for rings
 * of doubles. The small shapes defined at the top are shared as constants; slots that modify one
 * work on a copy. Expected areas can be counted on a 10 x 10 grid, so integer results are compared
 * exactly. Point tests and splits also cover the awkward places: borders, inner corners, vertices
 * on the cutting line and holes.
 */
#include "modules/geo/Polygon.h"
#include "support/TestMain.h"

#include <future>

// Shapes drawn by hand on graph paper; areas, containment and boolean results
// are counted from the drawings.
namespace {

Polygon ring(std::initializer_list<QPoint> points)
{
    return Polygon(QPolygon(QList<QPoint>(points)));
}

// With y down these corners run clockwise on screen, which is why isCounterClockwise is expected
// to be false for it.
const Polygon square = ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
// An L: the 10 x 10 square without its top-right 5 x 5 quarter (y down).
const Polygon ell = ring({{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {0, 10}});
// A five-pointed star drawn in one stroke: every turn has the same sign, but
// the edges cross.
const Polygon pentagram = ring({{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}});

// Adds the outer rings and subtracts the holes. Rounding happens once at the end, so fractions of
// single rings do not add up to an error.
qint64 setArea(const PolygonFSet &set)
{
    double a = 0;
    for (const PolygonFWithHoles &p : set) {
        a += area(p.outer());
        for (const QPolygonF &h : p.holes())
            a -= area(h);
    }
    return qRound64(a);
}

} // namespace

class TestPolygon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cachedProperties()
    {
        QCOMPARE(square.area(), qint64(100));
        // A QRect built from two points includes both corners, so its width() is 11 although the
        // polygon spans 10.
        QCOMPARE(square.boundingRect(), QRect(QPoint(0, 0), QPoint(10, 10)));
        QVERIFY(!square.isCounterClockwise());
        QVERIFY(square.isConvex());
        QPolygon reversed = square.points();
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY(Polygon(reversed).isCounterClockwise());

        // Repeating the first point closes the ring explicitly. It counts as a point but not as a
        // vertex, and must not change the area or the bounds.
        const Polygon closed = ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
        QCOMPARE(closed.area(), qint64(100));
        QCOMPARE(closed.vertexCount(), 4);
        QCOMPARE(closed.pointCount(), 5);
        QCOMPARE(closed.boundingRect(), square.boundingRect());

        QCOMPARE(ell.area(), qint64(75));
        QVERIFY(!ell.isConvex());
        const Polygon two = ring({{3, 4}, {1, 9}});
        QCOMPARE(two.area(), qint64(0));
        // A ring of two points counts as convex with area 0, and its bounds are still sorted into
        // minimum and maximum.
        QVERIFY(two.isConvex());
        QCOMPARE(two.boundingRect(), QRect(QPoint(1, 4), QPoint(3, 9)));
    }

    void pentagramIsNotConvex()
    {
        QVERIFY(!pentagram.isConvex());
        // Tips are inside, the points beside a tip outside; the pentagon in
        // the middle is inside by the even-odd-free rule Boost applies.
        QVERIFY(pentagram.contains(QPoint(50, 5), false));
        QVERIFY(!pentagram.contains(QPoint(40, 10), false));
        QVERIFY(!pentagram.contains(QPoint(5, 5), false));
    }

    void pointTests_data()
    {
        // touching says whether a point on the border counts as inside; it makes no difference for
        // points clear of the border.
        QTest::addColumn<Polygon>("polygon");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("touching");
        QTest::addColumn<bool>("inside");
        QTest::newRow("square centre") << square << QPoint(5, 5) << false << true;
        QTest::newRow("on edge, touching") << square << QPoint(10, 4) << true << true;
        QTest::newRow("on edge, not touching") << square << QPoint(10, 4) << false << false;
        QTest::newRow("next to right edge") << square << QPoint(9, 9) << false << true;
        QTest::newRow("outside") << square << QPoint(11, 4) << true << false;
        QTest::newRow("L notch") << ell << QPoint(8, 2) << true << false;
        QTest::newRow("L arm") << ell << QPoint(8, 8) << false << true;
        QTest::newRow("L inner corner, touching") << ell << QPoint(5, 5) << true << true;
        QTest::newRow("L inner corner, not touching") << ell << QPoint(5, 5) << false << false;
    }

    void pointTests()
    {
        QFETCH(Polygon, polygon);
        QFETCH(QPoint, point);
        QFETCH(bool, touching);
        QFETCH(bool, inside);
        QCOMPARE(polygon.contains(point, touching), inside);
        // Runs the same row with the corners reversed, because containment must not depend on the
        // direction of the ring.
        QPolygon reversed = polygon.points();
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(Polygon(reversed).contains(point, touching), inside);
    }

    void holes()
    {
        const PolygonWithHoles framed(square, {ring({{3, 3}, {7, 3}, {7, 7}, {3, 7}})});
        // 100 for the outer square less 16 for the 4 x 4 hole.
        QCOMPARE(framed.area(), qint64(84));
        QVERIFY(!framed.contains(QPoint(5, 5), true));
        QVERIFY(framed.contains(QPoint(1, 1), false));
        QVERIFY(framed.contains(QPoint(3, 5), true)); // the hole's edge belongs to the polygon
        QVERIFY(!framed.contains(QPoint(3, 5), false));
        // An outer ring of two points encloses no area, so the polygon counts as empty.
        QVERIFY(PolygonWithHoles(ring({{0, 0}, {1, 1}})).isEmpty());

        // p inside the hole, across the frame, in the frame.
        QVERIFY(!framed.intersects(ring({{4, 4}, {6, 4}, {6, 6}}), true));
        QVERIFY(framed.intersects(ring({{2, 2}, {5, 2}, {5, 5}}), true));
        QVERIFY(framed.contains(ring({{1, 1}, {2, 1}, {2, 2}})));
        // The first two corners lie in the frame but the third, (5, 5), is in the hole, so testing
        // one corner would not be enough.
        QVERIFY(!framed.contains(ring({{1, 1}, {5, 1}, {5, 5}})));

        PolygonSet set(framed);
        set.append(PolygonWithHoles(ell));
        set.last() = PolygonWithHoles(ell, {ring({{1, 6}, {2, 6}, {2, 7}}), ring({{1, 8}, {2, 8}, {2, 9}})});
        set.append(PolygonWithHoles(square));
        // Outer rings count along with holes: the frame has 2, the L with two holes 3, the plain
        // square 1.
        QCOMPARE(set.contourCount(), 2 + 3 + 1);
    }

    void transforms()
    {
        Polygon p = ring({{-3, 5}, {7, 5}, {7, 9}});
        p.halve();
        // Halving cuts towards zero: -3 becomes -1 and 5 becomes 2. Flooring would give -2, and
        // rounding would turn 2.5 into 3.
        QCOMPARE(p.points().first(), QPoint(-1, 2));
        Polygon moved = square;
        // Reading the area first gives cached properties a chance to fill, so bounds left over
        // from before the move would show up below.
        QCOMPARE(moved.area(), qint64(100));
        moved.translate(5, -2);
        QCOMPARE(moved.boundingRect(), QRect(QPoint(5, -2), QPoint(15, 8)));
        QCOMPARE(moved.translated(0, 0).points(), moved.points());
        QVERIFY(square.toCounterClockwise().isCounterClockwise());
        // The square already runs clockwise, so the points must come back unchanged, including the
        // starting corner.
        QCOMPARE(square.toClockwise().points(), square.points());
        QCOMPARE(square.mapped(QTransform::fromScale(2, 3)).boundingRect(), QRectF(0, 0, 20, 30));
    }

    void concurrentCache()
    {
        const Polygon shared = ell;
        std::vector<std::future<qint64>> areas;
        // launch::async forces real threads; the default policy could run the calls one after
        // another in get(). The lambda refers to shared, which outlives the futures because it is
        // declared before them.
        for (int i = 0; i < 8; ++i)
            areas.push_back(std::async(std::launch::async, [&] { return shared.area(); }));
        for (auto &a : areas)
            QCOMPARE(a.get(), qint64(75));
    }

    void booleanOperations()
    {
        const Polygon shifted = square.translated(5, 5);
        // Two 10 x 10 squares overlapping in a 5 x 5 corner.
        QCOMPARE(square.intersected(shifted).area(), qint64(25));
        // Each square loses the common 25, and the union counts it once: 100 + 100 - 25 = 175.
        QCOMPARE((PolygonWithHoles(square) - PolygonWithHoles(shifted)).area(), qint64(75));
        QCOMPARE((PolygonWithHoles(shifted) - PolygonWithHoles(square)).area(), qint64(75));
        QCOMPARE(unite({square, shifted}).area(), qint64(175));
        QVERIFY(square.intersects(shifted));
        QVERIFY(!square.intersects(square.translated(10, 0))); // a shared edge only
        // A frame: the difference keeps the hole.
        const PolygonSet frame = PolygonWithHoles(square) - PolygonWithHoles(ring({{3, 3}, {7, 3}, {7, 7}, {3, 7}}));
        QCOMPARE(frame.size(), qsizetype(1));
        QCOMPARE(frame.first().holeCount(), 1);
        QCOMPARE(frame.area(), qint64(84));
        // A set may hold overlapping members. Adding their areas would give 200; normalizing
        // merges them first.
        PolygonSet overlapping(QList<Polygon>{square, shifted});
        QCOMPARE(normalized(overlapping).area(), qint64(175));
    }

    void simplification()
    {
        // A closed square with a one-unit bump on its top edge.
        Polygon bumped = ring({{0, 0}, {4, 0}, {5, -1}, {6, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
        // The bump is 1 high and so below the tolerance of 1.5. Its foot points and the repeated
        // closing point go as well, leaving the four corners.
        bumped.simplify(1.5);
        QCOMPARE(bumped.points(), square.points());
        Polygon collinear = ring({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}});
        // Tolerance 0 still removes (5, 0), which lies exactly on the line between its neighbours.
        collinear.simplify(0);
        QCOMPARE(collinear.vertexCount(), 4);
        Polygon thin = ring({{0, 0}, {10, 0}, {10, 1}});
        // The triangle is 1 high, far below the tolerance. It collapses to no points at all
        // instead of leaving a degenerate ring.
        thin.simplify(5);
        QCOMPARE(thin.pointCount(), 0);
        // The nearest place on the segment is its end (2, 0), 3 away, hence 9. Measured to the
        // endless line, the distance would be 0.
        QCOMPARE(squaredSegmentDistance(QPointF(5, 0), QPointF(0, 0), QPointF(2, 0)), 9.0);

        PolygonSet set(QList<Polygon>{ring({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}})});
        QCOMPARE(simplifyRings(set, 0), qint64(1));
        QCOMPARE(set.area(), qint64(100));
        PolygonSet untouched(QList<Polygon>{ell});
        // A negative tolerance switches simplification off.
        simplifyRings(untouched, -1);
        QCOMPARE(untouched.area(), qint64(75));
    }

    void splitting()
    {
        QList<Polygon> pieces;
        QVERIFY(square.split(QLine(5, -5, 5, 15), &pieces));
        QCOMPARE(pieces.size(), qsizetype(2));
        for (const Polygon &p : pieces) {
            QCOMPARE(p.area(), qint64(50));
            // Pieces keep the direction of the polygon they were cut from.
            QCOMPARE(p.isCounterClockwise(), square.isCounterClockwise());
        }
        pieces.clear();
        // A line that misses returns false but still delivers the whole polygon as the one piece,
        // so a caller can use the list either way.
        QVERIFY(!square.split(QLine(20, -5, 20, 15), &pieces));
        QCOMPARE(pieces.size(), qsizetype(1));
        QCOMPARE(pieces.first().points(), square.points());

        // Through the vertex (10, 5) of a diamond: crossed once there.
        const Polygon diamond = ring({{5, 0}, {10, 5}, {5, 10}, {0, 5}});
        QList<LineCrossing> crossings, sorted;
        QVERIFY(diamond.lineCrossings(QLine(-5, 5, 15, 5), crossings, sorted));
        // The line meets the diamond at the vertices (0, 5) and (10, 5). Each belongs to two
        // edges, and counting per edge would give four crossings.
        QCOMPARE(crossings.size(), qsizetype(2));
        pieces.clear();
        QVERIFY(diamond.split(QLine(-5, 5, 15, 5), &pieces));
        QCOMPARE(pieces.size(), qsizetype(2));
        for (const Polygon &p : pieces) {
            QCOMPARE(p.area(), qint64(25));
            // The cut passes through existing corners, so the halves are plain triangles without
            // doubled points.
            QCOMPARE(p.vertexCount(), 3);
        }

        // The frame split down the middle: two U shapes with the hole cut out.
        PolygonSet halves;
        const PolygonWithHoles framed(square, {ring({{3, 3}, {7, 3}, {7, 7}, {3, 7}})});
        QVERIFY(framed.split(QLine(5, -5, 5, 15), &halves));
        // The cut runs through the hole, so its edge must become part of both outlines; the total
        // stays at 100 - 16.
        QCOMPARE(halves.area(), qint64(84));
    }

    void doubleRings()
    {
        // QPolygonF built from a rectangle repeats its first point, so these rings are closed,
        // unlike square above.
        const QPolygonF big(QRectF(0, 0, 10, 10));
        const QPolygonF small(QRectF(2, 2, 2, 2));
        QCOMPARE(area(big), 100.0);
        QVERIFY(isNegativelyOriented(QPolygonF({{0, 0}, {10, 0}, {10, 10}, {0, 10}})));
        QVERIFY(clipDifference(big, big).isEmpty());
        // Other minus ring: the large square with a hole.
        const PolygonFSet holed = clipDifference(small, big);
        QCOMPARE(holed.size(), qsizetype(1));
        QCOMPARE(holed.first().holeCount(), 1);
        QCOMPARE(setArea(holed), qint64(96));
        // The first argument is the one subtracted: the small square less the big one leaves
        // nothing.
        QVERIFY(clipDifference(big, small).isEmpty());
        const QPolygonF shifted(QRectF(5, 5, 10, 10));
        QCOMPARE(setArea(clipIntersection(big, shifted)), qint64(25));
        QCOMPARE(setArea(clipUnion(big, shifted)), qint64(175));
        // Exclusive or is the union less the intersection, 175 - 25.
        QCOMPARE(setArea(clipXor(big, shifted)), qint64(150));
        // The third square touches neither of the others and adds its own area of 1 to the 175.
        QCOMPARE(setArea(uniteF({PolygonFWithHoles(big), PolygonFWithHoles(shifted),
                                 PolygonFWithHoles(QPolygonF(QRectF(30, 30, 1, 1)))})),
                 qint64(176));
        // Geographic degrees keep their precision.
        const QPolygonF a(QRectF(8.5, 47.3, 1e-4, 1e-4)), b(QRectF(8.50005, 47.3, 1e-4, 1e-4));
        // The overlap is 5e-5 by 1e-4 degrees, which makes 5e-9. Snapping the coordinates to a
        // coarse grid would lose it altogether.
        QCOMPARE_LE(std::abs(area(clipIntersection(a, b).first().outer()) - 5e-9), 1e-15);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestPolygon)
#include "tst_polygon.moc"
