#include "tables/position_array.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "geo/geo.h"
#include "store/store.h"
#include "tables/position_cache.h"
#include "tables/session.h"
#include "tables/tables.h"

namespace marlune {

struct kept_position_array {
    store_handle* table = nullptr;
    uint64_t version = 0;  // the table's version the entries are of
    int latitude_field = 0;
    int longitude_field = 0;
    uint64_t last_use = 0;
    std::vector<position_entry> owned;
    // owned is in index order up to here; the entries added after it (an
    // import's, say) are put in their places at once by in_order.
    size_t ordered = 0;
    mapped_position_cache map;  // a cache file's entries, when they are not owned
    position_entries entries;   // owned's or the map's

    void point_at_owned() { entries = {owned.data(), owned.size()}; }
    // Makes the entries the array's own, so that changes can be made in them.
    void own() {
        if (!map.mapped()) return;
        owned.assign(entries.begin(), entries.end());
        ordered = owned.size();
        map.release();
        point_at_owned();
    }
    void in_order();
};

namespace {

// The index order of two entries: latitude, then record position.
bool before(const position_entry& a, const position_entry& b) {
    if (a.latitude != b.latitude) return a.latitude < b.latitude;
    return a.position < b.position;
}

}  // namespace

void kept_position_array::in_order() {
    if (ordered >= owned.size()) return;
    const auto tail = owned.begin() + static_cast<std::ptrdiff_t>(ordered);
    std::sort(tail, owned.end(), before);
    std::inplace_merge(owned.begin(), tail, owned.end(), before);
    ordered = owned.size();
    point_at_owned();
}

position_array_state::position_array_state() = default;
position_array_state::~position_array_state() = default;

namespace {

// ---- Arrays ---------------------------------------------------------------

using kept_array = kept_position_array;

// One per base table; a fourth table in use pushes out the longest unused.
constexpr size_t k_most_arrays = 3;

// The session's.
position_array_state& state() {
    return table_session_in_use().position_arrays;
}

kept_array* kept_for(store_handle* table) {
    for (const auto& a : state().arrays)
        if (a->table == table) return a.get();
    return nullptr;
}

void drop(store_handle* table) {
    state().arrays.erase(
        std::remove_if(state().arrays.begin(), state().arrays.end(),
                       [table](const std::unique_ptr<kept_array>& a) { return a->table == table; }),
        state().arrays.end());
}

kept_array* keep(std::unique_ptr<kept_array> made) {
    if (state().arrays.size() >= k_most_arrays) {
        state().arrays.erase(std::min_element(
            state().arrays.begin(), state().arrays.end(),
            [](const std::unique_ptr<kept_array>& a, const std::unique_ptr<kept_array>& b) {
                return a->last_use < b->last_use;
            }));
    }
    state().arrays.push_back(std::move(made));
    return state().arrays.back().get();
}

// The latitude and longitude texts of the current record of the index; false
// when it cannot be read. A record without a view is read into buffer
// (k_raw_record_size bytes), which the texts then point into.
bool current_positions(store_handle* table, index_handle* index, const int (&fields)[2],
                       std::vector<char>& buffer, const char* (&texts)[2]) {
    const char* bytes = nullptr;
    int length = 0;
    if (!rec_view(table, index, &bytes, &length).on_record()) return false;
    if (bytes != nullptr &&
        values_in_bytes(bytes, length, store_field_count(table), fields, 2, texts)) {
        return true;
    }
    // No view, or a value the bytes do not end: read as rec_read splits it.
    std::vector<char*> values(static_cast<size_t>(store_field_count(table)) + 1);
    if (!rec_read(table, index, values.data(), buffer.data(), static_cast<int>(buffer.size()))
             .on_record()) {
        return false;
    }
    for (int k = 0; k < 2; ++k) {
        const int f = fields[k];
        texts[k] = f < store_field_count(table) && values[static_cast<size_t>(f)] != nullptr
                       ? values[static_cast<size_t>(f)]
                       : "";
    }
    return true;
}

// Walks the position index into entries; false when the table can have no
// array (see the header).
bool walk_positions(store_handle* table, const int (&fields)[2],
                    std::vector<position_entry>* entries) {
    index_handle* index = index_find(table, "position");
    if (index == nullptr) return false;
    std::vector<char> buffer(k_raw_record_size);
    store_status r = cur_first(table, index);
    for (; r.on_record(); r = cur_next(table, index)) {
        int32_t position = 0;
        const char* texts[2] = {"", ""};
        if (!rec_position(table, index, &position).on_record()) return false;
        if (!current_positions(table, index, fields, buffer, texts)) return false;
        if (!stored_position_form(texts[0])) return false;
        position_entry e{position_number(texts[0]), position_number(texts[1]), position, 0};
        // An index whose order is not the numbers' (a damaged file) is walked, never halved.
        if (!entries->empty() && !before(entries->back(), e)) return false;
        entries->push_back(e);
    }
    return r.after_last();
}

std::unique_ptr<kept_array> new_array(store_handle* table, int latitude_field,
                                      int longitude_field) {
    auto a = std::make_unique<kept_array>();
    a->table = table;
    a->version = store_version(table);
    a->latitude_field = latitude_field;
    a->longitude_field = longitude_field;
    return a;
}

// The array from the table's cache file; null when there is no valid one.
std::unique_ptr<kept_array> read_array(store_handle* table, int latitude_field,
                                       int longitude_field) {
    position_cache_stamp wanted;
    if (state().cache_directory.empty() ||
        !stamp_position_cache(table, latitude_field, longitude_field, &wanted)) {
        return nullptr;
    }
    auto a = new_array(table, latitude_field, longitude_field);
    if (!read_position_cache(state().cache_directory, wanted, &a->map)) return nullptr;
    a->entries = a->map.entries();
    ++state().read;
    // The program changes its arrays as it edits, so it takes a copy.
    if (state().kept) a->own();
    return a;
}

// Makes the array by a walk (and its cache file, where there is a cache).
std::unique_ptr<kept_array> make_array(store_handle* table, int latitude_field,
                                       int longitude_field) {
    position_cache_stamp stamped;
    const bool stampable = !state().cache_directory.empty() &&
                           stamp_position_cache(table, latitude_field, longitude_field, &stamped);
    auto a = new_array(table, latitude_field, longitude_field);
    ++state().made;
    const int fields[2] = {latitude_field, longitude_field};
    if (!walk_positions(table, fields, &a->owned)) return nullptr;
    a->ordered = a->owned.size();
    a->point_at_owned();
    position_cache_stamp after;
    // Written only when nothing changed the files during the walk.
    if (stampable && stamp_position_cache(table, latitude_field, longitude_field, &after) &&
        same_stamp(stamped, after)) {
        write_position_cache(state().cache_directory, stamped, a->owned);
    }
    return a;
}

// The table's array when it was current at version_before, made its own for
// a change; else it is dropped.
kept_array* current_at(store_handle* table, uint64_t version_before) {
    kept_array* a = kept_for(table);
    if (a == nullptr) return nullptr;
    if (a->version != version_before) {
        drop(table);
        return nullptr;
    }
    a->own();
    return a;
}

bool remove_entry(kept_array& a, int32_t position) {
    auto at = std::find_if(a.owned.begin(), a.owned.end(),
                           [position](const position_entry& e) { return e.position == position; });
    if (at == a.owned.end()) return false;
    if (static_cast<size_t>(at - a.owned.begin()) < a.ordered) --a.ordered;
    a.owned.erase(at);
    a.point_at_owned();
    return true;
}

bool insert_entry(kept_array& a, const char* latitude, const char* longitude, int32_t position) {
    if (!stored_position_form(latitude)) return false;
    position_entry e{position_number(latitude), position_number(longitude), position, 0};
    const bool follows =
        a.ordered == a.owned.size() && (a.owned.empty() || before(a.owned.back(), e));
    a.owned.push_back(e);
    if (follows) a.ordered = a.owned.size();
    a.point_at_owned();
    return true;
}

// Ends a change told by a write: the array follows the table's version, or
// is dropped when the change could not be made in it.
void settle(kept_array* a, bool changed) {
    if (a == nullptr) return;
    if (changed) {
        a->version = store_version(a->table);
    } else {
        drop(a->table);
    }
}

// ---- Arrays from the record file -------------------------------------------

// Latitudes in hundredths of a minute (the stored form's digits, so up to
// 9,999,999 in a file that holds more than latitudes), sorted in three passes
// of 8 bits.
constexpr int k_radix_bits = 8;
constexpr int k_radix_passes = 3;
constexpr uint32_t k_radix_buckets = 1u << k_radix_bits;

uint32_t hundredths(double latitude) {
    return static_cast<uint32_t>(latitude * 100 + 0.5);
}

// Puts entries in file order (record position ascending) into the index's
// order; a stable sort by latitude keeps the positions of one latitude
// ascending.
void sort_by_latitude(std::vector<position_entry>* entries) {
    std::vector<position_entry> other(entries->size());
    for (int pass = 0; pass < k_radix_passes; ++pass) {
        const int shift = pass * k_radix_bits;
        std::vector<size_t> start(k_radix_buckets + 1, 0);
        for (const position_entry& e : *entries)
            ++start[((hundredths(e.latitude) >> shift) & (k_radix_buckets - 1)) + 1];
        for (uint32_t b = 0; b < k_radix_buckets; ++b)
            start[b + 1] += start[b];
        for (const position_entry& e : *entries)
            other[start[(hundredths(e.latitude) >> shift) & (k_radix_buckets - 1)]++] = e;
        entries->swap(other);
    }
}

struct scan_state {
    int fields[2];
    int stored_fields;
    size_t most;
    std::vector<position_entry>* entries;
    bool sound = true;
    std::string ended{};  // a record whose last value its bytes do not end, ended
};

// The two fields of a record's bytes; a last value that the bytes do not
// end is ended as a read ends it.
bool scanned_fields(scan_state& s, const char* bytes, int length, const char* (&texts)[2]) {
    if (values_in_bytes(bytes, length, s.stored_fields, s.fields, 2, texts)) return true;
    s.ended.assign(bytes, static_cast<size_t>(length));
    s.ended.push_back('\0');
    return values_in_bytes(s.ended.data(), length + 1, s.stored_fields, s.fields, 2, texts);
}

bool scan_record(void* context, int32_t position, const char* bytes, int length) {
    scan_state& s = *static_cast<scan_state*>(context);
    const char* texts[2] = {"", ""};
    if (!scanned_fields(s, bytes, length, texts)) {
        s.sound = false;
        return false;
    }
    if (!stored_position_form(texts[0]) || s.entries->size() >= s.most) {
        s.sound = false;
        return false;
    }
    s.entries->push_back({position_number(texts[0]), position_number(texts[1]), position, 0});
    return true;
}

}  // namespace

void keep_position_arrays(bool on) {
    state().kept = on;
}

bool position_arrays_kept() {
    return state().kept;
}

namespace {

void forget_caches_of(store_handle* table) {
    forget_position_caches(state().cache_directory, table);
}

}  // namespace

void use_position_cache(const std::string& directory) {
    state().cache_directory = directory;
    store_set_change_hook(directory.empty() ? nullptr : forget_caches_of);
}

bool position_array(store_handle* table, int latitude_field, int longitude_field, int field_count,
                    position_entries* entries) {
    if (!state().kept && state().cache_directory.empty()) return false;
    if (table == nullptr || store_field_count(table) > field_count) return false;
    kept_array* a = kept_for(table);
    if (a != nullptr &&
        (a->version != store_version(table) || a->latitude_field != latitude_field ||
         a->longitude_field != longitude_field)) {
        drop(table);
        a = nullptr;
    }
    if (a == nullptr) {
        std::unique_ptr<kept_array> found = read_array(table, latitude_field, longitude_field);
        // A program that searches once makes its array itself, when that is
        // cheaper than a walk of its question's band (scan_position_entries).
        if (found == nullptr && !state().kept) return false;
        if (found == nullptr) found = make_array(table, latitude_field, longitude_field);
        if (found == nullptr) return false;
        a = keep(std::move(found));
    }
    a->in_order();
    a->last_use = ++state().uses;
    *entries = a->entries;
    return true;
}

bool position_array_for_writing(store_handle* table, int latitude_field, int longitude_field,
                                int field_count, bool may_walk) {
    if (table == nullptr || store_field_count(table) > field_count) return false;
    kept_array* a = kept_for(table);
    if (a != nullptr && a->version == store_version(table) && a->latitude_field == latitude_field &&
        a->longitude_field == longitude_field) {
        return true;
    }
    drop(table);
    std::unique_ptr<kept_array> found = read_array(table, latitude_field, longitude_field);
    // A walk pays only where its array is written as the cache file.
    if (found == nullptr && may_walk && !state().cache_directory.empty())
        found = make_array(table, latitude_field, longitude_field);
    if (found == nullptr) return false;
    if (!state().kept && found->entries.count >= k_most_one_shot_entries) return false;
    keep(std::move(found));
    return true;
}

void position_array_write_cache(store_handle* table) {
    kept_array* a = kept_for(table);
    if (a == nullptr || a->version != store_version(table) || state().cache_directory.empty())
        return;
    a->own();
    a->in_order();
    write_fresh_position_cache(state().cache_directory, table, a->latitude_field,
                               a->longitude_field, a->owned);
}

void position_array_added(store_handle* table, uint64_t version_before, const char* latitude,
                          const char* longitude, int32_t position) {
    kept_array* a = current_at(table, version_before);
    const bool bounded =
        state().kept || (a != nullptr && a->owned.size() < k_most_one_shot_entries);
    settle(a, a != nullptr && bounded && insert_entry(*a, latitude, longitude, position));
}

void position_array_removed(store_handle* table, uint64_t version_before, int32_t position) {
    kept_array* a = current_at(table, version_before);
    settle(a, a != nullptr && remove_entry(*a, position));
}

void position_array_replaced(store_handle* table, uint64_t version_before, int32_t old_position,
                             const char* latitude, const char* longitude, int32_t new_position) {
    kept_array* a = current_at(table, version_before);
    settle(a, a != nullptr && remove_entry(*a, old_position) &&
                  insert_entry(*a, latitude, longitude, new_position));
}

long position_arrays_made() {
    return state().made;
}

long position_arrays_read() {
    return state().read;
}

bool stored_position_form(const char* text) {
    if (text == nullptr || std::strlen(text) != 8 || text[5] != '.') return false;
    for (int i = 0; i < 8; ++i)
        if (i != 5 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

bool scan_position_entries(store_handle* table, int latitude_field, int longitude_field,
                           int field_count, size_t most, std::vector<position_entry>* entries) {
    entries->clear();
    if (table == nullptr || store_field_count(table) > field_count) return false;
    // Records take some 60 bytes and more: room for most tables at once.
    entries->reserve(std::min(most, static_cast<size_t>(store_record_file_bytes(table) / 64)));
    scan_state s{{latitude_field, longitude_field}, store_field_count(table), most, entries};
    bool stopped = false;
    if (!rec_scan(table, scan_record, &s, &stopped).ok() || stopped || !s.sound) return false;
    sort_by_latitude(entries);
    return true;
}

bool position_entries_agree(const std::vector<position_entry>& entries, double south, double north,
                            const std::vector<int32_t>& band_positions) {
    auto at = std::lower_bound(
        entries.begin(), entries.end(), south,
        [](const position_entry& e, double latitude) { return e.latitude < latitude; });
    size_t k = 0;
    for (; at != entries.end() && at->latitude <= north; ++at, ++k) {
        if (k >= band_positions.size() || band_positions[k] != at->position) return false;
    }
    return k == band_positions.size();
}

bool position_cache_writable(store_handle* table, int latitude_field, int longitude_field,
                             position_cache_stamp* stamp) {
    return !state().cache_directory.empty() &&
           stamp_position_cache(table, latitude_field, longitude_field, stamp) &&
           position_cache_may_be_written(*stamp);
}

bool position_array_asked_before(const position_cache_stamp& stamp) {
    return !state().cache_directory.empty() &&
           position_cache_asked_before(state().cache_directory, stamp);
}

void adopt_position_array(store_handle* table, int latitude_field, int longitude_field,
                          std::vector<position_entry>&& entries, const position_cache_stamp& stamp,
                          position_entries* kept) {
    drop(table);
    auto a = new_array(table, latitude_field, longitude_field);
    ++state().made;
    a->owned = std::move(entries);
    a->point_at_owned();
    position_cache_stamp after;
    if (stamp_position_cache(table, latitude_field, longitude_field, &after) &&
        same_stamp(stamp, after)) {
        write_position_cache(state().cache_directory, stamp, a->owned);
    }
    kept_array* k = keep(std::move(a));
    k->last_use = ++state().uses;
    *kept = k->entries;
}

}  // namespace marlune
