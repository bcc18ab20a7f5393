// Cache files of position arrays (tables/position_array.h), for programs
// that search a table once: an array written by one run is read by the next
// instead of being made by a walk of the whole table.
//
// One file per record file and field pair, named by the record file's device
// and inode numbers and the two field numbers, in a directory of the
// program's own (never a place that other divers' files arrive in). A file is
// written whole to a new file, synced, and renamed into place, readable by the
// user alone, in a directory made for the user alone; the directory keeps its
// sixteen newest cache files.
//
// A cache file holds the numbers that tell both files of the table apart from
// any other state of them (device, inode, size, modification and change
// times, which every write changes and no program can set back); it is read
// only while they all match, and written only when both files are at least
// two seconds old, so that a write in the same tick of the file system's clock
// cannot go unseen. A file that is not the user's, a link, or a file whose
// header, checksum or length does not fit is passed over.
//
// Layout (native byte order: the file never leaves the machine that wrote
// it): the stamp below (144 bytes), then its count of position_entry, 24
// bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tables/position_array.h"

namespace marlune {

struct store_handle;

// A cache file's header: what it is of, and the states of the table's files.
struct position_cache_stamp {
    struct file_state {
        uint64_t device;
        uint64_t inode;
        int64_t size;
        int64_t modified_seconds;
        int64_t modified_nanoseconds;
        int64_t changed_seconds;
        int64_t changed_nanoseconds;
    };
    char magic[8];
    uint32_t latitude_field;
    uint32_t longitude_field;
    uint64_t count;  // of entries; 0 in a stamp made by stamp_position_cache
    file_state record_file;
    file_state index_file;
    uint32_t checksum;  // CRC-32 of the bytes before it; 0 likewise
    uint32_t unused;
};

// The stamp of the table's files as they are now; false when either cannot
// be stamped (the table has no index file, say).
bool stamp_position_cache(store_handle* table, int latitude_field, int longitude_field,
                          position_cache_stamp* stamp);
bool same_stamp(const position_cache_stamp& a, const position_cache_stamp& b);

// Whether a search of the table as stamped has found no cache file before
// (and read its band instead); when not, that it did is noted now, in a small
// file of the stamp alone beside the cache file's place. So the second search
// of a table that nothing has changed makes the array, which every later one
// reads. The note is not synced: a lost one only costs one more band.
bool position_cache_asked_before(const std::string& directory, position_cache_stamp stamp);

// A cache file's entries, mapped read-only for as long as this lives.
class mapped_position_cache {
  public:
    mapped_position_cache() = default;
    mapped_position_cache(const mapped_position_cache&) = delete;
    mapped_position_cache& operator=(const mapped_position_cache&) = delete;
    ~mapped_position_cache();

    bool mapped() const { return base_ != nullptr; }
    const position_entries& entries() const { return entries_; }
    void release();

  private:
    friend bool read_position_cache(const std::string&, const position_cache_stamp&,
                                    mapped_position_cache*);
    void* base_ = nullptr;
    size_t length_ = 0;
    position_entries entries_;
};

// Maps the cache file in directory that holds the stamp's table as stamped;
// false when there is none that fits.
bool read_position_cache(const std::string& directory, const position_cache_stamp& wanted,
                         mapped_position_cache* cache);

// Whether a cache file of the table as stamped would be written now (its
// files are settled, see above).
bool position_cache_may_be_written(const position_cache_stamp& stamp);

// Writes the entries as the cache file of the table as it is now, for a
// writer of the table that still holds it after its commit (no writer of
// this program can change the files before it lets go), without waiting for
// the files to settle. The file takes its place only once the system clock by
// which the file system stamps files has moved past every time of the stamp
// (a few milliseconds at most, spent mostly writing it), and only when the
// files are still as stamped then, so that any later write gives the files a
// later time and the cache stops matching. Files whose times have no
// fraction of a second (a file system with a coarse clock) get no cache file
// this way.
void write_fresh_position_cache(const std::string& directory, store_handle* table,
                                int latitude_field, int longitude_field,
                                const std::vector<position_entry>& entries);

// Removes every cache file of the table's record file from the directory: a
// writer does so as it begins to change the table, under its exclusive lock,
// so that a cache file of the table exists after the change only when the
// writer wrote one of its new state after the commit. A writer that dies
// between the two, or one that does not write cache files, leaves none: the
// stamps alone would miss a change that leaves both files' sizes as they were
// and their times equal to the stamp's (a clock set back, a file system that
// keeps coarse times).
void forget_position_caches(const std::string& directory, store_handle* table);

// Writes the entries as the cache file of the stamp's table (see above for
// when nothing is written); failures leave no file behind and are not told:
// a missing cache costs the next run a walk.
void write_position_cache(const std::string& directory, position_cache_stamp stamp,
                          const std::vector<position_entry>& entries);

// The clock (seconds since the epoch) that tells whether both files are two
// seconds old; a test moves it on instead of waiting. nullptr restores the
// system's.
void set_position_cache_clock(int64_t (*now)());

}  // namespace marlune
