/*
 * Checks the measures of Pos against values obtained another way: GeographicLib for geodesics,
 * plain vector arithmetic for elevation, and hand-worked figures for the rest. The two reference
 * functions return degrees and metres in the ranges the Pos methods use, so that a test only has
 * to bound a difference. Nearly all comparisons are absolute tolerances, tight where both sides do
 * the same arithmetic and looser where a conversion between coordinate forms comes in between. The
 * interpolation tests also pin which kind of position comes back and when the altitude is dropped.
 */
#include "modules/geo/Pos.h"

#include "support/TestMain.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>

namespace {

struct GeodesicReference
{
    double distance;
    double azimuth;
};

// Inverse() gives the azimuth from -180 to 180 degrees, while Pos::azimuth() is expected in 0 to
// 360. Negative values are therefore shifted by a full turn: due west comes as -90 and is returned
// as 270.
GeodesicReference referenceGeodesic(double lat1, double lon1, double lat2, double lon2)
{
    double s12 = 0.0;
    double azi1 = 0.0;
    double azi2 = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(lat1, lon1, lat2, lon2, s12, azi1, azi2);
    return {s12, azi1 < 0.0 ? azi1 + 360.0 : azi1};
}

// Elevation from the local vertical of the ellipsoid normal, by vectors.
double referenceElevation(const Pos &from, const Pos &to)
{
    const double lat = from.lat() * M_PI / 180.0;
    const double lon = from.lon() * M_PI / 180.0;
    // Built from the geodetic latitude, this unit vector is the ellipsoid normal. The direction
    // from the earth's centre would differ from it between equator and poles.
    const Eigen::Vector3d up(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
    const Eigen::Vector3d d = to.ecef() - from.ecef();
    const double vertical = d.dot(up);
    // What remains after removing the vertical part is the horizontal part. atan2 also copes with
    // a horizontal length of 0, so a target straight above gives 90 degrees instead of a division
    // by zero.
    return std::atan2(vertical, (d - vertical * up).norm()) * 180.0 / M_PI;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills the table first, and the
// slot with the same stem then runs once per row.
class TestPosMeasures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geodesic_data();
    void geodesic();
    void azimuthQuadrants_data();
    void azimuthQuadrants();
    void directDistance();
    void elevation_data();
    void elevation();
    void interpolate();
    void interpolateGeodesic();
    void interpolateAltitude();
    void segmentLength();
};

void TestPosMeasures::geodesic_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");

    QTest::newRow("one degree on the equator") << 0.0 << 0.0 << 0.0 << 1.0;
    // Distance 0 has no defined azimuth, so geodesic() leaves out the direction checks for this
    // row.
    QTest::newRow("same point") << 48.0 << 11.0 << 48.0 << 11.0;
    QTest::newRow("Munich to Zurich") << 48.137 << 11.575 << 47.377 << 8.540;
    // The longitudes are 1.5 degrees apart the short way, but subtracting them gives -358.5.
    QTest::newRow("across the antimeridian") << -16.0 << 179.5 << -17.0 << -179.0;
    QTest::newRow("pole to pole") << 90.0 << 0.0 << -90.0 << 0.0;
    // Points almost opposite each other are the hard case for iterative inverse solutions, which
    // may converge slowly or not at all.
    QTest::newRow("nearly antipodal") << 0.0 << 0.0 << 0.5 << 179.7;
}

void TestPosMeasures::geodesic()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);

    const GeodesicReference expected = referenceGeodesic(lat1, lon1, lat2, lon2);
    // The altitudes differ by 8900 m on purpose: both distances must stay on the ellipsoid and
    // ignore them.
    const Pos a(lat1, lon1, 100.0);
    const Pos b(lat2, lon2, 9000.0);
    QCOMPARE_LT(std::abs(Pos::distance(a, b) - expected.distance), 1e-6);
    QCOMPARE_LT(std::abs(Pos::groundDistance(a, b) - expected.distance), 1e-6);
    if (expected.distance > 0.0) {
        const double azimuth = a.azimuth(b);
        QVERIFY(azimuth >= 0.0 && azimuth < 360.0);
        // remainder() folds the difference into -180 to 180, so 359.9999999999 and 0 count as
        // almost equal.
        QCOMPARE_LT(std::abs(std::remainder(azimuth - expected.azimuth, 360.0)), 1e-9);
    }

    // Other kinds take part through their geographic form.
    const Pos ecef = a.toECEF();
    QCOMPARE_LT(std::abs(Pos::distance(ecef, b) - expected.distance), 1e-3);
}

void TestPosMeasures::azimuthQuadrants_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("azimuth");
    QTest::newRow("north") << 1.0 << 0.0 << 0.0;
    QTest::newRow("east") << 0.0 << 1.0 << 90.0;
    QTest::newRow("south") << -1.0 << 0.0 << 180.0;
    QTest::newRow("west") << 0.0 << -1.0 << 270.0;
}

void TestPosMeasures::azimuthQuadrants()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, azimuth);
    // Compared without folding, so for the north row a result just below 360 fails.
    QCOMPARE_LT(std::abs(Pos(0.0, 0.0).azimuth(Pos(lat, lon)) - azimuth), 1e-9);
    // One degree of the equator: 6378137 m * pi / 180 = 111319.49 m.
    QCOMPARE_LT(std::abs(Pos::distance(Pos(0.0, 0.0), Pos(0.0, 1.0)) - 111319.49), 0.01);
}

void TestPosMeasures::directDistance()
{
    QCOMPARE_LT(std::abs(Pos::directDistance(Pos(48.0, 11.0, 0.0), Pos(48.0, 11.0, 1000.0)) - 1000.0), 1e-6);
    QCOMPARE_LT(std::abs(Pos(48.0, 11.0, 0.0).elevation(Pos(48.0, 11.0, 1000.0)) - 90.0), 1e-9);
    // A chord through the earth: the equatorial diameter.
    QCOMPARE_LT(std::abs(Pos::directDistance(Pos(0.0, 0.0, 0.0), Pos(0.0, 180.0, 0.0)) - 2.0 * 6378137.0), 1e-6);
}

void TestPosMeasures::elevation_data()
{
    QTest::addColumn<Pos>("from");
    QTest::addColumn<Pos>("to");
    QTest::newRow("straight up") << Pos(48.0, 11.0, 500.0) << Pos(48.0, 11.0, 1500.0);
    QTest::newRow("straight down") << Pos(-30.0, 20.0, 1500.0) << Pos(-30.0, 20.0, 0.0);
    QTest::newRow("mountain top") << Pos(46.0, 8.0, 500.0) << Pos(46.05, 8.03, 4000.0);
    // A chord dips below the horizontal by about half the arc it spans, so one degree of latitude
    // gives roughly -0.5 degrees.
    QTest::newRow("below the horizon") << Pos(46.0, 8.0, 0.0) << Pos(47.0, 8.0, 0.0);
    // The reference goes through ecef(), so elevation() must treat a missing altitude just as
    // ecef() does.
    QTest::newRow("no altitudes") << Pos(46.0, 8.0) << Pos(46.01, 8.0);
}

void TestPosMeasures::elevation()
{
    QFETCH(Pos, from);
    QFETCH(Pos, to);
    QCOMPARE_LT(std::abs(from.elevation(to) - referenceElevation(from, to)), 1e-7);
}

void TestPosMeasures::interpolate()
{
    const Pos a(48.0, 11.0, 100.0);
    const Pos b(48.2, 11.3, 300.0);
    const Pos mid = Pos::interpolate(a, b, 0.5);
    QCOMPARE(mid.kind(), quint8(Pos::EarthCentred));
    QCOMPARE_LT((mid.ecef() - (a.ecef() + b.ecef()) / 2.0).norm(), 1e-6);
    // A fraction above 1 extrapolates along the chord and is not clamped: a + 2 (b - a) = 2b - a.
    const Pos beyond = Pos::interpolate(a, b, 2.0);
    QCOMPARE_LT((beyond.ecef() - (2.0 * b.ecef() - a.ecef())).norm(), 1e-6);

    // Without altitudes: in a's UTM zone, also when b lies in the next zone.
    const Pos flatA(48.1, 11.0);
    const Pos flatB(48.3, 12.5);
    const Pos flatMid = Pos::interpolate(flatA, flatB, 0.25);
    QCOMPARE(flatMid.kind(), quint8(Pos::Utm));
    QCOMPARE(flatMid.zone(), UTMZone(32, 'U'));
    QVERIFY(!flatMid.hasAlt());
    // Longitude 12.5 belongs to zone 33, so b has to be projected into zone 32 explicitly before
    // the two can be mixed linearly.
    const QPointF qa = flatA.utm(UTMZone(32, 'U'));
    const QPointF qb = flatB.utm(UTMZone(32, 'U'));
    QCOMPARE_LT(std::abs(flatMid.easting() - (qa.x() + 0.25 * (qb.x() - qa.x()))), 1e-6);
    QCOMPARE_LT(std::abs(flatMid.northing() - (qa.y() + 0.25 * (qb.y() - qa.y()))), 1e-6);

    QCOMPARE(Pos::interpolate(a, Pos(), 0.5).kind(), quint8(Pos::Empty));
}

void TestPosMeasures::interpolateGeodesic()
{
    const Pos a(48.0, 11.0, 100.0);
    const Pos b(-33.9, 18.4, 300.0);

    const Pos start = Pos::interpolateGeodesic(a, b, 0.0);
    QCOMPARE_LT(std::abs(start.lat() - 48.0), 1e-9);
    QCOMPARE_LT(std::abs(start.lon() - 11.0), 1e-9);
    QCOMPARE(start.alt(), 100.0);
    const Pos end = Pos::interpolateGeodesic(a, b, 1.0);
    QCOMPARE_LT(std::abs(end.lat() + 33.9), 1e-9);
    QCOMPARE_LT(std::abs(end.lon() - 18.4), 1e-9);

    // A third of the way lies on the geodesic, a third of its length from a.
    const Pos third = Pos::interpolateGeodesic(a, b, 1.0 / 3.0);
    const double total = Pos::distance(a, b);
    QCOMPARE_LT(std::abs(Pos::distance(a, third) - total / 3.0), 1e-4);
    // The first distance alone would accept any point on a circle around a. Only together with the
    // rest of the way do they pin the point to the geodesic.
    QCOMPARE_LT(std::abs(Pos::distance(third, b) - 2.0 * total / 3.0), 1e-4);
    // Altitude runs linearly with the fraction: 100 + 200 / 3, about 166.67 m.
    QCOMPARE_LT(std::abs(third.alt() - (100.0 + 200.0 / 3.0)), 1e-9);

    QVERIFY(!Pos::interpolateGeodesic(Pos(48.0, 11.0), b, 0.5).hasAlt());
    QCOMPARE(Pos::interpolateGeodesic(Pos(), b, 0.5).kind(), quint8(Pos::Empty));
}

void TestPosMeasures::interpolateAltitude()
{
    const UTMZone zone(32, 'U');
    const QPointF point(500000.0, 5300000.0);
    // No samples give 0. The leading :: is needed because the slot of the same name hides the free
    // function inside the class.
    QCOMPARE(::interpolateAltitude({}, point, zone), 0.0);

    const QList<Pos> samples{Pos(500001.0, 5300000.0, 0.0, zone), Pos(500000.0, 5300003.0, 100.0, zone)};
    // Weights are the inverse distances, here 1 and 1/3: (0 * 1 + 100 / 3) / (4 / 3) = 25. Inverse
    // squares would give 10.
    QCOMPARE_LT(std::abs(::interpolateAltitude(samples, point, zone) - 25.0), 1e-9);

    // The second sample lies exactly on the point, where an inverse distance would divide by zero.
    // Its own altitude must come back.
    const QList<Pos> withHit{Pos(500001.0, 5300000.0, 0.0, zone), Pos(500000.0, 5300000.0, 42.0, zone)};
    QCOMPARE(::interpolateAltitude(withHit, point, zone), 42.0);

    // Samples in another form are projected into the zone asked for (the
    // series round trip moves the sample by a fraction of a millimetre).
    const Pos geographic = Pos(500000.0, 5300003.0, 100.0, zone).toLatLon();
    const QList<Pos> mixed{Pos(500001.0, 5300000.0, 0.0, zone), geographic};
    QCOMPARE_LT(std::abs(::interpolateAltitude(mixed, point, zone) - 25.0), 0.01);
}

void TestPosMeasures::segmentLength()
{
    const Eigen::Vector3d a(1.0, 2.0, 3.0);
    const Eigen::Vector3d b(4.0, 6.0, 3.0);
    // The difference is (3, 4, 0), so the square is 9 + 16 = 25.
    QCOMPARE(segmentLengthSquared(PointSegment{&a, &b}), 25.0);
    // A segment with a missing end has no length, which is reported as NaN and not as 0.
    QVERIFY(std::isnan(segmentLengthSquared(PointSegment{&a, nullptr})));
}

KALVOR_TEST_GUILESS_MAIN(TestPosMeasures)
#include "tst_posmeasures.moc"
