// Positions and distances: position numbers, their texts, and the distance
// and bearing between two points on the ellipsoid.
//
// Position numbers are minutes of arc, 64-bit floating point:
//   latitude  = 5400 + minutes north (south negative): 0 is 90 S, 5400 the
//               equator, 10800 is 90 N;
//   longitude = minutes east, 0 to 21600; a western longitude is 21600 minus
//               its minutes west, so above 10800 is west.
// Hemisphere rule: a latitude above 5400 is "N", 5400 or below "S"; a
// longitude up to 10800 is "E", above it "W". The magnitude is the distance
// in minutes from the equator or from Greenwich.
//
// Angles for the distance formulas are radians: latitude north positive,
// longitude east positive from 0 to 2*pi (western longitudes between pi and
// 2*pi, as the position numbers give them). Distances are metres.
//
// Model: the International (1924) ellipsoid, a = 6378388 m, b = 6356912 m.
// The bearing comes from reduced latitudes; the distance is the chord between
// the two points on the ellipsoid stretched to an arc on a sphere whose
// diameter is the sum of two radii of curvature. The constants are used
// exactly as written (geo.cpp), so that distances, and therefore the order of
// zoom results, are the same in every copy of the data.
//
// Degenerate cases give finite results, never NaN or a division by zero:
//   - the same point twice: distance 0 (the chord is 0), bearing 0
//     (the same radians);
//   - point 1 exactly on the equator (the formula divides by tan of its
//     reduced latitude): the bearing takes the limit of the formula as the
//     latitude goes to 0;
//   - a bearing whose cosine (or that of the back bearing) is 0, or a point
//     at a pole: the arc radius grows without bound and the distance is the
//     chord itself, which is the limit of the formula;
//   - nearly antipodal points whose chord exceeds the arc diameter: the arc
//     is taken as a half circle.
// Bearing: with beta the reduced latitudes, dl = lon1 - lon2 and
//   q = (cos dl - (b/a)^2 tan beta2 / tan beta1 - e2 cos beta1 / cos beta2)
//       * sin lat1,
// the bearing is atan2(-sin dl, -q) brought into 0 up to 2*pi. The quadrant
// follows the signs of both terms, not the side of point 1 on which point 2
// lies: a target slightly south but far east is reached leaving north of
// east, and bearings across the 0/21600 seam need no special case.
//
// Texts are code page 865 (here plain ASCII). Nothing here throws.
#pragma once

#include <string>

namespace marlune {

// ---- Constants --------------------------------------------------------------

namespace geo {
constexpr double k_pi = 3.141592653589793;
constexpr double k_two_pi = 6.283185307179586;
constexpr double k_half_pi = k_pi / 2;
constexpr double k_degrees_per_radian = 57.29577951308232;
constexpr double k_metres_per_mile = 1852.0;
// Metres to nautical miles, as the displays and printouts convert.
constexpr double k_miles_per_metre = 0.0005399568034557236;
// The largest distance that can be entered: 1080 nautical miles.
constexpr long k_max_distance = 2000160;
// Position numbers of the reference lines, in minutes of arc: the equator,
// the North Pole (the South Pole is 0), 180 degrees of longitude (above it
// is west) and the whole circle (longitudes lie below it).
constexpr double k_equator = 5400;
constexpr double k_north_pole = 10800;
constexpr double k_half_circle = 10800;
constexpr double k_full_circle = 21600;
}  // namespace geo

// ---- Position numbers -------------------------------------------------------

// The number a stored position text gives: a decimal number such as
// "08730.00". A text that does not begin with a number, or whose number is
// not finite or so large (a billion minutes or more either way) that no
// position can be meant, counts as 0. A null text counts as 0. The bound
// keeps every conversion of a stored position finite: radians, distances,
// bearings and whole-number degrees.
double position_number(const char* text);

// Position number to radians as the zoom search converts it (latitude
// number * pi / 10800 - pi/2, longitude number * pi / 10800).
double latitude_radians(double latitude);
double longitude_radians(double longitude);

// ---- Distance and bearing ---------------------------------------------------

// Point 1 of the functions below with the terms that depend on it alone
// worked out once, for many distances and bearings from one centre: the
// results from a geo_point are bit for bit those from its coordinates.
struct geo_point {
    double lat, lon;  // radians
    double cos_lat, sin_lat;
    double beta, cos_beta, sin_beta;  // the reduced latitude
    double tan_beta;                  // sin_beta / cos_beta
    double x, y, z;                   // on the ellipsoid, metres
    double e2_cos_beta;               // e^2 cos(beta)
    double normal_radius;             // a / sqrt(1 - e^2 sin^2(lat))
};
geo_point make_geo_point(double lat, double lon);

// Direction from point 1 to point 2, clockwise from north, in radians from 0
// up to (not including) 2*pi. Finite for every finite input.
double ellipsoid_bearing(double lat1, double lon1, double lat2, double lon2);
double ellipsoid_bearing(const geo_point& from, double lat2, double lon2);

// Distance from point 1 to point 2 in metres; 0 for the same point. Finite
// for every finite input.
double ellipsoid_distance(double lat1, double lon1, double lat2, double lon2);
double ellipsoid_distance(const geo_point& from, double lat2, double lon2);

// The bearing from point 1 (radians) to point 2 (given as the stored texts of
// its latitude and longitude numbers) in whole degrees as decimal text: the
// bearing in degrees plus 0.5, cut towards zero; "0" for north, "360" for
// 359.5 degrees and more.
std::string bearing_text(double lat1, double lon1, const char* lat_text, const char* lon_text);
std::string bearing_text(const geo_point& from, const char* lat_text, const char* lon_text);

// ---- Reach of a distance ----------------------------------------------------

// How far apart in latitude and in longitude two points can be whose
// ellipsoid_distance is below metres: the bounds of a search box that must
// hold every such point. Both rest on the distance never being shorter than
// the straight chord between the two points on the ellipsoid (the arc it is
// stretched to is longer, and the degenerate cases give the chord itself).
//   - Latitude: the chord is at least that between the points' latitudes on
//     one meridian, and a meridian, nowhere more curved than at the equator
//     (radius b^2 / a, where a minute of latitude is shortest: about 1843 m),
//     gives a chord at least that of a circle of that radius: the latitudes
//     differ by at most 2 asin(metres / (2 b^2 / a)).
//   - Longitude: the chord is at least its part across the axis, and two
//     points no nearer the axis than the parallel of latitude farthest
//     (radians, either sign; the farther of the two points, or of a box's
//     edges, from the equator) are at least 2 r sin(dl / 2) apart there, r
//     that parallel's radius (a cos of its reduced latitude): the
//     longitudes differ by at most 2 asin(metres / (2 r)).
// Radians; pi when the distance reaches round the whole range (every
// latitude or every longitude), as at a pole. Not above pi.
double latitude_reach(double metres);
double longitude_reach(double metres, double farthest);

// ---- Position texts ---------------------------------------------------------

enum position_kind : int {
    position_latitude = 0,             // "55:30,50N"
    position_longitude = 1,            // "12:15,00E"
    position_latitude_magnitude = 2,   // "55:30,50"
    position_longitude_magnitude = 3,  // "12:15,00"
    // any other kind: the value itself as minutes, without letter
};

// Degrees, a colon, two-digit minutes, a comma, two-digit hundredths of a
// minute and, for kinds 0 and 1, the hemisphere letter ("%i:%02i,%02.0f%c").
// Hundredths that round to 100 carry into the minutes, minutes of 60 into the
// degrees. A value that is not finite is taken as 0; a magnitude beyond any
// position (more than 10^7 minutes) is cut to that bound.
std::string position_text(int kind, double value);

// Writes the magnitude text without letter (which: 0 latitude, 1 longitude)
// into text and returns the hemisphere letter: 'N' or 'S', 'E' or 'W'.
char position_magnitude(double value, std::string& text, int which);

// The hemisphere rule both ways (which: 0 latitude, 1 longitude). The letter
// of a position number: 'N' or 'S', 'E' or 'W'; its magnitude in minutes from
// the equator or from Greenwich; and the position number of a magnitude in a
// hemisphere ('N' north, any other letter south; 'W' west, any other east).
char hemisphere_letter(double value, int which);
double hemisphere_magnitude(double value, int which);
double position_in_hemisphere(double magnitude, char letter, int which);

// The magnitude in minutes that a typed text gives, without hemisphere:
// degrees, minutes and hundredths separated by any non-digit characters
// ("55:30,50" gives 3330.5). 0 when the text does not begin with a digit.
// Each character that is not a digit ends a part; the next part starts with
// the character after it, which is read as part of it. When a third part
// exists, the separator before it becomes a decimal point in the text
// itself, and the third part is read as a decimal fraction of a minute (5 is
// 0.5 minute, 05 is 0.05). A missing part counts as 0. 60 * degrees +
// minutes is held to -32768 .. 32767.
double parse_position(std::string& text);

// A whole position text with its hemisphere letter, as position_text writes it ("55:30,50N",
// "12:15,00E"; the letter in either case): the position number of the kind (which: 0 latitude,
// 1 longitude). false, number untouched, when the text does not begin and end its magnitude with
// a digit, the letter is not one of the kind, or the magnitude lies beyond the pole (5400) or
// the date line (10800).
bool position_from_text(const std::string& text, int which, double* number);

// A position as a user writes it outside the program's fields (code page 865), as the position
// number of the kind (which: 0 latitude, 1 longitude). Taken are:
//   - the position text with its letter, as position_from_text takes it: "55:40,00N";
//   - degrees with the degree sign (0xF8), minutes with a decimal point or comma, an optional
//     minute mark (' ) and the letter, blanks between them allowed: "55\xF840.0'N", "8\xF8 5' W";
//   - signed decimal degrees, north and east positive: "55.6667", "-12.5", "+8".
// Minutes are below 60; a latitude lies within 90 degrees, a longitude within 180. false,
// number untouched, for anything else (an exponent, a hexadecimal number, infinity, a letter
// after a signed number).
bool position_from_any_text(const std::string& text, int which, double* number);

// ---- Distance texts ---------------------------------------------------------

// A distance held as decimal text of whole metres, written in the display
// unit. in_metres selects metres (else nautical miles, metres / 1852).
// Without formats (both null): metres give the metre text itself, miles give
// "%.2lf" with a decimal comma. With formats: metres apply metre_format to the
// metre text; miles apply mile_format to the miles and the character eleven
// places from the end becomes a comma (the decimal point of the printouts'
// formats, which end in two decimals, " s\x9Bmil" and CR LF).
// REQUIRES: the formats are program constants; metre_format takes exactly one
// text (%s), mile_format exactly one double.
std::string format_distance(const char* metre_text, const char* metre_format,
                            const char* mile_format, bool in_metres);

}  // namespace marlune
