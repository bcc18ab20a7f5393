// Optimise: rebuilds one base table without free space, in latitude order,
// with new, compact indexes, and never loses a record.
//
// The table is copied into a new table of its own name ("H", "O" or "I", the
// site prefix and "NEW"), which gets a new index file with navn and position
// and is checked: it must hold exactly the records of the table's file-order
// walk and pass the store's check. Only then the table's files become its
// backup ("H", "O" or "I" followed by backup_stem, as .DB and .IDX, replacing
// the previous backup) and the copy takes the table's name, as one atomic
// change of the pair (store_swap_in, store/swap.h): any open of the table sees
// the old pair or the new pair, complete, whenever a crash comes. What a
// killed or failed optimise leaves of its copy is removed when the table is
// next opened (open_tables).
//
// Any failure (a full disk, a read-only file, the table held by another
// program, a damaged table whose walk stops early) leaves the table and the
// previous backup as they were, removes the copy and tells the user why
// ("Optimering afbrudt: " and the reason of tables/failures.h).
//
// Afterwards the table is open again under its usual name with its indexes
// navn and position, and navn is its current index; marks and cursors of the
// old table are gone. The status box is shown meanwhile. A site table that
// was open and cannot be opened afterwards ends the program ("Can not find
// database").
#pragma once

#include <string>

#include "store/status.h"
#include "tables/table_code.h"

namespace marlune {

// Rebuilds the base table of a code 0, 1 or 2: done when it was rebuilt;
// failed when it stays as it was (the user was told why; the status says it
// too), or when it was rebuilt but cannot be had with its navn index
// afterwards (store_err_no_such_index), or (with store_ok) the code is another.
store_status optimise_table(table_code code);

// The name of the copy that optimising the table of a code makes.
std::string optimise_copy_name(table_code code);

}  // namespace marlune
