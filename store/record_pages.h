// A read cache of record-file pages, shared by every open store.
//
// Reads of a record file go through it; writes go straight to the file as
// before (one write per call, never buffered) and then drop every cached page
// the write touched, whatever its outcome, so a page in the cache always holds
// the file's bytes. Pages are 4096 bytes at multiples of 4096, kept in a
// direct-mapped table of 2048 slots (8 MiB, made at the first read). A slot is
// keyed by the store's serial number, which is never reused, so the pages of a
// closed store can never be taken for another's.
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

struct store_handle;

namespace store_detail {

// A serial number for a store that is being opened; never 0, never repeated.
uint64_t record_pages_new_serial();

long record_pages_read(store_handle* store, int64_t offset, void* buffer, size_t count);
long record_pages_write(store_handle* store, int64_t offset, const void* buffer, size_t count);

// Counts for tests: reads answered from the cache, pages read from files, and
// reads passed to the file as asked.
struct record_pages_counts {
    long hits = 0;
    long fills = 0;
    long direct = 0;
};
record_pages_counts record_pages_counters();

}  // namespace store_detail
