/*
 * Cuts a ring along a line and assembles the pieces. lineCrossings finds the side of each vertex
 * with exact integers, records a crossing where the side changes on an edge that meets the
 * segment, and returns the crossings both in ring order and by distance from the line's start.
 * Polygon::split alternates between the two orders: it follows the ring to the next crossing, then
 * jumps along the line to a neighbouring one, until the piece closes. PolygonWithHoles::split cuts
 * the outer ring this way and subtracts the holes with Boost.
 */
#include "modules/geo/PolygonBoostSupport.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using Wide = __int128; // exact products of 32-bit coordinate differences

// Sign of a cross product. For the line (0, 0) to (10, 0) and v (5, 3) it is 0 * 5 - 10 * 3 = -30,
// so the side is -1. Coordinate differences can need 33 bits, which makes their products too large
// for 64.
int sideOf(const QPoint &v, const QLine &line)
{
    const Wide s = Wide(qint64(line.y2()) - line.y1()) * (qint64(v.x()) - line.x1())
        - Wide(qint64(line.x2()) - line.x1()) * (qint64(v.y()) - line.y1());
    return (s > 0) - (s < 0);
}

// Parameters of the crossing of edge a-b with the line, as fractions over a
// common denominator; false when the two are parallel or the crossing lies
// outside the edge or the segment.
bool crossingWithin(const QPoint &a, const QPoint &b, const QLine &line, double *u)
{
    const qint64 d1x = qint64(line.x2()) - line.x1(), d1y = qint64(line.y2()) - line.y1();
    const qint64 d2x = qint64(b.x()) - a.x(), d2y = qint64(b.y()) - a.y();
    const qint64 ax = qint64(a.x()) - line.x1(), ay = qint64(a.y()) - line.y1();
    Wide denominator = Wide(d1x) * d2y - Wide(d1y) * d2x;
    if (denominator == 0)
        return false;
    Wide alongLine = Wide(ax) * d2y - Wide(ay) * d2x;
    Wide alongEdge = Wide(ax) * d1y - Wide(ay) * d1x;
    // With a positive denominator both range tests are plain comparisons and stay exact. For the
    // line (0, 0) to (10, 0) and the edge (4, -2) to (4, 6), the denominator is 80, alongLine 32
    // and alongEdge 20, so u is 0.25.
    if (denominator < 0) {
        denominator = -denominator;
        alongLine = -alongLine;
        alongEdge = -alongEdge;
    }
    if (alongLine < 0 || alongLine > denominator || alongEdge < 0 || alongEdge > denominator)
        return false;
    *u = double(alongEdge) / double(denominator);
    return true;
}

int roundAway(double v)
{
    return int(std::lround(v));
}

} // namespace

bool Polygon::lineCrossings(const QLine &line, QList<LineCrossing> &crossings,
                            QList<LineCrossing> &sortedCrossings) const
{
    crossings.clear();
    sortedCrossings.clear();
    const int n = vertexCount();
    if (n < 1)
        return false;
    int first = 0;
    // The walk has to start at a vertex off the line, because only such a vertex has a side to
    // compare the next ones with.
    while (first < n && sideOf(m_points[first], line) == 0)
        ++first;
    if (first == n)
        return false;
    int s = sideOf(m_points[first], line);
    for (int j = 0; j < n; ++j) {
        const int a = (first + j) % n, b = (a + 1) % n;
        int sb = sideOf(m_points[b], line);
        if (sb == 0)
            sb = s; // a vertex on the line keeps the side before it
        // A ring passing through a vertex on the line gives one crossing, on the edge that leaves
        // that vertex. A ring that only touches the line there and turns back gives none.
        if (sb == s)
            continue;
        const QPoint &pa = m_points[a], &pb = m_points[b];
        double u = 0;
        if (crossingWithin(pa, pb, line, &u)) {
            LineCrossing c;
            c.fx = pa.x() + u * (pb.x() - pa.x());
            c.fy = pa.y() + u * (pb.y() - pa.y());
            c.x = roundAway(c.fx);
            c.y = roundAway(c.fy);
            const QPoint rounded(c.x, c.y);
            // If the rounded crossing coincides with an end of the edge, that vertex stands for it
            // in both chains, so the point is not stored twice.
            c.endVertex = rounded == pb ? b : a;
            c.startVertex = rounded == pa ? a : b;
            c.side = s;
            c.ordinal = crossings.size();
            crossings.append(c);
        }
        // The side is updated even without a recorded crossing, as the edge may pass the line
        // beyond the ends of the segment.
        s = sb;
    }
    sortedCrossings = crossings;
    // The crossings lie on one straight line, along which this sum grows with the true distance,
    // so no square root is needed.
    const auto distance = [&](const LineCrossing &c) {
        return std::abs(c.fx - line.x1()) + std::abs(c.fy - line.y1());
    };
    std::stable_sort(sortedCrossings.begin(), sortedCrossings.end(),
                     [&](const LineCrossing &l, const LineCrossing &r) { return distance(l) < distance(r); });
    return true;
}

bool Polygon::split(const QLine &line, QList<Polygon> *pieces) const
{
    QList<LineCrossing> crossings, sorted;
    if (!lineCrossings(line, crossings, sorted))
        return false;
    const int count = int(crossings.size());
    // The jumps along the line pair up crossings, and an odd number, as when the segment ends
    // inside the ring, would leave one without a partner.
    if (count == 0 || count % 2 != 0) {
        if (pieces)
            pieces->append(*this);
        return false;
    }
    const int n = vertexCount();
    const bool counterClockwise = isCounterClockwise();
    // The ring from one crossing to the next: the crossing point, the vertices
    // between, the next crossing point; no point twice in a row.
    const auto appendChain = [&](QPolygon &piece, const LineCrossing &from, const LineCrossing &to) {
        if (QPoint(from.x, from.y) != m_points[from.startVertex])
            piece.append(QPoint(from.x, from.y));
        int v = from.startVertex;
        for (int steps = 0; steps <= n; ++steps) {
            piece.append(m_points[v]);
            if (v == to.endVertex)
                break;
            v = (v + 1) % n;
        }
        if (QPoint(to.x, to.y) != piece.last())
            piece.append(QPoint(to.x, to.y));
    };

    std::set<qint64> remaining;
    // Holds the crossings whose outgoing chain has not been used yet; every chain belongs to
    // exactly one walk.
    for (const LineCrossing &c : crossings)
        remaining.insert(c.ordinal);
    QPolygon piece;
    qint64 current = 0, start = 0;
    // Square (0, 0), (10, 0), (10, 10), (0, 10) cut by the line (5, -5) to (5, 15): crossing 0 is
    // (5, 0) and crossing 1 is (5, 10). The first walk gives (5, 0), (10, 0), (10, 10), (5, 10)
    // and jumps back to 0, its start. The second begins at 1 and gives the left half.
    while (!remaining.empty()) {
        const qint64 left = current;
        remaining.erase(left);
        const LineCrossing &next = crossings[int((left + 1) % count)];
        appendChain(piece, crossings[int(left)], next);
        const int position = int(
            std::find_if(sorted.begin(), sorted.end(), [&](const LineCrossing &c) { return c.ordinal == next.ordinal; })
            - sorted.begin());
        // The side the ring came from and its orientation decide in which direction along the line
        // the interior lies. Adding count - 1 steps back by one: of 4 crossings, position 0 leads
        // to 3.
        const bool forwards = (next.side == -1) != counterClockwise;
        const qint64 v = sorted[(position + (forwards ? 1 : count - 1)) % count].ordinal;
        if (v == start) {
            const bool degenerate = piece.size() < 3 || (piece.size() == 3 && piece.last() == piece.first());
            if (!degenerate) {
                Polygon p(piece);
                if (p.isCounterClockwise() == counterClockwise && pieces)
                    pieces->append(p);
            }
            piece.clear();
            if (!remaining.empty())
                start = current = *remaining.begin();
        } else if (v == left || !remaining.count(v)) {
            // The jump led to a chain already used, so the walk cannot close. Pieces appended
            // before this point stay in the list.
            return false;
        } else {
            current = v;
        }
    }
    return true;
}

bool PolygonWithHoles::split(const QLine &line, PolygonSet *pieces) const
{
    QList<Polygon> outerPieces;
    // The uncut ring that a failed split leaves in outerPieces is not passed on, so pieces stays
    // untouched on this path.
    if (!m_outer.split(line, &outerPieces))
        return false;
    for (const Polygon &piece : outerPieces) {
        if (m_holes.isEmpty()) {
            if (pieces)
                pieces->append(PolygonWithHoles(piece));
            continue;
        }
        using namespace boost::polygon::operators;
        PolygonBoost::Set rest;
        rest.insert(PolygonBoost::toRing(piece));
        for (const Polygon &h : m_holes)
            rest -= PolygonBoost::toRing(h);
        // A hole can cut a piece into several members or cover it completely, so this may append
        // more than one member or none.
        if (pieces)
            pieces->append(PolygonBoost::fromSet(rest));
    }
    return true;
}
