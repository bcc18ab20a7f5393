// put_field: the padded, aligned and cut field output that every form and record pane uses.
#pragma once

#include <string_view>

namespace marlune {

struct window;

enum field_align : int { align_right = 0, align_left = 1, align_centre = 2 };

// Writes width fill characters at (row, col) in attr, then text cut to width characters (and at
// its first NUL), aligned right (ending at col + width), left (at col) or centred (at
// col + (width - length) / 2). The caller's text is left as it is.
void put_field(window* w, int row, int col, int width, int attr, int align, char fill,
               std::string_view text);

}  // namespace marlune
