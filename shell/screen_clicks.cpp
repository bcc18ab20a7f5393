/*
 * Translates a screen cell into a key or a list row, trying the full description view, then the
 * pane interiors, then the borders of the pane in focus. Interiors leave out their border cells,
 * so these fall through to the last step, which also runs while clicks_enabled is off. An empty
 * result means the cell stands for nothing.
 */
#include "shell/screen_clicks.h"

#include "screen/keys.h"
#include "ui/program.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

// A click on a line of the list in focus: the row code, or F2 for a second click on that line.
uint16_t list_line_click(int line, int mark_base) {
    int mark = mark_base + line;
    if (mark == loop().last_click) {
        loop().last_click = key::f2;
        return key::f2;
    }
    loop().last_click = mark;
    return static_cast<uint16_t>(line);
}

}  // namespace

std::optional<screen_click> main_screen_click(int r, int c) {
    const int e = program().extra_rows;
    const pane_id pane = loop().active_pane;
    if (loop().desc_full) {
        if (r > 3 && r < 23 + e && c > 0 && c < 79) return screen_click{key::f2, false};
    } else if (loop().clicks_enabled == 1) {
        bool list_rows = r > k_list_pane_top && r < k_list_pane_bottom;
        const int line = r - k_list_pane_top - 1;
        if (list_rows && c > 40 && c < 79) {
            if (pane == pane_id::harbour) return screen_click{key::f9, false};
            if (pane == pane_id::description) return screen_click{key::f8, false};
            if (loop().site_zoom) return screen_click{key::f2, false};
            return screen_click{list_line_click(line, 100), false};
        }
        if (list_rows && c > 0 && c < 39) {
            if (pane == pane_id::site) return screen_click{key::f8, false};
            if (pane == pane_id::description) return screen_click{key::f9, false};
            if (loop().harbour_zoom) return screen_click{key::f2, false};
            return screen_click{list_line_click(line, 200), false};
        }
        if (r > 18 && r < 23 + e && c > 0 && c < 79) {
            if (pane == pane_id::description) return screen_click{key::f2, false};
            // F9 moves the focus from harbour to site to description and round again, F8 the other
            // way; the keys chosen above follow the same ring.
            return screen_click{pane == pane_id::harbour ? key::f8 : key::f9, false};
        }
    }
    // Borders of the pane in focus scroll it.
    bool in_columns = pane == pane_id::harbour ? c > 0 && c < 39
                      : pane == pane_id::site  ? c > 40 && c < 79
                                               : c > 0 && c < 79;
    if (!in_columns) return std::nullopt;
    // Only the top border moves in the full view, from row 18 to 3; the bottom stays at 23 plus
    // the extra rows.
    int top = pane == pane_id::description ? (loop().desc_full ? 3 : 18) : k_list_pane_top;
    int bottom = pane == pane_id::description ? 23 + e : k_list_pane_bottom;
    if (r == top) return screen_click{key::up, true};
    if (r == bottom) return screen_click{key::down, true};
    return std::nullopt;
}

}  // namespace marlune
