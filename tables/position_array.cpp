#include "tables/position_array.h"

#include <algorithm>
#include <cstring>

#include "geo/geo.h"
#include "store/store.h"
#include "tables/tables.h"

namespace {

struct kept_array {
    store_handle* table = nullptr;
    uint64_t version = 0;  // the table's version the entries are of
    int latitude_field = 0;
    int longitude_field = 0;
    uint64_t last_use = 0;
    std::vector<position_entry> entries;
};

// One per base table; a fourth table in use pushes out the longest unused.
constexpr size_t k_most_arrays = 3;

bool g_kept = false;
long g_made = 0;
uint64_t g_uses = 0;
std::vector<kept_array> g_arrays;

// The index order of two entries: latitude, then record position.
bool before(const position_entry& a, const position_entry& b) {
    if (a.latitude != b.latitude) return a.latitude < b.latitude;
    return a.position < b.position;
}

kept_array* kept_for(store_handle* table) {
    for (kept_array& a : g_arrays)
        if (a.table == table) return &a;
    return nullptr;
}

void drop(store_handle* table) {
    g_arrays.erase(std::remove_if(g_arrays.begin(), g_arrays.end(),
                                  [table](const kept_array& a) { return a.table == table; }),
                   g_arrays.end());
}

// The latitude and longitude texts of the current record of the index; false
// when it cannot be read.
bool current_positions(store_handle* table, index_handle* index, const int (&fields)[2],
                       const char* (&texts)[2]) {
    const char* bytes = nullptr;
    int length = 0;
    if (rec_view(table, index, &bytes, &length) != 1) return false;
    if (bytes != nullptr &&
        values_in_bytes(bytes, length, store_field_count(table), fields, 2, texts)) {
        return true;
    }
    // No view, or a value the bytes do not end: read as rec_read splits it.
    static std::vector<char> buffer(k_raw_record_size);
    std::vector<char*> values(static_cast<size_t>(store_field_count(table)) + 1);
    if (rec_read(table, index, values.data(), buffer.data(), static_cast<int>(buffer.size())) !=
        1) {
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
    int r = cur_first(table, index);
    for (; r == 1; r = cur_next(table, index)) {
        int32_t position = 0;
        const char* texts[2] = {"", ""};
        if (rec_position(table, index, &position) != 1) return false;
        if (!current_positions(table, index, fields, texts)) return false;
        if (!stored_position_form(texts[0])) return false;
        position_entry e{position_number(texts[0]), position_number(texts[1]), position};
        // An index whose order is not the numbers' (a damaged file) is walked, never halved.
        if (!entries->empty() && !before(entries->back(), e)) return false;
        entries->push_back(e);
    }
    return r == -3;
}

kept_array* make_array(store_handle* table, int latitude_field, int longitude_field) {
    kept_array made;
    made.table = table;
    made.version = table->version;
    made.latitude_field = latitude_field;
    made.longitude_field = longitude_field;
    const int fields[2] = {latitude_field, longitude_field};
    ++g_made;
    if (!walk_positions(table, fields, &made.entries)) return nullptr;
    if (g_arrays.size() >= k_most_arrays) {
        g_arrays.erase(std::min_element(
            g_arrays.begin(), g_arrays.end(),
            [](const kept_array& a, const kept_array& b) { return a.last_use < b.last_use; }));
    }
    g_arrays.push_back(std::move(made));
    return &g_arrays.back();
}

// The table's array when it was current at version_before; else it is dropped.
kept_array* current_at(store_handle* table, uint64_t version_before) {
    kept_array* a = kept_for(table);
    if (a == nullptr) return nullptr;
    if (a->version == version_before) return a;
    drop(table);
    return nullptr;
}

bool remove_entry(kept_array& a, int32_t position) {
    auto at = std::find_if(a.entries.begin(), a.entries.end(),
                           [position](const position_entry& e) { return e.position == position; });
    if (at == a.entries.end()) return false;
    a.entries.erase(at);
    return true;
}

bool insert_entry(kept_array& a, const char* latitude, const char* longitude, int32_t position) {
    if (!stored_position_form(latitude)) return false;
    position_entry e{position_number(latitude), position_number(longitude), position};
    a.entries.insert(std::upper_bound(a.entries.begin(), a.entries.end(), e, before), e);
    return true;
}

// Ends a change told by a write: the array follows the table's version, or
// is dropped when the change could not be made in it.
void settle(kept_array* a, bool changed) {
    if (a == nullptr) return;
    if (changed) {
        a->version = a->table->version;
    } else {
        drop(a->table);
    }
}

}  // namespace

void keep_position_arrays(bool on) {
    g_kept = on;
}

bool position_arrays_kept() {
    return g_kept;
}

const std::vector<position_entry>* position_array(store_handle* table, int latitude_field,
                                                  int longitude_field, int field_count) {
    if (!g_kept || table == nullptr || store_field_count(table) > field_count) return nullptr;
    kept_array* a = kept_for(table);
    if (a != nullptr && (a->version != table->version || a->latitude_field != latitude_field ||
                         a->longitude_field != longitude_field)) {
        drop(table);
        a = nullptr;
    }
    if (a == nullptr) a = make_array(table, latitude_field, longitude_field);
    if (a == nullptr) return nullptr;
    a->last_use = ++g_uses;
    return &a->entries;
}

void position_array_added(store_handle* table, uint64_t version_before, const char* latitude,
                          const char* longitude, int32_t position) {
    kept_array* a = current_at(table, version_before);
    settle(a, a != nullptr && insert_entry(*a, latitude, longitude, position));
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
    return g_made;
}

bool stored_position_form(const char* text) {
    if (text == nullptr || std::strlen(text) != 8 || text[5] != '.') return false;
    for (int i = 0; i < 8; ++i)
        if (i != 5 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}
