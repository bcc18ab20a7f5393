/*
 * Draws stacked text windows straight into the cells of the virtual screen. The platform's toolkit
 * state owns the open windows in a list, oldest first, and wn_close takes only the last. Opening
 * saves the cells and cursor beneath before drawing, and closing puts them back. Output lives in
 * the screen cells alone, so moving rows or changing the screen height reads it back from there.
 * wn_screen_rows takes the whole stack off and builds it up again in opening order.
 */
#include "screen/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "screen/platform.h"
#include "screen/video.h"

namespace marlune {

namespace {

toolkit_state& toolkit() {
    return the_platform().windows;
}

uint8_t byte(int value) {
    return static_cast<uint8_t>(value);
}

// The saved block is row by row and one row and two columns larger when there is a shadow. Parts
// off the screen are saved as blanks and ignored when put back.
void save_beneath(window& w) {
    w.saved_rows = w.outer_height() + (w.shadow ? 1 : 0);
    w.saved_cols = w.outer_width() + (w.shadow ? 2 : 0);
    w.saved.resize(static_cast<size_t>(w.saved_rows) * w.saved_cols);
    for (int r = 0; r < w.saved_rows; ++r)
        for (int c = 0; c < w.saved_cols; ++c)
            w.saved[static_cast<size_t>(r) * w.saved_cols + c] = video_get(w.row + r, w.col + c);
    w.saved_cursor_row = video().cursor_row;
    w.saved_cursor_col = video().cursor_col;
}

void restore_beneath(const window& w) {
    for (int r = 0; r < w.saved_rows; ++r)
        for (int c = 0; c < w.saved_cols; ++c) {
            video_put_cell(w.row + r, w.col + c,
                           w.saved[static_cast<size_t>(r) * w.saved_cols + c]);
        }
    // Set directly, not through video_set_cursor, whose clamping would turn a hidden cursor into a
    // visible one on the last row.
    video().cursor_row = w.saved_cursor_row;
    video().cursor_col = w.saved_cursor_col;
}

// The shadow keeps what a cell shows and changes only its attribute.
void darken(int row, int col, int shadow_attr) {
    screen_cell cell = video_get(row, col);
    cell.attr = byte(shadow_attr);
    video_put_cell(row, col, cell);
}

// For a window at row 5, column 10 with outer size 20 by 4, this darkens columns 30 and 31 of rows
// 6 to 9, then columns 12 to 29 of row 9.
void draw_shadow(const window& w) {
    int right = w.col + w.outer_width();
    int bottom = w.row + w.outer_height();
    for (int r = w.row + 1; r <= bottom; ++r)
        for (int c = right; c < right + 2; ++c)
            darken(r, c, w.shadow_attr);
    for (int c = w.col + 2; c < right; ++c)
        darken(bottom, c, w.shadow_attr);
}

// Reads border[0] to border[5], so the string must hold six characters. Drawing covers the whole
// top row, a title included.
void draw_border(const window& w) {
    if (!w.bordered) return;
    uint8_t a = byte(w.border_attr);
    auto ch = [&](int i) { return static_cast<uint8_t>(w.border[i]); };
    int right = w.col + w.width + 1;
    int bottom = w.row + w.height + 1;
    video_put(w.row, w.col, ch(0), a);
    video_put(w.row, right, ch(1), a);
    video_put(bottom, w.col, ch(4), a);
    video_put(bottom, right, ch(5), a);
    for (int c = w.col + 1; c < right; ++c) {
        video_put(w.row, c, ch(2), a);
        video_put(bottom, c, ch(2), a);
    }
    for (int r = w.row + 1; r < bottom; ++r) {
        video_put(r, w.col, ch(3), a);
        video_put(r, right, ch(3), a);
    }
}

void blank_row(const window& w, int row) {
    for (int c = 0; c < w.width; ++c)
        video_put(w.top() + row, w.left() + c, ' ', byte(w.attr));
}

void copy_row(const window& w, int from, int to) {
    for (int c = 0; c < w.width; ++c) {
        video_put_cell(w.top() + to, w.left() + c, video_get(w.top() + from, w.left() + c));
    }
}

bool inside(const window* w, int row, int col) {
    return w && row >= 0 && row < w->height && col >= 0 && col < w->width;
}

}  // namespace

// The list owns the window; the returned handle is valid until wn_close, and opening further
// windows does not move it.
window* wn_open(int page, int row, int col, int width, int height, int attr, int border_attr,
                int shadow, int, int shadow_attr) {
    if (width < 1 || height < 1) return nullptr;
    auto w = std::make_unique<window>();
    w->bordered = page < 1000;
    w->row = row;
    w->col = col;
    w->width = width;
    w->height = height;
    w->attr = attr;
    w->border_attr = border_attr;
    w->shadow = shadow != 0;
    w->shadow_attr = shadow_attr;
    // Must come after the position, size, border and shadow fields, which decide what is saved,
    // and before any drawing, or closing would put back the window's own cells.
    save_beneath(*w);
    draw_border(*w);
    for (int r = 0; r < height; ++r)
        blank_row(*w, r);
    if (w->shadow) draw_shadow(*w);
    toolkit().open.push_back(std::move(w));
    return toolkit().open.back().get();
}

bool wn_close(window* w) {
    auto& open = toolkit().open;
    if (w == nullptr || open.empty() || open.back().get() != w) return false;
    restore_beneath(*open.back());
    open.pop_back();
    return true;
}

// The title sits in the top border row; one longer than the interior is not drawn at all, rather
// than cut. With width 20 (22 outside) and 5 characters, it starts (22 - 5) / 2 = 8 columns from
// the left corner.
void wn_titlea(window* w, std::string_view text, int attr) {
    if (!w || !w->bordered || static_cast<int>(text.size()) > w->width) return;
    int start = w->col + (w->outer_width() - static_cast<int>(text.size())) / 2;
    for (size_t i = 0; i < text.size(); ++i)
        video_put(w->row, start + static_cast<int>(i), static_cast<uint8_t>(text[i]), byte(attr));
}

void wn_title(window* w, std::string_view text) {
    if (w) wn_titlea(w, text, w->border_attr);
}

void wn_putca(window* w, int row, int col, char ch, int attr) {
    if (!inside(w, row, col)) return;
    video_put(w->top() + row, w->left() + col, static_cast<uint8_t>(ch), byte(attr));
}

void wn_putga(window* w, int row, int col, char16_t glyph, char fallback, int attr) {
    if (!inside(w, row, col)) return;
    video_put_cell(w->top() + row, w->left() + col,
                   {static_cast<uint8_t>(fallback), byte(attr), glyph});
}

void wn_putc(window* w, int row, int col, char ch) {
    if (w) wn_putca(w, row, col, ch, w->attr);
}

// Each character is tested on its own, so text is cut at both edges: in a window 10 wide, "abcd"
// at column 8 shows "ab", and at column -2 shows "cd".
void wn_putsa(window* w, int row, int col, std::string_view text, int attr) {
    for (size_t i = 0; i < text.size(); ++i)
        wn_putca(w, row, col + static_cast<int>(i), text[i], attr);
}

void wn_puts(window* w, int row, int col, std::string_view text) {
    if (w) wn_putsa(w, row, col, text, w->attr);
}

void wn_printf(window* w, const char* format, ...) {
    if (!w) return;
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so the first pass works on a copy and the second on the
    // original.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? length : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    for (char ch : text) {
        if (ch == '\n') {
            ++w->cursor_row;
            w->cursor_col = 0;
            continue;
        }
        wn_putc(w, w->cursor_row, w->cursor_col, ch);
        // Advances past the right edge too, where characters are dropped, until a line feed or
        // wn_locate sets the column again.
        ++w->cursor_col;
    }
}

void wn_locate(window* w, int row, int col) {
    if (!w) return;
    w->cursor_row = row;
    w->cursor_col = col;
}

// wn_locate and wn_printf move only the window's own position; this call brings the hardware
// cursor there, clamped to the screen, not to the interior.
void wn_fixcsr(window* w) {
    if (w) video_set_cursor(w->top() + w->cursor_row, w->left() + w->cursor_col);
}

void wn_clr(window* w) {
    if (!w) return;
    for (int r = 0; r < w->height; ++r)
        blank_row(*w, r);
    w->cursor_row = w->cursor_col = 0;
}

void wn_insrow(window* w, int row) {
    if (!w || row < 0 || row >= w->height) return;
    // Works from the bottom up, so each row is copied down before it is overwritten; wn_delrow
    // goes the other way for the same reason.
    for (int r = w->height - 1; r > row; --r)
        copy_row(*w, r - 1, r);
    blank_row(*w, row);
}

void wn_delrow(window* w, int row) {
    if (!w || row < 0 || row >= w->height) return;
    for (int r = row; r < w->height - 1; ++r)
        copy_row(*w, r + 1, r);
    blank_row(*w, w->height - 1);
}

// Nothing is repainted: the new attributes show in later output, blanked rows and border drawing.
void wn_color(window* w, int attr, int border_attr) {
    if (!w) return;
    w->attr = attr;
    w->border_attr = border_attr;
}

// Exactly six bytes are read, and they are kept for later redrawing of the border. A title must be
// written again afterwards.
void wn_dborder(window* w, const char* six) {
    if (!w || !six) return;
    w->border.assign(six, 6);
    draw_border(*w);
}

int wn_screen_size(int rows, int cols) {
    if (!toolkit().open.empty() || rows < 1 || cols < 1) return -1;
    video_reset(rows, cols);
    return 0;
}

void wn_set_follow(window* w, wn_follow follow) {
    if (w) w->follow = follow;
}

void wn_set_redraw(window* w, std::function<void()> redraw) {
    if (w) w->redraw = std::move(redraw);
}

// A negative start counts as 0; a start past the newest window gives true.
bool wn_can_follow(int from) {
    const auto& open = toolkit().open;
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < open.size(); ++i)
        if (open[i]->follow == wn_follow::unknown) return false;
    return true;
}

namespace {

// The cells a window's border and interior show, row by row.
std::vector<screen_cell> shown_cells(const window& w) {
    std::vector<screen_cell> cells;
    for (int r = 0; r < w.outer_height(); ++r)
        for (int c = 0; c < w.outer_width(); ++c)
            cells.push_back(video_get(w.row + r, w.col + c));
    return cells;
}

// The cells must come from shown_cells at the same outer size, as the index is computed from the
// current width.
void show_cells(const window& w, const std::vector<screen_cell>& cells) {
    for (int r = 0; r < w.outer_height(); ++r)
        for (int c = 0; c < w.outer_width(); ++c)
            video_put_cell(w.row + r, w.col + c,
                           cells[static_cast<size_t>(r) * w.outer_width() + c]);
}

bool within(const window& w, int row, int col) {
    return row >= w.row && row < w.row + w.outer_height() && col >= w.col &&
           col < w.col + w.outer_width();
}

// Changes only the window's fields, so its cells must already be lifted off: restore_beneath needs
// the old position.
void follow_rows(window& w, int old_rows, int new_rows, int base_rows) {
    switch (w.follow) {
        case wn_follow::bottom:
            w.row += new_rows - old_rows;
            break;
        case wn_follow::middle:
            // Subtracting two separate halves keeps rounding from adding up. With base 25, going
            // from 25 to 50 rows moves the window by 12, and going back moves it by -12.
            w.row += (new_rows - base_rows) / 2 - (old_rows - base_rows) / 2;
            break;
        case wn_follow::grows:
            w.height += new_rows - old_rows;
            break;
        case wn_follow::unknown:
        case wn_follow::stays:
            break;
    }
}

}  // namespace

void wn_screen_rows(int rows, int base_rows, void (*redraw)(window* w)) {
    auto& open = toolkit().open;
    const virtual_screen& screen = video();
    const bool cursor_shown = screen.cursor_visible();
    // Copied now, because lifting the windows and resetting the screen both change the cursor.
    const int cursor[4] = {screen.cursor_row, screen.cursor_col, screen.cursor_start,
                           screen.cursor_end};
    // The cursor goes with the newest window it stands in.
    window* cursor_window = nullptr;
    for (size_t i = open.size(); i-- > 0 && cursor_shown && !cursor_window;)
        if (within(*open[i], cursor[0], cursor[1])) cursor_window = open[i].get();
    const int cursor_window_row = cursor_window ? cursor_window->row : 0;
    std::vector<std::vector<screen_cell>> shown(open.size());
    // Newest first, so that each window is uncovered before its cells are read.
    for (size_t i = open.size(); i-- > 0;) {
        shown[i] = shown_cells(*open[i]);
        restore_beneath(*open[i]);
    }
    const int old_rows = screen.rows;
    video_reset(rows, screen.cols);
    for (size_t i = 0; i < open.size(); ++i) {
        window& w = *open[i];
        // save_beneath below overwrites these with the cursor of the freshly reset screen, so they
        // are kept aside.
        const int opened_row = w.saved_cursor_row, opened_col = w.saved_cursor_col;
        const int old_height = w.height;
        follow_rows(w, old_rows, rows, base_rows);
        save_beneath(w);
        // A cursor hidden when the window opened stays hidden when it closes.
        w.saved_cursor_row = opened_row >= old_rows ? rows : opened_row;
        w.saved_cursor_col = opened_col;
        // Old cells fit only an unchanged height; a growing window whose height stays the same
        // also takes this way.
        if (w.height == old_height) {
            show_cells(w, shown[i]);
        } else {
            draw_border(w);
            for (int r = 0; r < w.height; ++r)
                blank_row(w, r);
        }
        if (w.shadow) draw_shadow(w);
        if (w.height == old_height) continue;
        if (w.redraw)
            w.redraw();
        else if (redraw)
            redraw(&w);
    }
    // The cursor shifts as far as its window's top: if that goes from row 10 to 22, a cursor at
    // row 12 goes to 24. It is set after the redraws, which may have moved it.
    if (cursor_shown) {
        video().cursor_row =
            cursor[0] + (cursor_window ? cursor_window->row - cursor_window_row : 0);
        video().cursor_col = cursor[1];
    }
    video().cursor_start = cursor[2];
    video().cursor_end = cursor[3];
}

void wn_video_init(int) {
    video_cursor_shape(6, 7);
}
void wn_snow_check(int flag) {
    toolkit().snow_check = flag;
}
int wn_snow_check_value() {
    return toolkit().snow_check;
}
int wn_open_count() {
    return static_cast<int>(toolkit().open.size());
}
window* wn_top() {
    return toolkit().open.empty() ? nullptr : toolkit().open.back().get();
}

int wn_width(const window* w) {
    return w ? w->width : 0;
}

// Ask again after wn_screen_rows, which may change the height of a window that grows.
int wn_height(const window* w) {
    return w ? w->height : 0;
}

int wn_row(const window* w) {
    return w ? w->row : 0;
}

}  // namespace marlune
