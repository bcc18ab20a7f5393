#include "tables/position_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "common/regular_file.h"
#include "store/store.h"
#include "tables/session.h"

namespace marlune {

namespace {

// Entries are read in place from the mapped bytes, so a change of this struct's layout also needs
// a new magic, or files of the old layout would be misread.
static_assert(sizeof(position_entry) == 24, "entries are 24 bytes in memory and in cache files");
// 8 + 4 + 4 + 8 + 56 + 56 + 4 + 4 = 144. Padding would hold undefined bytes, and same_stamp
// compares the whole struct bytewise.
static_assert(sizeof(position_cache_stamp) == 144, "the header has no padding");

constexpr char k_cache_magic[8] = {'M', 'R', 'L', 'N', 'P', 'O', 'S', '1'};
// A file changed less than this long ago may change again within the same
// tick of the file system's clock, which its stamp would not show.
constexpr int64_t k_settled_seconds = 2;
// Tables come and go (an optimise makes new files, other site databases are
// switched to), so the directory keeps only the newest cache files.
constexpr size_t k_most_cache_files = 16;

bool stamp_of(const std::string& path, position_cache_stamp::file_state* stamp) {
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

int64_t system_seconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

bool settled(const position_cache_stamp::file_state& stamp) {
    int64_t (*const clock)() = table_session_in_use().position_cache_clock;
    const int64_t now = clock ? clock() : system_seconds();
    return stamp.modified_seconds + k_settled_seconds <= now &&
           stamp.changed_seconds + k_settled_seconds <= now;
}

// Covers the first 136 bytes, count among them, so count must be set before this is called.
uint32_t header_checksum(const position_cache_stamp& h) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(&h), offsetof(position_cache_stamp, checksum)));
}

// The name leaves out sizes and times, so the cache of a table's newer state replaces the older
// one instead of standing beside it.
std::string cache_path(const std::string& directory, const position_cache_stamp& h) {
    char name[96];
    std::snprintf(name, sizeof name, "/%llx-%llx-%u-%u.pos",
                  static_cast<unsigned long long>(h.record_file.device),
                  static_cast<unsigned long long>(h.record_file.inode), h.latitude_field,
                  h.longitude_field);
    return directory + name;
}

// write may take fewer bytes than it is given, so the rest is offered again. A count of 0 writes
// nothing and succeeds, as an empty array needs.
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

void remove_oldest_caches(const std::string& directory) {
    std::error_code ec;
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        // Temporary files end in .new, so one that another process is still writing is neither
        // counted nor removed.
        if (entry.path().extension() != ".pos") continue;
        const auto time = std::filesystem::last_write_time(entry.path(), ec);
        if (!ec) files.emplace_back(time, entry.path());
    }
    if (files.size() <= k_most_cache_files) return;
    std::sort(files.begin(), files.end());
    // Sorted oldest first: of 18 files, i = 0 and 1 are removed, and at i = 2 the sum 2 + 16
    // reaches 18 and ends the loop.
    for (size_t i = 0; i + k_most_cache_files < files.size(); ++i)
        std::filesystem::remove(files[i].second, ec);
}

}  // namespace

bool stamp_position_cache(store_handle* table, int latitude_field, int longitude_field,
                          position_cache_stamp* stamp) {
    *stamp = position_cache_stamp{};  // no padding: every byte is a member's
    std::memcpy(stamp->magic, k_cache_magic, sizeof stamp->magic);
    stamp->latitude_field = static_cast<uint32_t>(latitude_field);
    stamp->longitude_field = static_cast<uint32_t>(longitude_field);
    return stamp_of(store_record_path(table), &stamp->record_file) &&
           stamp_of(store_index_path(table), &stamp->index_file);
}

// The cache directory is used only when it is a directory of this user's
// itself, never a symbolic link to one: its files are read and written in it.
bool own_directory(const std::string& directory) {
    struct stat st {};
    return lstat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

namespace {

// The cache directory, made when missing: the user's alone, as its files are.
bool own_directory_made(const std::string& directory) {
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return own_directory(directory);
}

}  // namespace

bool same_stamp(const position_cache_stamp& a, const position_cache_stamp& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

mapped_position_cache::~mapped_position_cache() {
    release();
}

void mapped_position_cache::release() {
    if (base_ != nullptr) munmap(base_, length_);
    base_ = nullptr;
    length_ = 0;
    entries_ = {};
}

bool read_position_cache(const std::string& directory, const position_cache_stamp& wanted,
                         mapped_position_cache* cache) {
    cache->release();
    if (!own_directory(directory)) return false;
    const int fd = open_regular_file(cache_path(directory, wanted), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool fits = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                static_cast<size_t>(st.st_size) >= sizeof(position_cache_stamp);
    void* base = fits
                     ? mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                     : MAP_FAILED;
    close(fd);
    if (base == MAP_FAILED) return false;
    const size_t length = static_cast<size_t>(st.st_size);
    position_cache_stamp found;
    std::memcpy(&found, base, sizeof found);
    position_cache_stamp expected = wanted;
    expected.count = found.count;
    expected.checksum = found.checksum;
    const size_t entry_bytes = length - sizeof found;
    const bool matches = found.checksum == header_checksum(found) && same_stamp(found, expected) &&
                         entry_bytes % sizeof(position_entry) == 0 &&
                         found.count == entry_bytes / sizeof(position_entry);
    if (!matches) {
        munmap(base, length);
        return false;
    }
    cache->base_ = base;
    cache->length_ = length;
    cache->entries_.first =
        reinterpret_cast<const position_entry*>(static_cast<char*>(base) + sizeof found);
    cache->entries_.count = static_cast<size_t>(found.count);
    return true;
}

bool position_cache_may_be_written(const position_cache_stamp& stamp) {
    return settled(stamp.record_file) && settled(stamp.index_file);
}

namespace {

// Writes the entries with the stamp to a new file beside the cache file's
// place, synced; its name, or "" when it could not be written (nothing is
// left behind).
std::string write_new_cache_file(const std::string& directory, position_cache_stamp stamp,
                                 const std::vector<position_entry>& entries) {
    if (!own_directory_made(directory)) return "";
    const std::string fresh =
        cache_path(directory, stamp) + "." + std::to_string(getpid()) + ".new";
    const int fd = open_regular_file(fresh, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return "";
    stamp.count = entries.size();
    stamp.checksum = header_checksum(stamp);
    const bool written = write_all(fd, &stamp, sizeof stamp) &&
                         write_all(fd, entries.data(), entries.size() * sizeof entries[0]) &&
                         fdatasync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed) return fresh;
    unlink(fresh.c_str());
    return "";
}

// Puts a new file written by write_new_cache_file in the cache file's place.
void publish_cache_file(const std::string& directory, const std::string& fresh,
                        const position_cache_stamp& stamp) {
    if (rename(fresh.c_str(), cache_path(directory, stamp).c_str()) != 0) {
        unlink(fresh.c_str());
        return;
    }
    remove_oldest_caches(directory);
}

void write_cache_file(const std::string& directory, const position_cache_stamp& stamp,
                      const std::vector<position_entry>& entries) {
    const std::string fresh = write_new_cache_file(directory, stamp, entries);
    if (!fresh.empty()) publish_cache_file(directory, fresh, stamp);
}

bool fine_times(const position_cache_stamp::file_state& s) {
    return s.modified_nanoseconds != 0 || s.changed_nanoseconds != 0;
}

// (seconds, nanoseconds) of the latest time in the stamp.
std::pair<int64_t, int64_t> latest_time(const position_cache_stamp& stamp) {
    std::pair<int64_t, int64_t> latest{0, 0};
    for (const auto* f : {&stamp.record_file, &stamp.index_file}) {
        latest = std::max(latest, {f->modified_seconds, f->modified_nanoseconds});
        latest = std::max(latest, {f->changed_seconds, f->changed_nanoseconds});
    }
    return latest;
}

// Waits until the clock that stamps files has moved past every time of the
// stamp; false when it has not within a few ticks (a clock set back, files
// stamped by another machine's clock).
bool clock_moved_past(const position_cache_stamp& stamp) {
    const std::pair<int64_t, int64_t> latest = latest_time(stamp);
    for (int tries = 0; tries < 50; ++tries) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (std::pair<int64_t, int64_t>{now.tv_sec, now.tv_nsec} > latest) return true;
        struct timespec pause {
            0, 1000000
        };
        nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

void write_fresh_position_cache(const std::string& directory, store_handle* table,
                                int latitude_field, int longitude_field,
                                const std::vector<position_entry>& entries) {
    position_cache_stamp stamp;
    if (directory.empty() ||
        !stamp_position_cache(table, latitude_field, longitude_field, &stamp) ||
        !fine_times(stamp.record_file) || !fine_times(stamp.index_file)) {
        return;
    }
    // The file is written (and synced) while the clock moves on; it takes the
    // cache file's place only once the clock has passed every time of the
    // stamp, and only when the files are still as stamped, so that a write
    // the stamp could not tell from this state (one in the same tick) cannot
    // follow it unseen.
    const std::string fresh = write_new_cache_file(directory, stamp, entries);
    if (fresh.empty()) return;
    position_cache_stamp again;
    if (!clock_moved_past(stamp) ||
        !stamp_position_cache(table, latitude_field, longitude_field, &again) ||
        !same_stamp(stamp, again)) {
        unlink(fresh.c_str());
        return;
    }
    publish_cache_file(directory, fresh, stamp);
}

bool position_cache_asked_before(const std::string& directory, position_cache_stamp stamp) {
    stamp.count = 0;
    stamp.checksum = header_checksum(stamp);
    const std::string noted = cache_path(directory, stamp) + ".asked";
    if (own_directory(directory)) {
        const int fd = open_regular_file(noted, O_RDONLY | O_NOFOLLOW, 0);
        if (fd >= 0) {
            position_cache_stamp found{};
            const bool same =
                read(fd, &found, sizeof found) == static_cast<ssize_t>(sizeof found) &&
                same_stamp(found, stamp);
            close(fd);
            if (same) return true;
        }
    }
    if (!own_directory_made(directory)) return false;
    const std::string fresh = noted + "." + std::to_string(getpid()) + ".new";
    const int fd = open_regular_file(fresh, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = write_all(fd, &stamp, sizeof stamp);
    if (close(fd) != 0 || !written || rename(fresh.c_str(), noted.c_str()) != 0)
        unlink(fresh.c_str());
    return false;
}

void forget_position_caches(const std::string& directory, store_handle* table) {
    position_cache_stamp::file_state record{};
    if (directory.empty() || !stamp_of(store_record_path(table), &record) ||
        !own_directory(directory))
        return;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%llx-%llx-",
                  static_cast<unsigned long long>(record.device),
                  static_cast<unsigned long long>(record.inode));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".pos")
            unlink(entry.path().c_str());
    }
}

void write_position_cache(const std::string& directory, position_cache_stamp stamp,
                          const std::vector<position_entry>& entries) {
    if (!position_cache_may_be_written(stamp)) return;
    write_cache_file(directory, stamp, entries);
}

void set_position_cache_clock(int64_t (*now)()) {
    table_session_in_use().position_cache_clock = now;
}

}  // namespace marlune
