#include "shell/map_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "map/projection.h"
#include "screen/keys.h"
#include "tests/map/coast_fixture.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

using namespace key;

constexpr double k_lat = 8730, k_lon = 735;  // the harbour
constexpr int k_map_top = 3;
// Metres east of the harbour of the fixture's shore line.
constexpr double k_shore_x = 1500;

struct cell_at {
    int row = -1, col = -1;
};

// The first cell of the map's picture (below its top border, above the legend line, its bottom
// border and the key bar) that shows the text.
cell_at find_in_map(const virtual_screen& s, const std::string& utf8) {
    for (int row = k_map_top + 1; row < s.rows - 3; ++row)
        for (int col = 1; col < 79; ++col)
            if (s.utf8(row, col, 1) == utf8) return {row, col};
    return {};
}

bool is_braille(const screen_cell& c) {
    return c.glyph >= 0x2800 && c.glyph <= 0x28FF;
}

class MapWindow : public program_test {
  protected:
    std::string coast_dir;
    void SetUp() override {
        program_test::SetUp();
        coast_dir = home_dir + "/coast";
        std::filesystem::create_directories(coast_dir);
        setenv("MARLUNE_COASTLINES", coast_dir.c_str(), 1);
        // Sites south, north and east of the harbour: nearest first they are Syd, Nord, Øst.
        make_tables({harbour("Havn", k_lat, k_lon)},
                    {site("Nord", k_lat + 0.5, k_lon), site("Syd", k_lat - 0.3, k_lon),
                     site("Øst", k_lat, k_lon + 0.95)});
    }
    void TearDown() override {
        unsetenv("MARLUNE_COASTLINES");
        program_test::TearDown();
    }
    void install_shore() {
        coast_fixture f;
        const map_projection p = make_projection(k_lat, k_lon);
        double lat, lon;
        ASSERT_TRUE(map_unproject(p, k_shore_x, 0, &lat, &lon));
        coast_fixture::line l;
        for (double d = -0.05; d <= 0.05; d += 0.005)
            l.points.push_back({lat / 60 - 90 + d, lon / 60});
        f.lines.push_back(l);
        ASSERT_TRUE(f.write(coast_dir + "/binned_GSHHS_l.nc"));
    }
};

// F6 on the sites near an open harbour shows the map: the centre, each site's tag where it lies,
// the shore, the legend; the arrows move the cursor; Esc gives the screen back as it was.
TEST_F(MapWindow, F6OpensTheMapOfTheZoomListAndEscGivesTheListBack) {
    install_shore();
    headless_backend b;
    start_script(b).keys({enter, f9}).capture().key(f6).capture().key(down).capture();
    b.key(esc).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 4u);
    const virtual_screen& list = b.captures()[0];
    const virtual_screen& map = b.captures()[1];
    EXPECT_NE(map.utf8(k_map_top, 0, 80).find(" Kort "), std::string::npos) << screen_dump(map);
    EXPECT_EQ(map.utf8(24, 0, 8), "1Hjælp  ");
    EXPECT_EQ(map.utf8(24, 71, 9), " 10Retur ");

    const cell_at centre = find_in_map(map, "+");
    const cell_at syd = find_in_map(map, "1"), nord = find_in_map(map, "2"),
                  east = find_in_map(map, "3");
    ASSERT_GE(centre.row, 0) << screen_dump(map);
    ASSERT_GE(syd.row, 0);
    ASSERT_GE(nord.row, 0);
    ASSERT_GE(east.row, 0);
    EXPECT_NEAR(syd.col, centre.col, 1);
    EXPECT_GT(syd.row, centre.row);
    EXPECT_NEAR(nord.col, centre.col, 1);
    EXPECT_LT(nord.row, centre.row);
    EXPECT_GT(east.col, centre.col);
    EXPECT_NEAR(east.row, centre.row, 1);
    EXPECT_EQ(map.at(syd.row, syd.col).attr, program().attr_bar) << "the cursor starts on 1";
    EXPECT_EQ(map.at(nord.row, nord.col).attr, program().attr_alert);

    // The shore runs down one column east of the centre, through every row of the map.
    const int legend_row = k_map_top + 19;
    int shore_col = -1, shore_rows = 0;
    for (int col = centre.col + 1; col < 79 && shore_col < 0; ++col)
        if (is_braille(map.at(centre.row, col)) &&
            map.at(centre.row, col).attr == program().attr_text)
            shore_col = col;
    ASSERT_GT(shore_col, centre.col) << screen_dump(map);
    EXPECT_LT(shore_col, east.col + 6);
    for (int row = k_map_top + 1; row < legend_row; ++row)
        if (is_braille(map.at(row, shore_col))) ++shore_rows;
    EXPECT_EQ(shore_rows, 18);
    // The screen's text shows the dots as braille characters.
    const std::string dots = map.utf8(centre.row, shore_col, 1);
    ASSERT_EQ(dots.size(), 3u) << screen_dump(map);
    EXPECT_EQ(dots[0], '\xE2');
    EXPECT_EQ(dots[1] & 0xFC, 0xA0);

    const std::string legend = map.utf8(legend_row, 1, 78);
    EXPECT_EQ(legend.rfind("N ↑  1 tegn = ", 0), 0u) << legend;
    EXPECT_NE(legend.find("1 Syd  "), std::string::npos) << legend;
    EXPECT_NE(legend.find(" m  180°"), std::string::npos) << legend;
    const std::string moved = b.captures()[2].utf8(legend_row, 1, 78);
    EXPECT_NE(moved.find("2 Nord  "), std::string::npos) << moved;
    EXPECT_NE(moved.find(" m  0°"), std::string::npos) << moved;
    EXPECT_EQ(b.captures()[2].at(nord.row, nord.col).attr, program().attr_bar);
    EXPECT_EQ(b.captures()[2].at(syd.row, syd.col).attr, program().attr_alert);

    EXPECT_EQ(b.captures()[3].cells, list.cells) << screen_dump(b.captures()[3]);
}

// Two sites in one cell: the first one's tag shows, until the cursor marks the second.
TEST_F(MapWindow, TheCursorShowsAMarkThatSharesItsCell) {
    for (const auto& entry : std::filesystem::directory_iterator(home_dir))
        if (entry.is_regular_file() && entry.path().extension() != ".DAT")
            std::filesystem::remove(entry.path());
    make_tables({harbour("Havn", k_lat, k_lon)},
                {site("Nord", k_lat + 0.5, k_lon), site("Nord to", k_lat + 0.5, k_lon + 0.001)});
    headless_backend b;
    start_script(b).keys({enter, f9, f6}).capture().key(right).capture().key(left).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 3u);
    const cell_at one = find_in_map(b.captures()[0], "1");
    ASSERT_GE(one.row, 0) << screen_dump(b.captures()[0]);
    EXPECT_LT(find_in_map(b.captures()[0], "2").row, 0);
    EXPECT_EQ(b.captures()[1].utf8(one.row, one.col, 1), "2");
    EXPECT_EQ(b.captures()[1].at(one.row, one.col).attr, program().attr_bar);
    EXPECT_EQ(b.captures()[2].utf8(one.row, one.col, 1), "1");
    EXPECT_EQ(b.captures()[2].cells, b.captures()[0].cells);
}

// Enter on a mark opens that site as Enter on its line of the list would.
TEST_F(MapWindow, EnterOpensTheMarkedSite) {
    headless_backend b;
    start_script(b).keys({enter, f9, f6, end, enter});
    const virtual_screen& s = run(b);
    EXPECT_EQ(s.utf8(k_list_top + 1, k_site_col + 1, 11), "Navn..: Øst") << screen_dump(s);
    // Unzoom brings back the list with the highlight on the site opened.
    headless_backend again;
    start_script(again).keys({enter, f9, f6, end, up, enter});
    EXPECT_EQ(run(again).utf8(k_list_top + 1, k_site_col + 1, 12), "Navn..: Nord");
    headless_backend closed;
    start_script(closed).keys({enter, f9, f6, right, enter, f2});
    const virtual_screen& after = run(closed);
    EXPECT_EQ(line_in_attr(after, k_site_col, program().attr_bar), 1) << screen_dump(after);
}

// The map walks the zoom table; back in the list, Enter opens the record under the highlight.
TEST_F(MapWindow, AfterTheMapTheListOpensTheHighlightedRecord) {
    headless_backend b;
    start_script(b).keys({enter, f9, down, f6, end, esc, enter});
    const virtual_screen& s = run(b);
    EXPECT_EQ(s.utf8(k_list_top + 1, k_site_col + 1, 12), "Navn..: Nord") << screen_dump(s);
}

// The map of the harbours near an open site, from the harbour pane, with no coastline installed:
// it says so in Danish and still shows the harbour.
TEST_F(MapWindow, WithoutCoastlineDataTheMapSaysSo) {
    headless_backend b;
    start_script(b).keys({f9, f2, enter, f8, f6}).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    const virtual_screen& map = b.captures()[0];
    EXPECT_EQ(map.utf8(k_map_top + 1, 1, 13), "Kystlinjer er") << screen_dump(map);
    EXPECT_EQ(map.utf8(k_map_top + 2, 1, 16), "ikke installeret");
    EXPECT_GE(find_in_map(map, "1").row, 0);
}

// F6 does nothing where no zoom list is shown: the empty site pane, an open site, the
// description pane, a harbour opened from the harbours near an open site.
TEST_F(MapWindow, F6ElsewhereShowsNoMap) {
    const std::vector<std::vector<uint16_t>> paths = {
        {f9}, {enter, f9, enter}, {enter, f8}, {f9, f2, enter, f8, enter}};
    for (const auto& keys : paths) {
        headless_backend b;
        start_script(b).keys(keys).key(f6).capture();
        run(b);
        ASSERT_EQ(b.captures().size(), 1u);
        EXPECT_FALSE(screen_contains(b.captures()[0], " Kort ")) << screen_dump(b.captures()[0]);
    }
}

// Taller screens give a larger map; Mono draws it plain.
TEST_F(MapWindow, TheMapFillsEveryScreenHeightInBothModes) {
    struct height_case {
        int rows;
        bool colour;
        int map_rows;  // rows of braille picture
    };
    const height_case cases[] = {{25, true, 18}, {50, true, 39}, {43, false, 36}, {25, false, 18}};
    for (const height_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << (c.colour ? " colour" : " mono"));
        user.screen_mode = {};
        user.screen_mode[0] = 1;  // the largest screen the terminal has
        headless_backend::options o;
        o.rows = c.rows;
        o.colour = c.colour;
        headless_backend b(o);
        start_script(b).keys({enter, f9, f6}).capture();
        run(b);
        ASSERT_EQ(b.captures().size(), 1u);
        const virtual_screen& map = b.captures()[0];
        // The circle's top and bottom: the first and last rows with braille dots.
        int first = -1, last = -1;
        for (int row = 0; row < map.rows; ++row)
            for (int col = 0; col < 80; ++col)
                if (is_braille(map.at(row, col))) {
                    if (first < 0) first = row;
                    last = row;
                }
        EXPECT_EQ(last - first + 1, c.map_rows) << screen_dump(map);
        EXPECT_EQ(map.utf8(map.rows - 1, 71, 9), " 10Retur ");
        const cell_at one = find_in_map(map, "1");
        ASSERT_GE(one.row, 0);
        if (!c.colour) {
            EXPECT_EQ(map.at(one.row, one.col).attr, 0x70) << "the cursor in reverse";
            EXPECT_EQ(map.at(first, 40).attr == 0x07 || !is_braille(map.at(first, 40)), true);
        }
    }
}

}  // namespace

}  // namespace marlune
