// marlunedb map: the map of a position search (map/picture.h) on standard output, with the list
// of its marks below, or as an SVG file. The records are those `near` lists for the same
// question, in the same order; their tags are their places in that list.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "map/coastline.h"
#include "map/picture.h"
#include "map/svg.h"
#include "screen/cp865.h"
#include "tables/search.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tools/commands.h"
#include "tools/table_access.h"
#include "tools/tool_support.h"

namespace marlune {

namespace {

constexpr long k_default_width = 80;
constexpr long k_default_height = 24;
// The upper bound for --width and --height. The message in parse_map spells out the same range, 2
// to 1000, so the two change together.
constexpr long k_max_cells = 1000;
// Coastline, circle, marks, centre (ANSI SGR).
constexpr char k_coast_colour[] = "\x1b[32m";
constexpr char k_circle_colour[] = "\x1b[36m";
constexpr char k_mark_colour[] = "\x1b[1;31m";
constexpr char k_centre_colour[] = "\x1b[1m";
constexpr char k_plain[] = "\x1b[0m";

// What the command line asks for. parse_map fills it in place and sets question.codes from the
// characters of the codes string, so codes must keep its value, and the struct its place, until
// the search has run.
struct map_args {
    position_question question;
    std::string codes;
    long width = k_default_width;
    long height = k_default_height;
    // Empty means that the picture and the list of marks go to standard output.
    std::string svg;
};

// REQUIRES: args holds at least the table, the position and the radius.
bool parse_map(const command_args& args, map_args* m) {
    position_question& q = m->question;
    q.code = table_of(args[0]);
    if (q.code < 0) {
        report_failure("map", "the table is sites, harbours or info");
        return false;
    }
    long radius = 0;
    if (!position_argument(args[1], position_latitude, "map", &q.latitude) ||
        !position_argument(args[2], position_longitude, "map", &q.longitude))
        return false;
    if (!parse_whole_number(args[3], 1, INT32_MAX, &radius)) {
        report_failure("map", "RADIUS is whole metres, above 0");
        return false;
    }
    q.radius = radius;
    // The default is set before the options are read, so that --types can replace it.
    m->codes = all_codes_of(q.code == code_site   ? type_site
                            : q.code == code_info ? type_info
                                                  : type_harbour);
    // Options come as pairs of name and value after the four fixed arguments: with six arguments
    // the loop reads args[4] and args[5], then ends at 6. An option given twice keeps its last
    // value.
    for (size_t at = 4; at < args.size(); at += 2) {
        if (at + 1 >= args.size()) return false;
        const std::string& option = args[at];
        const std::string& value = args[at + 1];
        if (option == "--types") {
            if (!type_codes_argument(q.code, value, "map", &m->codes)) return false;
        } else if (option == "--width" || option == "--height") {
            if (!parse_whole_number(value, 2, k_max_cells,
                                    option == "--width" ? &m->width : &m->height)) {
                report_failure("map", option + " is a whole number of cells from 2 to 1000");
                return false;
            }
        } else if (option == "--svg") {
            m->svg = file_argument(value);
        } else {
            report_failure("map", "unknown option " + option + " " + value);
            return false;
        }
    }
    // Taken after the loop, because --types may replace the string and leave an earlier c_str()
    // pointer invalid.
    q.codes = m->codes.c_str();
    return true;
}

// A mark from a row of the search: its name (UTF-8) and position.
struct found_mark {
    std::string name;
    map_mark at;
};

std::vector<found_mark> marks_of(table_code code,
                                 const std::vector<std::vector<std::string>>& rows) {
    // Sites have field numbers of their own; harbours and info are both read by the hf_ numbers.
    const bool site = code == code_site;
    const size_t name = site ? size_t{sf_name} : size_t{hf_name};
    const size_t lat = site ? size_t{sf_latitude} : size_t{hf_latitude};
    const size_t lon = site ? size_t{sf_longitude} : size_t{hf_longitude};
    std::vector<found_mark> marks;
    for (const std::vector<std::string>& row : rows) {
        // The largest of the three indexes must lie inside the row. A shorter row gives no mark
        // and so no line in the list either.
        if (row.size() <= std::max(name, std::max(lat, lon))) continue;
        marks.push_back({cp865_text_to_utf8(row[name]),
                         {position_number(row[lat].c_str()), position_number(row[lon].c_str())}});
    }
    return marks;
}

// Colour needs a terminal, so a pipe or a file gets plain text. NO_COLOR turns it off when it
// holds at least one character; set but empty, it changes nothing.
bool use_colour() {
    const char* no_colour = std::getenv("NO_COLOR");
    return ::isatty(STDOUT_FILENO) && !(no_colour && *no_colour);
}

// A cell can be several things at once, and the first match wins: a mark on the coastline gets the
// mark's colour, and a coast cell that the circle crosses stays a coast cell. nullptr means no
// escape sequence at all.
const char* colour_of(const map_cell& cell) {
    if (cell.mark >= 0) return k_mark_colour;
    if (cell.text) return k_centre_colour;
    if (cell.coast) return k_coast_colour;
    if (cell.circle) return k_circle_colour;
    return nullptr;
}

void print_picture(const map_picture& p, bool colour) {
    for (int row = 0; row < p.rows; ++row) {
        std::string line = map_text_row(p, row);
        if (colour) {
            // The row again cell by cell, each in its colour.
            line.clear();
            // Each coloured cell carries its own reset, so no colour runs on into the next cell or
            // past the line's end.
            for (int col = 0; col < p.cols; ++col) {
                const char* c = colour_of(p.at(col, row));
                std::string cell;
                append_utf8(cell, map_cell_glyph(p.at(col, row)));
                line += c ? std::string(c) + cell + k_plain : cell;
            }
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int command_map(const command_args& args) {
    map_args m;
    // run turns this status into the command's usage line; parse_map relies on the check, as it
    // reads args[0] to args[3] without looking at the size.
    if (args.size() < 4) return status_usage;
    if (!parse_map(args, &m)) return status_bad_input;
    const int opened = open_program_table(m.question.code, "map", table_use::read);
    if (opened != status_done) return opened;
    std::vector<std::vector<std::string>> rows;
    const store_status searched = position_search_rows(m.question, &rows);
    // The rows are held in strings of their own, so the tables are closed before the drawing, and
    // after a failed search too.
    close_tables();
    if (!searched.ok()) return status_failed;
    const std::vector<found_mark> marks = marks_of(m.question.code, rows);

    map_request request;
    request.latitude = m.question.latitude;
    request.longitude = m.question.longitude;
    request.radius = static_cast<double>(m.question.radius);
    request.max_cols = static_cast<int>(m.width);
    request.max_rows = static_cast<int>(m.height);
    // The marks keep the order of the search, so index i means the same record in request.marks,
    // in the names for the SVG and in the printed list.
    for (const found_mark& f : marks)
        request.marks.push_back(f.at);
    coastline_file coast;
    std::string error;
    // The coastline file is chosen by the scale, so the request's size and radius must be set
    // before this.
    const std::string path =
        coastline_file_for(coastline_directory(), map_size_of(request).metres_per_dot);
    // Trouble with the coastline does not stop the map: it is reported, the picture is still
    // drawn, and only the exit status turns to failed. An empty path is no failure.
    bool coast_ok = true;
    if (!path.empty() && !coast.open(path, &error)) {
        report_failure("map", error);
        coast_ok = false;
    }
    const map_picture picture = draw_map(request, coast.is_open() ? &coast : nullptr);
    // Damage in an opened file can also come to light during the drawing, so the state is looked
    // at again afterwards.
    if (picture.coast == coast_state::damaged) {
        report_failure("map", picture.coast_error);
        coast_ok = false;
    }
    // No option of this command sets the unit; it is the one a new position_question starts with.
    const bool metres = m.question.metres;
    if (!m.svg.empty()) {
        std::vector<std::string> names;
        for (const found_mark& f : marks)
            names.push_back(f.name);
        std::string why;
        if (!write_regular_file(m.svg, map_svg(picture, request.marks, names, metres), &why)) {
            report_failure("map", "cannot write " + m.svg + " (" + why + ")");
            return status_failed;
        }
    } else {
        print_picture(picture, use_colour());
        std::printf("N \u2191  %s\n", map_scale_text(picture, metres).c_str());
        // A missing coastline is only mentioned below the picture; coast_ok stays true and the
        // command can still succeed.
        if (picture.coast == coast_state::not_installed)
            std::printf("Kystlinjer er ikke installeret\n");
        for (size_t i = 0; i < marks.size(); ++i) {
            const mark_reading r =
                read_mark(picture.projection, marks[i].at.latitude, marks[i].at.longitude, metres);
            std::printf("%c\t%s\t%s\t%s\u00b0\n", mark_tag(static_cast<int>(i)),
                        marks[i].name.c_str(), r.distance.c_str(), r.bearing.c_str());
        }
    }
    return coast_ok ? status_done : status_failed;
}

}  // namespace marlune
