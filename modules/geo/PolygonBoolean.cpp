/*
 * Combines polygons along two separate paths. Integer polygons become Boost.Polygon sets, are
 * combined there and come back through fromSet as outer rings with their holes. Double rings are
 * scaled to 64-bit integers, clipped by Clipper with even-odd filling and scaled back. Where two
 * double operands are combined, clip does the work and chooses one scale for both of them. No
 * state is kept between calls.
 */
#include "modules/geo/PolygonBoostSupport.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

namespace PolygonBoost {

Ring toRing(const Polygon &polygon)
{
    std::vector<Point> points;
    points.reserve(size_t(polygon.pointCount()));
    for (const QPoint &p : polygon)
        points.emplace_back(p.x(), p.y());
    return Ring(points.begin(), points.end());
}

WithHoles toWithHoles(const PolygonWithHoles &polygon)
{
    WithHoles result;
    const Ring outer = toRing(polygon.outer());
    result.set(outer.begin(), outer.end());
    std::vector<Ring> holes;
    for (const Polygon &h : polygon.holes())
        holes.push_back(toRing(h));
    result.set_holes(holes.begin(), holes.end());
    return result;
}

Set toSet(const PolygonSet &set)
{
    Set result;
    for (const PolygonWithHoles &p : set)
        result.insert(toWithHoles(p));
    return result;
}

// Points are copied one for one, a repeated closing point included if the ring has one;
// vertexCount and closedAdjusted allow for that.
Polygon fromRing(const Ring &ring)
{
    QPolygon points;
    for (const Point &p : ring)
        points.append(QPoint(p.x(), p.y()));
    return Polygon(points);
}

PolygonSet fromSet(const Set &set)
{
    std::vector<WithHoles> polygons;
    // Reading the set out resolves overlaps, so the members arrive disjoint and each hole is
    // listed with the outer ring around it.
    set.get(polygons);
    PolygonSet result;
    for (const WithHoles &p : polygons) {
        QList<Polygon> holes;
        for (auto h = p.begin_holes(); h != p.end_holes(); ++h)
            holes.append(fromRing(*h));
        // The outer boundary is only available as a range of points, so it is wrapped in a Ring to
        // go through the same conversion as the holes.
        result.append(PolygonWithHoles(fromRing(Ring(p.begin(), p.end())), std::move(holes)));
    }
    return result;
}

} // namespace PolygonBoost

using namespace PolygonBoost;
using namespace boost::polygon::operators;

PolygonSet Polygon::intersected(const Polygon &other) const
{
    return PolygonWithHoles(*this) & PolygonWithHoles(other);
}

PolygonSet operator&(const PolygonWithHoles &a, const PolygonWithHoles &b)
{
    Set first, second;
    first.insert(toWithHoles(a));
    second.insert(toWithHoles(b));
    return fromSet(first & second);
}

PolygonSet operator-(const PolygonWithHoles &a, const PolygonWithHoles &b)
{
    Set first, second;
    first.insert(toWithHoles(a));
    second.insert(toWithHoles(b));
    return fromSet(first - second);
}

PolygonSet unite(const QList<Polygon> &polygons)
{
    Set all;
    for (const Polygon &p : polygons)
        all.insert(toRing(p));
    return fromSet(all);
}

// The round trip alone does the work: overlapping members merge on the way, so the number of
// members and rings may differ from the input.
PolygonSet normalized(const PolygonSet &set)
{
    return fromSet(toSet(set));
}

// --- Clipping of double rings ---------------------------------------------------

namespace {

// Clipper works on 64-bit integers: coordinates are scaled by a power of two
// that keeps the largest magnitude near 2^52, where doubles are still exact
// and Clipper's range (about 2^62) is not reached.
double scaleFor(const QList<const QPolygonF *> &rings)
{
    double largest = 0;
    for (const QPolygonF *ring : rings)
        for (const QPointF &p : *ring)
            largest = std::max({largest, std::abs(p.x()), std::abs(p.y())});
    // Covers no points, only zeros and infinite coordinates, for none of which an exponent could
    // be taken. A scale of 1 is harmless then, as toPath drops rings with infinite values.
    if (!(largest > 0) || !std::isfinite(largest))
        return 1;
    // The largest magnitude ends up in the range from 2^51 to below 2^52. For 1000, ilogb gives 9,
    // so the scale is 2^42 and 1000 becomes about 4.4e15, just under 2^52.
    return std::ldexp(1.0, 52 - std::ilogb(largest) - 1);
}

ClipperLib::Path toPath(const QPolygonF &ring, double scale)
{
    ClipperLib::Path path;
    path.reserve(size_t(ring.size()));
    for (const QPointF &p : ring) {
        // One infinite or NaN coordinate discards the whole ring, because llround has no
        // meaningful integer for it. The empty path adds nothing to the clipping.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return {};
        path.emplace_back(ClipperLib::cInt(std::llround(p.x() * scale)), ClipperLib::cInt(std::llround(p.y() * scale)));
    }
    return path;
}

QPolygonF fromPath(const ClipperLib::Path &path, double scale)
{
    QPolygonF ring;
    for (const ClipperLib::IntPoint &p : path)
        ring.append(QPointF(double(p.X) / scale, double(p.Y) / scale));
    return ring;
}

// Outer rings with their holes; outer rings nested inside holes become
// members of their own.
void collect(const ClipperLib::PolyNode &node, double scale, PolygonFSet &result)
{
    // Levels of the tree alternate: the node passed in is the root or a hole, its children are
    // outer rings, and theirs are holes. An island inside a hole is appended by the recursion,
    // hence before the member that surrounds it.
    for (const ClipperLib::PolyNode *child : node.Childs) {
        PolygonFWithHoles member(fromPath(child->Contour, scale));
        for (const ClipperLib::PolyNode *hole : child->Childs) {
            member.holes().append(fromPath(hole->Contour, scale));
            collect(*hole, scale, result);
        }
        if (!member.outer().isEmpty())
            result.append(member);
    }
}

void addWithHoles(ClipperLib::Clipper &clipper, const PolygonFWithHoles &polygon, ClipperLib::PolyType type,
                  double scale)
{
    // Holes go in with the same type as their outer ring and need no particular orientation, since
    // even-odd filling only counts how many rings enclose a point.
    clipper.AddPath(toPath(polygon.outer(), scale), type, true);
    for (const QPolygonF &h : polygon.holes())
        clipper.AddPath(toPath(h, scale), type, true);
}

// subject op clip, each side even-odd filled over all its rings.
PolygonFSet clip(ClipperLib::ClipType op, const PolygonFSet &subject, const PolygonFSet &clipSet)
{
    QList<const QPolygonF *> rings;
    for (const PolygonFSet *side : {&subject, &clipSet})
        for (const PolygonFWithHoles &p : *side) {
            rings.append(&p.outer());
            for (const QPolygonF &h : p.holes())
                rings.append(&h);
        }
    // Both sides must share one scale, otherwise their paths would no longer lie in the same
    // coordinate system.
    const double scale = scaleFor(rings);
    ClipperLib::Clipper clipper;
    for (const PolygonFWithHoles &p : subject)
        addWithHoles(clipper, p, ClipperLib::ptSubject, scale);
    for (const PolygonFWithHoles &p : clipSet)
        addWithHoles(clipper, p, ClipperLib::ptClip, scale);
    ClipperLib::PolyTree tree;
    // A tree is requested instead of a flat list of paths because only the nesting tells holes
    // from outer rings.
    clipper.Execute(op, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    PolygonFSet result;
    collect(tree, scale, result);
    return result;
}

PolygonFSet clipRings(ClipperLib::ClipType op, const QPolygonF &subject, const QPolygonF &clipRing)
{
    return clip(op, PolygonFSet{PolygonFWithHoles(subject)}, PolygonFSet{PolygonFWithHoles(clipRing)});
}

} // namespace

PolygonFSet clipDifference(const QPolygonF &ring, const QPolygonF &other)
{
    // The subject comes first, so passing other there gives other minus ring. The three functions
    // below use the same order, but their areas do not depend on it.
    return clipRings(ClipperLib::ctDifference, other, ring);
}

PolygonFSet clipIntersection(const QPolygonF &ring, const QPolygonF &other)
{
    return clipRings(ClipperLib::ctIntersection, other, ring);
}

PolygonFSet clipXor(const QPolygonF &ring, const QPolygonF &other)
{
    return clipRings(ClipperLib::ctXor, other, ring);
}

PolygonFSet clipUnion(const QPolygonF &ring, const QPolygonF &other)
{
    return clipRings(ClipperLib::ctUnion, other, ring);
}

PolygonFSet uniteF(const QList<PolygonFWithHoles> &polygons)
{
    if (polygons.isEmpty())
        return {};
    // The accumulated members are disjoint, so even-odd filling over all their
    // rings is exactly their area.
    PolygonFSet accumulated{polygons.first()};
    // The polygons are added one at a time because two overlapping ones in the same operand would
    // cancel out where they overlap. A single polygon is returned as it came, without passing
    // through Clipper.
    for (qsizetype i = 1; i < polygons.size(); ++i)
        accumulated = clip(ClipperLib::ctUnion, PolygonFSet{polygons[i]}, accumulated);
    return accumulated;
}
