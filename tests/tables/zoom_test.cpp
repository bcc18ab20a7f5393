#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "store/file_io.h"
#include "table_fixture.h"
#include "tables/position_array.h"
#include "tables/search.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"
#include "tests/damaged_record.h"

namespace marlune {

namespace {

TEST(zoom_box, numbers_of_the_box) {
    // The box holds what is nearer than the radius and a metre. A minute of
    // latitude is shortest at the equator, b^2 / a * pi / 10800 = 1842.925 m:
    // 10001 m give 5.4267 minutes, rounded outward to the hundredth.
    zoom_box_result box = zoom_box(8700, 10000);
    EXPECT_STREQ(box.north, "08705.43");
    EXPECT_STREQ(box.south, "08694.57");
    // The north edge, 55 05.4267' N, has the reduced latitude
    // atan(b / a * tan 55.09045) and the parallel radius a cos of it,
    // 3658.5 km: 10001 m there are 9.3975 minutes of longitude.
    EXPECT_NEAR(box.half_width, 9.3975, 0.0005);
    EXPECT_FALSE(box.every_longitude);

    box = zoom_box(8700, 500);  // 501 m: 0.2719 minutes
    EXPECT_STREQ(box.north, "08700.28");
    EXPECT_STREQ(box.south, "08699.72");
}

// A centre and radius with longitudes that must fall inside and outside the window made from them.
struct window_case {
    const char* what;
    double latitude, longitude;
    int radius;
    std::vector<double> inside, outside;
};

TEST(zoom_box, longitude_windows) {
    const std::vector<window_case> cases = {
        {"plain", 8700, 720, 10000, {710.61, 720, 729.39}, {710.5, 730, 21590}},
        {"east of the seam wraps", 8700, 2, 10000, {21595, 21599, 0, 2, 11}, {12, 21580, 10800}},
        {"west of the seam wraps", 8700, 21598, 10000, {21590, 21599, 0, 7}, {8, 21580}},
        {"reaching the north pole: every longitude", 10798, 720, 5000, {0, 5000, 15000, 21599}, {}},
        {"reaching the south pole: every longitude", 2, 720, 5000, {0, 10800, 21599}, {}},
        {"half-width of a hemisphere: every longitude", 10700, 720, 1000000, {0, 11000, 21599}, {}},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.what);
        zoom_box_result box = zoom_box(c.latitude, c.radius);
        longitude_window window = make_longitude_window(box, c.longitude);
        for (double lon : c.inside)
            EXPECT_TRUE(in_longitude_window(window, lon)) << lon;
        for (double lon : c.outside)
            EXPECT_FALSE(in_longitude_window(window, lon)) << lon;
    }
}

class zoom_test : public table_fixture {
  protected:
    // A point at a distance (metres) due north of the centre (8700, 720).
    static double north_of_centre(double metres) { return 8700 + metres / 1855.47; }
    static std::vector<std::vector<std::string>> zoom_rows() {
        return rows(table_layer().zoom_store, "afstand");
    }
    // Makes the site's record unreadable, with the tables closed meanwhile and open again
    // afterwards.
    static void damage_site_record(const char* name) {
        close_tables();
        damage_record("FULLOBJK.DB", name);
        open_tables();
    }
};

TEST_F(zoom_test, distance_texts_in_metres_and_miles_sort_by_distance) {
    // 148 m, 1206 m and 1243 m due north: unpadded, "148" would sort last.
    add_site("Fjern", 8700.67, 720);
    add_site("Naer", 8700.08, 720);
    add_site("Mellem", 8700.65, 720);
    for (bool metres : {true, false}) {
        SCOPED_TRACE(metres);
        EXPECT_EQ(zoom_search(8700, 720, 1852, all_site_codes, "", code_site, metres), 3);
        auto found = zoom_rows();
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0][sf_name], "Naer");
        EXPECT_EQ(found[1][sf_name], "Mellem");
        EXPECT_EQ(found[2][sf_name], "Fjern");
        EXPECT_EQ(found[0][sf_distance], metres ? "00000148" : "00000.08");
        EXPECT_EQ(found[1][sf_distance], metres ? "00001206" : "00000.65");
        EXPECT_EQ(found[2][sf_distance], metres ? "00001243" : "00000.67");
        EXPECT_EQ(found[2][sf_bearing], "0");
        // The record buffer holds the trimmed distance.
        table_op(op_first, 0, code_site_zoom, nullptr, table_options{});
        table_op(op_read_current, 0, code_site_zoom, nullptr, table_options{});
        EXPECT_STREQ(site_record().distance, metres ? "148" : "0.08");
        EXPECT_STREQ(site_record().bearing, "0");
        EXPECT_EQ(drop_zoom_table(code_site), store_outcome::done);
        EXPECT_FALSE(std::filesystem::exists(table_layer().zoom_names[code_site] + ".DB"));
    }
    EXPECT_EQ(ui.status_toggles % 2, 0);
}

TEST_F(zoom_test, radius_decides_inside_the_box) {
    // 400 m is 0.2156 minutes, but positions are stored with two decimals, so the site really lies
    // at 8700.22, some 8 m farther out. Tests near the radius must leave room for this rounding.
    add_site("Inde", north_of_centre(400), 720);
    // 600 m away on the diagonal, inside the box's corner.
    add_site("Hjoerne", 8700 + 424.0 / 1855.47,
             720 + 424.0 / 1852 / std::cos(55 * geo::k_pi / 180));
    // Hjoerne is 424 m north and 424 m east, each less than 500, so the box lets it in. The
    // distance itself, 424 times the square root of 2, is 600 m, and the radius test must turn it
    // away.
    EXPECT_EQ(zoom_search(8700, 720, 500, all_site_codes, "", code_site, true), 1);
    EXPECT_EQ(zoom_rows()[0][sf_name], "Inde");
    drop_zoom_table(code_site);
}

// The radius takes in every record whose distance, cut to whole metres, is at
// most the radius. Due north of (8700, 720) one minute is 1855.47 m and one
// degree 111335.87 m, so a radius of 1855 (111335) reaches the record there
// and one metre less does not.
TEST_F(zoom_test, a_record_at_the_radius_in_whole_metres_is_found) {
    add_site("Minut", 8701, 720);
    add_site("Grad", 8760, 720);
    struct edge_case {
        int radius;
        std::vector<std::string> found;
    };
    const std::vector<edge_case> cases = {
        {1854, {}},
        {1855, {"Minut"}},
        {111334, {"Minut"}},
        {111335, {"Minut", "Grad"}},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.radius);
        EXPECT_EQ(zoom_search(8700, 720, c.radius, all_site_codes, "", code_site, true),
                  static_cast<int>(c.found.size()));
        std::vector<std::string> names;
        for (const auto& row : zoom_rows())
            names.push_back(row[sf_name]);
        EXPECT_EQ(names, c.found);
        drop_zoom_table(code_site);
    }
}

TEST_F(zoom_test, types_and_text_filter) {
    add_site("Vrag1", 8700.1, 720,
             "Bj\x91"
             "rget vrag",
             "Et VRAG p\x86 bunden");
    add_site("Vrag2", 8700.2, 720, "Naturdyk", "Gammelt Vrag");
    // The description is split after \x91 because the b that follows is a hexadecimal digit and
    // would be read as part of the escape.
    add_site("Sten", 8700.3, 720, "Naturdyk",
             "Store sten ved \x91"
             "blet");
    struct filter_case {
        const char* codes;
        const char* text;
        int found;
    };
    // Type and text must both fit: d1 alone finds two sites and vrag alone two, but together they
    // find one. An empty code list finds nothing here, since each of these sites has a type.
    // Capitals make no difference to the text.
    const std::vector<filter_case> cases = {
        {all_site_codes, "", 3},
        {"d1", "", 2},
        {"", "", 0},
        {"b1", "", 1},
        {all_site_codes, "vrag", 2},
        {"d1", "vrag", 1},
        {all_site_codes,
         "\x92"
         "BLET",
         1},  // Danish letters too
        {all_site_codes, "koral", 0},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(std::string(c.codes) + "/" + c.text);
        EXPECT_EQ(zoom_search(8700, 720, 5000, c.codes, c.text, code_site, false), c.found);
        drop_zoom_table(code_site);
    }
}

// Types as a site database from another diver may hold them: written as stored, past the
// caption conversion of the record buffers.
TEST_F(zoom_test, the_type_test_matches_whole_codes_only) {
    store_handle* sites = table_layer().base[code_site].store;
    index_handle* navn = index_find(sites, "navn");
    struct stored {
        const char* name;
        const char* posi1;
        const char* type;
    };
    const stored records[] = {
        {"Kant", "08700.10", "1v"},  // straddles v1|v2
        {"Hel", "08700.20", "v2"},
        {"Uden", "08700.30", ""},
        {"Halv", "08700.40", "v"},
    };
    for (const stored& r : records) {
        const char* values[] = {r.name, r.posi1, "00720.00", "", "", "",
                                "",     "",      r.type,     "", "", nullptr};
        ASSERT_EQ(rec_add(sites, navn, values), store_outcome::done);
    }
    ASSERT_EQ(store_flush(sites), store_outcome::done);
    EXPECT_EQ(zoom_search(8700, 720, 5000, "v1v2", "", code_site, true), 2);
    std::vector<std::string> names;
    for (const auto& row : zoom_rows())
        names.push_back(row[sf_name]);
    EXPECT_EQ(names, (std::vector<std::string>{"Hel", "Uden"}));
    drop_zoom_table(code_site);
}

TEST_F(zoom_test, harbours_across_the_seam) {
    add_harbour("Vest", 8700, 21595);  // 5 minutes west of Greenwich
    add_harbour("Oest", 8700, 8);
    add_harbour("Langt", 8700, 21500);
    EXPECT_EQ(zoom_search(8700, 2, 10000, all_harbour_codes, "", code_harbour, false), 2);
    auto found = rows(table_layer().zoom_store, "afstand");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0][hf_name], "Oest");
    EXPECT_EQ(found[1][hf_name], "Vest");
    drop_zoom_table(code_harbour);
}

TEST_F(zoom_test, esc_ends_the_search_with_what_was_found) {
    for (int i = 0; i < 30; ++i)
        add_site(std::string("S").append(std::to_string(i)).c_str(), 8700 + i * 0.01, 720);
    // All 30 sites lie within the radius, so the stop alone explains the count of 11. The hits
    // made before it stay in the zoom table and can be read as usual.
    ui.esc_after = 10;
    EXPECT_EQ(zoom_search(8700, 720, 50000, all_site_codes, "", code_site, false), 11);
    EXPECT_EQ(zoom_rows().size(), 11u);
    drop_zoom_table(code_site);
}

TEST_F(zoom_test, zoom_table_that_cannot_be_made_leaves_nothing) {
    add_site("S", 8700, 720);
    table_layer().zoom_names[code_site] = "missing_dir/OTMP0001";
    EXPECT_EQ(zoom_search(8700, 720, 5000, all_site_codes, "", code_site, false), 0);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Ikke plads p\x86 disk"});
    EXPECT_EQ(table_layer().zoom_store, nullptr);
    EXPECT_FALSE(std::filesystem::exists("missing_dir"));

    // A zoom table of that name still open: the open one is kept intact.
    make_zoom_names("", 77);
    ASSERT_EQ(zoom_search(8700, 720, 5000, all_site_codes, "", code_site, false), 1);
    store_handle* first = table_layer().zoom_store;
    EXPECT_EQ(zoom_search(8700, 720, 5000, all_site_codes, "", code_site, false), 0);
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(table_layer().zoom_store, first);
    EXPECT_EQ(zoom_rows().size(), 1u);
    drop_zoom_table(code_site);
}

// Closing deletes the files of the zoom names once a zoom table was made under them, and
// not before: a session that only reads (or searches without a zoom table) has none of its own.
TEST_F(zoom_test, closing_deletes_the_zoom_files_only_after_a_zoom_table_was_made) {
    add_site("S", 8700, 720);
    const std::string name = table_layer().zoom_names[code_harbour] + ".DB";
    auto plant = [&] { std::ofstream(name) << "x"; };
    plant();
    std::vector<std::vector<std::string>> found;
    ASSERT_EQ(marlune::zoom_rows(8700, 720, 5000, all_site_codes, "", code_site, true, &found),
              store_outcome::done);
    EXPECT_EQ(found.size(), 1u);
    close_tables();
    EXPECT_TRUE(std::filesystem::exists(name));

    open_table(code_site);
    EXPECT_NE(table_store(code_site), nullptr);
    EXPECT_EQ(table_store(code_harbour), nullptr);
    EXPECT_EQ(table_store(code_info), nullptr);
    ASSERT_EQ(zoom_search(8700, 720, 5000, all_site_codes, "", code_site, false), 1);
    drop_zoom_table(code_site);
    plant();
    close_tables();
    EXPECT_FALSE(std::filesystem::exists(name));
    open_tables();
}

TEST_F(zoom_test, bad_code_ends_the_program) {
    EXPECT_EQ(zoom_search(8700, 720, 5000, "", "", code_harbour_zoom, false), 0);
    EXPECT_EQ(ui.fatal_codes, std::vector<int>{fatal_no_database});
    EXPECT_EQ(drop_zoom_table(static_cast<table_code>(7)), store_outcome::failed);
}

// The zoom search against a scan of every record with the same formulas.
TEST_F(zoom_test, randomised_against_brute_force) {
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> lat(8670, 8865), lon(480, 900);
    struct site {
        std::string name, posi1, posi2, type;
        int order;
    };
    std::vector<site> sites;
    const char* types[] = {"v1", "d1", "b1", "a1"};
    // \x91 is the code-page-865 æ; the "r" after it ends the escape.
    const char* captions[] = {"Sikker pos.", "Naturdyk", "Bj\x91rget vrag", "Andet"};
    for (int i = 0; i < 1500; ++i) {
        // Coarse positions make equal distances likely, so ties are checked too.
        double la = std::round(lat(random) * 10) / 10, lo = std::round(lon(random) * 10) / 10;
        int t = static_cast<int>(random() % 4);
        std::string name = "Site " + std::to_string(i);
        add_site(name.c_str(), la, lo, captions[t]);
        char p1[16], p2[16];
        std::snprintf(p1, sizeof p1, "%08.2lf", la);
        std::snprintf(p2, sizeof p2, "%08.2lf", lo);
        sites.push_back({name, p1, p2, types[t], i});
    }
    // The index order the search walks: latitude text, then file order.
    std::stable_sort(sites.begin(), sites.end(),
                     [](const site& a, const site& b) { return a.posi1 < b.posi1; });
    for (int round = 0; round < 12; ++round) {
        double clat = lat(random), clon = lon(random);
        int radius = 1852 + static_cast<int>(random() % 40000);
        bool metres = round % 2 == 0;
        const char* codes = round % 3 == 0 ? "d1b1" : all_site_codes;
        SCOPED_TRACE("round " + std::to_string(round));

        std::vector<std::pair<std::string, std::vector<std::string>>> expected;
        double la0 = latitude_radians(clat), lo0 = longitude_radians(clon);
        for (const site& s : sites) {
            if (std::string(codes).find(s.type) == std::string::npos) continue;
            double exact =
                ellipsoid_distance(la0, lo0, latitude_radians(position_number(s.posi1.c_str())),
                                   longitude_radians(position_number(s.posi2.c_str())));
            // Inside while the whole metres are at most the radius: below radius + 1 m.
            if (exact >= radius + 1.0) continue;
            long m = static_cast<long>(std::floor(exact));
            char d[32];
            if (metres) {
                std::snprintf(d, sizeof d, "%ld", m);
            } else {
                std::snprintf(d, sizeof d, "%.2lf", m * geo::k_miles_per_metre);
            }
            pad_number(d);
            std::string b = bearing_text(la0, lo0, s.posi1.c_str(), s.posi2.c_str());
            expected.push_back({d, {s.name, d, b}});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        int count = zoom_search(clat, clon, radius, codes, "", code_site, metres);
        ASSERT_EQ(count, static_cast<int>(expected.size()));
        auto found = zoom_rows();
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i) {
            std::vector<std::string> got = {found[i][sf_name], found[i][sf_distance],
                                            found[i][sf_bearing]};
            EXPECT_EQ(got, expected[i].second) << "row " << i;
        }
        drop_zoom_table(code_site);
    }
}

// The zoom reads records through the record file's view and tests them on
// their stored bytes; with a fault hook set it reads every record through the
// file instead. Both give the same zoom table (records, distances, bearings,
// order) after random adds, updates and deletes.
TEST_F(zoom_test, the_view_and_the_file_give_the_same_zoom) {
    std::mt19937 random(2601);
    std::uniform_real_distribution<double> lat(8670, 8865), lon(480, 900);
    const char* captions[] = {"Sikker pos.", "Naturdyk", "Bj\x91rget vrag", "Andet"};
    const char* words[] = {"sand", "sten", "VRAG", "tang", ""};
    for (int i = 0; i < 1200; ++i) {
        std::string name = "Sted " + std::to_string(i);
        add_site(name.c_str(), lat(random), lon(random), captions[random() % 4],
                 words[random() % 5]);
    }
    store_handle* store = table_layer().base[code_site].store;
    index_handle* physical = index_find(store, "Physical Index");
    int fields = store_field_count(store);
    std::vector<char*> values(static_cast<size_t>(fields) + 1);
    static char buffer[40000];
    for (store_status r = cur_first(store, physical); r.on_record();) {
        unsigned dice = random() % 6;
        if (dice == 0) {
            ASSERT_EQ(rec_delete(store, physical), store_outcome::done);
            // The Physical Index moved on to the next record, or past the last.
            int32_t position = 0;
            r = rec_position(store, physical, &position).on_record()
                    ? store_status()
                    : store_status(store_outcome::after_last);
            continue;
        }
        if (dice == 1) {
            ASSERT_EQ(rec_read(store, physical, values.data(), buffer, sizeof buffer),
                      store_outcome::done);
            char moved[16];
            std::snprintf(moved, sizeof moved, "%08.2lf", lat(random));
            values[sf_latitude] = moved;
            std::string longer = std::string(values[sf_description]) + " og mere sand";
            values[sf_description] = longer.data();
            ASSERT_EQ(rec_update(store, physical, values.data()), store_outcome::done);
        }
        r = cur_next(store, physical);
    }
    long file_reads = 0;
    auto through_file = [&file_reads](file_op op, file_id, size_t count) -> long {
        if (op == file_op::read) ++file_reads;
        return static_cast<long>(count);
    };
    long hits = 0;
    for (int round = 0; round < 10; ++round) {
        double clat = lat(random), clon = lon(random);
        int radius = 20000 + static_cast<int>(random() % 40000);
        const char* codes = round % 3 == 0 ? "d1b1" : all_site_codes;
        const char* text = round % 4 == 1 ? "sand" : "";
        SCOPED_TRACE("round " + std::to_string(round));
        int viewed = zoom_search(clat, clon, radius, codes, text, code_site, round % 2 == 0);
        auto by_view = zoom_rows();
        drop_zoom_table(code_site);
        long reads_before = file_reads;
        file_set_fault_hook(through_file);
        int read = zoom_search(clat, clon, radius, codes, text, code_site, round % 2 == 0);
        file_set_fault_hook(nullptr);
        auto by_file = zoom_rows();
        drop_zoom_table(code_site);
        EXPECT_GT(file_reads, reads_before);
        EXPECT_EQ(viewed, read);
        EXPECT_EQ(by_view, by_file);
        hits += viewed;
    }
    EXPECT_GT(hits, 100);  // the rounds compare real hits, not empty tables
}

}  // namespace

namespace {

// The rows a search gives without the zoom table are the zoom table's rows in
// its order, ties of equal distance texts included (nautical miles in steps
// of 0.01 make many).
TEST_F(zoom_test, rows_without_the_zoom_table_are_the_zoom_tables) {
    std::mt19937 random(77);
    std::uniform_real_distribution<double> lat(8680, 8740), lon(640, 760);
    const char* captions[] = {"Naturdyk", "Andet", "Sikker pos."};
    for (int i = 0; i < 800; ++i) {
        add_site(std::string("Sted ").append(std::to_string(i)).c_str(),
                 std::round(lat(random) * 5) / 5, std::round(lon(random) * 5) / 5,
                 captions[random() % 3], i % 3 == 0 ? "sand" : "");
    }
    long rows_seen = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const double clat = lat(random), clon = lon(random);
        const int radius = 25000 + static_cast<int>(random() % 40000);
        const bool metres = round % 2 == 0;
        const char* text = round % 3 == 1 ? "sand" : "";
        const char* codes = round % 4 == 3 ? "d1" : all_site_codes;
        const int count = zoom_search(clat, clon, radius, codes, text, code_site, metres);
        const auto table = zoom_rows();
        drop_zoom_table(code_site);
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(marlune::zoom_rows(clat, clon, radius, codes, text, code_site, metres, &rows),
                  store_outcome::done);
        EXPECT_EQ(static_cast<int>(rows.size()), count);
        EXPECT_EQ(rows, table);
        rows_seen += count;
    }
    EXPECT_GT(rows_seen, 200);
}

TEST_F(zoom_test, position_search_runs_the_zoom_only_for_a_radius_above_zero) {
    add_site("Midt", 8700, 720);  // at the centre itself: 0 m
    add_site("Nord", north_of_centre(400), 720);
    position_question q;
    q.latitude = 8700;
    q.longitude = 720;
    q.codes = all_site_codes;
    q.code = code_site;
    for (long radius : {0L, -5L}) {
        q.radius = radius;
        EXPECT_EQ(position_search(q), 0) << radius;
        EXPECT_EQ(table_layer().zoom_store, nullptr) << "no zoom table for radius " << radius;
    }
    q.radius = 1000;
    q.text = nullptr;
    EXPECT_EQ(position_search(q), 2);
    ASSERT_NE(table_layer().zoom_store, nullptr);
    EXPECT_EQ(zoom_rows()[0][sf_name], "Midt");
    drop_zoom_table(code_site);
    q.radius = 5000000000L;  // beyond a 32-bit radius: held, never wrapped to a negative one
    EXPECT_EQ(position_search(q), 2);
    drop_zoom_table(code_site);
}

// A record the walk cannot read (its length word runs past the end of the
// file) ends the search with what was found, tells the user and counts as
// an incomplete search; a complete one counts as complete.
TEST_F(zoom_test, a_walk_that_stops_on_a_damaged_record_is_told) {
    for (int i = 0; i < 30; ++i)
        add_site(std::string("S").append(std::to_string(10 + i)).c_str(), 8700 + i * 0.01, 720);
    ASSERT_EQ(zoom_search(8700, 720, 50000, all_site_codes, "", code_site, true), 30);
    EXPECT_TRUE(zoom_search_complete());
    drop_zoom_table(code_site);

    damage_site_record("S25");
    ui.messages.clear();
    EXPECT_EQ(zoom_search(8700, 720, 50000, all_site_codes, "", code_site, true), 15);
    EXPECT_FALSE(zoom_search_complete());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"FULLOBJK er beskadiget"});
    drop_zoom_table(code_site);
}

// The walks' results by name: through the box, stopped by Esc or the visitor
// with what was found so far, failed about the searched table (the rows' walk
// tells the user, the visitor's walk leaves that to its caller).
TEST_F(zoom_test, every_walk_says_how_it_ended) {
    for (int i = 0; i < 30; ++i)
        add_site(std::string("S").append(std::to_string(10 + i)).c_str(), 8700 + i * 0.01, 720);
    store_handle* sites = table_layer().base[code_site].store;
    std::vector<std::vector<std::string>> rows;
    int visited = 0;
    auto count_all = [&](char**, long) { return ++visited > 0; };
    auto walk_sites = [&](store_handle* table, const zoom_visitor& visit) {
        visited = 0;
        return zoom_walk(table, code_site, 8700, 720, 50000, all_site_codes, "", visit);
    };
    auto site_rows = [&] {
        return marlune::zoom_rows(8700, 720, 50000, all_site_codes, "", code_site, true, &rows);
    };

    // A program's walk through the kept array, and one of a program that searches once.
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "array kept" : "searched once");
        keep_position_arrays(kept);
        ui.esc_after = -1;
        EXPECT_EQ(walk_sites(sites, count_all), store_status());
        EXPECT_EQ(visited, 30);
        EXPECT_EQ(walk_sites(sites, [&](char**, long) { return ++visited < 4; }),
                  store_outcome::stopped);
        EXPECT_EQ(visited, 4);
        ui.polls = 0;
        ui.esc_after = 10;
        EXPECT_EQ(walk_sites(sites, count_all), store_status(store_outcome::stopped));
        EXPECT_EQ(visited, 11);
    }
    ui.polls = 0;
    const store_status stopped = site_rows();
    EXPECT_TRUE(stopped.stopped() && !stopped.ok() && !stopped.failed()) << stopped;
    EXPECT_EQ(rows.size(), 11u);
    ui.esc_after = -1;

    position_question question;
    question.latitude = 8700;
    question.longitude = 720;
    question.codes = all_site_codes;
    question.code = code_site;
    question.radius = 0;
    EXPECT_EQ(position_search_rows(question, &rows), store_status());
    EXPECT_TRUE(rows.empty());
    question.radius = 50000;
    EXPECT_EQ(position_search_rows(question, &rows), store_status());
    EXPECT_EQ(rows.size(), 30u);

    EXPECT_EQ(walk_sites(nullptr, count_all),
              store_status::failure(store_err_not_store, code_site));
    EXPECT_EQ(visited, 0);

    damage_site_record("S25");
    sites = table_layer().base[code_site].store;
    ui.messages.clear();
    const store_status failed = walk_sites(sites, count_all);
    EXPECT_TRUE(failed.failed() && failed.error() != store_ok) << failed;
    EXPECT_EQ(failed.table(), code_site);
    EXPECT_EQ(visited, 15);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(site_rows(), failed);
    // A program that keeps arrays gets none of a damaged table and walks the index.
    keep_position_arrays(true);
    const store_status failed_walk = walk_sites(sites, count_all);
    EXPECT_TRUE(failed_walk.failed() && failed_walk.error() != store_ok) << failed_walk;
    EXPECT_EQ(visited, 15);
    ui.polls = 0;
    ui.esc_after = 5;
    EXPECT_EQ(walk_sites(sites, count_all), store_outcome::stopped);
    EXPECT_EQ(visited, 6);
    ui.esc_after = -1;
    keep_position_arrays(false);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"FULLOBJK er beskadiget"});
    EXPECT_EQ(position_search_rows(question, &rows), failed);
}

// A record file cut short leaves index entries past its end: the search
// ends with the hits before the first of them and tells the user, as for a
// damaged record.
TEST_F(zoom_test, index_entries_past_the_end_of_the_record_file_are_told) {
    // Records longer than the gap a read of the band runs through: each is read by itself.
    const std::string description(3000, 'x');
    for (int i = 0; i < 30; ++i)
        add_site(std::string("S").append(std::to_string(10 + i)).c_str(), 8700 + i * 0.01, 720,
                 "Naturdyk", description.c_str());
    store_handle* sites = table_layer().base[code_site].store;
    index_handle* by_name = index_find(sites, "navn");
    const char* key[] = {"S35", nullptr};
    ASSERT_EQ(cur_seek(sites, by_name, key), store_outcome::greater);
    int32_t position = 0;
    ASSERT_EQ(rec_position(sites, by_name, &position), store_outcome::done);
    close_tables();
    std::filesystem::resize_file("FULLOBJK.DB", static_cast<uintmax_t>(position) + 1);
    open_tables();
    ui.messages.clear();
    EXPECT_EQ(zoom_search(8700, 720, 50000, all_site_codes, "", code_site, true), 25);
    EXPECT_FALSE(zoom_search_complete());
    EXPECT_EQ(ui.messages, std::vector<std::string>{"FULLOBJK er beskadiget"});
    drop_zoom_table(code_site);
}

}  // namespace

}  // namespace marlune
