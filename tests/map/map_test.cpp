#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "map/coastline.h"
#include "map/picture.h"
#include "map/projection.h"
#include "map/svg.h"
#include "tests/map/coast_fixture.h"
#include "tests/test_name.h"

namespace marlune {

namespace {

constexpr double k_metres_per_minute_north = 1852.0;

struct temp_dir {
    std::filesystem::path path;
    temp_dir() {
        path = std::filesystem::temp_directory_path() /
               ("marlune_map_" + std::to_string(getpid()) + "_" + test_file_name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~temp_dir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// ---- Projection --------------------------------------------------------------------------

struct centre_case {
    const char* name;
    double latitude, longitude;  // position numbers
};
const centre_case k_centres[] = {
    {"Helsingør", 8762.3, 757.1},
    {"just north of the equator", 5401, 100},
    {"far south", 3000, 9000},
    {"just west of Greenwich", 8000, 21599.5},
    {"just east of Greenwich", 8000, 0.3},
    {"far north", 9900, 1200},
};

TEST(Projection, PointsGoBackToThemselvesWithinAMillimetre) {
    for (const centre_case& c : k_centres) {
        SCOPED_TRACE(c.name);
        const map_projection p = make_projection(c.latitude, c.longitude);
        for (double r : {500.0, 10000.0, 50000.0}) {
            const double offsets[][2] = {{0, 0}, {r, 0}, {0, r}, {-r, -r}, {0.3 * r, -0.7 * r}};
            for (const auto& o : offsets) {
                SCOPED_TRACE(testing::Message() << r << ": " << o[0] << ", " << o[1]);
                double lat, lon, x, y;
                ASSERT_TRUE(map_unproject(p, o[0], o[1], &lat, &lon));
                map_project(p, lat, lon, &x, &y);
                EXPECT_NEAR(x, o[0], 1e-3);
                EXPECT_NEAR(y, o[1], 1e-3);
            }
        }
    }
}

TEST(Projection, PositionsGoBackToThemselvesWithinAMetre) {
    for (const centre_case& c : k_centres) {
        SCOPED_TRACE(c.name);
        const map_projection p = make_projection(c.latitude, c.longitude);
        const double steps[][2] = {{0.5, 0}, {0, 0.5}, {-3, 4}, {2.7, -5.1}};
        for (const auto& s : steps) {
            const double lat = c.latitude + s[0];
            const double lon = std::fmod(c.longitude + s[1] + 21600, 21600);
            double x, y, back_lat, back_lon;
            map_project(p, lat, lon, &x, &y);
            ASSERT_TRUE(map_unproject(p, x, y, &back_lat, &back_lon));
            EXPECT_NEAR(back_lat, lat, 1.0 / k_metres_per_minute_north);
            const double dlon = std::remainder(back_lon - lon, 21600);
            EXPECT_NEAR(dlon * k_metres_per_minute_north * std::cos((lat / 60 - 90) * M_PI / 180),
                        0, 1.0);
        }
    }
}

// Distances from the centre are the program's own: the known distances and bearings come back
// as the point's distance and direction on the map.
TEST(Projection, DistanceAndDirectionFromTheCentreAreTheProgramsOwn) {
    struct known {
        double lat, lon, metres, degrees;
    };
    const known cases[] = {{8701, 720, 1855.47, 0},
                           {8760, 720, 111335.87, 0},
                           {8640, 720, 111317.39, 180},
                           {8710, 730, 21391.13, 29.77}};
    const map_projection p = make_projection(8700, 720);
    for (const known& k : cases) {
        double x, y;
        map_project(p, k.lat, k.lon, &x, &y);
        EXPECT_NEAR(std::hypot(x, y), k.metres, 0.01) << k.lat << " " << k.lon;
        double bearing = std::atan2(x, y) * 180 / M_PI;
        if (bearing < 0) bearing += 360;
        EXPECT_NEAR(bearing, k.degrees, 0.01) << k.lat << " " << k.lon;
    }
}

// ---- Coastline files ---------------------------------------------------------------------

// A north-south shore line through a square of 5000 m around a centre, at x metres east of it.
coast_fixture::line meridian_at(const map_projection& p, double x) {
    double lat, lon;
    EXPECT_TRUE(map_unproject(p, x, 0, &lat, &lon));
    coast_fixture::line l;
    const double lat_deg = lat / 60 - 90, lon_deg = lon / 60;
    for (double d = -0.08; d <= 0.08001; d += 0.005)
        l.points.push_back({lat_deg + d, lon_deg});
    return l;
}

struct shore_case {
    const char* name;
    double latitude, longitude;  // the centre, position numbers
    double shore_x;              // metres east of the centre, the middle of a dot column
    int bins;                    // the bins the square touches
};

// A shore line lands on the dots of its column from the top of the square to its bottom, and on
// no other dots; the map reads the one bin it lies in.
TEST(CoastlineMap, AFixtureShoreDrawsTheDotsOfItsColumn) {
    const shore_case cases[] = {
        {"inside one bin", 8730, 900, 2125, 1},
        {"west of Greenwich seen from east of it", 8730, 1.5, -1875, 2},
        {"east of Greenwich seen from west of it", 8730, 21598.5, 1625, 2},
    };
    for (const shore_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        map_request request;
        request.latitude = c.latitude;
        request.longitude = c.longitude;
        request.radius = 5000;
        request.max_cols = 20;
        request.max_rows = 10;  // 40 by 40 dots of 250 m
        const map_projection p = make_projection(c.latitude, c.longitude);
        coast_fixture f;
        f.lines.push_back(meridian_at(p, c.shore_x));
        // A shore far away, in another bin, that the map must not read.
        f.lines.push_back({1, {{-30.0, 100.0}, {-30.1, 100.1}}});
        ASSERT_TRUE(f.write(dir.file("coast.nc")));
        coastline_file file;
        std::string error;
        ASSERT_TRUE(file.open(dir.file("coast.nc"), &error)) << error;
        const map_picture pic = draw_map(request, &file);
        ASSERT_EQ(pic.coast, coast_state::drawn) << pic.coast_error;
        EXPECT_EQ(file.bins_read(), c.bins);
        ASSERT_EQ(pic.cols, 20);
        ASSERT_EQ(pic.metres_per_dot, 250);
        const int dot_col = static_cast<int>((c.shore_x + 5000) / 250);
        for (int row = 0; row < pic.rows; ++row)
            for (int col = 0; col < pic.cols; ++col) {
                const uint8_t want = col == dot_col / 2
                                         ? braille_bit(dot_col, 0) | braille_bit(dot_col, 1) |
                                               braille_bit(dot_col, 2) | braille_bit(dot_col, 3)
                                         : 0;
                EXPECT_EQ(pic.at(col, row).coast, want) << "cell " << col << ", " << row;
            }
    }
}

// Of the two Antarctic shores (levels 5 and 6) only the ice front is read; lake shores stay.
TEST(CoastlineFiles, TheGroundingLineIsLeftOutAndLakesStay) {
    temp_dir dir;
    coast_fixture f;
    for (int level : {1, 2, 5, 6})
        f.lines.push_back({level, {{-75.0 + level * 0.01, 15.0}, {-75.0 + level * 0.01, 15.01}}});
    ASSERT_TRUE(f.write(dir.file("coast.nc")));
    coastline_file file;
    std::string error;
    ASSERT_TRUE(file.open(dir.file("coast.nc"), &error)) << error;
    std::vector<coast_segment> read;
    ASSERT_TRUE(file.read_area({-75.5, -74.5, 14.5, 15.5}, &read, &error)) << error;
    std::vector<int> levels;
    for (const coast_segment& s : read)
        levels.push_back(s.level);
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 5}));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_NEAR(read[2].points[0].lat, -74.95, 1e-3);
    EXPECT_NEAR(read[2].points[1].lon, 15.01, 1e-3);
}

TEST(CoastlineFiles, TheFinestInstalledFileIsUsed) {
    temp_dir dir;
    EXPECT_EQ(finest_coastline_file(dir.path.string()), "");
    for (const char* r : {"c", "i", "l"})
        std::ofstream(dir.file(std::string("binned_GSHHS_") + r + ".nc")) << "x";
    EXPECT_EQ(finest_coastline_file(dir.path.string()), dir.file("binned_GSHHS_i.nc"));
    std::ofstream(dir.file("binned_GSHHS_f.nc")) << "x";
    EXPECT_EQ(finest_coastline_file(dir.path.string()), dir.file("binned_GSHHS_f.nc"));
}

// A harbour's map gets the finest shore there is; a map of a sea the coarsest that still has more
// detail than a quarter of a dot.
TEST(CoastlineFiles, TheScaleOfTheMapChoosesTheResolution) {
    struct scale_case {
        const char* installed;
        double metres_per_dot;
        char chosen;  // 0: none
    };
    const scale_case cases[] = {
        {"cfhil", 139, 'f'}, {"cfhil", 800, 'h'}, {"cfhil", 7000, 'i'}, {"cfhil", 27000, 'l'},
        {"cfhil", 1e6, 'c'}, {"cil", 139, 'i'},   {"cil", 7000, 'i'},   {"c", 10, 'c'},
        {"", 139, 0},        {"fl", 800, 'f'},    {"fl", 30000, 'l'},   {"cfhil", 600, 'f'},
    };
    for (const scale_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.installed << " " << c.metres_per_dot);
        temp_dir dir;
        for (const char* r = c.installed; *r; ++r)
            std::ofstream(dir.file(std::string("binned_GSHHS_") + *r + ".nc")) << "x";
        const std::string want =
            c.chosen ? dir.file(std::string("binned_GSHHS_") + c.chosen + ".nc") : "";
        EXPECT_EQ(coastline_file_for(dir.path.string(), c.metres_per_dot), want);
    }
}

// Damaged and foreign files give an error naming what is wrong, at open or when a bin is read.
TEST(CoastlineFiles, DamagedFilesAreRefusedWithAReason) {
    struct damage_case {
        const char* name;
        void (*damage)(coast_fixture&);
        bool opens;
        const char* error;
    };
    const damage_case cases[] = {
        {"a missing point array",
         [](coast_fixture& f) { f.leave_out = "Relative_latitude_from_SW_corner_of_bin"; }, false,
         "array is missing"},
        {"a missing count", [](coast_fixture& f) { f.leave_out = "N_points_in_file"; }, false,
         "counts are missing"},
        {"a bin size that does not divide the globe", [](coast_fixture& f) { f.bin_minutes = 700; },
         false, "bin size"},
        {"a wrong number of bins", [](coast_fixture& f) { f.bin_count_change = 1; }, false,
         "number of bins"},
        {"segments beyond the file", [](coast_fixture& f) { f.first_segment_change = 5; }, true,
         "segments lie outside"},
        {"points beyond the file", [](coast_fixture& f) { f.point_count_change = 50; }, true,
         "points lie outside"},
        {"segments out of order", [](coast_fixture& f) { f.first_point_change = 3; }, true,
         "do not follow"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        coast_fixture f;
        // Two segments in the bin of the map, so that their order can be wrong.
        f.lines.push_back({1, {{55.0, 15.0}, {55.01, 15.0}}});
        f.lines.push_back({1, {{55.0, 15.02}, {55.01, 15.02}}});
        c.damage(f);
        ASSERT_TRUE(f.write(dir.file("coast.nc")));
        coastline_file file;
        std::string error;
        EXPECT_EQ(file.open(dir.file("coast.nc"), &error), c.opens) << error;
        if (c.opens) {
            map_request request;
            request.latitude = 8700;
            request.longitude = 900;
            request.radius = 2000;
            const map_picture pic = draw_map(request, &file);
            EXPECT_EQ(pic.coast, coast_state::damaged);
            error = pic.coast_error;
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(CoastlineFiles, FilesOfOtherKindsAreRefused) {
    temp_dir dir;
    std::ofstream(dir.file("text.nc")) << "not a netCDF file at all\n";
    std::filesystem::create_directory(dir.path / "folder.nc");
    ASSERT_EQ(mkfifo(dir.file("pipe.nc").c_str(), 0600), 0);
    for (const char* name : {"text.nc", "folder.nc", "pipe.nc", "missing.nc"}) {
        coastline_file file;
        std::string error;
        EXPECT_FALSE(file.open(dir.file(name), &error)) << name;
        EXPECT_FALSE(file.is_open());
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

// ---- The picture -------------------------------------------------------------------------

TEST(MapPicture, MarksLandOnTheCellsOfTheirPositions) {
    map_request request;
    request.latitude = 8762.3;
    request.longitude = 757.1;
    request.radius = 3000;
    request.max_cols = 78;
    request.max_rows = 18;  // 36 by 18 cells, 72 by 72 dots
    const map_projection p = make_projection(request.latitude, request.longitude);
    const double offsets[][2] = {{10, 10},     {-2900, 20},  {20, 2950},    {2100, -2100},
                                 {-1234, 567}, {2999, 2999}, {-2999, -2999}};
    for (const auto& o : offsets) {
        map_mark m;
        ASSERT_TRUE(map_unproject(p, o[0], o[1], &m.latitude, &m.longitude));
        request.marks.push_back(m);
    }
    const map_picture pic = draw_map(request, nullptr);
    ASSERT_EQ(pic.rows, 18);
    ASSERT_EQ(pic.cols, 36);
    const double dot = 6000.0 / 72;
    for (size_t i = 0; i < request.marks.size(); ++i) {
        SCOPED_TRACE(i);
        const int col = static_cast<int>((offsets[i][0] + 3000) / dot) / 2;
        const int row = static_cast<int>((3000 - offsets[i][1]) / dot) / 4;
        EXPECT_EQ(pic.mark_col[i], col);
        EXPECT_EQ(pic.mark_row[i], row);
        EXPECT_EQ(pic.at(col, row).text, mark_tag(static_cast<int>(i)));
        EXPECT_EQ(pic.at(col, row).mark, static_cast<int>(i));
    }
}

TEST(MapPicture, TheFirstOfMarksInOneCellShowsAndAMarkCoversTheCentre) {
    map_request request;
    request.latitude = 8700;
    request.longitude = 720;
    request.radius = 1000;
    request.max_rows = 10;
    request.marks = {{8700, 720}, {8700, 720}, {8700.3, 720}};
    const map_picture pic = draw_map(request, nullptr);
    const map_cell& centre = pic.at(pic.mark_col[0], pic.mark_row[0]);
    EXPECT_EQ(centre.text, '1');
    EXPECT_EQ(centre.mark, 0);
    EXPECT_EQ(pic.mark_col[1], pic.mark_col[0]);
    EXPECT_EQ(pic.at(pic.mark_col[2], pic.mark_row[2]).text, '3');
}

// The dots of a cell as the Unicode braille block numbers them: dots 1-3 down the left column,
// 4-6 down the right, 7 and 8 the bottom row.
TEST(MapPicture, DotsAreTheBrailleCharactersOfTheirPlaces) {
    struct dot_case {
        int col, row;
        char16_t glyph;
    };
    const dot_case cases[] = {{0, 0, 0x2801}, {0, 1, 0x2802}, {0, 2, 0x2804}, {0, 3, 0x2840},
                              {1, 0, 0x2808}, {1, 1, 0x2810}, {1, 2, 0x2820}, {1, 3, 0x2880}};
    for (const dot_case& c : cases) {
        map_cell cell;
        cell.coast = braille_bit(c.col, c.row);
        EXPECT_EQ(map_cell_glyph(cell), c.glyph) << c.col << ", " << c.row;
    }
    map_cell both;
    both.coast = braille_bit(0, 0);
    both.circle = braille_bit(1, 3);
    EXPECT_EQ(map_cell_glyph(both), 0x2881);
    both.text = '7';
    EXPECT_EQ(map_cell_glyph(both), u'7');
}

// A row of cells as text: a braille dot in its three UTF-8 bytes, a tag and a blank as
// themselves.
TEST(MapPicture, ARowIsItsGlyphsInUtf8) {
    map_picture p;
    p.cols = 4;
    p.rows = 1;
    p.cells.resize(4);
    p.cells[0].coast = braille_bit(0, 0);   // U+2801
    p.cells[1].circle = braille_bit(1, 3);  // U+2880
    p.cells[2].text = 'A';
    EXPECT_EQ(map_text_row(p, 0), "\u2801\u2880A ");
}

TEST(MapPicture, TagsRunFromOneToNineThenAToZ) {
    const std::pair<int, char> cases[] = {{0, '1'},  {8, '9'},  {9, 'A'},
                                          {34, 'Z'}, {35, '*'}, {400, '*'}};
    for (const auto& [index, tag] : cases)
        EXPECT_EQ(mark_tag(index), tag) << index;
}

// Without coastline data the picture still has the circle and the centre, and says why it has
// no shore.
TEST(MapPicture, WithoutCoastlineDataTheCircleAndCentreAreDrawn) {
    map_request request;
    request.latitude = 8700;
    request.longitude = 720;
    request.radius = 2000;
    request.max_cols = 40;
    request.max_rows = 25;
    const map_picture pic = draw_map(request, nullptr);
    EXPECT_EQ(pic.coast, coast_state::not_installed);
    ASSERT_EQ(pic.rows, 20);
    int centre_cells = 0;
    for (int row = 0; row < pic.rows; ++row)
        for (int col = 0; col < pic.cols; ++col) {
            const map_cell& c = pic.at(col, row);
            EXPECT_EQ(c.coast, 0);
            if (c.text == '+') ++centre_cells;
            // Circle dots lie within a cell of the circle's distance from the square's middle.
            if (c.circle) {
                const double dx = (col + 0.5) - pic.cols / 2.0,
                             dy = 2 * ((row + 0.5) - pic.rows / 2.0);
                EXPECT_NEAR(std::hypot(dx, dy), pic.cols / 2.0, 1.5) << col << ", " << row;
            }
        }
    EXPECT_EQ(centre_cells, 1);
    // The circle is as round on one side as on the other: as many dots left as right, above as
    // below.
    int left = 0, right = 0, top = 0, bottom = 0;
    for (int row = 0; row < pic.rows; ++row)
        for (int col = 0; col < pic.cols; ++col) {
            const int dots = __builtin_popcount(pic.at(col, row).circle);
            (col < pic.cols / 2 ? left : right) += dots;
            (row < pic.rows / 2 ? top : bottom) += dots;
        }
    EXPECT_EQ(left, right);
    EXPECT_EQ(top, bottom);
    // The circle touches the middle of each side.
    EXPECT_NE(pic.at(0, pic.rows / 2).circle, 0);
    EXPECT_NE(pic.at(pic.cols - 1, pic.rows / 2).circle, 0);
    EXPECT_NE(pic.at(pic.cols / 2, 0).circle, 0);
    EXPECT_NE(pic.at(pic.cols / 2, pic.rows - 1).circle, 0);
    EXPECT_EQ(pic.at(0, 0).circle, 0);
}

TEST(MapPicture, TheScaleIsOneCellsWidthInTheUnit) {
    map_request request;
    request.radius = 5000;
    request.max_rows = 20;  // 40 cells across 10 km
    request.latitude = 8700;
    const map_picture pic = draw_map(request, nullptr);
    EXPECT_EQ(map_scale_text(pic, true), "1 tegn = 250 m");
    EXPECT_EQ(map_scale_text(pic, false), "1 tegn = 0,13 nm");
}

TEST(MapSvg, NamesAreEscapedAndEveryMarkIsDrawn) {
    map_request request;
    request.latitude = 8700;
    request.longitude = 720;
    request.radius = 1000;
    request.marks = {{8700.2, 720}, {8699.8, 720.1}};
    const map_picture pic = draw_map(request, nullptr);
    const std::string svg = map_svg(pic, request.marks, {"Rev <\"&\">", "Vrag"}, true);
    EXPECT_NE(svg.find("1 Rev &lt;&quot;&amp;&quot;&gt;"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">2 Vrag<"), std::string::npos);
    EXPECT_EQ(svg.find("<\"&\">"), std::string::npos);
    EXPECT_NE(svg.find("<circle class=\"circle\" cx=\"0\" cy=\"0\" r=\"1000.0\"/>"),
              std::string::npos);
}

}  // namespace

namespace {

// Bytes of a good file changed at random places: every open and read ends with the map or an
// error, never a crash or a read out of bounds (the sanitizer build watches).
TEST(CoastlineFiles, RandomlyDamagedFilesGiveAnErrorOrAMap) {
    temp_dir dir;
    coast_fixture f;
    f.lines.push_back({1, {{55.0, 15.0}, {55.01, 15.0}, {55.02, 15.01}}});
    f.lines.push_back({2, {{55.0, 15.02}, {55.01, 15.02}}});
    ASSERT_TRUE(f.write(dir.file("good.nc")));
    std::ifstream in(dir.file("good.nc"), std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 100u);
    // The changes fall on the arrays and the counts, which this reader checks (the header
    // before them is the netCDF library's to read).
    const size_t header = good.find("Relative_latitude_from_SW_corner_of_bin") + 64;
    ASSERT_LT(header, good.size());
    std::mt19937 rng(31);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i)
            bytes[header + rng() % (bytes.size() - header)] = static_cast<char>(rng());
        std::ofstream(dir.file("bad.nc"), std::ios::binary | std::ios::trunc) << bytes;
        coastline_file file;
        std::string error;
        if (!file.open(dir.file("bad.nc"), &error)) {
            EXPECT_FALSE(error.empty());
            ++refused;
            continue;
        }
        std::vector<coast_segment> read;
        if (!file.read_area({-90, 90, 0, 360}, &read, &error)) {
            EXPECT_FALSE(error.empty());
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

}  // namespace

}  // namespace marlune
