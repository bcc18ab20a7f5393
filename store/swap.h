// Putting a complete copy of a table in the table's place, its old files
// becoming a backup, as one atomic change of the pair.
//
// store_swap_in first makes the copy's files durable, then writes a swap
// record beside the table (<TABLE>.SWP: the file names of the copy and of
// the backup, and the copy's two lengths, with a checksum), synced with its
// directory before any name changes. Then, for the record file and then the
// index file, the table's file becomes the backup's (a second name first,
// which replaces the previous backup, so the table's name never stands empty
// on a file system with links) and the copy's file takes the table's name.
// The directory is synced and the record deleted: the table is then the new
// pair.
//
// Every open of the table (store_open, and the check's and the dump's hold)
// finishes a swap record it finds first, under the lock of the table's and
// the copy's record files: a sound record whose copy is still there rolls
// forward (the renames are done again where they were not, each step works
// from any state an earlier attempt left); a torn record (a prefix of one,
// or zeros: it was never synced, so never acted on), or one whose copy
// is not the one it names (missing, or of other lengths, before any of it
// took the table's name), was never acted on and is deleted (what is left of
// the copy the table layer removes). So at every moment the table, as any
// open sees it, is either the old pair or the new pair, complete. Anything
// else in the record's place (other bytes, a record that names files outside
// the table's directory, a link, a FIFO) is not one of ours: it is set aside
// (renamed to <TABLE>.SWP.BAD, store_warn_swap_set_aside) and nothing is
// renamed.
#pragma once

#include <string>

#include "store/status.h"

namespace marlune {

struct table_paths;

// Puts the closed copy in the closed table's place; the table's files become
// the backup (replacing it). Done, also when only the last directory sync
// failed (store_take_warning then tells it); failed when nothing was changed (3 when a program
// holds either table, 7 or 10 when a file could not be synced, written or renamed before the record
// took effect, 24 when the swap began but could not be finished: the next open finishes it).
store_status store_swap_in(const std::string& table, const std::string& copy,
                           const std::string& backup);

namespace store_detail {

// store_swap_in with the engine's result: 1, or -1 with last_error.
int swap_in(const std::string& table, const std::string& copy, const std::string& backup);

// Finishes a swap that a crash or a failure left (above). 1 when there was
// none or it is finished, 0 when a program holds the table or the copy, -1
// when it could not be finished (last_error 24).
int swap_recover(const table_paths& table);

}  // namespace store_detail

}  // namespace marlune
