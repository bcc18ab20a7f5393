#include "shell/main_screen.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "edit/field_editor.h"
#include "edit/position_entry.h"
#include "print/reports.h"
#include "screen/bios.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "shell/command_loop.h"
#include "shell/map_window.h"
#include "shell/print_key.h"
#include "shell/record_editing.h"
#include "shell/search_mode.h"
#include "shell/setup_key.h"
#include "shell/startup.h"
#include "tables/navigation.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "text/help_viewer.h"
#include "text/text_file_editor.h"
#include "text/text_window.h"
#include "transfer/transfer_menu.h"
#include "ui/fatal_exit.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "ui/texts.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"
#include "ui/views/record_panes.h"
#include "ui/views/zoom_result.h"

namespace marlune {

description_state& descriptions() {
    return session().part<description_state>();
}

namespace {

constexpr size_t k_typeahead_max = 20;

void browse(side_id side, int command, int index_kind, const char* const* values = nullptr) {
    list_browse(pane_window(side), side, command, index_kind, highlight_attr(side), values);
}

// Home, End and the page keys redraw through the table layer; Up and Down step the cursor.
int movement_kind(uint16_t k) {
    return k == key::up || k == key::down ? 0 : 1;
}

bool is_row_code(uint16_t k) {
    return k < k_list_lines;
}

// Looks at the character byte of the key word. Function keys carry 0 there and fail, while codes
// from 0x80 up pass, so that Danish letters can be typed.
bool is_printable(uint16_t k) {
    unsigned char c = static_cast<unsigned char>(k & 0xFF);
    return c >= 0x20 && c != 0x7F;
}

bool sites_shown() {
    return loop().right_shows_sites;
}

void show_description(line_text* text) {
    wn_clr(main_screen().desc_window);
    if (text) text_window(main_screen().desc_window, *text, program().attr_text, k_draw_text);
}

void type_ahead(side_id side, uint16_t k) {
    if (k != key::esc && loop().typeahead.size() < k_typeahead_max)
        loop().typeahead += static_cast<char>(k & 0xFF);
    upcase_dk(loop().typeahead.data(), 1);
    const char* values[2] = {loop().typeahead.empty() ? nullptr : loop().typeahead.c_str(),
                             nullptr};
    browse(side, k_locate, 1, values);
}

void goto_dialog() {
    const colour_attrs& a = program();
    {
        window_scope w(wn_open(0, program().extra_rows / 2 + 11, 30, 19, 1, a.attr_alert,
                               a.attr_alert, 1, 0, a.attr_shadow));
        wn_set_follow(w, wn_follow::middle);
        wn_titlea(w, " GÅ TIL "_dk, a.attr_alert);
        wn_puts(w, 0, 1, "LAT.:  ");
        position_entry(w, 0, 9, a.attr_frame, a.attr_frame, loop().goto_latitude, 0,
                       FIELD_POSITION);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%08.2lf", loop().goto_latitude);
    loop().typeahead = text;
    type_ahead(side_id::site, key::esc);
}

// The labels an open or close leaves until the pane's layout follows: a pane that shows nothing
// of its own (the other list is the master and no record is open) neither edits nor prints.
void after_open_or_close(bool other_master, bool open) {
    show_key_bar(other_master && !open ? key_bar_state::pane_shows_nothing
                                       : key_bar_state::pane_shows_something);
    key_discard();
}

// F2 or Enter in a list pane. A search started there ends. While the other side browses its
// list, this side's list becomes the master list. Else the side's record opens from under the
// highlight (with the zoom around it when its list is the master list) or closes again (and
// its zoom result goes).
void open_close(side_id side) {
    const side_descriptor& d = describe(side);
    const side_descriptor& other = describe(other_side(side));
    if (loop().search_mode == d.searched_here) {
        loop().search_mode = search_mode_kind::none;
        draw_pane_look(d.pane, true);
        if (side == side_id::harbour) show_key_bar(key_bar_state::tools_offered);
    }
    loop().typeahead.clear();
    if (browsing(other.side)) {
        loop().master_list = d.master;
        wn_clr(pane_window(other.side));
        browse(side, k_first_page, 0);
        // The other labels follow from the pane's state when the key is done.
        show_key_bar(key_bar_state::tools_offered);
        return;
    }
    const bool open = !record_open(side);
    loop().*d.record_open = open;
    // F6 of the harbour list is the setup, which an open record does not offer.
    if (!open)
        show_key_bar(key_bar_state::record_closed);
    else
        show_key_bar(side == side_id::harbour ? key_bar_state::harbour_opened
                                              : key_bar_state::site_opened);
    window* w = pane_window(side);
    wn_clr(w);
    if (!open) {
        browse(side, k_redisplay, 1);
        wn_clr(main_screen().desc_window);
        if (is_master(side)) {
            drop_zoom_result(other.side);
        } else {
            descriptions().harbour_shown = other.side == side_id::harbour;
            show_description(descriptions().text_of(other.side).get());
        }
        free_line_text(descriptions().text_of(side));
        show_key_bar(other.way_here);
    } else {
        const table_code code = pane_table(side);
        const table_code listed = is_master(side) ? code : zoom_code_of(code);
        table_op(op_read_current, 0, listed, nullptr, main_list_options());
        draw_record(w, code);
        descriptions().text_of(side) = text_to_lines(record_description(code));
        descriptions().harbour_shown = side == side_id::harbour;
        show_description(descriptions().text_of(side).get());
        if (is_master(side)) zoom_around_record(side);
        if (record_open(other.side)) show_key_bar(other.no_way_here);
    }
    after_open_or_close(is_master(other.side), open);
}

// Keys both list panes treat alike: help, movement and row codes.
bool list_pane_common(side_id side, uint16_t k) {
    if (k == key::f1) {
        show_help();
        return true;
    }
    if (is_movement_key(k)) {
        if (pane_shows_list(side)) {
            loop().typeahead.clear();
            browse(side, k, movement_kind(k));
        }
        return true;
    }
    if (is_row_code(k)) {
        if (pane_shows_list(side)) browse(side, k, 0);
        return true;
    }
    return false;
}

// Start-up fills the harbour list first: the main screen's own state starts with it.
void start_main_screen() {
    descriptions() = description_state{};
    editor().insert_mode = 1;
    reset_list_highlights();
}

// F3 in a list pane that browses its list: the harbour list switches the right pane between
// dive sites and local information; the list of dive sites switches between name and position
// order. The pane's labels after the key show what F3 does next.
void switch_list(side_id side) {
    if (side == side_id::harbour) {
        loop().right_shows_sites = !loop().right_shows_sites;
        draw_pane_look(pane_id::site, false);
    } else if (sites_shown()) {
        loop().order_by_name = !loop().order_by_name;
        browse(side, k_first_page, 0);
    }
}

// A typed character in the list of dive sites in position order asks for a latitude.
bool goes_to_latitude(side_id side, uint16_t k) {
    return side == side_id::site && k != key::esc && loop().typeahead.size() < k_typeahead_max &&
           sites_shown() && !loop().order_by_name;
}

void handle_list_key(side_id side, uint16_t k) {
    if (list_pane_common(side, k)) return;
    const bool lists = browsing(side);
    if (k == key::f2 || k == key::enter) {
        open_close(side);
    } else if (k == key::f4) {
        if (lists) search_from_pane(side);
    } else if (k == key::f5) {
        if (is_master(side) && loop().search_mode == search_mode_kind::none)
            edit_menu_from_pane(side);
    } else if (k == key::f7) {
        print_from_pane(side);
    } else if (k == key::f6) {
        if (side == side_id::harbour && lists)
            setup_key();
        else if (zoom_map(side))
            open_close(side);
    } else if (k == key::f3) {
        if (lists) switch_list(side);
    } else if (k == key::esc || is_printable(k)) {
        if (!lists) return;
        if (goes_to_latitude(side, k))
            goto_dialog();
        else
            type_ahead(side, k);
    }
}

}  // namespace

line_text* shown_description() {
    return descriptions().harbour_shown ? descriptions().harbour_text.get()
                                        : descriptions().site_text.get();
}

void list_pane_key(side_id side, uint16_t k) {
    handle_list_key(side, k);
    update_pane_labels(loop().active_pane);
}

void desc_pane_key(uint16_t k) {
    const bool record_open = loop().harbour_zoom || loop().site_zoom;
    if (k == key::f1) {
        show_help();
    } else if (k == key::f2 || k == key::enter) {
        line_text* text = shown_description();
        if (!record_open || !text) return;
        show_key_bar(key_bar_state::full_description);
        loop().desc_full = true;
        show_full_description(*text);
        loop().desc_full = false;
        const bool both = loop().harbour_zoom && loop().site_zoom;
        if (!both)
            show_key_bar(key_bar_state::description_both_ways);
        else if (loop().master_list == master_list_kind::harbours)
            show_key_bar(key_bar_state::description_to_sites);
        else
            show_key_bar(key_bar_state::description_to_harbours);
    } else if (is_movement_key(k) || k == key::left || k == key::right) {
        line_text* text = shown_description();
        if (record_open && text)
            text_window(main_screen().desc_window, *text, program().attr_text, k);
    }
}

void show_full_description(line_text& text) {
    // The pane keeps its own view: the full view scrolls a copy of it.
    const text_view pane_view = view_of(text);
    const colour_attrs& a = program();
    window_scope w(
        wn_open(0, 3, 0, 78, 19 + program().extra_rows, a.attr_text, a.attr_text, 0, 0, 0));
    // The view takes the rows beyond 25: it grows and shrinks with the screen, from the line at
    // its top.
    const auto draw = [&] {
        wn_titlea(w, " Beskrivelse ", a.attr_text);
        text_window(w, text, a.attr_text, k_draw_text);
    };
    wn_set_follow(w, wn_follow::grows);
    wn_set_redraw(w, draw);
    draw();
    for (;;) {
        uint16_t k = wait_key();
        if (k == key::esc || k == key::enter || k == key::f2) break;
        if (k == key::f1) {
            show_help();
        } else if (k == key::f10) {
            if (ask_yes_no("Forlade program", k_warning)) fatal_exit(0);
        } else if (k == key::alt_x) {
            fatal_exit(0);
        } else {
            text_window(w, text, a.attr_text, k);
        }
    }
    restore_view(text, pane_view);
}

void install_main_screen() {
    loop_hooks hooks;
    hooks.list_key = list_pane_key;
    hooks.desc_key = desc_pane_key;
    hooks.refresh_highlight = [](side_id side, int attr) {
        list_browse(pane_window(side), side, k_highlight_refresh, 0, attr);
    };
    hooks.show_first_page = [](side_id side, int attr) {
        start_main_screen();
        list_browse(pane_window(side), side, k_first_page, 0, attr);
    };
    set_loop_hooks(hooks);
    // F7 in the description editor prints its text.
    set_text_printer(print_text);
    shell_services services;
    services.show_help = show_help;
    services.show_help_page = show_help_page;
    add_record_editing_services(services);
    services.show_info_window = show_info_window;
    services.edit_text_file = edit_text_file;
    services.database_switched = after_database_switch;
    services.transfer_menu = transfer_menu;
    set_shell_services(services);
}

}  // namespace marlune
