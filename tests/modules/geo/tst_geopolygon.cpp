/*
 * Tests geographic polygons and rectangles: area, set operations, shape predicates, and output as
 * KML, bracket text and XML. The geometry slots mostly start from UTM squares in metres, whose
 * areas are known by hand, and turn them into latitude and longitude to exercise the projection.
 * The text slots write to memory or a temporary folder and read the result back. Cases with faulty
 * XML also listen to the shared logger through a RecordingSink.
 */
#include "framework/core/Logger.h"
#include "modules/geo/GeoPolygon.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// Shapes laid out in UTM metres by hand; KML read back through OGR.
namespace {

const UTMZone zone32("32T"); // 5 300 000 m north lies at about 47.8 degrees

// Corners run counter-clockwise from the south-west one; e and n are its easting and northing, and
// side is in metres.
GeoPolygon utmSquare(double e, double n, double side)
{
    return GeoPolygon::fromUtm({{e, n}, {e + side, n}, {e + side, n + side}, {e, n + side}}, zone32);
}

// Rebuilds the polygon from latitude and longitude, so later calls have to project the corners
// instead of using the metres they were made from.
GeoPolygon geographic(const GeoPolygon &p)
{
    GeoPolygon g;
    for (const Pos &c : p)
        g.append(c.toLatLon());
    return g;
}

} // namespace

class TestGeoPolygon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void areaAndCentre()
    {
        QCOMPARE(utmSquare(500000, 5300000, 100).area(), qint64(10000));
        const GeoPolygon corners = geographic(utmSquare(500000, 5300000, 100));
        // Moving one 100 m side by half a metre already changes the area by 50 square metres,
        // hence the wide bound.
        QCOMPARE_LE(std::abs(corners.area() - 10000), qint64(60)); // corners rounded to whole metres
        // Two points enclose nothing, so the area is 0 rather than an error.
        QCOMPARE(GeoPolygon::fromUtm({{500000, 5300000}, {500100, 5300000}}, zone32).area(), qint64(0));
        QVERIFY(!GeoPolygon().center().isValid());
        const Pos centre = corners.center();
        QCOMPARE_LE(std::abs(centre.easting(zone32) - 500050), 0.5);
        // The zone has to be derived from the corners. Easting 500000 is the central meridian of a
        // zone, so the square is far from a zone border.
        QCOMPARE(corners.zone(), zone32);
    }

    void overlapAndSetOperations()
    {
        const GeoPolygon a = geographic(utmSquare(500000, 5300000, 1000));
        QCOMPARE_LE(std::abs(GeoPolygon::overlap(a, a) - 1), 0.01);
        const GeoPolygon inner = geographic(utmSquare(500200, 5300200, 100));
        // The overlap is measured against the small square, which lies wholly inside a. Dividing
        // by a or by the union would give 0.01 instead of 1.
        QCOMPARE_LE(std::abs(GeoPolygon::overlap(a, inner) - 1), 0.02);
        const GeoPolygon half = geographic(utmSquare(500500, 5300000, 1000));
        // The squares are 500 m apart in easting and share a strip of 500 x 1000 m; the union is 2
        // 000 000 less those 500 000 square metres.
        QCOMPARE_LE(std::abs(double(a.intersected(half).area()) - 500000), 2000.0);
        QCOMPARE_LE(std::abs(double(a.united(half).area()) - 1500000), 3000.0);
    }

    void containment()
    {
        const GeoPolygon square = geographic(utmSquare(500000, 5300000, 100));
        // The point is in UTM while the polygon is in degrees, so the test has to bring both into
        // one system.
        QVERIFY(square.contains(Pos(500050, 5300050, zone32)));
        QVERIFY(!square.contains(Pos(500150, 5300050, zone32)));
    }

    void shapeTests()
    {
        // Clockwise in (longitude, latitude): up the west side, across the top.
        const GeoPolygon clockwise{Pos(47.0, 8.0), Pos(47.1, 8.0), Pos(47.1, 8.1), Pos(47.0, 8.1)};
        QVERIFY(clockwise.isClockwise());
        QVERIFY(clockwise.isConvex());
        GeoPolygon counter = clockwise;
        // Reversing the corners flips the orientation but must leave convexity as it was.
        std::reverse(counter.begin(), counter.end());
        QVERIFY(!counter.isClockwise());
        QVERIFY(counter.isConvex());
        // The order is south-west, north-east, north-west, south-east, so the two diagonals cross
        // in the middle.
        const GeoPolygon bowTie{Pos(47.0, 8.0), Pos(47.1, 8.1), Pos(47.1, 8.0), Pos(47.0, 8.1)};
        QVERIFY(bowTie.isSelfIntersecting());
        QVERIFY(!clockwise.isSelfIntersecting());
        QVERIFY(!bowTie.isConvex());
    }

    void selfIntersectionAcrossZones()
    {
        // A simple quadrilateral on both sides of the 6 degree meridian between
        // zones 31 and 32: with each corner in its own zone its edges would cross.
        const GeoPolygon straddling{Pos(47.0280, 6.0298), Pos(47.0300, 5.9777), Pos(47.0119, 5.9842),
                                    Pos(47.0201, 5.9933)};
        // The first corner lies east of 6 degrees and the other three west of it, so the test
        // needs one common zone for the four.
        QVERIFY(!straddling.isSelfIntersecting());
    }

    void pixelSize()
    {
        // 200 m x 100 m footprint of a 2000 x 1000 image: 0.1 m pixels.
        const GeoPolygon footprint =
            GeoPolygon::fromUtm({{500000, 5300100}, {500200, 5300100}, {500200, 5300000}, {500000, 5300000}}, zone32);
        // 20 000 square metres spread over 2 000 000 pixels gives 0.01 square metres per pixel,
        // the square of 0.1 m.
        QCOMPARE_LE(std::abs(footprint.squaredPixelSize(QSize(2000, 1000)) - 0.01), 1e-9);
    }

    void rectangles()
    {
        // A GeoRect holds its extent either as UTM metres with a zone or in polar form. Each
        // conversion fills one form from the other, and going to polar clears the UTM rectangle
        // and the zone.
        GeoRect rect;
        rect.utmRect = QRectF(500000, 5300000, 1000, 500);
        rect.zone = zone32;
        QVERIFY(rect.isValid());
        QCOMPARE(rect.toGeoPolygon().size(), qsizetype(4));
        QVERIFY(rect.convertToPolar());
        QVERIFY(rect.utmRect.isNull());
        QVERIFY(!rect.zone.isValid());
        QVERIFY(rect.convertToUtm());
        QCOMPARE(rect.zone, zone32);
        // The inner rectangle is pulled in by 1 m on each side, which leaves room for rounding to
        // whole metres.
        QVERIFY(rect.isValid());
        // The polar round trip widens to the bounding rectangle, never shrinks.
        QVERIFY(rect.utmRect.contains(QRectF(500001, 5300001, 998, 498)));
        // Without an extent there is nothing to convert, and the call reports this by returning
        // false.
        QVERIFY(!GeoRect().convertToUtm());
    }

    void kmlThroughOgr()
    {
        const GeoPolygon polygon{Pos(48.1, 11.5), Pos(48.2, 11.6), Pos(48.15, 11.7)};
        const QByteArray kml = polygon.toKml();
        // KML wants longitude before latitude, the reverse of the Pos constructor, followed by a
        // height, here 0.
        QVERIFY(kml.contains("               11.5000000000,48.1000000000,0\n"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("outline.kml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kml);
        // GDAL opens the file by path, so the buffered bytes must be on disk first.
        file.close();
        // Open finds no format driver until the drivers are registered.
        GDALAllRegister();
        // Declared after dir, so the dataset is closed before the temporary folder is removed.
        GDALDatasetUniquePtr dataset(
            GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        QVERIFY(dataset);
        OGRLayer *layer = dataset->GetLayer(0);
        QVERIFY(layer);
        // GetNextFeature hands ownership to the caller, while the layer belongs to the dataset and
        // must not be freed.
        OGRFeatureUniquePtr feature(layer->GetNextFeature());
        QVERIFY(feature);
        const OGRLineString *line = feature->GetGeometryRef()->toLineString();
        // Three corners give three points: the outline is written open, without repeating the
        // first one.
        QCOMPARE(line->getNumPoints(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE_LE(std::abs(line->getX(i) - polygon[i].lon()), 1e-10);
            QCOMPARE_LE(std::abs(line->getY(i) - polygon[i].lat()), 1e-10);
        }
    }

    void bracketText()
    {
        QString text;
        QTextStream out(&text);
        GeoPolygon{Pos(48.1, 11.5)}.print(out);
        out.flush();
        QCOMPARE(text, QStringLiteral("[\n[\n11.5,\n48.1\n]\n]\n"));
        // The stream keeps appending to the same string, so it is emptied before the next polygon.
        text.clear();
        GeoPolygon().print(out);
        out.flush();
        QCOMPARE(text, QStringLiteral("[\n]\n"));
    }

    void xmlRoundTrip()
    {
        const Pos withAlt(691000, 5330000, 512.5, zone32);
        // One corner is in degrees without altitude and one in UTM with altitude, so both forms
        // pass through the same XML.
        const GeoPolygon polygon{Pos(48.1, 11.5), withAlt};
        QString xml;
        QXmlStreamWriter writer(&xml);
        writeGeoPolygons(writer, QStringLiteral("Outlines"), {polygon, polygon});
        // The element order is part of the format: altitude, then easting, then zone.
        QVERIFY(xml.indexOf(QLatin1String("alt")) < xml.indexOf(QLatin1String("easting")));
        QVERIFY(xml.indexOf(QLatin1String("easting")) < xml.indexOf(QLatin1String("zone")));

        QXmlStreamReader reader(xml);
        QVERIFY(reader.readNextStartElement()); // Outlines
        QList<GeoPolygon> read;
        QVERIFY(readGeoPolygons(reader, read, nullptr));
        QCOMPARE(read.size(), qsizetype(2));
        QCOMPARE(read[0][1], withAlt);
        QCOMPARE(read[0][0].lat(), 48.1);
    }

    void xmlWarnings_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("valid");
        // The return value and validity are separate results. A bad number makes readXml return
        // false and yet leaves a valid Pos, so a caller must check the return value.
        QTest::newRow("bad number")
            << R"(<GeoPos><lat type="double" value="x"/><lon type="double" value="11"/></GeoPos>)" << false
            << "Error on parsing Pos elements." << true;
        // Reading succeeds, but an altitude alone is no position. In the next row the latitude is
        // skipped with a warning, which likewise leaves the Pos invalid.
        QTest::newRow("altitude only") << R"(<GeoPos><alt type="double" value="5"/></GeoPos>)" << true << "" << false;
        QTest::newRow("wrong type") << R"(<GeoPos><lat type="string" value="1"/></GeoPos>)" << true
                                    << "Element \"lat\" is not expected in a Pos node. -> skip" << false;
    }

    void xmlWarnings()
    {
        QFETCH(QString, xml);
        QFETCH(bool, ok);
        QFETCH(QString, warning);
        QFETCH(bool, valid);
        // Must exist before readXml runs, so that it can record what is logged meanwhile.
        const RecordingSink sink;
        QXmlStreamReader reader(xml);
        QVERIFY(reader.readNextStartElement());
        Pos p;
        QCOMPARE(p.readXml(reader, Logger::instance()), ok);
        QCOMPARE(p.isValid(), valid);
        // An empty expectation skips this check; it does not require the log to be silent.
        if (!warning.isEmpty())
            QVERIFY2(sink.texts().join('\n').contains(warning), qPrintable(sink.texts().join('\n')));
    }

    void unexpectedChildSkippedOnce()
    {
        // The unknown element contains a GeoPos of its own. It must be skipped together with its
        // contents, or the polygon would get a second corner or the reader would lose its place.
        const QString xml = R"(<GeoPolygon><Other><GeoPos/></Other><GeoPos><lat type="double" value="1"/>)"
                            R"(<lon type="double" value="2"/></GeoPos></GeoPolygon>)";
        const RecordingSink sink;
        QXmlStreamReader reader(xml);
        QVERIFY(reader.readNextStartElement());
        GeoPolygon polygon;
        QVERIFY(polygon.readXml(reader, Logger::instance()));
        QCOMPARE(polygon.size(), qsizetype(1));
        QCOMPARE(sink.texts().filter(QStringLiteral("Other")).size(), qsizetype(1));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestGeoPolygon)
#include "tst_geopolygon.moc"
