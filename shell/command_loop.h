// The frame of the main screen's command loop: the key bar, the pane looks, the focus moves
// and the exit keys. The pane handlers (list browser, record panes and the commands they reach)
// plug in through loop_hooks; until they are installed, panes ignore their keys.
//
// One step of the loop: read a key (wait_key; a change of the terminal's size lays the screen out
// again while it waits, relayout_main_screen of shell/startup.h); Tab becomes F9 in
// the harbour pane and F8 in the site pane; Esc removes the last type-ahead character (and goes on
// to the pane) or does nothing; Alt-X ends the program, F10 asks "Forlade program" first; F8 and F9
// move the focus when the focus table allows it; then the pane in focus sets its key-bar labels and
// gets the key. The keys the program read in while it started are dropped once, before the first
// key is read; keys that arrive once the main screen is up are all handled, in order.
#pragma once

#include "ui/panes.h"

#include <cstdint>
#include <string_view>

namespace marlune {

struct window;

struct loop_hooks {
    // The pane handlers, called with the key after the labels are set (F8 and F9 included).
    void (*list_key)(side_id side, uint16_t key) = nullptr;
    void (*desc_key)(uint16_t key) = nullptr;
    // List browser: highlight refresh (0x0103) and first page (0x0100) of a side's list
    // with the given highlight attribute.
    void (*refresh_highlight)(side_id side, int highlight_attr) = nullptr;
    void (*show_first_page)(side_id side, int highlight_attr) = nullptr;
};
void set_loop_hooks(const loop_hooks& hooks);
const loop_hooks& current_loop_hooks();

// Runs the loop; it returns only through fatal_exit.
[[noreturn]] void command_loop();
// One step (exposed for tests and for dialogs that run the main screen's keys).
void command_step();

// The labels that the pane in focus sets before each key (F2 to F7).
void update_pane_labels(pane_id pane);
// F3 of the harbour list: "Lokale" while the right pane shows sites, else "Dykke ". F3 of the
// site list: "Posi. " while it is in name order, else "Alfab.".
std::string_view harbour_f3_label();
std::string_view site_f3_label();

// Redraws a pane's border and title in the focus look (double border, attr_text) or the other
// look (single border and title in attr_dim).
void draw_pane_look(pane_id pane, bool focus);
// The title of a pane in the present state.
std::string_view pane_title(pane_id pane);

// The whole key bar of a list pane after a dialog that relabelled it (the edit menu): F2 to F7
// as the label table says with F5 "Tools " and F7 "Print ", F8 and F9 naming the panes they
// move to, F1 "Hjælp " and F10 "Slut  ".
void write_pane_key_bar(pane_id pane);

// Moves the focus for F8 or F9 when the focus table allows it; true when it moved.
bool move_focus(uint16_t key);

// Whether a side's pane shows a browsable list.
bool pane_shows_list(side_id side);

}  // namespace marlune
