#pragma once

// Conversions between the integer polygon types and Boost.Polygon's, shared by
// the simplification and the boolean operations.

#include "modules/geo/Polygon.h"

#include <boost/polygon/polygon.hpp>

#include <vector>

namespace PolygonBoost {

using Point = boost::polygon::point_data<int>;
using Ring = boost::polygon::polygon_data<int>;
using WithHoles = boost::polygon::polygon_with_holes_data<int>;
using Set = boost::polygon::polygon_set_data<int>;

Ring toRing(const Polygon &polygon);
WithHoles toWithHoles(const PolygonWithHoles &polygon);
Set toSet(const PolygonSet &set);
// A ring as Boost delivers it, as a polygon without cache.
Polygon fromRing(const Ring &ring);
PolygonSet fromSet(const Set &set);

} // namespace PolygonBoost
