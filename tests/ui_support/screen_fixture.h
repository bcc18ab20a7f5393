// Test support for screens: a headless backend attached to the input layer with a blank 25 x 80
// screen, the program-wide state at its start values, and readers of the virtual screen in
// UTF-8. Header only, shared by the UI test folders.
#pragma once

#include <string>
#include <string_view>

#include "edit/field_editor.h"
#include "screen/bios.h"
#include "screen/headless.h"
#include "screen/video.h"
#include "screen/window.h"
#include "tables/tables.h"
#include "ui/program.h"
#include "ui/settings.h"

namespace marlune {

struct screen_session {
    headless_backend backend;

    screen_session() {
        while (wn_open_count() > 0)
            wn_close(wn_top());
        screen_attach(&backend);
        wn_screen_size(25, 80);
        program() = program_state{};
        program().set_colours(k_colour_attrs);
        table_layer() = table_layer_state{};
        settings() = settings_record{};
        editor() = editor_state{};
    }
    ~screen_session() {
        while (wn_open_count() > 0)
            wn_close(wn_top());
        screen_attach(nullptr);
    }
    screen_session(const screen_session&) = delete;
    screen_session& operator=(const screen_session&) = delete;
};

// A screen row (or part of it) as UTF-8.
inline std::string row_text(const virtual_screen& s, int row, int col = 0, int len = 80) {
    return s.utf8(row, col, len);
}
inline std::string row_text(int row, int col = 0, int len = 80) {
    return row_text(video(), row, col, len);
}

inline bool screen_contains(const virtual_screen& s, std::string_view utf8) {
    for (int r = 0; r < s.rows; ++r)
        if (s.utf8(r, 0, s.cols).find(utf8) != std::string::npos) return true;
    return false;
}

// The whole screen, one line per row, for failure messages.
inline std::string screen_dump(const virtual_screen& s) {
    std::string out;
    for (int r = 0; r < s.rows; ++r)
        out += s.utf8(r, 0, s.cols) + "\n";
    return out;
}

}  // namespace marlune
