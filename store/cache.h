// The engine's one block cache: every index-file block the tree reads or
// writes passes through it, and through file_io below it.
//
// Buffers sit in one list ordered by last use. A lookup goes through the
// file's list of buffers by block number (blocks below 2^20) or a hash table
// keyed by (file, block), so a cache of thousands of buffers finds a block
// without scanning; the use list still decides which buffer is reused: the
// least recently used one without pins (empty buffers first, since new
// buffers start at that end). A dirty buffer is written before it is reused,
// when it is put back with write_now, when its file is flushed or
// unregistered, and at shut down; never otherwise.
//
// Buffers are made as they are first needed, up to the count set up: a run
// touches the memory of the blocks it uses, not of the whole cache.
//
// Sizes: a buffer size of 0 or below 26 becomes 1024; a count of 0 becomes 5,
// one below 4 becomes 4.
//
// Every call returns 1 / a pointer on success and -1 / nullptr on failure.
#pragma once

#include <cstdint>
#include <string>

namespace marlune {

namespace store_detail {

struct cache_file;

int cache_setup(int buffer_count, int buffer_size);
// Writes every dirty buffer (as far as it can) and releases every buffer.
// Files still registered are closed.
void cache_shutdown();
bool cache_is_set_up();
int cache_buffer_size();
int cache_buffer_count();

// Opens the file for reading and writing (for reading alone when it may not
// be written) and reads its block size from its
// first two bytes. Fails when the file cannot be opened, the two bytes cannot
// be read, or the block size is 0 or exceeds the buffer size.
cache_file* cache_register(const std::string& path);
int cache_block_size(const cache_file* file);

// The block's bytes (block_size of them), pinned. Fails when every buffer is
// pinned or cannot be written back, or the read is short.
uint8_t* cache_get_block(cache_file* file, int32_t block);
// A pinned zero-filled buffer for the block, not read from the file. When the
// block is in the cache already its buffer is reused, so a block never sits in
// two buffers.
uint8_t* cache_get_new_block(cache_file* file, int32_t block);

// REQUIRES: data came from cache_get_block / cache_get_new_block of this file
// and is still pinned. When the file was unregistered while the block was
// pinned, the put back gives -1 and releases the pin (file may then be a
// pointer the cache no longer knows; it is not followed), and the last pin's
// release empties the buffer, dropping the block unwritten.
int cache_put_back(cache_file* file, uint8_t* data);
// What a change did to the layout of a node block, for cache_block_packed.
enum class block_layout {
    unknown,  // anything: the block is no longer known to be packed
    kept,     // packed before means packed after
    packed,   // laid out as the tree's encoding lays out a node
};

// With write_now the block is written at once (a failed write keeps the dirty
// flag as it was); else the buffer becomes dirty.
int cache_put_back_changed(cache_file* file, uint8_t* data, bool write_now,
                           block_layout layout = block_layout::unknown);

// A memo for the tree layer, so that the layout of a node is checked once per
// read of its block, not for every change: true when the pinned block's bytes
// are known to be laid out as the tree's encoding lays out a node. It holds
// from cache_note_packed or a put back with block_layout::packed until the
// block is read again, taken new or put back changed in an unknown way.
bool cache_block_packed(cache_file* file, const uint8_t* data);
// REQUIRES: the pinned block's bytes are laid out so (checked by the caller).
void cache_note_packed(cache_file* file, const uint8_t* data);

// A count that grows with every change the cache lets its users make or
// sees: a block taken new or put back changed, a file registered or
// unregistered, a set-up. Equal counts mean every block reads as before.
uint64_t cache_changes();

// Blocks read from and written to the files since the process began, for
// benchmarks and tests of the cache's traffic.
struct cache_counts {
    uint64_t reads = 0;
    uint64_t writes = 0;
};
cache_counts cache_counters();

// Every dirty buffer of the file is first announced to the file layer's write
// guard (file_expect_write), so that the journal saves all of their old bytes
// with one sync, and then written.
int cache_flush_file(cache_file* file);
// Forgets every buffer of the file without writing it (a rolled-back change):
// the next get reads the block from the file again. Pinned buffers stay.
void cache_discard_file(cache_file* file);
// The file layer's handle of the file, or -1.
int cache_file_handle(const cache_file* file);
// Flushes the file, empties its buffers and closes it. A buffer still pinned
// keeps its block and makes the result -1; the file is closed all the same.
int cache_unregister(cache_file* file);

}  // namespace store_detail

}  // namespace marlune
