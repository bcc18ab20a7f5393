// Reading the user: wait_key for the main screen (mouse clicks become the keys of the commands
// they stand for), wait_choice for dialogs and menus, pause, the clock in the top bar and the Esc
// poll of long operations. All return BIOS key words (screen/keys.h).
#pragma once

#include <cstdint>

// The next key word, or a row code 0 to 12 for a click on line 0 to 12 of a list pane. With
// program.mouse_present the mouse is read too:
//   key bar row: the function key under the label (F1..F9 at 1-6, 9-14, ... 65-70; F10 from 74);
//   full description view: a click inside it is F2;
//   while loop.clicks_enabled: a click on a list pane not in focus is the key that moves the
//   focus there, on the list in focus its row code (F2 on a zoomed pane, F2 for a second click
//   on the same line: a double click), on the description pane F2 or the focus key;
//   a press on the top or bottom border of the pane in focus is Up or Down at once, repeated
//   while it is held (after pause(80)).
// Every other result waits for the button's release.
uint16_t wait_key();

// For dialogs whose entries stand one per row below the top row; n is the entry shown highlighted
// (n above 50: no entries). A click inside (top < row <= bottom, left < col < right) gives the line
// counted from the top row, or Enter on line n + 1; a click on the top row gives Up, on the row
// below the bottom Down (both strictly between left and right). Otherwise the key read.
uint16_t wait_choice(int top, int bottom, int left, int n, int right);

// Waits until n / 54 tick boundaries (about 55 ms apart) have passed; every caller passes 80: up
// to one tick, which sets the repeat rate of the border scrolling.
void pause(int n);

// Shows the time as HH.MM at (row, col..col+4) of the screen in attr, and keeps it going on the
// timer tick: the separator blinks every second, digits are rewritten only when they change.
void clock_start(int row, int col, int attr);
void clock_stop();

// For long operations: true when the user has pressed Esc (the key is taken; any other waiting
// key is dropped).
bool poll_escape();
