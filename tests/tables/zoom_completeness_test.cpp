// The zoom against an independent geodesic library on the program's ellipsoid (International
// 1924: a = 6378388 m, f = 1/297): around seeded random centres all over the earth, with radii
// up to 200 km, every site that the library puts inside the radius is found and none beyond it.
// The program's distance is an approximation of the geodesic (within 0.05 % at these radii,
// tests/geo): sites within that margin of the radius may fall either way.
#include <gtest/gtest.h>
#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "table_fixture.h"
#include "tables/position_array.h"
#include "tables/search.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"

namespace marlune {

namespace {

const GeographicLib::Geodesic& international_geodesic() {
    static const GeographicLib::Geodesic geodesic(6378388.0, 1 / 297.0);
    return geodesic;
}

// A position as the tables store it: position numbers to the hundredth of a minute.
struct stored_position {
    double lat, lon;
};

stored_position stored(double lat_degrees, double lon_degrees) {
    double lat = std::round((5400 + lat_degrees * 60) * 100) / 100;
    double lon = std::round(std::fmod(lon_degrees + 720, 360) * 60 * 100) / 100;
    return {lat, lon >= 21600 ? lon - 21600 : lon};
}

double degrees_of_latitude(double number) {
    return (number - 5400) / 60;
}
double degrees_of_longitude(double number) {
    return number > 10800 ? (number - 21600) / 60 : number / 60;
}

double geodesic_metres(stored_position from, stored_position to) {
    double metres = 0;
    international_geodesic().Inverse(degrees_of_latitude(from.lat), degrees_of_longitude(from.lon),
                                     degrees_of_latitude(to.lat), degrees_of_longitude(to.lon),
                                     metres);
    return metres;
}

// Where the centres lie: the places where a box goes wrong first.
struct region {
    const char* what;
    double lat_low, lat_high, lon_low, lon_high;  // degrees
};
const region k_regions[] = {
    {"on the equator", -0.5, 0.5, -180, 180},
    {"tropics, both hemispheres", -25, 25, -180, 180},
    {"southern mid-latitudes", -60, -20, -180, 180},
    {"northern mid-latitudes", 20, 60, -180, 180},
    {"high latitudes, near the poles", -88, -70, -180, 180},
    {"high latitudes, near the poles", 70, 88, -180, 180},
    {"across 180 degrees", -70, 70, 178.5, 181.5},
    {"across 0 degrees", -70, 70, -1.5, 1.5},
};

struct centre_case {
    std::string what;
    stored_position centre;
    int32_t radius;
};

struct planted_site {
    std::string name;
    stored_position at;
};

class zoom_completeness_test : public table_fixture {
  protected:
    void TearDown() override {
        keep_position_arrays(false);
        table_fixture::TearDown();
    }

    // Sites around a centre: most near the circle (where a box too small loses them), some
    // anywhere up to half a radius beyond it.
    void plant_around(const centre_case& c, std::mt19937& random) {
        std::uniform_real_distribution<double> azimuth(-180, 180);
        std::uniform_real_distribution<double> near_circle(0.97, 1.03);
        std::uniform_real_distribution<double> anywhere(0, 1.5);
        for (int i = 0; i < 40; ++i) {
            const double metres = c.radius * (i < 30 ? near_circle(random) : anywhere(random));
            double lat = 0, lon = 0;
            international_geodesic().Direct(degrees_of_latitude(c.centre.lat),
                                            degrees_of_longitude(c.centre.lon), azimuth(random),
                                            metres, lat, lon);
            plant(stored(lat, lon));
        }
    }

    void plant(stored_position at) {
        char name[16];
        std::snprintf(name, sizeof name, "S%zu", sites.size());
        sites.push_back({name, at});
    }

    // Adds the planted sites in one change of the table (one flush, not one for each).
    void add_planted() {
        store_handle* store = table_layer().base[code_site].store;
        for (const planted_site& s : sites) {
            std::vector<std::string> values(site_field_count);
            values[sf_name] = s.name;
            values[sf_latitude] = position_text_of(s.at.lat);
            values[sf_longitude] = position_text_of(s.at.lon);
            std::vector<const char*> array;
            for (const std::string& v : values)
                array.push_back(v.c_str());
            array.push_back(nullptr);
            ASSERT_EQ(rec_add(store, nullptr, array.data()), store_outcome::done);
        }
        ASSERT_EQ(store_flush(store), store_outcome::done);
    }

    static std::string position_text_of(double number) {
        char text[32];
        std::snprintf(text, sizeof text, "%08.2lf", number);
        return text;
    }

    // The names the zoom finds around a centre; the program's zoom table and the rows of a
    // single search must agree.
    std::set<std::string> found_around(const centre_case& c) {
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(zoom_rows(c.centre.lat, c.centre.lon, c.radius, all_site_codes, "", code_site,
                            true, &rows),
                  store_outcome::done);
        std::set<std::string> names;
        for (const auto& row : rows)
            names.insert(row[sf_name]);
        const int count =
            zoom_search(c.centre.lat, c.centre.lon, c.radius, all_site_codes, "", code_site, true);
        EXPECT_EQ(count, static_cast<int>(rows.size()));
        EXPECT_EQ(this->rows(table_layer().zoom_store, "afstand"), rows);
        drop_zoom_table(code_site);
        return names;
    }

    std::vector<planted_site> sites;
};

TEST_F(zoom_completeness_test, every_site_inside_the_radius_is_found_and_none_beyond) {
    std::mt19937 random(20270103);
    std::vector<centre_case> centres;
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int32_t> radius(500, 200000);
    for (const region& r : k_regions) {
        for (int i = 0; i < 12; ++i) {
            const double lat = r.lat_low + (r.lat_high - r.lat_low) * unit(random);
            const double lon = r.lon_low + (r.lon_high - r.lon_low) * unit(random);
            centres.push_back({r.what, stored(lat, lon), radius(random)});
        }
    }
    for (const centre_case& c : centres)
        plant_around(c, random);
    add_planted();

    for (bool arrays : {false, true}) {
        // The walk of the index, and of the position array the program keeps.
        keep_position_arrays(arrays);
        SCOPED_TRACE(arrays ? "through the position array" : "through the index");
        for (const centre_case& c : centres) {
            SCOPED_TRACE(c.what + ": centre " + std::to_string(c.centre.lat) + " " +
                         std::to_string(c.centre.lon) + ", radius " + std::to_string(c.radius));
            const std::set<std::string> found = found_around(c);
            const double margin = c.radius * 0.0005 + 1;
            for (const planted_site& s : sites) {
                const double metres = geodesic_metres(c.centre, s.at);
                const bool is_found = found.count(s.name) != 0;
                if (metres <= c.radius - margin) {
                    EXPECT_TRUE(is_found) << s.name << " at " << metres << " m";
                } else if (metres > c.radius + margin) {
                    EXPECT_FALSE(is_found) << s.name << " at " << metres << " m";
                }
            }
        }
    }
}

// Two places of a worldwide gazetteer that a box made at the north edge with 1852 m to the
// minute left out: one due east of a southern centre, where the north edge is the edge nearer
// the equator, and one to the south-south-east near the tropic, where a minute of latitude is
// shorter than 1852 m. The distances are the program's own.
TEST_F(zoom_completeness_test, places_the_narrow_box_left_out_are_found) {
    struct named_case {
        const char* place;
        stored_position centre;  // 22:54,00S 43:12,00W and 20:16,21N 98:53,48W
        stored_position at;
        const char* afstd;
    };
    const named_case cases[] = {
        {"Iguaba Grande", {5400 - 1374, 21600 - 2592}, {4029.65, 19066.27}, "00099892"},
        {"Magdalena Atlicpac", {5400 + 1216.21, 21600 - 5933.48}, {6562.14, 15663.04}, "00099947"},
    };
    for (const named_case& c : cases)
        add_site(c.place, c.at.lat, c.at.lon);
    for (const named_case& c : cases) {
        SCOPED_TRACE(c.place);
        std::vector<std::vector<std::string>> rows;
        ASSERT_EQ(zoom_rows(c.centre.lat, c.centre.lon, 100000, all_site_codes, "", code_site, true,
                            &rows),
                  store_outcome::done);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][sf_name], c.place);
        EXPECT_EQ(rows[0][sf_distance], c.afstd);
    }
}

}  // namespace

}  // namespace marlune
