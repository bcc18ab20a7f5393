#include "shell/map_window.h"

#include <string>
#include <vector>

#include "map/coastline.h"
#include "map/picture.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "tables/navigation.h"
#include "tables/tables.h"
#include "tables/zoom.h"
#include "text/help_viewer.h"
#include "ui/fatal_exit.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/program.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

// The window covers the three panes as the full description does: the top bar stays.
constexpr int k_map_top = 3;
constexpr int k_map_width = 78;
constexpr int k_map_base_height = 19;
constexpr char k_dot_fallback = '.';
constexpr char k_north_arrow = 0x18;  // the code page's up arrow
constexpr char k_degree = static_cast<char>(0xF8);
constexpr int k_reading_col = 24;  // after the longest scale text and two blanks

const std::string k_map_title = " Kort ";
const std::string k_return_label = "Retur ";
// Two short lines, at the top left: in the margin beside the square, or in its corner, which the
// circle leaves free.
const std::string k_no_coast[2] = {"Kystlinjer er", "ikke installeret"};
const std::string k_bad_coast[2] = {"Kystlinjefilen", "kan ikke l\x91ses"};

// The coastline file, kept open from one map to the next while it is still the one to use.
struct coast_source {
    std::string path;
    bool damaged = false;
    coastline_file file;
};
coast_source& coast() {
    return session().part<coast_source>();
}

// The open file for a map of that dot size; null when none is installed. A file that cannot be
// opened counts as damaged.
coastline_file* current_coastline(double metres_per_dot, bool* damaged) {
    const std::string path = coastline_file_for(coastline_directory(), metres_per_dot);
    if (path != coast().path) {
        coast().path = path;
        std::string error;
        coast().damaged = !path.empty() && !coast().file.open(path, &error);
    }
    *damaged = coast().damaged;
    return !path.empty() && coast().file.is_open() ? &coast().file : nullptr;
}

struct list_mark {
    std::string name;  // code page 865
    map_mark at;
};

// The records of the zoom list in list order; the cursor is put back under the highlight after.
std::vector<list_mark> zoom_marks(side_id side) {
    std::vector<list_mark> marks;
    const table_code code = list_table_code(side);
    const table_options options = main_list_options();
    for (store_status r = table_op(op_first, 0, code, nullptr, options); r.on_record();
         r = table_op(op_next, 0, code, nullptr, options)) {
        table_op(op_read_current, 0, code, nullptr, options);
        if (code == code_site_zoom)
            marks.push_back(
                {site_record().name, {site_record().latitude, site_record().longitude}});
        else {
            const harbour_buffer& b = code == code_info_zoom ? info_record() : harbour_record();
            marks.push_back({b.name, {b.latitude, b.longitude}});
        }
    }
    cursor_to_list_highlight(side);
    return marks;
}

struct map_view {
    window* w;
    map_picture picture;
    std::vector<list_mark> marks;
    int left = 0;    // the picture's first column in the window
    int cursor = 0;  // the marked record
    int legend_row = 0;
};

int cell_attr(const map_cell& cell) {
    const colour_attrs& a = program();
    if (cell.mark >= 0) return a.attr_alert;
    if (cell.text) return a.attr_text;
    return cell.coast ? a.attr_text : a.attr_dim;
}

bool is_cursor_cell(const map_view& v, int col, int row) {
    return v.cursor < static_cast<int>(v.picture.mark_col.size()) &&
           v.picture.mark_col[v.cursor] == col && v.picture.mark_row[v.cursor] == row;
}

// A cell as the picture has it; the cursor's cell shows the marked record's tag highlighted,
// also where an earlier record's tag shares the cell.
void draw_cell(const map_view& v, int col, int row) {
    const map_cell& cell = v.picture.at(col, row);
    if (is_cursor_cell(v, col, row)) {
        wn_putca(v.w, row, v.left + col, mark_tag(v.cursor), program().attr_bar);
        return;
    }
    const char16_t glyph = map_cell_glyph(cell);
    if (glyph >= k_braille_base)
        wn_putga(v.w, row, v.left + col, glyph, k_dot_fallback, cell_attr(cell));
    else
        wn_putca(v.w, row, v.left + col, static_cast<char>(glyph), cell_attr(cell));
}

void draw_picture(const map_view& v) {
    for (int row = 0; row < v.picture.rows; ++row)
        for (int col = 0; col < v.picture.cols; ++col)
            draw_cell(v, col, row);
    const std::string* note = v.picture.coast == coast_state::not_installed ? k_no_coast
                              : v.picture.coast == coast_state::damaged     ? k_bad_coast
                                                                            : nullptr;
    if (note)
        for (int line = 0; line < 2; ++line)
            wn_putsa(v.w, line, 0, note[line], program().attr_alert);
}

// The marked record's cell, drawn again when the cursor comes or goes.
void redraw_mark(const map_view& v, int index) {
    if (index < 0 || index >= static_cast<int>(v.picture.mark_col.size())) return;
    if (v.picture.mark_col[index] < 0) return;
    draw_cell(v, v.picture.mark_col[index], v.picture.mark_row[index]);
}

void draw_legend(const map_view& v) {
    const bool metres = settings().distance_in_metres != 0;
    std::string left = std::string(1, k_north_arrow);
    left = "N " + left + "  " + map_scale_text(v.picture, metres);
    std::string line = left;
    line.resize(k_map_width, ' ');
    if (v.cursor < static_cast<int>(v.marks.size())) {
        const list_mark& m = v.marks[v.cursor];
        const mark_reading r =
            read_mark(v.picture.projection, m.at.latitude, m.at.longitude, metres);
        std::string reading = std::string(1, mark_tag(v.cursor)) + " " + m.name + "  " +
                              r.distance + "  " + r.bearing + k_degree;
        line.replace(k_reading_col, reading.size(), reading);
        line.resize(k_map_width, ' ');
    }
    wn_putsa(v.w, v.legend_row, 0, line, program().attr_text);
}

void move_cursor(map_view& v, int to) {
    const int count = static_cast<int>(v.marks.size());
    if (count == 0) return;
    to = to < 0 ? 0 : to >= count ? count - 1 : to;
    if (to == v.cursor) return;
    const int from = v.cursor;
    v.cursor = to;
    redraw_mark(v, from);
    redraw_mark(v, to);
    draw_legend(v);
}

// The list's highlight onto the record at index (list order): from the first page down.
void highlight_record(side_id side, int index) {
    window* pane = pane_window(side);
    list_browse(pane, side, k_first_page, 0, highlight_attr(side));
    for (int i = 0; i < index; ++i)
        list_browse(pane, side, key::down, 0, highlight_attr(side));
}

// Runs the map's keys; the chosen record's index, or -1 when the user went back.
int map_keys(map_view& v) {
    for (;;) {
        const uint16_t k = wait_key();
        if (k == key::esc || k == key::f10) return -1;
        if (k == key::alt_x) fatal_exit(0);
        if (k == key::enter && !v.marks.empty()) return v.cursor;
        if (k == key::f1) show_help();
        if (k == key::left || k == key::up) move_cursor(v, v.cursor - 1);
        if (k == key::right || k == key::down) move_cursor(v, v.cursor + 1);
        if (k == key::home) move_cursor(v, 0);
        if (k == key::end) move_cursor(v, static_cast<int>(v.marks.size()) - 1);
    }
}

}  // namespace

bool pane_shows_zoom_list(side_id side) {
    if (loop().zoom_count == 0) return false;
    return record_open(other_side(side)) && !record_open(side);
}

// The picture drawn for the window's height (its last row is the legend's), with the title,
// the picture and the legend: at the start and after a change of the size.
void draw_map_window(map_view& v, const zoom_question& q) {
    const colour_attrs& a = program();
    map_request request;
    request.latitude = q.latitude;
    request.longitude = q.longitude;
    request.radius = q.radius;
    request.max_cols = k_map_width;
    request.max_rows = wn_height(v.w) - 1;
    for (const list_mark& m : v.marks)
        request.marks.push_back(m.at);
    bool unreadable = false;
    v.picture =
        draw_map(request, current_coastline(map_size_of(request).metres_per_dot, &unreadable));
    if (unreadable) v.picture.coast = coast_state::damaged;
    wn_titlea(v.w, k_map_title, a.attr_text);
    v.left = (k_map_width - v.picture.cols) / 2;
    v.legend_row = wn_height(v.w) - 1;
    draw_picture(v);
    draw_legend(v);
}

bool zoom_map(side_id side) {
    const zoom_question& q = last_zoom_question();
    if (!pane_shows_zoom_list(side) || q.radius <= 0) return false;
    const colour_attrs& a = program();
    const int height = k_map_base_height + program().extra_rows;
    map_view v{nullptr, {}, zoom_marks(side)};
    static const key_bar_label labels[] = {{1, key_label::help}, {10, k_return_label}};
    window_scope bar(open_key_bar(labels));
    window_scope w(
        wn_open(0, k_map_top, 0, k_map_width, height, a.attr_text, a.attr_text, 0, 0, 0));
    v.w = w;
    // The map takes the rows beyond 25: at a new height it is drawn again at its new scale, the
    // same record marked.
    wn_set_follow(w, wn_follow::grows);
    wn_set_redraw(w, [&] { draw_map_window(v, q); });
    draw_map_window(v, q);
    const int chosen = map_keys(v);
    w.close();
    bar.close();
    if (chosen < 0) return false;
    highlight_record(side, chosen);
    return true;
}

}  // namespace marlune
