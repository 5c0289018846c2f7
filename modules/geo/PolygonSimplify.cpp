/*
 * Thins rings by Douglas-Peucker in two ways. The simplify methods of Polygon and PolygonWithHoles
 * treat each ring on its own and in place. simplifyRings first merges the set through Boost, thins
 * the resulting rings and sends them through Boost again, since rings thinned separately can come
 * to cross or overlap. PolygonSet::simplified runs that for one member at a time, so members are
 * not merged with each other.
 */
#include "modules/geo/PolygonBoostSupport.h"

#include <QPointF>

namespace {

// Douglas-Peucker on one ring as the method defines it: the segment of each
// range ends at E, which for the whole ring is its first point (the ring
// closes back to it). The result never holds a closing point.
class RingSimplifier
{
public:
    // The ring is held by reference and must outlive the simplifier. The tolerance is squared once
    // so that it compares with squared distances: 2 becomes a limit of 4.
    RingSimplifier(const QPolygon &ring, double tolerance)
        : m_ring(ring)
        , m_limit(tolerance * tolerance)
    {}

    QPolygon run()
    {
        const int n = int(m_ring.size());
        if (n == 0)
            return {};
        const bool closed = n >= 2 && m_ring.last() == m_ring.first();
        // A square stored with its closing point has n = 5 and lastVertex = 3, so the repeated
        // point is never examined.
        const int lastVertex = closed ? n - 2 : n - 1;
        m_result.append(m_ring.first());
        simplify(0, lastVertex, 0);
        return m_result;
    }

private:
    // Appends the vertices to keep after first, which the caller has already appended. The
    // recursion covers the part before the farthest vertex and the loop goes on with the part
    // after it, so the result stays in ring order.
    void simplify(int first, int last, int end)
    {
        while (first != last) {
            int farthest = -1;
            double largest = -1;
            for (int k = first + 1; k <= last; ++k) {
                const double d = squaredSegmentDistance(m_ring[k], m_ring[first], m_ring[end]);
                if (d > largest) {
                    largest = d;
                    farthest = k;
                }
            }
            if (largest <= m_limit)
                return;
            simplify(first, farthest - 1, farthest);
            m_result.append(m_ring[farthest]);
            first = farthest;
        }
    }

    const QPolygon &m_ring;
    const double m_limit;
    QPolygon m_result;
};

QPolygon simplifiedRing(const QPolygon &ring, double tolerance)
{
    QPolygon result = RingSimplifier(ring, tolerance).run();
    if (result.size() < 3)
        result.clear();
    return result;
}

int closedAdjusted(const QPolygon &ring)
{
    const int n = int(ring.size());
    return n >= 2 && ring.last() == ring.first() ? n - 1 : n;
}

} // namespace

double squaredSegmentDistance(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double length = QPointF::dotProduct(d, d);
    const auto squared = [](const QPointF &v) { return QPointF::dotProduct(v, v); };
    // The first pass over a ring starts and ends at the same point, so a zero length is a regular
    // case and not only a guard against division by zero.
    if (length == 0)
        return squared(p - a);
    // t is the position of the foot of the perpendicular, 0 at a and 1 at b. For p (3, 4) and a
    // segment from (0, 0) to (10, 0), t is 0.3, the foot is (3, 0) and the result 16.
    const double t = QPointF::dotProduct(p - a, d) / length;
    if (t < 0)
        return squared(p - a);
    if (t > 1)
        return squared(p - b);
    return squared(a + t * d - p);
}

void Polygon::simplify(double tolerance)
{
    if (vertexCount() > 2) {
        const QPolygon result = simplifiedRing(m_points, tolerance);
        // The result is a subsequence of the vertices, so an equal count means that none was
        // dropped.
        if (result.size() != vertexCount())
            m_points = result;
    }
    dropCache();
}

Polygon Polygon::simplified(double tolerance) const
{
    Polygon copy(*this);
    copy.simplify(tolerance);
    return copy;
}

void PolygonWithHoles::simplify(double tolerance)
{
    m_outer.simplify(tolerance);
    for (Polygon &h : m_holes)
        h.simplify(tolerance);
}

PolygonWithHoles PolygonWithHoles::simplified(double tolerance) const
{
    PolygonWithHoles copy(*this);
    copy.simplify(tolerance);
    return copy;
}

qint64 simplifyRings(PolygonSet &set, double tolerance)
{
    using namespace PolygonBoost;
    std::vector<WithHoles> polygons;
    toSet(set).get(polygons);
    qint64 removed = 0;
    const auto simplifyOne = [&](const QPolygon &ring) {
        QPolygon result = ring;
        if (ring.size() >= 3 && tolerance >= 0)
            result = simplifiedRing(ring, tolerance);
        if (result.size() < 3)
            result.clear();
        // A closing point does not count as a vertex: 5 stored points thinned to 3 add 1. A ring
        // that collapsed adds all its vertices.
        removed += closedAdjusted(ring) - result.size();
        return result;
    };
    PolygonSet simplified;
    for (const WithHoles &p : polygons) {
        QList<Polygon> holes;
        for (auto h = p.begin_holes(); h != p.end_holes(); ++h)
            holes.append(Polygon(simplifyOne(fromRing(*h).points())));
        simplified.append(
            PolygonWithHoles(Polygon(simplifyOne(fromRing(Ring(p.begin(), p.end())).points())), std::move(holes)));
    }
    // Collapsed rings are empty and disappear here. Vertices that this second pass adds or merges
    // are not part of the returned count.
    set = fromSet(toSet(simplified));
    return removed;
}

PolygonSet simplifiedSet(const PolygonWithHoles &polygon, double tolerance)
{
    PolygonSet set(polygon);
    simplifyRings(set, tolerance);
    return set;
}

PolygonSet PolygonSet::simplified(double tolerance) const
{
    PolygonSet result;
    for (const PolygonWithHoles &p : *this)
        result.append(simplifiedSet(p, tolerance));
    return result;
}
