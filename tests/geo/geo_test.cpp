#include "geo/geo.h"

#include <gtest/gtest.h>
#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace marlune {

namespace {

double lat_rad(double number) {
    return latitude_radians(number);
}
double lon_rad(double number) {
    return longitude_radians(number);
}
double degrees(double radians) {
    return radians * geo::k_degrees_per_radian;
}

struct route_case {
    const char* what;
    double lat1, lon1, lat2, lon2;  // position numbers
    // Metres. A tolerance of 0 demands the exact value, as for the same point.
    double distance, distance_tolerance;
    double bearing, bearing_tolerance;  // degrees
    // Whole degrees, half a degree rounded up: 89.59 gives "90" and 270.41 gives "270".
    const char* text;                   // bearing text
};

// Reference values from the formulas on the International ellipsoid.
const std::vector<route_case> k_routes = {
    {"one degree north", 8700, 720, 8760, 720, 111335.87, 0.005, 0, 0.005, "0"},
    {"one degree east", 8700, 720, 8700, 780, 63996.4, 0.05, 89.59, 0.005, "90"},
    {"one degree south", 8700, 720, 8640, 720, 111317.39, 0.005, 180, 0.005, "180"},
    {"one degree west", 8700, 720, 8700, 660, 63996.4, 0.05, 270.41, 0.005, "270"},
    {"one minute north", 8700, 720, 8701, 720, 1855.47, 0.005, 0, 0.005, "0"},
    {"north-east", 8700, 720, 8710, 730, 21391.13, 0.005, 29.77, 0.005, "30"},
    {"same point", 8700, 720, 8700, 720, 0, 0, 0, 0.005, "0"},
};

TEST(ellipsoid, distances_bearings_and_bearing_texts) {
    for (const route_case& c : k_routes) {
        SCOPED_TRACE(c.what);
        double lat1 = lat_rad(c.lat1), lon1 = lon_rad(c.lon1);
        double lat2 = lat_rad(c.lat2), lon2 = lon_rad(c.lon2);
        EXPECT_NEAR(ellipsoid_distance(lat1, lon1, lat2, lon2), c.distance, c.distance_tolerance);
        EXPECT_NEAR(degrees(ellipsoid_bearing(lat1, lon1, lat2, lon2)), c.bearing,
                    c.bearing_tolerance);
        char lat_text[16], lon_text[16];
        // The target goes in as zero-padded text of eight characters, so 8760 becomes "08760.00".
        std::snprintf(lat_text, sizeof lat_text, "%08.2lf", c.lat2);
        std::snprintf(lon_text, sizeof lon_text, "%08.2lf", c.lon2);
        EXPECT_EQ(bearing_text(lat1, lon1, lat_text, lon_text), c.text);
    }
}

TEST(ellipsoid, bearing_just_west_of_north_rounds_to_360) {
    // 359.5 degrees and more read as "360", never as "0".
    double lat1 = lat_rad(8700), lon1 = lon_rad(720);
    // The target lies 0.1 minute west of due north, a bearing of about 359.95; adding 0.5 and
    // cutting gives 360, which must not wrap to 0.
    EXPECT_EQ(bearing_text(lat1, lon1, "08760.00", "00719.90"), "360");
    EXPECT_EQ(bearing_text(lat1, lon1, "08760.00", "00717.00"), "358");  // 358.4
}

struct degenerate_case {
    const char* what;
    double lat1, lon1, lat2, lon2;  // position numbers
};

TEST(ellipsoid, degenerate_positions_give_finite_results) {
    const std::vector<degenerate_case> cases = {
        {"start on the equator, going north", 5400, 720, 5460, 720},
        {"start on the equator, going east", 5400, 720, 5400, 780},
        {"both on the equator, same point", 5400, 720, 5400, 720},
        {"start at the north pole", 10800, 0, 8700, 720},
        {"end at the north pole", 8700, 720, 10800, 720},
        {"start at the south pole", 0, 0, 8700, 720},
        {"antipodes on the equator", 5400, 0, 5400, 10800},
        {"due east along a parallel", 8700, 0, 8700, 10800},
    };
    for (const degenerate_case& c : cases) {
        SCOPED_TRACE(c.what);
        double lat1 = lat_rad(c.lat1), lon1 = lon_rad(c.lon1);
        double lat2 = lat_rad(c.lat2), lon2 = lon_rad(c.lon2);
        double bearing = ellipsoid_bearing(lat1, lon1, lat2, lon2);
        double distance = ellipsoid_distance(lat1, lon1, lat2, lon2);
        // Needed beside the bounds: an infinite distance would pass the check for 0 or more.
        EXPECT_TRUE(std::isfinite(bearing));
        EXPECT_GE(bearing, 0);
        EXPECT_LE(bearing, geo::k_two_pi);
        EXPECT_TRUE(std::isfinite(distance));
        EXPECT_GE(distance, 0);
    }
}

// The radii for the chords that have a closed form, from the ellipsoid as the
// independent geodesic library defines it: a and the flattening 1/297, so
// b = a (1 - f) = 6356911.95 m. The model takes b to the whole metre, so a
// length of b or 2b is held to k_b_rounding.
const GeographicLib::Geodesic k_international(6378388.0, 1 / 297.0);
const double k_equator_radius = k_international.EquatorialRadius();
const double k_polar_radius = k_equator_radius * (1 - k_international.Flattening());
constexpr double k_b_rounding = 0.25;

using point_pair = degenerate_case;

double distance_of(const point_pair& p) {
    return ellipsoid_distance(lat_rad(p.lat1), lon_rad(p.lon1), lat_rad(p.lat2), lon_rad(p.lon2));
}

TEST(ellipsoid_degenerate, the_same_point_twice_is_distance_0_bearing_0) {
    const std::vector<point_pair> cases = {
        {"northern", 8700, 720, 8700, 720},
        {"on the equator", 5400, 720, 5400, 720},
        {"at Greenwich", 5400, 0, 5400, 0},
        {"south pole", 0, 0, 0, 0},
        {"north pole", 10800, 0, 10800, 0},
        {"southern, western", 3000, 20000, 3000, 20000},
        {"on the date line", 8700, 10800, 8700, 10800},
    };
    for (const point_pair& p : cases) {
        SCOPED_TRACE(p.what);
        // Exactly 0, not merely close, so equal points must leave no rounding residue, even at the
        // poles.
        EXPECT_EQ(distance_of(p), 0.0);
        EXPECT_EQ(
            ellipsoid_bearing(lat_rad(p.lat1), lon_rad(p.lon1), lat_rad(p.lat2), lon_rad(p.lon2)),
            0.0);
    }
    // A pole under two longitudes is still one point.
    EXPECT_LT(distance_of({"south pole", 0, 0, 0, 5000}), 0.001);
    // Only nearly 0: the cosine of a quarter turn is about 6e-17 in doubles, not 0, so different
    // longitudes can leave a trace of distance.
    EXPECT_LT(distance_of({"north pole", 10800, 0, 10800, 720}), 0.001);
}

// With a point at a pole the arc's radius is unbounded and the distance is the
// chord: from a pole to the equator sqrt(a^2 + b^2) at any longitude.
TEST(ellipsoid_degenerate, from_a_pole_the_distance_is_the_chord) {
    const double chord = std::hypot(k_equator_radius, k_polar_radius);
    const std::vector<point_pair> cases = {
        {"south pole to the equator", 0, 0, 5400, 0},
        {"equator to the south pole", 5400, 3000, 0, 0},
        {"south pole to the equator, western", 0, 720, 5400, 15000},
        {"north pole to the equator", 10800, 0, 5400, 0},
        {"equator to the north pole", 5400, 4000, 10800, 0},
    };
    for (const point_pair& p : cases) {
        SCOPED_TRACE(p.what);
        EXPECT_NEAR(distance_of(p), chord, k_b_rounding);
    }
}

// The north pole is the south pole's mirror: its stored number (10800 minutes)
// lands a rounding step past a quarter turn in radians, which must not move it
// into the other hemisphere. From pole to pole the chord is the polar axis.
TEST(ellipsoid_degenerate, the_north_pole_mirrors_the_south_pole) {
    const std::vector<std::pair<point_pair, point_pair>> mirrored = {
        {{"north pole to 55N", 10800, 720, 8700, 720}, {"south pole to 55S", 0, 720, 2100, 720}},
        {{"55N to the north pole", 8700, 720, 10800, 0},
         {"55S to the south pole", 2100, 720, 0, 0}},
        {{"north pole to 30S", 10800, 0, 3600, 11520}, {"south pole to 30N", 0, 0, 7200, 11520}},
    };
    for (const auto& [north, south] : mirrored) {
        SCOPED_TRACE(north.what);
        EXPECT_NEAR(distance_of(north), distance_of(south), 0.01);
    }
    EXPECT_NEAR(distance_of({"pole to pole", 10800, 720, 0, 720}), 2 * k_polar_radius,
                k_b_rounding);
}

// Due east or west along the equator the bearing's cosine is 0, so the
// distance is the chord 2a sin(dlon / 2), a little shorter than the arc.
TEST(ellipsoid_degenerate, along_the_equator_the_distance_is_the_chord) {
    struct equator_case {
        point_pair pair;
        // The short way round, given by hand because the numbers do not show it: from 21540 to 60
        // crosses Greenwich and is 120 minutes, so 2 degrees, not 21480 minutes.
        double degrees_apart;
    };
    const std::vector<equator_case> cases = {
        {{"one degree east", 5400, 720, 5400, 780}, 1},
        {{"one degree west", 5400, 780, 5400, 720}, 1},
        {{"ten degrees east from Greenwich", 5400, 0, 5400, 600}, 10},
        {{"across Greenwich", 5400, 21540, 5400, 60}, 2},
    };
    for (const equator_case& c : cases) {
        SCOPED_TRACE(c.pair.what);
        double half_angle = c.degrees_apart / 2 / geo::k_degrees_per_radian;
        // The tolerance separates chord from arc even at one degree, where the arc is about 1.4 m
        // longer; at ten degrees the gap is about 1.4 km.
        EXPECT_NEAR(distance_of(c.pair), 2 * k_equator_radius * std::sin(half_angle), 0.01);
    }
}

// Antipodes on the equator: the chord (2a) exceeds the arc diameter, and the
// arc is the half circle over that diameter, so it is shorter than the half
// circle over the chord, and finite.
TEST(ellipsoid_degenerate, antipodes_take_a_half_circle_shorter_than_over_the_chord) {
    const std::vector<point_pair> cases = {
        {"Greenwich and the date line", 5400, 0, 5400, 10800},
        {"50 degrees east and 130 west", 5400, 3000, 5400, 13800},
        {"110 west and 70 east", 5400, 15000, 5400, 4200},
    };
    for (const point_pair& p : cases) {
        SCOPED_TRACE(p.what);
        double distance = distance_of(p);
        EXPECT_TRUE(std::isfinite(distance));
        EXPECT_GT(distance, 0);
        // The half circle over the chord 2a has length pi * a, about 20038 km, and the result must
        // stay below it.
        EXPECT_LT(distance, geo::k_pi * k_equator_radius);
    }
}

TEST(ellipsoid, equator_start_bearings_point_the_right_way) {
    double lat1 = lat_rad(5400), lon1 = lon_rad(720);
    // The difference is a plain one, so a bearing of 359.999 would fail here although it points
    // north too.
    EXPECT_NEAR(degrees(ellipsoid_bearing(lat1, lon1, lat_rad(5460), lon_rad(720))), 0, 0.01);
    EXPECT_NEAR(degrees(ellipsoid_bearing(lat1, lon1, lat_rad(5340), lon_rad(720))), 180, 0.01);
    // One degree of latitude from the equator is close to 110.6 km.
    EXPECT_NEAR(ellipsoid_distance(lat1, lon1, lat_rad(5460), lon_rad(720)), 110600, 200);
}

struct text_case {
    // Chooses both the reading of the value and the form of the text. The two magnitude kinds
    // leave out the hemisphere letter, and 9 takes the value as plain minutes with no equator
    // subtracted.
    int kind;
    double value;
    const char* text;
};

TEST(position_texts, numbers_to_text) {
    // 1800 is 5400 - 1800 = 3600 minutes south, so 60:00,00S. The equator itself reads S and 10800
    // reads E, since N and W begin only above those numbers. In 3359.999 the minutes round to
    // 60,00 and carry, giving 56:00,00. NAN comes out as the number 0 does, the south pole.
    const std::vector<text_case> cases = {
        {position_latitude, 8730.5, "55:30,50N"},
        {position_latitude, 5400, "0:00,00S"},
        {position_latitude, 1800, "60:00,00S"},
        {position_longitude, 735, "12:15,00E"},
        {position_longitude, 21540, "1:00,00W"},
        {position_longitude, 10800, "180:00,00E"},
        {position_latitude_magnitude, 8730.5, "55:30,50"},
        {position_longitude_magnitude, 21540, "1:00,00"},
        {9, 3330.997, "55:31,00"},  // hundredths round up into the minutes
        {9, 3359.999, "56:00,00"},  // and minutes into the degrees
        {position_latitude, NAN, "90:00,00S"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
        EXPECT_EQ(position_text(c.kind, c.value), c.text);
    }
}

// A kind that is neither latitude nor longitude writes the value itself as
// minutes: no hemisphere rule (12000 is not taken as 160 degrees west), and a
// value past any position is cut to 10^7 minutes.
TEST(position_texts, other_kinds_write_the_minutes_themselves) {
    const std::vector<text_case> cases = {
        {9, 12000, "200:00,00"},
        {9, 6000.5, "100:00,50"},
        {9, 2e7, "166666:40,00"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.value));
        EXPECT_EQ(position_text(c.kind, c.value), c.text);
    }
}

TEST(position_texts, magnitude_and_letter) {
    // Used again for each call, so text left over from the one before would show.
    std::string text;
    // The last argument picks the axis: 0 for latitude, 1 for longitude.
    EXPECT_EQ(position_magnitude(8730.5, text, 0), 'N');
    EXPECT_EQ(text, "55:30,50");
    EXPECT_EQ(position_magnitude(5400, text, 0), 'S');
    EXPECT_EQ(text, "0:00,00");
    EXPECT_EQ(position_magnitude(21540, text, 1), 'W');
    EXPECT_EQ(text, "1:00,00");
    EXPECT_EQ(position_magnitude(10800, text, 1), 'E');
    EXPECT_EQ(text, "180:00,00");
}

struct parse_case {
    const char* typed;
    double minutes;
    // The text is changed in place: the separator before the decimals becomes a point, whether it
    // was a comma or a blank. Without decimals it stays as typed.
    const char* text_after;
};

TEST(position_texts, parse_typed_text) {
    // Degrees * 60 + minutes: "12 15 50" is 12 * 60 + 15.50 = 735.5. Text that does not begin with
    // a digit gives 0, an exponent is ignored, and large results stop at 32767: 600 degrees would
    // be 36000.
    const std::vector<parse_case> cases = {
        {"55:30,5", 3330.5, "55:30.5"},
        {"55:30,05", 3330.05, "55:30.05"},
        {"55:0,0", 3300, "55:0.0"},
        {"89:00,00", 5340, "89:00.00"},
        {"N55:30,00", 0, "N55:30,00"},
        {"", 0, ""},
        {"55", 3300, "55"},
        {"55:30", 3330, "55:30"},
        {"55::30", 3300, "55::30"},
        {"600:00,00", 32767, "600:00.00"},
        {"12 15 50", 735.5, "12 15.50"},
        {"55:30,5e3", 3330.5, "55:30.5e3"},
        {"99999999999:1", 32767, "99999999999:1"},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text = c.typed;
        EXPECT_DOUBLE_EQ(parse_position(text), c.minutes);
        EXPECT_EQ(text, c.text_after);
    }
}

// A part of a typed position may carry a sign after its separator, read as
// a whole number reads; the sum is held to -32768 .. 32767.
TEST(position_texts, parts_with_a_sign) {
    const std::vector<parse_case> cases = {
        {"10:-5", 595, "10:-5"},
        {"10:+5", 605, "10:+5"},
        {"0:-40000", -32768, "0:-40000"},
        {"0:-32000", -32000, "0:-32000"},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string text = c.typed;
        EXPECT_DOUBLE_EQ(parse_position(text), c.minutes);
        EXPECT_EQ(text, c.text_after);
    }
}

// A whole position text with its letter: north adds its minutes to 5400 and
// south takes them off; east is its minutes and west 21600 less them. The
// magnitude may reach the pole or the date line, not pass it; a letter of the
// other kind, or a text that does not begin and end its magnitude with a
// digit, is refused and leaves the number as it was.
TEST(position_texts, whole_texts_with_their_letter) {
    struct text_case {
        const char* text;
        int which;
        bool accepted;
        double number;
    };
    const std::vector<text_case> cases = {
        {"55:30,50N", position_latitude, true, 5400 + 55 * 60 + 30.5},
        {"55:30,50s", position_latitude, true, 5400 - (55 * 60 + 30.5)},
        {"90:00,00N", position_latitude, true, 10800},
        {"90:00,00S", position_latitude, true, 0},
        {"90:00,01N", position_latitude, false, 0},
        {"5N", position_latitude, true, 5400 + 300},
        {"12:15,00E", position_longitude, true, 12 * 60 + 15},
        {"12:15,00w", position_longitude, true, 21600 - (12 * 60 + 15)},
        {"180:00,00E", position_longitude, true, 10800},
        {"180:00,01E", position_longitude, false, 0},
        {"12:15,00N", position_longitude, false, 0},
        {"55:30,50E", position_latitude, false, 0},
        {"55:30,50X", position_latitude, false, 0},
        {":30,50N", position_latitude, false, 0},
        {"55:30,N", position_latitude, false, 0},
        {"N", position_latitude, false, 0},
        {"", position_longitude, false, 0},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.text);
        double number = -1;
        EXPECT_EQ(position_from_text(c.text, c.which, &number), c.accepted);
        EXPECT_NEAR(number, c.accepted ? c.number : -1, 1e-9);
    }
}

// Positions as users write them outside the program's fields (code page 865: 0xF8 is the degree
// sign). A case that is no position leaves the number as it was.
TEST(position_texts, positions_in_the_common_forms) {
    struct any_case {
        const char* text;
        int which;
        bool taken;
        double number;
    };
    const any_case cases[] = {
        {"55:40,00N", 0, true, 8740},
        {"55:40,00s", 0, true, 5400 - 3340},
        {"12:15,00W", 1, true, 21600 - 735},
        {"55\xF8"
         "40.0'N",
         0, true, 8740},
        {"55\xF8"
         "40,5'N",
         0, true, 8740.5},
        {"8\xF8 5' W", 1, true, 21600 - 485},
        {"55\xF8N", 0, true, 8700},
        {"55\xF8"
         "60.0'N",
         0, false, 0},
        {"91\xF8"
         "00.0'N",
         0, false, 0},
        {"55\xF8"
         "40.0'E",
         0, false, 0},
        {"\xF8"
         "40.0'N",
         0, false, 0},
        {"55.6667", 0, true, 5400 + 55.6667 * 60},
        {"-12.5", 0, true, 5400 - 750},
        {"-12.5", 1, true, 21600 - 750},
        {"+8", 1, true, 480},
        {"180", 1, true, 10800},
        {"-180", 1, true, 10800},
        {"90", 0, true, 10800},
        {"90.01", 0, false, 0},
        {"180.5", 1, false, 0},
        {"1e1", 0, false, 0},
        {"0x10", 0, false, 0},
        {"inf", 0, false, 0},
        {"nan", 1, false, 0},
        {"-12.5N", 0, false, 0},
        {"12.", 0, false, 0},
        {".5", 0, false, 0},
        {"1.2.3", 0, false, 0},
        {"", 0, false, 0},
        {"-", 0, false, 0},
    };
    for (const any_case& c : cases) {
        SCOPED_TRACE(c.text);
        double number = -1;
        EXPECT_EQ(position_from_any_text(c.text, c.which, &number), c.taken);
        if (c.taken) {
            EXPECT_NEAR(number, c.number, 1e-9);
        } else {
            EXPECT_EQ(number, -1);
        }
    }
}

TEST(position_texts, stored_numbers_read_safely) {
    // Unreadable, missing or non-finite text gives 0, and so does a magnitude of 1e9 or more.
    EXPECT_DOUBLE_EQ(position_number("08730.00"), 8730);
    EXPECT_DOUBLE_EQ(position_number(""), 0);
    EXPECT_DOUBLE_EQ(position_number("abc"), 0);
    EXPECT_DOUBLE_EQ(position_number("nan"), 0);
    EXPECT_DOUBLE_EQ(position_number("1e999"), 0);
    EXPECT_DOUBLE_EQ(position_number("1e308"), 0);  // radians would overflow
    EXPECT_DOUBLE_EQ(position_number("99999999999999999999"), 0);
    EXPECT_DOUBLE_EQ(position_number("-1000000000"), 0);
    EXPECT_DOUBLE_EQ(position_number("999999999"), 999999999);  // the last kept value
    EXPECT_DOUBLE_EQ(position_number("-5"), -5);
    EXPECT_DOUBLE_EQ(position_number(nullptr), 0);
}

// What position_number answers by its rules through strtod alone.
double number_by_strtod(const char* text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value) || std::fabs(value) >= 1e9) return 0;
    return value;
}

// Compares more strictly than EXPECT_DOUBLE_EQ, which allows a few units in the last place and
// takes -0.0 and 0.0 as equal; "-0.00" must give the negative zero.
uint64_t bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Stored positions are read without strtod; the number must be strtod's to
// the bit: every position text the program writes (0 to 21600 minutes in
// hundredths), wider and narrower texts, and near misses of the form.
TEST(position_texts, stored_numbers_are_strtods_to_the_bit) {
    char text[48];
    long mismatches = 0;
    auto same = [&](const char* t) {
        if (bits_of(position_number(t)) != bits_of(number_by_strtod(t))) {
            // Only the first four mismatches are printed, so that a broken reader does not flood
            // the log; the total is checked at the end.
            if (++mismatches < 5) ADD_FAILURE() << t;
        }
    };
    for (long hundredths = 0; hundredths <= 2160000; ++hundredths) {
        // Built from whole numbers, so no rounding enters the text: 873050 gives "08730.50".
        std::snprintf(text, sizeof text, "%05ld.%02ld", hundredths / 100, hundredths % 100);
        same(text);
    }
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937_64 random(865);
    // Three of the seven tails are empty, which keeps a good share of the texts in plain form. The
    // % 7 below must follow the length of this list.
    const char* const tails[] = {"", "", "", "0", " ", "x", "e3"};
    for (int i = 0; i < 500000; ++i) {
        // Up to 16 digits goes well past the limit of 1e9, where both readers must answer 0.
        int digits = 1 + static_cast<int>(random() % 16);
        // One text in ten gets a minus sign: the string is built from one or zero copies of it.
        std::string t(random() % 10 == 0 ? 1 : 0, '-');
        for (int d = 0; d < digits; ++d)
            t += static_cast<char>('0' + random() % 10);
        // One in eight has a comma, at which strtod stops, so the digits after it must not count.
        t += random() % 8 == 0 ? "," : ".";
        int fraction = static_cast<int>(random() % 4);
        for (int d = 0; d < fraction; ++d)
            t += static_cast<char>('0' + random() % 10);
        t += tails[random() % 7];
        same(t.c_str());
    }
    EXPECT_EQ(mismatches, 0);
}

struct distance_case {
    const char* metres;
    // With both formats null the number is returned alone.
    const char* metre_format;
    const char* mile_format;
    bool in_metres;
    const char* text;
};

TEST(distance_texts, metres_and_miles) {
    // The metre format takes the distance as text (%s), the mile format as a double (%.2lf), so
    // the two cannot be exchanged.
    const char* metre_line = "\r\n\nFundene ting og sager inden for %s meter\r\n";
    // \x9B is "ø" in code page 865. The escape ends there only because "m" is not a hexadecimal
    // digit.
    const char* mile_line = "\r\n\nFundene ting og sager inden for %.2lf s\x9Bmil\r\n";
    // 1234 / 1852 = 0.666, shown as 0,67 with a decimal comma. Empty text counts as 0.
    const std::vector<distance_case> cases = {
        {"1852", nullptr, nullptr, true, "1852"},
        {"1852", nullptr, nullptr, false, "1,00"},
        {"1234", nullptr, nullptr, false, "0,67"},
        {"2000160", nullptr, nullptr, false, "1080,00"},
        {"", nullptr, nullptr, false, "0,00"},
        {"500", metre_line, mile_line, true, "\r\n\nFundene ting og sager inden for 500 meter\r\n"},
        {"3704", metre_line, mile_line, false,
         "\r\n\nFundene ting og sager inden for 2,00 s\x9Bmil\r\n"},
    };
    for (const distance_case& c : cases) {
        SCOPED_TRACE(c.metres);
        EXPECT_EQ(format_distance(c.metres, c.metre_format, c.mile_format, c.in_metres), c.text);
    }
}

}  // namespace

}  // namespace marlune
