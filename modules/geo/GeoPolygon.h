#pragma once

// Outlines on the earth given by their corner positions, with measures, tests,
// set operations and conversions to map projections; and rectangles held in
// UTM or polar stereographic coordinates. The closing edge from the last corner
// back to the first is implied. GeoPolygonFormats.cpp holds the KML, bracket
// text and XML forms.

#include "modules/geo/Pos.h"

#include <QList>
#include <QPolygonF>
#include <QRectF>
#include <QSize>

class Logger;
class QTextStream;
class QXmlStreamReader;
class QXmlStreamWriter;

// The exact sine of the angle from a to b.
double normalizedCross(const QPointF &a, const QPointF &b);

class GeoPolygon : public QList<Pos>
{
public:
    GeoPolygon() = default;
    GeoPolygon(const QList<Pos> &corners)
        : QList<Pos>(corners)
    {}
    GeoPolygon(std::initializer_list<Pos> corners)
        : QList<Pos>(corners)
    {}

    static GeoPolygon fromPolygonF(const QPolygonF &lonLat);
    static GeoPolygon fromMercator(const QList<QPointF> &points);
    static GeoPolygon fromPixel(const QList<QPointF> &points, double scale);
    // Top-left, top-right, bottom-right, bottom-left.
    static GeoPolygon fromPixel(const QRectF &rect, double scale);
    static GeoPolygon fromPolarStereographic(const QList<QPointF> &points);
    static GeoPolygon fromUtm(const QList<QPointF> &eastingNorthing, const UTMZone &zone);

    QPolygonF toPolygonF() const; // (longitude, latitude)
    QList<QPointF> toMercator() const;
    QList<QPointF> toPixel(double scale) const;
    QList<QPointF> toPolarStereographic() const;
    // In one zone; an invalid zone means the polygon's own (zone()).
    QPolygonF toUtm(const UTMZone &zone = UTMZone()) const;

    // Mean latitude and longitude of the corners; the empty position for none.
    Pos center() const;
    UTMZone zone() const;
    // Square metres on the corners in one UTM zone rounded to whole metres; 0
    // below three corners.
    qint64 area() const;
    bool contains(const Pos &p, Qt::FillRule rule = Qt::OddEvenFill) const;
    bool isValid() const;
    bool isClockwise(bool strict = false) const;
    bool isConvex(bool strict = false) const;
    // Edges that cross, tested with every corner in the polygon's one zone.
    bool isSelfIntersecting() const;
    // The larger squared ground diagonal over the squared pixel diagonal of an
    // image of that size; needs four corners.
    double squaredPixelSize(const QSize &imageSize) const;
    // Area of the intersection over the smaller area.
    static double overlap(const GeoPolygon &a, const GeoPolygon &b);

    // On the longitude/latitude plane.
    GeoPolygon intersected(const GeoPolygon &other) const;
    GeoPolygon united(const GeoPolygon &other) const;
    GeoPolygon &intersect(const GeoPolygon &other);
    GeoPolygon &unite(const GeoPolygon &other);

    // KML line string of the outline (not closed), ten decimals.
    QByteArray toKml() const;
    bool print(QTextStream &stream) const;
    bool writeXml(QXmlStreamWriter &writer) const;
    bool readXml(QXmlStreamReader &reader, Logger *log);
};

// An element elementName (when not empty) around the polygons; true when every
// polygon was written.
bool writeGeoPolygons(QXmlStreamWriter &writer, const QString &elementName, const QList<GeoPolygon> &polygons);
// Every "GeoPolygon" start element read and appended on success; true when all
// were read.
bool readGeoPolygons(QXmlStreamReader &reader, QList<GeoPolygon> &polygons, Logger *log);

// A rectangle in UTM metres of one zone, or in polar stereographic metres.
struct GeoRect
{
    QRectF utmRect;
    UTMZone zone;
    QRectF polarRect;

    // The UTM form: positive size, a valid zone and every corner within
    // 100 000 < easting < 900 000 and 0 < northing < 10 000 000.
    bool isValid() const;
    GeoPolygon toGeoPolygon() const;
    QList<QPointF> toPixel(double scale) const;
    bool convertToPolar();
    // An invalid zone means the zone of the first corner.
    bool convertToUtm(const UTMZone &zone = UTMZone());

private:
    bool isUsable() const { return isValid() || !polarRect.isEmpty(); }
    QList<Pos> corners() const;
};
