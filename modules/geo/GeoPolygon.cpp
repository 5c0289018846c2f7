/*
 * Converts rings of geographic positions to and from plane coordinates and answers questions about
 * their shape. The conversions share fromPoints and toPoints, which apply a given projection to
 * each corner. Area, containment, crossings and pixel size are worked out in UTM, with one zone
 * for all corners, while turns, intersection and union treat longitude and latitude as plain x and
 * y. GeoRect holds a rectangle in UTM or polar form, and its conversions replace one form by the
 * other.
 */
#include "modules/geo/GeoPolygon.h"

#include "modules/geo/Polygon.h"

#include <QLineF>

#include <cmath>

namespace {

// k = 2 / (sqrt(2) + 1): scales the Manhattan lengths so that the
// approximate sine is exact for axis-parallel and diagonal edges.
const double manhattanScale = 2 / (std::sqrt(2.0) + 1);

template<typename F>
GeoPolygon fromPoints(const QList<QPointF> &points, F toPos)
{
    GeoPolygon polygon;
    polygon.reserve(points.size());
    for (const QPointF &p : points)
        polygon.append(toPos(p));
    return polygon;
}

template<typename F>
QList<QPointF> toPoints(const GeoPolygon &polygon, F fromPos)
{
    QList<QPointF> points;
    points.reserve(polygon.size());
    for (const Pos &p : polygon)
        points.append(fromPos(p));
    return points;
}

QPoint roundedUtm(const Pos &p, const UTMZone &zone)
{
    const QPointF utm = p.utm(zone);
    return QPoint(qRound(utm.x()), qRound(utm.y()));
}

} // namespace

// The sine of the angle from a to b, positive for a left turn: (1, 0) and (1, 1) give 1 / 1.414 =
// 0.707. A zero vector gives NaN.
double normalizedCross(const QPointF &a, const QPointF &b)
{
    return (a.x() * b.y() - b.x() * a.y()) / (std::hypot(a.x(), a.y()) * std::hypot(b.x(), b.y()));
}

// Returns 0 for a right turn, 1 for nearly straight on and 2 for a left turn, with north up.
// Dividing by the edge lengths keeps the limit independent of how long the edges are.
int Pos::orientation(const Pos &b, const Pos &c) const
{
    const QPointF p0 = lonLat(), p1 = b.lonLat(), p2 = c.lonLat();
    const QPointF v1 = p1 - p0, v2 = p2 - p1;
    const double s = (v1.x() * v2.y() - v2.x() * v1.y())
        / ((std::abs(v1.x()) + std::abs(v1.y())) * manhattanScale * (std::abs(v2.x()) + std::abs(v2.y())));
    // Edges (10, 0) and (10, 1) give 10 / (10 * 0.828 * 11) = 0.1097 and still count as straight;
    // with (10, 2) the value is 0.20, a left turn.
    if (std::abs(s) < 0.11)
        return 1;
    return s < 0 ? 0 : 2; // NaN (a zero-length edge) gives 2
}

GeoPolygon GeoPolygon::fromPolygonF(const QPolygonF &lonLat)
{
    // x holds the longitude and y the latitude, while Pos takes the latitude first.
    return fromPoints(QList<QPointF>(lonLat.begin(), lonLat.end()),
                      [](const QPointF &p) { return Pos(p.y(), p.x(), DBL_MIN); });
}

GeoPolygon GeoPolygon::fromMercator(const QList<QPointF> &points)
{
    return fromPoints(points, [](const QPointF &p) { return Pos::fromMercator(p); });
}

GeoPolygon GeoPolygon::fromPixel(const QList<QPointF> &points, double scale)
{
    return fromPoints(points, [scale](const QPointF &p) { return Pos::fromPixel(p, scale); });
}

GeoPolygon GeoPolygon::fromPixel(const QRectF &rect, double scale)
{
    return fromPixel(QList<QPointF>{rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()}, scale);
}

GeoPolygon GeoPolygon::fromPolarStereographic(const QList<QPointF> &points)
{
    return fromPoints(points, [](const QPointF &p) { return Pos::fromPolarStereographic(p); });
}

GeoPolygon GeoPolygon::fromUtm(const QList<QPointF> &eastingNorthing, const UTMZone &zone)
{
    return fromPoints(eastingNorthing, [&](const QPointF &p) { return Pos(p.x(), p.y(), DBL_MIN, zone); });
}

QPolygonF GeoPolygon::toPolygonF() const
{
    return QPolygonF(toPoints(*this, [](const Pos &p) { return p.lonLat(); }));
}

QList<QPointF> GeoPolygon::toMercator() const
{
    return toPoints(*this, [](const Pos &p) { return p.toMercator(); });
}

QList<QPointF> GeoPolygon::toPixel(double scale) const
{
    return toPoints(*this, [scale](const Pos &p) { return p.toPixel(scale); });
}

QList<QPointF> GeoPolygon::toPolarStereographic() const
{
    return toPoints(*this, [](const Pos &p) { return p.toPolarStereographic(); });
}

QPolygonF GeoPolygon::toUtm(const UTMZone &zone) const
{
    const UTMZone used = zone.isValid() ? zone : this->zone();
    return QPolygonF(toPoints(*this, [&](const Pos &p) { return p.utm(used); }));
}

// The mean of the corners, not the centroid of the surface, so closely spaced corners pull it
// their way. An empty polygon gives a default Pos.
Pos GeoPolygon::center() const
{
    if (isEmpty())
        return Pos();
    double lat = 0, lon = 0;
    for (const Pos &p : *this) {
        const QPointF ll = p.lonLat();
        lon += ll.x();
        lat += ll.y();
    }
    return Pos(lat / double(size()), lon / double(size()), DBL_MIN);
}

UTMZone GeoPolygon::zone() const
{
    return center().zone();
}

qint64 GeoPolygon::area() const
{
    if (size() < 3)
        return 0;
    // Unlike center(), the middle of the bounding box does not depend on how densely the corners
    // are spread.
    const QPointF middle = toPolygonF().boundingRect().center();
    const UTMZone zone = Pos(middle.y(), middle.x()).zone();
    return Polygon(toUtm(zone).toPolygon()).area();
}

bool GeoPolygon::contains(const Pos &p, Qt::FillRule rule) const
{
    const UTMZone zone = p.zone();
    QPolygon corners;
    for (const Pos &corner : *this)
        corners.append(roundedUtm(corner, zone));
    return corners.containsPoint(roundedUtm(p, UTMZone()), rule);
}

bool GeoPolygon::isValid() const
{
    // An empty polygon counts as valid.
    return std::all_of(begin(), end(), [](const Pos &p) { return p.isValid(); });
}

// Requires a right turn at every corner, so an inward corner gives false; straight corners pass
// unless strict. The first corner must not be repeated at the end, since the zero-length edge
// counts as 2.
bool GeoPolygon::isClockwise(bool strict) const
{
    const qsizetype n = size();
    if (n < 3)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const int o = at(i).orientation(at((i + 1) % n), at((i + 2) % n));
        if (o == 2 || (o == 1 && strict))
            return false;
    }
    return true;
}

bool GeoPolygon::isConvex(bool strict) const
{
    const qsizetype n = size();
    if (n < 4)
        return true;
    const int reference = at(0).orientation(at(1), at(2));
    if (strict && reference == 1)
        return false;
    // The reference is the turn at corner 1. This loop covers corners 2 to n - 1 and then 0, so
    // for n = 4 it visits 2, 3 and 0.
    for (qsizetype i = 3; i <= n + 1; ++i) {
        const int o = at((i - 2) % n).orientation(at((i - 1) % n), at(i % n));
        if (o == 1) {
            if (strict)
                return false;
            continue;
        }
        if (o != reference)
            return false;
    }
    return true;
}

bool GeoPolygon::isSelfIntersecting() const
{
    const qsizetype n = size();
    if (n < 3)
        return false;
    // One zone for every corner: corners in zones of their own would mix frames.
    const QPolygonF points = toUtm();
    for (qsizetype j = 0; j + 1 < n; ++j) {
        const QLineF edge(points[j], points[j + 1]);
        // Skips the edge itself and its two neighbours, which share a corner with it. For n = 4
        // this pairs edges 0 and 2, 1 and 3, 2 and 0. The closing edge is reached only as the
        // other edge.
        for (qsizetype i = j + 2; i <= j + n - 2; ++i) {
            const QLineF other(points[i % n], points[(i + 1) % n]);
            if (edge.intersects(other, nullptr) == QLineF::BoundedIntersection)
                return true;
        }
    }
    return false;
}

double GeoPolygon::squaredPixelSize(const QSize &imageSize) const
{
    const QPolygonF c = toUtm();
    const auto squared = [](const QPointF &v) { return QPointF::dotProduct(v, v); };
    // Needs four corners in ring order, so that 0-2 and 1-3 are the diagonals. A footprint of 300
    // by 400 m gives 250000; an image of 3000 by 4000 pixels has 25000000, so the result is 0.01.
    const double ground = std::max(squared(c[2] - c[0]), squared(c[3] - c[1]));
    // The casts come before the products, as a side of 50000 squared no longer fits an int.
    return ground / (double(imageSize.width()) * imageSize.width() + double(imageSize.height()) * imageSize.height());
}

double GeoPolygon::overlap(const GeoPolygon &a, const GeoPolygon &b)
{
    // Measured against the smaller polygon: areas of 200 and 100 that share 50 give 0.5. Both
    // areas have to be nonzero.
    return double(a.intersected(b).area()) / double(std::min(a.area(), b.area()));
}

GeoPolygon GeoPolygon::intersected(const GeoPolygon &other) const
{
    return fromPolygonF(toPolygonF().intersected(other.toPolygonF()));
}

GeoPolygon GeoPolygon::united(const GeoPolygon &other) const
{
    return fromPolygonF(toPolygonF().united(other.toPolygonF()));
}

GeoPolygon &GeoPolygon::intersect(const GeoPolygon &other)
{
    *this = intersected(other);
    return *this;
}

GeoPolygon &GeoPolygon::unite(const GeoPolygon &other)
{
    *this = united(other);
    return *this;
}

// --- GeoRect -------------------------------------------------------------------

bool GeoRect::isValid() const
{
    // Concerns the UTM form alone: in polar form utmRect is null and the answer is false.
    if (!utmRect.isValid() || !zone.isValid())
        return false;
    for (const QPointF &c : {utmRect.topLeft(), utmRect.topRight(), utmRect.bottomRight(), utmRect.bottomLeft()})
        if (!(c.x() > 100000 && c.x() < 900000 && c.y() > 0 && c.y() < 10000000))
            return false;
    return true;
}

QList<Pos> GeoRect::corners() const
{
    QList<Pos> result;
    // The UTM form wins if both are set, which is why convertToPolar must clear utmRect.
    if (!utmRect.isNull()) {
        if (!isValid())
            return {};
        for (const QPointF &c : {utmRect.topLeft(), utmRect.topRight(), utmRect.bottomRight(), utmRect.bottomLeft()})
            result.append(Pos(c.x(), c.y(), DBL_MIN, zone));
        return result;
    }
    for (const QPointF &c :
         {polarRect.topLeft(), polarRect.topRight(), polarRect.bottomRight(), polarRect.bottomLeft()})
        result.append(Pos::fromPolarStereographic(c));
    return result;
}

GeoPolygon GeoRect::toGeoPolygon() const
{
    if (!isUsable())
        return {};
    return GeoPolygon(corners());
}

QList<QPointF> GeoRect::toPixel(double scale) const
{
    if (!isUsable())
        return {};
    QList<QPointF> points;
    for (const Pos &p : corners())
        points.append(p.toPixel(scale));
    return points;
}

bool GeoRect::convertToPolar()
{
    if (!isUsable())
        return false;
    if (!polarRect.isNull())
        return true;
    QPolygonF points;
    for (const Pos &p : corners())
        points.append(p.toPolarStereographic());
    // The projected corners are in general tilted in the new frame, so their bounding rect can
    // cover more ground, and converting back need not return the same rect.
    polarRect = points.boundingRect();
    utmRect = QRectF();
    zone = UTMZone();
    return true;
}

bool GeoRect::convertToUtm(const UTMZone &wanted)
{
    if (!isUsable())
        return false;
    // A rect already in UTM keeps its zone, even if another one is wanted.
    if (!utmRect.isNull())
        return true;
    const QList<Pos> c = corners();
    const UTMZone used = wanted.isValid() ? wanted : c.first().zone();
    QPolygonF points;
    for (const Pos &p : c)
        points.append(p.utm(used));
    utmRect = points.boundingRect();
    zone = used;
    polarRect = QRectF();
    return true;
}
