#pragma once

// Polygons on integer coordinates (pixels or whole metres) with a lazily
// computed cache of bounding rectangle, area, orientation and convexity, and
// their double-precision counterparts for mapped and clipped results.
//
// Parts: Polygon.cpp (the types, cache and point tests), PolygonSimplify.cpp
// (Douglas-Peucker), PolygonSplit.cpp (split by a line), PolygonBoolean.cpp
// (boolean operations on integer sets and clipping of double rings).
//
// Threads: a polygon may be read from several threads at once; the cache is
// published without a lock by one compare-and-exchange. Modifying operations
// need exclusive access.

#include <QLine>
#include <QList>
#include <QPolygon>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

#include <atomic>

struct PolygonCache
{
    QRect boundingRect;
    qint64 area = 0;
    bool counterClockwise = false; // in image coordinates (y down)
    bool convex = true;
};

// One crossing of a ring with a splitting line, in the order of the ring's
// edges.
struct LineCrossing
{
    qint64 ordinal = 0;  // position in edge order; identifies the crossing
    int side = 0;        // +1 or -1: the line's side the ring ran on before it
    int endVertex = 0;   // a chain arriving here ends with this vertex
    int startVertex = 0; // a chain leaving here begins with this vertex
    int x = 0, y = 0;    // the crossing rounded
    double fx = 0, fy = 0;
};

class PolygonSet;

class Polygon
{
public:
    Polygon() = default;
    Polygon(const QPolygon &points);
    Polygon(const Polygon &other);
    Polygon &operator=(const Polygon &other);
    Polygon(Polygon &&other) noexcept;
    Polygon &operator=(Polygon &&other) noexcept;
    ~Polygon();

    const QPolygon &points() const { return m_points; }
    // Stored points, a repeated closing point included.
    int pointCount() const { return int(m_points.size()); }
    // Distinct ring vertices: a closing point that repeats the first not counted.
    int vertexCount() const;
    QPolygon::const_iterator begin() const { return m_points.cbegin(); }
    QPolygon::const_iterator end() const { return m_points.cend(); }

    qint64 area() const { return cache().area; }
    QRect boundingRect() const { return cache().boundingRect; }
    bool isCounterClockwise() const { return cache().counterClockwise; }
    // A ring whose edges cross (a pentagram) is not convex, whatever its turns.
    bool isConvex() const { return cache().convex; }

    // touching: points on the boundary count as inside.
    bool contains(const QPoint &point, bool touching) const;
    bool containsAll(const Polygon &other, bool touching) const;

    // Every coordinate divided by 2, truncated toward zero.
    void halve();
    Polygon halved() const;
    void translate(int dx, int dy);
    void translate(const QPoint &offset) { translate(offset.x(), offset.y()); }
    Polygon translated(int dx, int dy) const;
    Polygon translated(const QPoint &offset) const { return translated(offset.x(), offset.y()); }
    QPolygonF toPolygonF() const;
    QPolygonF mapped(const QTransform &transform) const;
    Polygon toClockwise() const;
    Polygon toCounterClockwise() const;

    // Douglas-Peucker with the tolerance in coordinate units; a ring reduced
    // below 3 points becomes empty; a closing point is not kept.
    void simplify(double tolerance);
    Polygon simplified(double tolerance) const;

    // The crossings with the segment line, in edge order and sorted along the
    // line; false when there are no vertices or all lie on the line.
    bool lineCrossings(const QLine &line, QList<LineCrossing> &crossings, QList<LineCrossing> &sortedCrossings) const;
    // The pieces on both sides of the line with this ring's orientation. False
    // (and this polygon as the only piece) for no or an odd number of
    // crossings; false for an inconsistent walk.
    bool split(const QLine &line, QList<Polygon> *pieces) const;

    PolygonSet intersected(const Polygon &other) const;
    // The areas overlap (a shared edge alone does not count).
    bool intersects(const Polygon &other) const;

private:
    const PolygonCache &cache() const;
    void dropCache();

    QPolygon m_points;
    mutable std::atomic<PolygonCache *> m_cache{nullptr};
};

class PolygonWithHoles;

// Double-precision counterparts.
class PolygonFWithHoles
{
public:
    PolygonFWithHoles() = default;
    PolygonFWithHoles(const QPolygonF &outer)
        : m_outer(outer)
    {}
    PolygonFWithHoles(const QPolygonF &outer, QList<QPolygonF> holes)
        : m_outer(outer)
        , m_holes(std::move(holes))
    {}

    const QPolygonF &outer() const { return m_outer; }
    QPolygonF &outer() { return m_outer; }
    int holeCount() const { return int(m_holes.size()); }
    const QPolygonF &hole(int i) const { return m_holes.at(i); }
    const QList<QPolygonF> &holes() const { return m_holes; }
    QList<QPolygonF> &holes() { return m_holes; }

private:
    QPolygonF m_outer;
    QList<QPolygonF> m_holes;
};

using PolygonFSet = QList<PolygonFWithHoles>;

class PolygonWithHoles
{
public:
    PolygonWithHoles() = default;
    PolygonWithHoles(const Polygon &outer)
        : m_outer(outer)
    {}
    PolygonWithHoles(const Polygon &outer, QList<Polygon> &&holes)
        : m_outer(outer)
        , m_holes(std::move(holes))
    {}

    const Polygon &outer() const { return m_outer; }
    int holeCount() const { return int(m_holes.size()); }
    const Polygon &hole(int i) const { return m_holes.at(i); }
    const QList<Polygon> &holes() const { return m_holes; }

    // The outer ring has fewer than 3 stored points.
    bool isEmpty() const { return m_outer.pointCount() < 3; }
    QRect boundingRect() const { return m_outer.boundingRect(); }
    // Outer area minus the holes'.
    qint64 area() const;
    int vertexCount() const;
    // Inside the outer ring and in no hole (a hole's boundary belongs to the
    // polygon when touching).
    bool contains(const QPoint &point, bool touching) const;

    void halve();
    PolygonWithHoles halved() const;
    void translate(int dx, int dy);
    PolygonWithHoles translated(int dx, int dy) const;
    PolygonFWithHoles toPolygonF() const;
    PolygonFWithHoles mapped(const QTransform &transform) const;

    void simplify(double tolerance);
    PolygonWithHoles simplified(double tolerance) const;
    // The outer ring split, then every hole subtracted from each piece.
    bool split(const QLine &line, PolygonSet *pieces) const;
    // p overlaps this area: it reaches outside the holes.
    bool intersects(const Polygon &p, bool touching) const;
    // p lies inside the outer ring (boundary allowed) and meets no hole.
    bool contains(const Polygon &p) const;
    bool contains(const PolygonWithHoles &other) const { return contains(other.outer()); }

private:
    Polygon m_outer;
    QList<Polygon> m_holes;
};

class PolygonSet : public QList<PolygonWithHoles>
{
public:
    PolygonSet() = default;
    PolygonSet(const PolygonWithHoles &polygon) { append(polygon); }
    PolygonSet(const QList<Polygon> &polygons);

    qint64 area() const;
    QRect boundingRect() const;
    int vertexCount() const;
    // Rings: every outer ring and every hole.
    int contourCount() const;
    void translate(int dx, int dy);
    PolygonSet translated(int dx, int dy) const;
    PolygonFSet toPolygonF() const;
    PolygonFSet mapped(const QTransform &transform) const;
    // simplifiedSet of every member, in order.
    PolygonSet simplified(double tolerance) const;
};

// Area of a double ring (0 below 3 points) and its signed form (the ring taken
// as closed); negative orientation is a negative signed area.
double area(const QPolygonF &ring);
double signedArea(const QPolygonF &ring);
inline bool isNegativelyOriented(const QPolygonF &ring)
{
    return signedArea(ring) < 0;
}
inline bool isPositivelyOriented(const QPolygonF &ring)
{
    return !isNegativelyOriented(ring);
}
QRectF boundingRect(const QPolygonF &ring);
QRectF boundingRect(const PolygonFSet &set);

// Rounded back to integers (mapped first in the second form).
Polygon toPolygon(const QPolygonF &ring);
Polygon toPolygon(const QPolygonF &ring, const QTransform &transform);
PolygonWithHoles toPolygon(const PolygonFWithHoles &polygon);
PolygonSet toPolygon(const PolygonFSet &set);

// Squared distance of p to the segment a-b.
double squaredSegmentDistance(const QPointF &p, const QPointF &a, const QPointF &b);

// Boolean operations on integer polygons (overlaps merged, holes kept).
PolygonSet operator&(const PolygonWithHoles &a, const PolygonWithHoles &b);
// a minus b.
PolygonSet operator-(const PolygonWithHoles &a, const PolygonWithHoles &b);
PolygonSet unite(const QList<Polygon> &polygons);
PolygonSet normalized(const PolygonSet &set);
// Normalises the set, simplifies every ring (tolerance >= 0), writes it back;
// returns how many vertices were removed.
qint64 simplifyRings(PolygonSet &set, double tolerance);
PolygonSet simplifiedSet(const PolygonWithHoles &polygon, double tolerance);

// Clipping of double rings (even-odd filled). As the method defines it, the
// difference is other minus ring.
PolygonFSet clipDifference(const QPolygonF &ring, const QPolygonF &other);
PolygonFSet clipIntersection(const QPolygonF &ring, const QPolygonF &other);
PolygonFSet clipXor(const QPolygonF &ring, const QPolygonF &other);
PolygonFSet clipUnion(const QPolygonF &ring, const QPolygonF &other);
PolygonFSet uniteF(const QList<PolygonFWithHoles> &polygons);
