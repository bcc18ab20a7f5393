// Optimise: rebuilds one base table without free space, in latitude order,
// with new, compact indexes. The old files become the table's backup ("H",
// "O" or "I" followed by backup_stem, as .DB and .IDX, in the current
// directory), replacing the previous backup.
//
// Afterwards the table is open again under its usual name with its indexes
// navn and position (defined in that order), and navn is its current index;
// marks and cursors of the old table are gone. The status box is shown
// meanwhile. A failed index rebuild of the site table ends the program
// ("Can not find database"). When the record file cannot be moved to the
// backup, nothing is copied and the table is reopened as it was.
#pragma once

// Rebuilds the base table of a code 0, 1 or 2; any other code does nothing.
void optimise_table(int code);
