/*
 * Shows a line_text in a window and moves the view one key at a time. text_window hands a text
 * being edited to run_text_edit; otherwise viewer_step changes top_line and shift, which live in
 * the text and so carry over between calls. Painting ends in write_text_row, for one row after a
 * scroll or for the whole window through draw_text.
 */
#include "text/text_window.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "edit/field_editor.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "text/line_text.h"
#include "text/text_view.h"

namespace marlune {

namespace {

// Cases that break end in a full redraw; those that return have either changed nothing or already
// painted the one row a scroll uncovered.
void viewer_step(window* w, line_text& t, int colour, int key) {
    const int height = wn_height(w);
    const int width = wn_width(w);
    switch (key) {
        case k_draw_text:
            break;
        case key::home:
            if (t.shift > 0)
                t.shift = 0;
            else
                t.top_line = 0;
            break;
        case key::up:
            if (t.top_line > 0) {
                wn_insrow(w, 0);
                --t.top_line;
                write_text_row(w, t, 0, colour);
            }
            return;
        case key::down:
            if (t.top_line + height <= t.last) {
                wn_delrow(w, 0);
                ++t.top_line;
                write_text_row(w, t, height - 1, colour);
            }
            return;
        case key::pgup:
            if (t.top_line <= 0) return;
            t.top_line = t.top_line < height - 1 ? 0 : t.top_line - (height - 1);
            break;
        case key::pgdn:
            if (t.top_line + height > t.last) return;
            t.top_line += height - 1;
            if (t.top_line + height >= t.last) t.top_line = std::max(t.last - height + 1, 0);
            break;
        case key::end:
            t.top_line = std::max(t.last - height + 1, 0);
            break;
        case key::left:
            if (t.shift <= 0) return;
            --t.shift;
            break;
        case key::right:
            if (t.shift >= k_text_line_width - width) return;
            ++t.shift;
            break;
        default:
            return;
    }
    draw_text(w, t, colour);
}

}  // namespace

void write_text_row(window* w, const line_text& text, int row, int attr) {
    int k = text.top_line + row;
    if (k < 0 || k > text.last || !text.lines[k]) return;
    const char* line = text.line(k);
    size_t length = std::strlen(line);
    // A line ending left of the view writes nothing, so draw_text has to clear first; going on
    // would wrap the unsigned length.
    if (static_cast<size_t>(text.shift) >= length) return;
    wn_putsa(w, row, 0, std::string_view(line + text.shift, length - text.shift), attr);
}

void draw_text(window* w, const line_text& text, int attr) {
    wn_clr(w);
    for (int r = 0; r < wn_height(w) && text.top_line + r <= text.last; ++r)
        write_text_row(w, text, r, attr);
}

void text_window(window* w, line_text& text, int colour, int key) {
    editor().block_mode = 0;
    if (!w) return;
    if (text.editing)
        run_text_edit(w, text, colour);
    else
        viewer_step(w, text, colour, key);
}

}  // namespace marlune
