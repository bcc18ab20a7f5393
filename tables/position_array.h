// The position array of a table: for every entry of its position index, in
// the index's order, the record's latitude and longitude as position numbers
// and the record's place in the record file. The zoom finds its latitude band
// here by halving and reads only the records whose longitude is inside the
// box, where a walk of the index reads every record of the band.
//
// An array is made on first use by one walk of the position index and is used
// only while it is the table's: it carries the store handle's version it was
// made at (store_handle::version), and a change it was not told of makes it be
// made anew on its next use. The table layer's own adds, changes and
// deletions tell it theirs (position_array_added, _removed, _replaced), so the
// program's editing keeps it without a new walk; every other write (imports,
// copies, an optimise, new indexes, a rollback) changes the version and so
// drops it.
//
// A table gets an array only when every record's latitude is a position text
// of the stored form "%08.2lf" (eight characters, digits around a point before
// the last two): then the index's text order is the order of the numbers, and
// its entries of one latitude stand in record-position order, as the array
// keeps them. Any other table, a table with more fields than its kind, and a
// walk that meets a read error give no array: the zoom then walks the index.
//
// Arrays are kept in memory only while position arrays are kept
// (keep_position_arrays), as in the program, which zooms the same tables again
// and again. A program that searches a table once keeps none: with a cache
// directory set (use_position_cache) it reads the table's array from its cache
// file there; without a cache file the zoom reads its band's records, or makes
// the array by one scan of the record file (scan_position_entries) and writes
// the cache file for the next run where that costs about as much
// (tables/zoom.h). At most a few arrays are kept (one per base table in use);
// the least recently used goes first. Single-threaded.
//
// What the arrays keep between calls (whether they are kept, the cache
// directory, the arrays and their counts) is the table session's
// (tables/session.h): a new session starts with none kept and no cache.
//
// Cache files are tables/position_cache.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace marlune {

struct store_handle;
struct position_cache_stamp;

struct position_entry {
    double latitude;   // position number of the record's posi1
    double longitude;  // position number of its posi2
    int32_t position;  // its length word's offset in the record file
    int32_t unused;    // 0; makes the entry's bytes (and the cache file's) all defined
};

// The entries of an array, in index order.
struct position_entries {
    const position_entry* first = nullptr;
    size_t count = 0;
    const position_entry* begin() const { return first; }
    const position_entry* end() const { return first + count; }
};

// One table's array as this module keeps it (position_array.cpp).
struct kept_position_array;

// The arrays of a table session and how they are used; reached through the
// functions below only.
struct position_array_state {
    bool kept = false;            // keep_position_arrays
    std::string cache_directory;  // use_position_cache
    long made = 0;                // position_arrays_made
    long read = 0;                // position_arrays_read
    uint64_t uses = 0;            // the last use's number, for the least recently used
    std::vector<std::unique_ptr<kept_position_array>> arrays;

    position_array_state();
    ~position_array_state();
    position_array_state(const position_array_state&) = delete;
    position_array_state& operator=(const position_array_state&) = delete;
};

// Turns the keeping of arrays on or off (off at start). The arrays kept stay,
// and stay kept current, while it is off, but are not used.
void keep_position_arrays(bool on);
bool position_arrays_kept();

// The directory of the cache files (made when missing); "" (at start) for none.
void use_position_cache(const std::string& directory);

// The array of a table whose records have the latitude and longitude at the
// field numbers given and whose kind has field_count fields; made (or made
// anew, or read from its cache file) as needed. false when there is none to
// use (see above). The entries are valid until the next call of this module
// or the next change of the table.
bool position_array(store_handle* table, int latitude_field, int longitude_field, int field_count,
                    position_entries* entries);

// What the table layer's writes tell: version_before is the store handle's
// version just before the write. When the table's array was current then, the
// change is made in it and it takes the handle's version now; otherwise (or
// when the new latitude is not of the stored form) it is dropped.
void position_array_added(store_handle* table, uint64_t version_before, const char* latitude,
                          const char* longitude, int32_t position);
void position_array_removed(store_handle* table, uint64_t version_before, int32_t position);
void position_array_replaced(store_handle* table, uint64_t version_before, int32_t old_position,
                             const char* latitude, const char* longitude, int32_t new_position);

// How a writer keeps a table's cache file current. A cache directory's
// writers forget the table's cache files as each change begins
// (forget_position_caches, through the store's change hook), and write the
// new state's after the commit, while they still hold the table:
//   1. position_array_for_writing before the first write: keeps the table's
//      array, current now, when there is one: the one kept, the one its cache
//      file holds, or with may_walk (a writer about to read much of the table
//      anyway: an import, a table made anew) one made by a walk.
//   2. the writes, each told above (position_array_added, ...);
//   3. after the commit, position_array_write_cache: writes the array, when
//      it followed every change, as the table's cache file
//      (write_fresh_position_cache).
// Without an array, or when a change could not be followed, no cache file is
// left: the next search makes the array or walks the index.
bool position_array_for_writing(store_handle* table, int latitude_field, int longitude_field,
                                int field_count, bool may_walk = false);
void position_array_write_cache(store_handle* table);

// For a program that searches once and finds no cache file to read
// (position_array false): the entries of the table's records read from its
// record file in file order, in large reads and taking only the two fields
// from each record's bytes, then put in the index's order (latitude, then
// record position). false when the table has more fields than field_count, a
// record cannot be read, a latitude is not of the stored form, or the table
// has more than most records (the entries and their sorting take 48 bytes a
// record). Nothing here tells whether the index agrees: the caller holds the
// entries to the index's own (position_entries_agree).
bool scan_position_entries(store_handle* table, int latitude_field, int longitude_field,
                           int field_count, size_t most, std::vector<position_entry>* entries);
// Whether the entries whose latitude lies from south to north have exactly the
// record positions given, in their order (the index's entries of that band).
bool position_entries_agree(const std::vector<position_entry>& entries, double south, double north,
                            const std::vector<int32_t>& band_positions);

// Whether an array made now would be written as the table's cache file; *stamp
// gets the files' stamp for adopt_position_array.
bool position_cache_writable(store_handle* table, int latitude_field, int longitude_field,
                             position_cache_stamp* stamp);
// Whether a one-shot search of the table as stamped read its band before
// (position_cache_asked_before in the cache directory); noted when not.
bool position_array_asked_before(const position_cache_stamp& stamp);
// Keeps entries of the whole table (scan_position_entries without band, held
// to the index) as the table's array, and writes its cache file when the
// table's files are still as stamped before the scan. *kept gets the array's
// entries.
void adopt_position_array(store_handle* table, int latitude_field, int longitude_field,
                          std::vector<position_entry>&& entries, const position_cache_stamp& stamp,
                          position_entries* kept);

// The most entries an array of a program that keeps no arrays (one that
// searches or writes once) holds: 48 MB of entries, and as much again while
// they are sorted. A larger table's one-shot search reads its band instead,
// and a writer's array that grows past it is let go (no cache file is left;
// the program makes its own array at its first zoom).
constexpr size_t k_most_one_shot_entries = 2000000;

// How many arrays were made (each one walk of a whole table), and how many
// read from cache files, since the program started; for the benchmarks and
// tests.
long position_arrays_made();
long position_arrays_read();

// Whether a text is a latitude of the stored form: eight characters, five
// digits, a point, two digits.
bool stored_position_form(const char* text);

}  // namespace marlune
