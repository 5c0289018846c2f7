#pragma once

// A position on or above the earth, held geographic (latitude, longitude,
// altitude), in UTM (easting, northing, altitude in a zone) or earth-centred
// earth-fixed (X, Y, Z), on WGS 84. A coordinate holding DBL_MIN is not set.

#include "modules/geo/Geodesy.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QVariant>

#include <Eigen/Core>

#include <cfloat>

class Logger;
class QDataStream;
class QDebug;
class QTextStream;
class QXmlStreamReader;
class QXmlStreamWriter;

class Pos
{
public:
    enum Kind : quint8 {
        Empty = 0,
        Geographic = 1,
        Utm = 2,
        EarthCentred = 3
    };

    Pos() = default;
    Pos(double lat, double lon);
    Pos(double lat, double lon, double alt);
    explicit Pos(const QPointF &lonLat, double alt = DBL_MIN);
    // An invalid zone gives an empty position that still holds the coordinates.
    Pos(double easting, double northing, const UTMZone &zone);
    Pos(double easting, double northing, double alt, const UTMZone &zone);
    Pos(double easting, double northing, double alt, const char *zone);
    Pos(const Eigen::Vector3d &eastingNorthingAlt, const UTMZone &zone);
    // The band letter follows the latitude of the point; a point whose band lies
    // in the other hemisphere (south of -80 degrees, say) gives an empty position.
    Pos(double easting, double northing, int zoneNumber, bool northern);

    static Pos fromECEF(const Eigen::Vector3d &xyz);
    static Pos fromMercator(const QPointF &xy);
    static Pos fromPixel(const QPointF &pixel, double scale);
    static Pos fromPixel(const QPointF &pixel, double scale, double alt);
    // Empty when the point has no geographic image.
    static Pos fromPolarStereographic(const QPointF &xy);
    static Pos fromVariant(const QVariant &variant);

    void setLatLon(double lat, double lon);
    void setLatLonAlt(double lat, double lon, double alt);
    void setUtm(double easting, double northing, const UTMZone &zone);
    void setUtm(double easting, double northing, double alt, const UTMZone &zone);
    void setFromTile(const QPointF &tile);
    void setFromTile(const QPointF &tile, double alt);
    void setAlt(double alt) { m_v[2] = alt; }

    quint8 kind() const { return m_kind; }
    double lat() const;
    double lon() const;
    double alt() const;
    QPointF lonLat() const;
    // The invalid zone stands for the position's own or natural zone.
    double easting(const UTMZone &zone = UTMZone()) const;
    double northing(const UTMZone &zone = UTMZone()) const;
    QPointF utm(const UTMZone &zone = UTMZone()) const;
    Eigen::Vector3d utmVector(const UTMZone &zone = UTMZone()) const;
    Eigen::Vector3d ecef() const;
    UTMZone zone() const;

    bool isValid() const;
    bool isLatLonValid() const;
    bool isUtmValid() const;
    bool isEcefValid() const;
    bool hasAlt() const;
    bool is3D() const;
    bool isMercatorValid() const;

    Pos toLatLon() const;
    Pos toECEF() const;
    Pos toUTM(const UTMZone &zone = UTMZone()) const;

    // In place; false leaves the position unchanged.
    bool convertToLatLon();
    bool convertToECEF();
    bool convertToUtm(const UTMZone &zone = UTMZone());
    bool switchToUtm(const UTMZone &zone = UTMZone());

    bool moveLatLon(double dLat, double dLon, double dAlt);
    bool moveUtm(double dEasting, double dNorthing);
    bool moveUtm(double dEasting, double dNorthing, double dAlt);
    bool moveUtm(const Eigen::Vector3d &delta);

    // Arithmetic on the geographic form.
    Pos operator*(double factor) const;
    Pos operator/(double divisor) const;
    Pos operator+(const Pos &other) const;
    Pos operator-(const Pos &other) const;

    // Web Mercator metres of (longitude, latitude).
    QPointF toMercator() const;
    // Normalised tile coordinates times scale; (DBL_MIN, DBL_MIN) without a geographic form.
    QPointF toPixel(double scale) const;
    // North polar stereographic metres; (NaN, NaN) when the position is invalid
    // or the transformation fails.
    QPointF toPolarStereographic() const;

    // Measures on WGS 84; altitudes play no part in the geodesic ones.
    static double distance(const Pos &a, const Pos &b);
    static double groundDistance(const Pos &a, const Pos &b);
    static double directDistance(const Pos &a, const Pos &b);
    // Initial azimuth towards `to`, degrees in [0, 360).
    double azimuth(const Pos &to) const;
    // Elevation angle of `to` in degrees, seen from here.
    double elevation(const Pos &to) const;
    // t outside [0, 1] extrapolates.
    static Pos interpolate(const Pos &a, const Pos &b, double t);
    static Pos interpolateGeodesic(const Pos &a, const Pos &b, double t);

    QVariant toVariant() const;

    // Turn from this over b to c on the (longitude, latitude) points by an
    // approximate sine: 0 clockwise, 1 nearly collinear, 2 counter-clockwise
    // (also for a zero-length edge). GeoPolygon.cpp.
    int orientation(const Pos &b, const Pos &c) const;

    // Bracket text "[", longitude ",", latitude "]" on lines of their own, in
    // the stream's number format; always true. GeoPolygonFormats.cpp.
    bool print(QTextStream &stream) const;
    // Empty child elements lat, lon (geographic), alt, easting, northing, zone
    // (UTM) with "type" and "value" attributes, inside an element of that name
    // when elementName is not empty; always true.
    bool writeXml(QXmlStreamWriter &writer, const QString &elementName) const;
    // Reads the children of the element the reader is on; warnings go to log
    // (may be null). False when a number used does not parse.
    bool readXml(QXmlStreamReader &reader, Logger *log);

    friend bool operator==(const Pos &a, const Pos &b);
    friend bool operator!=(const Pos &a, const Pos &b) { return !(a == b); }
    friend bool operator<(const Pos &a, const Pos &b);
    friend QDataStream &operator<<(QDataStream &stream, const Pos &pos);
    friend QDataStream &operator>>(QDataStream &stream, Pos &pos);
    friend QDebug operator<<(QDebug debug, const Pos &pos);

private:
    void set(Kind kind, double v0, double v1, double v2, const UTMZone &zone = UTMZone());

    quint8 m_kind = Empty;
    quint8 m_zoneNumber = 0;
    char m_zoneLetter = 0;
    double m_v[3] = {0.0, 0.0, 0.0};
};

// Reading accepts the current form and, failing that, the legacy form (five
// doubles and a zone text). A read that fails leaves the empty position and the
// stream's failed status.
QDataStream &operator<<(QDataStream &stream, const Pos &pos);
QDataStream &operator>>(QDataStream &stream, Pos &pos);
QDebug operator<<(QDebug debug, const Pos &pos);

class PosEvent
{
public:
    PosEvent() = default;
    PosEvent(const QDateTime &time, const Pos &pos);

    bool isValid() const;
    QVariant toVariant() const;
    static PosEvent fromVariant(const QVariant &variant);

    QDateTime time;
    Pos pos;
};

// A read that fails leaves the default, invalid event.
QDataStream &operator<<(QDataStream &stream, const PosEvent &event);
QDataStream &operator>>(QDataStream &stream, PosEvent &event);
QDebug operator<<(QDebug debug, const PosEvent &event);

// Altitude at a UTM point, weighted by inverse distance to the samples.
double interpolateAltitude(const QList<Pos> &samples, const QPointF &point, const UTMZone &zone);

// A segment between two points it does not own.
struct PointSegment
{
    const Eigen::Vector3d *from = nullptr;
    const Eigen::Vector3d *to = nullptr;
};

// NaN when a point is missing.
double segmentLengthSquared(const PointSegment &segment);
