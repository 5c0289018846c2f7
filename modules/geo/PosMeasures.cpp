// Distances, directions and interpolation between positions on WGS 84.

#include "modules/geo/Pos.h"

#include <QtMath>

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/LocalCartesian.hpp>

#include <cmath>
#include <exception>
#include <limits>

namespace {

// Solves the inverse geodesic from one point to the other. The line starts at the first, so its
// Distance() is the length between them and its Azimuth() the heading at the start.
GeographicLib::GeodesicLine geodesicLine(const Pos &from, const Pos &to)
{
    // ALL includes taking a distance as input; without that capability GenPosition in
    // interpolateGeodesic would yield NaN.
    return GeographicLib::Geodesic::WGS84().InverseLine(from.lat(), from.lon(), to.lat(), to.lon(),
                                                        GeographicLib::Geodesic::ALL);
}

double altOrZero(const Pos &pos)
{
    const double alt = pos.alt();
    return alt == DBL_MIN ? 0.0 : alt;
}

} // namespace

double Pos::distance(const Pos &a, const Pos &b)
{
    return geodesicLine(a, b).Distance();
}

double Pos::groundDistance(const Pos &a, const Pos &b)
{
    Pos groundA = a;
    Pos groundB = b;
    groundA.setAlt(0.0);
    groundB.setAlt(0.0);
    return distance(groundA, groundB);
}

double Pos::directDistance(const Pos &a, const Pos &b)
{
    // Length of the straight chord between the earth-centred vectors, not a path along the
    // ellipsoid.
    return (a.ecef() - b.ecef()).norm();
}

double Pos::azimuth(const Pos &to) const
{
    // Azimuth() runs from -180 to 180, so -90 becomes 270, while 90 becomes 450 and fmod brings it
    // back to 90.
    return std::fmod(geodesicLine(*this, to).Azimuth() + 360.0, 360.0);
}

double Pos::elevation(const Pos &to) const
{
    // The frame has its origin here with x east, y north and z up. A target 100 m out and 100 m up
    // in it gives 45 degrees, one below the horizontal plane a negative angle.
    const GeographicLib::LocalCartesian frame(lat(), lon(), altOrZero(*this), GeographicLib::Geocentric::WGS84());
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    frame.Forward(to.lat(), to.lon(), altOrZero(to), x, y, z);
    return qRadiansToDegrees(std::atan2(z, std::hypot(x, y)));
}

Pos Pos::interpolate(const Pos &a, const Pos &b, double t)
{
    if (a.is3D() && b.is3D()) {
        const Eigen::Vector3d pa = a.ecef();
        const Eigen::Vector3d pb = b.ecef();
        return fromECEF(pa + (pb - pa) * t);
    }
    if (a.isValid() && b.isValid()) {
        // Eastings of different zones are not comparable, so both points are projected into the
        // zone of a. This branch passes on no altitude.
        const UTMZone zone = a.zone();
        const QPointF qa = a.utm(zone);
        const QPointF qb = b.utm(zone);
        return Pos(qa.x() + (qb.x() - qa.x()) * t, qa.y() + (qb.y() - qa.y()) * t, zone);
    }
    return Pos();
}

Pos Pos::interpolateGeodesic(const Pos &a, const Pos &b, double t)
{
    if (!a.isValid() || !b.isValid())
        return Pos();
    try {
        const GeographicLib::GeodesicLine line = geodesicLine(a, b);
        const double s = line.Distance();
        double lat = 0.0;
        double lon = 0.0;
        double unused = 0.0;
        // With false the second argument is a length in metres, not an arc: t = 0.25 on a 1000 m
        // line asks for the point 250 m along.
        line.GenPosition(false, t * s, GeographicLib::GeodesicLine::LATITUDE | GeographicLib::GeodesicLine::LONGITUDE,
                         lat, lon, unused, unused, unused, unused, unused, unused);
        if (a.hasAlt() && b.hasAlt())
            return Pos(lat, lon, a.alt() + (b.alt() - a.alt()) * t);
        return Pos(lat, lon);
    } catch (const std::exception &) {
        return Pos();
    }
}

double interpolateAltitude(const QList<Pos> &samples, const QPointF &point, const UTMZone &zone)
{
    if (samples.isEmpty())
        return 0.0;
    double weightedSum = 0.0;
    double weights = 0.0;
    for (const Pos &sample : samples) {
        const QPointF q = sample.utm(zone);
        const double d = std::hypot(q.x() - point.x(), q.y() - point.y());
        // A sample at the point itself would divide by zero, so its altitude is returned directly.
        if (d <= 1e-12)
            return sample.alt();
        weightedSum += sample.alt() / d;
        weights += 1.0 / d;
    }
    // Samples of 100 m at distance 10 and 200 m at distance 30 give (10 + 6.667) / (0.1 + 0.0333)
    // = 125 m.
    return weightedSum / weights;
}

double segmentLengthSquared(const PointSegment &segment)
{
    if (!segment.from || !segment.to)
        return std::numeric_limits<double>::quiet_NaN();
    return (*segment.to - *segment.from).squaredNorm();
}
