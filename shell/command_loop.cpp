#include "shell/command_loop.h"

#include <string>

#include "edit/search_dialog.h"
#include "screen/bios.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "shell/map_window.h"
#include "tables/tables.h"
#include "ui/fatal_exit.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/texts.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"

namespace {

loop_hooks g_hooks;
// Set at start: the keys the program read in while it started are dropped once, before the loop
// reads its first key; every key that arrives once the main screen is up is kept.
bool g_discard_pending = true;

bool list_shown() {
    return !loop.harbour_zoom || !loop.site_zoom;
}
bool lists_usable() {
    return list_shown() && loop.zoom_count != 0;
}

// The focus table: from which pane, with which key, to which pane, when, and the F8 and F9
// labels afterwards.
struct focus_move {
    pane_id from;
    uint16_t key;
    pane_id to;
    bool (*allowed)();
    std::string (*f8)();
    std::string (*f9)();
};

const focus_move k_focus_moves[] = {
    {pane_id::harbour, key::f8, pane_id::description, [] { return true; },
     [] { return lists_usable() ? key_label::sites : key_label::blank; },
     [] { return key_label::harbour; }},
    {pane_id::harbour, key::f9, pane_id::site, lists_usable, [] { return key_label::harbour; },
     [] { return key_label::desc; }},
    {pane_id::site, key::f8, pane_id::harbour, lists_usable, [] { return key_label::desc; },
     [] { return key_label::sites; }},
    {pane_id::site, key::f9, pane_id::description, [] { return true; },
     [] { return key_label::sites; },
     [] { return lists_usable() ? key_label::harbour : key_label::blank; }},
    {pane_id::description, key::f8, pane_id::site,
     [] {
         return (list_shown() || loop.master_list == master_list_kind::harbours) &&
                (loop.zoom_count != 0 || loop.master_list == master_list_kind::sites);
     },
     [] { return lists_usable() ? key_label::harbour : key_label::blank; },
     [] { return key_label::desc; }},
    {pane_id::description, key::f9, pane_id::harbour,
     [] {
         return (list_shown() || loop.master_list == master_list_kind::sites) &&
                (loop.zoom_count != 0 || loop.master_list == master_list_kind::harbours);
     },
     [] { return key_label::desc; },
     [] { return lists_usable() ? key_label::sites : key_label::blank; }},
};

// The pane in focus sets its labels and handles the key.
void handle_in_pane(uint16_t k) {
    const pane_id pane = loop.active_pane;
    update_pane_labels(pane);
    if (is_list_pane(pane)) {
        if (g_hooks.list_key) g_hooks.list_key(side_of(pane), k);
    } else if (g_hooks.desc_key) {
        g_hooks.desc_key(k);
    }
}

}  // namespace

void set_loop_hooks(const loop_hooks& hooks) {
    g_hooks = hooks;
    g_discard_pending = true;
}

const loop_hooks& current_loop_hooks() {
    return g_hooks;
}

std::string_view harbour_f3_label() {
    return loop.right_shows_sites ? key_label::local : key_label::sites;
}

std::string_view site_f3_label() {
    return loop.order_by_name ? key_label::by_position : key_label::by_name;
}

void update_pane_labels(pane_id pane) {
    const loop_state& s = loop;
    if (pane == pane_id::harbour) {
        bool browsing = !s.harbour_zoom && s.master_list == master_list_kind::harbours;
        set_key_label(2, s.harbour_zoom ? key_label::unzoom : key_label::zoom);
        set_key_label(3, browsing ? harbour_f3_label() : key_label::blank);
        set_key_label(4, browsing ? key_label::search : key_label::blank);
        if (s.master_list == master_list_kind::sites && !s.harbour_zoom) {
            if (s.search_mode == search_mode_kind::none) set_key_label(5, key_label::blank);
        } else if (!s.site_zoom && s.search_mode == search_mode_kind::none) {
            set_key_label(5, key_label::tools);
        }
        set_key_label(6, browsing                                 ? key_label::setup
                         : pane_shows_zoom_list(side_id::harbour) ? key_label::map
                                                                  : key_label::blank);
        set_key_label(7, s.master_list == master_list_kind::sites && !s.harbour_zoom
                             ? key_label::blank
                             : key_label::print);
    } else if (pane == pane_id::site) {
        bool browsing = !s.site_zoom && s.master_list == master_list_kind::sites;
        set_key_label(2, s.site_zoom ? key_label::unzoom : key_label::zoom);
        set_key_label(3, browsing && s.right_shows_sites ? site_f3_label() : key_label::blank);
        set_key_label(4, browsing ? key_label::search : key_label::blank);
        if (s.master_list == master_list_kind::harbours && !s.site_zoom) {
            if (s.search_mode == search_mode_kind::none) set_key_label(5, key_label::blank);
        } else if (!s.harbour_zoom && s.search_mode == search_mode_kind::none) {
            set_key_label(5, key_label::tools);
        }
        set_key_label(6, pane_shows_zoom_list(side_id::site) ? key_label::map : key_label::blank);
        set_key_label(7, s.master_list == master_list_kind::harbours && !s.site_zoom
                             ? key_label::blank
                             : key_label::print);
    } else {
        set_key_label(2, s.desc_full ? key_label::unzoom : key_label::zoom);
        for (int f = 3; f <= 7; ++f)
            set_key_label(f, key_label::blank);
    }
}

std::string_view pane_title(pane_id pane) {
    static const std::string harbour = " Havn ";
    static const std::string sites = " Dykke steder ";
    static const std::string info = " Info om lokale forhold ";
    static const std::string desc = " Beskrivelse ";
    if (pane == pane_id::harbour) {
        if (loop.search_mode == search_mode_kind::from_harbour_pane)
            return search_title(loop.right_shows_sites ? search_sites : search_info);
        return harbour;
    }
    if (pane == pane_id::site) {
        if (loop.search_mode == search_mode_kind::from_site_pane)
            return search_title(search_harbours);
        return loop.right_shows_sites ? sites : info;
    }
    return desc;
}

void draw_pane_look(pane_id pane, bool focus) {
    window* w = pane_window(pane);
    const colour_attrs& a = program;
    int border = focus ? a.attr_text : a.attr_dim;
    wn_color(w, a.attr_text, border);
    wn_dborder(w, focus ? k_double_border : k_single_border);
    wn_titlea(w, pane_title(pane), border);
}

bool pane_shows_list(side_id side) {
    if (side == side_id::harbour)
        return (loop.master_list == master_list_kind::harbours && !loop.harbour_zoom) ||
               (loop.site_zoom && !loop.harbour_zoom);
    return (loop.master_list == master_list_kind::sites && !loop.site_zoom) ||
           (loop.harbour_zoom && !loop.site_zoom);
}

void write_pane_key_bar(pane_id pane) {
    update_pane_labels(pane);
    set_key_label(1, key_label::help);
    set_key_label(5, key_label::tools);
    set_key_label(7, key_label::print);
    // The labels a move from the description pane into this pane leaves: the ones that name
    // where F8 and F9 go from here.
    for (const focus_move& m : k_focus_moves) {
        if (m.from != pane_id::description || m.to != pane) continue;
        set_key_label(8, m.f8());
        set_key_label(9, m.f9());
    }
    set_key_label(10, key_label::quit);
}

bool move_focus(uint16_t k) {
    for (const focus_move& m : k_focus_moves) {
        if (m.from != loop.active_pane || m.key != k) continue;
        if (!m.allowed()) return false;
        set_key_label(8, m.f8());
        set_key_label(9, m.f9());
        if (m.to == pane_id::harbour && loop.master_list == master_list_kind::harbours &&
            !loop.harbour_zoom)
            set_key_label(6, key_label::setup);
        draw_pane_look(m.from, false);
        draw_pane_look(m.to, true);
        loop.active_pane = m.to;
        if (lists_usable() && g_hooks.refresh_highlight) {
            for (side_id side : {side_id::harbour, side_id::site})
                if (pane_shows_list(side)) g_hooks.refresh_highlight(side, highlight_attr(side));
        }
        return true;
    }
    return false;
}

void command_step() {
    if (g_discard_pending) {
        key_drop_read_in();
        g_discard_pending = false;
    }
    uint16_t k = wait_key();
    if (k == key::tab) {
        if (loop.active_pane == pane_id::harbour)
            k = key::f9;
        else if (loop.active_pane == pane_id::site)
            k = key::f8;
    }
    if (k == key::esc) {
        if (loop.typeahead.empty()) return;
        loop.typeahead.pop_back();
        handle_in_pane(k);
        return;
    }
    if (k == key::alt_x) fatal_exit(0);
    if (k == key::f10) {
        if (ask_yes_no("Forlade program", k_warning)) fatal_exit(0);
        return;
    }
    if (k == key::f8 || k == key::f9) {
        loop.typeahead.clear();
        move_focus(k);
    }
    handle_in_pane(k);
}

void command_loop() {
    for (;;)
        command_step();
}
