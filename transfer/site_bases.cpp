/*
 * Copies one site record, a radius selection or two whole bases into a site database. The dialogs
 * collect names, refuse FULLOBJK and hand over to append_site_record, export_sites or merge_bases,
 * which open or create the target, add records, flush and close. store_error is shared by the
 * store calls, so it is read or saved before a later call can change it. status_box is called in
 * pairs around the work. A merge passes its added records through the shared site_values array,
 * and the export walk borrows the cursor of the open site table.
 */
#include "transfer/site_bases.h"

#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "edit/field_editor.h"
#include "edit/search_dialog.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "setup/file_picker.h"
#include "store/store.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "tables/zoom.h"
#include "transfer/table_cursors.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/settings.h"
#include "ui/texts.h"

site_export_params site_export_parameters;

namespace {

constexpr char k_pattern[] = "????OBJK.DB";
constexpr int k_index_block_size = 1024;

void refuse_full() {
    show_message("Man kan ikke exportere til FULLOBJK.DB", k_press_key);
}

// A message naming a base and the store's error.
void report(const char* what, const std::string& base) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %s.DB (databasefejl %d)", what, base.c_str(),
                  static_cast<int>(store_error));
    show_message(text, k_press_key);
}

const std::string& cannot_open() {
    static const std::string text = "Kan ikke åbne"_dk;
    return text;
}

// Compares device and inode after stat has followed links, so two names for one file count as the
// same. An empty or missing path matches nothing.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (a.empty() || b.empty()) return false;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The table has the site field list (names compared without regard to the case of A to Z).
bool has_site_layout(store_handle* store) {
    if (store_field_count(store) != site_field_count) return false;
    const char* const* names = store_field_names(store);
    for (int i = 0; i < site_field_count; ++i)
        if (names[i] == nullptr || strcasecmp(names[i], site_field_names[i]) != 0) return false;
    return true;
}

// Gives a base the indexes it lacks of navn and position; false when one could not be made.
bool define_site_indexes(store_handle* store) {
    const char* name_field[] = {"objekt_navn", nullptr};
    const char* latitude_field[] = {"posi1", nullptr};
    if (index_find(store, "navn") == nullptr && index_define(store, "navn", name_field) != 1)
        return false;
    if (index_find(store, "position") == nullptr &&
        index_define(store, "position", latitude_field) != 1)
        return false;
    return true;
}

bool record_file_exists(const std::string& base) {
    return !find_home_file(base + ".DB").empty();
}

// A new, empty base with both indexes; null after a message (nothing left behind).
store_handle* create_site_base(const std::string& base) {
    store_handle* store = store_create(base, 0, site_field_names);
    if (store == nullptr) {
        report("Kan ikke lave", base);
        return nullptr;
    }
    if (!define_site_indexes(store)) {
        // Reported before the close and the erase, which could set store_error anew.
        report("Kan ikke lave", base);
        store_close(store);
        store_erase(base);
        return nullptr;
    }
    return store;
}

// The base name of a picked name: its file name without extension.
std::string picked_base(const std::string& name) {
    // Without a dot find gives npos and the whole name stays; unlike site_base_name this neither
    // pads nor changes case.
    return name.substr(0, name.find('.'));
}

// Opens a source of a merge: a site database that can be read. Null after a message.
store_handle* open_source(const std::string& base) {
    store_handle* store = store_open(base);
    if (store == nullptr) {
        if (store_error == store_err_already_open)
            show_message(base + ".DB er i brug", k_press_key);
        else
            report(cannot_open().c_str(), base);
        return nullptr;
    }
    if (!has_site_layout(store)) {
        store_close(store);
        show_message(base + ".DB er ikke en base med dykke steder", k_press_key);
        return nullptr;
    }
    return store;
}

// The index to walk a source in: position, or the record file's order when it has none.
index_handle* walk_index(store_handle* store) {
    index_handle* index = index_find(store, "position");
    if (index != nullptr) return index;
    for (index_handle* i = store->indexes; i != nullptr; i = i->next)
        if (i->number == 0) return i;
    return nullptr;
}

// Adds every readable record of source to target in the walk index's order; false when an add
// failed.
bool append_all(store_handle* source, store_handle* target) {
    index_handle* index = walk_index(source);
    if (index == nullptr) return false;
    int result = cur_first(source, index);
    // An empty source skips the loop and counts as success.
    while (result == 1) {
        int length = 0;
        if (rec_length(source, index, &length) == 1 &&
            read_whole_record(code_site, source, index) == 1) {
            // A field that came back null is passed as an empty string, so rec_add gets text for
            // each field.
            for (int i = 0; i < site_field_count; ++i)
                if (site_values[i] == nullptr) site_values[i] = const_cast<char*>("");
            if (rec_add(target, nullptr, site_values) != 1) return false;
        }
        result = cur_next(source, index);
    }
    return true;
}

// strtol stops at the first character that is no digit: "12.7" gives 12 and "abc" gives 0.
// Negative values become 0, and 3000000000 is held at 2147483647, the largest int32_t.
int32_t radius_metres(const std::string& radius) {
    const long metres = std::strtol(radius.c_str(), nullptr, 10);
    if (metres < 0) return 0;
    return metres > INT32_MAX ? INT32_MAX : static_cast<int32_t>(metres);
}

}  // namespace

std::string site_base_name(std::string_view chosen) {
    // The directory goes first, then the part from the first dot, so a dot in a directory name
    // does not cut the base: "a.b/wrak.db" becomes "wrak.db", then "wrak" and at last WRAKOBJK.
    const size_t cut = chosen.find_last_of("/\\:");
    std::string name(cut == std::string_view::npos ? chosen : chosen.substr(cut + 1));
    name = name.substr(0, name.find('.'));
    return make_site_prefix(name.c_str()) + "OBJK";
}

bool is_full_base(const std::string& base) {
    std::string prefix = base.substr(0, 4);
    upcase_dk(prefix.data(), 0);
    if (prefix == "FULL") return true;
    // Another prefix can still lead to FULLOBJK through a link, so the files themselves are
    // compared; either one matching is enough.
    for (const char* ext : {".DB", ".IDX"})
        if (same_file(find_home_file(base + ext), find_home_file(std::string("FULLOBJK") + ext)))
            return true;
    return false;
}

int append_site_record(std::string_view chosen) {
    const std::string base = site_base_name(chosen);
    if (is_full_base(base)) {
        refuse_full();
        return -1;
    }
    status_box();
    store_handle* store = store_open(base);
    if (store != nullptr && !has_site_layout(store)) {
        store_close(store);
        status_box();
        show_message(base + ".DB er ikke en base med dykke steder", k_press_key);
        return -1;
    }
    // Created only when no record file exists: a base that is there but will not open is left
    // alone and ends in the message below.
    if (store == nullptr && !record_file_exists(base)) {
        store = store_create(base, 0, site_field_names);
    } else if (store != nullptr && index_find(store, "navn") == nullptr) {
        store_reset_indexes(store, k_index_block_size, 1);
    }
    if (store == nullptr) {
        status_box();
        report(cannot_open().c_str(), base);
        return -1;
    }
    // The && chain stops at the first failure, so nothing is added to a base whose indexes could
    // not be made.
    const bool added = define_site_indexes(store) && add_site_values(store, site_record) == 1 &&
                       store_flush(store) == 1;
    // Saved because store_close may overwrite it. After a failed add this older error is reported,
    // after a failed close the newer one.
    const int16_t error = store_error;
    const bool closed = store_close(store) == 1;
    status_box();
    if (added && closed) return 0;
    store_error = added ? store_error : error;
    report("Kan ikke gemme record i", base);
    return -1;
}

void copy_record_to_base() {
    std::string name;
    const int picked = pick_file(k_pattern, name, 1);
    // pick_file gives 1 for an existing name and 2 for a new one; other results end the copy
    // without a choice.
    if (picked != 1 && picked != 2) return;
    if (is_full_base(site_base_name(name))) return refuse_full();
    append_site_record(name);
}

int export_sites(const site_export_params& params) {
    const std::string base = site_base_name(params.target);
    if (is_full_base(base)) {
        refuse_full();
        return -1;
    }
    // Asked before create_site_base, so a no leaves the old base as it was.
    if (record_file_exists(base) && ask_yes_no("Skal gamle Database overskrives", k_warning) != 1)
        return -1;
    status_box();
    store_handle* target = create_site_base(base);
    if (target == nullptr) {
        status_box();
        return -1;
    }
    int written = 0;
    int failed = 0;
    {
        // Marks the cursor of the open site table; leaving this block puts it back before the
        // target is closed.
        table_cursor_keeper keep(code_site);
        zoom_walk(table_layer.base[code_site].store, code_site, params.latitude, params.longitude,
                  radius_metres(params.radius), params.codes.c_str(), params.text.c_str(),
                  [&](char** values, long) {
                      if (rec_add(target, nullptr, values) == 1)
                          ++written;
                      else
                          ++failed;
                      // True lets the walk go on after a failed add, so that failed ends up as the
                      // number of records not stored.
                      return true;
                  });
    }
    // Flush and close are separate statements, so that the base is closed even after a failed
    // flush.
    const bool flushed = store_flush(target) == 1;
    const bool closed = store_close(target) == 1;
    status_box();
    if (failed > 0 || !flushed || !closed) {
        char text[96];
        std::snprintf(text, sizeof text, "Export til %s.DB mislykkedes: %d records ikke gemt",
                      base.c_str(), failed);
        show_message(text, k_press_key);
    }
    return written;
}

void export_sites_dialog() {
    site_export_params& p = site_export_parameters;
    // Settings supply the start values at the first use; later calls show what was entered last.
    if (!p.filled) {
        p.latitude = settings.site_lat;
        p.longitude = settings.site_lon;
        p.radius = settings.site_radius.str();
        p.text.clear();
        p.filled = true;
    }
    const colour_attrs& a = program;
    {
        // Half of the extra rows moves the window down on taller screens: 0 extra rows give row 6,
        // 25 give row 18.
        window_scope w(wn_open(0, 6 + program.extra_rows / 2, 15, 38, 13, a.attr_text, a.attr_text,
                               1, 0, a.attr_shadow));
        if (w.get() == nullptr) return;
        wn_title(w, " EXPORT DATA I MARLUNE FORMAT ");
        search_dialog(w, p.latitude, p.longitude, p.radius, p.text, p.codes, search_sites_plain);
    }
    // The block above has ended, so the window is gone before the file picker opens.
    if (editor.last_key == key::esc) return;
    std::string name;
    const int picked = pick_file(k_pattern, name, 1);
    if (picked != 1 && picked != 2) return;
    if (is_full_base(site_base_name(name))) return refuse_full();
    p.target = name;
    export_sites(p);
}

int merge_bases(const std::string& first, const std::string& second, const std::string& target) {
    status_box();
    // Both sources are checked before anything of the target is made.
    for (const std::string* source : {&first, &second}) {
        store_handle* store = open_source(*source);
        if (store == nullptr) {
            status_box();
            return -1;
        }
        // The handle served the check alone; the copy below starts from the names again.
        store_close(store);
    }
    bool done = false;
    {
        store_handle* probe = store_open(first);
        const char* order = probe && index_find(probe, "position") ? "position" : nullptr;
        store_close(probe);
        done = store_copy(first, target, order, 0) == 1;
    }
    // Each open depends on the step before, so a failed copy leaves both handles null and done
    // false.
    store_handle* out = done ? store_open(target) : nullptr;
    store_handle* in = out ? store_open(second) : nullptr;
    done = in != nullptr && append_all(in, out);
    if (in != nullptr) store_close(in);
    if (out != nullptr) {
        // Indexes are rebuilt after the last add, so they cover the records of both sources.
        done = done && store_reset_indexes(out, k_index_block_size, 1) == 1 &&
               define_site_indexes(out) && store_flush(out) == 1;
        // store_close stands first: with done in front, a failed merge would skip it and leave the
        // target open while it is erased.
        done = store_close(out) == 1 && done;
    }
    // Kept across store_erase, then put back for report.
    const int16_t error = store_error;
    if (!done) store_erase(target);
    status_box();
    if (done) return 0;
    store_error = error;
    // \x91 is æ in code page 865. A hex escape takes in further hex digits, so a letter from a to
    // f could not follow it directly.
    report("Sammenl\x91gning mislykkedes:", target);
    return -1;
}

void merge_bases_dialog() {
    show_message("Baser der exportres fra må ikke være i brug"_dk, k_warning);
    std::string first, second, target;
    show_message("Første base der skal exportres fra"_dk, k_press_key);
    if (pick_file(k_pattern, first, 0) != 1) return;
    show_message("Anden base der skal exportres fra", k_press_key);
    if (pick_file(k_pattern, second, 0) != 1) return;
    if (first == second) return show_message("Import baser skal være forskellige"_dk, k_press_key);
    show_message("Base der skal exportres til", k_press_key);
    const int picked = pick_file(k_pattern, target, 1);
    if (picked != 1 && picked != 2) return;
    // The target is reduced before the comparison: for a source ABCDOBJK.DB, a target typed as
    // abcd becomes ABCDOBJK and is refused.
    if (site_base_name(target) == picked_base(first) ||
        site_base_name(target) == picked_base(second))
        return show_message("Export baser skal være forskellige fra import base"_dk, k_press_key);
    const std::string target_base = site_base_name(target);
    if (is_full_base(target_base)) return refuse_full();
    if (picked == 1 && ask_yes_no("Skal gamle Database overskrives", k_warning) != 1) return;
    merge_bases(picked_base(first), picked_base(second), target_base);
}
