// What the user is told when a table cannot be opened, read or written: one
// line in code page 865 naming the table and the reason, made from the
// status of the failed call (store/status.h) and the system's error
// (file_last_error).
//
// A full disk says so ("Ikke plads på disk"), something that is not a regular
// file in a table file's place says so, a read-only file or directory
// says so, a table held by another program says which, a journal that could
// not be rolled back says so, a failure with no failed system call (but for
// files looked for and not found) says the table is damaged; anything else says the table cannot be
// read or written. The table is named by its base name without directory. Each action that may
// report a failure clears the system's error first (file_clear_last_error), so that an older
// failure is never given as its reason.
#pragma once

#include <string>

#include "store/status.h"

namespace marlune {

// The reason for the failure (status) of a call on the table of that name.
std::string failure_text(const std::string& table_name, store_status status);

// Shows failure_text in a message box titled " Tryk tast ".
void show_failure(const std::string& table_name, store_status status);

// Shows what the store's last operations on the table had to warn of
// (store_take_warning), in a message box titled " Tryk tast ": a change that
// was made although the disk reported an error after it ("Gemt, men disken
// meldte fejl bagefter: kan gå tabt ved strømsvigt"), or a file in the place
// of the table's journal or swap record that was not its own and was set
// aside. Nothing when there is none.
void show_store_warning(const std::string& table_name);

// Shows the text in a message box titled " Tryk tast ".
void show_table_message(const std::string& text);

}  // namespace marlune
