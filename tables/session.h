// The table session: everything the table layer keeps between its calls, in
// one object with one owner. It holds the tables' names and handles (the
// three base tables, the zoom table and their current indexes), the record
// buffers through which screens, forms, printing and export read and write
// records, the raw record buffer with its two value arrays, the line texts of
// the two lists, what the last zoom search found, the tables' position arrays
// with their cache directory and clock, and the hooks into the user interface
// that whoever runs the tables installs.
//
// Ownership: a session is made by whoever runs the tables (the program at
// start-up, marlunedb for a command, a test for its case) and installed for
// as long as it is in use with a table_session_scope; the table layer and
// its users reach it through table_session_in_use() and the accessors of
// tables.h and navigation.h (harbour_record(), site_list(), table_layer()
// ...), which are its members. Without an installed session the table layer
// uses one of its own, made at the first use and kept for the run, so the
// program and its tools need not install one.
//
// Invariants:
//   1. A session's tables are open only while it is in use: close_tables
//      before another session is installed over it or it is destroyed.
//   2. The list line references point into the session's own line buffers,
//      so a session is never copied or moved.
//   3. The value arrays point into raw_record_buffer after each read and are
//      valid only until the next one (tables.h).
// Single-threaded.
#pragma once

#include "tables/navigation.h"
#include "tables/position_array.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "tables/zoom.h"

namespace marlune {

struct table_session {
    table_layer_state layer;

    harbour_buffer harbour_record{};
    site_buffer site_record{};
    harbour_buffer info_record{};

    char raw_record_buffer[k_raw_record_size]{};
    char* harbour_values[harbour_field_count + 1]{};
    char* site_values[site_field_count + 1]{};

    list_state harbour_list;
    list_state site_list;

    // Whether the last zoom_search walked its part of the base table to the
    // end and copied every record that passed, and what it was asked.
    bool zoom_complete = true;
    zoom_question last_question;

    // What the table layer calls of the user interface (tables/ui_hooks.h).
    table_ui_hooks ui_hooks;

    // The tables' position arrays and their cache directory
    // (tables/position_array.h), and the clock that tells whether a table's
    // files have settled for a cache file to be written (tables/position_cache.h;
    // null: the system's).
    position_array_state position_arrays;
    int64_t (*position_cache_clock)() = nullptr;

    table_session() = default;
    table_session(const table_session&) = delete;
    table_session& operator=(const table_session&) = delete;
};

// The session in use: the one installed last, else the table layer's own.
table_session& table_session_in_use();

// Installs a session for the scope's lifetime; the one in use before comes
// back at its end. REQUIRES: scopes end in the reverse order of their start.
class table_session_scope {
  public:
    explicit table_session_scope(table_session& session);
    ~table_session_scope();
    table_session_scope(const table_session_scope&) = delete;
    table_session_scope& operator=(const table_session_scope&) = delete;

  private:
    table_session* previous_;
};

}  // namespace marlune
