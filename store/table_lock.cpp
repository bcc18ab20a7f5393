#include "store/table_lock.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include "store/engine.h"
#include "store/journal.h"

namespace marlune {

namespace store_detail {

namespace {

constexpr int64_t k_data_byte = 0;
constexpr int64_t k_writer_byte = 1;
constexpr int64_t k_program_byte = 2;
// How long a waiting handle lets the other go on between two tries.
constexpr auto k_retry_pause = std::chrono::milliseconds(5);
// How often an open starts again because the table's files were renamed
// between its open and its lock; each swap costs one.
constexpr int k_max_reopens = 8;

bool take(file_id fh, int64_t byte, file_lock_kind kind) {
    return file_lock_range(fh, byte, 1, kind) == 1;
}

// Whether the last refusal was another handle's lock (not a failure).
bool refused_by_a_lock() {
    return file_last_error() == EAGAIN || file_last_error() == EACCES;
}

// Tries to take data in that kind until the wait runs out.
lock_outcome take_data_waiting(file_id fh, file_lock_kind kind) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(engine().lock_wait_ms);
    for (;;) {
        if (take(fh, k_data_byte, kind)) return lock_outcome::taken;
        if (!refused_by_a_lock()) return lock_outcome::failed;
        if (std::chrono::steady_clock::now() >= deadline) return lock_outcome::busy;
        std::this_thread::sleep_for(k_retry_pause);
    }
}

bool journal_left(const std::string& db_path) {
    return journal_present(db_path);
}

}  // namespace

void set_lock_wait(int milliseconds) {
    engine().lock_wait_ms = milliseconds;
}

void set_table_role(store_role role) {
    engine().role = role;
}

store_role current_table_role() {
    return engine().role;
}

lock_outcome lock_for_writing(file_id fh, bool journalled) {
    if (file_lock_shared(fh) != 1) return lock_outcome::writer_elsewhere;
    if (!take(fh, k_writer_byte, file_lock_kind::exclusive)) {
        if (!refused_by_a_lock()) return lock_outcome::failed;
        return take(fh, k_program_byte, file_lock_kind::shared) ? lock_outcome::writer_elsewhere
                                                                : lock_outcome::program_elsewhere;
    }
    if (engine().role == store_role::program &&
        !take(fh, k_program_byte, file_lock_kind::exclusive))
        return lock_outcome::failed;
    // Without a journal every write is final at once: no reader may look on.
    const lock_outcome data = journalled ? take_data_waiting(fh, file_lock_kind::shared)
                              : take(fh, k_data_byte, file_lock_kind::exclusive)
                                  ? lock_outcome::taken
                                  : lock_outcome::busy;
    if (data != lock_outcome::taken) return data;
    engine().locks[fh] = handle_locks{true, journalled, !journalled};
    return lock_outcome::taken;
}

lock_outcome lock_for_reading(file_id fh) {
    if (file_lock_shared(fh) != 1) return lock_outcome::writer_elsewhere;
    const lock_outcome data = take_data_waiting(fh, file_lock_kind::shared);
    if (data == lock_outcome::taken) engine().locks[fh] = handle_locks{};
    return data;
}

file_id open_for_reading(const std::string& db_path, const std::string& idx_path,
                         lock_outcome* outcome) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(engine().lock_wait_ms);
    int renamed_under_us = 0;
    for (;;) {
        file_id fh = file_open(db_path, file_open_mode::read_only);
        if (fh < 0) {
            *outcome = lock_outcome::failed;
            return -1;
        }
        *outcome = lock_for_reading(fh);
        if (*outcome != lock_outcome::taken) {
            file_close(fh);
            return -1;
        }
        if (!file_still_named(fh, db_path) && ++renamed_under_us <= k_max_reopens) {
            // The table's files were swapped between the open and the lock: the
            // lock holds the old record file, which no longer is the table's.
            lock_forget(fh);
            file_close(fh);
            continue;
        }
        if (!journal_left(db_path)) return fh;
        // Left by a writer that died: rolled back by whoever gets data
        // exclusive first, this reader or the table's next writer.
        lock_forget(fh);
        file_close(fh);
        const int recovered = journal_recover_closed(db_path, idx_path);
        if (recovered < 0) {
            *outcome = lock_outcome::failed;
            return -1;
        }
        if (recovered == 0 && std::chrono::steady_clock::now() >= deadline) {
            *outcome = lock_outcome::busy;
            return -1;
        }
        if (recovered == 0) std::this_thread::sleep_for(k_retry_pause);
    }
}

int lock_begin_change(file_id fh) {
    auto it = engine().locks.find(fh);
    if (it == engine().locks.end() || !it->second.writer) return -1;
    if (it->second.data_exclusive) return 1;
    if (take_data_waiting(fh, file_lock_kind::exclusive) != lock_outcome::taken) return -1;
    it->second.data_exclusive = true;
    return 1;
}

void lock_end_change(file_id fh) {
    auto it = engine().locks.find(fh);
    if (it == engine().locks.end() || !it->second.journalled || !it->second.data_exclusive) return;
    // Exclusive becomes shared in one step: no other writer can come
    // between, and readers waiting get in now.
    if (take(fh, k_data_byte, file_lock_kind::shared)) it->second.data_exclusive = false;
}

void lock_forget(file_id fh) {
    engine().locks.erase(fh);
}

bool held_by_the_program(const std::string& db_path) {
    file_id probe = file_open(db_path, file_open_mode::read_only);
    if (probe < 0) return false;
    const bool held = !take(probe, k_program_byte, file_lock_kind::shared);
    file_close(probe);
    return held;
}

}  // namespace store_detail

}  // namespace marlune
