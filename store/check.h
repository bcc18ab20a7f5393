// The check and the dump of a table's two files, read as they lie on disk.
// Both first roll back a journal left by a change that never finished (as
// store_open does; a table held by another program or not writable is then
// not read, and the fault says why), then hold the record file with a shared
// lock while they read (a table this program has open is read as its last
// flush left it). Read-only files are read; nothing else is written.
//
// store_check verifies the record file (a header that fits the file, an
// unbroken chain of chunks to the end of the file, no zero length word), the
// index file (every invariant of its tree, through the index-file verifier),
// and that the two agree: one entry per record and defined index whose key
// is built from the record, every index entry pointing at a record, one size
// entry and one position entry for each free chunk and none for anything
// else, and definitions that name fields of the table. Each fault found is
// one line of text naming what is wrong and where.
//
// The files are read in bounded buffers, not whole: the record file once, the index file's
// leaves once (after the few leading definitions), besides the verifier's walk through the
// block cache. A sum of a 64-bit hash of every key (folded as the tree compares keys) mixed
// with its position, over the keys the records make and over the tree's entries, shows whether
// the index holds exactly its entries; only when it does not are both read once more, keeping
// for each record its position, its keys' hashes and a bit per index, to name each wrong entry.
// Free chunks are held with their entries. Faults come in the order they are found: the record
// file's, the tree's, each wrong entry in leaf order, each missing entry index by index, then
// free space.
#pragma once

#include <string>
#include <vector>

namespace marlune {

struct store_check_report {
    std::vector<std::string> faults;
    long records = 0;
    long free_chunks = 0;
    long indexes = 0;  // defined indexes, Physical Index not counted
    long index_entries = 0;
    // Why nothing could be checked, when that is so: the table is held by another program, or
    // one of its files cannot be read (a missing table). Faults say what; neither is damage.
    bool held = false;
    bool unread = false;
};

// 1 when both files are sound and agree, 0 when faults were found (also when
// a file cannot be read at all), -1 when the name makes no path.
int store_check(const std::string& name, store_check_report* report);

// A readable account of both files: the record file's header and chunks, the
// index file's header, index definitions, tree nodes level by level and free
// space. 1, or 0 when a file could not be read (the text says what).
int store_dump(const std::string& name, std::string* text);

}  // namespace marlune
