/*
 * Opens, names, reads and writes the tables of the session in use. A read points the kind's value
 * array into the raw record buffer, and load_current copies the values on into a record buffer. A
 * write goes the other way: a record buffer becomes an array of texts, which insert_values or
 * update_values hands to the store, flushes, and carries into the table's position array. Names
 * come first: set_site_prefix before the site table is opened, make_zoom_names before stale zoom
 * tables are looked for.
 */
#include "tables/tables.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "common/regular_file.h"
#include "geo/geo.h"
#include "store/file_io.h"
#include "store/paths.h"
#include "tables/failures.h"
#include "tables/navigation.h"
#include "tables/optimise.h"
#include "tables/position_array.h"
#include "tables/text_case.h"
#include "tables/type_codes.h"
#include "tables/ui_hooks.h"

namespace marlune {

// Stored field order: a field's place here is its number in a value array. open_base_table makes a
// missing table from this list, and the null closes it.
const char* const harbour_field_names[harbour_field_count + 1] = {
    "havne_navn", "addresse", "by", "tlf", "posi1", "posi2", "type", "afstd", "besk", nullptr};
const char* const site_field_names[site_field_count + 1] = {
    "objekt_navn", "posi1", "posi2", "bottom", "top",  "afstd",
    "heading",     "dir",   "type",  "gps",    "besk", nullptr};

const char* const k_empty_site_name = "Tom Database kan slettes fra DOS";

static_assert(k_raw_record_size > k_max_record_length, "a whole record fits the buffer");

namespace {

constexpr int k_index_block_size = 1024;

// A zoom table carries the record layout of its base table, so both codes of a kind must take the
// same path wherever this decides.
bool is_site_kind(table_code code) {
    return code == code_site || code == code_site_zoom;
}

// The type table of a code's kind.
int kind_of(table_code code) {
    if (is_site_kind(code)) return type_site;
    if (code == code_info || code == code_info_zoom) return type_info;
    return type_harbour;
}

// Copies a value into a buffer field, cut to the field; a missing value is
// the empty text.
template <size_t N>
void copy_field(char (&field)[N], const char* value) {
    if (value == nullptr) value = "";
    // Cut by bytes, with one kept for the terminator: a field of 10 bytes takes at most 9 of the
    // value.
    size_t length = std::min(std::strlen(value), N - 1);
    std::memcpy(field, value, length);
    field[length] = '\0';
}

// A stored distance, trimmed before it is cut to the field: the zoom tables
// store 8 characters, which trim to fit the 7 of the field.
template <size_t N>
void copy_distance(char (&field)[N], const char* value) {
    std::string text = value ? value : "";
    // trim_number shortens the text in place and the string's size does not follow, so the result
    // is read up to its terminator through c_str().
    trim_number(text.data());
    copy_field(field, text.c_str());
}

// Each text is emptied by its first byte alone; what stood after it stays in the buffer.
void clear_harbour(harbour_buffer& record) {
    record.name[0] = record.address[0] = record.town[0] = record.telephone[0] = '\0';
    record.latitude = record.longitude = 0;
    record.type[0] = record.distance[0] = record.description[0] = '\0';
}

void clear_site(site_buffer& record) {
    record.name[0] = '\0';
    record.latitude = record.longitude = 0;
    record.bottom[0] = record.top[0] = record.distance[0] = record.bearing[0] = '\0';
    record.bow[0] = record.type[0] = record.gps[0] = record.description[0] = '\0';
}

harbour_buffer& harbour_buffer_of(table_code code) {
    return (code == code_info || code == code_info_zoom) ? info_record() : harbour_record();
}

// Copies everything out of the values, so the record stays good when the next read reuses the raw
// buffer under them. The kind picks the list in which the type code is looked up.
void load_harbour(harbour_buffer& record, char* const* values, int kind) {
    copy_field(record.name, values[hf_name]);
    copy_field(record.address, values[hf_address]);
    copy_field(record.town, values[hf_town]);
    copy_field(record.telephone, values[hf_telephone]);
    record.latitude = position_number(values[hf_latitude]);
    record.longitude = position_number(values[hf_longitude]);
    copy_field(record.type, type_caption(kind, values[hf_type]));
    copy_distance(record.distance, values[hf_distance]);
    copy_field(record.description, values[hf_description]);
}

void load_site(site_buffer& record, char* const* values) {
    copy_field(record.name, values[sf_name]);
    record.latitude = position_number(values[sf_latitude]);
    record.longitude = position_number(values[sf_longitude]);
    copy_field(record.bottom, values[sf_bottom]);
    copy_field(record.top, values[sf_top]);
    copy_distance(record.distance, values[sf_distance]);
    copy_field(record.bearing, values[sf_bearing]);
    copy_field(record.bow, values[sf_bow]);
    copy_field(record.type, type_caption(type_site, values[sf_type]));
    copy_field(record.gps, values[sf_gps]);
    copy_field(record.description, values[sf_description]);
}

// A position number in its stored form.
struct position_field {
    char text[32];
    // 5530.25 becomes 05530.25 and -12.5 becomes -0012.50: at least eight characters, the zeros
    // after any sign.
    explicit position_field(double value) { std::snprintf(text, sizeof text, "%08.2lf", value); }
};

// The positions of a record in its values.
struct value_positions {
    const char* latitude;
    const char* longitude;
};

value_positions positions_in(table_code code, const char* const* values) {
    if (is_site_kind(code)) return {values[sf_latitude], values[sf_longitude]};
    return {values[hf_latitude], values[hf_longitude]};
}

// Adds the values as a new record of a base table and flushes; the table's
// position array gets the record, and its cache file the new state.
store_status insert_values(table_code code, const char* const* values) {
    store_handle* store = table_layer().base[code].store;
    file_clear_last_error();
    keep_position_array_for_writing(store, code);
    // Read before the record goes in, because the position array is told which state of the table
    // the change started from.
    const uint64_t before = store_version(store);
    index_handle* physical = store ? index_find(store, "Physical Index") : nullptr;
    store_status added = rec_add(store, physical, values);
    if (!added.ok()) return added.about(static_cast<int8_t>(code));
    store_status flushed = store_flush(store);
    if (!flushed.ok()) return flushed.about(static_cast<int8_t>(code));
    show_store_warning(table_layer().base[code].name);
    // The record is stored by now. If its position cannot be had, the position array is not told,
    // and the insert still reports success.
    int32_t position = 0;
    if (rec_position(store, physical, &position).on_record()) {
        tell_position_added(store, code, before, values, position);
        position_array_write_cache(store);
    }
    return store_status().about(static_cast<int8_t>(code));
}

// Replaces the record under the index's cursor, flushes, and finds the
// changed record again (the change can move it in key order); the table's
// position array follows the change.
store_status update_values(table_code code, index_handle* index, const char* const* values) {
    const auto table = static_cast<int8_t>(code);
    store_handle* store = table_layer().base[code].store;
    file_clear_last_error();
    // The table's current index becomes the one the change goes through, even when the change is
    // then refused.
    table_layer().base[code].current = index;
    keep_position_array_for_writing(store, code);
    const uint64_t before = store_version(store);
    // Taken before the change: afterwards the record may stand elsewhere, and the position array
    // has to know which entry to replace.
    int32_t old_position = 0;
    store_status where = rec_position(store, index, &old_position);
    if (!where.on_record()) {
        // No record to change (it was deleted): refused, never a record written elsewhere.
        return where.failed() ? where.about(table)
                              : store_status::failure(store_err_no_record, table);
    }
    store_status changed = rec_update(store, index, values);
    if (!changed.ok()) return changed.about(table);
    store_status flushed = store_flush(store);
    if (!flushed.ok()) return flushed.about(table);
    show_store_warning(table_layer().base[code].name);
    // The store's Physical Index stands on the changed record.
    int32_t new_position = 0;
    const value_positions p = positions_in(code, values);
    if (rec_position(store, index_find(store, "Physical Index"), &new_position).on_record()) {
        position_array_replaced(store, before, old_position, p.latitude, p.longitude, new_position);
        position_array_write_cache(store);
    }
    // Searches with the new values, since the old key may be gone from this index. The result is
    // not looked at, as the change itself is already stored.
    cur_find(store, index, values);
    return store_status().about(table);
}

// The field values of a harbour or information record in stored order; the
// position texts live in the caller's fields.
void harbour_write_values(const harbour_buffer& record, table_code code, const position_field& lat,
                          const position_field& lon, const char* values[]) {
    values[hf_name] = record.name;
    values[hf_address] = record.address;
    values[hf_town] = record.town;
    values[hf_telephone] = record.telephone;
    values[hf_latitude] = lat.text;
    values[hf_longitude] = lon.text;
    // The buffer holds the type's caption and the file its code; load_harbour makes the opposite
    // change.
    values[hf_type] = type_code(kind_of(code), record.type);
    // Only a harbour record with the land_map_caption type keeps a distance of its own. For other
    // records the text is dropped, since a zoom table's distance may have been loaded into the
    // same buffer.
    bool own_distance = code == code_harbour && std::strcmp(record.type, land_map_caption) == 0;
    values[hf_distance] = own_distance ? record.distance : "";
    values[hf_description] = record.description;
    values[harbour_field_count] = nullptr;
}

// The array borrows the texts of record, lat and lon and copies none, so all three must live until
// the store has taken the values.
void site_write_values(const site_buffer& record, const position_field& lat,
                       const position_field& lon, const char* values[]) {
    values[sf_name] = record.name;
    values[sf_latitude] = lat.text;
    values[sf_longitude] = lon.text;
    values[sf_bottom] = record.bottom;
    values[sf_top] = record.top;
    values[sf_distance] = "";  // distance and bearing belong to zoom tables only
    values[sf_bearing] = "";
    values[sf_bow] = record.bow;
    values[sf_type] = type_code(type_site, record.type);
    values[sf_gps] = record.gps;
    values[sf_description] = record.description;
    values[site_field_count] = nullptr;
}

store_status insert_harbour_kind(const harbour_buffer& record, table_code code) {
    position_field lat(record.latitude), lon(record.longitude);
    const char* values[harbour_field_count + 1];
    harbour_write_values(record, code, lat, lon, values);
    return insert_values(code, values);
}

// The record replaced is the one under the cursor of navn, so that index must stand on it when
// this is called.
store_status update_harbour_kind(const harbour_buffer& record, table_code code) {
    position_field lat(record.latitude), lon(record.longitude);
    const char* values[harbour_field_count + 1];
    harbour_write_values(record, code, lat, lon, values);
    return update_values(code, index_find(table_layer().base[code].store, "navn"), values);
}

bool file_exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

bool holds_records(store_handle* store) {
    index_handle* physical = store_physical_index(store);
    return physical != nullptr && cur_first(store, physical).on_record();
}

// Opens a base table, making it when its record file is missing and giving it
// new indexes when its index file is missing, unreadable or lacks navn. A
// table that exists but cannot be opened, and an index file made anew for
// records that were there, are told to the user.
// What a killed or failed optimise of the table left: its copy (with the
// copy's journal) and the second names of the backup's files. Removed once
// the table is open, so that a swap that was under way has been finished.
void remove_optimise_leftovers(table_code code) {
    table_paths copy, backup;
    if (!make_table_paths(optimise_copy_name(code), &copy) ||
        !make_table_paths(backup_name(code), &backup)) {
        return;
    }
    // Takes the three characters of .DB off the path and puts the journal's ending in their place.
    std::string copy_journal = copy.db_path.substr(0, copy.db_path.size() - 3) + ".JNL";
    if (file_exists(copy.db_path) || file_exists(copy.idx_path) || file_exists(copy_journal)) {
        store_erase(optimise_copy_name(code));
    }
    for (const std::string& path : {backup.db_path + ".NEW", backup.idx_path + ".NEW"}) {
        if (file_exists(path)) file_remove(path);
    }
    // Clears what the removals may have left as the last file error, so that it is not taken for
    // an error of the table itself.
    file_clear_last_error();
}

void open_base_table(table_code code) {
    table_slot& slot = table_layer().base[code];
    // Cleared first, so that the ENOENT tested below is not left over from an earlier call.
    file_clear_last_error();
    store_status opened;
    slot.store = store_open(slot.name, store_journal::on, &opened);
    show_store_warning(slot.name);
    if (slot.store != nullptr) remove_optimise_leftovers(code);
    slot.current = slot.store ? index_find(slot.store, "navn") : nullptr;
    // A table that opened with its navn index is done. What follows is for one that has to be made
    // or given new indexes.
    if (slot.current != nullptr) return;
    bool rebuilt = false;
    if (slot.store != nullptr) {
        // Asked before the index file is made anew. An empty table gets its indexes without a
        // message, as there were no records to index again.
        rebuilt = holds_records(slot.store);
        reset_base_index_file(slot.store);
    } else if (opened.error() == store_err_open_record_file && file_last_error() == ENOENT) {
        // The open looked for the record file in every letter case: there is none.
        slot.store = store_create(slot.name, 0, table_fields(code));
    } else {
        show_failure(slot.name, opened.about(static_cast<int8_t>(code)));
    }
    // Null here after a failed open, which the user has been told of, or after a failed create.
    if (slot.store == nullptr) return;
    // The information table has navn first, the others position first.
    define_base_indexes(slot.store, code, code == code_info);
    store_flush(slot.store);
    slot.current = index_find(slot.store, "navn");
    if (rebuilt) show_table_message("Indeks for " + slot.name + " er genopbygget");
}

}  // namespace

// Harbour and information records share one array, so reading one kind replaces the values of the
// other.
char** values_of(table_code code) {
    return is_site_kind(code) ? site_values() : harbour_values();
}

namespace {

// The code's value array emptied for a read; null for a file with more
// fields than its kind (the store fills one entry per field of the file: such
// a file is not ours, and its records are not read).
char** values_for_read(table_code code, store_handle* store) {
    char** values = values_of(code);
    // The entry past the last field is emptied too and closes the list. Fields that a shorter file
    // lacks stay null, which copy_field turns into empty texts.
    std::fill(values, values + table_field_count(code) + 1, nullptr);
    return store_field_count(store) > table_field_count(code) ? nullptr : values;
}

}  // namespace

// A record of a file with more fields than its kind: not one of ours. Failed,
// with no error of the store's.
store_status foreign_record(table_code code) {
    // The error reads store_ok although the status is a failure, so a caller must ask the status
    // whether it failed and not go by the error alone.
    return store_status::failure(store_ok, static_cast<int8_t>(code));
}

// For a foreign file the store is not called at all and the value array stays emptied. Otherwise
// the values lie in the caller's buf, which must live as long as they are used.
store_status read_values(table_code code, store_handle* store, index_handle* index, char* buf,
                         int size) {
    char** values = values_for_read(code, store);
    return values ? rec_read(store, index, values, buf, size) : foreign_record(code);
}

store_status read_whole_record(table_code code, store_handle* store, index_handle* index) {
    // A record holds at most 32767 bytes, so the buffer always takes it
    // whole; the store reads only the record's own length.
    return read_values(code, store, index, raw_record_buffer(), int{k_raw_record_size});
}

store_status read_whole_record_at(table_code code, store_handle* store, int32_t position,
                                  bool from_file) {
    char** values = values_for_read(code, store);
    if (values == nullptr) return foreign_record(code);
    const auto read = from_file ? rec_read_file_at : rec_read_at;
    return read(store, position, values, raw_record_buffer(), int{k_raw_record_size});
}

// Finds the wanted fields in a record's bytes, where the values stand one after another, each with
// its terminator. It walks from field 0 to the highest number wanted, noting where each begins.
// With the four bytes of A and B and their terminators, field 0 starts at 0 and field 1 at 2. The
// results point into bytes and copy nothing. REQUIRES: no wanted number is negative.
bool values_in_bytes(const char* bytes, int length, int stored_fields, const int* wanted, int count,
                     const char** out) {
    constexpr int k_most_fields = 64;
    int last = 0;
    for (int k = 0; k < count; ++k)
        last = wanted[k] > last ? wanted[k] : last;
    // The starts are kept in a fixed array, so a field number of 64 or more is refused before the
    // walk.
    if (last >= k_most_fields) return false;
    const char* starts[k_most_fields];
    int at = 0;
    for (int i = 0; i <= last; ++i) {
        // A field past the end of the bytes or of the file's own fields counts as empty; this is
        // no failure. In the four bytes above, field 2 would be such a one.
        if (at >= length || i >= stored_fields) {
            starts[i] = "";
            continue;
        }
        const void* end = std::memchr(bytes + at, '\0', static_cast<size_t>(length - at));
        // A value without a terminator inside the length is a broken record: out is left untouched
        // and the caller gets false.
        if (end == nullptr) return false;
        starts[i] = bytes + at;
        at = static_cast<int>(static_cast<const char*>(end) - bytes) + 1;
    }
    for (int k = 0; k < count; ++k)
        out[k] = starts[wanted[k]];
    return true;
}

// The positions stand in different places in the two layouts: fields 4 and 5 of a harbour or
// information record, 1 and 2 of a site, counted from 0.
bool keep_position_array_for_writing(store_handle* store, table_code code, bool may_walk) {
    const bool site = is_site_kind(code);
    return position_array_for_writing(store, site ? int{sf_latitude} : int{hf_latitude},
                                      site ? int{sf_longitude} : int{hf_longitude},
                                      table_field_count(code), may_walk);
}

// Works through a handle of its own, opened by name, and allows the walk of the whole table that
// the array may need. When the table does not open or no array is to be had, no cache file is
// written.
void refresh_position_cache(const std::string& name, table_code code) {
    store_handle* store = store_open(name);
    if (store == nullptr) return;
    if (keep_position_array_for_writing(store, code, true)) position_array_write_cache(store);
    store_close(store);
}

// REQUIRES: version_before was read before the record went in, as insert_values does.
void tell_position_added(store_handle* store, table_code code, uint64_t version_before,
                         const char* const* values, int32_t position) {
    const value_positions p = positions_in(code, values);
    position_array_added(store, version_before, p.latitude, p.longitude, position);
}

const char* const* table_fields(table_code code) {
    return is_site_kind(code) ? site_field_names : harbour_field_names;
}

// Nine for a harbour or information record and eleven for a site, the closing null not counted.
int table_field_count(table_code code) {
    return is_site_kind(code) ? int{site_field_count} : int{harbour_field_count};
}

// ---- Field widths -------------------------------------------------------------

namespace {

// Positions are read as numbers: a stored text of any length reads whole.
constexpr size_t k_position_width = std::numeric_limits<size_t>::max();

// One entry per field in stored order, less the terminator. The type is held to the length of a
// code, because the file stores the code and the caption is looked up on reading.
constexpr size_t k_harbour_widths[harbour_field_count] = {
    sizeof harbour_buffer::name - 1,
    sizeof harbour_buffer::address - 1,
    sizeof harbour_buffer::town - 1,
    sizeof harbour_buffer::telephone - 1,
    k_position_width,
    k_position_width,
    k_type_code_length,
    sizeof harbour_buffer::distance - 1,
    sizeof harbour_buffer::description - 1,
};

// Must keep the order of site_field_names: field_width picks by number, and a swapped pair would
// measure a value against another field's buffer.
constexpr size_t k_site_widths[site_field_count] = {
    sizeof site_buffer::name - 1,
    k_position_width,
    k_position_width,
    sizeof site_buffer::bottom - 1,
    sizeof site_buffer::top - 1,
    sizeof site_buffer::distance - 1,
    sizeof site_buffer::bearing - 1,
    sizeof site_buffer::bow - 1,
    k_type_code_length,
    sizeof site_buffer::gps - 1,
    sizeof site_buffer::description - 1,
};

bool is_distance_field(table_code code, int field) {
    return field == (is_site_kind(code) ? int{sf_distance} : int{hf_distance});
}

// The length of a value as its record buffer field gets it (see field_width).
size_t read_length(table_code code, int field, const char* value) {
    // 00012.50 has eight characters but counts as the five of 12.50, because copy_distance trims
    // it in the same way before it cuts.
    if (!is_distance_field(code, field)) return std::strlen(value);
    std::string text = value;
    trim_number(text.data());
    return std::strlen(text.c_str());
}

// Count, order and names must all agree, and only letter case may differ. The null test stands
// first because strcasecmp needs two texts.
bool same_field_names(const char* const* names, int count, const char* const* ours,
                      int ours_count) {
    if (count != ours_count) return false;
    for (int i = 0; i < count; ++i)
        if (names[i] == nullptr || strcasecmp(names[i], ours[i]) != 0) return false;
    return true;
}

}  // namespace

// In bytes, without the terminator. A number outside the kind's fields has width 0.
size_t field_width(table_code code, int field) {
    if (field < 0 || field >= table_field_count(code)) return 0;
    return is_site_kind(code) ? k_site_widths[field] : k_harbour_widths[field];
}

// An information table has the field list of the harbour table, so it too gives code_harbour; the
// caller must tell those two apart by other means.
table_code kind_of_field_list(const char* const* names, int count) {
    if (same_field_names(names, count, harbour_field_names, harbour_field_count))
        return code_harbour;
    if (same_field_names(names, count, site_field_names, site_field_count)) return code_site;
    return code_none;
}

// Stops at the first value that would be cut on reading and leaves its length in *length. When
// every value fits, the result is -1 and *length holds merely the length of the last field. A null
// value counts as empty.
int first_overlong_value(table_code code, const char* const* values, size_t* length) {
    for (int field = 0; field < table_field_count(code); ++field) {
        const char* value = values[field] ? values[field] : "";
        *length = read_length(code, field, value);
        if (*length > field_width(code, field)) return field;
    }
    return -1;
}

// ---- Names --------------------------------------------------------------------

std::string make_site_prefix(const char* text) {
    // The underscores are added before the cut to four characters, so a short text is filled up:
    // ab gives ab____, then ab__, then AB__, while abcdef gives abcd____ and then ABCD. A null or
    // empty text gives four underscores.
    char padded[16];
    char prefix[8];
    std::snprintf(padded, sizeof padded, "%.4s____", text ? text : "");
    std::snprintf(prefix, sizeof prefix, "%4.4s", padded);
    upcase_dk(prefix, 0);
    for (char* c = prefix; *c != '\0'; ++c) {
        auto u = static_cast<unsigned char>(*c);
        // The prefix becomes part of file names, where these characters would lead to another
        // directory, begin an ending or act as a pattern. A.B_ becomes A_B_.
        bool leads_elsewhere =
            *c == '/' || *c == '\\' || *c == ':' || *c == '.' || *c == '*' || *c == '?';
        if (u < 0x20 || u == 0x7F || leads_elsewhere) *c = '_';
    }
    return prefix;
}

// The prefix AB__ gives the site table AB__OBJK and the stem AB__BAK, from which backup_name makes
// HAB__BAK, also eight characters. Only names change here: a site table that is already open keeps
// its handle.
void set_site_prefix(const std::string& prefix) {
    table_layer().site_prefix = prefix;
    table_layer().base[code_site].name = prefix + "OBJK";
    table_layer().backup_stem = prefix + "BAK";
}

std::string zoom_digits(long number) {
    // Keeps the last four digits with zeros in front: 12345 gives 2345 and 45 gives 0045.
    // Different processes can therefore share their digits, which is why remove_stale_in also asks
    // for the record file's lock.
    if (number < 0) number = -number;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04ld", number % 10000);
    return digits;
}

void make_zoom_names(const std::string& temp_dir, long number) {
    static const char* const stems[3] = {"HTMP", "OTMP", "ITMP"};
    // Read as the store reads table names: either separator, no drive letter
    // (a directory written on a PC, such as D:\TMP, names /TMP here).
    std::string dir = temp_dir;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    if (dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0]))) {
        dir.erase(0, 2);
    }
    std::string directory;
    if (!dir.empty() && dir != "/") {
        if (dir.back() != '/') dir += '/';
        // Whether tables can be made in the directory is found out by making a file there and
        // removing it. If that fails, directory stays empty and the names fall to the current
        // directory.
        std::string probe = dir + "HTMP.TST";
        if (int fd = open_regular_file(probe, O_WRONLY | O_CREAT | O_TRUNC); fd >= 0) {
            close(fd);
            std::remove(probe.c_str());
            directory = dir;
        }
    }
    // Each name ends in the eight characters of stem and digits, as in /TMP/HTMP0045.
    // remove_stale_zoom_tables cuts the names by that length, so both must change together.
    std::string digits = zoom_digits(number);
    for (int i = 0; i < 3; ++i)
        table_layer().zoom_names[i] = directory + stems[i] + digits;
}

namespace {

// A zoom table's file: its stem ("HTMP0045") and whether it is the record
// file; an empty stem for any other file.
struct zoom_file {
    std::string stem;
    bool record_file = false;
};

zoom_file zoom_file_of(const std::string& file) {
    // The shortest fitting name is eight characters, a dot and DB, eleven in all. The length is
    // tested first so that there is a character 8 to look at.
    if (file.size() < 11 || file[8] != '.') return {};
    std::string name = file;
    // Compared in capitals, so htmp0045.db and HTMP0045.IDX give the same stem and are handled as
    // one table.
    upcase_dk(name.data(), 0);
    std::string ext = name.substr(9);
    bool known = name.compare(1, 3, "TMP") == 0 &&
                 (name[0] == 'H' || name[0] == 'O' || name[0] == 'I') &&
                 (ext == "DB" || ext == "IDX" || ext == "JNL");
    for (size_t i = 4; known && i < 8; ++i)
        known = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    if (!known) return {};
    return {name.substr(0, 8), ext == "DB"};
}

// The four digits of every living process's number.
std::set<std::string> living_digits() {
    std::set<std::string> out;
    std::error_code ec;
    // The entries of /proc named in digits alone are the processes. If /proc cannot be opened, ec
    // takes the error and the set stays empty; the lock on the record file then decides alone.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        out.insert(zoom_digits(std::atol(name.c_str())));
    }
    return out;
}

// Whether a program holds the table's record file (the store locks it).
bool held_by_a_program(const std::string& db_path) {
    file_id fh = file_open(db_path, file_open_mode::read_only);
    // A file that cannot be opened counts as not held. Below, only the answer 1 from file_lock
    // means that this call got the lock; any other counts as held.
    if (fh < 0) return false;
    bool held = file_lock(fh) != 1;
    file_close(fh);
    return held;
}

int remove_stale_in(const std::string& directory, const std::set<std::string>& living,
                    const std::string& own) {
    struct table_files {
        std::vector<std::string> paths;
        bool held = false;
    };
    // The files are gathered by table before one is removed, because a directory is listed in no
    // fixed order: an index file may come before the record file whose lock decides for both.
    std::map<std::string, table_files> tables;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        zoom_file found = zoom_file_of(entry.path().filename().string());
        if (found.stem.empty()) continue;
        table_files& files = tables[found.stem];
        files.paths.push_back(entry.path().string());
        if (found.record_file) files.held = files.held || held_by_a_program(entry.path().string());
    }
    int removed = 0;
    for (const auto& [stem, files] : tables) {
        std::string digits = stem.substr(4);
        // A table goes when no program holds it and its digits belong to no living process or to
        // this session's own names, as an earlier run may have had the same digits. With own
        // digits 2345 and a living process 45, an unheld HTMP2345 goes and HTMP0045 stays.
        if (files.held || (digits != own && living.count(digits) != 0)) continue;
        for (const std::string& path : files.paths)
            file_remove(path);
        // Counts tables, not files.
        ++removed;
    }
    return removed;
}

}  // namespace

int remove_stale_zoom_tables() {
    std::set<std::string> living = living_digits();
    // REQUIRES: make_zoom_names has set the names. /TMP/HTMP0045 is cut into the digits 0045 and
    // the directory /TMP/; a name without a directory leaves that part empty, and the current
    // directory is searched.
    std::string own = table_layer().zoom_names[0].substr(table_layer().zoom_names[0].size() - 4);
    std::string zoom_dir =
        table_layer().zoom_names[0].substr(0, table_layer().zoom_names[0].size() - 8);
    int removed = remove_stale_in(zoom_dir.empty() ? "." : zoom_dir, living, own);
    // Looked through as well because make_zoom_names falls back to the current directory when the
    // other cannot be written.
    if (!zoom_dir.empty()) removed += remove_stale_in(".", living, own);
    return removed;
}

std::string backup_name(table_code code) {
    static const char letters[3] = {'H', 'O', 'I'};
    // A code that is not a base table's gets the letter H instead of reading past the letters.
    return letters[code < 0 || code > 2 ? 0 : code] + table_layer().backup_stem;
}

// ---- Tables -------------------------------------------------------------------

void open_tables() {
    ui_status_box();
    // One table that fails does not keep the next from opening: open_base_table tells the user and
    // leaves that slot's store null.
    for (table_code code : {code_harbour, code_site, code_info})
        open_base_table(code);
    ui_status_box();
}

void open_table(table_code code) {
    ui_status_box();
    open_base_table(code);
    ui_status_box();
}

void close_tables() {
    for (table_slot& slot : table_layer().base) {
        store_close(slot.store);
        // Nulled as it is closed, so that table_store gives null afterwards and load_current
        // empties its buffer instead of using a closed handle.
        slot.store = nullptr;
        slot.current = nullptr;
    }
    store_close(table_layer().zoom_store);
    table_layer().zoom_store = nullptr;
    table_layer().zoom_index = nullptr;
    // The zoom files are erased after their store is closed, and only when a zoom table was made.
    // All three names are erased, whichever base table it came from.
    if (!table_layer().zoom_made) return;
    for (const std::string& name : table_layer().zoom_names)
        store_erase(name);
}

// The caller defines the indexes afterwards and flushes, as open_base_table does.
store_status reset_base_index_file(store_handle* store) {
    return store_reset_indexes(store, k_index_block_size, 1);
}

store_status define_base_indexes(store_handle* store, table_code code, bool navn_first) {
    // The name field differs between the layouts but the index over it is called navn in every
    // table, so callers find it without knowing the kind.
    const char* name_field[] = {code == code_site ? "objekt_navn" : "havne_navn", nullptr};
    const char* latitude_field[] = {"posi1", nullptr};
    auto navn = [&] { return index_define(store, "navn", name_field); };
    auto position = [&] { return index_define(store, "position", latitude_field); };
    // Both are defined even when the first fails.
    const store_status first = navn_first ? navn() : position();
    const store_status second = navn_first ? position() : navn();
    // Gives the first failure, or the second result when the first index was made.
    return first.ok() ? second : first;
}

store_handle* table_store(table_code code) {
    if (code >= code_harbour && code <= code_info) return table_layer().base[code].store;
    if (code >= code_harbour_zoom && code <= code_info_zoom) return table_layer().zoom_store;
    // Null thus stands both for a table that is not open and for a code that names none;
    // load_current treats the two alike.
    return nullptr;
}

// The buffer ends up holding either the record under the cursor or an empty one, not the record
// loaded before. A closed table, a table without records, a failed read and a foreign file all end
// in the empty one.
void load_current(table_code code, index_handle* index) {
    store_handle* store = table_store(code);
    if (is_site_kind(code)) {
        if (store != nullptr && read_whole_record(code, store, index).on_record()) {
            load_site(site_record(), site_values());
        } else {
            clear_site(site_record());
            copy_field(site_record().name, k_empty_site_name);
        }
        return;
    }
    harbour_buffer& record = harbour_buffer_of(code);
    if (store != nullptr && read_whole_record(code, store, index).on_record()) {
        load_harbour(record, harbour_values(), kind_of(code));
    } else {
        clear_harbour(record);
    }
}

void load_site_values(site_buffer& record, char* const* values) {
    load_site(record, values);
}

// Harbour and information records have one layout but separate type lists, so the code is needed
// to find the right caption.
void load_harbour_values(harbour_buffer& record, char* const* values, table_code code) {
    load_harbour(record, values, kind_of(code));
}

// Measures the record now in the table's buffer as it would be written, with position texts and
// type code in their stored form, to learn how long its description may be. Takes a base table's
// code: others than code_site and code_info are read as the harbour record.
size_t description_room(table_code code) {
    const bool site = code == code_site;
    const harbour_buffer& harbour = code == code_info ? info_record() : harbour_record();
    position_field lat(site ? site_record().latitude : harbour.latitude);
    position_field lon(site ? site_record().longitude : harbour.longitude);
    constexpr int most = std::max<int>(site_field_count, harbour_field_count);
    const char* values[most + 1];
    const int description = site ? int{sf_description} : int{hf_description};
    const int count = site ? int{site_field_count} : int{harbour_field_count};
    if (site)
        site_write_values(site_record(), lat, lon, values);
    else
        harbour_write_values(harbour, code, lat, lon, values);
    // The store counts each value with its terminator.
    long others = count;
    // For a harbour record the nine terminators are counted already; if the other eight values
    // hold 100 characters together, others becomes 109.
    for (int i = 0; i < count; ++i)
        if (i != description && values[i] != nullptr)
            others += static_cast<long>(std::strlen(values[i]));
    // The smaller of what the record has left and what the buffer takes without its terminator. An
    // overfull record makes this negative, which is returned as 0.
    long room = std::min<long>(k_max_record_length - others, k_description_size - 1);
    return room > 0 ? static_cast<size_t>(room) : 0;
}

// Unlike insert_site this neither flushes nor tells the position array; both are left to the
// caller.
store_status add_site_values(store_handle* store, const site_buffer& record) {
    position_field lat(record.latitude), lon(record.longitude);
    const char* values[site_field_count + 1];
    site_write_values(record, lat, lon, values);
    return rec_add(store, nullptr, values);
}

store_status insert_harbour(const harbour_buffer& record) {
    return insert_harbour_kind(record, code_harbour);
}

store_status insert_info(const harbour_buffer& record) {
    return insert_harbour_kind(record, code_info);
}

store_status insert_site(const site_buffer& record) {
    position_field lat(record.latitude), lon(record.longitude);
    const char* values[site_field_count + 1];
    site_write_values(record, lat, lon, values);
    return insert_values(code_site, values);
}

store_status update_harbour(const harbour_buffer& record) {
    return update_harbour_kind(record, code_harbour);
}

store_status update_info(const harbour_buffer& record) {
    return update_harbour_kind(record, code_info);
}

store_status update_site(const site_buffer& record, bool order_by_name) {
    position_field lat(record.latitude), lon(record.longitude);
    const char* values[site_field_count + 1];
    site_write_values(record, lat, lon, values);
    // The cursor of the chosen index names the record to replace, so order_by_name must be the
    // order in which the caller stands on it.
    return update_values(code_site, sort_index(table_layer().base[code_site].store, order_by_name),
                         values);
}

// ---- Number texts -------------------------------------------------------------

void trim_number(char* text) {
    // Drops leading zeros but keeps the one before a point: 00012.50 gives 12.50 and 0000.50 gives
    // 0.50. A text of zeros alone becomes empty.
    size_t zeros = 0;
    while (text[zeros] == '0' && text[zeros + 1] != '.')
        ++zeros;
    if (zeros > 0) std::memmove(text, text + zeros, std::strlen(text + zeros) + 1);
}

void pad_number(char* text) {
    // Fills up to eight characters with zeros in front: 12.5 becomes 000012.5. REQUIRES: room for
    // nine bytes in text. Eight characters or more are left as they are.
    size_t length = std::strlen(text);
    if (length >= 8) return;
    // The text moves first, terminator included, and the zeros then fill the gap; memmove is
    // needed because the two places can overlap.
    std::memmove(text + (8 - length), text, length + 1);
    std::memset(text, '0', 8 - length);
}

}  // namespace marlune
