#include "transfer/site_bases.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "edit/field_editor.h"
#include "edit/search_dialog.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "setup/file_picker.h"
#include "store/check.h"
#include "store/file_io.h"
#include "store/paths.h"
#include "store/store.h"
#include "tables/failures.h"
#include "tables/position_array.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "tables/zoom.h"
#include "transfer/table_cursors.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/texts.h"

namespace marlune {

site_export_params& site_export_parameters() {
    return session().part<site_export_params>();
}

namespace {

constexpr char k_pattern[] = "????OBJK.DB";
constexpr int k_index_block_size = 1024;

void refuse_full() {
    show_message("Man kan ikke exportere til FULLOBJK.DB", k_press_key);
}

// A message naming a base and the store's error of the failed call.
void report_base_failure(const char* what, const std::string& base, store_status failure) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %s.DB (databasefejl %d)", what, base.c_str(),
                  static_cast<int>(failure.error()));
    show_message(text, k_press_key);
}

// What a transfer did: "8 dykke steder gemt i NORDOBJK".
void say_sites_saved(long count, const std::string& base) {
    const std::string_view what = count == 1 ? k_one_site_saved : k_sites_saved;
    show_message(std::to_string(count) + std::string(what) + base, k_press_key);
}

const std::string& cannot_open() {
    static const std::string text = "Kan ikke åbne"_dk;
    return text;
}

bool same_existing_file(const std::string& a, const std::string& b) {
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

// Gives a base the indexes it lacks of navn and position; the failure of the one that could
// not be made.
store_status define_site_indexes(store_handle* store) {
    const char* name_field[] = {"objekt_navn", nullptr};
    const char* latitude_field[] = {"posi1", nullptr};
    if (index_find(store, "navn") == nullptr) {
        const store_status defined = index_define(store, "navn", name_field);
        if (!defined.ok()) return defined;
    }
    if (index_find(store, "position") == nullptr) {
        const store_status defined = index_define(store, "position", latitude_field);
        if (!defined.ok()) return defined;
    }
    return store_status();
}

bool record_file_exists(const std::string& base) {
    return !find_home_file(base + ".DB").empty();
}

// A new, empty base with both indexes under name, for the base shown; null after a message
// naming the shown base (nothing left behind).
store_handle* create_site_base(const std::string& name, const std::string& shown) {
    store_status status;
    store_handle* store = store_create(name, 0, site_field_names, store_journal::on, &status);
    if (store != nullptr) status = define_site_indexes(store);
    if (!status.ok()) {
        report_base_failure("Kan ikke lave", shown, status);
        if (store != nullptr) store_close(store);
        store_erase(name);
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
    store_status opened;
    store_handle* store = store_open(base, store_journal::on, &opened);
    if (store == nullptr) {
        if (opened.error() == store_err_already_open)
            show_message(base + ".DB er i brug", k_press_key);
        else
            report_base_failure(cannot_open().c_str(), base, opened);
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
    return index != nullptr ? index : store_physical_index(store);
}

// Adds every readable record of source to target in the walk index's order; false when an add
// failed.
bool append_all(store_handle* source, store_handle* target) {
    index_handle* index = walk_index(source);
    if (index == nullptr) return false;
    store_status result = cur_first(source, index);
    while (result.on_record()) {
        int length = 0;
        if (rec_length(source, index, &length).on_record() &&
            read_whole_record(code_site, source, index).on_record()) {
            for (int i = 0; i < site_field_count; ++i)
                if (site_values()[i] == nullptr) site_values()[i] = const_cast<char*>("");
            if (!rec_add(target, nullptr, site_values()).ok()) return false;
        }
        result = cur_next(source, index);
    }
    return true;
}

// The name a base is built under beside its target until it is complete: never the name of a
// site base (????OBJK), so that no picker offers it.
std::string side_name(const std::string& base) {
    return base.substr(0, 4) + "ONEW";
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// How the old record file was kept while the new one takes its name.
enum class kept_as { none, link, moved };

// The old record file under the kept name as well, through a second name (a link); where the
// file system has no links it moves, and the base's name is free for a moment.
bool keep_record_file(const std::string& db, const std::string& kept_db, kept_as* kept) {
    *kept = kept_as::none;
    if (file_link(db, kept_db) == 1) {
        *kept = kept_as::link;
        return true;
    }
    const int why = file_last_error();
    if (why == ENOENT) return true;  // no old base
    if (why != EPERM && why != ENOTSUP && why != EXDEV) return false;
    if (file_rename(db, kept_db) != 1) return false;
    *kept = kept_as::moved;
    return true;
}

// Puts the complete side base in the place of base. The old base's files are kept under other
// names until the new ones hold its names, and are put back when a rename fails, so that the
// old base is as it was unless the new one is wholly in place.
bool swap_into_place(const std::string& side, const std::string& base) {
    table_paths side_files, base_files;
    if (!make_table_paths(side, &side_files) || !make_table_paths(base, &base_files)) return false;
    const std::string kept_idx = side_files.idx_path + ".OLD";
    const std::string kept_db = side_files.db_path + ".OLD";
    file_remove(kept_idx);
    file_remove(kept_db);
    file_clear_last_error();
    const bool idx_kept = file_rename(base_files.idx_path, kept_idx) == 1;
    if (!idx_kept && file_last_error() != ENOENT) return false;
    auto put_index_back = [&] {
        if (idx_kept) file_rename(kept_idx, base_files.idx_path);
    };
    kept_as db_kept = kept_as::none;
    if (!keep_record_file(base_files.db_path, kept_db, &db_kept)) {
        put_index_back();
        return false;
    }
    if (file_rename(side_files.db_path, base_files.db_path) != 1) {
        if (db_kept == kept_as::moved) file_rename(kept_db, base_files.db_path);
        if (db_kept == kept_as::link) file_remove(kept_db);
        put_index_back();
        return false;
    }
    if (file_rename(side_files.idx_path, base_files.idx_path) != 1) {
        // The new record file goes back to the side name; the old one takes its name again.
        file_rename(base_files.db_path, side_files.db_path);
        if (db_kept != kept_as::none) file_rename(kept_db, base_files.db_path);
        put_index_back();
        return false;
    }
    file_remove(kept_db);
    file_remove(kept_idx);
    file_sync_directory(directory_of(base_files.db_path));
    return true;
}

// The side base checked (both files by every rule of their formats, and `records` records
// unless it is negative) and put in the place of base; its record count, or -1 with the side
// base removed and base as it was.
long check_and_put_in_place(const std::string& side, const std::string& base, long records) {
    store_check_report report;
    const bool sound =
        store_check(side, &report) == 1 && (records < 0 || report.records == records);
    if (sound && swap_into_place(side, base)) {
        refresh_position_cache(base, code_site);
        return report.records;
    }
    store_erase(side);
    return -1;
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
    for (const char* ext : {".DB", ".IDX"})
        if (same_existing_file(find_home_file(base + ext),
                               find_home_file(std::string("FULLOBJK") + ext)))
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
    store_status status;
    store_handle* store = store_open(base, store_journal::on, &status);
    if (store != nullptr && !has_site_layout(store)) {
        store_close(store);
        status_box();
        show_message(base + ".DB er ikke en base med dykke steder", k_press_key);
        return -1;
    }
    if (store == nullptr && !record_file_exists(base)) {
        store = store_create(base, 0, site_field_names, store_journal::on, &status);
    } else if (store != nullptr && index_find(store, "navn") == nullptr) {
        store_reset_indexes(store, k_index_block_size, 1);
    }
    if (store == nullptr) {
        status_box();
        report_base_failure(cannot_open().c_str(), base, status);
        return -1;
    }
    store_status added = define_site_indexes(store);
    if (added.ok()) added = add_site_values(store, site_record());
    if (added.ok()) added = store_flush(store);
    // The base's positions, for its next search, while it is held.
    if (added.ok() && keep_position_array_for_writing(store, code_site, true))
        position_array_write_cache(store);
    const store_status closed = store_close(store);
    status_box();
    if (added.ok() && closed.ok()) return 0;
    report_base_failure("Kan ikke gemme record i", base, added.ok() ? closed : added);
    return -1;
}

void copy_record_to_base() {
    std::string name;
    const int picked = pick_file(k_pattern, name, 1);
    if (picked != 1 && picked != 2) return;
    if (is_full_base(site_base_name(name))) return refuse_full();
    if (append_site_record(name) == 0) say_sites_saved(1, site_base_name(name));
}

int export_sites(const site_export_params& params) {
    const std::string base = site_base_name(params.target);
    if (is_full_base(base)) {
        refuse_full();
        return -1;
    }
    if (record_file_exists(base) && ask_yes_no("Skal gamle Database overskrives", k_warning) != 1)
        return -1;
    status_box();
    // The export is built beside the target and takes its place only when it is complete.
    const std::string side = side_name(base);
    store_erase(side);
    store_handle* target = create_site_base(side, base);
    if (target == nullptr) {
        status_box();
        return -1;
    }
    int written = 0;
    int failed = 0;
    store_status walked;
    {
        table_cursor_keeper keep(code_site);
        file_clear_last_error();
        walked = zoom_walk(table_layer().base[code_site].store, code_site, params.latitude,
                           params.longitude, radius_metres(params.radius), params.codes.c_str(),
                           params.text.c_str(), [&](char** values, long) {
                               if (rec_add(target, nullptr, values).ok())
                                   ++written;
                               else
                                   ++failed;
                               return failed == 0;
                           });
    }
    // A site that could not be read fails the export as one that could not be added does; its
    // reason is told before other file operations can change the system's error.
    if (walked.failed()) show_failure(table_layer().base[code_site].name, walked);
    const bool flushed = failed == 0 && !walked.failed() && store_flush(target).ok();
    const bool closed = store_close(target).ok();
    const bool placed = flushed && closed && check_and_put_in_place(side, base, written) >= 0;
    if (!placed) store_erase(side);
    status_box();
    if (!placed) {
        show_message("Export til " + base + std::string(k_export_failed), k_press_key);
        return -1;
    }
    return written;
}

void export_sites_dialog() {
    site_export_params& p = site_export_parameters();
    if (!p.filled) {
        p.latitude = settings().site_lat;
        p.longitude = settings().site_lon;
        p.radius = settings().site_radius.str();
        p.text.clear();
        p.filled = true;
    }
    const colour_attrs& a = program();
    {
        window_scope w(wn_open(0, 6 + program().extra_rows / 2, 15, 38, 13, a.attr_text,
                               a.attr_text, 1, 0, a.attr_shadow));
        if (w.get() == nullptr) return;
        wn_set_follow(w, wn_follow::middle);
        wn_title(w, " EXPORT DATA I MARLUNE FORMAT ");
        search_dialog(w, p.latitude, p.longitude, p.radius, p.text, p.codes, search_sites_plain);
    }
    if (editor().last_key == key::esc) return;
    std::string name;
    const int picked = pick_file(k_pattern, name, 1);
    if (picked != 1 && picked != 2) return;
    if (is_full_base(site_base_name(name))) return refuse_full();
    p.target = name;
    const int written = export_sites(p);
    if (written >= 0) say_sites_saved(written, site_base_name(name));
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
        store_close(store);
    }
    // The merge is built beside the target and takes its place only when it is complete.
    const std::string side = side_name(target);
    store_erase(side);
    // The first step that fails names the error; a copy that fails its check is a record
    // file that is not right.
    store_status failure = store_status::failure(store_err_record_file);
    bool named = false;
    auto step = [&failure, &named](store_status status) {
        if (!status.ok() && !named) {
            failure = status;
            named = true;
        }
        return status.ok();
    };
    bool done = false;
    {
        store_handle* probe = store_open(first);
        const char* order = probe && index_find(probe, "position") ? "position" : nullptr;
        store_close(probe);
        done = step(store_copy(first, side, order, 0));
    }
    store_status opened;
    store_handle* out = done ? store_open(side, store_journal::on, &opened) : nullptr;
    if (done && out == nullptr) step(opened);
    store_handle* in = out ? store_open(second, store_journal::on, &opened) : nullptr;
    if (out != nullptr && in == nullptr) step(opened);
    done = in != nullptr && append_all(in, out);
    if (in != nullptr) store_close(in);
    if (out != nullptr) {
        done = done && step(store_reset_indexes(out, k_index_block_size, 1)) &&
               step(define_site_indexes(out)) && step(store_flush(out));
        done = step(store_close(out)) && done;
    }
    const long records = done ? check_and_put_in_place(side, target, -1) : -1;
    if (records < 0) store_erase(side);
    status_box();
    if (records >= 0) return static_cast<int>(records);
    report_base_failure("Sammenl\x91gning mislykkedes:", target, failure);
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
    if (site_base_name(target) == picked_base(first) ||
        site_base_name(target) == picked_base(second))
        return show_message("Export baser skal være forskellige fra import base"_dk, k_press_key);
    const std::string target_base = site_base_name(target);
    if (is_full_base(target_base)) return refuse_full();
    if (picked == 1 && ask_yes_no("Skal gamle Database overskrives", k_warning) != 1) return;
    const int records = merge_bases(picked_base(first), picked_base(second), target_base);
    if (records >= 0) say_sites_saved(records, target_base);
}

}  // namespace marlune
