/*
 * Keeps a position as geographic, UTM or earth-centred coordinates and converts between them.
 * m_kind tells what the three doubles mean: latitude, longitude, altitude; easting, northing,
 * altitude; or x, y, z. The constructors taking coordinates end in set, and conversions to another
 * form go through toLatLon. Accessors convert on the fly and leave the object alone, while the
 * convert and move methods rewrite it. DBL_MIN marks a value that is not set. PosEvent adds a
 * time, and both types can be streamed and printed.
 */
#include "modules/geo/Pos.h"
#include "modules/geo/VariantStream.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>

#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <limits>

namespace {

// DBL_MIN is the smallest positive normal double and serves as the mark for "not set", so 0 is an
// ordinary value. NaN and infinities count as not set too.
bool isSet(double value)
{
    return value != DBL_MIN && std::isfinite(value);
}

// Offset by 1 so that values at or near zero compare sensibly.
bool nearlyEqual(double a, double b)
{
    return qFuzzyCompare(1.0 + a, 1.0 + b);
}

// -1, 0 or 1.
int compareDoubles(double a, double b)
{
    // NaN is neither less nor greater than anything, so it ends in 0 like an equal value.
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

// Lexicographic less-than; the last step is a plain less-than.
bool lexicographicLess(double a0, double a1, double a2, double b0, double b1, double b2)
{
    if (int c = compareDoubles(a0, b0))
        return c < 0;
    if (int c = compareDoubles(a1, b1))
        return c < 0;
    return a2 < b2;
}

// Must match what the stream really uses for a double, because the reader below computes the size
// of a record from it.
int streamDoubleSize(const QDataStream &stream)
{
    return stream.floatingPointPrecision() == QDataStream::DoublePrecision ? 8 : 4;
}

} // namespace

// DBL_MIN leaves the altitude unset, which hasAlt tells apart from an altitude of 0.
Pos::Pos(double lat, double lon)
{
    set(Geographic, lat, lon, DBL_MIN);
}

Pos::Pos(double lat, double lon, double alt)
{
    set(Geographic, lat, lon, alt);
}

// The point carries longitude in x and latitude in y, the reverse of the order that set expects.
Pos::Pos(const QPointF &lonLat, double alt)
{
    set(Geographic, lonLat.y(), lonLat.x(), alt);
}

Pos::Pos(double easting, double northing, const UTMZone &zone)
{
    set(Utm, easting, northing, DBL_MIN, zone);
}

Pos::Pos(double easting, double northing, double alt, const UTMZone &zone)
{
    set(Utm, easting, northing, alt, zone);
}

Pos::Pos(double easting, double northing, double alt, const char *zone)
    : Pos(easting, northing, alt, UTMZone(zone))
{}

Pos::Pos(const Eigen::Vector3d &eastingNorthingAlt, const UTMZone &zone)
{
    set(Utm, eastingNorthingAlt.x(), eastingNorthingAlt.y(), eastingNorthingAlt.z(), zone);
}

Pos::Pos(double easting, double northing, int zoneNumber, bool northern)
{
    double lat = 0.0;
    double lon = 0.0;
    // The latitude is needed only to find the band letter; the easting and northing are stored as
    // given.
    utmToLatLon(ellipsoidWgs84, northing, easting, zoneNumber, northern, lat, lon);
    UTMZone zone(zoneNumber, utmBandLetter(lat));
    // The zone letter alone carries the hemisphere from here on; a band on the
    // other side would move the point into the wrong hemisphere.
    if (zone.isNorthern() != northern)
        zone.clear();
    set(Utm, easting, northing, DBL_MIN, zone);
}

void Pos::set(Kind kind, double v0, double v1, double v2, const UTMZone &zone)
{
    m_kind = kind;
    // The zone is cleared first so that the other two forms never carry one left over from an
    // earlier UTM value.
    m_zoneNumber = 0;
    m_zoneLetter = 0;
    if (kind == Utm) {
        if (zone.isValid()) {
            m_zoneNumber = quint8(zone.number());
            m_zoneLetter = zone.letter();
        } else {
            // Easting and northing name no place without a zone. With the kind Empty every
            // validity test fails, although the three values are still stored.
            m_kind = Empty;
        }
    }
    m_v[0] = v0;
    m_v[1] = v1;
    m_v[2] = v2;
}

Pos Pos::fromECEF(const Eigen::Vector3d &xyz)
{
    Pos pos;
    pos.set(EarthCentred, xyz.x(), xyz.y(), xyz.z());
    return pos;
}

Pos Pos::fromMercator(const QPointF &xy)
{
    return Pos(webMercatorToLonLat(xy));
}

// Inverse of toPixel: pixel (512, 256) at scale 256 is the tile coordinate (2, 1). The scale must
// not be 0.
Pos Pos::fromPixel(const QPointF &pixel, double scale)
{
    Pos pos;
    pos.setFromTile(pixel / scale);
    return pos;
}

Pos Pos::fromPixel(const QPointF &pixel, double scale, double alt)
{
    Pos pos = fromPixel(pixel, scale);
    // Has to come after the tile conversion, which replaces the whole position including its
    // altitude.
    pos.setAlt(alt);
    return pos;
}

Pos Pos::fromPolarStereographic(const QPointF &xy)
{
    QPointF lonLat;
    if (!polarStereographicToLonLat(xy, lonLat))
        return Pos();
    return Pos(lonLat);
}

void Pos::setLatLon(double lat, double lon)
{
    set(Geographic, lat, lon, DBL_MIN);
}

void Pos::setLatLonAlt(double lat, double lon, double alt)
{
    set(Geographic, lat, lon, alt);
}

void Pos::setUtm(double easting, double northing, const UTMZone &zone)
{
    set(Utm, easting, northing, DBL_MIN, zone);
}

void Pos::setUtm(double easting, double northing, double alt, const UTMZone &zone)
{
    set(Utm, easting, northing, alt, zone);
}

void Pos::setFromTile(const QPointF &tile)
{
    *this = Pos(tileToLonLat(tile));
}

void Pos::setFromTile(const QPointF &tile, double alt)
{
    *this = Pos(tileToLonLat(tile), alt);
}

// A geographic position returns its stored value unchecked. A position that cannot be converted
// reads as 0, just like a point on the equator, so callers who need the difference must ask
// isValid.
double Pos::lat() const
{
    if (m_kind == Geographic)
        return m_v[0];
    const Pos g = toLatLon();
    return g.isValid() ? g.m_v[0] : 0.0;
}

double Pos::lon() const
{
    if (m_kind == Geographic)
        return m_v[1];
    const Pos g = toLatLon();
    return g.isValid() ? g.m_v[1] : 0.0;
}

double Pos::alt() const
{
    switch (m_kind) {
    case Geographic:
    case Utm:
        // Both forms keep the altitude in the third slot. It is DBL_MIN when unset, so hasAlt
        // should be asked first.
        return m_v[2];
    case EarthCentred:
        // Earth-centred coordinates hold no altitude of their own; it comes out of the conversion
        // as the height above the ellipsoid.
        return toLatLon().m_v[2];
    default:
        return 0.0;
    }
}

QPointF Pos::lonLat() const
{
    if (m_kind == Geographic)
        return QPointF(m_v[1], m_v[0]);
    const Pos g = toLatLon();
    return g.isValid() ? QPointF(g.m_v[1], g.m_v[0]) : QPointF(0.0, 0.0);
}

double Pos::easting(const UTMZone &zone) const
{
    return utm(zone).x();
}

double Pos::northing(const UTMZone &zone) const
{
    return utm(zone).y();
}

QPointF Pos::utm(const UTMZone &zone) const
{
    const Eigen::Vector3d v = utmVector(zone);
    return QPointF(v.x(), v.y());
}

Eigen::Vector3d Pos::utmVector(const UTMZone &zone) const
{
    // An invalid zone means that any zone will do, so the stored values are returned as they are.
    // Another valid zone forces a new projection below.
    if (m_kind == Utm && (!zone.isValid() || zone == this->zone()))
        return Eigen::Vector3d(m_v[0], m_v[1], m_v[2]);
    const Pos u = toUTM(zone);
    // Failure gives a zero vector, which is not a valid UTM position because its easting is out of
    // range.
    if (!u.isValid())
        return Eigen::Vector3d::Zero();
    return Eigen::Vector3d(u.m_v[0], u.m_v[1], u.m_v[2]);
}

Eigen::Vector3d Pos::ecef() const
{
    const Pos e = m_kind == EarthCentred ? *this : toECEF();
    return Eigen::Vector3d(e.m_v[0], e.m_v[1], e.m_v[2]);
}

UTMZone Pos::zone() const
{
    if (m_kind == Utm)
        return UTMZone(m_zoneNumber, m_zoneLetter);
    // The other forms have no stored zone, so each call runs a full conversion to find it.
    const Pos u = toUTM();
    return u.isValid() ? u.zone() : UTMZone();
}

bool Pos::isValid() const
{
    // Each of the three tests also checks m_kind, so at most one of them can succeed.
    return isLatLonValid() || isUtmValid() || isEcefValid();
}

bool Pos::isLatLonValid() const
{
    return m_kind == Geographic && isSet(m_v[0]) && isSet(m_v[1]);
}

bool Pos::isUtmValid() const
{
    // The limits themselves are excluded: an easting of 500000, on the central meridian, passes
    // and 100000 does not.
    return m_kind == Utm && UTMZone(m_zoneNumber, m_zoneLetter).isValid() && isSet(m_v[0]) && m_v[0] > 100000.0
        && m_v[0] < 900000.0 && isSet(m_v[1]) && m_v[1] > 0.0 && m_v[1] < 10000000.0;
}

bool Pos::isEcefValid() const
{
    return m_kind == EarthCentred && isSet(m_v[0]) && isSet(m_v[1]) && isSet(m_v[2]);
}

bool Pos::hasAlt() const
{
    return (m_kind == Geographic || m_kind == Utm) && isSet(m_v[2]);
}

bool Pos::is3D() const
{
    // Earth-centred coordinates fix the height by themselves, so they count as 3D although hasAlt
    // is false for them.
    return isValid() && (m_kind == EarthCentred || hasAlt());
}

bool Pos::isMercatorValid() const
{
    const double latitude = lat();
    // The Mercator y grows without bound towards the poles, hence a limit in latitude on both
    // sides.
    return latitude > -85.0 && latitude < 85.0;
}

Pos Pos::toLatLon() const
{
    switch (m_kind) {
    case Geographic:
        return *this;
    case Utm: {
        const UTMZone own(m_zoneNumber, m_zoneLetter);
        double lat = 0.0;
        double lon = 0.0;
        // The northing goes in before the easting, the opposite of the stored order, and the
        // hemisphere comes from the zone letter.
        utmToLatLon(ellipsoidWgs84, m_v[1], m_v[0], own.number(), own.isNorthern(), lat, lon);
        // The altitude passes through unchanged, so an unset one is still unset in the geographic
        // form.
        return Pos(lat, lon, m_v[2]);
    }
    case EarthCentred: {
        double lat = 0.0;
        double lon = 0.0;
        double h = 0.0;
        GeographicLib::Geocentric::WGS84().Reverse(m_v[0], m_v[1], m_v[2], lat, lon, h);
        return Pos(lat, lon, h);
    }
    default:
        return Pos();
    }
}

Pos Pos::toECEF() const
{
    if (m_kind == EarthCentred)
        return *this;
    const Pos g = toLatLon();
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // An unset altitude enters as DBL_MIN, about 2e-308 metres, and so has the effect of height 0.
    GeographicLib::Geocentric::WGS84().Forward(g.m_v[0], g.m_v[1], g.m_v[2], x, y, z);
    return fromECEF(Eigen::Vector3d(x, y, z));
}

Pos Pos::toUTM(const UTMZone &zone) const
{
    if (m_kind == Utm && (!zone.isValid() || zone == UTMZone(m_zoneNumber, m_zoneLetter)))
        return *this;
    const Pos g = toLatLon();
    if (!g.isValid())
        return Pos();
    // A copy, because latLonToUtm works on it; the result is stored with the zone it holds after
    // the call.
    UTMZone target = zone;
    double northing = 0.0;
    double easting = 0.0;
    latLonToUtm(ellipsoidWgs84, g.m_v[0], g.m_v[1], northing, easting, target);
    // Without a usable altitude the result gets DBL_MIN, which also turns a NaN or infinite one
    // into "not set".
    return Pos(easting, northing, g.is3D() ? g.m_v[2] : DBL_MIN, target);
}

bool Pos::convertToLatLon()
{
    if (isLatLonValid())
        return true;
    const Pos g = toLatLon();
    // On failure the object keeps its old form and values; the other convert methods follow the
    // same rule.
    if (!g.isValid())
        return false;
    *this = g;
    return true;
}

bool Pos::convertToECEF()
{
    if (m_kind == EarthCentred)
        return true;
    // Height is mixed into all three earth-centred axes, so a missing altitude could not be
    // recognised afterwards. Such a position is refused here, whereas toECEF takes it as height 0.
    if (!is3D())
        return false;
    const Pos e = toECEF();
    if (!e.isValid())
        return false;
    *this = e;
    return true;
}

bool Pos::convertToUtm(const UTMZone &zone)
{
    if (m_kind == Utm && (!zone.isValid() || zone == UTMZone(m_zoneNumber, m_zoneLetter)))
        return true;
    return switchToUtm(zone);
}

// Unlike convertToUtm, which accepts a position already in the wanted zone as it is, this also
// checks the coordinate ranges in that case.
bool Pos::switchToUtm(const UTMZone &zone)
{
    const Pos u = toUTM(zone);
    if (!u.isValid())
        return false;
    *this = u;
    return true;
}

bool Pos::moveLatLon(double dLat, double dLon, double dAlt)
{
    // The move leaves the object in geographic form, whatever it was before.
    if (!convertToLatLon())
        return false;
    m_v[0] += dLat;
    m_v[1] += dLon;
    m_v[2] += dAlt;
    return true;
}

bool Pos::moveUtm(double dEasting, double dNorthing)
{
    // Adding 0 keeps an unset altitude at exactly DBL_MIN, so a horizontal move does not make
    // hasAlt true.
    return moveUtm(dEasting, dNorthing, 0.0);
}

bool Pos::moveUtm(double dEasting, double dNorthing, double dAlt)
{
    if (!convertToUtm())
        return false;
    // The offsets apply within the zone the position now has. The return value reports the
    // conversion, not whether the sums are still in range, which isUtmValid tells.
    m_v[0] += dEasting;
    m_v[1] += dNorthing;
    m_v[2] += dAlt;
    return true;
}

bool Pos::moveUtm(const Eigen::Vector3d &delta)
{
    return moveUtm(delta.x(), delta.y(), delta.z());
}

namespace {

// Result of arithmetic on the geographic form of `g`.
Pos geographicResult(const Pos &g, double lat, double lon, double alt)
{
    // The computed altitude is used only if there was one. Twice DBL_MIN, for example, no longer
    // equals the mark and would pass as a real altitude. So (10, 20) without altitude times 2 is
    // (20, 40), again without altitude.
    if (g.is3D())
        return Pos(lat, lon, alt);
    if (g.isValid())
        return Pos(lat, lon);
    return Pos();
}

} // namespace

Pos Pos::operator*(double factor) const
{
    const Pos g = toLatLon();
    return geographicResult(g, g.m_v[0] * factor, g.m_v[1] * factor, g.m_v[2] * factor);
}

Pos Pos::operator/(double divisor) const
{
    const Pos g = toLatLon();
    return geographicResult(g, g.m_v[0] / divisor, g.m_v[1] / divisor, g.m_v[2] / divisor);
}

Pos Pos::operator+(const Pos &other) const
{
    const Pos g = toLatLon();
    // The left operand decides whether the result has an altitude. An unset one in other is far
    // too small to change an ordinary value: 100 + DBL_MIN is still 100.
    return geographicResult(g, g.m_v[0] + other.lat(), g.m_v[1] + other.lon(), g.m_v[2] + other.alt());
}

Pos Pos::operator-(const Pos &other) const
{
    const Pos g = toLatLon();
    return geographicResult(g, g.m_v[0] - other.lat(), g.m_v[1] - other.lon(), g.m_v[2] - other.alt());
}

QPointF Pos::toMercator() const
{
    return lonLatToWebMercator(QPointF(lon(), lat()));
}

QPointF Pos::toPixel(double scale) const
{
    const Pos g = toLatLon();
    // The pair of DBL_MIN marks failure, as pixel (0, 0) can be a real result.
    if (!g.isValid())
        return QPointF(DBL_MIN, DBL_MIN);
    return lonLatToTile(g.lonLat()) * scale;
}

QPointF Pos::toPolarStereographic() const
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    QPointF xy(nan, nan);
    // A failure must not read as the pole, which (0, 0) is.
    if (!isValid() || !lonLatToPolarStereographic(lonLat(), xy))
        return QPointF(nan, nan);
    return xy;
}

QVariant Pos::toVariant() const
{
    return toStreamVariant(*this);
}

Pos Pos::fromVariant(const QVariant &variant)
{
    return fromStreamVariant<Pos>(variant);
}

bool operator==(const Pos &a, const Pos &b)
{
    const bool aValid = a.isValid();
    const bool bValid = b.isValid();
    if (aValid != bValid)
        return false;
    // Two invalid positions are equal whatever values they hold.
    if (!aValid)
        return true;
    // Comparing the geographic forms lets a UTM position equal the same place given in latitude
    // and longitude. An unset altitude equals 0 here, since 1 + DBL_MIN rounds to 1.
    return nearlyEqual(a.lat(), b.lat()) && nearlyEqual(a.lon(), b.lon()) && nearlyEqual(a.alt(), b.alt());
}

bool operator<(const Pos &a, const Pos &b)
{
    const bool aValid = a.isValid();
    const bool bValid = b.isValid();
    // Invalid positions sort before valid ones, and two invalid ones are equivalent.
    if (!aValid)
        return bValid;
    if (!bValid)
        return false;
    // Only two UTM positions skip this branch and are ordered by their stored easting and
    // northing, which saves the conversion; every other pair is ordered by latitude, longitude and
    // altitude.
    if ((a.isLatLonValid() && b.isLatLonValid()) || !a.isUtmValid() || !b.isUtmValid())
        return lexicographicLess(a.lat(), a.lon(), a.alt(), b.lat(), b.lon(), b.alt());
    return lexicographicLess(a.m_v[0], a.m_v[1], a.alt(), b.m_v[0], b.m_v[1], b.alt());
}

QDataStream &operator<<(QDataStream &stream, const Pos &pos)
{
    // The reader depends on this layout of three single bytes and three doubles: 27 bytes in
    // double precision, 15 in single.
    stream << qint8(pos.m_kind) << qint8(pos.m_zoneNumber) << qint8(pos.m_zoneLetter);
    stream << pos.m_v[0] << pos.m_v[1] << pos.m_v[2];
    return stream;
}

QDataStream &operator>>(QDataStream &stream, Pos &pos)
{
    // The current form is parsed from a look-ahead copy so that the legacy form
    // can be read from the same place without a stream transaction, which would
    // not rewind when the caller is inside a transaction of its own.
    const int currentSize = 3 + 3 * streamDoubleSize(stream);
    if (QIODevice *device = stream.device()) {
        // Peeking leaves the device where it is, so the legacy branch can still read the same
        // bytes. If fewer are available, the current form is ruled out.
        const QByteArray head = device->peek(currentSize);
        if (head.size() == currentSize) {
            QDataStream headStream(head);
            // The copy must decode exactly as the caller's stream would, so version, byte order
            // and precision are carried over.
            headStream.setVersion(stream.version());
            headStream.setByteOrder(stream.byteOrder());
            headStream.setFloatingPointPrecision(stream.floatingPointPrecision());
            Pos candidate = pos;
            qint8 kind = 0;
            qint8 zoneNumber = 0;
            qint8 zoneLetter = 0;
            headStream >> kind >> zoneNumber >> zoneLetter;
            switch (kind) {
            case Pos::Geographic:
            case Pos::EarthCentred:
                candidate.m_kind = quint8(kind);
                candidate.m_zoneNumber = 0;
                candidate.m_zoneLetter = 0;
                break;
            case Pos::Utm:
                candidate.m_kind = quint8(kind);
                candidate.m_zoneNumber = quint8(zoneNumber);
                candidate.m_zoneLetter = char(zoneLetter);
                break;
            default:
                // An unknown kind fails the status test below and leads to the legacy form. The
                // error is set on the copy only, so the caller's stream stays usable.
                headStream.setStatus(QDataStream::ReadCorruptData);
                break;
            }
            headStream >> candidate.m_v[0] >> candidate.m_v[1] >> candidate.m_v[2];
            // Checking validity as well helps to reject legacy data whose first byte happens to
            // match a known kind. Until both tests pass, pos is untouched.
            if (headStream.status() == QDataStream::Ok && candidate.isValid()) {
                // The bytes were only peeked at, so the real stream must now move past them to
                // reach the next item.
                stream.skipRawData(currentSize);
                pos = candidate;
                return stream;
            }
        }
    }

    // Legacy form: latitude, longitude, altitude, two unused doubles, a zone.
    double d[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    UTMZone unusedZone;
    // The unused doubles and the zone still have to be read, otherwise the stream would stop in
    // the middle of the record.
    stream >> d[0] >> d[1] >> d[2] >> d[3] >> d[4] >> unusedZone;
    if (stream.status() != QDataStream::Ok) {
        // What a short or corrupt stream left behind is no position.
        pos = Pos();
        return stream;
    }
    pos = Pos(d[0], d[1], d[2]);
    return stream;
}

QDebug operator<<(QDebug debug, const Pos &pos)
{
    debug.nospace() << "Pos(";
    // An Empty position passes none of these tests and prints as "Pos()".
    if (pos.isLatLonValid())
        debug << " Lat: " << pos.m_v[0] << " Lon: " << pos.m_v[1];
    if (pos.isUtmValid())
        debug << " N: " << pos.m_v[1] << " E: " << pos.m_v[0] << " " << pos.zone().toString();
    // No blank after "Z:", as the method defines it.
    if (pos.isEcefValid())
        debug << " X: " << pos.m_v[0] << " Y: " << pos.m_v[1] << " Z:" << pos.m_v[2];
    if (pos.hasAlt())
        debug << " Alt:" << pos.m_v[2] << "m";
    debug << ")";
    return debug.space();
}

PosEvent::PosEvent(const QDateTime &time, const Pos &pos)
    : time(time)
    , pos(pos)
{}

bool PosEvent::isValid() const
{
    return time.isValid() && pos.isValid();
}

QVariant PosEvent::toVariant() const
{
    return toStreamVariant(*this);
}

PosEvent PosEvent::fromVariant(const QVariant &variant)
{
    return fromStreamVariant<PosEvent>(variant);
}

QDataStream &operator<<(QDataStream &stream, const PosEvent &event)
{
    return stream << event.time << event.pos;
}

QDataStream &operator>>(QDataStream &stream, PosEvent &event)
{
    // Reading into a separate event means that a failure halfway yields a default event, not a new
    // time beside an old position.
    PosEvent read;
    stream >> read.time >> read.pos;
    event = stream.status() == QDataStream::Ok ? read : PosEvent();
    return stream;
}

QDebug operator<<(QDebug debug, const PosEvent &event)
{
    debug.nospace() << "PosEvent(" << event.time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz ")) << event.pos
                    << ")";
    return debug.space();
}
