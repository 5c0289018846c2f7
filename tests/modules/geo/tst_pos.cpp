/*
 * Checks a position in its four states (empty, geographic, UTM and earth-centred): validity,
 * conversion between the states, arithmetic, comparison, and the stream, variant and text forms,
 * plus an event that pairs a position with a time. Expected coordinates come from two reference
 * functions that do not call the class under test. Slots ending in _data supply rows to the slot
 * of the same name. An unset number is marked by DBL_MIN, and many checks make sure that this
 * marker is neither computed with nor taken for a real value. The slots share no changing state.
 */
#include "modules/geo/Pos.h"

#include "GeoTestSupport.h"
#include "support/TestMain.h"

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/TransverseMercator.hpp>

#include <QDataStream>

#include <cmath>

namespace {

const double notANumber = std::nan("");

// Earth-centred coordinates by the closed formula on WGS 84.
Eigen::Vector3d referenceEcef(double latDeg, double lonDeg, double h)
{
    const double a = GeographicLib::Constants::WGS84_a();
    const double f = GeographicLib::Constants::WGS84_f();
    const double e2 = f * (2.0 - f);
    const double lat = latDeg * M_PI / 180.0;
    const double lon = lonDeg * M_PI / 180.0;
    // Radius of curvature in the prime vertical. At latitude 0 the root is 1 and n equals a, so
    // latitude 0, longitude 0, height 0 gives (a, 0, 0), the point expected in
    // readingsOfEmptyPosition.
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    return Eigen::Vector3d((n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
                           (n * (1.0 - e2) + h) * std::sin(lat));
}

// Projects onto the given zone even when the point lies outside it, so tests can ask for a
// neighbouring zone. The central meridian is 6 * zone - 183 degrees: 9 for zone 32, 15 for zone
// 33, 21 for zone 34.
QPointF referenceUtm(double lat, double lon, int zoneNumber)
{
    double x = 0.0;
    double y = 0.0;
    GeographicLib::TransverseMercator::UTM().Forward(zoneNumber * 6 - 183, lat, lon, x, y);
    // Forward() measures from the central meridian and the equator. The false easting keeps x
    // positive west of the meridian, and the southern offset does the same for northings below the
    // equator.
    return QPointF(x + 500000.0, y + (lat < 0 ? 10000000.0 : 0.0));
}

// Legacy form of a position: five doubles and a zone text.
QByteArray legacyBytes(double lat, double lon, double alt, const QString &zone)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A double takes 8 bytes, a string a 4-byte length plus UTF-16 text, so a zone of three
    // characters gives 40 + 4 + 6 = 50 bytes.
    out << lat << lon << alt << 1.0 << 2.0 << zone;
    return bytes;
}

} // namespace

using GeoTest::bytesOf;
using GeoTest::debugText;

// Qt Test runs the private slots as tests. The moc include at the end of the file is needed
// because this Q_OBJECT class is defined in a .cpp file.
class TestPos : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validity_data();
    void validity();
    void utmConstructionFromHemisphere_data();
    void utmConstructionFromHemisphere();

    void geographicToUtm();
    void utmZoneChange();
    void earthCentred();
    void readingsOfEmptyPosition();
    void inPlaceConversions();
    void moves();
    void arithmetic();

    void equality();
    void ordering();

    void streamForm();
    void streamLegacyForm();
    void streamFailures_data();
    void streamFailures();
    void streamInsideTransaction();
    void variantForm();
    void textForm_data();
    void textForm();

    void posEvent();
};

// Kind and validity are separate: kind tells which form was given, valid whether its numbers are
// usable. An infinite longitude therefore still has kind 1, while a zone text that cannot be
// parsed leaves kind 0.
void TestPos::validity_data()
{
    QTest::addColumn<Pos>("pos");
    QTest::addColumn<quint8>("kind");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("hasAlt");
    QTest::addColumn<bool>("is3D");

    QTest::newRow("default") << Pos() << quint8(0) << false << false << false;
    QTest::newRow("lat lon") << Pos(48.0, 11.0) << quint8(1) << true << false << false;
    QTest::newRow("lat lon alt") << Pos(48.0, 11.0, 520.0) << quint8(1) << true << true << true;
    // QPointF carries longitude in x and latitude in y, the reverse of the order in Pos(lat, lon).
    QTest::newRow("lon lat point") << Pos(QPointF(11.0, 48.0), 5.0) << quint8(1) << true << true << true;
    QTest::newRow("lat unset") << Pos(DBL_MIN, 11.0) << quint8(1) << false << false << false;
    QTest::newRow("lat NaN") << Pos(notANumber, 11.0) << quint8(1) << false << false << false;
    QTest::newRow("lon infinite") << Pos(48.0, HUGE_VAL) << quint8(1) << false << false << false;
    QTest::newRow("alt NaN") << Pos(48.0, 11.0, notANumber) << quint8(1) << true << false << false;
    // Geographic values must be set and finite, but they are not held to ±90 and ±180.
    QTest::newRow("outside usual ranges") << Pos(123.0, 400.0) << quint8(1) << true << false << false;
    QTest::newRow("utm easting too small") << Pos(99999.0, 5000000.0, "32U") << quint8(2) << false << false << false;
    // The limits are exclusive: eastings 100000 and 900000 are both rejected, and so are northings
    // 0 and 10000000.
    QTest::newRow("utm easting 100000") << Pos(100000.0, 5000000.0, "32U") << quint8(2) << false << false << false;
    QTest::newRow("utm") << Pos(500000.0, 5000000.0, "32U") << quint8(2) << true << false << false;
    QTest::newRow("utm alt") << Pos(500000.0, 5000000.0, 100.0, "32U") << quint8(2) << true << true << true;
    QTest::newRow("utm zone Y") << Pos(500000.0, 5000000.0, UTMZone(32, 'Y')) << quint8(2) << true << false << false;
    QTest::newRow("utm unparsable zone") << Pos(500000.0, 5000000.0, "33Y") << quint8(0) << false << false << false;
    QTest::newRow("utm easting 900000") << Pos(900000.0, 5000000.0, "32U") << quint8(2) << false << false << false;
    QTest::newRow("utm northing 0") << Pos(500000.0, 0.0, "32U") << quint8(2) << false << false << false;
    QTest::newRow("utm northing 1e7") << Pos(500000.0, 10000000.0, "32M") << quint8(2) << false << false << false;
    QTest::newRow("utm vector") << Pos(Eigen::Vector3d(500000.0, 5000000.0, 3.0), UTMZone("32U")) << quint8(2) << true
                                << true << true;
    // The height is implied by x, y and z together, so the position is 3D although hasAlt is
    // false.
    QTest::newRow("ecef") << Pos::fromECEF({4000000.0, 1000000.0, 5000000.0}) << quint8(3) << true << false << true;
    QTest::newRow("ecef unset") << Pos::fromECEF({4000000.0, DBL_MIN, 5000000.0}) << quint8(3) << false << false
                                << false;
}

void TestPos::validity()
{
    QFETCH(Pos, pos);
    QFETCH(quint8, kind);
    QFETCH(bool, valid);
    QFETCH(bool, hasAlt);
    QFETCH(bool, is3D);

    QCOMPARE(pos.kind(), kind);
    QCOMPARE(pos.isValid(), valid);
    QCOMPARE(pos.hasAlt(), hasAlt);
    QCOMPARE(pos.is3D(), is3D);
    QCOMPARE(pos.isLatLonValid(), valid && kind == Pos::Geographic);
    QCOMPARE(pos.isUtmValid(), valid && kind == Pos::Utm);
    QCOMPARE(pos.isEcefValid(), valid && kind == Pos::EarthCentred);
}

void TestPos::utmConstructionFromHemisphere_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("zoneNumber");
    QTest::addColumn<bool>("northern");
    QTest::addColumn<QString>("zone");

    QTest::newRow("north") << 48.1 << 11.0 << 32 << true << "32U";
    QTest::newRow("south") << -33.0 << 18.0 << 34 << false << "34H";
    QTest::newRow("band C") << -79.0 << 18.0 << 34 << false << "34C";
    // South of -80 the band letter would claim the northern hemisphere.
    QTest::newRow("south of -80") << -82.0 << 18.0 << 34 << false << "";
}

void TestPos::utmConstructionFromHemisphere()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, zoneNumber);
    QFETCH(bool, northern);
    QFETCH(QString, zone);

    const QPointF utm = referenceUtm(lat, lon, zoneNumber);
    const Pos pos(utm.x(), utm.y(), zoneNumber, northern);
    if (zone.isEmpty()) {
        QCOMPARE(pos.kind(), quint8(Pos::Empty));
        return;
    }
    QCOMPARE(pos.zone().toString(), zone);
    QVERIFY(!pos.hasAlt());
    // On the ground, 1e-7 degrees is about 1 cm.
    QCOMPARE_LT(std::abs(pos.lat() - lat), 1e-7);
    QCOMPARE_LT(std::abs(pos.lon() - lon), 1e-7);

    // A northing beyond the equator does not fit the stated hemisphere.
    QCOMPARE(Pos(500000.0, 10500000.0, 32, false).kind(), quint8(Pos::Empty));
}

void TestPos::geographicToUtm()
{
    const Pos pos(48.0, 11.0, 520.0);
    const QPointF expected = referenceUtm(48.0, 11.0, 32);
    // Longitude 11 falls in zone floor((11 + 180) / 6) + 1 = 32. Latitude 48 is the lower edge of
    // band U, so the edge must count as part of the upper band.
    QCOMPARE(pos.zone(), UTMZone(32, 'U'));
    QCOMPARE_LT(std::abs(pos.easting() - expected.x()), 1e-3);
    QCOMPARE_LT(std::abs(pos.northing() - expected.y()), 1e-3);

    const Pos utm = pos.toUTM();
    QCOMPARE(utm.kind(), quint8(Pos::Utm));
    QCOMPARE(utm.alt(), 520.0);
    QCOMPARE(utm.utmVector(), Eigen::Vector3d(utm.easting(), utm.northing(), 520.0));
    QCOMPARE_LT(std::abs(utm.lat() - 48.0), 1e-7);
    QCOMPARE_LT(std::abs(utm.lon() - 11.0), 1e-7);

    // Without an altitude none appears.
    QVERIFY(!Pos(48.0, 11.0).toUTM().hasAlt());

    // A chosen zone.
    const QPointF in33 = referenceUtm(48.0, 11.0, 33);
    // Longitude 11 is 4 degrees west of the central meridian of zone 33, beyond the 3 degrees a
    // zone spans on either side. The requested zone must be used all the same.
    QCOMPARE_LT(std::abs(pos.easting(UTMZone("33U")) - in33.x()), 2e-3);
    QCOMPARE_LT(std::abs(pos.utm(UTMZone("33U")).y() - in33.y()), 2e-3);
}

void TestPos::utmZoneChange()
{
    const QPointF ref32 = referenceUtm(48.0, 11.0, 32);
    const Pos utm(ref32.x(), ref32.y(), "32U");

    // Eigen compares the vectors exactly, so a detour through latitude and longitude could fail
    // here by its rounding alone.
    QCOMPARE(utm.toUTM(UTMZone("32U")).utmVector(), utm.utmVector());
    QCOMPARE(utm.toUTM().utmVector(), utm.utmVector());

    const Pos in33 = utm.toUTM(UTMZone("33U"));
    QCOMPARE(in33.zone(), UTMZone(33, 'U'));
    const QPointF ref33 = referenceUtm(48.0, 11.0, 33);
    QCOMPARE_LT(std::abs(in33.easting() - ref33.x()), 2e-3);
    QCOMPARE_LT(std::abs(in33.northing() - ref33.y()), 2e-3);
    QVERIFY(in33.easting() < 500000.0);
    // Northing grows a little with distance from the central meridian. Going from 2 to 4 degrees
    // away shifts it by a few kilometres, whereas a wrongly added southern offset would shift it
    // by 10000 km.
    QCOMPARE_LT(std::abs(in33.northing() - utm.northing()), 20000.0);
}

void TestPos::earthCentred()
{
    const Pos pos(48.1, 11.5, 520.0);
    const Eigen::Vector3d expected = referenceEcef(48.1, 11.5, 520.0);
    QCOMPARE_LT((pos.ecef() - expected).norm(), 1e-3);

    const Pos ecef = pos.toECEF();
    QCOMPARE(ecef.kind(), quint8(Pos::EarthCentred));
    QCOMPARE_LT(std::abs(ecef.lat() - 48.1), 1e-12);
    QCOMPARE_LT(std::abs(ecef.lon() - 11.5), 1e-12);
    QCOMPARE_LT(std::abs(ecef.alt() - 520.0), 1e-6);
    // The height is computed when alt() is called, so hasAlt stays false although alt() returns
    // 520.
    QVERIFY(!ecef.hasAlt());

    // UTM goes through its geographic form.
    const QPointF utm = referenceUtm(-33.0, 18.0, 34);
    const Pos southern(utm.x(), utm.y(), 10.0, "34H");
    QCOMPARE_LT((southern.ecef() - referenceEcef(-33.0, 18.0, 10.0)).norm(), 0.01);
}

// Reading an empty position is allowed and gives zeros, not the DBL_MIN marker. These values alone
// cannot tell it from a real point at latitude 0, longitude 0; kind() or isValid() can.
void TestPos::readingsOfEmptyPosition()
{
    const Pos empty;
    QCOMPARE(empty.lat(), 0.0);
    QCOMPARE(empty.lon(), 0.0);
    QCOMPARE(empty.alt(), 0.0);
    QCOMPARE(empty.lonLat(), QPointF(0.0, 0.0));
    QCOMPARE(empty.easting(), 0.0);
    QCOMPARE(empty.utm(), QPointF(0.0, 0.0));
    QCOMPARE(empty.zone(), UTMZone());
    QCOMPARE(empty.toLatLon().kind(), quint8(Pos::Empty));
    QCOMPARE(empty.toUTM().kind(), quint8(Pos::Empty));
    QCOMPARE_LT((empty.ecef() - Eigen::Vector3d(GeographicLib::Constants::WGS84_a(), 0.0, 0.0)).norm(), 1e-6);
    QCOMPARE(empty.toPixel(1.0), QPointF(DBL_MIN, DBL_MIN));
}

// The convert calls change the object itself and return whether it now has the wanted form. After
// a refusal the kind must be what it was before.
void TestPos::inPlaceConversions()
{
    const QPointF ref = referenceUtm(48.0, 11.0, 32);

    Pos pos(ref.x(), ref.y(), "32U");
    QVERIFY(pos.convertToLatLon());
    QCOMPARE(pos.kind(), quint8(Pos::Geographic));
    QCOMPARE_LT(std::abs(pos.lat() - 48.0), 1e-7);

    Pos flat(48.0, 11.0);
    // Earth-centred form needs a height. Without one the conversion is refused, while ecef() on an
    // empty position counts the height as 0.
    QVERIFY(!flat.convertToECEF());
    QCOMPARE(flat.kind(), quint8(Pos::Geographic));

    Pos high(48.1, 11.0, 100.0);
    QVERIFY(high.convertToECEF());
    QCOMPARE(high.kind(), quint8(Pos::EarthCentred));
    QVERIFY(high.convertToECEF());

    QVERIFY(high.convertToUtm());
    // Latitude 48.1 keeps clear of the band edge at 48, where rounding on the way through x, y and
    // z could turn U into T.
    QCOMPARE(high.zone(), UTMZone(32, 'U'));
    QCOMPARE_LT(std::abs(high.alt() - 100.0), 1e-6);

    // An invalid UTM position in its own zone: converting succeeds at once,
    // switching does not.
    Pos outside(50000.0, 5000000.0, "32U");
    QVERIFY(outside.convertToUtm(UTMZone("32U")));
    QVERIFY(!outside.switchToUtm(UTMZone("32U")));
    QCOMPARE(outside.easting(), 50000.0);

    Pos empty;
    QVERIFY(!empty.convertToLatLon());
    QVERIFY(!empty.convertToUtm());
    QCOMPARE(empty.kind(), quint8(Pos::Empty));
}

void TestPos::moves()
{
    Pos pos(48.0, 11.0);
    QVERIFY(pos.moveLatLon(0.001, 0.0, 10.0));
    QCOMPARE(pos.lat(), 48.001);
    // An altitude step on a position without altitude counts from 0.
    QCOMPARE(pos.alt(), 10.0);

    Pos flat(48.0, 11.0);
    QVERIFY(flat.moveUtm(100.0, 200.0));
    const QPointF ref = referenceUtm(48.0, 11.0, 32);
    // Steps in metres need a grid, so a geographic position first becomes UTM in its own zone and
    // then stays UTM.
    QCOMPARE(flat.kind(), quint8(Pos::Utm));
    QCOMPARE_LT(std::abs(flat.easting() - (ref.x() + 100.0)), 1e-3);
    QCOMPARE_LT(std::abs(flat.northing() - (ref.y() + 200.0)), 1e-3);
    QVERIFY(!flat.hasAlt());

    QVERIFY(flat.moveUtm(Eigen::Vector3d(1.0, 2.0, 30.0)));
    QCOMPARE(flat.alt(), 30.0);

    Pos empty;
    QVERIFY(!empty.moveLatLon(1.0, 1.0, 1.0));
    QVERIFY(!empty.moveUtm(1.0, 1.0));
    QCOMPARE(empty.kind(), quint8(Pos::Empty));
}

void TestPos::arithmetic()
{
    const Pos a(1.0, 2.0, 3.0);
    const Pos twice = a * 2.0;
    QCOMPARE(twice.kind(), quint8(Pos::Geographic));
    QCOMPARE(twice.lat(), 2.0);
    QCOMPARE(twice.lon(), 4.0);
    QCOMPARE(twice.alt(), 6.0);

    const Pos half = Pos(1.0, 2.0) / 2.0;
    QCOMPARE(half.lat(), 0.5);
    // The unset altitude must be left out of the division: DBL_MIN / 2 is a different number and
    // would pass for a real altitude.
    QVERIFY(!half.hasAlt());

    const Pos sum = a + Pos(10.0, 20.0, 30.0);
    QCOMPARE(sum.lat(), 11.0);
    QCOMPARE(sum.alt(), 33.0);
    const Pos difference = a - Pos(1.0, 1.0, 1.0);
    QCOMPARE(difference.lon(), 1.0);
    QCOMPARE(difference.alt(), 2.0);

    const QPointF ref = referenceUtm(48.0, 11.0, 32);
    // A factor of 1.0 keeps the place, which leaves the change of kind from UTM to geographic as
    // the visible effect.
    const Pos fromUtm = Pos(ref.x(), ref.y(), "32U") * 1.0;
    QCOMPARE(fromUtm.kind(), quint8(Pos::Geographic));
    QCOMPARE_LT(std::abs(fromUtm.lat() - 48.0), 1e-7);

    // An empty position reads as zeros; scaling those would turn it into a valid point at latitude
    // 0, longitude 0.
    QCOMPARE((Pos() * 2.0).kind(), quint8(Pos::Empty));
}

void TestPos::equality()
{
    QVERIFY(Pos(1.0, 2.0) == Pos(1.0 + 1e-14, 2.0));
    QVERIFY(Pos(1.0, 2.0) != Pos(1.001, 2.0));
    QVERIFY(Pos(1.0, 2.0, 5.0) != Pos(1.0, 2.0, 6.0));
    // Positions without usable coordinates equal one another even when their kinds differ, here 0
    // and 1.
    QVERIFY(Pos() == Pos(DBL_MIN, 1.0));
    QVERIFY(Pos() != Pos(1.0, 2.0));
    // A purely relative tolerance such as that of qFuzzyCompare accepts nothing but 0 next to 0,
    // so equality needs an absolute margin here.
    QVERIFY(Pos(0.0, 0.0) == Pos(0.0, 1e-13));

    const QPointF ref = referenceUtm(48.0, 11.0, 32);
    const Pos utm(ref.x(), ref.y(), 100.0, "32U");
    QVERIFY(utm == utm.toLatLon());
}

void TestPos::ordering()
{
    // Invalid positions sort before valid ones and are equivalent to each other, which keeps the
    // strict weak ordering that sorting and ordered containers rely on.
    QVERIFY(Pos() < Pos(1.0, 2.0));
    QVERIFY(!(Pos(1.0, 2.0) < Pos()));
    QVERIFY(!(Pos() < Pos()));

    QVERIFY(Pos(1.0, 5.0) < Pos(2.0, 0.0));
    QVERIFY(Pos(1.0, 2.0) < Pos(1.0, 3.0));
    QVERIFY(Pos(1.0, 2.0, 1.0) < Pos(1.0, 2.0, 2.0));
    QVERIFY(!(Pos(1.0, 2.0) < Pos(1.0, 2.0)));

    // Both in UTM: easting first, though the eastern point lies further south.
    const Pos east(600000.0, 5000000.0, "32U");
    // Northing 5000000 is near latitude 45.1 and 5100000 near 46.0. By easting the western point
    // comes first, by latitude the eastern one, so the same two places change order with their
    // kinds.
    const Pos west(400000.0, 5100000.0, "32U");
    QVERIFY(west < east);
    QVERIFY(!(east < west));
    // Once one is geographic, latitude decides.
    QVERIFY(east.toLatLon() < west);
}

void TestPos::streamForm()
{
    const Pos pos(48.1, 11.5, 520.0);
    // The form has 27 bytes: the kind, two bytes for zone number and letter that are zero outside
    // UTM, and three 8-byte doubles.
    const QByteArray bytes = bytesOf(pos);
    QCOMPARE(bytes.toHex(),
             QByteArray("010000"
                        "40480ccccccccccd"
                        "4027000000000000"
                        "4080400000000000"));

    QDataStream in(bytes);
    Pos read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QVERIFY(read == pos);
    QCOMPARE(read.alt(), 520.0);

    // UTM, written by hand: kind 2, zone 32, 'U', easting, northing, no altitude.
    const QByteArray utmBytes = QByteArray::fromHex("022055"
                                                    "411e848200000000"
                                                    "415437c810000000"
                                                    "0010000000000000");
    QDataStream utmIn(utmBytes);
    Pos utm;
    utmIn >> utm;
    QCOMPARE(utmIn.status(), QDataStream::Ok);
    QCOMPARE(utm.kind(), quint8(Pos::Utm));
    QCOMPARE(utm.zone(), UTMZone(32, 'U'));
    QCOMPARE(utm.easting(), 500000.5);
    QCOMPARE(utm.northing(), 5300000.25);
    // The last eight bytes are DBL_MIN, so the unset marker travels like an ordinary double.
    QVERIFY(!utm.hasAlt());
    QCOMPARE(bytesOf(utm), utmBytes);

    // The stream's own precision applies.
    const QByteArray single = bytesOf(pos, QDataStream::SinglePrecision);
    // That is 3 + 3 * 4 bytes. The stream does not record its precision, so the reader must be set
    // to the same one or it would take 8 bytes per number.
    QCOMPARE(single.size(), 15);
    QDataStream singleIn(single);
    singleIn.setFloatingPointPrecision(QDataStream::SinglePrecision);
    Pos singleRead;
    singleIn >> singleRead;
    QCOMPARE(singleIn.status(), QDataStream::Ok);
    // Neighbouring floats near 48 are about 3.8e-6 apart, so 48.1 comes back rounded.
    QCOMPARE_LT(std::abs(singleRead.lat() - 48.1), 1e-5);
}

void TestPos::streamLegacyForm()
{
    // The first byte tells the two forms apart: the double 47.5 starts with 0x40, or 64, which is
    // none of the kinds 0 to 3.
    QByteArray bytes = legacyBytes(47.5, 8.25, 400.0, QStringLiteral("32T"));
    // A marker directly after the legacy bytes shows whether the reader stops exactly at the end
    // of the zone text. One byte too many or too few would spoil whatever follows in a longer
    // stream.
    bytes.append(char(0x5a));
    QDataStream in(bytes);
    Pos read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.kind(), quint8(Pos::Geographic));
    QCOMPARE(read.lat(), 47.5);
    QCOMPARE(read.lon(), 8.25);
    QCOMPARE(read.alt(), 400.0);
    qint8 next = 0;
    in >> next;
    QCOMPARE(next, qint8(0x5a));
}

void TestPos::streamFailures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QDataStream::Status>("status");

    const QByteArray valid = bytesOf(Pos(48.1, 11.5, 520.0));
    QTest::newRow("empty") << QByteArray() << QDataStream::ReadPastEnd;
    QTest::newRow("truncated") << valid.left(20) << QDataStream::ReadPastEnd;
    // The length is still 27 bytes, but kind 7 is unknown and the legacy form needs at least 40 +
    // 4 bytes.
    QTest::newRow("kind 7") << QByteArray::fromHex("070000").append(valid.mid(3)) << QDataStream::ReadPastEnd;
    QTest::newRow("unset latitude") << bytesOf(Pos(DBL_MIN, 11.0)) << QDataStream::ReadPastEnd;
    QByteArray oddString = legacyBytes(1.0, 2.0, 3.0, QString());
    // A null QString is written as a bare 4-byte marker, so this leaves just the five doubles. The
    // new length of 3 bytes cannot hold UTF-16 text, which takes 2 bytes per unit, hence corrupt
    // data and not a short read.
    oddString.chop(4);
    oddString.append(QByteArray::fromHex("00000003414243"));
    QTest::newRow("odd string length") << oddString << QDataStream::ReadCorruptData;
}

void TestPos::streamFailures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QDataStream::Status, status);

    QDataStream in(bytes);
    // Starts out valid, so a value left over after a failed read would show.
    Pos read(1.0, 2.0);
    in >> read;
    QCOMPARE(in.status(), status);
    QCOMPARE(read.kind(), quint8(Pos::Empty));
    QVERIFY(!read.isValid());
}

void TestPos::streamInsideTransaction()
{
    // The fallback to the legacy form must rewind even when the caller reads
    // inside a transaction of its own.
    QByteArray bytes = legacyBytes(47.5, 8.25, 400.0, QStringLiteral("32T"));
    bytes.append(bytesOf(Pos(1.0, 2.0)));
    QDataStream in(bytes);
    in.startTransaction();
    Pos legacy;
    Pos current;
    in >> legacy >> current;
    // Committing succeeds when the stream status is Ok, so an error left behind by the first
    // attempt at the legacy bytes would show. The second position must be read from byte 50 on.
    QVERIFY(in.commitTransaction());
    QCOMPARE(legacy.lat(), 47.5);
    QCOMPARE(legacy.alt(), 400.0);
    QVERIFY(current == Pos(1.0, 2.0));
    QVERIFY(in.atEnd());
}

void TestPos::variantForm()
{
    const Pos pos(48.1, 11.5, 520.0);
    const QVariant variant = pos.toVariant();
    QCOMPARE(variant.metaType(), QMetaType::fromType<QByteArray>());
    QCOMPARE(variant.toByteArray(), bytesOf(pos));
    QVERIFY(Pos::fromVariant(variant) == pos);
    QCOMPARE(Pos::fromVariant(QVariant()).kind(), quint8(Pos::Empty));

    const PosEvent event(QDateTime(QDate(2020, 2, 1), QTime(10, 0), Qt::UTC), pos);
    const PosEvent back = PosEvent::fromVariant(event.toVariant());
    QCOMPARE(back.time, event.time);
    QVERIFY(back.pos == pos);
    QVERIFY(!PosEvent::fromVariant(QVariant()).isValid());
}

void TestPos::textForm_data()
{
    QTest::addColumn<Pos>("pos");
    QTest::addColumn<QString>("text");

    QTest::newRow("geographic") << Pos(48.1, 11.5, 520.0) << "Pos( Lat: 48.1 Lon: 11.5 Alt:520m) ";
    QTest::newRow("no altitude") << Pos(-33.25, 18.0) << "Pos( Lat: -33.25 Lon: 18) ";
    // QDebug prints six significant digits: 5300000 becomes 5.3e+06, and the last row but one
    // loses its 0.5. The text cannot be read back exactly. Northing is printed first, while the
    // constructor takes easting first.
    QTest::newRow("utm") << Pos(500000.0, 5300000.0, 12.5, "32U") << "Pos( N: 5.3e+06 E: 500000 \"32U\" Alt:12.5m) ";
    QTest::newRow("ecef") << Pos::fromECEF({4000000.0, 1000000.0, 4500000.5}) << "Pos( X: 4e+06 Y: 1e+06 Z:4.5e+06) ";
    QTest::newRow("invalid") << Pos() << "Pos() ";
}

void TestPos::textForm()
{
    QFETCH(Pos, pos);
    QFETCH(QString, text);
    QCOMPARE(debugText(pos), text);
}

void TestPos::posEvent()
{
    const QDateTime time(QDate(2020, 2, 1), QTime(10, 0), Qt::OffsetFromUTC, 3600);
    QVERIFY(!PosEvent().isValid());
    QVERIFY(!PosEvent(time, Pos()).isValid());
    QVERIFY(!PosEvent(QDateTime(), Pos(1.0, 2.0)).isValid());
    const PosEvent event(time, Pos(1.0, 2.0));
    QVERIFY(event.isValid());

    // The time travels as it is, with its own kind (local, UTC, offset or zone).
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << event;
    }
    QDataStream in(bytes);
    PosEvent read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.time, time);
    QCOMPARE(read.time.timeSpec(), Qt::OffsetFromUTC);
    QVERIFY(read.pos == event.pos);

    QDataStream shortIn(bytes.left(bytes.size() - 5));
    // Starts as a valid event. The failed read must clear both the time and the position, not just
    // the part that was cut off.
    PosEvent shortRead = event;
    shortIn >> shortRead;
    QCOMPARE(shortIn.status(), QDataStream::ReadPastEnd);
    QVERIFY(!shortRead.isValid());
    QVERIFY(!shortRead.time.isValid());
    QCOMPARE(shortRead.pos.kind(), quint8(Pos::Empty));

    // The text gives the clock time without its offset: 10:00 here is 09:00 UTC.
    QCOMPARE(debugText(event), QStringLiteral("PosEvent(\"01.02.2020 10:00:00.000 \"Pos( Lat: 1 Lon: 2) )  "));
}

KALVOR_TEST_GUILESS_MAIN(TestPos)
#include "tst_pos.moc"
