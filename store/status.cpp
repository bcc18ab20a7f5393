// The store's interface: each operation of store.h runs the engine's own
// (store_detail::raw) and turns its result and last_error into the caller's
// store_status.
#include "store/status.h"

#include "store/engine.h"
#include "store/store.h"
#include "store/store_internal.h"
#include "store/swap.h"

namespace marlune {

using namespace store_detail;

// The outcome is tested before the code, so a done status that carries an error still refers to
// nothing: an open that succeeded with error 12 gives none, while a failed status with 12 gives
// index_file.
store_subject store_status::subject() const {
    if (outcome_ != store_outcome::failed) return store_subject::none;
    switch (error_) {
        case store_ok:
            return store_subject::none;
        case store_err_not_store:
        case store_err_already_open:
        case store_err_memory:
        case store_err_copy_onto_self:
        case store_err_set_up_twice:
            return store_subject::table;
        case store_err_not_index:
        case store_err_physical:
        case store_err_no_such_index:
        case store_err_no_index_number:
        case store_err_index_exists:
        case store_err_no_field:
            return store_subject::index;
        case store_err_no_record:
        case store_err_key_too_long:
        case store_err_record_too_long:
            return store_subject::record;
        case store_err_record_file:
        case store_err_open_record_file:
            return store_subject::record_file;
        case store_err_index_file:
        case store_err_open_index_file:
        case store_err_block_size:
        case store_err_index_file_exists:
        case store_err_damaged:
            return store_subject::index_file;
        case store_err_journal:
            return store_subject::journal;
        case store_err_bad_path:
            return store_subject::name;
    }
    // The switch has no default, so a compiler that checks enumerations can point out a new code
    // without a case. Values with no enumerator, such as 14, still end here because last_error is
    // cast without a check.
    return store_subject::table;
}

const char* outcome_name(store_outcome outcome) {
    switch (outcome) {
        case store_outcome::done:
            return "done";
        case store_outcome::equal:
            return "equal";
        case store_outcome::greater:
            return "greater";
        case store_outcome::failed:
            return "failed";
        case store_outcome::before_first:
            return "before first";
        case store_outcome::after_last:
            return "after last";
        case store_outcome::stopped:
            return "stopped";
    }
    // Reached only by a value outside the enumeration, such as 0. Each name is a string literal,
    // so callers may keep the pointer and must not free it.
    return "?";
}

std::ostream& operator<<(std::ostream& out, store_outcome outcome) {
    return out << outcome_name(outcome);
}

std::ostream& operator<<(std::ostream& out, store_status status) {
    out << status.outcome();
    // The code is tested, not the outcome, so an open that went on without its index file prints
    // "done (error 12)".
    if (status.error() != store_ok) out << " (error " << status.error() << ")";
    // An int8_t would be streamed as a character: without the cast, table 65 would print as A.
    if (status.table() != k_no_table) out << " table " << static_cast<int>(status.table());
    return out;
}

namespace {

// An engine result (1, 2, 3, -1, -2, -3) as a status; a failure's reason is
// last_error.
store_status status_of(int result) {
    // last_error must still belong to the call that gave the result. The engine's operations reset
    // it to 0 when they begin, so no other one may run between the two.
    switch (result) {
        case 1:
            return store_status(store_outcome::done);
        case 2:
            return store_status(store_outcome::equal);
        case 3:
            return store_status(store_outcome::greater);
        // The two cursor ends are neither ok() nor failed(). A loop over records therefore has to
        // test on_record() and afterwards tell an end from a failure.
        case -2:
            return store_status(store_outcome::before_first);
        case -3:
            return store_status(store_outcome::after_last);
        default:
            break;
    }
    // Every other number counts as a failure, 0 included, so functions whose raw result is a
    // length or may be 0 sort that out before they come here. A failure that left last_error at 0
    // is given error 9, so that a failed status made here does not carry store_ok.
    return store_status::failure(engine().last_error != store_ok
                                     ? static_cast<store_error_code>(engine().last_error)
                                     : store_err_index_file);
}

// The status of an operation that made a handle, a list or a count: done or
// failed, with last_error (a store_open that succeeded keeps the index file's
// failure there).
void give_status(store_status* status, bool made) {
    if (!status) return;
    // The code is kept on success too. When raw::store_open returns a handle but could not open
    // the index file, last_error is 12 and the caller gets done with error 12.
    const auto code = static_cast<store_error_code>(engine().last_error);
    *status = made ? store_status(store_outcome::done, code) : store_status::failure(code);
}

}  // namespace

// Must come before the first open or create, because those set the engine up with default sizes
// themselves; a later call fails with error 22 until store_shutdown.
store_status store_init(int buffer_count, int block_size) {
    return status_of(raw::store_init(buffer_count, block_size));
}

// Unless the error is 1, the store handle and its index handles are deleted even when the status
// is failed, so a failed close cannot be tried again.
store_status store_close(store_handle* store) {
    return status_of(raw::store_close(store));
}

store_status store_flush(store_handle* store) {
    return status_of(raw::store_flush(store));
}

// A store opened without a journal gets error 24. Its version number has gone up by then all the
// same.
store_status store_rollback(store_handle* store) {
    return status_of(raw::store_rollback(store));
}

// A failure to remove one file does not stop the removal of the other, so error 10 can leave half
// of the table behind.
store_status store_erase(const std::string& name) {
    return status_of(raw::store_erase(name));
}

// Once the pending change is committed and the lock taken, every index handle of the store is
// deleted, Physical Index included. Pointers from before the call are then dead even if it fails
// with error 21, and must be fetched again. Only an overwrite of exactly 1 replaces an existing
// index file.
store_status store_reset_indexes(store_handle* store, int block_size, int overwrite) {
    return status_of(raw::store_reset_indexes(store, block_size, overwrite));
}

// The entries of field_names are overwritten with pointers to the table's own spelling, which
// belong to the store. Existing records are measured against the key limit before the definition
// is written, so a key that is too long leaves the files as they were.
store_status index_define(store_handle* store, const char* name, const char** field_names) {
    return status_of(raw::index_define(store, name, field_names));
}

store_status store_copy(const std::string& source, const std::string& target,
                        const char* index_name, int block_size) {
    return status_of(raw::store_copy(source, target, index_name, block_size));
}

store_status rec_add(store_handle* store, index_handle* index, const char* const* values) {
    return status_of(raw::rec_add(store, index, values));
}

store_status rec_update(store_handle* store, index_handle* index, const char* const* values) {
    return status_of(raw::rec_update(store, index, values));
}

store_status rec_delete(store_handle* store, index_handle* index) {
    return status_of(raw::rec_delete(store, index));
}

store_status rec_read(store_handle* store, index_handle* index, char** fields, char* buffer,
                      int size) {
    return status_of(raw::rec_read(store, index, fields, buffer, size));
}

store_status rec_view(store_handle* store, index_handle* index, const char** bytes, int* length) {
    return status_of(raw::rec_view(store, index, bytes, length));
}

store_status rec_read_at(store_handle* store, int32_t position, char** fields, char* buffer,
                         int size) {
    return status_of(raw::rec_read_at(store, position, fields, buffer, size));
}

store_status rec_view_at(store_handle* store, int32_t position, const char** bytes, int* length) {
    return status_of(raw::rec_view_at(store, position, bytes, length));
}

store_status rec_read_file_at(store_handle* store, int32_t position, char** fields, char* buffer,
                              int size) {
    return status_of(raw::rec_read_file_at(store, position, fields, buffer, size));
}

store_status rec_length(store_handle* store, index_handle* index, int* length) {
    return status_of(raw::rec_length(store, index, length));
}

store_status rec_position(store_handle* store, index_handle* index, int32_t* position) {
    return status_of(raw::rec_position(store, index, position));
}

store_status cur_first(store_handle* store, index_handle* index) {
    return status_of(raw::cur_first(store, index));
}

store_status cur_last(store_handle* store, index_handle* index) {
    return status_of(raw::cur_last(store, index));
}

store_status cur_next(store_handle* store, index_handle* index) {
    return status_of(raw::cur_next(store, index));
}

store_status cur_prev(store_handle* store, index_handle* index) {
    return status_of(raw::cur_prev(store, index));
}

// A search that lands on an entry gives equal or greater, for which on_record() is false; test
// found() or ok() instead.
store_status cur_seek(store_handle* store, index_handle* index, const char* const* values) {
    return status_of(raw::cur_seek(store, index, values));
}

store_status cur_find(store_handle* store, index_handle* index, const char* const* values) {
    return status_of(raw::cur_find(store, index, values));
}

store_status cur_mark(store_handle* store, index_handle* index) {
    return status_of(raw::cur_mark(store, index));
}

store_status cur_back(store_handle* store, index_handle* index) {
    return status_of(raw::cur_back(store, index));
}

store_status cur_goto(store_handle* store, index_handle* index, int32_t position) {
    return status_of(raw::cur_goto(store, index, position));
}

// A table whose writes will be refused, because it is read-only or failed the check at open, is
// still reported as done. The engine puts back the index file's code after noting the refusal, so
// the reason is not in this status.
store_handle* store_open(const std::string& name, store_journal journal, store_status* status) {
    store_handle* value = raw::store_open(name, journal);
    give_status(status, value != nullptr);
    return value;
}

store_handle* store_create(const std::string& name, int block_size, const char* const* field_names,
                           store_journal journal, store_status* status) {
    store_handle* value = raw::store_create(name, block_size, field_names, journal);
    give_status(status, value != nullptr);
    return value;
}

index_handle* index_find(store_handle* store, const char* name, store_status* status) {
    index_handle* value = raw::index_find(store, name);
    give_status(status, value != nullptr);
    return value;
}

// The array is one engine-wide list, overwritten by the next call for any store. The strings in it
// belong to the index handles and end with them.
const char* const* store_index_names(store_handle* store, store_status* status) {
    const char* const* value = raw::store_index_names(store);
    give_status(status, value != nullptr);
    return value;
}

// This list is also shared by all stores, but is separate from the one for index names, so the two
// can be used side by side.
const char* const* index_key_field_names(store_handle* store, index_handle* index,
                                         store_status* status) {
    const char* const* value = raw::index_key_field_names(store, index);
    give_status(status, value != nullptr);
    return value;
}

const char* const* store_field_names(store_handle* store, store_status* status) {
    const char* const* value = raw::store_field_names(store);
    give_status(status, value != nullptr);
    return value;
}

// Failure is -1 here, not a null pointer, so a count of 0 still gives done.
int store_field_count(store_handle* store, store_status* status) {
    int value = raw::store_field_count(store);
    give_status(status, value >= 0);
    return value;
}

store_status store_swap_in(const std::string& table, const std::string& copy,
                           const std::string& backup) {
    return status_of(swap_in(table, copy, backup));
}

store_status cur_key(store_handle* store, index_handle* index, char* buffer, int size,
                     int* length) {
    const int r = raw::cur_key(store, index, buffer, size);
    if (length) *length = r < 0 ? 0 : r;
    // The raw result is a key length, which status_of would misread: a length of 2 would become
    // equal and 0 a failure. Negative results go through unchanged, so a cursor end stays an end.
    return r >= 0 ? store_status() : status_of(r);
}

store_status rec_scan(store_handle* store, record_scan_visitor visit, void* context,
                      bool* stopped) {
    const int r = raw::rec_scan(store, visit, context);
    if (stopped) *stopped = r == 0;
    // A raw 0 means the visitor ended the walk. It is reported as done, so only the stopped flag
    // tells it from a walk that reached the end.
    return r == 0 ? store_status() : status_of(r);
}

store_status store_read_record_bytes(store_handle* store, int64_t offset, char* buffer,
                                     size_t count, long* read) {
    const long r = raw::store_read_record_bytes(store, offset, buffer, count);
    if (read) *read = r < 0 ? 0 : r;
    // The byte count is a long and may be 1, 2 or 3, so it never goes to status_of; any negative
    // result is passed on as plain -1.
    return r >= 0 ? store_status() : status_of(-1);
}

}  // namespace marlune
