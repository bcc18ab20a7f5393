// The map projection: azimuthal equidistant from a centre, in metres east and north of it.
//
// A position goes to the point at its distance from the centre in the direction of its bearing
// from the centre, both as the program measures them (geo/geo.h: the ellipsoid distance and
// bearing), so a site listed at 1234 m and 45 degrees lands exactly there and the circle of a
// radius is a circle. x is metres east, y metres north (north up). Positions are position
// numbers (minutes, geo/geo.h); longitudes either side of the 0/21600 seam are the same place.
//
// The inverse finds the position whose projection is a point, to within a millimetre for points
// up to a few hundred kilometres from the centre (the maps of the program are far smaller);
// outside the formulas' reach (beyond a quarter of the globe) it gives false.
#pragma once

#include "geo/geo.h"

namespace marlune {

struct map_projection {
    geo_point centre;
    double latitude = 0, longitude = 0;  // position numbers of the centre
    // Metres per minute of latitude and of longitude at the centre (the local scale that starts
    // the inverse's steps).
    double metres_per_lat_minute = 1852, metres_per_lon_minute = 1852;
};

map_projection make_projection(double latitude, double longitude);

void map_project(const map_projection& p, double latitude, double longitude, double* x, double* y);

bool map_unproject(const map_projection& p, double x, double y, double* latitude,
                   double* longitude);

}  // namespace marlune
