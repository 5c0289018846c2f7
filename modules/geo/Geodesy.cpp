/*
 * Converts between degrees and several map planes, with each inverse next to its forward function.
 * UTM uses truncated series; given an invalid zone, the forward direction picks one through
 * utmZoneNumber and utmBandLetter, and the zone letter then decides the hemisphere. The oblique
 * grid passes from the ellipsoid to a sphere, a rotated sphere and the plane, with constants
 * computed once on first use, and its inverse needs Newton steps. The polar projection is handed
 * to OGR, with the transformation built anew in each call. Bad input shows in the results, as NaN,
 * an invalid zone, -1 or false.
 */
#include "modules/geo/Geodesy.h"

#include <QDataStream>
#include <QDebug>
#include <QRegularExpression>

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

// The row position is the key: from row 1 on it equals the id, and the index constants in the
// header count on that, for instance 3 for Bessel 1841. Row 0 only fills the gap and is refused by
// ellipsoidAt, so new rows belong at the end, together with a larger ellipsoidCount.
const Ellipsoid ellipsoids[ellipsoidCount] = {
    {-1, "Placeholder", 0, 0},
    {1, "Airy", 6377563, 0.00667054},
    {2, "Australian National", 6378160, 0.006694542},
    {3, "Bessel 1841", 6377397, 0.006674372},
    {4, "Bessel 1841 (Nambia) ", 6377484, 0.006674372},
    {5, "Clarke 1866", 6378206, 0.006768658},
    {6, "Clarke 1880", 6378249, 0.006803511},
    {7, "Everest", 6377276, 0.006637847},
    {8, "Fischer 1960 (Mercury) ", 6378166, 0.006693422},
    {9, "Fischer 1968", 6378150, 0.006693422},
    {10, "GRS 1967", 6378160, 0.006694605},
    {11, "GRS 1980", 6378137, 0.00669438},
    {12, "Helmert 1906", 6378200, 0.006693422},
    {13, "Hough", 6378270, 0.00672267},
    {14, "International", 6378388, 0.00672267},
    {15, "Krassovsky", 6378245, 0.006693422},
    {16, "Modified Airy", 6377340, 0.00667054},
    {17, "Modified Everest", 6377304, 0.006637847},
    {18, "Modified Fischer 1960", 6378155, 0.006693422},
    {19, "South American 1969", 6378160, 0.006694542},
    {20, "WGS 60", 6378165, 0.006693422},
    {21, "WGS 66", 6378145, 0.006694542},
    {22, "WGS-72", 6378135, 0.006694318},
    {23, "WGS-84", 6378137, 0.00669438},
};

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;
// Scale on the central meridian of a UTM zone. It shrinks the middle slightly so that the
// distortion is spread over the zone's width.
constexpr double k0 = 0.9996;
constexpr double falseNorthingSouth = 10000000.0;

// The UTM series need the full-precision pi: an eight-digit pi shifts the
// northing at mid latitudes by about 6 mm.
constexpr double utmDeg2Rad = pi / 180.0;
constexpr double utmRad2Deg = 180.0 / pi;

// The oblique grid keeps the eight-digit pi its origin constants were derived
// with (they are exact multiples of it).
constexpr double gridPi = 3.14159265;
constexpr double gridDeg2Rad = gridPi / 180.0;
constexpr double gridRad2Deg = 180.0 / gridPi;
constexpr double gridQuarterPi = gridPi / 4.0;
constexpr double gridPhi0 = 0.8194740678173065;
constexpr double gridLambda0 = 0.12984522393661405;
// A quarter of gridPi plus half of gridPhi0; it must be recomputed if either changes.
constexpr double gridQuarterPiPlusHalfPhi0 = 1.1951351964086534;
constexpr double gridFalseEast = 600000.0;
constexpr double gridFalseNorth = 200000.0;

constexpr double webMercatorHalfCircumference = 20037508.34;
// The half circumference divided by 180, so that webMercatorToLonLat undoes the scaling of
// lonLatToWebMercator.
constexpr double webMercatorMetresPerDegree = 111319.49077777777;

const Ellipsoid *ellipsoidAt(int index)
{
    if (index < 1 || index >= ellipsoidCount)
        return nullptr;
    return &ellipsoids[index];
}

// Parses "<1-60><C-X>" (lower-case letters accepted); anything else leaves the zone invalid.
UTMZone parseZone(const char *text, qsizetype length)
{
    enum State {
        Start,
        OneDigit,
        TwoDigits,
        LetterRead
    };
    State state = Start;
    int value = 0;
    char letter = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        bool takeLetter = false;
        switch (state) {
        case Start:
            if (!digit)
                return {};
            value = c - '0';
            state = OneDigit;
            break;
        case OneDigit:
            if (digit) {
                value = value * 10 + (c - '0');
                // Two digits are checked as a whole, so "07C" passes as zone 7 while "00C" and
                // "61C" fail.
                if (value < 1 || value > 60)
                    return {};
                state = TwoDigits;
            } else {
                // A lone 0 can only be judged here, because as a first digit it may still begin a
                // number such as 07.
                if (value == 0)
                    return {};
                takeLetter = true;
            }
            break;
        // A third digit ends up in the letter check below and fails there, since digits lie
        // outside C to X.
        case TwoDigits:
            takeLetter = true;
            break;
        case LetterRead:
            return {};
        }
        if (takeLetter) {
            if (c >= 'C' && c <= 'X')
                letter = c;
            else if (c >= 'c' && c <= 'x')
                letter = char(std::toupper(static_cast<unsigned char>(c)));
            else
                return {};
            state = LetterRead;
        }
    }
    if (state != LetterRead)
        return {};
    return UTMZone(value, letter);
}

// The part of the isometric latitude that comes from the flattening of the ellipsoid; with e = 0
// it vanishes and the formula for the sphere remains.
double isometricLatitudeTerm(double e, double phi)
{
    return (e / 2.0) * std::log((1.0 + e * std::sin(phi)) / (1.0 - e * std::sin(phi)));
}

// Constants that tie the ellipsoid to the conformal sphere: e2 and e describe the ellipsoid, alpha
// is the ratio of sphere longitude to ellipsoid longitude, b0 the origin's latitude on the sphere,
// radius the sphere's radius and k the integration constant of the latitude mapping.
struct ObliqueGridConstants
{
    double e2;
    double e;
    double alpha;
    double b0;
    double radius;
    double k;
};

const ObliqueGridConstants &obliqueGrid()
{
    // Initialised once, on the first call; C++ makes this safe when several threads arrive
    // together.
    static const ObliqueGridConstants c = [] {
        ObliqueGridConstants g;
        const Ellipsoid &bessel = ellipsoids[ellipsoidBessel1841];
        const double a = bessel.equatorialRadius;
        g.e2 = bessel.eccentricitySquared;
        g.e = std::sqrt(g.e2);
        const double sinPhi0 = std::sin(gridPhi0);
        g.alpha = std::sqrt(1.0 + g.e2 * std::pow(std::cos(gridPhi0), 4) / (1.0 - g.e2));
        g.b0 = std::asin(sinPhi0 / g.alpha);
        g.radius = a * std::sqrt(1.0 - g.e2) / (1.0 - g.e2 * sinPhi0 * sinPhi0);
        // Chosen so that gridPhi0 maps exactly to b0. Both this and the projection functions use
        // gridQuarterPi, and mixing in the full-precision pi would break that match.
        g.k = std::log(std::tan(g.b0 / 2.0 + gridQuarterPi))
            - g.alpha * (std::log(std::tan(gridQuarterPiPlusHalfPhi0)) - isometricLatitudeTerm(g.e, gridPhi0));
        return g;
    }();
    return c;
}

const char *const polarStereographicWkt =
    "PROJCS[\"WGS84/NSIDCSeaIcePolarStereographicNorth\",GEOGCS[\"WGS84\",DATUM[\"WGS_1984\","
    "SPHEROID[\"WGS84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\","
    "\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
    "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION["
    "\"Polar_Stereographic\"],PARAMETER[\"latitude_of_origin\",70],PARAMETER[\"central_meridian\","
    "-45],PARAMETER[\"scale_factor\",1],PARAMETER[\"false_easting\",0],PARAMETER["
    "\"false_northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"X\",EAST],AXIS["
    "\"Y\",NORTH],AUTHORITY[\"EPSG\",\"3413\"]]";

// Transforms one point between WGS 84 (x = longitude, y = latitude) and the
// polar stereographic plane. Failures are reported by the result only.
bool transformPolar(bool toPolar, double &x, double &y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    // Silences GDAL's messages for this call. The handler stack has to stay balanced, so no return
    // may be placed between here and the pop at the end.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    OGRSpatialReference geographic;
    OGRSpatialReference polar;
    bool ok = geographic.SetWellKnownGeogCS("WGS84") == OGRERR_NONE
        && polar.importFromWkt(polarStereographicWkt) == OGRERR_NONE;
    if (ok) {
        // GDAL 3 would otherwise expect latitude first and silently swap the numbers.
        geographic.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        polar.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        // The transformation comes from an OGR factory and is given back through DestroyCT, which
        // the smart pointer calls on leaving the block.
        auto destroy = [](OGRCoordinateTransformation *t) { OGRCoordinateTransformation::DestroyCT(t); };
        std::unique_ptr<OGRCoordinateTransformation, decltype(destroy)> transformation(
            toPolar ? OGRCreateCoordinateTransformation(&geographic, &polar)
                    : OGRCreateCoordinateTransformation(&polar, &geographic),
            destroy);
        // Works on copies so that x and y keep their input values when the transformation fails.
        double tx = x;
        double ty = y;
        ok = transformation && transformation->Transform(1, &tx, &ty) && std::isfinite(tx) && std::isfinite(ty);
        if (ok) {
            x = tx;
            y = ty;
        }
    }
    CPLPopErrorHandler();
    return ok;
}

} // namespace

UTMZone::UTMZone(int number, char letter)
    : m_number(number)
    , m_letter(letter)
{}

// A null pointer is allowed and leaves the default zone 0 without a letter, which is invalid.
UTMZone::UTMZone(const char *text)
{
    if (text)
        *this = parseZone(text, qsizetype(std::strlen(text)));
}

UTMZone::UTMZone(const QByteArray &text)
    : UTMZone(parseZone(text.constData(), text.size()))
{}

UTMZone::UTMZone(const QString &text)
    : UTMZone(text.toLocal8Bit())
{}

// Stores the values unchecked; callers use isValid to find out whether they form a zone.
void UTMZone::setZone(int number, char letter)
{
    m_number = number;
    m_letter = letter;
}

void UTMZone::clear()
{
    setZone(0, 0);
}

// Letters run to Z and not just to X, because utmBandLetter returns Z outside the bands and such a
// zone must still count as usable in latLonToUtm.
bool UTMZone::isValid() const
{
    return m_number >= 1 && m_number <= 60 && m_letter >= 'C' && m_letter <= 'Z';
}

// Bands from N upwards lie north of the equator. Z therefore counts as northern, even for a
// latitude below -80 degrees, and a cleared zone as southern.
bool UTMZone::isNorthern() const
{
    return static_cast<signed char>(m_letter) >= 'N';
}

QString UTMZone::toString() const
{
    if (!isValid())
        return QStringLiteral("");
    return QStringLiteral("%1%2").arg(m_number).arg(QLatin1Char(m_letter));
}

QString UTMZone::toWkt() const
{
    if (!isValid())
        return QString();
    const bool northern = isNorthern();
    // The central meridian is number * 6 - 183, so zone 32 gives 9 degrees east and zone 1 gives
    // -177. The southern false northing keeps coordinates below the equator positive and matches
    // falseNorthingSouth.
    return QStringLiteral("PROJCS[\"UTM Zone %1, %2 Hemisphere\",PROJECTION[\"Transverse_Mercator\"],"
                          "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",%3],"
                          "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
                          "PARAMETER[\"false_northing\",%4],UNIT[\"Meter\",1]]")
        .arg(m_number)
        .arg(northern ? QStringLiteral("Northern") : QStringLiteral("Southern"))
        .arg(m_number * 6 - 183)
        .arg(northern ? 0 : 10000000);
}

// The zone travels as text, so both stream operators depend on the format of toString and on the
// parser.
QDataStream &operator<<(QDataStream &stream, const UTMZone &zone)
{
    return stream << zone.toString();
}

QDataStream &operator>>(QDataStream &stream, UTMZone &zone)
{
    QString text;
    stream >> text;
    zone = UTMZone(text);
    return stream;
}

QDebug operator<<(QDebug debug, const UTMZone &zone)
{
    debug.nospace() << zone.toString();
    // Turns automatic spacing back on for whatever the caller prints next.
    return debug.space();
}

char utmBandLetter(double lat)
{
    // Written as a negated range test so that NaN, for which each comparison is false, also gets
    // Z.
    if (!(lat >= -80.0 && lat <= 84.0))
        return 'Z';
    if (lat >= 72.0)
        return 'X';
    // Bands of 8 degrees from -80 upwards; 'I' and 'O' are not used.
    static const char bands[] = "CDEFGHJKLMNPQRSTUVW";
    // Walks down from W until the band's lower edge is not above lat. For 50 degrees it stops at
    // index 16, whose edge is 48, and returns U.
    int index = 18;
    while (index > 0 && lat < -80.0 + 8.0 * index)
        --index;
    return bands[index];
}

int utmZoneNumber(int lat, int lon)
{
    // Wrap into [-180, 180) first so that 180 degrees lands in zone 1.
    lon = ((lon + 180) % 360 + 360) % 360 - 180;
    // Zone 32 is widened over south-west Norway: at latitude 60 and longitude 4 the plain formula
    // would give 31. This band ends at 64 degrees, so it cannot clash with the Svalbard rule
    // below.
    if (lat >= 56 && lat < 64 && lon >= 3 && lon < 12)
        return 32;
    // Zones are 6 degrees wide and counted from -180: longitude 10 gives 190 / 6 = 31, plus 1 is
    // 32.
    int number = (lon + 180) / 6 + 1;
    // Around Svalbard the zones 32, 34 and 36 are not used, and their neighbours are widened to
    // fill the space.
    if (lat >= 72 && lat < 84) {
        if (lon >= 0 && lon < 9)
            number = 31;
        else if (lon >= 9 && lon < 21)
            number = 33;
        else if (lon >= 21 && lon < 33)
            number = 35;
        else if (lon >= 33 && lon < 42)
            number = 37;
    }
    return number;
}

// Mind the argument order: latitude comes before longitude and northing before easting, unlike the
// point functions further down. On an unknown ellipsoid or non-finite input both results are NaN,
// and the zone and the flag stay untouched.
void latLonToUtm(int ellipsoid, double lat, double lon, double &northing, double &easting, UTMZone &zone,
                 bool *zoneComputed)
{
    const Ellipsoid *ell = ellipsoidAt(ellipsoid);
    if (!ell || !std::isfinite(lat) || !std::isfinite(lon)) {
        northing = easting = notANumber;
        return;
    }
    // Brings the longitude into [-180, 180), so that 190 becomes -170. fmod keeps the sign of its
    // argument, hence the correction for negative remainders.
    double lonN = std::fmod(lon + 180.0, 360.0);
    if (lonN < 0)
        lonN += 360.0;
    lonN -= 180.0;

    if (!zone.isValid()) {
        // The clamp keeps the conversion to int in range for huge latitudes without changing which
        // zone is chosen. Rounding down matters for longitude: -0.5 must become -1 and zone 30,
        // whereas cutting off the fraction would give 0 and zone 31.
        const int wholeLat = int(std::floor(std::clamp(lat, -1000.0, 1000.0)));
        zone.setZone(utmZoneNumber(wholeLat, int(std::floor(lonN))), utmBandLetter(lat));
        // Only ever set to true here, so the caller has to start the flag at false.
        if (zoneComputed)
            *zoneComputed = true;
    }

    const double a = ell->equatorialRadius;
    const double e2 = ell->eccentricitySquared;
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double ep2 = e2 / (1.0 - e2);

    const double phi = lat * utmDeg2Rad;
    const double lambda = lonN * utmDeg2Rad;
    const double lambda0 = (zone.number() * 6 - 183) * utmDeg2Rad;

    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double tanPhi = std::tan(phi);
    const double n = a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
    const double t = tanPhi * tanPhi;
    const double c = ep2 * cosPhi * cosPhi;
    // Longitude distance from the central meridian, scaled by the cosine of the latitude. The
    // series below are in powers of it, so accuracy falls off as a forced zone lies further from
    // the point.
    const double A = cosPhi * (lambda - lambda0);
    // Length of the meridian arc from the equator to the latitude; on the central meridian this
    // times k0 is the whole northing before the false northing.
    const double m = a
        * ((1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0) * phi
           - (3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0) * std::sin(2.0 * phi)
           + (15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0) * std::sin(4.0 * phi)
           - (35.0 * e6 / 3072.0) * std::sin(6.0 * phi));

    const double A2 = A * A;
    const double A3 = A2 * A;
    const double A4 = A3 * A;
    const double A5 = A4 * A;
    const double A6 = A5 * A;
    easting = k0 * n * (A + (1.0 - t + c) * A3 / 6.0 + (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * ep2) * A5 / 120.0)
        + 500000.0;
    northing = k0
        * (m
           + n * tanPhi
               * (A2 / 2.0 + (5.0 - t + 9.0 * c + 4.0 * c * c) * A4 / 24.0
                  + (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * ep2) * A6 / 720.0));
    // The inverse takes the hemisphere from the zone letter, so the false
    // northing must follow the zone too: south of -80 degrees the band is 'Z'
    // (northern), and a forced zone may lie in the other hemisphere.
    if (!zone.isNorthern())
        northing += falseNorthingSouth;
}

// Inverse of latLonToUtm for a known zone. The longitude is not wrapped, so a point just past the
// eastern edge of zone 60 comes out slightly above 180.
void utmToLatLon(int ellipsoid, double northing, double easting, int zoneNumber, bool northern, double &lat,
                 double &lon)
{
    const Ellipsoid *ell = ellipsoidAt(ellipsoid);
    if (!ell) {
        lat = lon = notANumber;
        return;
    }
    const double a = ell->equatorialRadius;
    const double e2 = ell->eccentricitySquared;
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double ep2 = e2 / (1.0 - e2);

    const double x = easting - 500000.0;
    // Takes the false northing off again, so that y is negative south of the equator. The flag
    // must name the hemisphere the northing was made with, or the latitude is far off.
    const double y = northern ? northing : northing - falseNorthingSouth;
    const double e1 = (1.0 - std::sqrt(1.0 - e2)) / (1.0 + std::sqrt(1.0 - e2));
    const double mu = y / k0 / (a * (1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0));
    // Footpoint latitude: the point on the central meridian whose arc length matches the northing.
    // The later terms correct it for the distance d from that meridian.
    const double phi1 = mu + (3.0 * e1 / 2.0 - 27.0 * std::pow(e1, 3) / 32.0) * std::sin(2.0 * mu)
        + (21.0 * e1 * e1 / 16.0 - 55.0 * std::pow(e1, 4) / 32.0) * std::sin(4.0 * mu)
        + (151.0 * std::pow(e1, 3) / 96.0) * std::sin(6.0 * mu);

    const double sinPhi1 = std::sin(phi1);
    const double cosPhi1 = std::cos(phi1);
    const double tanPhi1 = std::tan(phi1);
    const double w = 1.0 - e2 * sinPhi1 * sinPhi1;
    const double n1 = a / std::sqrt(w);
    const double t1 = tanPhi1 * tanPhi1;
    const double c1 = ep2 * cosPhi1 * cosPhi1;
    const double r1 = a * (1.0 - e2) / std::pow(w, 1.5);
    const double d = x / (n1 * k0);
    const double d2 = d * d;
    const double d3 = d2 * d;
    const double d4 = d3 * d;
    const double d5 = d4 * d;
    const double d6 = d5 * d;

    lat = (phi1
           - (n1 * tanPhi1 / r1)
               * (d2 / 2.0 - (5.0 + 3.0 * t1 + 10.0 * c1 - 4.0 * c1 * c1 - 9.0 * ep2) * d4 / 24.0
                  + (61.0 + 90.0 * t1 + 298.0 * c1 + 45.0 * t1 * t1 - 252.0 * ep2 - 3.0 * c1 * c1) * d6 / 720.0))
        * utmRad2Deg;
    lon = (zoneNumber * 6 - 183)
        + ((d - (1.0 + 2.0 * t1 + c1) * d3 / 6.0
            + (5.0 - 2.0 * c1 + 28.0 * t1 - 3.0 * c1 * c1 + 8.0 * ep2 + 24.0 * t1 * t1) * d5 / 120.0)
           / cosPhi1)
            * utmRad2Deg;
}

void utmToLatLon(int ellipsoid, double northing, double easting, const QString &zone, double &lat, double &lon)
{
    // The pattern is not anchored, so the zone may stand inside a longer text and the first match
    // counts. Only capital letters match here, unlike in parseZone.
    static const QRegularExpression zonePattern(QStringLiteral("([0-9]+)([C-X])"));
    const QRegularExpressionMatch match = zonePattern.match(zone);
    if (!match.hasMatch()) {
        lat = lon = -1.0;
        return;
    }
    const int number = match.captured(1).toInt(nullptr, 10);
    const bool northern = match.captured(2) >= QLatin1String("N");
    utmToLatLon(ellipsoid, northing, easting, number, northern, lat, lon);
}

// Maps the latitude to the conformal sphere, turns the sphere so that the origin lies on the new
// equator, and applies a Mercator projection there. At the origin b equals b0 and l is 0, so bBar
// and lBar vanish and the result is 200000 north and 600000 east, to about a centimetre.
void latLonToObliqueGrid(double lat, double lon, double &north, double &east)
{
    const ObliqueGridConstants &g = obliqueGrid();
    const double phi = lat * gridDeg2Rad;
    const double s = g.alpha * (std::log(std::tan(phi / 2.0 + gridQuarterPi)) - isometricLatitudeTerm(g.e, phi)) + g.k;
    const double b = 2.0 * (std::atan(std::exp(s)) - gridQuarterPi);
    const double l = g.alpha * (lon * gridDeg2Rad - gridLambda0);
    const double bBar = std::asin(std::cos(g.b0) * std::sin(b) - std::sin(g.b0) * std::cos(b) * std::cos(l));
    const double lBar = std::asin(std::cos(b) * std::sin(l) / std::cos(bBar));
    north = g.radius * std::log(std::tan(bBar / 2.0 + gridQuarterPi)) + gridFalseNorth;
    east = g.radius * lBar + gridFalseEast;
}

// Undoes the forward steps in reverse order: plane to turned sphere, back to the normal sphere,
// then to the ellipsoid. The longitude needs only a division by alpha, while the latitude has no
// closed form and goes through obliqueLatitude.
void obliqueGridToLatLon(double north, double east, double &lat, double &lon)
{
    const ObliqueGridConstants &g = obliqueGrid();
    const double bBar = 2.0 * (std::atan(std::exp((north - gridFalseNorth) / g.radius)) - gridQuarterPi);
    const double lBar = (east - gridFalseEast) / g.radius;
    const double b = std::asin(std::sin(g.b0) * std::cos(bBar) * std::cos(lBar) + std::cos(g.b0) * std::sin(bBar));
    const double l = std::asin(std::sin(lBar) * std::cos(bBar) / std::cos(b));
    lon = (l / g.alpha + gridLambda0) * gridRad2Deg;
    lat = obliqueLatitude(b) * gridRad2Deg;
}

double obliqueLatitude(double sphereLat)
{
    const ObliqueGridConstants &g = obliqueGrid();
    // The isometric latitude being sought, with its sign reversed; that is why obliqueLatitudeStep
    // adds s where an equation would subtract the target.
    const double s = (g.k - std::log(std::tan(sphereLat / 2.0 + gridQuarterPi))) / g.alpha;
    double phi = sphereLat;
    // Newton converges in a handful of steps; the cap keeps NaN input from looping forever.
    for (int i = 0; i < 100; ++i) {
        const double step = obliqueLatitudeStep(phi, s);
        if (!std::isfinite(step))
            return notANumber;
        phi -= step;
        // The tolerance is in radians and is tested after the step has been applied. Newton's
        // error shrinks roughly with its square, so what remains is far smaller than 1e-5.
        if (std::abs(step) <= 1e-5)
            break;
    }
    return phi;
}

double obliqueLatitudeStep(double lat, double s)
{
    const ObliqueGridConstants &g = obliqueGrid();
    const double sinLat = std::sin(lat);
    // The residual of the equation divided by its derivative. The leading factor is the reciprocal
    // of the derivative of the isometric latitude, so the caller subtracts the value as it is.
    return std::cos(lat) * (1.0 - g.e2 * sinLat * sinLat) / (1.0 - g.e2)
        * (std::log(std::tan(lat / 2.0 + gridQuarterPi)) + s - isometricLatitudeTerm(g.e, lat));
}

QPointF lonLatToTile(const QPointF &lonLat)
{
    const double sinLat = std::sin(lonLat.y() * pi / 180.0);
    const double x = (lonLat.x() * pi / 180.0 + pi) / (2.0 * pi);
    const double y = (pi - 0.5 * std::log((1.0 + sinLat) / (1.0 - sinLat))) / (2.0 * pi);
    return QPointF(x, y);
}

QPointF tileToLonLat(const QPointF &tile)
{
    const double lon = (tile.x() * 2.0 * pi - pi) * 180.0 / pi;
    // The inverse Mercator latitude: y = 0 gives asin(tanh(pi)), about 85.05 degrees, and y = 0.5
    // gives the equator.
    const double lat = std::asin(std::tanh(pi - tile.y() * 2.0 * pi)) * 180.0 / pi;
    return QPointF(lon, lat);
}

QPointF lonLatToWebMercator(const QPointF &lonLat)
{
    const double x = lonLat.x() * webMercatorHalfCircumference / 180.0;
    // The logarithm is first expressed in degrees and then scaled like x, so both axes share the
    // same metres per degree at the equator.
    const double y =
        (std::log(std::tan((lonLat.y() + 90.0) * pi / 360.0)) / (pi / 180.0)) * webMercatorHalfCircumference / 180.0;
    return QPointF(x, y);
}

QPointF webMercatorToLonLat(const QPointF &xy)
{
    const double lat = std::atan(std::exp(xy.y() / webMercatorMetresPerDegree * pi / 180.0)) / (pi / 360.0) - 90.0;
    const double lon = xy.x() * 180.0 / webMercatorHalfCircumference;
    return QPointF(lon, lat);
}

// Works on local copies and assigns xy only after success, so a failed call leaves the caller's
// point as it was.
bool lonLatToPolarStereographic(const QPointF &lonLat, QPointF &xy)
{
    double x = lonLat.x();
    double y = lonLat.y();
    if (!transformPolar(true, x, y))
        return false;
    xy = QPointF(x, y);
    return true;
}

// The inverse direction, with the same promise: lonLat changes only when the result is true.
bool polarStereographicToLonLat(const QPointF &xy, QPointF &lonLat)
{
    double x = xy.x();
    double y = xy.y();
    if (!transformPolar(false, x, y))
        return false;
    lonLat = QPointF(x, y);
    return true;
}
