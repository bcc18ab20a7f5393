// Program-wide state of the shell: the screen geometry and colours chosen at start-up, the
// windows kept for the whole run and the command loop's state. (The table and zoom table names
// formed at start-up, the site list's order and the size of the zoom result are the table
// layer's: table_layer in tables/tables.h.) Start-up (startup.cpp) resets and fills them; the
// other shell modules read them, and only the command loop changes loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The colour attributes are members (program.attr_bar, ...): monochrome until the video choice.
struct program_state : colour_attrs {
    program_state() : colour_attrs(k_mono_attrs) {}
    void set_colours(const colour_attrs& column) { static_cast<colour_attrs&>(*this) = column; }

    int extra_rows = 0;  // 0 to 25: text lines beyond 25
    bool colour = false;
    int mouse_present = 0;
    std::string db_title;
    window* top_window = nullptr;
    window* key_bar = nullptr;
    window* desc_window = nullptr;
    window* site_window = nullptr;
    window* harbour_window = nullptr;
};

// Command-loop state with its initial values.
struct loop_state {
    int active_pane = 0;  // 0 harbour, 1 site, 2 description
    int master_list = 0;  // 0 harbour list browsed, 1 site pane's list
    bool harbour_zoom = false;
    bool site_zoom = false;
    bool desc_full = false;
    int search_mode = 0;
    bool right_shows_sites = true;
    int clicks_enabled = 1;
    std::string typeahead;
    double goto_latitude = 0;
    std::string zoom_radius = "1852";
    std::string search_text;
    // wait_key's mark of the last click: 100 + line (site list), 200 + line (harbour list), F2.
    int last_click = 0;
};

extern program_state program;
extern loop_state loop;

// Panes of the main screen.
inline constexpr int k_harbour_pane = 0;
inline constexpr int k_site_pane = 1;
inline constexpr int k_desc_pane = 2;
