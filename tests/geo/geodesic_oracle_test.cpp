// Distance and bearing held against an independent geodesic library on the
// same ellipsoid (International 1924: a = 6378388 m, f = 1/297). Our formulas
// approximate the geodesic; within the radii the program searches (600 km)
// the distance stays within 0.05 % of it and the bearing text within one
// whole degree of its azimuth.
#include "geo/geo.h"

#include <gtest/gtest.h>
#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace marlune {

namespace {

const GeographicLib::Geodesic& international_geodesic() {
    static const GeographicLib::Geodesic geodesic(6378388.0, 1 / 297.0);
    return geodesic;
}

// A position as the tables store it: latitude and longitude numbers in
// minutes, to the hundredth ("%08.2lf").
struct position {
    double lat, lon;
};

std::string stored_text(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%08.2lf", number);
    return text;
}

double latitude_degrees(double number) {
    return (number - 5400) / 60;
}
double longitude_degrees(double number) {
    return number > 10800 ? (number - 21600) / 60 : number / 60;
}

position stored_position(double lat_degrees, double lon_degrees) {
    double lat = std::round((5400 + lat_degrees * 60) * 100) / 100;
    double lon = std::round(std::fmod(lon_degrees + 360, 360) * 60 * 100) / 100;
    return {lat, lon >= 21600 ? lon - 21600 : lon};
}

struct geodesic_answer {
    double distance;  // metres
    double azimuth;   // degrees, 0 up to 360
};

geodesic_answer geodesic_between(position from, position to) {
    double distance = 0, azimuth = 0, back = 0;
    international_geodesic().Inverse(latitude_degrees(from.lat), longitude_degrees(from.lon),
                                     latitude_degrees(to.lat), longitude_degrees(to.lon), distance,
                                     azimuth, back);
    return {distance, azimuth < 0 ? azimuth + 360 : azimuth};
}

// Whole degrees as the bearing text rounds them: half a degree up, cut, and
// 360 for what would read below 0.5 or above 360.
long whole_degrees(double degrees) {
    double d = degrees + 0.5;
    if (d < 0.5 || d > 360) d = 360;
    return static_cast<long>(d);
}

// Difference of two directions in degrees, the short way round.
double turn_between(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

struct our_answer {
    double distance;     // metres
    double bearing;      // degrees
    long bearing_whole;  // the bearing text read as a number
};

// Point 1 converted as the zoom search converts its centre, point 2 given as
// its stored texts, as the zoom table's bearing is made.
our_answer ours_between(position from, position to) {
    double lat1 = latitude_radians(from.lat), lon1 = longitude_radians(from.lon);
    double lat2 = latitude_radians(to.lat), lon2 = longitude_radians(to.lon);
    std::string text =
        bearing_text(lat1, lon1, stored_text(to.lat).c_str(), stored_text(to.lon).c_str());
    return {ellipsoid_distance(lat1, lon1, lat2, lon2),
            ellipsoid_bearing(lat1, lon1, lat2, lon2) * geo::k_degrees_per_radian, std::stol(text)};
}

struct region {
    const char* name;
    double lat_low, lat_high, lon_low, lon_high;  // degrees, west negative
};

// Start points are drawn in the box; end points lie up to 600 km away in any
// direction, so they may leave it (across the 0 meridian, the equator or the
// 180 meridian). No start lies on the equator.
const std::vector<region> k_regions = {
    {"Danish waters", 54.5, 57.8, 8.0, 15.5},
    {"around the 0 meridian", 49.0, 60.0, -3.0, 3.0},
    {"north of the equator", 0.1, 3.0, -20.0, 40.0},
    {"south of the equator", -3.0, -0.1, -20.0, 40.0},
    {"high north", 65.0, 80.0, -180.0, 180.0},
    {"high south", -72.0, -60.0, -180.0, 180.0},
};

struct route {
    position from, to;
};

std::vector<route> random_routes(const region& r, int count, std::mt19937& random) {
    std::uniform_real_distribution<double> lat(r.lat_low, r.lat_high), lon(r.lon_low, r.lon_high);
    std::uniform_real_distribution<double> azimuth(0, 360), distance(1000, 600000);
    std::vector<route> routes;
    for (int i = 0; i < count; ++i) {
        double lat1 = lat(random), lon1 = lon(random), lat2 = 0, lon2 = 0;
        international_geodesic().Direct(lat1, lon1, azimuth(random), distance(random), lat2, lon2);
        routes.push_back({stored_position(lat1, lon1), stored_position(lat2, lon2)});
    }
    return routes;
}

std::string route_text(const route& r) {
    return stored_text(r.from.lat) + " " + stored_text(r.from.lon) + " -> " +
           stored_text(r.to.lat) + " " + stored_text(r.to.lon);
}

TEST(geodesic_oracle, distance_and_bearing_agree_with_the_geodesic_everywhere) {
    std::mt19937 random(1924);
    for (const region& r : k_regions) {
        SCOPED_TRACE(r.name);
        int off_by_more_than_a_degree = 0;
        double largest_text_error = 0, largest_bearing_error = 0, largest_distance_error = 0;
        std::ostringstream first_failures;
        for (const route& each : random_routes(r, 1000, random)) {
            geodesic_answer truth = geodesic_between(each.from, each.to);
            our_answer ours = ours_between(each.from, each.to);
            double text_error = turn_between(static_cast<double>(ours.bearing_whole),
                                             static_cast<double>(whole_degrees(truth.azimuth)));
            largest_text_error = std::max(largest_text_error, text_error);
            largest_bearing_error =
                std::max(largest_bearing_error, turn_between(ours.bearing, truth.azimuth));
            largest_distance_error = std::max(
                largest_distance_error, std::fabs(ours.distance - truth.distance) / truth.distance);
            if (text_error > 1 && ++off_by_more_than_a_degree <= 5) {
                first_failures << "\n  " << route_text(each) << ": " << ours.bearing_whole
                               << " where the geodesic leaves at " << truth.azimuth;
            }
        }
        EXPECT_EQ(off_by_more_than_a_degree, 0) << "bearing texts more than 1 degree off; largest "
                                                << largest_text_error << first_failures.str();
        // Before rounding the two agree far closer than the text shows.
        EXPECT_LT(largest_bearing_error, 0.01);
        EXPECT_LT(largest_distance_error, 0.0005);
    }
}

struct half_turn_case {
    const char* what;
    position from, to;
    const char* text;  // the geodesic's azimuth, rounded as the bearing text rounds
};

// Targets for which taking the quadrant from which side of the start the
// target lies sent the bearing the opposite way.
TEST(geodesic_oracle, bearings_that_were_half_a_turn_off) {
    const std::vector<half_turn_case> cases = {
        {"far east, 0.1 degree south", {8760, 660}, {8754, 1020}, "89"},
        {"far east, 0.05 degree south", {8760, 660}, {8757, 960}, "89"},
        {"far east, 0.12 degree south", {8760, 660}, {8752.8, 1068}, "89"},
        {"east across the 0 meridian", {8700, 21540}, {8700, 60}, "89"},
        {"south-east across the 0 meridian", {8700, 21570}, {8640, 30}, "149"},
        {"far west across the 0 meridian", {8780, 530}, {8765, 21560}, "271"},
        {"south-east across the meridian near the equator", {5380, 21590}, {5200, 100}, "148"},
        {"far east, high north", {10140, 540}, {10110, 2100}, "83"},
        {"far east, high south", {1200, 4200}, {1210, 5100}, "95"},
    };
    for (const half_turn_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::to_string(whole_degrees(geodesic_between(c.from, c.to).azimuth)), c.text);
        EXPECT_EQ(std::to_string(ours_between(c.from, c.to).bearing_whole), c.text);
    }
}

}  // namespace

}  // namespace marlune
