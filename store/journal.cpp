#include "store/journal.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "common/regular_file.h"
#include "store/engine.h"
#include "store/file_io.h"
#include "store/format.h"
#include "store/paths.h"
#include "store/record_pages.h"
#include "store/store_internal.h"
#include "store/table_lock.h"

namespace marlune {

namespace store_detail {

namespace {
enum journalled_file : int { k_db = 0, k_idx = 1 };
}  // namespace

struct journal {
    store_handle* store = nullptr;
    std::string path;
    std::string directory;
    int files[2] = {-1, -1};      // the record file's and the index file's handles
    int64_t idx_block = 1024;     // the index file's block size: its unit of saving
    bool active = false;          // a transaction has begun: the journal file exists
    int jnl = -1;                 // the journal file's handle while it is written
    int64_t lengths[2] = {0, 0};  // both files' lengths when the transaction began
    int64_t size = 0;             // bytes of the journal written
    uint32_t salt = 0;
    // Per unit of saving (record-file span, index block) below the old
    // length: whether its old bytes are in the journal.
    std::vector<bool> saved[2];
    int64_t units[2] = {0, 0};  // the unit of saving of each file, fixed as it began
    int syncs = 0;              // syncs of the journal in this transaction
    bool unsynced = false;      // header or entries written since its last sync
    bool dir_synced = false;    // its directory entry is on disk
    bool failed = false;        // a write of the transaction failed or was refused
    bool broken = false;        // a rollback failed: the table takes no more writes
    bool restoring = false;     // the writes are the rollback's own
    int16_t refusal = 0;        // every write is refused with this store error (0: none)
    int refusal_errno = 0;      // and this system reason
};

namespace {

constexpr char k_magic[8] = {'M', 'R', 'L', 'N', 'J', 'N', 'L', '2'};
// The header binds the journal to its table: the record file's name and a
// checksum of its header (which no transaction changes) at offset 28, the
// name NUL-padded in 32 bytes at 32.
constexpr int k_db_header_check_at = 28;
constexpr int k_name_at = 32;
constexpr int k_name_size = 32;
constexpr int k_header_checked = 64;
constexpr int k_header_size = 68;
// An index file's header fields; a shorter index file holds no tree.
constexpr int64_t k_idx_header_fields = 26;
constexpr int k_entry_head = 16;
// Record-file bytes are saved in spans of 64 KiB: a change that walks the
// file (deleting every other record, say) then syncs the journal once per
// span rather than once per page, and one record's change costs one span.
constexpr int64_t k_db_page = 65536;
// No entry is longer than this: a run of neighbouring spans or blocks saved
// together is cut into entries of at most this many bytes.
constexpr uint32_t k_max_entry = 65536;
// A transaction that has synced its journal n times saves, whenever it must
// sync again, up to n times this many bytes more than the write needs: the
// unsaved units that follow in the file. A change that walks much of a file
// (deleting every other record, evicting index blocks all over a tree) then
// syncs a few dozen times instead of once per span or block, while the bytes
// saved ahead never cost more than the syncs they spare; a transaction that
// syncs once or twice (one save) saves nothing ahead.
constexpr int64_t k_ahead_step = 262144;

using store_format::get_i64;
using store_format::get_u32;
using store_format::put_i64;
using store_format::put_u32;

uint32_t checksum(uint32_t crc, const uint8_t* data, size_t count) {
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(count)));
}

// An entry's checksum covers the salt, its head and its bytes.
uint32_t entry_checksum(uint32_t salt, const uint8_t* head, const uint8_t* bytes, size_t count) {
    uint8_t salted[4];
    put_u32(salted, salt);
    uint32_t crc = checksum(0, salted, 4);
    crc = checksum(crc, head, k_entry_head);
    return checksum(crc, bytes, count);
}

// Whether something has that name, a dangling link too.
bool present(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The checksum of the record file's header (its length word, field count and
// field names); false when it cannot be read whole.
bool db_header_check(int fh, uint32_t* crc) {
    uint8_t head[4];
    if (fh < 0 || file_read_at(fh, 0, head, 4) != 4) return false;
    std::vector<uint8_t> header(4 + static_cast<size_t>(store_format::get_u16(head)));
    if (file_read_at(fh, 0, header.data(), header.size()) != static_cast<long>(header.size())) {
        return false;
    }
    *crc = checksum(0, header.data(), header.size());
    return true;
}

uint32_t fresh_salt() {
    auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return static_cast<uint32_t>(ticks ^ (ticks >> 32)) ^ static_cast<uint32_t>(getpid() << 16) ^
           ++engine().salt_counter;
}

journal* owner(int fh, int* kind) {
    auto it = engine().journal_of_file.find(fh);
    if (it == engine().journal_of_file.end()) return nullptr;
    *kind = it->second->files[k_db] == fh ? k_db : k_idx;
    return it->second;
}

// ---- Writing the journal --------------------------------------------------

void close_journal_file(journal* j) {
    if (j->jnl >= 0) file_close(j->jnl);
    j->jnl = -1;
}

int64_t unit_of(const journal* j, int kind) {
    return j->units[kind];
}

// Makes the journal with its header. It is synced, with its directory, by
// sync_entries before the first byte of the table is written (so one sync
// covers the header and the first entries).
int begin(journal* j) {
    if (j->active) return 1;
    for (int k : {k_db, k_idx}) {
        j->lengths[k] = j->files[k] >= 0 ? file_size(j->files[k]) : 0;
        if (j->lengths[k] < 0) return -1;
    }
    j->salt = fresh_salt();
    uint32_t db_check = 0;
    std::string name = file_name_of(j->store->db_path);
    if (!db_header_check(j->files[k_db], &db_check) || name.size() >= k_name_size) return -1;
    uint8_t header[k_header_size] = {};
    std::memcpy(header, k_magic, sizeof k_magic);
    put_u32(header + 8, j->salt);
    put_i64(header + 12, j->lengths[k_db]);
    put_i64(header + 20, j->lengths[k_idx]);
    put_u32(header + k_db_header_check_at, db_check);
    std::memcpy(header + k_name_at, name.data(), name.size());
    put_u32(header + k_header_checked, checksum(0, header, k_header_checked));
    // Readers are let go on only once the journal is gone again. It is made
    // where nothing of its name is: never through a link left in its place,
    // never over another file.
    if (lock_begin_change(j->files[k_db]) != 1) return -1;
    tell_change_begins(j->store);
    j->jnl = file_open(j->path, file_open_mode::create_new);
    if (j->jnl < 0) return -1;
    j->active = true;
    bool ok = file_write_at(j->jnl, 0, header, k_header_size) == k_header_size;
    j->size = k_header_size;
    j->units[k_db] = k_db_page;
    j->units[k_idx] = j->idx_block;
    for (int k : {k_db, k_idx}) {
        int64_t unit = unit_of(j, k);
        j->saved[k].assign(static_cast<size_t>((j->lengths[k] + unit - 1) / unit), false);
    }
    j->syncs = 0;
    j->unsynced = true;
    j->dir_synced = false;
    // A journal without its header protects nothing; the failed transaction
    // is rolled back (there is nothing to put back yet).
    return ok ? 1 : -1;
}

// The entries of one save are gathered in a batch and written to the
// journal at once.
using entry_batch = std::vector<uint8_t>;

// Adds the old bytes [from, to) of a file to the batch as one entry.
bool add_entry(journal* j, int kind, int64_t from, int64_t to, entry_batch* batch) {
    auto count = static_cast<size_t>(to - from);
    size_t at = batch->size();
    batch->resize(at + k_entry_head + count + 4);
    uint8_t* head = batch->data() + at;
    put_u32(head, static_cast<uint32_t>(kind));
    put_i64(head + 4, from);
    put_u32(head + 12, static_cast<uint32_t>(count));
    uint8_t* bytes = head + k_entry_head;
    if (file_read_at(j->files[kind], from, bytes, count) != static_cast<long>(count)) return false;
    put_u32(bytes + count, entry_checksum(j->salt, head, bytes, count));
    return true;
}

// Adds the units [first, last] (all unsaved) as entries of at most
// k_max_entry bytes and marks them saved.
bool add_units(journal* j, int kind, int64_t first, int64_t last, entry_batch* batch) {
    int64_t unit = unit_of(j, kind);
    int64_t per_entry = std::max<int64_t>(1, k_max_entry / unit);
    for (int64_t u = first; u <= last; u += per_entry) {
        int64_t end_unit = std::min(last + 1, u + per_entry);
        int64_t to = std::min(end_unit * unit, j->lengths[kind]);
        if (!add_entry(j, kind, u * unit, to, batch)) return false;
        for (int64_t v = u; v < end_unit; ++v)
            j->saved[kind][static_cast<size_t>(v)] = true;
    }
    return true;
}

// Adds every unsaved unit of [first, last] in runs of neighbours; the bytes
// it added in *added.
bool add_unsaved(journal* j, int kind, int64_t first, int64_t last, entry_batch* batch,
                 int64_t* added) {
    const std::vector<bool>& saved = j->saved[kind];
    int64_t u = first;
    while (u <= last) {
        if (saved[static_cast<size_t>(u)]) {
            ++u;
            continue;
        }
        int64_t run_end = u;
        while (run_end < last && !saved[static_cast<size_t>(run_end + 1)])
            ++run_end;
        if (!add_units(j, kind, u, run_end, batch)) return false;
        *added += (run_end - u + 1) * unit_of(j, kind);
        u = run_end + 1;
    }
    return true;
}

// Adds up to budget bytes of unsaved units after unit `after`, going on at the
// file's start when it reaches the old end (an index file's blocks change in
// no order; a record file's walk goes on from the front when it wraps).
bool add_ahead(journal* j, int kind, int64_t after, int64_t budget, entry_batch* batch) {
    auto units = static_cast<int64_t>(j->saved[kind].size());
    int64_t unit = unit_of(j, kind);
    int64_t added = 0;
    for (int64_t step = 1; step < units && added < budget; ++step) {
        int64_t u = (after + step) % units;
        if (j->saved[kind][static_cast<size_t>(u)]) continue;
        int64_t last = std::min(units - 1, u + (budget - added + unit - 1) / unit - 1);
        // Stops at the unit the walk set out from, after wrapping around.
        if (u <= after && last >= after) last = after - 1;
        if (!add_unsaved(j, kind, u, last, batch, &added)) return false;
        step += last - u;
    }
    return true;
}

// Saves the old bytes of every unit of [offset, offset + count) that existed
// when the transaction began and is not saved yet; with ahead, and when
// something had to be saved, also units that follow (see k_ahead_step). The
// entries go to the journal in one write.
int save(journal* j, int kind, int64_t offset, size_t count, bool ahead) {
    int64_t end = std::min(offset + static_cast<int64_t>(count), j->lengths[kind]);
    if (offset >= end) return 1;
    int64_t unit = unit_of(j, kind);
    int64_t first = offset / unit;
    int64_t last = (end - 1) / unit;
    entry_batch batch;
    int64_t needed = 0;
    if (!add_unsaved(j, kind, first, last, &batch, &needed)) return -1;
    if (needed == 0) return 1;
    if (ahead && j->syncs > 0 && !add_ahead(j, kind, last, j->syncs * k_ahead_step, &batch)) {
        return -1;
    }
    if (j->jnl < 0) return -1;
    if (file_write_at(j->jnl, j->size, batch.data(), batch.size()) !=
        static_cast<long>(batch.size())) {
        return -1;
    }
    j->size += static_cast<int64_t>(batch.size());
    j->unsynced = true;
    return 1;
}

int sync_entries(journal* j) {
    if (!j->unsynced) return 1;
    // A table made in this run and never committed has nothing on disk that a crash could need
    // put back: its files were made without a sync. Its journal undoes a failed change now,
    // unsynced; the commit syncs the two files and the directory.
    if (state_of(j->store)->never_committed) {
        j->unsynced = false;
        return 1;
    }
    if (j->jnl < 0 || file_sync(j->jnl) != 1) return -1;
    if (!j->dir_synced && file_sync_directory(j->directory) != 1) return -1;
    j->unsynced = false;
    j->dir_synced = true;
    ++j->syncs;
    return 1;
}

// ---- The file layer's write guard -----------------------------------------

// A store that may not be written refuses the write before anything of the
// transaction begins.
bool refused(journal* j) {
    if (j->refusal == 0) return false;
    if (j->refusal_errno != 0) file_note_error(j->refusal_errno);
    j->failed = true;
    return true;
}

int guard_before_write(int fh, int64_t offset, size_t count) {
    int kind = 0;
    journal* j = owner(fh, &kind);
    if (j == nullptr || j->restoring) return 1;
    if (refused(j)) return -1;
    // After a failure nothing more is written until the transaction is
    // rolled back: the journal may not hold what the write would overwrite.
    if (j->failed || j->broken || begin(j) != 1 || save(j, kind, offset, count, true) != 1 ||
        sync_entries(j) != 1) {
        j->failed = true;
        return -1;
    }
    return 1;
}

void guard_failed_write(int fh) {
    int kind = 0;
    journal* j = owner(fh, &kind);
    if (j != nullptr && !j->restoring) j->failed = true;
}

int guard_expect(int fh, int64_t offset, size_t count) {
    int kind = 0;
    journal* j = owner(fh, &kind);
    if (j == nullptr || j->restoring) return 1;
    if (refused(j)) return -1;
    if (j->failed || j->broken || begin(j) != 1 || save(j, kind, offset, count, false) != 1) {
        j->failed = true;
        return -1;
    }
    return 1;
}

void install_guard() {
    if (engine().write_guard_installed) return;
    file_write_guard guard;
    guard.before_write = guard_before_write;
    guard.failed_write = guard_failed_write;
    guard.expect = guard_expect;
    file_set_write_guard(guard);
    engine().write_guard_installed = true;
}

// ---- Rolling back -----------------------------------------------------------

bool valid_header(const uint8_t* header) {
    return std::memcmp(header, k_magic, sizeof k_magic) == 0 &&
           get_u32(header + k_header_checked) == checksum(0, header, k_header_checked);
}

// Whether a sound header is this table's journal: it names the record file,
// its header is the one the transaction began with, the lengths it gives
// hold at least the files' headers and are no more than the files hold now
// (a transaction only ever lengthens them).
bool binds_to(const uint8_t* header, const std::string& db_path, const int files[2]) {
    char name[k_name_size + 1] = {};
    std::memcpy(name, header + k_name_at, k_name_size);
    uint32_t db_check = 0;
    if (file_name_of(db_path) != name || !db_header_check(files[k_db], &db_check) ||
        db_check != get_u32(header + k_db_header_check_at)) {
        return false;
    }
    int64_t db_length = get_i64(header + 12);
    int64_t idx_length = get_i64(header + 20);
    int64_t db_now = file_size(files[k_db]);
    if (db_length < 4 || db_now < db_length) return false;
    if (idx_length != 0 && idx_length < k_idx_header_fields) return false;
    return files[k_idx] < 0 || idx_length <= file_size(files[k_idx]);
}

// Writes every sound entry of the journal file back, cuts both files to
// their old lengths and syncs them. false when a write, cut or sync failed.
bool put_back_entries(int jfd, const uint8_t* header, const int files[2]) {
    uint32_t salt = get_u32(header + 8);
    int64_t lengths[2] = {get_i64(header + 12), get_i64(header + 20)};
    int64_t at = k_header_size;
    std::vector<uint8_t> bytes;
    for (;;) {
        uint8_t head[k_entry_head];
        if (file_read_at(jfd, at, head, k_entry_head) != k_entry_head) break;
        uint32_t kind = get_u32(head);
        int64_t offset = get_i64(head + 4);
        uint32_t count = get_u32(head + 12);
        // An entry only ever holds bytes that existed when the transaction
        // began; anything else is not one of this journal's.
        if (kind > k_idx || offset < 0 || count > k_max_entry ||
            offset + static_cast<int64_t>(count) > lengths[kind]) {
            break;
        }
        bytes.resize(count + 4);
        if (file_read_at(jfd, at + k_entry_head, bytes.data(), bytes.size()) !=
            static_cast<long>(bytes.size())) {
            break;
        }
        if (get_u32(bytes.data() + count) != entry_checksum(salt, head, bytes.data(), count)) break;
        if (files[kind] >= 0 &&
            file_write_at(files[kind], offset, bytes.data(), count) != static_cast<long>(count)) {
            return false;
        }
        at += k_entry_head + static_cast<int64_t>(count) + 4;
    }
    for (int k : {k_db, k_idx}) {
        if (files[k] < 0) continue;
        if (file_truncate(files[k], lengths[k]) != 1) return false;
        if (file_sync(files[k]) != 1) return false;
    }
    return true;
}

// A file in the journal's place that is not this table's journal is set
// aside, never obeyed: renamed to <TABLE>.JNL.BAD (replacing an older one).
int set_aside(const std::string& path) {
    if (file_rename(path, path + ".BAD") != 1) return -1;
    file_sync_directory(directory_of(path));
    engine().pending_warning.code = store_warn_journal_set_aside;
    engine().pending_warning.file = path + ".BAD";
    return 1;
}

enum class journal_kind { absent, torn, foreign, ours };

// What the file at path is, its header read into header.
journal_kind examine(const std::string& path, const std::string& db_path, const int files[2],
                     uint8_t* header, int* jfd) {
    *jfd = -1;
    if (!present(path)) return journal_kind::absent;
    int fd = file_open(path, file_open_mode::read_only_no_link);
    if (fd < 0) {
        int why = file_last_error();
        return why == ELOOP || why == k_not_regular_file ? journal_kind::foreign
                                                         : journal_kind::ours;
    }
    long got = file_read_at(fd, 0, header, k_header_size);
    *jfd = fd;
    if (got == k_header_size && valid_header(header)) {
        return binds_to(header, db_path, files) ? journal_kind::ours : journal_kind::foreign;
    }
    // The header is written whole and synced before anything else: a journal
    // that was never synced holds a prefix of ours, or zeros.
    bool prefix = got >= 0;
    for (long i = 0; prefix && i < got; ++i)
        prefix = header[i] == 0 || (i < 8 && header[i] == static_cast<uint8_t>(k_magic[i]));
    bool ours_begun = got >= 8 && std::memcmp(header, k_magic, sizeof k_magic) == 0;
    return prefix || ours_begun ? journal_kind::torn : journal_kind::foreign;
}

// Rolls the journal at path back into the files (handles, -1 for a missing
// one) and deletes it; a torn journal is only deleted, a foreign one set
// aside. 1, or -1 when the journal could not be read or put back (it then
// stays).
int roll_back_journal(const std::string& path, const std::string& db_path, const int files[2]) {
    uint8_t header[k_header_size];
    int jfd = -1;
    journal_kind kind = examine(path, db_path, files, header, &jfd);
    if (kind == journal_kind::absent) return 1;
    if (kind == journal_kind::foreign) {
        if (jfd >= 0) file_close(jfd);
        return set_aside(path);
    }
    if (jfd < 0) return -1;
    bool put_back = kind == journal_kind::torn || put_back_entries(jfd, header, files);
    file_close(jfd);
    if (!put_back) return -1;
    if (file_remove(path) != 1) return -1;
    file_sync_directory(directory_of(path));
    return 1;
}

// What the store holds in memory of its files after they were put back: the
// cached index blocks and header, the writes held back, the record file's
// length and cached pages, every cursor.
void forget_changes(store_handle* store) {
    if (store->idx_cursor) tree_discard_changes(store->idx_cursor);
    store_state* state = state_of(store);
    record_pages_drop_held(store);
    int64_t size = file_size(store->db_file);
    if (size >= 0) state->db_size = size;
    // The file was cut back: the view stays sound only while the length the
    // store knows is no more than the file's, so without a length reads go
    // to the file from now on.
    if (size < 0) {
        record_pages_release(store);
        state->view_refused = true;
    }
    state->file_serial = record_pages_new_serial();
    state->last_page_read = -2;
    state->may_have_free_chunks = true;
    for (index_handle* i = store->indexes; i; i = i->next) {
        i->state = -2;
        i->phys_position = 0;
        i->mark_state = 0;
    }
}

void end_transaction(journal* j) {
    close_journal_file(j);
    lock_end_change(j->files[k_db]);
    j->active = false;
    j->saved[k_db].clear();
    j->saved[k_idx].clear();
    j->syncs = 0;
    j->unsynced = false;
    j->failed = false;
}

int roll_back(journal* j) {
    int result = 1;
    if (j->active) {
        close_journal_file(j);
        j->restoring = true;
        result = roll_back_journal(j->path, j->store->db_path, j->files);
        j->restoring = false;
    }
    end_transaction(j);
    // Even when the files could not be put back, nothing of the failed
    // transaction stays in memory to be written later.
    forget_changes(j->store);
    j->broken = result != 1;
    // A broken journal keeps its file for the next open to roll back.
    if (j->broken) j->active = true;
    return result;
}

void follow(journal* j, int kind, int fh) {
    auto it = engine().journal_of_file.find(j->files[kind]);
    if (it != engine().journal_of_file.end() && it->second == j) engine().journal_of_file.erase(it);
    j->files[kind] = fh;
    if (fh >= 0) engine().journal_of_file[fh] = j;
}

}  // namespace

std::string journal_path(const std::string& db_path) {
    size_t slash = db_path.rfind('/');
    size_t dot = db_path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return db_path + ".JNL";
    }
    return db_path.substr(0, dot) + ".JNL";
}

void journal_discard(const std::string& db_path) {
    std::string path = journal_path(db_path);
    if (present(path)) file_remove(path);
}

int journal_recover(const std::string& db_path, const std::string& idx_path, int db_file) {
    std::string path = journal_path(db_path);
    if (!present(path)) return 1;
    file_id idx = file_open(idx_path, file_open_mode::read_write);
    const int files[2] = {db_file, idx};
    int result = roll_back_journal(path, db_path, files);
    if (idx >= 0) file_close(idx);
    return result;
}

bool journal_present(const std::string& db_path) {
    return present(journal_path(db_path));
}

int journal_recover_closed(const std::string& db_path, const std::string& idx_path) {
    if (!present(journal_path(db_path))) return 1;
    file_id db = file_open(db_path, file_open_mode::read_write);
    if (db < 0) return 0;
    if (file_lock(db) != 1) {
        file_close(db);
        return 0;
    }
    int result = journal_recover(db_path, idx_path, db);
    file_close(db);
    return result;
}

void journal_attach(store_handle* store) {
    install_guard();
    auto* j = new journal;
    j->store = store;
    j->path = journal_path(store->db_path);
    j->directory = directory_of(store->db_path);
    state_of(store)->rollback_journal = j;
    follow(j, k_db, store->db_file);
    journal_index_changed(store);
}

void journal_index_changed(store_handle* store) {
    journal* j = state_of(store)->rollback_journal;
    if (j == nullptr) return;
    int fh = store->idx_cursor ? tree_file_handle(store->idx_cursor) : -1;
    follow(j, k_idx, fh);
    uint8_t two[2];
    if (fh >= 0 && file_read_at(fh, 0, two, 2) == 2) {
        int size = two[0] | (two[1] << 8);
        if (size > 0) j->idx_block = size;
    }
}

void journal_refuse_writes(store_handle* store, int16_t code, int error) {
    journal* j = state_of(store)->rollback_journal;
    if (j == nullptr) return;
    j->refusal = code;
    j->refusal_errno = error;
}

void journal_index_renewed(store_handle* store) {
    journal* j = state_of(store)->rollback_journal;
    if (j != nullptr && j->refusal == store_err_damaged) j->refusal = 0;
}

void journal_detach(store_handle* store) {
    journal* j = state_of(store)->rollback_journal;
    if (j == nullptr) return;
    follow(j, k_db, -1);
    follow(j, k_idx, -1);
    close_journal_file(j);
    delete j;
    state_of(store)->rollback_journal = nullptr;
}

int journal_commit(store_handle* store) {
    journal* j = state_of(store)->rollback_journal;
    if (j == nullptr) return 1;
    if (j->failed || j->broken) return journal_settle(store, -1);
    if (!j->active) return 1;
    bool synced = sync_entries(j) == 1 &&
                  (j->files[k_idx] < 0 || file_sync(j->files[k_idx]) == 1) &&
                  file_sync(j->files[k_db]) == 1;
    close_journal_file(j);
    if (!synced || file_remove(j->path) != 1) {
        roll_back(j);
        return fail(j->broken ? store_err_journal : store_err_record_file);
    }
    end_transaction(j);
    // The deletion was the commit point: the change stands. A directory that
    // cannot be synced now may bring the journal back after a power loss,
    // which would undo the change; the caller is told, not failed.
    if (file_sync_directory(j->directory) != 1) engine().pending_warning.code = store_warn_unsynced;
    return 1;
}

bool journal_in_transaction(store_handle* store) {
    journal* j = state_of(store)->rollback_journal;
    return j != nullptr && j->active;
}

int journal_roll_back(store_handle* store) {
    journal* j = state_of(store)->rollback_journal;
    if (j == nullptr) return 1;
    return roll_back(j) == 1 ? 1 : fail(store_err_journal);
}

int journal_settle(store_handle* store, int result) {
    journal* j = state_of(store)->rollback_journal;
    if (j == nullptr || (!j->failed && !j->broken)) return result;
    int16_t code = engine().last_error != 0 ? engine().last_error : int16_t{store_err_record_file};
    if (j->refusal != 0) code = j->refusal;
    if (roll_back(j) != 1) code = store_err_journal;
    return fail(code);
}

}  // namespace store_detail

}  // namespace marlune
