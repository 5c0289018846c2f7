#pragma once

// Map projections on plain doubles (degrees and metres): the reference
// ellipsoid table, UTM zones and the UTM projection, an oblique conformal grid,
// Web Mercator, normalised tile coordinates and a polar stereographic
// projection. Everything here is stateless and never throws.

#include <QByteArray>
#include <QPointF>
#include <QString>

class QDataStream;
class QDebug;

struct Ellipsoid
{
    int id;
    const char *name;
    double equatorialRadius; // metres
    double eccentricitySquared;
};

// Rows are addressed by index; an index outside the table yields NaN results.
inline constexpr int ellipsoidCount = 24;
inline constexpr int ellipsoidBessel1841 = 3;
inline constexpr int ellipsoidWgs84 = 23;
extern const Ellipsoid ellipsoids[ellipsoidCount];

// A UTM zone: number 1 to 60 and latitude band letter 'C' to 'Z'.
class UTMZone
{
public:
    UTMZone() = default;
    UTMZone(int number, char letter);
    // Parses texts such as "32U" or "7c"; anything else gives the invalid zone.
    UTMZone(const char *text);
    UTMZone(const QByteArray &text);
    UTMZone(const QString &text);

    int number() const { return m_number; }
    char letter() const { return m_letter; }
    void setNumber(int number) { m_number = number; }
    void setLetter(char letter) { m_letter = letter; }
    void setZone(int number, char letter);
    void clear();

    bool isValid() const;
    bool isNorthern() const;

    // "32U"; empty for an invalid zone.
    QString toString() const;
    // Projected coordinate system of the zone; null for an invalid zone.
    QString toWkt() const;

    friend bool operator==(const UTMZone &a, const UTMZone &b)
    {
        return a.m_number == b.m_number && a.m_letter == b.m_letter;
    }
    friend bool operator!=(const UTMZone &a, const UTMZone &b) { return !(a == b); }

private:
    int m_number = 0;
    char m_letter = 0;
};

QDataStream &operator<<(QDataStream &stream, const UTMZone &zone);
QDataStream &operator>>(QDataStream &stream, UTMZone &zone);
QDebug operator<<(QDebug debug, const UTMZone &zone);

// Latitude band letter; 'Z' outside -80 to 84 degrees and for NaN.
char utmBandLetter(double lat);
// Zone number of whole degrees, with the Norway and Svalbard exceptions.
int utmZoneNumber(int lat, int lon);

// A valid zone is used as given; an invalid one is replaced by the natural zone
// and band, and *zoneComputed is then set. The false northing of 10000000 m is
// added when the zone used lies in the southern hemisphere.
void latLonToUtm(int ellipsoid, double lat, double lon, double &northing, double &easting, UTMZone &zone,
                 bool *zoneComputed = nullptr);
void utmToLatLon(int ellipsoid, double northing, double easting, int zoneNumber, bool northern, double &lat,
                 double &lon);
// The zone is taken from the first "<digits><C-X>" in the text; without one lat
// and lon become -1.
void utmToLatLon(int ellipsoid, double northing, double easting, const QString &zone, double &lat, double &lon);

// Swiss grid (CH1903, LV03) on Bessel 1841: north and east in metres.
void latLonToObliqueGrid(double lat, double lon, double &north, double &east);
void obliqueGridToLatLon(double north, double east, double &lat, double &lon);
// Geodetic latitude (radians) of a latitude on the conformal sphere.
double obliqueLatitude(double sphereLat);
// Newton step of the isometric latitude equation.
double obliqueLatitudeStep(double lat, double s);

// The world as [0, 1] x [0, 1], north up; points are (longitude, latitude).
QPointF lonLatToTile(const QPointF &lonLat);
QPointF tileToLonLat(const QPointF &tile);

// Spherical Web Mercator in metres; points are (longitude, latitude).
QPointF lonLatToWebMercator(const QPointF &lonLat);
QPointF webMercatorToLonLat(const QPointF &xy);

// North polar stereographic (EPSG 3413) through OGR; false when the
// transformation cannot be made or the point has no image.
bool lonLatToPolarStereographic(const QPointF &lonLat, QPointF &xy);
bool polarStereographicToLonLat(const QPointF &xy, QPointF &lonLat);
