// The platform's state: what the PC's terminal, screen, keyboard, mouse, timer and printer
// ports held between calls, in one object that the platform layer owns. Internal to screen/:
// the rest of the program calls the services of bios.h, video.h, window.h, printer_port.h and
// transliteration.h, which reach it here; nothing outside screen/ (tests of its internals apart)
// includes this header.
//
// One process has one terminal, so there is one platform, made before main and destroyed at
// exit. It is the one object of static storage that the platform layer keeps (the libraries
// loaded are common/loaded_library.h's), and it stays one, for two reasons:
//   - the signal handlers must reach it (a quit request, and a crash giving the terminal back),
//     and a handler cannot be handed an argument; the fields they touch are sig_atomic_t;
//   - the services are the PC's: a free function per BIOS call (video_put, key_read, ...),
//     called from every folder above, with the machine as their implied argument.
// The headless harness substitutes the terminal through the same object: screen_attach hands it
// the backend (the terminal's or a test's), and set_printer_target a port's target.
//
// Destroyed at exit after the exit handler has given the terminal back; its destructor puts the
// signals back to their defaults first, so that no handler reaches it once it is gone.
// Single-threaded.
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screen/bios.h"
#include "screen/icu_library.h"
#include "screen/printer_port.h"
#include "screen/video.h"
#include "screen/window.h"

namespace marlune {

// ---- Keyboard, mouse and quit (bios.h) -----------------------------------------------------

struct queued_key {
    uint16_t word;
    int paste;  // the number of the paste it came in; 0 typed
};

struct input_state {
    screen_backend* backend = nullptr;  // not owned: the terminal's or a test's
    std::deque<queued_key> keys;
    int sessions = 0;
    int paste_open = 0;     // the paste whose text is arriving now
    int pastes = 0;         // pastes numbered so far
    int paste_skipped = 0;  // the paste whose keys are dropped
    bool taking_paste = false;
    bool resized = false;  // a size change that no resize reader has taken yet
    bool taking_resize = false;
    int last_paste = 0;      // paste of the key read last
    uint16_t last_word = 0;  // the key read last
    bool button_down = false;
    bool release_pending = false;  // a release that came before the press was read
    int releases = 0;
    int row = 0, col = 0;
    int pointer_shown = 0;
    uint32_t last_tick = 0;
    quit_handler on_quit = nullptr;
    bool lost = false;  // the terminal has gone: nothing more to read or show
};

struct tick_subscriber {
    int id;
    tick_handler handler;
};
// Attaching a backend ends every subscription (ids are never reused, so an old token stays
// harmless).
struct tick_list {
    std::vector<tick_subscriber> subscribers;
    int last_id = 0;
};

// The signals the terminal's handlers take: these only request a quit ...
inline constexpr int k_quit_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// ... and these give the terminal back before the signal is raised again.
inline constexpr int k_crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What the signal handlers write and read: nothing else of the platform is touched there.
struct signal_flags {
    volatile std::sig_atomic_t quit = 0;            // a quit was requested (bios.h)
    volatile std::sig_atomic_t terminal_taken = 0;  // curses holds the terminal (terminal.h)
    volatile std::sig_atomic_t handlers_installed = 0;
};

// ---- Windows (window.h) ----------------------------------------------------------------------

struct window {
    bool bordered = true;
    int row = 0, col = 0;       // outer top-left
    int width = 0, height = 0;  // interior
    int attr = 0x07, border_attr = 0x07;
    bool shadow = false;
    int shadow_attr = 0x07;
    int cursor_row = 0, cursor_col = 0;
    std::string border = k_double_border;
    // What lay beneath: the rectangle from (row, col) of saved_rows x saved_cols cells.
    int saved_rows = 0, saved_cols = 0;
    std::vector<screen_cell> saved;
    int saved_cursor_row = 0, saved_cursor_col = 0;
    wn_follow follow = wn_follow::unknown;
    std::function<void()> redraw;  // the owner's drawing at a new height, if it has one

    int top() const { return row + (bordered ? 1 : 0); }
    int left() const { return col + (bordered ? 1 : 0); }
    int outer_width() const { return width + (bordered ? 2 : 0); }
    int outer_height() const { return height + (bordered ? 2 : 0); }
};

struct toolkit_state {
    std::vector<std::unique_ptr<window>> open;  // oldest first
    int snow_check = 0;
};

// ---- Printer ports (printer_port.h) ----------------------------------------------------------

inline constexpr int k_printer_ports = 3;

struct printer_port_state {
    std::unique_ptr<printer_target> job;
    printer_target* forced = nullptr;  // a test's target, not owned
    std::string failure;
    std::string delivered;
};

// ---- Transliteration (transliteration.h) -----------------------------------------------------

// ICU's functions and what is made of them once: the normalisers, and the transliterator into
// Latin, then ASCII.
struct icu_tools {
    const icu_api* icu = nullptr;  // null when the library is missing
    const UNormalizer2* nfc = nullptr;
    const UNormalizer2* nfd = nullptr;
    UTransliterator* to_ascii = nullptr;  // null when the library cannot make it (its data missing)
};
struct transliteration_state {
    icu_tools tools;
    bool tried = false;  // the tools have been made (or found missing) once
};

// ---- The platform ----------------------------------------------------------------------------

struct platform {
    platform() = default;
    platform(const platform&) = delete;
    platform& operator=(const platform&) = delete;
    ~platform();

    virtual_screen screen;
    toolkit_state windows;
    input_state input;
    tick_list ticks;
    signal_flags signals;
    std::array<printer_port_state, k_printer_ports> printers;
    transliteration_state transliteration;
};

// The process's platform. Safe to call from a signal handler.
platform& the_platform();

}  // namespace marlune
