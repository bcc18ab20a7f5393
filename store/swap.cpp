#include "store/swap.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/regular_file.h"
#include "store/engine.h"
#include "store/file_io.h"
#include "store/format.h"
#include "store/paths.h"
#include "store/store_internal.h"

namespace marlune {

using namespace store_detail;
using store_format::get_i64;
using store_format::get_u16;
using store_format::get_u32;
using store_format::put_i64;
using store_format::put_u16;
using store_format::put_u32;

namespace {

constexpr char k_magic[8] = {'M', 'R', 'L', 'N', 'S', 'W', 'P', '1'};
constexpr size_t k_most_bytes = 4096;

enum swap_file : int { k_db = 0, k_idx = 1 };

// What a swap record holds: file names in the table's directory.
struct swap_record {
    std::string copy[2];
    std::string backup[2];
    int64_t copy_length[2] = {0, 0};
};

std::string swap_path(const std::string& db_path) {
    size_t dot = db_path.rfind('.');
    return db_path.substr(0, dot) + ".SWP";
}

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether anything has that name (a dangling link too).
bool present(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A plain file name: never a path, never a name that leads elsewhere.
bool plain_name(const std::string& name) {
    return !name.empty() && name.size() < 256 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::vector<uint8_t> encode(const swap_record& r) {
    std::vector<uint8_t> out(k_magic, k_magic + sizeof k_magic);
    for (const std::string* name : {&r.copy[0], &r.copy[1], &r.backup[0], &r.backup[1]}) {
        uint8_t length[2];
        put_u16(length, static_cast<uint16_t>(name->size()));
        out.insert(out.end(), length, length + 2);
        out.insert(out.end(), name->begin(), name->end());
    }
    for (int64_t length : r.copy_length) {
        uint8_t bytes[8];
        put_i64(bytes, length);
        out.insert(out.end(), bytes, bytes + 8);
    }
    uint8_t crc[4];
    put_u32(crc, static_cast<uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size()))));
    out.insert(out.end(), crc, crc + 4);
    return out;
}

enum class parsed { sound, torn, foreign };

parsed decode(const std::vector<uint8_t>& bytes, swap_record* r) {
    size_t n = bytes.size();
    // The record is written whole and synced before anything acts on it: one
    // never synced holds a prefix of ours, or zeros. Anything else is another
    // file that happens to have the name.
    for (size_t i = 0; i < std::min(n, sizeof k_magic); ++i) {
        if (bytes[i] != static_cast<uint8_t>(k_magic[i]) && bytes[i] != 0) return parsed::foreign;
    }
    if (n < sizeof k_magic + 4 || std::memcmp(bytes.data(), k_magic, sizeof k_magic) != 0) {
        return parsed::torn;
    }
    uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(n - 4)));
    if (crc != get_u32(bytes.data() + n - 4)) return parsed::torn;
    size_t at = sizeof k_magic;
    for (std::string* name : {&r->copy[0], &r->copy[1], &r->backup[0], &r->backup[1]}) {
        if (at + 2 > n - 4) return parsed::foreign;
        size_t length = get_u16(bytes.data() + at);
        at += 2;
        if (at + length > n - 4) return parsed::foreign;
        name->assign(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
        if (!plain_name(*name)) return parsed::foreign;
    }
    if (at + 16 != n - 4) return parsed::foreign;
    r->copy_length[0] = get_i64(bytes.data() + at);
    r->copy_length[1] = get_i64(bytes.data() + at + 8);
    return parsed::sound;
}

// Holds the record files of the table and of the copy locked (those that
// are there) while names change beneath them.
struct locked_pair {
    file_id handles[2] = {-1, -1};
    bool held = true;
    locked_pair(const std::string& a, const std::string& b) {
        const std::string* paths[2] = {&a, &b};
        for (int i = 0; i < 2 && held; ++i) {
            if (!present(*paths[i])) continue;
            handles[i] = file_open(*paths[i], file_open_mode::read_write);
            held = handles[i] >= 0 && file_lock(handles[i]) == 1;
        }
    }
    ~locked_pair() {
        for (file_id h : handles)
            if (h >= 0) file_close(h);
    }
    locked_pair(const locked_pair&) = delete;
    locked_pair& operator=(const locked_pair&) = delete;
};

// The table's file becomes the backup's, replacing it; a second name first
// where the file system has links, so that the table's name never stands
// empty. Done again after a crash, it finds the step done.
bool keep_as_backup(const std::string& table, const std::string& backup) {
    if (!present(table) || same_file(table, backup)) return true;
    std::string second = backup + ".NEW";
    if (present(second)) file_remove(second);
    if (file_link(table, second) == 1) return file_rename(second, backup) == 1;
    int why = file_last_error();
    if (why != EPERM && why != ENOTSUP && why != EXDEV && why != EMLINK) return false;
    // Without links the table's file is away for a moment; every open
    // finishes the swap before it looks.
    return file_rename(table, backup) == 1;
}

struct swap_names {
    std::string table[2];
    std::string copy[2];
    std::string backup[2];
    std::string record;
    std::string directory;
};

swap_names names_of(const table_paths& table, const swap_record& r) {
    swap_names n;
    n.directory = directory_of(table.db_path);
    n.table[k_db] = table.db_path;
    n.table[k_idx] = table.idx_path;
    for (int k : {k_db, k_idx}) {
        n.copy[k] = n.directory + "/" + r.copy[k];
        n.backup[k] = n.directory + "/" + r.backup[k];
    }
    n.record = swap_path(table.db_path);
    return n;
}

// Ends a swap whose files are all in place: the names made durable, then
// the record deleted. 1, or -1 when the directory could not be synced (the
// record stays for the next open).
int close_record(const swap_names& n) {
    if (file_sync_directory(n.directory) != 1) return -1;
    for (const std::string& backup : n.backup) {
        if (present(backup + ".NEW")) file_remove(backup + ".NEW");
    }
    if (file_remove(n.record) != 1) return -1;
    // A record that comes back after a power loss finds the swap done.
    if (file_sync_directory(n.directory) != 1) engine().pending_warning.code = store_warn_unsynced;
    return 1;
}

// Does what the record asks from wherever an earlier attempt stopped.
int roll_forward(const swap_names& n) {
    for (int k : {k_db, k_idx}) {
        if (!present(n.copy[k])) continue;
        if (!keep_as_backup(n.table[k], n.backup[k])) return -1;
        if (file_rename(n.copy[k], n.table[k]) != 1) return -1;
    }
    return close_record(n);
}

int64_t length_of(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

enum class swap_state { whole, other_copy, unfinishable };

// Where the copy the record names stands. The record file moves first, so
// while it is in the copy's name nothing has moved: the copy must have the
// lengths the record gives, or it is another copy (the swap never began).
// Once it has moved, the index file that has not must still be the one.
swap_state copy_state(const swap_names& n, const swap_record& r) {
    if (present(n.copy[k_db])) {
        bool same = length_of(n.copy[k_db]) == r.copy_length[k_db] &&
                    length_of(n.copy[k_idx]) == r.copy_length[k_idx];
        return same ? swap_state::whole : swap_state::other_copy;
    }
    if (!present(n.copy[k_idx]) || length_of(n.copy[k_idx]) == r.copy_length[k_idx]) {
        return swap_state::whole;
    }
    return swap_state::unfinishable;
}

bool read_record(const std::string& path, std::vector<uint8_t>* bytes, int* error) {
    file_id fh = file_open(path, file_open_mode::read_only_no_link);
    if (fh < 0) {
        *error = file_last_error();
        return false;
    }
    int64_t size = file_size(fh);
    bool ok = size >= 0;
    bytes->assign(static_cast<size_t>(ok ? std::min<int64_t>(size, k_most_bytes) : 0), 0);
    ok =
        ok && file_read_at(fh, 0, bytes->data(), bytes->size()) == static_cast<long>(bytes->size());
    *error = ok ? 0 : file_last_error();
    file_close(fh);
    return ok;
}

void set_aside(const std::string& path) {
    file_rename(path, path + ".BAD");
    engine().pending_warning.code = store_warn_swap_set_aside;
    engine().pending_warning.file = path + ".BAD";
}

}  // namespace

namespace store_detail {

int swap_recover(const table_paths& table) {
    std::string path = swap_path(table.db_path);
    if (!present(path)) return 1;
    std::vector<uint8_t> bytes;
    int error = 0;
    if (!read_record(path, &bytes, &error)) {
        // A link or something that is no file in the record's place is
        // not a record of ours.
        if (error == ELOOP || error == k_not_regular_file) {
            set_aside(path);
            return 1;
        }
        return fail(store_err_journal);
    }
    swap_record r;
    parsed p = decode(bytes, &r);
    if (p == parsed::foreign) {
        set_aside(path);
        return 1;
    }
    swap_names n = names_of(table, r);
    if (p == parsed::torn) {
        // Never synced, so never acted on; the copy it came with is the
        // optimise's leftover, which the table layer removes.
        return file_remove(path) == 1 ? 1 : fail(store_err_journal);
    }
    locked_pair hold(table.db_path, n.copy[k_db]);
    if (!hold.held) return 0;
    switch (copy_state(n, r)) {
        case swap_state::whole:
            return roll_forward(n) == 1 ? 1 : fail(store_err_journal);
        case swap_state::other_copy:
            // Nothing was renamed: the table stays as it is.
            return file_remove(path) == 1 ? 1 : fail(store_err_journal);
        case swap_state::unfinishable:
            break;
    }
    return fail(store_err_journal);
}

}  // namespace store_detail

namespace {

// Makes a closed file's bytes durable.
bool sync_file(const std::string& path, file_id held) {
    if (held >= 0) return file_sync(held) == 1;
    file_id fh = file_open(path, file_open_mode::read_only);
    if (fh < 0) return false;
    bool ok = file_sync(fh) == 1;
    file_close(fh);
    return ok;
}

bool write_record(const std::string& path, const std::vector<uint8_t>& bytes,
                  const std::string& directory) {
    file_id fh = file_open(path, file_open_mode::create_new);
    if (fh < 0) return false;
    bool ok = file_write_at(fh, 0, bytes.data(), bytes.size()) == static_cast<long>(bytes.size()) &&
              file_sync(fh) == 1;
    ok = file_close(fh) == 1 && ok;
    ok = ok && file_sync_directory(directory) == 1;
    if (!ok) file_remove(path);
    return ok;
}

}  // namespace

int store_detail::swap_in(const std::string& table, const std::string& copy,
                          const std::string& backup) {
    engine().last_error = 0;
    table_paths t, c, b;
    if (!make_table_paths(table, &t) || !make_table_paths(copy, &c) ||
        !make_table_paths(backup, &b) || directory_of(c.db_path) != directory_of(t.db_path) ||
        directory_of(b.db_path) != directory_of(t.db_path)) {
        return fail(store_err_bad_path);
    }
    int recovered = swap_recover(t);
    if (recovered != 1) return recovered == 0 ? fail(store_err_already_open) : -1;
    swap_record r;
    r.copy[k_db] = file_name_of(c.db_path);
    r.copy[k_idx] = file_name_of(c.idx_path);
    r.backup[k_db] = file_name_of(b.db_path);
    r.backup[k_idx] = file_name_of(b.idx_path);
    swap_names n = names_of(t, r);
    {
        locked_pair hold(t.db_path, c.db_path);
        if (!hold.held || hold.handles[1] < 0) {
            return fail(hold.held ? store_err_open_record_file : store_err_already_open);
        }
        for (int k : {k_db, k_idx}) {
            r.copy_length[k] = length_of(n.copy[k]);
            if (r.copy_length[k] < 0) return fail(store_err_open_record_file);
        }
        if (!sync_file(c.db_path, hold.handles[1]) || !sync_file(c.idx_path, -1)) {
            return fail(store_err_record_file);
        }
        if (!write_record(n.record, encode(r), n.directory)) return fail(store_err_record_file);
        // From here on the swap is made: what this call cannot finish, the
        // next open does.
        if (roll_forward(n) != 1) return fail(store_err_journal);
    }
    return 1;
}

}  // namespace marlune
