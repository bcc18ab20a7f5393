// Program-wide state of the shell: the screen geometry and colours chosen at start-up, the
// windows kept for the whole run, the names formed from the argument and the settings, and the
// command loop's state. Start-up (startup.cpp) resets and fills them; the other shell modules
// read them, and only the command loop changes loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct window;

// Colour attributes (text-mode attribute bytes), colour or monochrome column.
struct colour_attrs {
    int bar, frame, alert, text, dim, keynum, shadow, mark;
};
inline constexpr colour_attrs k_colour_attrs = {0x30, 0x3F, 0x4F, 0x1F, 0x13, 0x07, 0x07, 0x30};
inline constexpr colour_attrs k_mono_attrs = {0x70, 0x70, 0x07, 0x07, 0x07, 0x07, 0x70, 0x70};

struct program_state {
    int extra_rows = 0;  // 0, 18 or 25: text lines beyond 25
    bool colour = false;
    colour_attrs attr = k_mono_attrs;
    int mouse_present = 0;
    std::string site_prefix = "FULL";
    std::string db_title;
    std::string harbour_table = "FULLHAVN";
    std::string site_table = "FULLOBJK";
    std::string info_table = "FULLINFO";
    std::string backup_stem = "FULLBAK";
    // Zoom tables made from the harbour, site and information tables, with their directory.
    std::string zoom_tables[3];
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
    int zoom_count = 13;
    bool order_by_name = true;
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

// Upper case in place with the Danish letters of code page 865 (a-z, å æ ø ü ä ö); only the
// first limit characters, or all of them when limit is 0 or longer than the text.
void upcase_dk(std::string& text, size_t limit = 0);
