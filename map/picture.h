// The map picture: a square around a centre, side twice the radius, north up, drawn in text
// cells of braille dots (two across, four down per cell, so the dots are as wide as they are
// high on a terminal whose cells are twice as high as wide).
//
// Contents, in the order they cover one another: the coastline dots and the radius circle's
// dots (both braille, one cell may hold both), the centre ('+' in its cell), and the marks: each
// a one-character tag in the cell of its position, 1 to 9 then A to Z in the order given (the
// order of the list they come from), '*' after the 35th. A mark covers the centre; of marks that
// share a cell the first shows. The projection is map/projection.h; every distance is metres.
//
// The coastline comes from a coastline_file (map/coastline.h), only the bins that the square
// touches; without one (none installed) the picture has the circle, the centre and the marks,
// and says so (coast_state). Drawing is plain: what a cell shows is data here, its colour and
// the way it reaches a screen, a terminal or an SVG file are the callers'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "map/coastline.h"
#include "map/projection.h"

namespace marlune {

// Braille dot bits of a cell as the Unicode braille block orders them (U+2800 + bits): column 0
// rows 0-2 are 0x01 0x02 0x04, column 1 rows 0-2 0x08 0x10 0x20, row 3 is 0x40 (left) 0x80
// (right).
uint8_t braille_bit(int dot_col, int dot_row);
constexpr char16_t k_braille_base = 0x2800;

struct map_mark {
    double latitude = 0, longitude = 0;  // position numbers
};

struct map_request {
    double latitude = 0, longitude = 0;  // the centre, position numbers
    double radius = 0;                   // metres, above 0
    int max_cols = 80, max_rows = 25;    // the cells the picture may take
    std::vector<map_mark> marks;
};

enum class coast_state {
    drawn,          // the coastline of the square is in the picture (there may be none there)
    not_installed,  // no coastline file was given
    damaged,        // the file could not be read: coast_error says why
};

struct map_cell {
    uint8_t coast = 0;   // braille bits of coastline
    uint8_t circle = 0;  // braille bits of the radius circle
    char text = 0;       // a tag or the centre's '+'; 0 for none
    int mark = -1;       // the mark whose tag shows, else -1
};

struct map_picture {
    int cols = 0, rows = 0;  // cells; cols = 2 * rows (a square of dots)
    double metres_per_dot = 0;
    double radius = 0;
    map_projection projection;
    std::vector<map_cell> cells;  // row by row
    // Cell of each mark (in the request's order), -1 -1 for one outside the square.
    std::vector<int> mark_col, mark_row;
    coast_state coast = coast_state::not_installed;
    std::string coast_error;
    std::vector<coast_segment> segments;  // the coastline read, for drawings of other kinds

    const map_cell& at(int col, int row) const {
        return cells[static_cast<size_t>(row) * cols + col];
    }
    // Metres across one cell (its height is twice that).
    double metres_per_cell() const { return 2 * metres_per_dot; }
    // The dot of metres east and north of the centre; false outside the square.
    bool dot_of(double x, double y, int* dot_col, int* dot_row) const;
};

// What a cell shows: its tag or the centre's '+', else its dots as a braille character (U+2800
// and up), else a blank.
char16_t map_cell_glyph(const map_cell& cell);

// One row of cells as UTF-8.
std::string map_text_row(const map_picture& p, int row);

// A distance in metres as the maps write it: whole metres (one decimal below 10), or nautical
// miles with two decimals (three below 0,01), with a decimal comma and the unit ("m", "nm").
std::string map_distance_text(double distance, bool metres);

// The scale: the width of a cell in metres (whole above 10) or nautical miles, with a decimal
// comma: "1 tegn = 238 m", "1 tegn = 0,13 nm". A cell is twice as high as it is wide.
std::string map_scale_text(const map_picture& p, bool metres);

// A mark's distance and bearing from the centre as the zoom lists give them: the distance cut to
// whole metres, shown in metres ("1234 m") or nautical miles ("0,67 nm"); the bearing in whole
// degrees as the bearing texts round it (0 north, 360 for 359.5 and more).
struct mark_reading {
    std::string distance;
    std::string bearing;
};
mark_reading read_mark(const map_projection& p, double latitude, double longitude, bool metres);

// The tag of the mark at index (0-based) in list order.
char mark_tag(int index);

// The size of the picture draw_map makes for a request: cells and metres per dot.
struct map_size {
    int cols, rows;
    double metres_per_dot;
};
map_size map_size_of(const map_request& request);

// The largest square that fits: rows = min(max_rows, max_cols / 2), at least 1 row.
// coast may be null (no coastline installed). REQUIRES: radius > 0.
map_picture draw_map(const map_request& request, coastline_file* coast);

// Whether the line between two points surely misses the area (both ends beyond one side).
bool line_outside_area(const coast_point& a, const coast_point& b, const coast_area& area);

// Degrees to position numbers (minutes); longitudes outside 0 .. 360 are the projection's to
// wrap.
inline double latitude_number(double degrees) {
    return (degrees + 90.0) * 60.0;
}
inline double longitude_number(double degrees) {
    return degrees * 60.0;
}

// The area in degrees that the square lies in (with a margin of a cell), for reading bins.
coast_area map_area(const map_projection& p, double radius);

}  // namespace marlune
