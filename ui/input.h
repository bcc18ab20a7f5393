// Reading the user: wait_key for the main screen (mouse clicks become the keys of the commands
// they stand for), wait_choice for dialogs and menus, pause_msec, the clock in the top bar and the
// Esc poll of long operations. All return BIOS key words (screen/keys.h).
#pragma once

#include <cstdint>
#include <optional>

#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/window.h"

namespace marlune {

// A click on the main screen read as a key: the key, and whether it is a border scroll (returned
// at once after pause_msec(80), without waiting for the release, so that holding the button
// repeats).
struct screen_click {
    uint16_t key;
    bool border_scroll;
};
// What a click off the key bar row stands for on the main screen; the shell installs it (it knows
// the panes and the command loop's state). Without one, only the key bar is read.
using screen_click_map = std::optional<screen_click> (*)(int row, int col);
void set_screen_click_map(screen_click_map map);

// What lays the screen out again after a change of the terminal's size; the shell installs it.
// The key reading here (wait_key, wait_choice, read_dialog_key) calls it when the size changes
// while it waits, and waits on. It returns false when the screen cannot follow now (no main
// screen yet, or a window only its owner can lay out): the change is then laid out at a later
// reading, once it can.
using resize_layout = bool (*)();
void set_resize_layout(resize_layout layout);
// While one exists, a change of the terminal's size waits (for a run whose drawing depends on the
// rows it started with).
struct resize_hold {
    resize_hold();
    ~resize_hold();
    resize_hold(const resize_hold&) = delete;
    resize_hold& operator=(const resize_hold&) = delete;
};
// The next key word as key_read gives it, for dialogs.
uint16_t read_dialog_key();
// A key word from read (which may give key::resize while changes are taken), with the changes of
// the terminal's size laid out as above: for dialogs that poll the mouse and the keys themselves.
template <class read_fn>
uint16_t read_laid_out(read_fn read);
// Whether a reading takes the changes of the size now, and the layout of one (false: the change
// is left for a later reading).
bool resizes_taken();
bool lay_out_resize();

template <class read_fn>
uint16_t read_laid_out(read_fn read) {
    bool taking = resizes_taken();
    for (;;) {
        uint16_t k;
        if (taking) {
            key_resize_reader resizes;
            k = read();
        } else {
            k = read();
        }
        if (k != key::resize) return k;
        if (!lay_out_resize()) taking = false;
    }
}

// The next key word, or (through the click map) a row code 0 to 12 for a click on line 0 to 12 of
// a list pane. With program().mouse_present the mouse is read too: a click on the key bar row is
// the function key under the label (F1..F9 at 1-6, 9-14, ... 65-70; F10 from 74); any other click
// is what the click map makes of it. Every result but a border scroll waits for the button's
// release.
uint16_t wait_key();

// For dialogs whose entries stand one per row below the top row; n is the entry shown highlighted
// (n above 50: no entries). A click inside (top < row <= bottom, left < col < right) gives the line
// counted from the top row, or Enter on line n + 1; a click on the top row gives Up, on the row
// below the bottom Down (both strictly between left and right). Otherwise the key read.
// The region belongs to a window, anchor (null: the newest one open at the call): when a change
// of the size moves or grows it during the wait, the region's top row moves with the window's
// top and its bottom row with the window's bottom.
uint16_t wait_choice(int top, int bottom, int left, int n, int right,
                     const window* anchor = nullptr);

// Waits until n / 54 tick boundaries (about 55 ms apart) have passed; every caller passes 80: up
// to one tick, which sets the repeat rate of the border scrolling.
void pause_msec(int n);

// Shows the time as HH.MM at (row, col..col+4) of the screen in attr, and keeps it going on the
// timer tick: the separator blinks every second, digits are rewritten only when they change.
// clock_stop ends the clock's own tick subscription; other tick handlers (the status sign) go on.
void clock_start(int row, int col, int attr);
void clock_stop();

// For long operations: true when the user has pressed Esc (the key is taken; any other waiting
// key is dropped).
bool poll_escape();

}  // namespace marlune
