#include "shell/command_loop.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "edit/search_dialog.h"
#include "screen/bios.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "shell/map_window.h"
#include "shell/startup.h"
#include "tables/tables.h"
#include "ui/fatal_exit.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/texts.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

// The hooks installed: wiring of the session, kept from run to run.
loop_hooks& installed_hooks() {
    return session().wiring<loop_hooks>();
}
// Set at start: the keys the program read in while it started are dropped once, before the loop
// reads its first key; every key that arrives once the main screen is up is kept.
struct read_in_keys {
    bool discard_pending = true;
};
bool& discard_pending() {
    return session().part<read_in_keys>().discard_pending;
}

bool list_shown() {
    return !record_open(side_id::harbour) || !record_open(side_id::site);
}
bool lists_usable() {
    return list_shown() && loop().zoom_count != 0;
}

// The focus table: from which pane, with which key, to which pane, when, and the F8 and F9
// labels afterwards.
struct focus_move {
    pane_id from;
    uint16_t key;
    pane_id to;
    // The condition and the two labels are functions rather than values, so they read loop at the
    // moment of the key press.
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
         return (list_shown() || loop().master_list == master_list_kind::harbours) &&
                (loop().zoom_count != 0 || loop().master_list == master_list_kind::sites);
     },
     [] { return lists_usable() ? key_label::harbour : key_label::blank; },
     [] { return key_label::desc; }},
    {pane_id::description, key::f9, pane_id::harbour,
     [] {
         return (list_shown() || loop().master_list == master_list_kind::sites) &&
                (loop().zoom_count != 0 || loop().master_list == master_list_kind::harbours);
     },
     [] { return key_label::desc; },
     [] { return lists_usable() ? key_label::sites : key_label::blank; }},
};

// F8 and F9 after a move: they name where they go from the pane the move reached.
void show_focus_labels(const focus_move& m) {
    const key_bar_label labels[] = {{8, m.f8()}, {9, m.f9()}};
    set_key_labels(labels);
}

// The pane in focus sets its labels and handles the key.
void handle_in_pane(uint16_t k) {
    const pane_id pane = loop().active_pane;
    update_pane_labels(pane);
    if (is_list_pane(pane)) {
        if (installed_hooks().list_key) installed_hooks().list_key(side_of(pane), k);
    } else if (installed_hooks().desc_key) {
        installed_hooks().desc_key(k);
    }
}

}  // namespace

void set_loop_hooks(const loop_hooks& hooks) {
    installed_hooks() = hooks;
    discard_pending() = true;
}

const loop_hooks& current_loop_hooks() {
    return installed_hooks();
}

std::string_view harbour_f3_label() {
    return loop().right_shows_sites ? key_label::local : key_label::sites;
}

std::string_view site_f3_label() {
    return loop().order_by_name ? key_label::by_position : key_label::by_name;
}

namespace {

// The main key bar's F2 to F7 as the pane in focus shows them, one layout per state of the pane:
// a fixed label, or one worked out from the state (none: the key keeps what it shows).
using label_rule = std::optional<std::string_view> (*)(side_id side);
struct layout_entry {
    int fkey;
    const std::string* label;
    label_rule rule = nullptr;
};
using pane_layout = std::array<layout_entry, 6>;

std::optional<std::string_view> list_f3(side_id side) {
    if (side == side_id::harbour) return harbour_f3_label();
    return loop().right_shows_sites ? site_f3_label() : key_label::blank;
}
// F5, the edit menu, while neither a search nor the other pane's open record holds the key.
std::optional<std::string_view> tools_unless_held(side_id side) {
    if (record_open(other_side(side)) || loop().search_mode != search_mode_kind::none)
        return std::nullopt;
    return key_label::tools;
}
std::optional<std::string_view> blank_unless_searched(side_id) {
    if (loop().search_mode != search_mode_kind::none) return std::nullopt;
    return key_label::blank;
}
std::optional<std::string_view> map_or_blank(side_id side) {
    return pane_shows_zoom_list(side) ? key_label::map : key_label::blank;
}

// The pane browses its list.
const pane_layout k_browsing_harbours = {{{2, &key_label::zoom},
                                          {3, nullptr, list_f3},
                                          {4, &key_label::search},
                                          {5, nullptr, tools_unless_held},
                                          {6, &key_label::setup},
                                          {7, &key_label::print}}};
const pane_layout k_browsing_sites = {{{2, &key_label::zoom},
                                       {3, nullptr, list_f3},
                                       {4, &key_label::search},
                                       {5, nullptr, tools_unless_held},
                                       {6, nullptr, map_or_blank},
                                       {7, &key_label::print}}};
// The pane shows its open record.
const pane_layout k_record_open = {{{2, &key_label::unzoom},
                                    {3, &key_label::blank},
                                    {4, &key_label::blank},
                                    {5, nullptr, tools_unless_held},
                                    {6, &key_label::blank},
                                    {7, &key_label::print}}};
// The other pane's list is the master list: this one shows the zoom around its record, or
// nothing.
const pane_layout k_other_list = {{{2, &key_label::zoom},
                                   {3, &key_label::blank},
                                   {4, &key_label::blank},
                                   {5, nullptr, blank_unless_searched},
                                   {6, nullptr, map_or_blank},
                                   {7, &key_label::blank}}};
// The description pane, and its description on the whole screen.
const pane_layout k_description = {{{2, &key_label::zoom},
                                    {3, &key_label::blank},
                                    {4, &key_label::blank},
                                    {5, &key_label::blank},
                                    {6, &key_label::blank},
                                    {7, &key_label::blank}}};
const pane_layout k_full_description = {{{2, &key_label::unzoom},
                                         {3, &key_label::blank},
                                         {4, &key_label::blank},
                                         {5, &key_label::blank},
                                         {6, &key_label::blank},
                                         {7, &key_label::blank}}};

const pane_layout& layout_of(pane_id pane) {
    if (!is_list_pane(pane)) return loop().desc_full ? k_full_description : k_description;
    const side_id side = side_of(pane);
    if (browsing(side)) return side == side_id::harbour ? k_browsing_harbours : k_browsing_sites;
    return record_open(side) ? k_record_open : k_other_list;
}

}  // namespace

void update_pane_labels(pane_id pane) {
    const side_id side = is_list_pane(pane) ? side_of(pane) : side_id::harbour;
    std::vector<key_bar_label> labels;
    for (const layout_entry& e : layout_of(pane)) {
        const std::optional<std::string_view> label =
            e.rule ? e.rule(side) : std::optional<std::string_view>(*e.label);
        if (label) labels.push_back({e.fkey, std::string(*label)});
    }
    set_key_labels(labels);
}

std::string_view pane_title(pane_id pane) {
    static const std::string harbour = " Havn ";
    static const std::string sites = " Dykke steder ";
    static const std::string info = " Info om lokale forhold ";
    static const std::string desc = " Beskrivelse ";
    if (pane == pane_id::harbour) {
        if (loop().search_mode == search_mode_kind::from_harbour_pane)
            return search_title(loop().right_shows_sites ? search_sites : search_info);
        return harbour;
    }
    if (pane == pane_id::site) {
        if (loop().search_mode == search_mode_kind::from_site_pane)
            return search_title(search_harbours);
        return loop().right_shows_sites ? sites : info;
    }
    return desc;
}

void draw_pane_look(pane_id pane, bool focus) {
    window* w = pane_window(pane);
    const colour_attrs& a = program();
    int border = focus ? a.attr_text : a.attr_dim;
    wn_color(w, a.attr_text, border);
    wn_dborder(w, focus ? k_double_border : k_single_border);
    wn_titlea(w, pane_title(pane), border);
}

bool pane_shows_list(side_id side) {
    return browsing(side) || (record_open(other_side(side)) && !record_open(side));
}

void write_pane_key_bar(pane_id pane) {
    update_pane_labels(pane);
    show_key_bar(key_bar_state::list_pane_frame);
    // The labels a move from the description pane into this pane leaves: the ones that name
    // where F8 and F9 go from here.
    for (const focus_move& m : k_focus_moves)
        if (m.from == pane_id::description && m.to == pane) show_focus_labels(m);
}

bool move_focus(uint16_t k) {
    for (const focus_move& m : k_focus_moves) {
        if (m.from != loop().active_pane || m.key != k) continue;
        if (!m.allowed()) return false;
        show_focus_labels(m);
        if (m.to == pane_id::harbour && browsing(side_id::harbour))
            show_key_bar(key_bar_state::setup_offered);
        draw_pane_look(m.from, false);
        draw_pane_look(m.to, true);
        loop().active_pane = m.to;
        if (lists_usable() && installed_hooks().refresh_highlight) {
            for (side_id side : {side_id::harbour, side_id::site})
                if (pane_shows_list(side))
                    installed_hooks().refresh_highlight(side, highlight_attr(side));
        }
        return true;
    }
    return false;
}

void command_step() {
    if (discard_pending()) {
        key_drop_read_in();
        discard_pending() = false;
    }
    uint16_t k = wait_key();
    if (k == key::tab) {
        if (loop().active_pane == pane_id::harbour)
            k = key::f9;
        else if (loop().active_pane == pane_id::site)
            k = key::f8;
    }
    if (k == key::esc) {
        if (loop().typeahead.empty()) return;
        loop().typeahead.pop_back();
        handle_in_pane(k);
        return;
    }
    if (k == key::alt_x) fatal_exit(0);
    if (k == key::f10) {
        if (ask_yes_no("Forlade program", k_warning)) fatal_exit(0);
        return;
    }
    if (k == key::f8 || k == key::f9) {
        loop().typeahead.clear();
        move_focus(k);
    }
    handle_in_pane(k);
}

void command_loop() {
    for (;;)
        command_step();
}

}  // namespace marlune
