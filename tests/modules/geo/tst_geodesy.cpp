/*
 * Checks the geodesy functions and the zone and position types against independent results:
 * GeographicLib for UTM and polar stereographic, PROJ through OGR for the oblique grid and Web
 * Mercator, and fixed values for tables and limits. The _data slots fill rows, and the slot of the
 * same name runs once per row. Forward functions are compared with the reference, and the main
 * inverse tests start from reference coordinates, so that opposite errors in the two directions
 * cannot cancel out. Several tests send the same point through Pos as well, to keep it in step
 * with the free functions. The test class holds no fields, so the slots do not depend on each
 * other.
 */
#include "modules/geo/Geodesy.h"
#include "modules/geo/Pos.h"

#include "GeoTestSupport.h"
#include "support/TestMain.h"

#include <GeographicLib/PolarStereographic.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <QDataStream>

#include <cmath>

namespace {

// UTM coordinates of a point in a given zone, computed by GeographicLib.
QPointF referenceUtm(double lat, double lon, int zoneNumber, bool northern)
{
    double x = 0.0;
    double y = 0.0;
    // The second argument is the zone's central meridian: zone 32 gives 32 * 6 - 183 = 9 degrees
    // east, zone 1 gives -177.
    GeographicLib::TransverseMercator::UTM().Forward(zoneNumber * 6 - 183, lat, lon, x, y);
    // GeographicLib measures from the central meridian and the equator, so the UTM offsets are
    // added here. The southern offset keeps northings positive: 1000 m south of the equator
    // becomes 9999000.
    return QPointF(x + 500000.0, y + (northern ? 0.0 : 10000000.0));
}

// North polar stereographic with true scale at 70 degrees north and central
// meridian -45 (EPSG 3413), computed by GeographicLib.
QPointF referencePolar(double lat, double lon)
{
    GeographicLib::PolarStereographic polar(GeographicLib::Constants::WGS84_a(), GeographicLib::Constants::WGS84_f(),
                                            1.0);
    // Replaces the scale of 1.0 at the pole given to the constructor, so that lengths are true at
    // 70 degrees instead.
    polar.SetScale(70.0, 1.0);
    double x = 0.0;
    double y = 0.0;
    // The library's own central meridian is 0, so the longitude is turned by 45 degrees: -45
    // becomes 0 and 15.6 becomes 60.6.
    polar.Forward(true, lat, lon + 45.0, x, y);
    return QPointF(x, y);
}

} // namespace

using GeoTest::debugText;

// Qt Test finds the tests as private slots, and runs a _data slot before the test it belongs to.
class TestGeodesy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ellipsoidTable();

    void zoneParsing_data();
    void zoneParsing();
    void zoneValidity();
    void zoneWkt();
    void zoneStreamAndDebug();

    void bandLetter_data();
    void bandLetter();
    void zoneNumber_data();
    void zoneNumber();

    void utmForward_data();
    void utmForward();
    void utmInverse_data();
    void utmInverse();
    void utmStandardCoordinates();
    void utmHemisphereFollowsZone_data();
    void utmHemisphereFollowsZone();
    void utmInverseFromZoneText_data();
    void utmInverseFromZoneText();
    void utmBadInput();

    void obliqueGrid_data();
    void obliqueGrid();
    void obliqueGridOriginAndRoundTrip();
    void obliqueGridNaNTerminates();

    void webMercator_data();
    void webMercator();
    void webMercatorFixedPoints();

    void tiles_data();
    void tiles();

    void polarStereographic_data();
    void polarStereographic();
    void polarStereographicFailure();
};

// Pins the table by position, because a row's index and its id have to agree. Names are compared
// character for character, trailing spaces included.
void TestGeodesy::ellipsoidTable()
{
    QCOMPARE(ellipsoidCount, 24);
    QCOMPARE(ellipsoids[0].id, -1);
    QCOMPARE(ellipsoids[3].name, "Bessel 1841");
    QCOMPARE(ellipsoids[3].equatorialRadius, 6377397.0);
    QCOMPARE(ellipsoids[4].name, "Bessel 1841 (Nambia) ");
    QCOMPARE(ellipsoids[8].name, "Fischer 1960 (Mercury) ");
    QCOMPARE(ellipsoids[23].name, "WGS-84");
    QCOMPARE(ellipsoids[23].equatorialRadius, 6378137.0);
    QCOMPARE(ellipsoids[23].eccentricitySquared, 0.00669438);
    // Starts at 1 because row 0 carries the id -1.
    for (int row = 1; row < ellipsoidCount; ++row)
        QCOMPARE(ellipsoids[row].id, row);
}

// Accepted text is one or two digits for 1 to 60 and then a single band letter, in either case,
// which is stored in upper case. Refused text gives number 0 and letter 0, the same as a cleared
// zone.
void TestGeodesy::zoneParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<char>("letter");

    QTest::newRow("32U") << "32U" << 32 << 'U';
    QTest::newRow("lower case") << "32u" << 32 << 'U';
    QTest::newRow("one digit") << "7C" << 7 << 'C';
    QTest::newRow("one digit lower") << "7c" << 7 << 'C';
    QTest::newRow("60X") << "60X" << 60 << 'X';
    // The UTM bands leave out I, but the parser takes it.
    QTest::newRow("I is a letter") << "33I" << 33 << 'I';
    QTest::newRow("61U") << "61U" << 0 << char(0);
    QTest::newRow("0U") << "0U" << 0 << char(0);
    // The value 32 would be in range; it is the third digit that makes the text invalid.
    QTest::newRow("032U") << "032U" << 0 << char(0);
    QTest::newRow("33Y") << "33Y" << 0 << char(0);
    QTest::newRow("blank") << "32 U" << 0 << char(0);
    QTest::newRow("no letter") << "32" << 0 << char(0);
    QTest::newRow("two letters") << "32UU" << 0 << char(0);
    QTest::newRow("letter first") << "U32" << 0 << char(0);
    QTest::newRow("empty") << "" << 0 << char(0);
    QTest::newRow("B below band C") << "32B" << 0 << char(0);
}

// The three text constructors have to agree, so the later two are compared with the first.
void TestGeodesy::zoneParsing()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(char, letter);

    const UTMZone fromString(text);
    QCOMPARE(fromString.number(), number);
    QCOMPARE(fromString.letter(), letter);
    QCOMPARE(UTMZone(text.toLatin1()), fromString);
    // The temporary byte array lives until the end of the full expression, which is long enough
    // for the constructor to read the pointer.
    QCOMPARE(UTMZone(text.toLatin1().constData()), fromString);
}

// isValid() is wider than the parser: it takes Y and Z, which the text form refuses. A valid zone
// therefore need not survive a trip through toString().
void TestGeodesy::zoneValidity()
{
    QVERIFY(!UTMZone().isValid());
    QVERIFY(UTMZone(1, 'C').isValid());
    QVERIFY(UTMZone(60, 'Z').isValid());
    QVERIFY(!UTMZone(0, 'U').isValid());
    QVERIFY(!UTMZone(61, 'U').isValid());
    QVERIFY(!UTMZone(32, 'B').isValid());
    QVERIFY(!UTMZone(32, 'u').isValid());

    // Valid, but its text is outside what the parser accepts.
    const UTMZone y(32, 'Y');
    QVERIFY(y.isValid());
    QCOMPARE(y.toString(), QStringLiteral("32Y"));
    QVERIFY(!UTMZone(y.toString()).isValid());

    // The hemisphere follows from the letter alone, and N is the first northern one. Z counts as
    // northern too, although utmBandLetter also returns it for latitudes below -80.
    QVERIFY(UTMZone(32, 'N').isNorthern());
    QVERIFY(!UTMZone(32, 'M').isNorthern());
    QVERIFY(UTMZone(32, 'Z').isNorthern());

    QCOMPARE(UTMZone(32, 'U').toString(), QStringLiteral("32U"));
    QCOMPARE(UTMZone(7, 'C').toString(), QStringLiteral("7C"));
    QVERIFY(UTMZone().toString().isEmpty());

    UTMZone zone;
    zone.setZone(33, 'T');
    QCOMPARE(zone, UTMZone("33T"));
    // Changing one part leaves the other as it was, so 33T passes through 34T on its way to 34U.
    zone.setNumber(34);
    zone.setLetter('U');
    QCOMPARE(zone, UTMZone(34, 'U'));
    QVERIFY(zone != UTMZone(34, 'T'));
    zone.clear();
    QCOMPARE(zone, UTMZone());
}

void TestGeodesy::zoneWkt()
{
    // The central meridian is 32 * 6 - 183 = 9, and band U is northern, so the false northing is
    // 0.
    QCOMPARE(UTMZone(32, 'U').toWkt(),
             QStringLiteral("PROJCS[\"UTM Zone 32, Northern Hemisphere\",PROJECTION[\"Transverse_Mercator\"],"
                            "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9],"
                            "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
                            "PARAMETER[\"false_northing\",0],UNIT[\"Meter\",1]]"));
    // Here it is 1 * 6 - 183 = -177, and band C is southern, which brings in the false northing of
    // 10000000.
    QCOMPARE(UTMZone(1, 'C').toWkt(),
             QStringLiteral("PROJCS[\"UTM Zone 1, Southern Hemisphere\",PROJECTION[\"Transverse_Mercator\"],"
                            "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-177],"
                            "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
                            "PARAMETER[\"false_northing\",10000000],UNIT[\"Meter\",1]]"));
    // An invalid zone gives a null string, which is stricter than an empty one.
    QVERIFY(UTMZone().toWkt().isNull());
}

void TestGeodesy::zoneStreamAndDebug()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // A zone is streamed as its text, so a plain string can stand in for a zone whose text
        // does not parse.
        out << UTMZone(32, 'U') << UTMZone() << QStringLiteral("99Q");
    }
    QDataStream in(bytes);
    // c starts out valid, so the comparison below shows that a failed parse clears the old value
    // instead of keeping it.
    UTMZone a, b, c(5, 'C');
    in >> a >> b >> c;
    // Text that does not parse is no stream error; the reader cannot learn of it from the status.
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(a, UTMZone(32, 'U'));
    QCOMPARE(b, UTMZone());
    QCOMPARE(c, UTMZone()); // unparsable text

    // The quotes and the trailing space belong to the expected text.
    QCOMPARE(debugText(UTMZone(32, 'U')), QStringLiteral("\"32U\" "));
}

// Bands include their lower edge: 48.0 is U and anything below it T. X is the exception at the
// top, running from 72 to 84 with both ends included. Latitudes outside -80 to 84, and NaN, give
// Z.
void TestGeodesy::bandLetter_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<char>("letter");
    QTest::newRow("84") << 84.0 << 'X';
    QTest::newRow("above 84") << 84.0001 << 'Z';
    QTest::newRow("72") << 72.0 << 'X';
    QTest::newRow("below 72") << 71.9999 << 'W';
    QTest::newRow("56") << 56.0 << 'V';
    QTest::newRow("48") << 48.0 << 'U';
    // The closest double below 48, so rounding the latitude before the comparison would show up as
    // U.
    QTest::newRow("just below 48") << std::nextafter(48.0, 0.0) << 'T';
    QTest::newRow("8") << 8.0 << 'P';
    QTest::newRow("0") << 0.0 << 'N';
    QTest::newRow("just below 0") << -0.0001 << 'M';
    QTest::newRow("-8") << -8.0 << 'M';
    QTest::newRow("just below -8") << -8.0001 << 'L';
    QTest::newRow("-33") << -33.0 << 'H';
    QTest::newRow("-72") << -72.0 << 'D';
    QTest::newRow("just below -72") << -72.0001 << 'C';
    QTest::newRow("-80") << -80.0 << 'C';
    QTest::newRow("below -80") << -80.0001 << 'Z';
    QTest::newRow("NaN") << std::nan("") << 'Z';
}

void TestGeodesy::bandLetter()
{
    QFETCH(double, lat);
    QFETCH(char, letter);
    QCOMPARE(utmBandLetter(lat), letter);
}

// Takes whole degrees. Outside the special areas the zone is floor((lon + 180) / 6) + 1, so Munich
// at 11 gives 31 + 1 = 32.
void TestGeodesy::zoneNumber_data()
{
    QTest::addColumn<int>("lat");
    QTest::addColumn<int>("lon");
    QTest::addColumn<int>("number");
    // The plain formula would give 31 for longitude 5, but zone 32 is widened to the west here.
    // Longitudes 2 and 12 lie outside the widened part and keep 31 and 33.
    QTest::newRow("Norway") << 60 << 5 << 32;
    QTest::newRow("west of Norway") << 60 << 2 << 31;
    QTest::newRow("Norway east edge") << 60 << 12 << 33;
    // Around Svalbard zones 32, 34 and 36 are not used. The formula gives 32 for both 10 and 8,
    // which go to 33 and 31 instead, and 21 moves from 34 to 35.
    QTest::newRow("Svalbard 33") << 75 << 10 << 33;
    QTest::newRow("Svalbard 31") << 75 << 8 << 31;
    QTest::newRow("Svalbard 35") << 78 << 21 << 35;
    QTest::newRow("Svalbard 37") << 80 << 41 << 37;
    QTest::newRow("Svalbard east of 42") << 80 << 42 << 38;
    QTest::newRow("Munich") << 48 << 11 << 32;
    // A fractional longitude has to be rounded down, not towards zero: -0.5 becomes -1 and gives
    // zone 30, while 0 would give 31.
    QTest::newRow("floor of -0.5") << 10 << -1 << 30;
    QTest::newRow("floor of -6.5") << 10 << -7 << 29;
    QTest::newRow("-180") << 0 << -180 << 1;
    QTest::newRow("179") << 0 << 179 << 60;
    // 180 and -180 are the same meridian, so both belong to zone 1; the formula alone would give
    // 61.
    QTest::newRow("180 wraps") << 0 << 180 << 1;
}

void TestGeodesy::zoneNumber()
{
    QFETCH(int, lat);
    QFETCH(int, lon);
    QFETCH(int, number);
    QCOMPARE(utmZoneNumber(lat, lon), number);
}

// An empty forcedZone asks for the zone to be derived, and the zone column holds what must come
// out. The inverse test uses the same rows with its own tolerance in degrees.
void TestGeodesy::utmForward_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("forcedZone");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<double>("tolerance");        // metres
    QTest::addColumn<double>("inverseTolerance"); // degrees

    // The series are sub-millimetre within 3 degrees of the central meridian;
    // the Norway and Svalbard zones reach 6 degrees out.
    QTest::newRow("Munich") << 48.0 << 11.0 << ""
                            << "32U" << 1e-3 << 1e-7;
    QTest::newRow("central meridian, equator") << 0.0 << 9.0 << ""
                                               << "32N" << 1e-3 << 1e-7;
    QTest::newRow("west zone edge") << 0.5 << 6.0 << ""
                                    << "32N" << 1e-3 << 1e-7;
    QTest::newRow("east zone edge") << 47.0 << 11.9999 << ""
                                    << "32T" << 1e-3 << 1e-7;
    QTest::newRow("antimeridian") << -16.0 << -180.0 << ""
                                  << "1L" << 1e-3 << 1e-7;
    QTest::newRow("west of antimeridian") << 10.0 << 179.9999 << ""
                                          << "60P" << 1e-3 << 1e-7;
    // 540 is 180 after one full turn, which is the west edge of zone 1.
    QTest::newRow("longitude 540 wraps") << 10.0 << 540.0 << ""
                                         << "1P" << 1e-3 << 1e-7;
    QTest::newRow("Cape Town") << -33.92 << 18.42 << ""
                               << "34H" << 1e-3 << 1e-7;
    QTest::newRow("Patagonia") << -45.0 << -69.0 << ""
                               << "19G" << 1e-3 << 1e-7;
    QTest::newRow("band C") << -79.9 << 12.5 << ""
                            << "33C" << 1e-3 << 1e-7;
    QTest::newRow("just south of equator") << -0.001 << 9.5 << ""
                                           << "32M" << 1e-3 << 1e-7;
    // 84.0 still belongs to band X; anything above would be Z.
    QTest::newRow("band X top") << 84.0 << 0.5 << ""
                                << "31X" << 1e-3 << 1e-7;
    // 5.5 degrees from the central meridian at 9, hence the wider tolerances.
    QTest::newRow("Norway extension") << 60.0 << 3.5 << ""
                                      << "32V" << 2e-3 << 1e-6;
    QTest::newRow("Svalbard 33X") << 78.2 << 15.6 << ""
                                  << "33X" << 1e-3 << 1e-7;
    // 5.9 degrees from the central meridian at 3, close to the widest reach of a zone.
    QTest::newRow("Svalbard 31X edge") << 75.0 << 8.9 << ""
                                       << "31X" << 2e-3 << 1e-6;
    // Longitude 11 would fall into zone 32; forcing 33 puts the point 4 degrees west of the
    // meridian at 15.
    QTest::newRow("forced zone 33U") << 48.0 << 11.0 << "33U"
                                     << "33U" << 2e-3 << 1e-6;
    QTest::newRow("forced southern zone") << -20.0 << 25.0 << "35K"
                                          << "35K" << 1e-3 << 1e-7;
}

// The zone argument works both ways: a valid zone is used as given, an invalid one is replaced by
// the derived zone. The computed flag tells which of the two happened.
void TestGeodesy::utmForward()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, forcedZone);
    QFETCH(QString, zone);
    QFETCH(double, tolerance);

    UTMZone used(forcedZone);
    bool computed = false;
    double northing = 0.0;
    double easting = 0.0;
    latLonToUtm(ellipsoidWgs84, lat, lon, northing, easting, used, &computed);
    QCOMPARE(used.toString(), zone);
    QCOMPARE(computed, forcedZone.isEmpty());

    // The reference uses the zone that came out of the call; the comparison above has already
    // shown it to be the expected one.
    const QPointF expected = referenceUtm(lat, lon, used.number(), used.isNorthern());
    QVERIFY2(
        std::abs(easting - expected.x()) <= tolerance,
        qPrintable(QStringLiteral("easting %1, expected %2").arg(easting, 0, 'f', 4).arg(expected.x(), 0, 'f', 4)));
    QVERIFY2(
        std::abs(northing - expected.y()) <= tolerance,
        qPrintable(QStringLiteral("northing %1, expected %2").arg(northing, 0, 'f', 4).arg(expected.y(), 0, 'f', 4)));
}

void TestGeodesy::utmInverse_data()
{
    utmForward_data();
}

// Starts from GeographicLib coordinates and not from latLonToUtm, so an error in the forward
// series cannot hide one in the inverse.
void TestGeodesy::utmInverse()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, zone);
    QFETCH(double, inverseTolerance);

    const UTMZone z(zone);
    const QPointF utm = referenceUtm(lat, lon, z.number(), z.isNorthern());
    double backLat = 0.0;
    double backLon = 0.0;
    utmToLatLon(ellipsoidWgs84, utm.y(), utm.x(), z.number(), z.isNorthern(), backLat, backLon);
    // Folds the longitude into -180 to 180, as the 540 row needs: it becomes -180.
    const double expectedLon = std::remainder(lon, 360.0);
    QVERIFY2(std::abs(backLat - lat) <= inverseTolerance, qPrintable(QString::number(backLat - lat)));
    // The difference is folded as well, because 180 and -180 are equally good answers for the same
    // meridian.
    QVERIFY2(std::abs(std::remainder(backLon - expectedLon, 360.0)) <= inverseTolerance,
             qPrintable(QString::number(backLon - expectedLon)));
}

void TestGeodesy::utmStandardCoordinates()
{
    int zone = 0;
    bool northp = false;
    double x = 0.0;
    double y = 0.0;
    // The library picks the zone and adds the offsets by itself here, so this comparison does not
    // rest on the constants in referenceUtm.
    GeographicLib::UTMUPS::Forward(48.0, 11.0, zone, northp, x, y);

    UTMZone computed;
    double northing = 0.0;
    double easting = 0.0;
    latLonToUtm(ellipsoidWgs84, 48.0, 11.0, northing, easting, computed);
    QCOMPARE(computed.number(), zone);
    QCOMPARE_LE(std::abs(easting - x), 1e-3);
    QCOMPARE_LE(std::abs(northing - y), 1e-3);

    double lat = 0.0;
    double lon = 0.0;
    // This feeds the function's own output back in, to check the pair as a round trip.
    utmToLatLon(ellipsoidWgs84, northing, easting, 32, true, lat, lon);
    QCOMPARE_LT(std::abs(lat - 48.0), 1e-7);
    QCOMPARE_LT(std::abs(lon - 11.0), 1e-7);

    // West of zone 33's central meridian.
    UTMZone forced(33, 'U');
    double forcedEasting = 0.0;
    latLonToUtm(ellipsoidWgs84, 48.0, 11.0, northing, forcedEasting, forced);
    QCOMPARE(forced, UTMZone(33, 'U'));
    QVERIFY(forcedEasting < 500000.0);
}

// Points outside the UTM bands, and points whose forced zone lies in the other hemisphere. In both
// cases the hemisphere of the zone can differ from that of the point.
void TestGeodesy::utmHemisphereFollowsZone_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("forcedZone");

    QTest::newRow("south of -80") << -85.0 << 10.0 << "";
    QTest::newRow("south of -80, other zone") << -81.0 << -100.0 << "";
    QTest::newRow("south pole region") << -89.5 << 45.0 << "";
    QTest::newRow("north of 84") << 86.0 << 10.0 << "";
    QTest::newRow("southern point, northern zone") << -10.0 << 11.0 << "32U";
    QTest::newRow("northern point, southern zone") << 10.0 << 11.0 << "32M";
}

void TestGeodesy::utmHemisphereFollowsZone()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, forcedZone);

    // Whatever zone the forward projection works in, the inverse with that
    // zone's hemisphere brings the point back where it was.
    UTMZone zone(forcedZone);
    double northing = 0.0;
    double easting = 0.0;
    latLonToUtm(ellipsoidWgs84, lat, lon, northing, easting, zone);
    QVERIFY(zone.isValid());
    double backLat = 0.0;
    double backLon = 0.0;
    utmToLatLon(ellipsoidWgs84, northing, easting, zone.number(), zone.isNorthern(), backLat, backLon);
    // Looser than in the other UTM tests, since these points may lie far outside normal UTM use.
    QVERIFY2(std::abs(backLat - lat) < 1e-4, qPrintable(QString::number(backLat)));

    // The position type refuses such a point in UTM form rather than moving it.
    const Pos geographic(lat, lon);
    const Pos utm = geographic.toUTM(zone);
    // Either outcome is allowed, but neither may move the point. A UTM position must still report
    // the latitude; a refused one must still give it through toLatLon().
    if (utm.isValid()) {
        QCOMPARE_LT(std::abs(utm.lat() - lat), 1e-4);
    } else {
        // A copy, because convertToUtm works in place. When it fails it has to leave the position
        // geographic.
        Pos converted = geographic;
        QVERIFY(!converted.convertToUtm(zone));
        QCOMPARE(converted.kind(), quint8(Pos::Geographic));
        QCOMPARE_LT(std::abs(utm.toLatLon().lat() - lat), 1e-4);
    }
}

// Covers the overload that takes the zone as text. It finds the zone inside longer text, but
// refuses the lower case that the UTMZone constructor accepts.
void TestGeodesy::utmInverseFromZoneText_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");

    QTest::newRow("32N northern") << "32N" << 48.0 << 11.0;
    QTest::newRow("32U northern") << "32U" << 48.0 << 11.0;
    QTest::newRow("32M southern") << "32M" << -20.0 << 8.0;
    QTest::newRow("32K southern") << "32K" << -20.0 << 8.0;
    QTest::newRow("unanchored") << "Zone 32U" << 48.0 << 11.0;
    // -1 and -1 are what the function returns for text without a zone. The test also uses latitude
    // -1 to recognise these rows, so no ordinary row may have that latitude.
    QTest::newRow("xyz") << "xyz" << -1.0 << -1.0;
    QTest::newRow("lower case") << "32u" << -1.0 << -1.0;
}

void TestGeodesy::utmInverseFromZoneText()
{
    QFETCH(QString, zone);
    QFETCH(double, lat);
    QFETCH(double, lon);

    const bool northern = lat >= 0.0;
    // Failure rows get a plain valid coordinate, so that the zone text is the only reason for the
    // result.
    const QPointF utm = lat == -1.0 ? QPointF(500000.0, 5000000.0) : referenceUtm(lat, lon, 32, northern);
    double backLat = 0.0;
    double backLon = 0.0;
    utmToLatLon(ellipsoidWgs84, utm.y(), utm.x(), zone, backLat, backLon);
    if (lat == -1.0) {
        QCOMPARE(backLat, -1.0);
        QCOMPARE(backLon, -1.0);
    } else {
        QCOMPARE_LT(std::abs(backLat - lat), 1e-7);
        QCOMPARE_LT(std::abs(backLon - lon), 1e-7);
    }
}

// Bad numbers and unknown ellipsoid ids have to come out as NaN, not as a plausible coordinate.
void TestGeodesy::utmBadInput()
{
    UTMZone zone;
    bool computed = false;
    double northing = 0.0;
    double easting = 0.0;
    latLonToUtm(ellipsoidWgs84, std::nan(""), 10.0, northing, easting, zone, &computed);
    QVERIFY(std::isnan(northing) && std::isnan(easting));
    QVERIFY(!computed);
    // No result is compared; the call just has to return. At this size adding 360 changes nothing,
    // so wrapping the longitude in steps would never end.
    latLonToUtm(ellipsoidWgs84, 1e300, -1e300, northing, easting, zone, &computed);
    // The table has 24 rows, so 99 is beyond its end; -5 further down lies before its start.
    latLonToUtm(99, 48.0, 11.0, northing, easting, zone);
    QVERIFY(std::isnan(northing) && std::isnan(easting));

    double lat = 0.0;
    double lon = 0.0;
    utmToLatLon(-5, 5000000.0, 500000.0, 32, true, lat, lon);
    QVERIFY(std::isnan(lat) && std::isnan(lon));
}

void TestGeodesy::obliqueGrid_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("origin") << 46.95240556 << 7.43958333;
    QTest::newRow("47 8") << 47.0 << 8.0;
    QTest::newRow("Geneva") << 46.2 << 6.15;
    QTest::newRow("Engadin") << 46.6 << 10.4;
    QTest::newRow("Ticino") << 45.9 << 9.0;
    QTest::newRow("Basel") << 47.56 << 7.59;
}

void TestGeodesy::obliqueGrid()
{
    QFETCH(double, lat);
    QFETCH(double, lon);

    // CH1903 / LV03 from the Bessel geographic system, so that no datum shift enters.
    double east = lon;
    // projTransform overwrites its arguments: longitude and latitude go in, easting and northing
    // come out.
    double north = lat;
    QVERIFY(GeoTest::projTransform(4149, 21781, east, north));

    double gridNorth = 0.0;
    double gridEast = 0.0;
    // Unlike the reference, this function returns north before east.
    latLonToObliqueGrid(lat, lon, gridNorth, gridEast);
    QVERIFY2(std::abs(gridEast - east) < 0.02, qPrintable(QString::number(gridEast - east)));
    QVERIFY2(std::abs(gridNorth - north) < 0.02, qPrintable(QString::number(gridNorth - north)));

    double backLat = 0.0;
    double backLon = 0.0;
    obliqueGridToLatLon(north, east, backLat, backLon);
    // 2 cm on the ground.
    QCOMPARE_LT(std::abs(backLat - lat), 2e-7);
    // A degree of longitude shrinks with the cosine of the latitude, so at 47 degrees 3e-7 is
    // again about 2 cm.
    QCOMPARE_LT(std::abs(backLon - lon), 3e-7);
}

void TestGeodesy::obliqueGridOriginAndRoundTrip()
{
    double north = 0.0;
    double east = 0.0;
    latLonToObliqueGrid(46.95240556, 7.43958333, north, east);
    // The origin of the grid is not at zero: it has easting 600000 and northing 200000.
    QCOMPARE_LT(std::abs(east - 600000.0), 0.02);
    QCOMPARE_LT(std::abs(north - 200000.0), 0.02);

    latLonToObliqueGrid(47.0, 8.0, north, east);
    double lat = 0.0;
    double lon = 0.0;
    obliqueGridToLatLon(north, east, lat, lon);
    // Far tighter than against PROJ, because differences in constants cancel when the functions
    // undo each other.
    QCOMPARE_LT(std::abs(lat - 47.0), 1e-9);
    QCOMPARE_LT(std::abs(lon - 8.0), 1e-9);
}

// Comparisons such as "less than" are false for NaN, so an iteration that waits for its change to
// drop below a limit could run forever. The test needs the calls to return as well as to give NaN.
void TestGeodesy::obliqueGridNaNTerminates()
{
    double lat = 0.0;
    double lon = 0.0;
    obliqueGridToLatLon(std::nan(""), 600000.0, lat, lon);
    QVERIFY(std::isnan(lat));
    QVERIFY(std::isnan(obliqueLatitude(std::nan(""))));
}

void TestGeodesy::webMercator_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("origin") << 0.0 << 0.0;
    QTest::newRow("Munich") << 48.137 << 11.575;
    QTest::newRow("Sydney") << -33.87 << 151.21;
    // The square Web Mercator map ends at about 85.051 degrees, so this row lies just inside it.
    QTest::newRow("near limit") << 85.0 << -179.0;
    QTest::newRow("south") << -70.0 << -60.0;
}

void TestGeodesy::webMercator()
{
    QFETCH(double, lat);
    QFETCH(double, lon);

    double x = lon;
    double y = lat;
    QVERIFY(GeoTest::projTransform(4326, 3857, x, y));

    // Half the circumference is rounded to the centimetre, which scales in.
    const QPointF xy = lonLatToWebMercator(QPointF(lon, lat));
    QVERIFY2(std::abs(xy.x() - x) < 0.01, qPrintable(QString::number(xy.x() - x)));
    QVERIFY2(std::abs(xy.y() - y) < 0.01, qPrintable(QString::number(xy.y() - y)));

    // Undoes the function's own result, so the rounded circumference cancels and the limit can be
    // much tighter.
    const QPointF lonLat = webMercatorToLonLat(xy);
    QCOMPARE_LT(std::abs(lonLat.x() - lon), 1e-9);
    QCOMPARE_LT(std::abs(lonLat.y() - lat), 1e-9);
    // The reference point itself comes back within a centimetre.
    const QPointF fromReference = lonLatToWebMercator(webMercatorToLonLat(QPointF(x, y)));
    QCOMPARE_LT(std::abs(fromReference.x() - x), 0.01);
    QCOMPARE_LT(std::abs(fromReference.y() - y), 0.01);

    const Pos fromMercator = Pos::fromMercator(xy);
    QCOMPARE(fromMercator.kind(), quint8(Pos::Geographic));
    QVERIFY(!fromMercator.hasAlt());
    QCOMPARE_LT(std::abs(fromMercator.lat() - lat), 1e-9);
    QCOMPARE_LT(std::abs(fromMercator.lon() - lon), 1e-9);
    // Pos takes latitude first, while the points given to the free functions hold longitude first.
    const QPointF again = Pos(lat, lon).toMercator();
    QCOMPARE(again, xy);
}

void TestGeodesy::webMercatorFixedPoints()
{
    const QPointF east = lonLatToWebMercator(QPointF(180.0, 0.0));
    // Half the circumference to the centimetre. The unrounded 20037508.3428 would fail, as
    // QCOMPARE allows a relative difference of only about 1e-12 for doubles.
    QCOMPARE(east.x(), 20037508.34);
    // An absolute limit, because a relative comparison is of no use next to zero.
    QCOMPARE_LT(std::abs(east.y()), 1e-9);
    const QPointF origin = webMercatorToLonLat(QPointF(0.0, 0.0));
    QCOMPARE_LT(std::abs(origin.x()), 1e-12);
    QCOMPARE_LT(std::abs(origin.y()), 1e-12);
}

// x and y are fractions of the whole map: x grows eastwards as (lon + 180) / 360, so 90 gives
// 0.75, and y grows downwards from 0 at the north edge.
void TestGeodesy::tiles_data()
{
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    // The latitude whose Mercator y equals pi, about 85.051 degrees, where the map becomes as high
    // as it is wide.
    const double maxLat = std::atan(std::sinh(M_PI)) * 180.0 / M_PI; // the square's top edge
    QTest::newRow("centre") << 0.0 << 0.0 << 0.5 << 0.5;
    QTest::newRow("west edge") << -180.0 << 0.0 << 0.0 << 0.5;
    QTest::newRow("east edge") << 180.0 << 0.0 << 1.0 << 0.5;
    QTest::newRow("north edge") << 90.0 << maxLat << 0.75 << 0.0;
    QTest::newRow("south edge") << -90.0 << -maxLat << 0.25 << 1.0;
}

void TestGeodesy::tiles()
{
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(double, x);
    QFETCH(double, y);

    const QPointF tile = lonLatToTile(QPointF(lon, lat));
    QCOMPARE_LT(std::abs(tile.x() - x), 1e-12);
    QCOMPARE_LT(std::abs(tile.y() - y), 1e-12);
    const QPointF back = tileToLonLat(QPointF(x, y));
    // Compared without folding, so the two edges must stay apart: x = 0 gives -180 and x = 1 gives
    // 180.
    QCOMPARE_LT(std::abs(back.x() - lon), 1e-9);
    QCOMPARE_LT(std::abs(back.y() - lat), 1e-9);

    const Pos pos(lat, lon);
    // The argument is the width of the whole map in pixels, so x = 0.75 lands on pixel 192.
    const QPointF pixel = pos.toPixel(256.0);
    QCOMPARE_LT(std::abs(pixel.x() - 256.0 * x), 1e-9);
    QCOMPARE_LT(std::abs(pixel.y() - 256.0 * y), 1e-9);
    const Pos fromPixel = Pos::fromPixel(pixel, 256.0, 12.0);
    QCOMPARE_LT(std::abs(fromPixel.lat() - lat), 1e-9);
    QCOMPARE_LT(std::abs(fromPixel.lon() - lon), 1e-9);
    // The altitude has no part in the projection and is passed through as given.
    QCOMPARE(fromPixel.alt(), 12.0);
}

// The rows reach from the pole, where the image is (0, 0), into the southern hemisphere, which
// this projection still covers with growing distances.
void TestGeodesy::polarStereographic_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::newRow("north pole") << 90.0 << 0.0;
    QTest::newRow("central meridian") << 75.0 << -45.0;
    QTest::newRow("true scale latitude") << 70.0 << 0.0;
    QTest::newRow("Svalbard") << 78.2 << 15.6;
    QTest::newRow("Bering strait") << 66.0 << -169.0;
    QTest::newRow("mid latitude") << 45.0 << 100.0;
    QTest::newRow("southern hemisphere") << -30.0 << 135.0;
}

void TestGeodesy::polarStereographic()
{
    QFETCH(double, lat);
    QFETCH(double, lon);

    const QPointF expected = referencePolar(lat, lon);
    QPointF xy;
    QVERIFY(lonLatToPolarStereographic(QPointF(lon, lat), xy));
    QVERIFY2(std::abs(xy.x() - expected.x()) < 1e-3 && std::abs(xy.y() - expected.y()) < 1e-3,
             qPrintable(QStringLiteral("(%1, %2) expected (%3, %4)")
                            .arg(xy.x(), 0, 'f', 3)
                            .arg(xy.y(), 0, 'f', 3)
                            .arg(expected.x(), 0, 'f', 3)
                            .arg(expected.y(), 0, 'f', 3)));
    QCOMPARE(Pos(lat, lon).toPolarStereographic(), xy);

    // Starts from the reference point, so the inverse is checked independently of the forward
    // function.
    const Pos back = Pos::fromPolarStereographic(expected);
    QCOMPARE(back.kind(), quint8(Pos::Geographic));
    QCOMPARE_LT(std::abs(back.lat() - lat), 1e-9);
    // All meridians meet at the pole, so no particular longitude can be expected there. Elsewhere
    // the difference is folded, which makes -169 and 191 equal.
    if (lat < 90.0)
        QCOMPARE_LT(std::abs(std::remainder(back.lon() - lon, 360.0)), 1e-9);
}

void TestGeodesy::polarStereographicFailure()
{
    // A point without an image must not come out as the pole's (0, 0).
    const double nan = std::nan("");
    // Preset to a value that neither function would produce here, to show that a failed call
    // leaves its output alone.
    QPointF xy(1.0, 1.0);
    QVERIFY(!lonLatToPolarStereographic(QPointF(0.0, nan), xy));
    QCOMPARE(xy, QPointF(1.0, 1.0));
    QPointF lonLat(1.0, 1.0);
    QVERIFY(!polarStereographicToLonLat(QPointF(HUGE_VAL, 0.0), lonLat));
    QCOMPARE(lonLat, QPointF(1.0, 1.0));

    // Pos has no success flag to return, so a position without coordinates gives NaN, and NaN
    // coordinates give an empty position.
    const QPointF fromInvalid = Pos().toPolarStereographic();
    QVERIFY(std::isnan(fromInvalid.x()) && std::isnan(fromInvalid.y()));
    QCOMPARE(Pos::fromPolarStereographic(QPointF(nan, 0.0)).kind(), quint8(Pos::Empty));

    // The south pole lies far out but still maps back.
    QVERIFY(lonLatToPolarStereographic(QPointF(0.0, -90.0), xy));
    // Longitude 0 lies 45 degrees east of the central meridian, so x is positive. In exact
    // arithmetic the south pole would be infinitely far away.
    QVERIFY(xy.x() > 1e20);
    QVERIFY(polarStereographicToLonLat(xy, lonLat));
    QCOMPARE(lonLat.y(), -90.0);
}

KALVOR_TEST_GUILESS_MAIN(TestGeodesy)
#include "tst_geodesy.moc"
