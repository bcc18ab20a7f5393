// Program-wide state that every screen shares: the screen geometry and colours chosen at start-up,
// whether a mouse answered, and the main key bar. The session's begin_run (ui/session.h) resets
// it and start-up (shell/startup.cpp) fills it; every other module only reads it. The main
// screen's own state (the command loop's state and its windows) is in ui/views/main_state.h; the
// table and zoom table names, the site list's order and the size of the zoom result are the table
// layer's (table_layer in tables/tables.h).
#pragma once

namespace marlune {

struct window;

// Colour attributes (text-mode attribute bytes), colour or monochrome column.
struct colour_attrs {
    int attr_bar;     // top bar, key bar labels, highlighted line of the list in focus
    int attr_frame;   // border of the top bar and the information window; field values
    int attr_alert;   // prompts, messages, status box, top-bar title
    int attr_text;    // text of panes and dialogs; border and title of the pane in focus
    int attr_dim;     // border and title of panes not in focus
    int attr_keynum;  // key numbers in the key bar
    int attr_shadow;  // shadow of pop-up windows
    int attr_mark;    // highlight of the description editor
};
inline constexpr colour_attrs k_colour_attrs = {0x30, 0x3F, 0x4F, 0x1F, 0x13, 0x07, 0x07, 0x30};
inline constexpr colour_attrs k_mono_attrs = {0x70, 0x70, 0x07, 0x07, 0x07, 0x07, 0x70, 0x70};

// The colour attributes are members (program().attr_bar, ...): monochrome until the video choice.
struct program_state : colour_attrs {
    program_state() : colour_attrs(k_mono_attrs) {}
    void set_colours(const colour_attrs& column) { static_cast<colour_attrs&>(*this) = column; }

    int extra_rows = 0;  // 0 to 25: text lines beyond 25
    bool colour = false;
    int mouse_present = 0;
    window* key_bar = nullptr;  // the main screen's key bar (ui/key_bar.h)
};

// The screen's look as start-up chose it: a member of the session in use (ui/session.h), which
// begin_run sets back to its initial state before each run.
program_state& program();

}  // namespace marlune
