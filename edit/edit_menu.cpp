#include "edit/edit_menu.h"

#include <cstdio>
#include <memory>
#include <string>

#include "edit/record_forms.h"
#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "store/store.h"
#include "tables/navigation.h"
#include "tables/optimise.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"
#include "ui/fatal_exit.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/prompts.h"
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "ui/texts.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"
#include "ui/views/record_panes.h"
#include "ui/views/zoom_result.h"

namespace marlune {

namespace {

constexpr int32_t k_neighbour_radius = 500;  // metres
constexpr char k_none_found[] = "Ingen records fundet??";

struct edit_session {
    window* w;
    side_id side;
    table_code code;  // the side's base table
    bool on_record;
    // The last form's result; 0 means the buffer holds nothing to store.
    int unsaved = 0;
};

// The main key bar while the menu runs: on a shown record, or for a new one.
void write_labels(bool on_record) {
    show_key_bar(on_record ? key_bar_state::edit_menu_record : key_bar_state::edit_menu_new);
}

// Any answer other than 1 counts as no, so the caller then changes nothing.
bool asked(const char* question) {
    return ask_yes_no(question, k_warning) == 1;
}

// The store refused: its error in a message (or that the record is not in the table); nothing
// else changes.
void report_refusal(const char* what, store_status refused) {
    char text[80];
    if (refused.error() == store_err_no_record)
        std::snprintf(text, sizeof text, "Kan ikke %s record%s", what,
                      std::string(k_record_not_in_table).c_str());
    else
        std::snprintf(text, sizeof text, "Kan ikke %s record (databasefejl %d)", what,
                      static_cast<int>(refused.error()));
    show_message(text, k_press_key);
}

// ---- The pane's table -----------------------------------------------------------------------

static_assert(int{code_harbour} == int{type_harbour} && int{code_site} == int{type_site} &&
                  int{code_info} == int{type_info},
              "a base table's code is the kind of its type table");

store_status insert_buffer(table_code code) {
    if (code == code_site) return insert_site(site_record());
    return code == code_info ? insert_info(info_record()) : insert_harbour(harbour_record());
}

store_status update_buffer(table_code code) {
    if (code == code_site) return update_site(site_record(), main_list_options().order_by_name);
    return code == code_info ? update_info(info_record()) : update_harbour(harbour_record());
}

store_status delete_current(table_code code) {
    if (code == code_site) return delete_site(main_list_options().order_by_name);
    return code == code_info ? delete_info() : delete_harbour();
}

void clear_buffer(table_code code) {
    if (code == code_site)
        site_record() = site_buffer{};
    else if (code == code_info)
        info_record() = harbour_buffer{};
    else
        harbour_record() = harbour_buffer{};
}

// A new record: zero bytes, the table's search centre, and for a site the name to type over.
void make_new_record(table_code code) {
    clear_buffer(code);
    if (code == code_site) {
        site_record().latitude = settings().site_lat;
        site_record().longitude = settings().site_lon;
        std::snprintf(site_record().name, sizeof site_record().name, "%s", k_new_site_name);
    } else if (code == code_info) {
        info_record().latitude = settings().info_lat;
        info_record().longitude = settings().info_lon;
    } else {
        harbour_record().latitude = settings().harbour_lat;
        harbour_record().longitude = settings().harbour_lon;
    }
}

// The form and the description after it are one session: keys typed in one go fill them in
// order.
int run_form(const edit_session& s) {
    key_session keys;
    if (s.code == code_site) return site_form(s.w, s.side, site_record(), "");
    harbour_buffer& record = s.code == code_info ? info_record() : harbour_record();
    return harbour_form(s.w, s.side, record, "");
}

// The current record of the table in the buffer, the pane and the description pane.
void show_current_record(const edit_session& s) {
    table_op(op_read_current, 0, s.code, nullptr, main_list_options());
    wn_clr(pane_window(pane_id::description));
    ui_show_description(s.side, record_description(s.code));
    wn_clr(s.w);
    draw_record(s.w, s.code);
}

// ---- The keys -------------------------------------------------------------------------------

void new_record_or_form_again(edit_session& s) {
    if (s.unsaved == 0) {
        wn_clr(pane_window(pane_id::description));
        make_new_record(s.code);
    }
    s.unsaved = run_form(s);
    show_key_bar(key_bar_state::edit_menu_new_filled);
}

void save(edit_session& s) {
    if (s.unsaved == 0) return;
    if (s.on_record) {
        if (!asked("Skal record rettes")) return;
        const store_status changed = update_buffer(s.code);
        if (!changed.ok()) return report_refusal("rette", changed);
    } else {
        if (!asked("Skal record gemmes")) return;
        const store_status added = insert_buffer(s.code);
        if (!added.ok()) return report_refusal("gemme", added);
        show_key_bar(key_bar_state::edit_menu_new);
    }
    s.unsaved = 0;
}

void delete_record(edit_session& s) {
    if (!asked("Skal record slettes")) return;
    const store_status result = delete_current(s.code);
    if (result.failed()) return report_refusal("slette", result);
    if (result.after_last()) {
        clear_buffer(s.code);
        wn_clr(s.w);
        draw_record(s.w, s.code);
        wn_clr(pane_window(pane_id::description));
        ui_show_description(s.side, nullptr);
    } else {
        list_after_delete(s.side, s.code, result.before_first());
        show_current_record(s);
    }
    // The other pane listed what lay around the deleted record: now it lists what lies around
    // the record shown instead.
    zoom_again_around_shown(s.side, !result.after_last());
    s.unsaved = 0;
}

// The records of the pane's own table near the new one, so that the user sees a double entry.
// Their count serves only while they are listed: the shell's count comes back with the drop, as
// the panes' labels and End follow what the panes show afterwards.
void neighbour_check(const edit_session& s) {
    if (s.unsaved == 0) return;
    const int shells_count = main_list_options().zoom_count;
    const int found =
        zoom_search(record_latitude(s.code), record_longitude(s.code), k_neighbour_radius,
                    all_codes_of(s.code), "", s.code, settings().distance_in_metres != 0);
    set_zoom_count(found);
    if (found == 0)
        show_message(k_none_found, k_press_key);
    else
        list_first_page(other_side(s.side), zoom_code_of(s.code));
    drop_zoom_table(s.code);
    set_zoom_count(shells_count);
}

void optimise(const edit_session& s) {
    if (!asked("Skal database optimeres") || s.unsaved != 0) return;
    optimise_table(s.code);
    list_first_page(s.side, s.code);
}

// The exports of the transfer menu overwrite the record buffers. The record variant reads its
// record back from the table; a record not yet saved (a new one, or changes) gets its buffers
// back as they were, so that F2 stores what the user made and not the last record exported.
void transfer(const edit_session& s) {
    struct buffers {
        harbour_buffer harbour = harbour_record();
        site_buffer site = site_record();
        harbour_buffer info = info_record();
    };
    const auto kept = std::make_unique<buffers>();
    ui_transfer_menu(!s.on_record, s.side);
    if (s.on_record && s.unsaved == 0) {
        table_op(op_read_current, 0, s.code, nullptr, main_list_options());
        return;
    }
    harbour_record() = kept->harbour;
    site_record() = kept->site;
    info_record() = kept->info;
}

// F10 or Esc: true when the menu ends.
bool may_leave(const edit_session& s) {
    // A no keeps the menu open with the changes intact. After a yes, the record variant reads the
    // stored record back, so the pane no longer shows the dropped changes.
    if (s.unsaved == 0) return true;
    if (!asked("Skal Rettelser droppes")) return false;
    if (s.on_record) show_current_record(s);
    return true;
}

void handle_list_key(edit_session& s, uint16_t k) {
    if (k == key::f2) {
        save(s);
    } else if (k == key::f4) {
        neighbour_check(s);
    } else if (k == key::f5) {
        new_record_or_form_again(s);
    } else if (k == key::f7) {
        transfer(s);
    } else if (k == key::f9) {
        optimise(s);
    }
}

void handle_record_key(edit_session& s, uint16_t k) {
    if (k == key::f2) {
        save(s);
    } else if (k == key::f3) {
        delete_record(s);
    } else if (k == key::f5) {
        // Always edits the record already in the buffer, never a blank one as in the list variant.
        s.unsaved = run_form(s);
    } else if (k == key::f7) {
        transfer(s);
    }
}

}  // namespace

void edit_menu(window* w, side_id side, int on_record) {
    edit_session s{w, side, pane_table(side), on_record != 0};
    write_labels(s.on_record);
    for (;;) {
        const uint16_t k = wait_key();
        if (!s.on_record) wn_clr(pane_window(other_side(side)));
        if (k == key::alt_x) fatal_exit(0);
        if (k == key::f1) ui_show_help();
        if (k == key::f8) ui_edit_text_file();
        if (k == key::f10 || k == key::esc) {
            if (may_leave(s)) return;
            continue;
        }
        if (s.on_record)
            handle_record_key(s, k);
        else
            handle_list_key(s, k);
    }
}

}  // namespace marlune
