/*
 * Runs the setup menu and its dialogs, which edit the program's one settings record in place. Each
 * dialog draws its window from settings(), then hands its fields to walk_fields, which goes from
 * field to field by the key that ended the last one and writes each change back at once, so Esc
 * ends a dialog without undoing earlier fields. Saving is a separate step, asked when the menu is
 * left by its last item or Esc. Switching the site database instead closes the menu and returns
 * without that question. A first start fills the record with defaults, runs the same menu and then
 * saves.
 */
#include "setup/setup_menu.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "edit/field_editor.h"
#include "edit/mark_row.h"
#include "edit/position_entry.h"
#include "geo/geo.h"
#include "screen/bios.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/printer_port.h"
#include "screen/window.h"
#include "setup/file_picker.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "ui/fields.h"
#include "ui/input.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "ui/texts.h"

namespace marlune {

const std::string k_takes_effect_next_start = "Rettelser virker først efter næste opstart"_dk;
const std::string k_save_question = "Skal Ændringer gemmes"_dk;
const std::string k_first_start_help_page = "KOMIGANG.HLP";

namespace {

// The harbour of Helsingør: the starting centre of every search.
constexpr double k_start_latitude = 5400 + 56 * 60 + 2.20;
// Both coordinates are in minutes. Latitude also carries an offset of 5400 (90 * 60): 56 degrees
// 2.20 minutes is 5400 + 3360 + 2.20 = 8762.20. Longitude has no offset here: 720 + 37.20 =
// 757.20.
constexpr double k_start_longitude = 12 * 60 + 37.20;
constexpr char k_start_radius[] = "1852";

// Goes together with the strings in menu_item and the switch in setup_menu. The last item has no
// case of its own there: it falls to the default, which ends the setup, so a new item belongs
// before it.
constexpr int k_menu_items = 5;
constexpr int k_menu_row = 14;
constexpr int k_menu_col = 18;
constexpr int k_menu_width = 19;
constexpr int k_last_item = k_menu_items - 1;

// Dialog rows are laid out for the base screen height; on a taller screen half the extra rows go
// above the dialog, rounded down (25 extra rows move it down by 12).
int half_extra() {
    return program().extra_rows / 2;
}

// A dialog window of the setup: labels in attr_bar, frame in attr_bar, title in attr_alert.
window* open_dialog(int row, int width, int height, std::string_view title) {
    // The caller owns the returned window; the dialogs here hand it to a window_scope. Height
    // counts the rows inside the frame, so the last usable row is height - 1.
    const colour_attrs& a = program();
    window* w = wn_open(0, row + half_extra(), 10, width, height, a.attr_bar, a.attr_bar, 0, 0, 0);
    wn_set_follow(w, wn_follow::middle);
    wn_titlea(w, title, a.attr_alert);
    return w;
}

void show_value(window* w, int row, int col, int width, int align, std::string_view value) {
    put_field(w, row, col, width, program().attr_text, align, k_fill_char, value);
}

// What a field of a walk asks of the walk afterwards.
enum class after_field {
    // Needs the field to have left its ending key in editor().last_key, because the walk reads the
    // key from there and not from run's result.
    by_key,  // Esc ends, Up goes back, any other key goes on (editor.last_key)
    stay,    // the field runs again
    pass,    // the field is passed over in the direction of travel
};

// Runs fields 0 .. count - 1 as run(index) says; Up never goes before field 0.
template <class Run>
void walk_fields(int count, Run run) {
    // The direction outlives a single step: a passed-over field reads no key and moves on the way
    // the previous one did. Going up from field 3 over a passed field 2 therefore lands on field
    // 1. Field 0 must not answer pass, since on the way up it would be run again and again with
    // nothing changed.
    int field = 0;
    bool backwards = false;
    while (field < count) {
        after_field after = run(field);
        if (after == after_field::stay) continue;
        if (after == after_field::by_key) {
            // Ends the walk at once. Values already stored by this or earlier fields are kept.
            if (editor().last_key == key::esc) return;
            backwards = editor().last_key == key::up;
        }
        if (!backwards)
            ++field;
        else if (field > 0)
            --field;
    }
}

// Edits a settings text of 40 characters at (row, col) in attr_text.
template <size_t N>
void edit_text_field(window* w, int row, int col, fixed_text<N>& text) {
    // The buffer starts all zero and at most N - 1 characters are copied in, so it stays
    // terminated even when the text is full. A fixed_text<41> thus gives the 40 columns shown.
    char field[N] = {};
    text.str().copy(field, N - 1);
    edit_field(w, row, col, 0, N - 1, program().attr_text, program().attr_text, k_fill_char, field,
               FIELD_PLAIN);
    // Stored whatever key ended the edit; Esc is looked at later, by walk_fields.
    text.set(field);
}

// ---- Search data ------------------------------------------------------------------------------

struct centre_row {
    // The references bind to members of settings(), so an edit through a row changes the settings
    // directly and there is nothing to copy back. The radius is kept as text, at most seven
    // characters, the same as k_radius_width.
    const char* label;
    double& latitude;
    double& longitude;
    fixed_text<8>& radius;
};

// One column of type check marks. flags points at the settings' array with one byte per row of the
// kind's type table, in table order; format leaves three blanks before the caption, and the mark
// goes on the second of them.
struct type_column {
    int kind;
    uint8_t* flags;
    int col;
    const char* format;
};

constexpr int k_centre_rows = 3;
// Types fill the rows from here to row 16, the last of the 17-row window, so a column has room for
// eight.
constexpr int k_first_type_row = 9;
constexpr int k_lat_col = 17, k_lon_col = 35, k_radius_col = 52, k_unit_col = 60;
constexpr int k_position_width = 9, k_radius_width = 7;

class search_setup {
  public:
    // The order of both arrays fixes the order in which run_field numbers the fields, and the
    // columns' order is also that of the headings written in draw.
    search_setup()
        : w_(open_dialog(4, 62, 17, " SØGEDATA OPSÆTNING "_dk)),
          centres_{{{"Havn..:", settings().harbour_lat, settings().harbour_lon,
                     settings().harbour_radius},
                    {"Dyk St:", settings().site_lat, settings().site_lon, settings().site_radius},
                    {"Info..:", settings().info_lat, settings().info_lon, settings().info_radius}}},
          columns_{{{type_harbour, settings().harbour_types.data(), 2, "   %-10.10s"},
                    {type_info, settings().info_types.data(), 17, "   %-10.10s"},
                    {type_site, settings().site_types.data(), 32, "   %-25.25s"}}} {}

    void run() {
        draw();
        // Fields 0 to 8 are latitude, longitude and radius of the three centres; the types follow,
        // column by column. The total comes from the type tables, so a longer table needs no
        // change here.
        int fields = 3 * k_centre_rows;
        for (const type_column& c : columns_)
            fields += type_count(c.kind);
        walk_fields(fields, [&](int field) {
            run_field(field);
            return after_field::by_key;
        });
        // The code strings are derived from the flags just edited. Rebuilding them after the walk
        // covers every way out of it, Esc included.
        build_type_codes(settings());
    }

  private:
    window_scope w_;
    std::array<centre_row, k_centre_rows> centres_;
    std::array<type_column, 3> columns_;

    // Centres stand on every other row: 1, 3 and 5.
    static int centre_screen_row(int r) { return 1 + 2 * r; }

    // which is 0 for latitude and 1 for longitude. The letter goes two columns left of the number,
    // on the last blank of the "LAT.:  " or "LON.:  " label, so the label has to be written before
    // this is called.
    void show_position(int r, int which) {
        std::string magnitude;
        const centre_row& c = centres_[r];
        char letter = position_magnitude(which == 0 ? c.latitude : c.longitude, magnitude, which);
        int col = which == 0 ? k_lat_col : k_lon_col;
        wn_putca(w_, centre_screen_row(r), col - 2, letter, program().attr_text);
        show_value(w_, centre_screen_row(r), col, k_position_width, align_right, magnitude);
    }
    // Formats the stored text in the unit chosen in settings(), so the same radius reads
    // differently after the unit is changed in the other dialog.
    std::string shown_radius(int r) const {
        return format_distance(centres_[r].radius.c_str(), nullptr, nullptr,
                               settings().distance_in_metres != 0);
    }
    void show_radius(int r) {
        show_value(w_, centre_screen_row(r), k_radius_col, k_radius_width, align_right,
                   shown_radius(r));
    }
    void show_type(const type_column& c, int row) {
        // The longest format gives 3 + 25 = 28 characters, well within the buffer; the precision
        // in each format cuts longer captions. The mark is written after the line, which would
        // otherwise blank it.
        char line[40];
        std::snprintf(line, sizeof line, c.format, type_table_of(c.kind)[row].caption);
        wn_putsa(w_, k_first_type_row + row, c.col, line, program().attr_text);
        if (c.flags[row])
            wn_putca(w_, k_first_type_row + row, c.col + 1, k_mark_char, program().attr_text);
    }

    void draw() {
        for (int r = 0; r < k_centre_rows; ++r) {
            int row = centre_screen_row(r);
            wn_puts(w_, row, 1, centres_[r].label);
            wn_puts(w_, row, 9, "LAT.:  ");
            show_position(r, 0);
            wn_puts(w_, row, 27, "LON.:  ");
            show_position(r, 1);
            wn_puts(w_, row, 45, "Afstd:");
            show_radius(r);
            wn_puts(w_, row, k_unit_col, settings().distance_in_metres ? "m." : "nm");
        }
        wn_puts(w_, 7, 1, "Medtag i søgning"_dk);
        wn_puts(w_, 8, 2, "Havn");
        wn_puts(w_, 8, 17, "Info");
        wn_puts(w_, 8, 32, "Dyk Sted");
        for (const type_column& c : columns_)
            for (int row = 0; row < type_count(c.kind); ++row)
                show_type(c, row);
    }

    // position_entry gets the coordinate by reference and changes it in place; the redraw then
    // puts letter and number back in their normal form.
    void edit_position(int r, int which) {
        centre_row& c = centres_[r];
        position_entry(w_, centre_screen_row(r), which == 0 ? k_lat_col : k_lon_col,
                       program().attr_text, program().attr_text,
                       which == 0 ? c.latitude : c.longitude, which, FIELD_POSITION);
        show_position(r, which);
    }
    void edit_radius(int r) {
        // The entry starts from the radius as displayed. Whatever distance_entry leaves in the
        // buffer becomes the stored text, and show_radius formats that anew.
        char field[k_radius_width + 1] = {};
        shown_radius(r).copy(field, k_radius_width);
        distance_entry(w_, centre_screen_row(r), k_radius_col, 0, k_radius_width,
                       program().attr_text, program().attr_text, k_fill_char, field, FIELD_PLAIN);
        centres_[r].radius.set(field);
        show_radius(r);
    }
    void run_field(int field) {
        // Field 7, for example, gives centre 7 / 3 = 2 and part 7 % 3 = 1, the longitude of the
        // "Info..:" row.
        if (field < 3 * k_centre_rows) {
            int r = field / 3;
            if (field % 3 == 2)
                edit_radius(r);
            else
                edit_position(r, field % 3);
            return;
        }
        // Counts down through the columns: each column that does not hold the row takes its own
        // length off. Field 9 is the first harbour type; with h harbour types, field 9 + h has row
        // h, which becomes 0 in the info column.
        int row = field - 3 * k_centre_rows;
        for (type_column& c : columns_) {
            if (row < type_count(c.kind)) {
                c.flags[row] = static_cast<uint8_t>(mark_row(w_, k_first_type_row + row, c.col + 1,
                                                             c.flags[row], program().attr_text));
                return;
            }
            row -= type_count(c.kind);
        }
    }
};

// ---- Printer codes ----------------------------------------------------------------------------

void printer_setup() {
    // text refers to the member of settings(), so the edits below write to the settings without a
    // copying step.
    struct code_row {
        const char* label;
        fixed_text<41>& text;
    };
    // Adding a row adds a field to the walk by itself, but the eight rows already reach row 15 of
    // a 17-row window.
    const code_row rows[] = {
        {"Reset printer...:", settings().code_reset},
        {"Double (ON).....:", settings().code_double_on},
        {"Double (OFF)....:", settings().code_double_off},
        {"Condensed (ON)..:", settings().code_condensed_on},
        {"Condensed (OFF).:", settings().code_condensed_off},
        {"Linier på side..:", settings().lines_per_page},
        {"Før Print kode..:", settings().code_before},
        {"Efter Print kode:", settings().code_after},
    };
    constexpr int count = static_cast<int>(std::size(rows));
    {
        // The block ends the window's life before the message is shown, so the message does not
        // stand on top of the dialog.
        window_scope w(open_dialog(3, 60, 17, " PRINTER OPSÆTNING "_dk));
        for (int i = 0; i < count; ++i) {
            // The labels are plain UTF-8 literals, unlike the _dk title, and need converting for
            // the screen.
            wn_puts(w, 1 + 2 * i, 1, utf8_to_cp865(rows[i].label));
            show_value(w, 1 + 2 * i, 19, 40, align_left, rows[i].text.str());
        }
        walk_fields(count, [&](int i) {
            edit_text_field(w, 1 + 2 * i, 19, rows[i].text);
            return after_field::by_key;
        });
    }
    show_message(k_takes_effect_next_start, k_press_key);
}

// ---- Miscellaneous ----------------------------------------------------------------------------

constexpr int k_screen_modes = 5;
// Screen modes and one-key items share rows 6 to 10, which lets draw write both columns in a
// single loop. run_field names the items' rows as numbers, so they must follow if this moves.
constexpr int k_mode_row = 6, k_mode_col = 26, k_item_col = 43;
constexpr int k_target_row = 11;

class misc_setup {
  public:
    misc_setup() : w_(open_dialog(5, 60, 12, " DIVERSE OPSÆTNING "_dk)) {}

    void run() {
        draw();
        // 12 is f_about + 1: two texts, five screen modes and five items.
        walk_fields(12, [&](int field) { return run_field(field); });
    }

  private:
    window_scope w_;

    // The values are the walk's field numbers, so their order is the order the cursor takes. The
    // modes take 2 to 6 and have no names beyond the first; run_field sends them to its default
    // case.
    enum field : int {
        f_user_name,
        f_temp_dir,
        f_first_mode,
        f_unit = f_first_mode + k_screen_modes,
        f_snow,
        f_order,
        f_port,
        f_about,
    };

    void show_unit() {
        // Both arms must be a const char*. The temporary behind c_str() lives until the show_value
        // call is over, so the pointer is valid for as long as it is used.
        show_value(w_, 6, 52, 5, align_left,
                   settings().distance_in_metres ? "Meter" : ("Sømil"_dk).c_str());
    }
    void show_snow() {
        show_value(w_, 7, 54, 3, align_left, settings().snow_check ? "Nej" : "Ja ");
    }
    void show_order() {
        show_value(w_, 8, 53, 4, align_left, settings().order_by_position ? "Posi" : "Alfa");
    }
    void show_port() {
        // The port is stored from 0 and shown from 1. The remainder keeps a stored number above 2
        // within the three ports: 4 is shown as LPT2.
        show_value(w_, 9, 57, 1, align_left, std::to_string(settings().printer_port % 3 + 1));
        // A Linux user cannot guess what LPT1 is: the last row names the port's target.
        std::string target = "LPT" + std::to_string(settings().printer_port % 3 + 1) + ": " +
                             utf8_to_cp865(printer_target_text(settings().printer_port % 3));
        show_value(w_, k_target_row, 1, 58, align_left, target);
    }
    void show_mode_mark(int mode) {
        wn_putca(w_, k_mode_row + mode, k_mode_col + 1,
                 settings().screen_mode[mode] ? k_mark_char : k_fill_char, program().attr_text);
    }

    void draw() {
        static const char* const modes[k_screen_modes] = {"Auto", "Mono", "Mono 43/50", "Color",
                                                          "Color 43/50"};
        static const char* const items[5] = {"Enhed", "Snetjek", "Index:", "Printer LPT",
                                             "Om Marlune"};
        wn_puts(w_, 1, 1, "Bruger (Klub)...:");
        show_value(w_, 1, 19, 40, align_left, settings().user_name.str());
        wn_puts(w_, 3, 1, "Tempfile dir....:");
        show_value(w_, 3, 19, 40, align_left, settings().temp_dir.str());
        wn_puts(w_, 5, k_mode_col, "Skærm            Diverse"_dk);
        char line[20];
        for (int i = 0; i < k_screen_modes; ++i) {
            std::snprintf(line, sizeof line, "   %-12.12s", modes[i]);
            wn_puts(w_, k_mode_row + i, k_mode_col, line);
            show_mode_mark(i);
            // Item texts are 15 columns wide, 43 to 57, and reach under the values, which start at
            // column 52 or later. The values are therefore drawn after this loop.
            std::snprintf(line, sizeof line, "   %-12.12s", items[i]);
            wn_puts(w_, k_mode_row + i, k_item_col, line);
        }
        show_unit();
        show_snow();
        show_order();
        show_port();
    }

    // The chosen screen mode cannot be unchosen: its row is passed over, and Enter on another
    // row moves the mark there.
    after_field run_mode(int mode) {
        // Without a pass here, Enter on the marked row could clear it and leave no mode chosen.
        if (settings().screen_mode[mode]) return after_field::pass;
        if (mark_row(w_, k_mode_row + mode, k_mode_col + 1, 0, program().attr_text) == 1) {
            // Rewrites all the flags, not just two, so exactly one mode is set afterwards whatever
            // was stored before.
            for (int i = 0; i < k_screen_modes; ++i) {
                settings().screen_mode[i] = i == mode;
                show_mode_mark(i);
            }
        }
        return after_field::by_key;
    }

    // A one-key item at its row: Enter acts and keeps the cursor there.
    template <class Act>
    after_field run_item(int row, Act act) {
        // Any other key leaves the item, and the walk then reads that key from editor().last_key.
        // Enter gives stay, so pressing it repeatedly keeps toggling or stepping the same item.
        if (key_at(w_, row, k_item_col + 1) != key::enter) return after_field::by_key;
        act();
        return after_field::stay;
    }

    after_field run_field(int f) {
        switch (f) {
            case f_user_name:
                edit_text_field(w_, 1, 19, settings().user_name);
                return after_field::by_key;
            case f_temp_dir: {
                edit_text_field(w_, 3, 19, settings().temp_dir);
                // The check runs each time the field is left, also when nothing was typed.
                // "C:\TMP" becomes "C:\TMP\", while a path ending in "/" is kept as it is.
                std::string dir = settings().temp_dir.str();
                // The directory always ends in a separator; an emptied one is a lone separator,
                // which names the home directory.
                if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) {
                    settings().temp_dir.set(dir + "\\");
                    show_value(w_, 3, 19, 40, align_left, settings().temp_dir.str());
                }
                return after_field::by_key;
            }
            case f_unit:
                return run_item(6, [&] {
                    settings().distance_in_metres = !settings().distance_in_metres;
                    show_unit();
                });
            case f_snow:
                return run_item(7, [&] {
                    settings().snow_check = !settings().snow_check;
                    // Passed on to the window layer at once, so this switch also takes effect in
                    // the running program.
                    wn_snow_check(settings().snow_check);
                    show_snow();
                });
            case f_order:
                return run_item(8, [&] {
                    settings().order_by_position = !settings().order_by_position;
                    show_order();
                });
            case f_port:
                return run_item(9, [&] {
                    // Steps round the three ports: 0, 1, 2 and back to 0. The message can add 1
                    // directly because the new value is already below 3.
                    settings().printer_port =
                        static_cast<uint8_t>((settings().printer_port + 1) % 3);
                    show_message(
                        "Printer port sat til LPT" + std::to_string(settings().printer_port + 1),
                        "PRINTER PORT");
                    show_port();
                });
            case f_about:
                return run_item(10, [] { ui_show_info_window(); });
            default:
                return run_mode(f - f_first_mode);
        }
    }
};

void misc_dialog() {
    // The temporary object, and with it the dialog window, is gone at the end of this statement,
    // before the message appears.
    misc_setup().run();
    show_message(k_takes_effect_next_start, k_press_key);
}

// ---- Database switch --------------------------------------------------------------------------

bool tables_open() {
    for (const table_slot& slot : table_layer().base)
        if (slot.store) return true;
    return false;
}

bool same_prefix(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < 4; ++i) {
        char x = i < a.size() ? a[i] : '\0';
        char y = i < b.size() ? b[i] : '\0';
        auto lower = [](char c) {
            return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        };
        // Letter case is ignored for ASCII alone. Bytes from 0x80 up are code page letters whose
        // lower case std::tolower would take from the C locale, so they must be equal as they
        // stand.
        if (static_cast<unsigned char>(x) < 0x80 && static_cast<unsigned char>(y) < 0x80) {
            if (lower(x) != lower(y)) return false;
        } else if (x != y) {
            return false;
        }
    }
    return true;
}

void switch_site_database(const std::string& name) {
    // Asked before closing, since afterwards the answer would be no. The old tables are closed
    // before the prefix changes and opened again after it; when none were open, just the prefix is
    // set.
    const bool reopen = tables_open();
    if (reopen) close_tables();
    set_site_prefix(make_site_prefix(name.c_str()));
    if (!reopen) return;
    open_tables();
    ui_database_switched();
}

// True when the database was switched (the menu window is then closed).
bool choose_database(window_scope& menu) {
    std::string name;
    // With allow_new 0 the picker gives 1 for a chosen file, 0 for a cancel and 3 when no file
    // matches; the last two leave the menu as it was.
    if (pick_file("????OBJK.DB", name, 0) != 1 || name.empty()) return false;
    // Choosing the database already in use is no switch: no question is asked and the tables are
    // not reopened.
    if (same_prefix(name, table_layer().base[code_site].name)) return false;
    if (!ask_yes_no("Skal database skiftes", k_warning)) return false;
    menu.close();
    switch_site_database(name);
    return true;
}

// Answering no skips the write and nothing more: the changes stay in settings() for the rest of
// the run.
void finish_setup(window_scope& menu) {
    menu.close();
    if (!ask_yes_no(k_save_question, k_warning)) return;
    if (!save_settings()) show_message("USER.DAT kan ikke gemmes", k_press_key);
}

const std::string& menu_item(int i) {
    // Each text is padded to 19 characters, k_menu_width, so that the bar of the current item
    // covers the full width of the window.
    static const std::string items[k_menu_items] = {
        " Vælg database     "_dk, " Opsætning Søgning "_dk, " Opsætning Printer "_dk,
        " Opsætning Diverse "_dk, " Afslut Opsætning  "_dk};
    return items[i];
}

void draw_menu(window* w, int current) {
    for (int i = 0; i < k_menu_items; ++i)
        wn_putsa(w, i, 0, menu_item(i), i == current ? program().attr_bar : program().attr_alert);
}

// The item a key makes current, or -1 for a key that does not move.
int moved_item(uint16_t k, int current) {
    // Up and Down wrap round at the ends. A click arrives as a row number counted from 1, so 3
    // makes item 2 current.
    if (k == key::home) return 0;
    if (k == key::end) return k_last_item;
    if (k == key::up) return current == 0 ? k_last_item : current - 1;
    if (k == key::down) return current == k_last_item ? 0 : current + 1;
    if (k >= 1 && k <= k_menu_items) return k - 1;
    return -1;
}

}  // namespace

// Joins the codes of the flagged types in table order: flags 1, 0, 1 give the first and third
// codes. The strings do not follow the flags by themselves, so this must be called after the flags
// change. Flags beyond the type table are not read.
void build_type_codes(settings_record& record) {
    auto codes_of = [](int kind, const uint8_t* flags) {
        std::string codes;
        for (int i = 0; i < type_count(kind); ++i)
            if (flags[i]) codes += type_table_of(kind)[i].code;
        return codes;
    };
    record.harbour_codes.set(codes_of(type_harbour, record.harbour_types.data()));
    record.info_codes.set(codes_of(type_info, record.info_types.data()));
    record.site_codes.set(codes_of(type_site, record.site_types.data()));
}

settings_record starting_settings() {
    settings_record s;
    s.harbour_lat = s.site_lat = s.info_lat = k_start_latitude;
    s.harbour_lon = s.site_lon = s.info_lon = k_start_longitude;
    s.harbour_radius.set(k_start_radius);
    s.site_radius.set(k_start_radius);
    s.info_radius.set(k_start_radius);
    // Harbour flags are set just for the rows the type table has, leaving the rest of the array 0;
    // the info and site arrays below are set throughout.
    s.harbour_types.fill(0);
    for (int i = 0; i < type_count(type_harbour); ++i)
        s.harbour_types[i] = 1;
    s.info_types.fill(1);
    s.site_types.fill(1);
    // Has to come after the three flag arrays are filled, as the code strings are made from them.
    build_type_codes(s);
    // Mode 0 is "Auto". One mode must be set from the start, because the dialog can move the mark
    // but not place a first one by default.
    s.screen_mode[0] = 1;
    s.distance_in_metres = 1;
    return s;
}

void setup_menu(const std::string& help_page) {
    key_session keys;  // the menu and its dialogs take keys typed in one go in order
    const colour_attrs& a = program();
    window_scope menu(wn_open(0, k_menu_row, k_menu_col, k_menu_width, k_menu_items, a.attr_alert,
                              a.attr_alert, 1, 0, a.attr_shadow));
    wn_set_follow(menu, wn_follow::stays);
    int current = 0;
    for (;;) {
        draw_menu(menu, current);
        uint16_t k = wait_choice(k_menu_row, k_menu_row + k_menu_items, k_menu_col, current,
                                 k_menu_col + k_menu_width + 1);
        if (k == key::f1 && !help_page.empty()) {
            ui_show_help_page(help_page);
            continue;
        }
        // A moving key or click changes the current item and goes back to redraw; anything left
        // over is Esc, Enter or a key to ignore.
        if (int moved = moved_item(k, current); moved >= 0) {
            current = moved;
            continue;
        }
        // Esc acts as choosing the last item: the bar is drawn there first, then the switch below
        // runs the normal ending with its save question.
        if (k == key::esc) {
            current = k_last_item;
            draw_menu(menu, current);
        } else if (k != key::enter) {
            continue;
        }
        switch (current) {
            case 0:
                // A completed switch has already closed the menu window, so the loop must not draw
                // in it again. On false the window is still open and the menu goes on.
                if (choose_database(menu)) return;
                break;
            case 1:
                search_setup().run();
                break;
            case 2:
                printer_setup();
                break;
            case 3:
                misc_dialog();
                break;
            default:
                finish_setup(menu);
                return;
        }
    }
}

void first_run_setup() {
    // Assigned before any dialog opens, because the dialogs show and edit settings() directly.
    settings() = starting_settings();
    {
        // Borderless, two rows above the menu's frame.
        const std::string_view line = k_first_start_line;
        // The window is as wide as the line and centred on 80 columns: a line of 60 characters
        // starts at column 10. It stays open behind the menu until the block ends.
        const int width = static_cast<int>(line.size());
        window_scope intro(wn_open(1000, k_menu_row - 2, (80 - width) / 2, width, 1,
                                   program().attr_text, program().attr_text, 0, 0, 0));
        wn_puts(intro, 0, 0, line);
        setup_menu(k_first_start_help_page);
    }
    // Runs however the menu was left, so the record is written on a first start even after a
    // database switch or a no to the save question.
    if (!save_settings()) show_message("USER.DAT kan ikke gemmes", k_press_key);
}

}  // namespace marlune
