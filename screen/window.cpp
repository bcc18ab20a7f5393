#include "screen/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "screen/platform.h"
#include "screen/video.h"

namespace {

toolkit_state& toolkit() {
    return the_platform().windows;
}

uint8_t byte(int value) {
    return static_cast<uint8_t>(value);
}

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
    video().cursor_row = w.saved_cursor_row;
    video().cursor_col = w.saved_cursor_col;
}

// The shadow keeps what a cell shows and changes only its attribute.
void darken(int row, int col, int shadow_attr) {
    screen_cell cell = video_get(row, col);
    cell.attr = byte(shadow_attr);
    video_put_cell(row, col, cell);
}

void draw_shadow(const window& w) {
    int right = w.col + w.outer_width();
    int bottom = w.row + w.outer_height();
    for (int r = w.row + 1; r <= bottom; ++r)
        for (int c = right; c < right + 2; ++c)
            darken(r, c, w.shadow_attr);
    for (int c = w.col + 2; c < right; ++c)
        darken(bottom, c, w.shadow_attr);
}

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
        ++w->cursor_col;
    }
}

void wn_locate(window* w, int row, int col) {
    if (!w) return;
    w->cursor_row = row;
    w->cursor_col = col;
}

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

void wn_color(window* w, int attr, int border_attr) {
    if (!w) return;
    w->attr = attr;
    w->border_attr = border_attr;
}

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

int wn_height(const window* w) {
    return w ? w->height : 0;
}
