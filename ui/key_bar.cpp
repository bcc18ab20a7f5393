/*
 * Holds the label layouts of the function-key bar in one table and writes them onto a bar window.
 * A state is looked up by its number, and its labels go one at a time through set_key_label, where
 * every label is brought to six characters. A layout may name just some keys and the others keep
 * their text, so what a bar shows depends on the layouts written before. The overloads without a
 * window use program().key_bar, which must be open by then.
 */
#include "ui/key_bar.h"

#include <cassert>
#include <vector>

#include "screen/window.h"
#include "ui/program.h"

namespace marlune {

namespace {

// The state stands beside its labels so that key_bar_layout can check that the entry sits at its
// own index.
struct state_layout {
    key_bar_state state;
    std::vector<key_bar_label> labels;
};

// Every state's layout, in the order of key_bar_state. Made at the first use, after the labels
// of the header exist.
const std::vector<state_layout>& layouts() {
    using namespace key_label;
    using enum key_bar_state;
    static const std::string edit = "Edit  ";
    static const std::string exports = "Export";
    static const std::string editor = "Editor";
    static const std::string leave = "Exit  ";
    static const std::string add = "Tilføj"_dk;
    // The lookup goes by position, so a new state needs its entry at the same place here as in
    // key_bar_state. The table is static because key_bar_layout hands out spans into it.
    static const std::vector<state_layout> table = {
        {main_screen,
         {{1, help},
          {2, zoom},
          {3, local},
          {4, search},
          {5, tools},
          {6, setup},
          {7, print},
          {8, desc},
          {9, sites},
          {10, quit}}},
        {list_pane_frame, {{1, help}, {5, tools}, {7, print}, {10, quit}}},
        {tools_offered, {{5, tools}}},
        {setup_offered, {{6, setup}}},
        {harbour_opened, {{2, unzoom}, {6, blank}}},
        {site_opened, {{2, unzoom}}},
        {record_closed, {{2, zoom}}},
        {pane_shows_nothing, {{5, blank}, {7, blank}}},
        {pane_shows_something, {{7, print}}},
        {way_to_harbours, {{8, harbour}}},
        {no_way_to_harbours, {{8, blank}}},
        {way_to_sites, {{9, sites}}},
        {no_way_to_sites, {{9, blank}}},
        {searching_harbours, {{2, unzoom}, {4, blank}, {5, blank}}},
        {searching_sites, {{2, unzoom}, {4, blank}, {5, blank}, {6, blank}}},
        {full_description, {{2, unzoom}, {8, blank}, {9, blank}}},
        {description_both_ways, {{2, zoom}, {8, sites}, {9, harbour}}},
        {description_to_sites, {{2, zoom}, {8, sites}, {9, blank}}},
        {description_to_harbours, {{2, zoom}, {8, blank}, {9, harbour}}},
        {edit_menu_record,
         {{2, "Ret   "},
          {3, "Slet  "},
          {4, blank},
          {5, edit},
          {6, blank},
          {7, exports},
          {8, editor},
          {9, blank},
          {10, leave}}},
        {edit_menu_new,
         {{2, "Gem   "},
          {3, blank},
          {4, "500 m."},
          {5, add},
          {6, blank},
          {7, exports},
          {8, editor},
          {9, "Optimz"},
          {10, leave}}},
        {edit_menu_new_filled, {{5, edit}}},
        {text_editor,
         {{1, help},
          {3, "BlokOn"},
          {4, "Kopier"},
          {5, "Klip  "},
          {6, "SætInd"_dk},
          {7, print},
          {8, "Import"},
          {9, "Spec. "},
          {10, quit}}},
        {text_editor_marking, {{3, "BlokOf"}}},
        {text_editor_not_marking, {{3, "BlokOn"}}},
    };
    return table;
}

void set_key_label(window* bar, int fkey, std::string_view label) {
    std::string six(label.substr(0, 6));
    // Padding wipes the end of a longer label: "Kort" written over "Unzoom" becomes "Kort" and two
    // blanks.
    six.resize(6, ' ');
    wn_putsa(bar, 0, key_label_column(fkey), six, program().attr_bar);
}

}  // namespace

window* open_key_bar() {
    const colour_attrs& a = program();
    window* bar =
        wn_open(1000, 24 + program().extra_rows, 0, 80, 1, a.attr_bar, a.attr_bar, 0, 0, 0);
    wn_set_follow(bar, wn_follow::bottom);
    wn_putca(bar, 0, 0, '1', a.attr_keynum);
    // For k = 2 the blank falls on column 7, after F1's label at 1 to 6, and the digit on 8,
    // before its own label at 9. Key 1 is written apart, as its blank would fall on column -1.
    for (int k = 2; k <= 9; ++k) {
        wn_putca(bar, 0, 8 * k - 9, ' ', a.attr_keynum);
        wn_putca(bar, 0, 8 * k - 8, static_cast<char>('0' + k), a.attr_keynum);
    }
    wn_putsa(bar, 0, 71, " 10", a.attr_keynum);
    return bar;
}

window* open_key_bar(std::span<const key_bar_label> layout) {
    window* bar = open_key_bar();
    set_key_labels(bar, layout);
    return bar;
}

window* open_key_bar(key_bar_state state) {
    return open_key_bar(key_bar_layout(state));
}

int key_label_column(int fkey) {
    // F10 has a two-digit number, so its label starts one column later: the formula would give 73,
    // where the 0 of " 10" stands.
    return fkey == 10 ? 74 : 8 * fkey - 7;
}

void set_key_labels(window* bar, std::span<const key_bar_label> layout) {
    for (const key_bar_label& label : layout)
        set_key_label(bar, label.fkey, label.label);
}

void set_key_labels(std::span<const key_bar_label> layout) {
    set_key_labels(program().key_bar, layout);
}

std::span<const key_bar_label> key_bar_layout(key_bar_state state) {
    // A number past the table's end makes at throw; the assert finds an entry out of order, in
    // builds that keep asserts.
    const state_layout& entry = layouts().at(static_cast<size_t>(state));
    assert(entry.state == state);
    return entry.labels;
}

void show_key_bar(window* bar, key_bar_state state) {
    set_key_labels(bar, key_bar_layout(state));
}

void show_key_bar(key_bar_state state) {
    show_key_bar(program().key_bar, state);
}

}  // namespace marlune
