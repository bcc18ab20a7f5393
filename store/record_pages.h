// Reads of record files: through a read-only view of the file where the
// system gives one, else through a cache of record-file pages shared by every
// open store.
//
// The view (file_map) covers the file with room to grow and is made again,
// larger, when the file outgrows it. Only bytes below the store's db_size are
// read through it; db_size starts as the file's size and grows only after a
// write here succeeded, so it never exceeds the file's length, and the record
// file's lock (store_open) keeps other programs from shortening the file under
// the view. While a fault hook is set (file_io.h) every read goes to the file,
// so that the hook sees each one.
//
// Reads of a record file without a view go through the page cache. Writes inside the file go
// straight to it (one write per call) and then drop every cached page the write touched, whatever
// its outcome, so a page in the cache always holds the file's bytes.
//
// Every write is held in memory instead, until the store commits: writes at the end of the file
// (new records, the free chunk left after one) in one run of bytes that follows the file's length
// on disk, writes inside the file (length words of freed chunks, records changed in place) in
// runs by offset. Reads see them: the file's bytes with the held ones laid over them (a view is
// refused where a held run lies). Each held write still begins the transaction at once (the
// journal is made and the table locked, file_expect_write), so a write that may not be made is
// refused when it is asked for. The store announces the held bytes to the journal before the
// index blocks are written at its commit (record_pages_announce_held) and writes them after
// (record_pages_write_held), so that one sync of the journal covers both files' old bytes; the
// runs inside the file are written in pieces of up to 64 KiB that take in the file's own bytes
// between neighbouring runs, so deleting every other record costs a write per piece, not one per
// record. Held bytes are also written when they grow past k_held_most (or the runs past
// k_held_runs_most) and before a write that reaches past the file's end elsewhere. So a save
// writes the record file once, at its commit, and a record appended by a transaction reaches
// the file only once the transaction's journal is on disk. Pages are 4096 bytes
// at multiples of 4096, kept in a direct-mapped table that store_init makes (record_pages_setup)
// and store_shutdown frees. A slot is keyed by the store's serial number, which is never reused, so
// the pages of a closed store can never be taken for another's.
//
// In a record file more than four times the cache's size, a page is filled
// only by a read at most one chunk ahead of the page read last (a walk in
// file order); other reads there go to the file as asked, as they rarely meet
// a cached page again.
//
// A page is cached only when its read was whole: the full page, or the part
// up to the end of the file as the store knows it. A short or failed read
// (a damaged disk, an injected fault) is passed on to the caller uncached.
//
// Results as file_read_at / file_write_at: byte counts (short at the end of
// the file) or -1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marlune {

struct store_handle;

namespace store_detail {

// The fewest pages the cache is made with: room for several of the longest
// records (32769 bytes reach over 9 pages).
constexpr size_t k_record_pages_min = 64;

// Sets the table up with room for bytes / 4096 pages, at least
// k_record_pages_min; their memory is taken on the first read that needs a
// page (without exceptions; when it cannot be had, reads go to the file as
// asked). false when the table is set up already or its bookkeeping cannot
// be had.
bool record_pages_setup(int64_t bytes);
// Frees the table; record_pages_setup may run again afterwards.
void record_pages_shutdown();
// The pages the table has room for; 0 when it is not made. Without it every
// read goes to the file as asked.
size_t record_pages_count();

// A serial number for a store that is being opened; never 0, never repeated.
uint64_t record_pages_new_serial();

long record_pages_read(store_handle* store, int64_t offset, void* buffer, size_t count);
// The record file's bytes from offset on, straight from the view, without a
// copy; *available of them (at most count) are there, fewer at the end of the
// file. nullptr when there is no view, a fault hook is set, or offset is not
// inside the file: record_pages_read then serves. The bytes stay valid until
// the next write to or read of the store.
const uint8_t* record_pages_view(store_handle* store, int64_t offset, size_t count,
                                 size_t* available);
// Gives back the store's view; the store is being closed.
void record_pages_release(store_handle* store);
// Whether stores read through views (the default); off, every read goes
// through the page cache as without a view. For tests of the page cache.
void record_pages_set_views(bool on);
long record_pages_write(store_handle* store, int64_t offset, const void* buffer, size_t count);
// The record file's bytes as record_pages_read gives them, but those in the
// file read from it directly, never through the view or the page cache.
long record_pages_read_file(store_handle* store, int64_t offset, void* buffer, size_t count);

// The most bytes held in memory, at the end and in runs each, and the most
// runs, before they are written.
constexpr size_t k_held_most = size_t{1} << 20;
constexpr size_t k_held_runs_most = 32768;
// Tells the journal of every held write inside the file (file_expect_write),
// so that it saves their old bytes before anything is written: 1 or -1.
int record_pages_announce_held(store_handle* store);
// Writes the held bytes to the file (announcing them first): 1, or -1 when
// a write failed (what was not written stays held, to be written again or
// dropped).
int record_pages_write_held(store_handle* store);
// Forgets the held bytes (a rolled-back change).
void record_pages_drop_held(store_handle* store);
// Whether a held run inside the file lies in [offset, offset + count): the
// view refuses such bytes, and record_pages_read serves them.
bool record_pages_held_within(store_handle* store, int64_t offset, size_t count);

// Counts for tests: reads answered from the cache, pages read from files,
// reads passed to the file as asked, reads answered from a view, and reads
// answered (in part) from the appends held in memory.
struct record_pages_counts {
    long hits = 0;
    long fills = 0;
    long direct = 0;
    long viewed = 0;
    long held = 0;
};
record_pages_counts record_pages_counters();

}  // namespace store_detail

}  // namespace marlune
