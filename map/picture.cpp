/*
 * Draws a coastline, a radius circle and tagged marks into a grid of braille cells, and turns
 * cells and distances into text. draw_map runs the whole path: it sizes the grid, makes the
 * projection, reads the shore around the centre, and takes positions to metres, then dots, then
 * cells. Coast and circle have separate bit sets in a cell, but centre and marks share its one
 * text character, so the marks must be written after the centre. Metres grow northward and dot
 * rows grow downward; to_dots turns them over.
 */
#include "map/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace marlune {

namespace {

// Slightly below the mean length of a degree of latitude, so dividing by it errs toward a larger
// area.
constexpr double k_metres_per_degree = 111000.0;
constexpr char k_centre_text = '+';
constexpr char k_many_marks_tag = '*';
constexpr int k_digit_tags = 9;
constexpr int k_letter_tags = 26;

// Addresses the picture by dot instead of by cell. The setters expect a dot within the grid:
// draw_line clamps to it and draw_circle asks inside first.
struct dot_grid {
    map_picture& picture;
    int dots_across, dots_down;

    void set_coast(int col, int row) {
        picture.cells[cell_of(col, row)].coast |= braille_bit(col % 2, row % 4);
    }
    void set_circle(int col, int row) {
        picture.cells[cell_of(col, row)].circle |= braille_bit(col % 2, row % 4);
    }
    // In a picture 80 cells wide, dot (5, 9) is in column 2 of row 2, so cell 162; its bit there
    // is that of column 1, row 1, which is 0x10.
    size_t cell_of(int col, int row) const {
        return static_cast<size_t>(row / 4) * picture.cols + static_cast<size_t>(col / 2);
    }
    bool inside(int col, int row) const {
        return col >= 0 && col < dots_across && row >= 0 && row < dots_down;
    }
};

// Dot coordinates (fractional) of metres east and north of the centre.
void to_dots(const map_picture& p, double x, double y, double* fx, double* fy) {
    *fx = (x + p.radius) / p.metres_per_dot;
    *fy = (p.radius - y) / p.metres_per_dot;
}

// Cuts the line (x0, y0)-(x1, y1) to 0 <= x <= w, 0 <= y <= h (Liang-Barsky); false when
// nothing of it is inside.
bool clip_line(double& x0, double& y0, double& x1, double& y1, double w, double h) {
    // t0 and t1 bound the part still inside, as fractions of the way from the first end to the
    // second; each edge can only narrow them.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0, w - x0, y0, h - y0};
    for (int i = 0; i < 4; ++i) {
        // The line runs parallel to this edge: it is either wholly beyond it or not limited by it,
        // and dividing by p would fail.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        // A negative p means the line enters across this edge, a positive one that it leaves. From
        // (-10, 5) to (10, 5) the left edge gives t = -10 / -20 = 0.5, so the line starts halfway,
        // at x = 0.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // Both new ends are measured from the old start, which the next two lines overwrite.
    const double sx = x0, sy = y0;
    x0 = sx + t0 * dx;
    y0 = sy + t0 * dy;
    x1 = sx + t1 * dx;
    y1 = sy + t1 * dy;
    return true;
}

// Sets every dot the line passes through, in steps of at most half a dot.
void draw_line(dot_grid& g, double x0, double y0, double x1, double y1) {
    // Clipping first also bounds the work: the step count below is then at most twice the grid's
    // side, however long the shore line was.
    if (!clip_line(x0, y0, x1, y1, g.dots_across, g.dots_down)) return;
    const int steps =
        static_cast<int>(std::ceil(2 * std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))));
    for (int i = 0; i <= steps; ++i) {
        // A line clipped to a single point has no steps; t stays 0 and its one dot is still set.
        const double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
        const int col = static_cast<int>(std::floor(x0 + t * (x1 - x0)));
        const int row = static_cast<int>(std::floor(y0 + t * (y1 - y0)));
        // A line on the far edge lands one past the last dot.
        g.set_coast(std::min(col, g.dots_across - 1), std::min(row, g.dots_down - 1));
    }
}

void draw_coast(map_picture& p, dot_grid& g, const coast_area& area) {
    for (const coast_segment& s : p.segments) {
        double fx0 = 0, fy0 = 0;
        // While true, fx0 and fy0 hold point i, already projected as the end of the line before. A
        // skipped line leaves them stale, so the flag is cleared and the next line drawn projects
        // its own start.
        bool have_previous = false;
        // The sum is on the left because size() is unsigned: size() - 1 would wrap for an empty
        // segment.
        for (size_t i = 0; i + 1 < s.points.size(); ++i) {
            const coast_point& a = s.points[i];
            const coast_point& b = s.points[i + 1];
            if (line_outside_area(a, b, area)) {
                have_previous = false;
                continue;
            }
            double x, y, fx1, fy1;
            if (!have_previous) {
                map_project(p.projection, latitude_number(a.lat), longitude_number(a.lon), &x, &y);
                to_dots(p, x, y, &fx0, &fy0);
            }
            map_project(p.projection, latitude_number(b.lat), longitude_number(b.lon), &x, &y);
            to_dots(p, x, y, &fx1, &fy1);
            draw_line(g, fx0, fy0, fx1, fy1);
            fx0 = fx1;
            fy0 = fy1;
            have_previous = true;
        }
    }
}

// The circle half a dot inside the square's edge, so that its outermost dots are in it: one
// quarter drawn and mirrored into the other three, so that it is the same on every side.
void draw_circle(dot_grid& g) {
    const int n = g.dots_across;
    const double centre = n / 2.0;
    const double r = centre - 0.5;
    // The quarter arc is pi / 2 * r dots long, so these steps are each shorter than half a dot.
    // With n = 100, r is 49.5 and the first step gives column 99, mirrored to 0.
    const int steps = static_cast<int>(std::ceil(geo::k_pi * r)) + 2;
    for (int i = 0; i <= steps; ++i) {
        const double t = geo::k_pi / 2 * i / steps;
        const int col = std::min(static_cast<int>(std::floor(centre + r * std::cos(t))), n - 1);
        const int row = std::min(static_cast<int>(std::floor(centre + r * std::sin(t))), n - 1);
        for (int c : {col, n - 1 - col})
            for (int w : {row, n - 1 - row})
                if (g.inside(c, w)) g.set_circle(c, w);
    }
}

}  // namespace

bool line_outside_area(const coast_point& a, const coast_point& b, const coast_area& area) {
    // Which sides of the area a point lies beyond, as four bits: two ends beyond the same side.
    auto outside_bits = [&](const coast_point& pt) {
        return (pt.lat < area.south ? 1 : 0) | (pt.lat > area.north ? 2 : 0) |
               (pt.lon < area.west ? 4 : 0) | (pt.lon > area.east ? 8 : 0);
    };
    // A line with its ends beyond different sides, say one west (4) and one north (2), gives 0 and
    // is kept even if it only passes a corner; clip_line then drops what misses the grid.
    return (outside_bits(a) & outside_bits(b)) != 0;
}

uint8_t braille_bit(int dot_col, int dot_row) {
    static const uint8_t bits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
    return bits[dot_col & 1][dot_row & 3];
}

char16_t map_cell_glyph(const map_cell& cell) {
    if (cell.text) return static_cast<unsigned char>(cell.text);
    if (cell.coast | cell.circle) return k_braille_base + (cell.coast | cell.circle);
    return ' ';
}

std::string map_text_row(const map_picture& p, int row) {
    std::string out;
    for (int col = 0; col < p.cols; ++col) {
        const char16_t glyph = map_cell_glyph(p.at(col, row));
        // Glyphs here are ASCII or U+2800 to U+28FF, so the one-byte and three-byte forms of UTF-8
        // are enough. U+2801 becomes E2 A0 81.
        if (glyph < 0x80) {
            out += static_cast<char>(glyph);
        } else {
            out += static_cast<char>(0xE0 | (glyph >> 12));
            out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (glyph & 0x3F));
        }
    }
    return out;
}

std::string map_distance_text(double distance, bool metres) {
    char text[64];
    if (metres) {
        // The unrounded distance picks the format, so 9.96 is written "10,0 m" and 10.4 "10 m".
        std::snprintf(text, sizeof text, distance < 10 ? "%.1f m" : "%.0f m", distance);
    } else {
        const double miles = distance * geo::k_miles_per_metre;
        std::snprintf(text, sizeof text, miles < 0.01 ? "%.3f nm" : "%.2f nm", miles);
    }
    // Decimal comma, as every distance on the screens.
    for (char* c = text; *c; ++c)
        if (*c == '.') *c = ',';
    return text;
}

std::string map_scale_text(const map_picture& p, bool metres) {
    return "1 tegn = " + map_distance_text(p.metres_per_cell(), metres);
}

mark_reading read_mark(const map_projection& p, double latitude, double longitude, bool metres) {
    char lat[32], lon[32], whole[32];
    // The texts the tables store, so that the bearing is the zoom's own.
    std::snprintf(lat, sizeof lat, "%08.2lf", latitude);
    std::snprintf(lon, sizeof lon, "%08.2lf", longitude);
    const double d = ellipsoid_distance(p.centre, latitude_radians(position_number(lat)),
                                        longitude_radians(position_number(lon)));
    std::snprintf(whole, sizeof whole, "%ld", static_cast<long>(d));
    mark_reading r;
    r.distance = format_distance(whole, nullptr, nullptr, metres) + (metres ? " m" : " nm");
    r.bearing = bearing_text(p.centre, lat, lon);
    return r;
}

char mark_tag(int index) {
    if (index < 0) return k_many_marks_tag;
    // Index 8 gives '9', 9 gives 'A' and 34 gives 'Z'.
    if (index < k_digit_tags) return static_cast<char>('1' + index);
    if (index < k_digit_tags + k_letter_tags) return static_cast<char>('A' + index - k_digit_tags);
    return k_many_marks_tag;
}

bool map_picture::dot_of(double x, double y, int* dot_col, int* dot_row) const {
    double fx, fy;
    to_dots(*this, x, y, &fx, &fy);
    const int across = cols * 2, down = rows * 4;
    // The negated test also turns away NaN, which would pass a plain "less than 0 or too large"
    // check and then reach the casts to int.
    if (!(fx >= 0 && fx <= across && fy >= 0 && fy <= down)) return false;
    // The far edges belong to the last dots.
    *dot_col = std::min(static_cast<int>(fx), across - 1);
    *dot_row = std::min(static_cast<int>(fy), down - 1);
    return true;
}

coast_area map_area(const map_projection& p, double radius) {
    // Latitude numbers count minutes from the south pole, so 9000 is 60 degrees north.
    const double lat = p.latitude / 60.0 - 90.0, lon = p.longitude / 60.0;
    // The square's corners lie sqrt(2) radii out; a tenth more for the scale's change with
    // latitude and the ellipsoid.
    const double reach = radius * std::sqrt(2.0) * 1.1 / k_metres_per_degree;
    // Starts with the full circle of longitudes, which stays in force near a pole, where a small
    // square can touch every meridian.
    coast_area a{lat - reach, lat + reach, lon - 180, lon + 180};
    // Degrees of longitude are shortest at the latitude nearest a pole, so that one sets the
    // width. For a radius of 10000 m at 60 north, reach is about 0.14 degrees and half about 0.28.
    const double widest = std::max(std::fabs(a.south), std::fabs(a.north));
    if (widest < 89.0) {
        const double half = reach / std::cos(widest * geo::k_pi / 180.0);
        if (half < 180) {
            a.west = lon - half;
            a.east = lon + half;
        }
    }
    return a;
}

map_size map_size_of(const map_request& request) {
    // The default 80 by 25 cells give 25 rows and 50 columns, 100 dots each way, so a radius of
    // 10000 m has 200 m per dot. At least one row keeps the division below from meeting 0.
    const int rows = std::max(1, std::min(request.max_rows, request.max_cols / 2));
    return {2 * rows, rows, 2 * request.radius / (4.0 * rows)};
}

map_picture draw_map(const map_request& request, coastline_file* coast) {
    map_picture p;
    const map_size size = map_size_of(request);
    p.rows = size.rows;
    p.cols = size.cols;
    p.radius = request.radius;
    p.metres_per_dot = size.metres_per_dot;
    p.projection = make_projection(request.latitude, request.longitude);
    p.cells.assign(static_cast<size_t>(p.cols) * p.rows, map_cell{});
    dot_grid g{p, p.cols * 2, p.rows * 4};
    // With no open file the state stays not_installed and the rest is still drawn.
    if (coast && coast->is_open()) {
        const coast_area area = map_area(p.projection, request.radius);
        if (coast->read_area(area, &p.segments, &p.coast_error)) {
            p.coast = coast_state::drawn;
        } else {
            p.coast = coast_state::damaged;
            // read_area leaves what it appended before the damaged bin; clearing it keeps a
            // partial shore out of the picture.
            p.segments.clear();
        }
        draw_coast(p, g, area);
    }
    draw_circle(g);
    int col, row;
    if (p.dot_of(0, 0, &col, &row)) p.cells[g.cell_of(col, row)].text = k_centre_text;
    for (size_t i = 0; i < request.marks.size(); ++i) {
        double x, y;
        map_project(p.projection, request.marks[i].latitude, request.marks[i].longitude, &x, &y);
        if (!p.dot_of(x, y, &col, &row)) {
            // Outside marks get an entry too, so that both lists keep the request's indices.
            p.mark_col.push_back(-1);
            p.mark_row.push_back(-1);
            continue;
        }
        p.mark_col.push_back(col / 2);
        p.mark_row.push_back(row / 4);
        map_cell& cell = p.cells[g.cell_of(col, row)];
        // Tests mark and not text, so a tag replaces the centre's '+' but never an earlier tag.
        // The later mark's cell is already recorded above.
        if (cell.mark >= 0) continue;
        cell.mark = static_cast<int>(i);
        cell.text = mark_tag(static_cast<int>(i));
    }
    return p;
}

}  // namespace marlune
