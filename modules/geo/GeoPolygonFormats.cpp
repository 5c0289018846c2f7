/*
 * Turns positions and polygons into KML, a nested bracket text and XML, and reads the XML back.
 * The polygon methods walk their corners and, for bracket text and XML, hand each one to the
 * matching Pos method; the free functions do the same one level up for lists of polygons. Reading
 * relies on the position of the shared reader: a node's method is entered on its start element and
 * leaves at its end element, so the caller's loop continues with the next sibling. Unexpected
 * input is reported to a logger, which may be null.
 */
#include "modules/geo/GeoPolygon.h"

#include "framework/core/Logger.h"

#include <QMap>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

void warn(Logger *log, const QString &text)
{
    if (log)
        log->log(Log::Warning, text);
}

// Stores one value as an empty element whose type attribute lets Pos::readXml check it, for
// example an element lat with type double and value 48.5. The attributes must follow
// writeEmptyElement directly, because the writer accepts them only until something else is
// written.
void writeValue(QXmlStreamWriter &writer, const QString &name, const QString &type, const QString &value)
{
    writer.writeEmptyElement(name);
    writer.writeAttribute(QStringLiteral("type"), type);
    writer.writeAttribute(QStringLiteral("value"), value);
}

QString numberText(double v)
{
    return QVariant(v).toString(); // the shortest text that reads back the same double
}

} // namespace

QByteArray GeoPolygon::toKml() const
{
    QByteArray kml;
    QTextStream out(&kml, QIODevice::WriteOnly);
    // The stream's default notation keeps six significant digits, which would turn 11.123456 into
    // 11.1235. Fixed notation also rules out exponents for values near zero.
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(10);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << Qt::endl
        << "<kml xmlns=\"http://www.opengis.net/kml/2.2\">" << Qt::endl
        << "  <Document>" << Qt::endl
        << "    <Placemark>" << Qt::endl
        << "       <LineString>" << Qt::endl
        << "           <extrude>1</extrude>" << Qt::endl
        << "           <tessellate>1</tessellate>" << Qt::endl
        << "           <coordinates>" << Qt::endl;
    // KML expects longitude before latitude, then an altitude, which is written as 0 here whatever
    // the corner holds. Ten decimals of a degree are about a hundredth of a millimetre on the
    // ground.
    for (const Pos &p : *this)
        out << QString(15, QLatin1Char(' ')) << p.lon() << "," << p.lat() << ",0" << Qt::endl;
    out << "           </coordinates>" << Qt::endl
        << "       </LineString>" << Qt::endl
        << "    </Placemark>" << Qt::endl
        << "  </Document>" << Qt::endl
        << "</kml>" << Qt::endl;
    out.flush();
    return kml;
}

// Longitude comes first, as in the KML form. The digits follow whatever number format the caller
// has set on the stream.
bool Pos::print(QTextStream &stream) const
{
    stream << "[" << Qt::endl << lon() << "," << Qt::endl << lat() << Qt::endl << "]" << Qt::endl;
    return true;
}

bool GeoPolygon::print(QTextStream &stream) const
{
    stream << "[" << Qt::endl;
    for (qsizetype i = 0; i < size(); ++i) {
        at(i).print(stream);
        // The comma goes between corners only, so the last one has none and an empty polygon gives
        // just the two outer brackets.
        if (i + 1 < size())
            stream << "," << Qt::endl;
    }
    stream << "]" << Qt::endl;
    return true;
}

// Writes whichever forms the position holds, so both the geographic and the UTM values may appear
// side by side. With an empty elementName the values go straight into the element the caller has
// open. A position without valid values gives an element with no children.
bool Pos::writeXml(QXmlStreamWriter &writer, const QString &elementName) const
{
    if (!elementName.isEmpty())
        writer.writeStartElement(elementName);
    const QString doubleType = QStringLiteral("double");
    if (isLatLonValid()) {
        writeValue(writer, QStringLiteral("lat"), doubleType, numberText(lat()));
        writeValue(writer, QStringLiteral("lon"), doubleType, numberText(lon()));
    }
    if (hasAlt())
        writeValue(writer, QStringLiteral("alt"), doubleType, numberText(alt()));
    if (isUtmValid()) {
        writeValue(writer, QStringLiteral("easting"), doubleType, numberText(easting()));
        writeValue(writer, QStringLiteral("northing"), doubleType, numberText(northing()));
        writeValue(writer, QStringLiteral("zone"), QStringLiteral("string"), zone().toString());
    }
    if (!elementName.isEmpty())
        writer.writeEndElement();
    return true;
}

// The names GeoPolygon and GeoPos are the ones readXml looks for, so the two methods have to
// change together.
bool GeoPolygon::writeXml(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("GeoPolygon"));
    for (const Pos &p : *this)
        p.writeXml(writer, QStringLiteral("GeoPos"));
    writer.writeEndElement();
    return true;
}

bool writeGeoPolygons(QXmlStreamWriter &writer, const QString &elementName, const QList<GeoPolygon> &polygons)
{
    if (!elementName.isEmpty())
        writer.writeStartElement(elementName);
    bool ok = true;
    // The write call stands on the left of the && so that it runs even after an earlier polygon
    // has failed; the other way round, the remaining polygons would be dropped.
    for (const GeoPolygon &p : polygons)
        ok = p.writeXml(writer) && ok;
    if (!elementName.isEmpty())
        writer.writeEndElement();
    return ok;
}

// Gathers the child values by name first and builds the position afterwards, so the order of the
// children does not matter. If a name occurs twice, the later value wins. With neither a full
// lat/lon pair nor a full easting, northing and zone triple, the position stays as it was and the
// result is true.
bool Pos::readXml(QXmlStreamReader &reader, Logger *log)
{
    static const QMap<QString, QString> expectedTypes{
        {QStringLiteral("lat"), QStringLiteral("double")},      {QStringLiteral("lon"), QStringLiteral("double")},
        {QStringLiteral("alt"), QStringLiteral("double")},      {QStringLiteral("easting"), QStringLiteral("double")},
        {QStringLiteral("northing"), QStringLiteral("double")}, {QStringLiteral("zone"), QStringLiteral("string")},
    };
    QMap<QString, QString> values;
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        const QString type = reader.attributes().value(QStringLiteral("type")).toString();
        // The contains test is needed as well: for an unknown name value() gives an empty string,
        // which would equal the type of an element that has no type attribute.
        if (expectedTypes.value(name) == type && expectedTypes.contains(name))
            values.insert(name, reader.attributes().value(QStringLiteral("value")).toString());
        else
            warn(log, QStringLiteral("Element \"%1\" is not expected in a Pos node. -> skip").arg(name));
        // Moves to the end of this child whether or not it was used, so that the next
        // readNextStartElement finds its sibling and not something nested in it.
        reader.skipCurrentElement();
    }
    bool ok = true;
    // Converts one collected value and lets a failure stick in ok, so that a later good number
    // cannot hide an earlier bad one.
    const auto number = [&](const QString &name) {
        bool converted = false;
        const double v = values.value(name).toDouble(&converted);
        ok = ok && converted;
        return v;
    };
    const bool hasAltitude = values.contains(QStringLiteral("alt"));
    // Latitude and longitude take precedence; the UTM values are looked at only when that pair is
    // incomplete.
    if (values.contains(QStringLiteral("lat")) && values.contains(QStringLiteral("lon"))) {
        const double latitude = number(QStringLiteral("lat")), longitude = number(QStringLiteral("lon"));
        *this = hasAltitude ? Pos(latitude, longitude, number(QStringLiteral("alt"))) : Pos(latitude, longitude);
    } else if (values.contains(QStringLiteral("easting")) && values.contains(QStringLiteral("northing"))
               && values.contains(QStringLiteral("zone"))) {
        const double e = number(QStringLiteral("easting")), n = number(QStringLiteral("northing"));
        const UTMZone zone(values.value(QStringLiteral("zone")));
        *this = hasAltitude ? Pos(e, n, number(QStringLiteral("alt")), zone) : Pos(e, n, zone);
    }
    if (!ok)
        warn(log, QStringLiteral("Error on parsing Pos elements."));
    return ok;
}

// Needs the reader on the GeoPolygon start element; on another element it returns false without
// moving the reader or touching the corners.
bool GeoPolygon::readXml(QXmlStreamReader &reader, Logger *log)
{
    if (reader.name() != QLatin1String("GeoPolygon")) {
        warn(log,
             QStringLiteral("Unexpected element \"%1\" (should be \"GeoPolygon\"). -> return")
                 .arg(reader.name().toString()));
        return false;
    }
    QList<Pos> corners;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("GeoPos")) {
            Pos p;
            p.readXml(reader, log);
            corners.append(p);
        } else {
            warn(log,
                 QStringLiteral("Unexpected element \"%1\" in \"GeoPolygon\" (should be \"GeoPos\"). -> skip")
                     .arg(reader.name().toString()));
            reader.skipCurrentElement();
        }
    }
    // Replaces the former corners in one go after the loop, so reading into a used polygon does
    // not add to its old outline.
    QList<Pos>::operator=(corners);
    return true;
}

// Expects the reader on the element that encloses the polygons. Results are added behind those
// already in the list, and a polygon that fails is left out while the loop goes on.
bool readGeoPolygons(QXmlStreamReader &reader, QList<GeoPolygon> &polygons, Logger *log)
{
    bool ok = true;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("GeoPolygon")) {
            GeoPolygon p;
            if (p.readXml(reader, log))
                polygons.append(p);
            else
                ok = false;
        } else {
            warn(log,
                 QStringLiteral("Unexpected element \"%1\" (should be \"GeoPolygon\").").arg(reader.name().toString()));
        }
    }
    return ok;
}
