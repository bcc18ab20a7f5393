/*
 * Draws a field in two writes, the fill over the whole width and then the text on top, so a
 * shorter text leaves nothing old beside it.
 */
#include "ui/fields.h"

#include <algorithm>
#include <string>

#include "screen/window.h"

namespace marlune {

void put_field(window* w, int row, int col, int width, int attr, int align, char fill,
               std::string_view text) {
    if (width <= 0) return;
    wn_putsa(w, row, col, std::string(width, fill), attr);
    // Without a NUL find gives npos, and the min takes width.
    text = text.substr(0, std::min<size_t>(text.find('\0'), width));
    const int length = static_cast<int>(text.size());
    int at = col;
    if (align == align_right)
        at = col + width - length;
    else if (align == align_centre)
        at = col + (width - length) / 2;
    wn_putsa(w, row, at, text, attr);
}

}  // namespace marlune
