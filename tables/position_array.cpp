#include "tables/position_array.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "geo/geo.h"
#include "store/store.h"
#include "tables/tables.h"

namespace {

// ---- Cache files ----------------------------------------------------------

// What tells one state of a file from every other.
struct file_stamp {
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t modified_seconds;
    int64_t modified_nanoseconds;
    int64_t changed_seconds;
    int64_t changed_nanoseconds;
};

// The cache file's header; the entries follow it. Native byte order: a cache
// file never leaves the machine that wrote it.
struct cache_header {
    char magic[8];
    uint32_t latitude_field;
    uint32_t longitude_field;
    uint64_t count;
    file_stamp record_file;
    file_stamp index_file;
    uint32_t checksum;  // CRC-32 of the header's bytes before it
    uint32_t unused;
};
static_assert(sizeof(position_entry) == 24, "entries are 24 bytes in memory and in cache files");
static_assert(sizeof(cache_header) == 144, "the header has no padding");

constexpr char k_cache_magic[8] = {'M', 'R', 'L', 'N', 'P', 'O', 'S', '1'};
// A file changed less than this long ago may change again within the same
// tick of the file system's clock, which its stamp would not show.
constexpr int64_t k_settled_seconds = 2;

std::string g_cache_directory;

bool stamp_of(const std::string& path, file_stamp* stamp) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *stamp = {static_cast<uint64_t>(st.st_dev),
              static_cast<uint64_t>(st.st_ino),
              static_cast<int64_t>(st.st_size),
              st.st_mtim.tv_sec,
              st.st_mtim.tv_nsec,
              st.st_ctim.tv_sec,
              st.st_ctim.tv_nsec};
    return true;
}

bool settled(const file_stamp& stamp) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    return stamp.modified_seconds + k_settled_seconds <= now &&
           stamp.changed_seconds + k_settled_seconds <= now;
}

uint32_t header_checksum(const cache_header& h) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(&h), offsetof(cache_header, checksum)));
}

// The header a table's cache file must have (count aside); false when the
// table's files cannot be stamped.
bool expected_header(store_handle* table, int latitude_field, int longitude_field,
                     cache_header* h) {
    *h = cache_header{};  // no padding: every byte is a member's
    std::memcpy(h->magic, k_cache_magic, sizeof h->magic);
    h->latitude_field = static_cast<uint32_t>(latitude_field);
    h->longitude_field = static_cast<uint32_t>(longitude_field);
    return stamp_of(table->db_path, &h->record_file) && stamp_of(table->idx_path, &h->index_file);
}

std::string cache_path(const cache_header& h) {
    char name[96];
    std::snprintf(name, sizeof name, "/%llx-%llx-%u-%u.pos",
                  static_cast<unsigned long long>(h.record_file.device),
                  static_cast<unsigned long long>(h.record_file.inode), h.latitude_field,
                  h.longitude_field);
    return g_cache_directory + name;
}

// A cache file's entries mapped read-only; unmapped with the array.
struct mapped_entries {
    void* base = nullptr;
    size_t length = 0;
};

// Maps the cache file that matches the header; false when there is none.
bool map_cache(const cache_header& wanted, mapped_entries* map, position_entries* entries) {
    const int fd = open(cache_path(wanted).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool fits = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                static_cast<size_t>(st.st_size) >= sizeof(cache_header);
    void* base = fits
                     ? mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                     : MAP_FAILED;
    close(fd);
    if (base == MAP_FAILED) return false;
    const size_t length = static_cast<size_t>(st.st_size);
    cache_header found;
    std::memcpy(&found, base, sizeof found);
    cache_header expected = wanted;
    expected.count = found.count;
    expected.checksum = found.checksum;
    const bool matches = found.checksum == header_checksum(found) &&
                         std::memcmp(&found, &expected, sizeof found) == 0 &&
                         found.count == (length - sizeof found) / sizeof(position_entry) &&
                         (length - sizeof found) % sizeof(position_entry) == 0;
    if (!matches) {
        munmap(base, length);
        return false;
    }
    *map = {base, length};
    entries->first =
        reinterpret_cast<const position_entry*>(static_cast<char*>(base) + sizeof(cache_header));
    entries->count = static_cast<size_t>(found.count);
    return true;
}

bool write_all(int fd, const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t wrote = write(fd, at, count);
        if (wrote <= 0) return false;
        at += wrote;
        count -= static_cast<size_t>(wrote);
    }
    return true;
}

// Tables come and go (an optimise makes new files, other site databases are
// switched to), so the directory keeps only the newest cache files.
constexpr size_t k_most_cache_files = 16;

void remove_oldest_caches() {
    std::error_code ec;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    for (const auto& entry : std::filesystem::directory_iterator(g_cache_directory, ec)) {
        if (entry.path().extension() != ".pos") continue;
        const auto time = std::filesystem::last_write_time(entry.path(), ec);
        if (!ec) files.emplace_back(time, entry.path());
    }
    if (files.size() <= k_most_cache_files) return;
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i + k_most_cache_files < files.size(); ++i)
        std::filesystem::remove(files[i].second, ec);
}

// Writes the cache file of an array made from the table as the header
// stamps it; nothing when the table's files are not settled or a step fails.
void write_cache(cache_header h, const std::vector<position_entry>& entries) {
    if (!settled(h.record_file) || !settled(h.index_file)) return;
    // The directory is the user's alone, as its files are.
    if (mkdir(g_cache_directory.c_str(), 0700) != 0 && errno != EEXIST) return;
    const std::string path = cache_path(h);
    const std::string fresh = path + "." + std::to_string(getpid()) + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    h.count = entries.size();
    h.checksum = header_checksum(h);
    const bool written = write_all(fd, &h, sizeof h) &&
                         write_all(fd, entries.data(), entries.size() * sizeof entries[0]) &&
                         fdatasync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return;
    }
    remove_oldest_caches();
}

// ---- Arrays ---------------------------------------------------------------

struct kept_array {
    store_handle* table = nullptr;
    uint64_t version = 0;  // the table's version the entries are of
    int latitude_field = 0;
    int longitude_field = 0;
    uint64_t last_use = 0;
    std::vector<position_entry> owned;
    mapped_entries map;        // a cache file's entries, when they are not owned
    position_entries entries;  // owned's or the map's

    kept_array() = default;
    kept_array(const kept_array&) = delete;
    kept_array& operator=(const kept_array&) = delete;
    ~kept_array() { unmap(); }

    void unmap() {
        if (map.base != nullptr) munmap(map.base, map.length);
        map = {};
    }
    void point_at_owned() { entries = {owned.data(), owned.size()}; }
    // Makes the entries the array's own, so that changes can be made in them.
    void own() {
        if (map.base == nullptr) return;
        owned.assign(entries.begin(), entries.end());
        unmap();
        point_at_owned();
    }
};

// One per base table; a fourth table in use pushes out the longest unused.
constexpr size_t k_most_arrays = 3;

bool g_kept = false;
long g_made = 0;
long g_read = 0;
uint64_t g_uses = 0;
std::vector<std::unique_ptr<kept_array>> g_arrays;

// The index order of two entries: latitude, then record position.
bool before(const position_entry& a, const position_entry& b) {
    if (a.latitude != b.latitude) return a.latitude < b.latitude;
    return a.position < b.position;
}

kept_array* kept_for(store_handle* table) {
    for (const auto& a : g_arrays)
        if (a->table == table) return a.get();
    return nullptr;
}

void drop(store_handle* table) {
    g_arrays.erase(
        std::remove_if(g_arrays.begin(), g_arrays.end(),
                       [table](const std::unique_ptr<kept_array>& a) { return a->table == table; }),
        g_arrays.end());
}

kept_array* keep(std::unique_ptr<kept_array> made) {
    if (g_arrays.size() >= k_most_arrays) {
        g_arrays.erase(std::min_element(
            g_arrays.begin(), g_arrays.end(),
            [](const std::unique_ptr<kept_array>& a, const std::unique_ptr<kept_array>& b) {
                return a->last_use < b->last_use;
            }));
    }
    g_arrays.push_back(std::move(made));
    return g_arrays.back().get();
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
        position_entry e{position_number(texts[0]), position_number(texts[1]), position, 0};
        // An index whose order is not the numbers' (a damaged file) is walked, never halved.
        if (!entries->empty() && !before(entries->back(), e)) return false;
        entries->push_back(e);
    }
    return r == -3;
}

std::unique_ptr<kept_array> new_array(store_handle* table, int latitude_field,
                                      int longitude_field) {
    auto a = std::make_unique<kept_array>();
    a->table = table;
    a->version = table->version;
    a->latitude_field = latitude_field;
    a->longitude_field = longitude_field;
    return a;
}

// The array from the table's cache file; null when there is no valid one.
std::unique_ptr<kept_array> read_array(store_handle* table, int latitude_field,
                                       int longitude_field) {
    cache_header wanted;
    if (g_cache_directory.empty() ||
        !expected_header(table, latitude_field, longitude_field, &wanted)) {
        return nullptr;
    }
    auto a = new_array(table, latitude_field, longitude_field);
    if (!map_cache(wanted, &a->map, &a->entries)) return nullptr;
    ++g_read;
    // The program changes its arrays as it edits, so it takes a copy.
    if (g_kept) a->own();
    return a;
}

// Makes the array by a walk (and its cache file, where there is a cache).
std::unique_ptr<kept_array> make_array(store_handle* table, int latitude_field,
                                       int longitude_field) {
    cache_header stamped;
    const bool stampable = !g_cache_directory.empty() &&
                           expected_header(table, latitude_field, longitude_field, &stamped);
    auto a = new_array(table, latitude_field, longitude_field);
    ++g_made;
    const int fields[2] = {latitude_field, longitude_field};
    if (!walk_positions(table, fields, &a->owned)) return nullptr;
    a->point_at_owned();
    cache_header after;
    // Written only when nothing changed the files during the walk.
    if (stampable && expected_header(table, latitude_field, longitude_field, &after) &&
        std::memcmp(&stamped, &after, sizeof after) == 0) {
        write_cache(stamped, a->owned);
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
    a.owned.erase(at);
    a.point_at_owned();
    return true;
}

bool insert_entry(kept_array& a, const char* latitude, const char* longitude, int32_t position) {
    if (!stored_position_form(latitude)) return false;
    position_entry e{position_number(latitude), position_number(longitude), position, 0};
    a.owned.insert(std::upper_bound(a.owned.begin(), a.owned.end(), e, before), e);
    a.point_at_owned();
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

void use_position_cache(const std::string& directory) {
    g_cache_directory = directory;
}

bool position_array(store_handle* table, int latitude_field, int longitude_field, int field_count,
                    position_entries* entries) {
    if (!g_kept && g_cache_directory.empty()) return false;
    if (table == nullptr || store_field_count(table) > field_count) return false;
    kept_array* a = kept_for(table);
    if (a != nullptr && (a->version != table->version || a->latitude_field != latitude_field ||
                         a->longitude_field != longitude_field)) {
        drop(table);
        a = nullptr;
    }
    if (a == nullptr) {
        std::unique_ptr<kept_array> found = read_array(table, latitude_field, longitude_field);
        if (found == nullptr) found = make_array(table, latitude_field, longitude_field);
        if (found == nullptr) return false;
        a = keep(std::move(found));
    }
    a->last_use = ++g_uses;
    *entries = a->entries;
    return true;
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

long position_arrays_read() {
    return g_read;
}

bool stored_position_form(const char* text) {
    if (text == nullptr || std::strlen(text) != 8 || text[5] != '.') return false;
    for (int i = 0; i < 8; ++i)
        if (i != 5 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}
