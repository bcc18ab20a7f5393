// The record file of a table: its header, the chunks of its data area, the
// placing, rewriting and freeing of records, and the walk in file order.
//
// Record file layout (little-endian):
//   0  u16  names_size    bytes of the field-name block
//   2  u16  field_count
//   4  names_size bytes   each field name followed by NUL
//   data start = 4 + names_size: chunks to the end of the file, each an i16
//   length word L then abs(L) bytes; L > 0 a record (its values each followed
//   by NUL, then slack), L < 0 a free chunk. L = 0 is never written.
//
// Free chunks are recorded only in the index file, by the store's own tree
// cursor: (0xFF, size)/position and (0xFE, position)/size. The record file is
// the authority on sizes: a free-space entry is used only when the length word
// at its position agrees with it, so an index file that does not fit the
// record file gives error 9 instead of a record written over another. A
// chunk whose position entry would equal another chunk's (the same size,
// position bytes that fold together under the key comparison) is left
// unrecorded: it keeps its negative length word and is never reused.
//
// Every function sets last_error on failure (7 record file, 9 index file).
#pragma once

#include <cstdint>
#include <vector>

#include "store/store.h"

namespace marlune {

namespace store_detail {

// A record read from the file: payload (with a NUL after it) and one pointer
// per field into it, nullptr for the fields the payload does not reach.
struct record_buffer {
    int32_t position = 0;
    int stored_length = 0;
    std::vector<char> payload;
    std::vector<const char*> fields;  // field_count entries, then nullptr
};

// Reads and checks the header of the open record file into the handle:
// 1, or -1 with 7 when it is short or does not fit the file.
int record_file_read_header(store_handle* store);
// Makes a record file holding the header alone. 1, or -1 with 7 (the file
// is then removed).
int record_file_create(const std::string& path, const char* const* field_names);

// Sum of (value length + 1); above k_max_record_length the record cannot be
// stored.
long natural_length(const store_handle* store, const char* const* values);

// Splits count bytes at data (data[count] must be NUL) into at most
// field_count values; the rest of fields (field_count + 1 entries) is nullptr.
void split_fields(char* data, int count, int field_count, char** fields);

// The length word at position: 1 read, 0 when the file ends before it, -1 (7)
// on a read failure.
int record_read_word(store_handle* store, int64_t position, int16_t* word);

// Reads the record at position. 1, or -1 with 7 (no record starts there, or
// its payload runs past the end of the file).
int record_read(store_handle* store, int32_t position, record_buffer* record);

// Places a new record of natural length n: into the highest-ranking free
// chunk when it is big enough (split, or taken whole when the rest would be
// 2 bytes or less), else at the end of the file. 1 with *position, or -1.
int record_place(store_handle* store, const char* const* values, int n, int32_t* position);

// Records the chunk (position, size) as free, merged with free neighbours.
int record_free(store_handle* store, int32_t position, int size);

// Rewrites the record at position (stored length) with values of natural
// length n: in place, shrinking with the tail freed, or moved when longer.
// 1 with *new_position, or -1.
int record_rewrite(store_handle* store, int32_t position, int stored_length,
                   const char* const* values, int n, int32_t* new_position);

// Enters every free chunk of the record file into the (new) index file.
// 1, or -1 (7, 9).
int record_list_free_chunks(store_handle* store);

// The walk in file order: the first record, or the record after the one at
// position. 1 with *found, -3 at the end, -1 (7) on a read failure.
int record_first(store_handle* store, int32_t* found);
int record_next(store_handle* store, int32_t position, int32_t* found);

}  // namespace store_detail

}  // namespace marlune
