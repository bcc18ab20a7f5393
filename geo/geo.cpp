#include "geo/geo.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace marlune {

namespace {

// The ellipsoid, exactly as the stored distances were computed.
constexpr double k_a = 6378388.0;           // equatorial radius, metres
constexpr double k_b = 6356912.0;           // polar radius, metres
constexpr double k_k1 = 0.996633005079;     // b / a
constexpr double k_k2 = 0.9932773468129;    // (b / a)^2
constexpr double k_e2 = 0.006722670022332;  // first eccentricity squared
constexpr double k_k4 = 1.006768170197223;  // 1 / (1 - e2)
// Position number to radians as the bearing text converts it (pi / 10800 and
// pi / 2 as they were written there).
constexpr double k_text_radians = 0.000290888208666;
constexpr double k_text_half_pi = 1.570796326794896;
// No position has a magnitude anywhere near this; it keeps the whole-number
// conversions of damaged values defined.
constexpr double k_max_magnitude = 1e7;

double reduced_latitude(double lat) {
    // A pole's stored number lands a rounding step past a quarter turn, where
    // the tangent changes sign: the north pole would become the south pole.
    if (std::cos(lat) <= 0) return std::copysign(geo::k_pi / 2, lat);
    return std::atan(k_k1 * std::sin(lat) / std::cos(lat));
}

// The whole number an atoi-style reading of text gives (optional blanks, a
// sign, digits), held within the range of an int so that long digit runs
// cannot overflow.
long read_whole(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        if (value < INT_MAX) value = value * 10 + (*text - '0');
    }
    if (value > INT_MAX) value = INT_MAX;
    return negative ? -value : value;
}

// Index of the first character at or after from that is not a digit.
size_t skip_digits(const std::string& text, size_t from) {
    while (from < text.size() && std::isdigit(static_cast<unsigned char>(text[from])))
        ++from;
    return from;
}

// Index where the next part ends: the part's first character is taken as it
// is, the part ends at the first non-digit after it.
size_t part_end(const std::string& text, size_t start) {
    if (start >= text.size()) return text.size();
    return skip_digits(text, start + 1);
}

std::string format_one(const char* format, const char* text) {
    int length = std::snprintf(nullptr, 0, format, text);
    if (length <= 0) return {};
    std::string out(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, text);
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string format_one(const char* format, double value) {
    int length = std::snprintf(nullptr, 0, format, value);
    if (length <= 0) return {};
    std::string out(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value);
    out.resize(static_cast<size_t>(length));
    return out;
}

// Puts a comma at the given distance from the end, when the text is that long.
void comma_from_end(std::string& text, size_t places) {
    if (text.size() >= places) text[text.size() - places] = ',';
}

}  // namespace

// Stored positions lie within 0 to 21600 minutes; a value this far beyond
// is damage, not a place.
constexpr double k_no_position = 1e9;

// The form the program stores positions in ("%08.2lf": digits, a point, two
// digits, nothing after) read without strtod: its digits make a whole number
// n below 2^53, exact as a double, and n / 100.0 is the double nearest to the
// decimal, which is what strtod gives too. false for any other text.
bool stored_form_number(const char* text, double* value) {
    constexpr int k_most_digits = 15;  // 10^15 < 2^53
    int64_t whole = 0;
    int digits = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at, ++digits) {
        if (digits == k_most_digits) return false;
        whole = whole * 10 + (*at - '0');
    }
    if (digits == 0 || at[0] != '.' || digits + 2 > k_most_digits) return false;
    if (at[1] < '0' || at[1] > '9' || at[2] < '0' || at[2] > '9' || at[3] != '\0') return false;
    whole = whole * 100 + (at[1] - '0') * 10 + (at[2] - '0');
    *value = static_cast<double>(whole) / 100.0;
    return true;
}

double position_number(const char* text) {
    if (text == nullptr) return 0;
    double stored = 0;
    if (stored_form_number(text, &stored)) return stored >= k_no_position ? 0 : stored;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value) || std::fabs(value) >= k_no_position) return 0;
    return value;
}

double latitude_radians(double latitude) {
    return latitude * geo::k_pi / geo::k_half_circle - geo::k_pi / 2;
}

double longitude_radians(double longitude) {
    return longitude * geo::k_pi / geo::k_half_circle;
}

geo_point make_geo_point(double lat, double lon) {
    geo_point p{};
    p.lat = lat;
    p.lon = lon;
    p.cos_lat = std::cos(lat);
    p.sin_lat = std::sin(lat);
    p.beta = reduced_latitude(lat);
    p.cos_beta = std::cos(p.beta);
    p.sin_beta = std::sin(p.beta);
    p.tan_beta = p.sin_beta / p.cos_beta;
    p.x = k_a * p.cos_beta * std::cos(lon);
    p.y = k_a * p.cos_beta * std::sin(lon);
    p.z = k_b * p.sin_beta;
    p.e2_cos_beta = k_e2 * p.cos_beta;
    p.normal_radius = k_a / std::sqrt(1 - k_e2 * p.sin_lat * p.sin_lat);
    return p;
}

double ellipsoid_bearing(const geo_point& from, double lat2, double lon2) {
    double beta2 = reduced_latitude(lat2);
    double delta = from.lon - lon2;
    double t1 = from.tan_beta;
    double t2 = std::sin(beta2) / std::cos(beta2);
    double q;
    if (t1 != 0) {
        q = (std::cos(delta) - k_k2 * t2 / t1 - from.e2_cos_beta / std::cos(beta2)) * from.sin_lat;
    } else {
        // Point 1 on the equator: sin(lat1) / t1 tends to cos(lat1) / k1, and
        // the other two terms vanish with sin(lat1).
        q = -k_k2 * t2 * from.cos_lat / k_k1;
    }
    // The same point has no direction, and q is then rounding noise of
    // either sign.
    if (delta == 0 && from.lat == lat2) return 0;
    // The bearing's sine goes with -sin(delta) and its cosine with -q, so their
    // signs give the quadrant. Which side of the start the target lies on
    // does not: a target slightly south but far east is reached leaving north
    // of east, and raw longitudes either side of 0 compare the wrong way
    // round, while the sine of their difference does not.
    double bearing = std::atan2(-std::sin(delta), -q);
    if (std::isnan(bearing)) return 0;
    if (bearing < 0) bearing += geo::k_two_pi;
    // A bearing a hair west of north can round up to a full turn.
    if (bearing >= geo::k_two_pi) bearing = 0;
    return bearing == 0 ? 0.0 : bearing;  // no negative zero
}

double ellipsoid_bearing(double lat1, double lon1, double lat2, double lon2) {
    return ellipsoid_bearing(make_geo_point(lat1, lon1), lat2, lon2);
}

double ellipsoid_distance(const geo_point& from, double lat2, double lon2) {
    double beta2 = reduced_latitude(lat2);
    double dx = from.x - k_a * std::cos(beta2) * std::cos(lon2);
    double dy = from.y - k_a * std::cos(beta2) * std::sin(lon2);
    double dz = from.z - k_b * std::sin(beta2);
    double chord = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (chord == 0) return 0;

    double bearing = ellipsoid_bearing(from, lat2, lon2);
    double back = bearing > geo::k_pi ? bearing - geo::k_pi : bearing + geo::k_pi;
    double sin2 = std::sin(lat2);
    double w2 = std::sqrt(1 - k_e2 * sin2 * sin2);
    double c1 = std::cos(bearing) * from.cos_lat;
    double c2 = std::cos(back) * std::cos(lat2);
    double t1 = from.normal_radius / (k_k4 * c1 * c1);
    double t2 = k_a / (k_k4 * c2 * c2 * w2);
    double diameter = t1 + t2;
    // A bearing along a parallel's tangent or a pole makes the arc's radius
    // unbounded; the arc then tends to the chord.
    if (!std::isfinite(diameter)) return chord;
    double sine = chord / diameter;
    if (sine > 1) sine = 1;
    return diameter * std::asin(sine);
}

namespace {

// The arc 2 asin(chord / diameter) of a circle of that diameter; pi when the
// chord reaches across it (or is no number).
double arc_of_chord(double chord, double diameter) {
    const double sine = chord / diameter;
    if (!(sine < 1)) return geo::k_pi;
    return sine <= 0 ? 0 : 2 * std::asin(sine);
}

}  // namespace

double latitude_reach(double metres) {
    return arc_of_chord(metres, 2 * k_b * k_b / k_a);
}

double longitude_reach(double metres, double farthest) {
    const double parallel_radius = k_a * std::cos(reduced_latitude(std::fabs(farthest)));
    return arc_of_chord(metres, 2 * parallel_radius);
}

double ellipsoid_distance(double lat1, double lon1, double lat2, double lon2) {
    return ellipsoid_distance(make_geo_point(lat1, lon1), lat2, lon2);
}

std::string bearing_text(const geo_point& from, const char* lat_text, const char* lon_text) {
    double lat2 = position_number(lat_text) * k_text_radians - k_text_half_pi;
    double lon2 = position_number(lon_text) * k_text_radians;
    double degrees = ellipsoid_bearing(from, lat2, lon2) * geo::k_degrees_per_radian + 0.5;
    if (degrees < 0.5 || degrees > 360) degrees = 360;
    return std::to_string(static_cast<long>(degrees));
}

std::string bearing_text(double lat1, double lon1, const char* lat_text, const char* lon_text) {
    return bearing_text(make_geo_point(lat1, lon1), lat_text, lon_text);
}

std::string position_text(int kind, double value) {
    if (!std::isfinite(value)) value = 0;
    double magnitude = value;
    char letter = 0;
    const int which = kind == position_latitude || kind == position_latitude_magnitude     ? 0
                      : kind == position_longitude || kind == position_longitude_magnitude ? 1
                                                                                           : -1;
    if (which >= 0) {
        magnitude = hemisphere_magnitude(value, which);
        letter = hemisphere_letter(value, which);
    }
    if (kind != position_latitude && kind != position_longitude) letter = 0;
    if (magnitude > k_max_magnitude) magnitude = k_max_magnitude;
    if (magnitude < -k_max_magnitude) magnitude = -k_max_magnitude;

    int degrees = static_cast<int>(magnitude) / 60;
    int minutes = static_cast<int>(magnitude - 60.0 * degrees);
    double hundredths = (magnitude - 60.0 * degrees - minutes) * 100;
    if (hundredths >= 99.5) {
        hundredths = 0;
        if (++minutes == 60) {
            minutes = 0;
            ++degrees;
        }
    }
    char buffer[48];
    if (letter != 0) {
        std::snprintf(buffer, sizeof buffer, "%i:%02i,%02.0f%c", degrees, minutes, hundredths,
                      letter);
    } else {
        std::snprintf(buffer, sizeof buffer, "%i:%02i,%02.0f", degrees, minutes, hundredths);
    }
    return buffer;
}

char position_magnitude(double value, std::string& text, int which) {
    which = which == 0 ? 0 : 1;
    text = position_text(which == 0 ? position_latitude_magnitude : position_longitude_magnitude,
                         value);
    return hemisphere_letter(value, which);
}

char hemisphere_letter(double value, int which) {
    if (which == 0) return value > geo::k_equator ? 'N' : 'S';
    return value > geo::k_half_circle ? 'W' : 'E';
}

double hemisphere_magnitude(double value, int which) {
    if (which == 0) return value > geo::k_equator ? value - geo::k_equator : geo::k_equator - value;
    return value > geo::k_half_circle ? geo::k_full_circle - value : value;
}

double position_in_hemisphere(double magnitude, char letter, int which) {
    if (which == 0) return letter == 'N' ? geo::k_equator + magnitude : geo::k_equator - magnitude;
    return letter == 'W' ? geo::k_full_circle - magnitude : magnitude;
}

double parse_position(std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
    size_t end1 = skip_digits(text, 0);
    long degrees = read_whole(text.c_str());
    long minutes = 0;
    double fraction = 0;
    if (end1 < text.size()) {
        size_t start2 = end1 + 1;
        size_t end2 = part_end(text, start2);
        if (start2 < text.size()) minutes = read_whole(text.c_str() + start2);
        if (end2 < text.size()) {
            // The third part, read behind a decimal point put in place of its
            // separator: only its digits count.
            text[end2] = '.';
            size_t digits_end = skip_digits(text, end2 + 1);
            fraction = std::strtod(text.substr(end2, digits_end - end2).c_str(), nullptr);
        }
    }
    long long whole = 60LL * degrees + minutes;
    if (whole > 32767) whole = 32767;
    if (whole < -32768) whole = -32768;
    return static_cast<double>(whole) + fraction;
}

std::string format_distance(const char* metre_text, const char* metre_format,
                            const char* mile_format, bool in_metres) {
    if (metre_text == nullptr) metre_text = "";
    bool with_formats = metre_format != nullptr && mile_format != nullptr;
    if (in_metres) return with_formats ? format_one(metre_format, metre_text) : metre_text;
    double miles = position_number(metre_text) * geo::k_miles_per_metre;
    std::string out = format_one(with_formats ? mile_format : "%.2lf", miles);
    comma_from_end(out, with_formats ? 11 : 3);
    return out;
}

bool position_from_text(const std::string& text, int which, double* number) {
    if (text.size() < 2 || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    std::string magnitude_text = text.substr(0, text.size() - 1);
    if (!std::isdigit(static_cast<unsigned char>(magnitude_text.back()))) return false;
    double magnitude = parse_position(magnitude_text);
    if (which == 0) {
        if ((letter != 'N' && letter != 'S') || magnitude > geo::k_equator) return false;
    } else {
        if ((letter != 'E' && letter != 'W') || magnitude > geo::k_half_circle) return false;
    }
    *number = position_in_hemisphere(magnitude, letter, which);
    return true;
}

namespace {

constexpr char k_degree_sign = '\xF8';

// Digits with at most one decimal point or comma among them (none first or last): its value,
// or -1 for anything else.
double plain_decimal(const std::string& text, bool comma_too) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) ||
        !std::isdigit(static_cast<unsigned char>(text.back())))
        return -1;
    std::string digits;
    bool point = false;
    for (char c : text) {
        if (c == '.' || (comma_too && c == ',')) {
            if (point) return -1;
            point = true;
            digits += '.';
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
        } else {
            return -1;
        }
    }
    if (digits.size() > 20) return -1;
    return std::strtod(digits.c_str(), nullptr);
}

bool is_hemisphere_letter(char c, int which) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return which == 0 ? (c == 'N' || c == 'S') : (c == 'E' || c == 'W');
}

// "D\xF8M.m'X": whole degrees, decimal minutes below 60, the letter.
bool degrees_and_minutes(const std::string& text, int which, double* number) {
    std::string compact;
    for (char c : text)
        if (c != ' ') compact += c;
    const size_t sign = compact.find(k_degree_sign);
    if (compact.size() < 3 || !is_hemisphere_letter(compact.back(), which)) return false;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(compact.back())));
    std::string minutes_text = compact.substr(sign + 1, compact.size() - sign - 2);
    if (!minutes_text.empty() && minutes_text.back() == '\'') minutes_text.pop_back();
    const std::string degrees_text = compact.substr(0, sign);
    if (degrees_text.empty() || degrees_text.size() > 3 ||
        degrees_text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const double degrees = std::strtod(degrees_text.c_str(), nullptr);
    const double minutes = minutes_text.empty() ? 0 : plain_decimal(minutes_text, true);
    if (minutes < 0 || minutes >= 60) return false;
    const double magnitude = degrees * 60 + minutes;
    if (magnitude > (which == 0 ? geo::k_equator : geo::k_half_circle)) return false;
    *number = position_in_hemisphere(magnitude, letter, which);
    return true;
}

bool signed_degrees(const std::string& text, int which, double* number) {
    if (text.empty()) return false;
    const bool negative = text[0] == '-';
    const size_t start = text[0] == '-' || text[0] == '+' ? 1 : 0;
    const double magnitude = plain_decimal(text.substr(start), false);
    if (magnitude < 0 || magnitude > (which == 0 ? 90 : 180)) return false;
    const double minutes = (negative ? -magnitude : magnitude) * 60;
    if (which == 0)
        *number = geo::k_equator + minutes;
    else
        *number = minutes < 0 ? geo::k_full_circle + minutes : minutes;
    return true;
}

}  // namespace

bool position_from_any_text(const std::string& text, int which, double* number) {
    if (text.find(k_degree_sign) != std::string::npos)
        return degrees_and_minutes(text, which, number);
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text.back())))
        return position_from_text(text, which, number);
    return signed_degrees(text, which, number);
}

}  // namespace marlune
