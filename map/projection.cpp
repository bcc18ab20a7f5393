#include "map/projection.h"

#include <cmath>

namespace marlune {

namespace {

// Mean earth radius for the local scale only; the projection itself uses the ellipsoid.
constexpr double k_local_radius = 6371000.0;
constexpr double k_radians_per_minute = geo::k_pi / 10800;
constexpr int k_inverse_steps = 8;
constexpr double k_inverse_tolerance = 1e-3;  // metres
// Beyond this the distance formula's arc folds back and the inverse has no single answer.
constexpr double k_inverse_reach = 10000000.0;

double wrap_longitude(double longitude) {
    double wrapped = std::fmod(longitude, geo::k_full_circle);
    return wrapped < 0 ? wrapped + geo::k_full_circle : wrapped;
}

}  // namespace

map_projection make_projection(double latitude, double longitude) {
    map_projection p;
    p.latitude = latitude;
    p.longitude = wrap_longitude(longitude);
    p.centre = make_geo_point(latitude_radians(latitude), longitude_radians(p.longitude));
    p.metres_per_lat_minute = k_local_radius * k_radians_per_minute;
    p.metres_per_lon_minute = std::fmax(p.metres_per_lat_minute * std::cos(p.centre.lat), 1e-3);
    return p;
}

void map_project(const map_projection& p, double latitude, double longitude, double* x, double* y) {
    const double lat = latitude_radians(latitude);
    const double lon = longitude_radians(wrap_longitude(longitude));
    const double d = ellipsoid_distance(p.centre, lat, lon);
    if (d == 0) {
        *x = *y = 0;
        return;
    }
    const double a = ellipsoid_bearing(p.centre, lat, lon);
    *x = d * std::sin(a);
    *y = d * std::cos(a);
}

bool map_unproject(const map_projection& p, double x, double y, double* latitude,
                   double* longitude) {
    if (!(std::hypot(x, y) < k_inverse_reach)) return false;
    // Newton steps with the local scale as the slope: the projection is nearly that scale
    // near the centre, and each step removes most of what is left.
    double lat = p.latitude + y / p.metres_per_lat_minute;
    double lon = p.longitude + x / p.metres_per_lon_minute;
    for (int i = 0; i < k_inverse_steps; ++i) {
        double px, py;
        map_project(p, lat, lon, &px, &py);
        const double ex = x - px, ey = y - py;
        if (std::hypot(ex, ey) < k_inverse_tolerance) break;
        lat += ey / p.metres_per_lat_minute;
        lon += ex / (p.metres_per_lat_minute * std::fmax(std::cos(latitude_radians(lat)), 1e-6));
    }
    if (!(lat > 0 && lat < geo::k_north_pole)) return false;
    *latitude = lat;
    *longitude = wrap_longitude(lon);
    return true;
}

}  // namespace marlune
