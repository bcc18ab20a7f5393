// The function-key bar at the bottom of the screen and the labels it shows.
//
// A key bar is a borderless window at row 24 + extra_rows, 80 wide, text in attr_bar, with the
// key numbers in attr_keynum: "1" at column 0, for k from 2 to 9 a space at column 8k - 9 and the
// digit k at column 8k - 8, and " 10" at columns 71 to 73. Labels are six characters at columns
// 1, 9, ..., 65 (F1 to F9) and 74 (F10). Start-up opens the main key bar (program().key_bar);
// dialogs open their own over it for as long as they run and close it afterwards.
//
// A bar's labels change only by layouts, written whole: the layouts of the states below, all in
// one table, or a layout that a caller makes of a table of its own (the list panes' labels).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ui/texts.h"

namespace marlune {

struct window;

// One label of a key-bar layout: a key bar's labels in one state are a table of these, written
// together.
struct key_bar_label {
    int fkey;
    std::string label;
};

// The states of a key bar that have a layout of their own. The keys a layout leaves out keep
// what they show.
enum class key_bar_state {
    main_screen,              // the main key bar at start: every key
    list_pane_frame,          // a list pane after a dialog: F1 Hjælp, F5 Tools, F7 Print, F10 Slut
    tools_offered,            // F5 Tools: a search ended, or the list became the master list
    setup_offered,            // F6 Op sæt: the focus came to the harbour list
    harbour_opened,           // F2 Unzoom and F6 blank: an open record offers no setup
    site_opened,              // F2 Unzoom
    record_closed,            // F2 Zoom
    pane_shows_nothing,       // F5 and F7 blank: the pane has nothing of its own to edit or print
    pane_shows_something,     // F7 Print
    way_to_harbours,          // F8 Havn: the key that moves to the harbour pane
    no_way_to_harbours,       // F8 blank
    way_to_sites,             // F9 Dykke: the key that moves to the site pane
    no_way_to_sites,          // F9 blank
    searching_harbours,       // F2 Unzoom, F4 F5 blank: a search from the site pane runs
    searching_sites,          // the same and F6 blank: a search from the harbour pane runs
    full_description,         // F2 Unzoom, F8 F9 blank: the description on the whole screen
    description_both_ways,    // F2 Zoom, F8 Dykke, F9 Havn: back in the description pane
    description_to_sites,     // F2 Zoom, F8 Dykke, F9 blank
    description_to_harbours,  // F2 Zoom, F8 blank, F9 Havn
    edit_menu_record,         // the edit menu on a shown record
    edit_menu_new,            // the edit menu for a new record (F5 Tilføj)
    edit_menu_new_filled,     // the same after its form (F5 Edit)
    text_editor,              // the text editor's own bar
    text_editor_marking,      // F3 BlokOf: a block is being marked
    text_editor_not_marking,  // F3 BlokOn
};

// A new key bar with the key numbers and no labels, or with the labels of a layout or a state.
window* open_key_bar();
window* open_key_bar(std::span<const key_bar_label> layout);
window* open_key_bar(key_bar_state state);
// The column of the label of F1 .. F10.
int key_label_column(int fkey);
// Writes every label of a layout, each cut or padded with blanks to six characters, in attr_bar:
// on the main key bar, or on the given bar.
void set_key_labels(std::span<const key_bar_label> layout);
void set_key_labels(window* bar, std::span<const key_bar_label> layout);
// Writes the layout of a state, on the main key bar or on the given bar.
void show_key_bar(key_bar_state state);
void show_key_bar(window* bar, key_bar_state state);
// The layout of a state.
std::span<const key_bar_label> key_bar_layout(key_bar_state state);

// The labels, each six characters wide (code page 865).
namespace key_label {
inline const std::string blank = "      ";
inline const std::string help = "Hjælp "_dk;
inline const std::string zoom = "Zoom  ";
inline const std::string unzoom = "Unzoom";
inline const std::string local = "Lokale";
inline const std::string search = "Søg   "_dk;
inline const std::string tools = "Tools ";
inline const std::string setup = "Op sæt"_dk;
inline const std::string print = "Print ";
inline const std::string desc = "Beskri";
inline const std::string sites = "Dykke ";
inline const std::string harbour = "Havn  ";
inline const std::string by_position = "Posi. ";
inline const std::string by_name = "Alfab.";
inline const std::string quit = "Slut  ";
inline const std::string map = "Kort  ";
}  // namespace key_label

}  // namespace marlune
