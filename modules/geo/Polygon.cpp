/*
 * Integer polygons, polygons with holes and sets of them, with the matching conversions to and
 * from double rings. A Polygon owns its points and a lazily computed cache of area, orientation,
 * convexity and bounding rectangle; const queries may build it from several threads, while changes
 * to the points must drop or adjust it. Point tests reject by rectangle first, then use exact edge
 * signs for convex rings and Boost for others. PolygonWithHoles and PolygonSet pass work down to
 * their rings and combine the answers, holes counting against the outer ring.
 */
#include "modules/geo/Polygon.h"

#include <boost/polygon/polygon.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Takes n without a repeated closing point and returns a new object that the caller owns. One pass
// gathers everything, with the indices wrapping so that the closing edge is included.
PolygonCache *computeCache(const QPolygon &points, int n)
{
    auto *c = new PolygonCache;
    // Short rings count as convex so that Polygon::contains handles them with its own edge loop
    // instead of Boost.
    if (n < 3) {
        c->area = 0;
        c->counterClockwise = false;
        c->convex = true;
        // Spanning the first and the last point (QRect::normalized would shrink
        // a rectangle given right to left by one pixel on each side).
        if (n > 0) {
            const QPoint &a = points.first(), &b = points.at(n - 1);
            c->boundingRect = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                    QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
        }
        return c;
    }
    int minX = points[0].x(), maxX = minX, minY = points[0].y(), maxY = minY;
    // Heights are taken relative to the first point, which leaves the area of a closed ring
    // unchanged but keeps the products small, so the double sum loses less far from the origin.
    const qint64 y0 = points[0].y();
    double sum = 0;
    bool positive = false, negative = false;
    // Direction changes of the edges along x and along y: a simple convex ring
    // turns back at most twice in each, a star polygon more often.
    int xReversals = 0, yReversals = 0, lastDx = 0, lastDy = 0, firstDx = 0, firstDy = 0;
    for (int i = 0; i < n; ++i) {
        const QPoint &v = points[i];
        const QPoint &p = points[(i + n - 1) % n];
        const QPoint &pp = points[(i + n - 2) % n];
        minX = std::min(minX, v.x());
        maxX = std::max(maxX, v.x());
        minY = std::min(minY, v.y());
        maxY = std::max(maxY, v.y());
        // Trapezoid sum, positive for counter-clockwise with y down: (0,0), (0,10), (10,10),
        // (10,0) gets 20 * 10 = 200 from its third edge point, so area 100.
        if (p.x() != v.x())
            sum += double(((qint64(p.y()) - y0) + (qint64(v.y()) - y0)) * (qint64(v.x()) - p.x()));
        // Cross product of the two edges meeting at p, with the sign convention of sum; collinear
        // points give 0 and vote for neither side. 64 bits, as products of int coordinates
        // overflow 32.
        const qint64 turn = qint64(v.x()) * (qint64(p.y()) - pp.y()) - qint64(v.y()) * (qint64(p.x()) - pp.x())
            - qint64(p.y()) * pp.x() + qint64(pp.y()) * p.x();
        positive = positive || turn > 0;
        negative = negative || turn < 0;
        const int dx = (v.x() > p.x()) - (v.x() < p.x());
        const int dy = (v.y() > p.y()) - (v.y() < p.y());
        // Edges without movement along an axis are skipped, so a vertical stretch does not hide or
        // fake a reversal in x.
        if (dx != 0) {
            xReversals += lastDx != 0 && dx != lastDx;
            lastDx = dx;
            firstDx = firstDx ? firstDx : dx;
        }
        if (dy != 0) {
            yReversals += lastDy != 0 && dy != lastDy;
            lastDy = dy;
            firstDy = firstDy ? firstDy : dy;
        }
    }
    // Compares the last direction with the first, adding the reversal that falls across the ring's
    // starting point.
    xReversals += lastDx != 0 && firstDx != lastDx;
    yReversals += lastDy != 0 && firstDy != lastDy;
    // QRect includes both corners, so x from 0 to 10 gives a width of 11.
    c->boundingRect = QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    // Rounds half up: a sum of 5 gives 2.5 and is stored as 3.
    c->area = qint64(std::floor(std::abs(sum / 2) + 0.5));
    c->counterClockwise = sum >= 0;
    // Turns of one sign are not enough: a pentagram always turns the same way but winds twice,
    // which the reversal counts reveal.
    c->convex = !(positive && negative) && xReversals <= 2 && yReversals <= 2;
    return c;
}

boost::polygon::polygon_data<int> boostRing(const QPolygon &points)
{
    std::vector<boost::polygon::point_data<int>> ring;
    ring.reserve(size_t(points.size()));
    for (const QPoint &p : points)
        ring.emplace_back(p.x(), p.y());
    return boost::polygon::polygon_data<int>(ring.begin(), ring.end());
}

// Only meaningful for a q already known to be collinear with a and b; then lying in their box
// means lying between them.
bool onSegment(const QPoint &q, const QPoint &a, const QPoint &b)
{
    return q.x() >= std::min(a.x(), b.x()) && q.x() <= std::max(a.x(), b.x()) && q.y() >= std::min(a.y(), b.y())
        && q.y() <= std::max(a.y(), b.y());
}

} // namespace

Polygon::Polygon(const QPolygon &points)
    : m_points(points)
{}

Polygon::Polygon(const Polygon &other)
    : m_points(other.m_points)
{
    // A deep copy, since each polygon deletes its own cache; sharing the pointer would free it
    // twice.
    if (const PolygonCache *c = other.m_cache.load())
        m_cache.store(new PolygonCache(*c));
}

Polygon &Polygon::operator=(const Polygon &other)
{
    if (this != &other) {
        m_points = other.m_points;
        const PolygonCache *c = other.m_cache.load();
        // The exchange hands back the old cache for deletion, and a source without one leaves this
        // polygon to compute its own later.
        delete m_cache.exchange(c ? new PolygonCache(*c) : nullptr);
    }
    return *this;
}

Polygon::Polygon(Polygon &&other) noexcept
    : m_points(std::move(other.m_points))
    , m_cache(other.m_cache.exchange(nullptr))
{}

Polygon &Polygon::operator=(Polygon &&other) noexcept
{
    if (this != &other) {
        m_points = std::move(other.m_points);
        delete m_cache.exchange(other.m_cache.exchange(nullptr));
    }
    return *this;
}

Polygon::~Polygon()
{
    delete m_cache.load();
}

int Polygon::vertexCount() const
{
    const int n = pointCount();
    // A closed square stored as 5 points counts 4. A single point equals itself, so n >= 2 keeps
    // it from counting as 0.
    return n >= 2 && m_points.last() == m_points.first() ? n - 1 : n;
}

// Builds the cache on first use without a lock. Threads may compute it at the same time, but only
// one result is published. The reference stays valid until the polygon is changed, assigned to,
// moved from or destroyed.
const PolygonCache &Polygon::cache() const
{
    if (PolygonCache *c = m_cache.load(std::memory_order_acquire))
        return *c;
    PolygonCache *fresh = computeCache(m_points, vertexCount());
    PolygonCache *expected = nullptr;
    // The release half makes the filled fields visible to threads that load the pointer with
    // acquire; on failure expected receives the winner's pointer.
    if (m_cache.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh; // another thread published first
    return *expected;
}

// Must follow a change of m_points that can alter shape or size; references from cache() dangle
// afterwards.
void Polygon::dropCache()
{
    delete m_cache.exchange(nullptr);
}

bool Polygon::contains(const QPoint &point, bool touching) const
{
    const PolygonCache &c = cache();
    // The second argument asks for strictly inside: if touching does not count, a point on the
    // rectangle's edge cannot be interior either.
    if (!c.boundingRect.contains(point, !touching))
        return false;
    const int n = vertexCount();
    if (!c.convex)
        return boost::polygon::contains(boostRing(m_points), boost::polygon::point_data<int>(point.x(), point.y()),
                                        touching);
    if (n == 0)
        return true;
    const qint64 x = point.x(), y = point.y();
    for (int i = 0; i < n; ++i) {
        const QPoint &p = m_points[(i + n - 1) % n];
        const QPoint &v = m_points[i];
        // Side of the edge p to v on which the point lies, positive inside a counter-clockwise
        // ring: for (0,0) to (0,10) and the point (5,5) it is 10 * 5 = 50.
        const qint64 m =
            (qint64(v.y()) - p.y()) * x + qint64(p.y()) * v.x() - (qint64(v.x()) - p.x()) * y - qint64(p.x()) * v.y();
        if (m == 0) {
            if (onSegment(point, p, v))
                return touching;
            // On the edge's line but beyond its ends, which decides nothing: with (0,0), (0,5),
            // (0,10) in a ring, (0,7) is found on the second edge. Repeated points also end up
            // here.
            continue;
        }
        if ((m > 0) != c.counterClockwise)
            return false;
    }
    return true;
}

// Tests the points only, which settles the matter for a convex ring; edges between them are not
// looked at. An other without points gives true.
bool Polygon::containsAll(const Polygon &other, bool touching) const
{
    return std::all_of(other.begin(), other.end(), [&](const QPoint &p) { return contains(p, touching); });
}

void Polygon::halve()
{
    // Integer division truncates towards zero, so 5 becomes 2 and -5 becomes -2. Points may merge
    // or bends flatten, so no cached value can be kept.
    for (QPoint &p : m_points)
        p = QPoint(p.x() / 2, p.y() / 2);
    dropCache();
}

Polygon Polygon::halved() const
{
    Polygon copy(*this);
    copy.halve();
    return copy;
}

void Polygon::translate(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    m_points.translate(dx, dy);
    // Area, orientation and convexity survive a shift, so only the rectangle moves. This writes to
    // the published cache in place, so no other thread may be reading the polygon.
    if (PolygonCache *c = m_cache.load())
        c->boundingRect.translate(dx, dy);
}

Polygon Polygon::translated(int dx, int dy) const
{
    Polygon copy(*this);
    copy.translate(dx, dy);
    return copy;
}

QPolygonF Polygon::toPolygonF() const
{
    return QPolygonF(m_points);
}

QPolygonF Polygon::mapped(const QTransform &transform) const
{
    return transform.map(toPolygonF());
}

namespace {

// Reversing the points flips the sign of the trapezoid sum, and a ring closed by a repeated point
// stays closed.
Polygon oriented(const Polygon &p, bool counterClockwise)
{
    if (p.isCounterClockwise() == counterClockwise)
        return p;
    QPolygon reversed(p.points());
    std::reverse(reversed.begin(), reversed.end());
    return Polygon(reversed);
}

} // namespace

Polygon Polygon::toClockwise() const
{
    return oriented(*this, false);
}

Polygon Polygon::toCounterClockwise() const
{
    return oriented(*this, true);
}

bool Polygon::intersects(const Polygon &other) const
{
    // Cheap rejection that spares the costly intersection for rings lying far apart.
    if (!boundingRect().intersects(other.boundingRect()))
        return false;
    return !intersected(other).isEmpty();
}

// --- PolygonWithHoles --------------------------------------------------------

qint64 PolygonWithHoles::area() const
{
    qint64 a = m_outer.area();
    // Ring areas are never negative, whatever the orientation, so they can simply be subtracted;
    // this relies on holes that lie inside the outer ring and do not overlap.
    for (const Polygon &h : m_holes)
        a -= h.area();
    return a;
}

int PolygonWithHoles::vertexCount() const
{
    int n = m_outer.vertexCount();
    for (const Polygon &h : m_holes)
        n += h.vertexCount();
    return n;
}

bool PolygonWithHoles::contains(const QPoint &point, bool touching) const
{
    if (!m_outer.contains(point, touching))
        return false;
    // The flag is inverted because a hole's edge is part of this polygon's border: with touching,
    // a point on it is not in the hole and counts as contained; without, it is in the hole and
    // does not.
    return std::none_of(m_holes.begin(), m_holes.end(), [&](const Polygon &h) { return h.contains(point, !touching); });
}

void PolygonWithHoles::halve()
{
    m_outer.halve();
    for (Polygon &h : m_holes)
        h.halve();
}

PolygonWithHoles PolygonWithHoles::halved() const
{
    PolygonWithHoles copy(*this);
    copy.halve();
    return copy;
}

void PolygonWithHoles::translate(int dx, int dy)
{
    m_outer.translate(dx, dy);
    for (Polygon &h : m_holes)
        h.translate(dx, dy);
}

PolygonWithHoles PolygonWithHoles::translated(int dx, int dy) const
{
    PolygonWithHoles copy(*this);
    copy.translate(dx, dy);
    return copy;
}

PolygonFWithHoles PolygonWithHoles::toPolygonF() const
{
    return mapped(QTransform());
}

PolygonFWithHoles PolygonWithHoles::mapped(const QTransform &transform) const
{
    QList<QPolygonF> holes;
    for (const Polygon &h : m_holes)
        holes.append(h.mapped(transform));
    return PolygonFWithHoles(m_outer.mapped(transform), std::move(holes));
}

bool PolygonWithHoles::intersects(const Polygon &p, bool touching) const
{
    if (isEmpty() || !m_outer.intersects(p))
        return false;
    // Overlapping the outer ring with a point outside it means p crosses the border. Otherwise p
    // misses only if a single hole takes in all its points.
    if (!m_outer.containsAll(p, touching))
        return true;
    return std::none_of(m_holes.begin(), m_holes.end(), [&](const Polygon &h) { return h.containsAll(p, touching); });
}

bool PolygonWithHoles::contains(const Polygon &p) const
{
    if (!m_outer.containsAll(p, true))
        return false;
    // Here a mere overlap with a hole is enough to fail, whereas intersects() needs p to lie
    // wholly in one.
    return std::none_of(m_holes.begin(), m_holes.end(), [&](const Polygon &h) { return h.intersects(p); });
}

// --- PolygonSet ---------------------------------------------------------------

PolygonSet::PolygonSet(const QList<Polygon> &polygons)
{
    // Each ring becomes an entry of its own without holes; nothing is merged, so overlapping rings
    // count twice in area().
    for (const Polygon &p : polygons)
        append(PolygonWithHoles(p));
}

qint64 PolygonSet::area() const
{
    qint64 a = 0;
    for (const PolygonWithHoles &p : *this)
        a += p.area();
    return a;
}

QRect PolygonSet::boundingRect() const
{
    QRect r;
    for (const PolygonWithHoles &p : *this)
        r |= p.boundingRect();
    return r;
}

int PolygonSet::vertexCount() const
{
    int n = 0;
    for (const PolygonWithHoles &p : *this)
        n += p.vertexCount();
    return n;
}

int PolygonSet::contourCount() const
{
    int n = 0;
    for (const PolygonWithHoles &p : *this)
        n += 1 + p.holeCount();
    return n;
}

void PolygonSet::translate(int dx, int dy)
{
    for (PolygonWithHoles &p : *this)
        p.translate(dx, dy);
}

PolygonSet PolygonSet::translated(int dx, int dy) const
{
    PolygonSet copy(*this);
    copy.translate(dx, dy);
    return copy;
}

PolygonFSet PolygonSet::toPolygonF() const
{
    // A default QTransform is the identity, so plain conversion shares the path of mapped().
    return mapped(QTransform());
}

PolygonFSet PolygonSet::mapped(const QTransform &transform) const
{
    PolygonFSet result;
    for (const PolygonWithHoles &p : *this)
        result.append(p.mapped(transform));
    return result;
}

// --- Double rings ---------------------------------------------------------------

double signedArea(const QPolygonF &ring)
{
    // Half the trapezoid sum, the sign convention of the integer rings: in image
    // coordinates (y down) a counter-clockwise ring is positive.
    const int n = int(ring.size());
    if (n < 2)
        return 0;
    double sum = 0;
    for (int i = 0; i + 1 < n; ++i)
        sum += (ring[i + 1].x() - ring[i].x()) * (ring[i + 1].y() + ring[i].y());
    // An open ring still lacks its closing edge: (0,1), (0,11), (10,11), (10,1) sums to 220, and
    // the closing -10 * 2 brings it to 200, so 100 instead of 110.
    if (ring.first() != ring.last())
        sum += (ring.first().x() - ring.last().x()) * (ring.first().y() + ring.last().y());
    return sum / 2;
}

double area(const QPolygonF &ring)
{
    return ring.size() < 3 ? 0.0 : std::abs(signedArea(ring));
}

QRectF boundingRect(const QPolygonF &ring)
{
    return ring.boundingRect();
}

QRectF boundingRect(const PolygonFSet &set)
{
    QRectF r;
    // Outer rings suffice, as holes lie within them.
    for (const PolygonFWithHoles &p : set)
        r |= p.outer().boundingRect();
    return r;
}

Polygon toPolygon(const QPolygonF &ring)
{
    // toPolygon() rounds each coordinate to the nearest integer.
    return Polygon(ring.toPolygon());
}

Polygon toPolygon(const QPolygonF &ring, const QTransform &transform)
{
    // Maps in doubles and rounds once at the end: 0.4 scaled by 10 gives 4, while rounding first
    // would give 0.
    return Polygon(transform.map(ring).toPolygon());
}

PolygonWithHoles toPolygon(const PolygonFWithHoles &polygon)
{
    QList<Polygon> holes;
    for (const QPolygonF &h : polygon.holes())
        holes.append(toPolygon(h));
    return PolygonWithHoles(toPolygon(polygon.outer()), std::move(holes));
}

PolygonSet toPolygon(const PolygonFSet &set)
{
    PolygonSet result;
    // Entries keep their order and number, even if rounding collapses one.
    for (const PolygonFWithHoles &p : set)
        result.append(toPolygon(p));
    return result;
}
