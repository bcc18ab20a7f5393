// The terminal backend: the program's screen, keyboard and mouse in a Linux terminal (ncursesw).
//
// open_terminal installs the signal handlers (SIGTERM, SIGHUP, SIGINT, SIGQUIT only request a
// quit; crash signals restore the terminal and are raised again), makes sure the locale is UTF-8
// (falling back to C.UTF-8), and takes the terminal: raw, no echo, no newline translation (Enter
// is 0x0D), keypad, a short escape delay, extra key definitions, xterm mouse reporting with no
// click interval. The terminal is given back when the backend is destroyed, at process exit, or
// on a crash signal, whichever comes first.
//
// Rendering: code page 865 to Unicode by the table of cp865.h, attributes to colours by
// attr_colour, only cells that changed since the last render sent; the terminal's cursor is
// hidden while the screen's cursor is (curs_set(0)) and shown where it stands otherwise. A
// terminal smaller than 80 x 25 shows a notice whenever the program waits for input, until it is
// resized (Esc there requests a quit). A resize to 80 x 25 or more redraws all and is reported
// (screen_resized), so that the program can lay its screen out for the new rows; until it does,
// the screen sits at the top left of a larger terminal and is cut at the bottom of a smaller one.
//
// Input: a terminal that has gone (a read that gives nothing while the terminal is hung up or
// closed, or EIO) is reported with input_lost, so the program ends through its exit path from
// any state, the notice included, whether or not a SIGHUP came.
#pragma once

#include <memory>
#include <string>

#include "screen/bios.h"

namespace marlune {

// How an attribute byte is shown: colour pair number and whether bold stands in for a bright
// foreground. With 16 colours or more (and 129 pairs): pair 1 + bg * 16 + fg. With 8: pair
// bg * 8 + (fg & 7) and bold for fg bright, pair 0 (the terminal's default) for black on black.
// Without colours: pair 0, reverse for a light background, bold for a bright foreground. The
// blink bit is not shown.
struct terminal_look {
    int pair = 0;
    bool bold = false;
    bool reverse = false;
    bool operator==(const terminal_look&) const = default;
};
terminal_look attr_look(uint8_t attr, int colours, int pairs);

// The PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey) as
// the terminal's colour number (ANSI order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, ...).
int pc_to_ansi_colour(int pc);

// Whether the user asked for no colour: NO_COLOR set and not empty. The program then takes the
// monochrome attributes whatever the screen mode, and the terminal is drawn without colours
// (reverse and bold only).
bool no_colour_asked();

// Returns null and sets why when the terminal cannot be used.
std::unique_ptr<screen_backend> open_terminal(std::string& why);

}  // namespace marlune
