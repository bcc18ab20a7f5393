/*
 * Runs the edit menu over a list or an open record and gives the record forms their two
 * description services. Both services work on the line text that descriptions() keeps for the
 * side: showing replaces it, editing changes it in place and writes the result into the caller's
 * buffer. The flags in loop() that steer mouse clicks are switched for the length of a run and put
 * back after it.
 */
#include "shell/record_editing.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "edit/edit_menu.h"
#include "screen/window.h"
#include "shell/command_loop.h"
#include "shell/main_screen.h"
#include "tables/tables.h"
#include "text/line_text.h"
#include "text/text_window.h"
#include "ui/program.h"
#include "ui/shell_services.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"
#include "ui/views/record_panes.h"

namespace marlune {

namespace {

std::unique_ptr<line_text>& own_text(side_id side) {
    return side == side_id::harbour ? descriptions().harbour_text : descriptions().site_text;
}

void draw_in_description_pane(line_text& text) {
    text_window(main_screen().desc_window, text, program().attr_text, k_draw_text);
}

// The editing run: in the description pane when the screen has room below the panes, else in
// a window over the panes, whose scrolling leaves the pane's view as it was.
void run_editing(line_text& text) {
    if (program().extra_rows > 0) {
        // The editing flag is the one difference between this call and the plain drawing call, so
        // it must be cleared before edit_description draws the text again.
        text.editing = 1;
        text_window(main_screen().desc_window, text, program().attr_text, k_draw_text);
        text.editing = 0;
        return;
    }
    const text_view pane_view = view_of(text);
    window* w = wn_open(0, 3, 0, 78, 19, program().attr_text, program().attr_text, 0, 0, 0);
    wn_titlea(w, " Beskrivelse ", program().attr_text);
    // While this is set, main_screen_click answers a click inside the window with F2 without
    // asking clicks_enabled, which edit_menu_from_pane has set to 0.
    loop().desc_full = true;
    text.editing = 1;
    text_window(w, text, program().attr_text, k_draw_text);
    text.editing = 0;
    loop().desc_full = false;
    restore_view(text, pane_view);
    wn_close(w);
}

void edit_description(side_id side, char* description, size_t capacity, const char* start_text) {
    std::unique_ptr<line_text>& own = own_text(side);
    std::unique_ptr<line_text> made;
    // made owns a text for this one edit; a kept text is edited in place and stays with the pane.
    if (!own) made = text_to_lines(description);
    line_text& text = own ? *own : *made;
    if (text.line(0)[0] == '\0') {
        std::snprintf(text.line(0), k_text_line_width + 1, "%s", start_text);
        if (text.last < 0) text.last = 0;
    }
    // What the record can still hold beside its other values: a description written back never
    // makes the record too long for its table.
    const size_t room = std::min(capacity - 1, description_room(pane_table(side)));
    // One byte is kept for the closing zero: a capacity of 1001 with 600 bytes left in the record
    // gives room 600, and lines_to_text gets 601. The capacity must be at least 1, since 0 - 1
    // wraps around.
    text.stored_limit = room;
    run_editing(text);
    text.stored_limit = 0;
    if (own) descriptions().harbour_shown = side == side_id::harbour;
    draw_in_description_pane(text);
    lines_to_text(description, room + 1, text);
}

void show_description(side_id side, const char* stored) {
    std::unique_ptr<line_text>& own = own_text(side);
    // The old text goes before the null test, so a null description leaves the side without a text
    // and the pane blank.
    free_line_text(own);
    wn_clr(main_screen().desc_window);
    if (stored == nullptr) return;
    own = text_to_lines(stored);
    descriptions().harbour_shown = side == side_id::harbour;
    draw_in_description_pane(*own);
}

}  // namespace

void edit_menu_from_pane(side_id side) {
    window* w = pane_window(side);
    loop().clicks_enabled = 0;
    if (pane_shows_list(side)) {
        wn_clr(w);
        edit_menu(w, side, 0);
        list_browse(w, side, k_first_page, 0, highlight_attr(side));
        wn_clr(main_screen().desc_window);
    } else {
        edit_menu(w, side, 1);
        wn_clr(w);
        draw_record(w, pane_table(side));
    }
    loop().clicks_enabled = 1;
    write_pane_key_bar(pane_of(side));
    loop().typeahead.clear();
}

void add_record_editing_services(shell_services& services) {
    services.edit_description = edit_description;
    services.show_description = show_description;
}

}  // namespace marlune
