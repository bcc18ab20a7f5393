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
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "ui/texts.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"
#include "ui/views/record_panes.h"
#include "ui/views/zoom_result.h"

description_state descriptions;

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

bool is_printable(uint16_t k) {
    unsigned char c = static_cast<unsigned char>(k & 0xFF);
    return c >= 0x20 && c != 0x7F;
}

bool sites_shown() {
    return loop.right_shows_sites;
}
int right_base_code() {
    return pane_table(side_id::site);
}

void show_description(line_text* text) {
    wn_clr(main_screen.desc_window);
    if (text) text_window(main_screen.desc_window, *text, program.attr_text, k_draw_text);
}

void type_ahead(side_id side, uint16_t k) {
    if (k != key::esc && loop.typeahead.size() < k_typeahead_max)
        loop.typeahead += static_cast<char>(k & 0xFF);
    upcase_dk(loop.typeahead.data(), 1);
    const char* values[2] = {loop.typeahead.empty() ? nullptr : loop.typeahead.c_str(), nullptr};
    browse(side, k_locate, 1, values);
}

void goto_dialog() {
    const colour_attrs& a = program;
    {
        window_scope w(wn_open(0, program.extra_rows / 2 + 11, 30, 19, 1, a.attr_alert,
                               a.attr_alert, 1, 0, a.attr_shadow));
        wn_titlea(w, " GÅ TIL "_dk, a.attr_alert);
        wn_puts(w, 0, 1, "LAT.:  ");
        position_entry(w, 0, 9, a.attr_frame, a.attr_frame, loop.goto_latitude, 0, FIELD_POSITION);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%08.2lf", loop.goto_latitude);
    loop.typeahead = text;
    type_ahead(side_id::site, key::esc);
}

void after_open_or_close(bool other_master, bool zoom) {
    if (other_master && !zoom) {
        set_key_label(7, key_label::blank);
        set_key_label(5, key_label::blank);
    } else {
        set_key_label(7, key_label::print);
    }
    key_discard();
}

void harbour_open_close() {
    if (loop.search_mode == search_mode_kind::from_harbour_pane) {
        loop.search_mode = search_mode_kind::none;
        draw_pane_look(pane_id::harbour, true);
        set_key_label(5, key_label::tools);
    }
    loop.typeahead.clear();
    if (loop.master_list == master_list_kind::sites && !loop.site_zoom) {
        loop.master_list = master_list_kind::harbours;
        wn_clr(main_screen.site_window);
        browse(side_id::harbour, k_first_page, 0);
        set_key_label(4, key_label::search);
        set_key_label(3, harbour_f3_label());
        set_key_label(6, key_label::setup);
        set_key_label(7, key_label::print);
        set_key_label(5, key_label::tools);
        return;
    }
    loop.harbour_zoom = !loop.harbour_zoom;
    set_key_label(2, loop.harbour_zoom ? key_label::unzoom : key_label::zoom);
    if (!loop.harbour_zoom) {
        wn_clr(main_screen.harbour_window);
        browse(side_id::harbour, k_redisplay, 1);
        wn_clr(main_screen.desc_window);
        if (loop.master_list == master_list_kind::harbours) {
            drop_zoom_result(main_screen.site_window, right_base_code());
            set_key_label(6, key_label::setup);
        } else {
            descriptions.harbour_shown = false;
            show_description(descriptions.site_text.get());
        }
        free_line_text(descriptions.harbour_text);
        set_key_label(9, key_label::sites);
    } else {
        wn_clr(main_screen.harbour_window);
        table_op(op_read_current, 0,
                 loop.master_list == master_list_kind::sites ? code_harbour_zoom : code_harbour,
                 nullptr, main_list_options());
        show_harbour_record(main_screen.harbour_window, harbour_record);
        descriptions.harbour_text = text_to_lines(harbour_record.description);
        descriptions.harbour_shown = true;
        show_description(descriptions.harbour_text.get());
        set_key_label(6, key_label::blank);
        if (loop.master_list == master_list_kind::harbours) zoom_around_harbour();
        if (loop.site_zoom) set_key_label(9, key_label::blank);
    }
    after_open_or_close(loop.master_list == master_list_kind::sites, loop.harbour_zoom);
}

void site_open_close() {
    if (loop.search_mode == search_mode_kind::from_site_pane) {
        loop.search_mode = search_mode_kind::none;
        draw_pane_look(pane_id::site, true);
    }
    loop.typeahead.clear();
    if (loop.master_list == master_list_kind::harbours && !loop.harbour_zoom) {
        loop.master_list = master_list_kind::sites;
        wn_clr(main_screen.harbour_window);
        browse(side_id::site, k_first_page, 0);
        set_key_label(3, sites_shown() ? site_f3_label() : key_label::blank);
        set_key_label(4, key_label::search);
        set_key_label(5, key_label::tools);
        set_key_label(7, key_label::print);
        return;
    }
    loop.site_zoom = !loop.site_zoom;
    set_key_label(2, loop.site_zoom ? key_label::unzoom : key_label::zoom);
    if (!loop.site_zoom) {
        wn_clr(main_screen.site_window);
        browse(side_id::site, k_redisplay, 1);
        wn_clr(main_screen.desc_window);
        if (loop.master_list == master_list_kind::sites) {
            drop_zoom_result(main_screen.harbour_window, code_harbour);
        } else {
            descriptions.harbour_shown = true;
            show_description(descriptions.harbour_text.get());
        }
        free_line_text(descriptions.site_text);
        set_key_label(8, key_label::harbour);
    } else {
        wn_clr(main_screen.site_window);
        int code = right_base_code();
        if (loop.master_list == master_list_kind::harbours) code += code_harbour_zoom;
        table_op(op_read_current, 0, code, nullptr, main_list_options());
        const char* description;
        double latitude, longitude;
        if (sites_shown()) {
            show_site_record(main_screen.site_window, site_record);
            description = site_record.description;
            latitude = site_record.latitude;
            longitude = site_record.longitude;
        } else {
            show_harbour_record(main_screen.site_window, info_record);
            description = info_record.description;
            latitude = info_record.latitude;
            longitude = info_record.longitude;
        }
        descriptions.site_text = text_to_lines(description);
        descriptions.harbour_shown = false;
        show_description(descriptions.site_text.get());
        if (loop.master_list == master_list_kind::sites)
            zoom_around_right_record(latitude, longitude);
        if (loop.harbour_zoom) set_key_label(8, key_label::blank);
    }
    after_open_or_close(loop.master_list == master_list_kind::harbours, loop.site_zoom);
}

// Keys both list panes treat alike: help, movement and row codes.
bool list_pane_common(side_id side, uint16_t k) {
    if (k == key::f1) {
        show_help();
        return true;
    }
    if (is_movement_key(k)) {
        if (pane_shows_list(side)) {
            loop.typeahead.clear();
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
    descriptions = description_state{};
    editor.insert_mode = 1;
    reset_list_highlights();
}

}  // namespace

namespace {
void handle_harbour_key(uint16_t k);
void handle_site_key(uint16_t k);
}  // namespace

line_text* shown_description() {
    return descriptions.harbour_shown ? descriptions.harbour_text.get()
                                      : descriptions.site_text.get();
}

void harbour_pane_key(uint16_t k) {
    handle_harbour_key(k);
    update_pane_labels(loop.active_pane);
}

void site_pane_key(uint16_t k) {
    handle_site_key(k);
    update_pane_labels(loop.active_pane);
}

namespace {

void handle_harbour_key(uint16_t k) {
    if (list_pane_common(side_id::harbour, k)) return;
    const bool browsing = !loop.harbour_zoom && loop.master_list == master_list_kind::harbours;
    if (k == key::f2 || k == key::enter) {
        harbour_open_close();
    } else if (k == key::f4) {
        if (browsing) search_from_pane(side_id::harbour);
    } else if (k == key::f5) {
        if (loop.master_list == master_list_kind::harbours &&
            loop.search_mode == search_mode_kind::none)
            edit_menu_from_pane(side_id::harbour);
    } else if (k == key::f7) {
        print_from_pane(side_id::harbour);
    } else if (k == key::f6) {
        if (browsing)
            setup_key();
        else if (zoom_map(side_id::harbour))
            harbour_open_close();
    } else if (k == key::f3) {
        if (!browsing) return;
        loop.right_shows_sites = !loop.right_shows_sites;
        set_key_label(3, harbour_f3_label());
        draw_pane_look(pane_id::site, false);
    } else if (k == key::esc || is_printable(k)) {
        if (browsing) type_ahead(side_id::harbour, k);
    }
}

void handle_site_key(uint16_t k) {
    if (list_pane_common(side_id::site, k)) return;
    const bool browsing = !loop.site_zoom && loop.master_list == master_list_kind::sites;
    if (k == key::f2 || k == key::enter) {
        site_open_close();
    } else if (k == key::f4) {
        if (browsing) search_from_pane(side_id::site);
    } else if (k == key::f5) {
        if (loop.master_list == master_list_kind::sites &&
            loop.search_mode == search_mode_kind::none)
            edit_menu_from_pane(side_id::site);
    } else if (k == key::f7) {
        print_from_pane(side_id::site);
    } else if (k == key::f6) {
        if (zoom_map(side_id::site)) site_open_close();
    } else if (k == key::f3) {
        if (!browsing || !sites_shown()) return;
        loop.order_by_name = !loop.order_by_name;
        set_key_label(3, site_f3_label());
        browse(side_id::site, k_first_page, 0);
    } else if (k == key::esc || is_printable(k)) {
        if (!browsing) return;
        if (k != key::esc && loop.typeahead.size() < k_typeahead_max && sites_shown() &&
            !loop.order_by_name)
            goto_dialog();
        else
            type_ahead(side_id::site, k);
    }
}

}  // namespace

void desc_pane_key(uint16_t k) {
    const bool record_open = loop.harbour_zoom || loop.site_zoom;
    if (k == key::f1) {
        show_help();
    } else if (k == key::f2 || k == key::enter) {
        line_text* text = shown_description();
        if (!record_open || !text) return;
        set_key_label(8, key_label::blank);
        set_key_label(9, key_label::blank);
        loop.desc_full = true;
        set_key_label(2, key_label::unzoom);
        show_full_description(*text);
        loop.desc_full = false;
        set_key_label(2, key_label::zoom);
        const bool both = loop.harbour_zoom && loop.site_zoom;
        if (!both || loop.master_list == master_list_kind::harbours)
            set_key_label(8, key_label::sites);
        if (!both || loop.master_list == master_list_kind::sites)
            set_key_label(9, key_label::harbour);
    } else if (is_movement_key(k) || k == key::left || k == key::right) {
        line_text* text = shown_description();
        if (record_open && text) text_window(main_screen.desc_window, *text, program.attr_text, k);
    }
}

void show_full_description(line_text& text) {
    // The pane keeps its own view: the full view scrolls a copy of it.
    const text_view pane_view = view_of(text);
    const colour_attrs& a = program;
    window_scope w(
        wn_open(0, 3, 0, 78, 19 + program.extra_rows, a.attr_text, a.attr_text, 0, 0, 0));
    wn_titlea(w, " Beskrivelse ", a.attr_text);
    text_window(w, text, a.attr_text, k_draw_text);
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
    hooks.harbour_key = harbour_pane_key;
    hooks.site_key = site_pane_key;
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
