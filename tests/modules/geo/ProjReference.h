#pragma once

// Reference values from PROJ, reached through OGR, for checking our own
// projection code against an independent implementation.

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

} // namespace GeoTest
