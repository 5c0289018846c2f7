#pragma once

// Helpers of the geo tests: reference values from PROJ (through OGR) to check
// our own projection code against, and the stream and debug texts of values.

#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <QString>

#include <ogr_spatialref.h>

#include <memory>

namespace GeoTest {

// Transforms (x, y) between two EPSG systems, longitude (easting) first.
inline bool projTransform(int fromEpsg, int toEpsg, double &x, double &y)
{
    OGRSpatialReference from;
    OGRSpatialReference to;
    if (from.importFromEPSG(fromEpsg) != OGRERR_NONE || to.importFromEPSG(toEpsg) != OGRERR_NONE)
        return false;
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    auto destroy = [](OGRCoordinateTransformation *t) { OGRCoordinateTransformation::DestroyCT(t); };
    std::unique_ptr<OGRCoordinateTransformation, decltype(destroy)> transformation(
        OGRCreateCoordinateTransformation(&from, &to), destroy);
    return transformation && transformation->Transform(1, &x, &y);
}

template<typename T>
QByteArray bytesOf(const T &value, QDataStream::FloatingPointPrecision precision = QDataStream::DoublePrecision)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setFloatingPointPrecision(precision);
    out << value;
    return bytes;
}

template<typename T>
QString debugText(const T &value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

} // namespace GeoTest
