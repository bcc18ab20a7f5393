/*
 * Shows the export menu, waits for a choice and starts the matching export or merge. There are two
 * menus: the list menu is the record menu without its first two items, and one offset ties its
 * items to the action table. choose yields an item number, transfer_menu turns it into an action,
 * and run_action checks which site table is open before the copies that depend on it.
 */
#include "transfer/transfer_menu.h"

#include "screen/keys.h"
#include "screen/window.h"
#include "tables/tables.h"
#include "transfer/site_bases.h"
#include "transfer/text_export.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/shell_services.h"
#include "ui/texts.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

constexpr int k_menu_row = 14;
constexpr int k_menu_col = 18;
constexpr int k_menu_width = 30;

enum transfer_action : int {
    action_record_text,
    action_record_to_base,
    action_many_text,
    action_many_sites,
    action_merge,
    action_cancel,
};

// The actions of the record menu's items; the list menu has its last four.
constexpr transfer_action k_record_actions[] = {action_record_text, action_record_to_base,
                                                action_many_text,   action_many_sites,
                                                action_merge,       action_cancel};
// Used for both the item texts and the actions, so the two stay in step as long as the items left
// out are the first ones.
constexpr int k_list_offset = 2;

bool full_is_open() {
    // Finds FULL anywhere in the name, in capitals only.
    return table_layer().base[code_site].name.find("FULL") != std::string::npos;
}

void refuse_source() {
    show_message("Man kan kun exportere fra FULLOBJK.DB", k_press_key);
}

void run_action(transfer_action action, side_id side) {
    switch (action) {
        case action_record_text:
            export_record_text(side);
            break;
        case action_record_to_base:
            // All three conditions are needed: the harbour side, or a site pane that lists another
            // table, shows no dive site to copy.
            if (full_is_open() && side == side_id::site && pane_table(side_id::site) == code_site)
                copy_record_to_base();
            else
                refuse_source();
            break;
        case action_many_text:
            export_text_dialog();
            break;
        case action_many_sites:
            if (full_is_open())
                export_sites_dialog();
            else
                refuse_source();
            break;
        case action_merge:
            merge_bases_dialog();
            break;
        case action_cancel:
            break;
    }
}

void show_item(window* w, const std::vector<std::string>& items, int item, bool current) {
    wn_putsa(w, item, 0, items[item], current ? program().attr_bar : program().attr_text);
}

// The chosen item; the last one for Esc.
int choose(window* w, const std::vector<std::string>& items) {
    const int last = static_cast<int>(items.size()) - 1;
    int current = last;
    for (int i = 0; i <= last; ++i)
        show_item(w, items, i, i == current);
    for (;;) {
        const uint16_t k = wait_choice(k_menu_row, k_menu_row + last + 1, k_menu_col, current,
                                       k_menu_col + k_menu_width + 1);
        int next = current;
        if (k == key::esc || k == key::f10) return last;
        if (k == key::enter) return current;
        if (k == key::f1) ui_show_help();
        if (k == key::home) next = 0;
        if (k == key::end) next = last;
        if (k == key::up) next = current == 0 ? last : current - 1;
        if (k == key::down) next = current == last ? 0 : current + 1;
        // wait_choice also returns small numbers that name an item counted from 1: with six items,
        // 3 makes item 2 current. A number for the item already current changes nothing here.
        if (k >= 1 && k <= last + 1) next = k - 1;
        if (next != current) {
            show_item(w, items, current, false);
            current = next;
            show_item(w, items, current, true);
        }
    }
}

}  // namespace

const std::vector<std::string>& transfer_menu_items(int list_menu) {
    static const std::vector<std::string> record_items = {
        " Enkelt record i tekst        ",    " Enkelt record til anden base ",
        " Flere records i tekst        ",    " Flere records fra FULLOBJK   ",
        " Sammenlæg baser til ny base  "_dk, " Fortryd export               "};
    // Copied from record_items, so it must be declared after it. Both lists are built once, which
    // lets the function return references.
    static const std::vector<std::string> list_items(record_items.begin() + k_list_offset,
                                                     record_items.end());
    return list_menu ? list_items : record_items;
}

void transfer_menu(bool list_menu, side_id side) {
    static const key_bar_label labels[] = {{1, key_label::help}, {10, key_label::quit}};
    window_scope bar(open_key_bar(labels));
    const std::vector<std::string>& items = transfer_menu_items(list_menu);
    int chosen;
    {
        const colour_attrs& a = program();
        window_scope w(wn_open(0, k_menu_row, k_menu_col, k_menu_width,
                               static_cast<int>(items.size()), a.attr_text, a.attr_text, 1, 0,
                               a.attr_shadow));
        // Without a window nothing is run, and chosen, which has no value yet, is not read.
        if (w.get() == nullptr) return;
        wn_set_follow(w, wn_follow::stays);
        wn_title(w, " EXPORT FRA DATABASER ");
        chosen = choose(w, items);
    }
    // The inner block has closed the menu window by now, while the key bar stays until the action
    // returns. In the list menu item 1 becomes 1 + 2 = 3, action_many_sites.
    run_action(k_record_actions[chosen + (list_menu ? k_list_offset : 0)], side);
}

}  // namespace marlune
