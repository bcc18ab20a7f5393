#include "store/record_pages.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>

#include "store/engine.h"
#include "store/file_io.h"
#include "store/store.h"
#include "store/store_internal.h"

namespace marlune {

namespace store_detail {

namespace {

constexpr int64_t k_page_size = 4096;

struct page_slot {
    uint64_t serial = 0;  // 0: empty
    int64_t page = 0;     // page number in the file
    long valid = 0;       // bytes of the page that are the file's
};

}  // namespace

struct page_table {
    size_t count = 0;
    // Made on the first read that asks for a page: a run whose reads all go
    // through views never touches this memory. Left empty when the memory
    // cannot be had; reads then go to the file as asked.
    std::unique_ptr<page_slot[]> slots;
    std::unique_ptr<uint8_t[]> bytes;  // count pages
    bool refused = false;

    uint8_t* page_bytes(size_t index) { return bytes.get() + index * k_page_size; }
    // A file up to this size has its pages cached on any read. In a larger
    // one records read in no order rarely meet a cached page again, and
    // filling a page for each costs more than reading the record alone, so
    // only reads that go on from the page read last (a walk in file order)
    // fill pages there.
    int64_t cache_any_page_up_to() const { return 4 * static_cast<int64_t>(count) * k_page_size; }
};

void part_release::operator()(page_table* part) const {
    delete part;
}

namespace {

// The record file's length on disk: db_size less the appends held in memory.
int64_t file_end(const store_state* store) {
    return store->held.empty() ? store->db_size : store->held_from;
}

size_t slot_of(uint64_t serial, int64_t page) {
    uint64_t h =
        static_cast<uint64_t>(page) * 0x9E3779B97F4A7C15ull ^ serial * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>((h >> 32) % engine().pages->count);
}

// The pages the longest chunk (a length word and 32767 bytes) can reach past
// the page it starts on.
constexpr int64_t k_chunk_pages = (2 + 32767 + k_page_size - 1) / k_page_size;

// page_bytes' answer for a page that is better not cached.
constexpr long k_read_directly = -2;

// The page's bytes, from the cache or read from the file: how many of them
// there are (short at the end of the file, or when the read came back short),
// -1 when the read failed, k_read_directly. A page read short is used for this
// call only.
bool pages_made() {
    page_table& table = *engine().pages;
    if (table.slots) return true;
    if (table.refused) return false;
    table.slots.reset(new (std::nothrow) page_slot[table.count]);
    table.bytes.reset(new (std::nothrow) uint8_t[table.count * static_cast<size_t>(k_page_size)]);
    if (table.slots && table.bytes) return true;
    table.slots.reset();
    table.bytes.reset();
    table.refused = true;
    return false;
}

long page_bytes(store_state* store, int64_t page, const uint8_t** bytes) {
    if (!engine().pages || !pages_made()) return k_read_directly;
    size_t index = slot_of(store->file_serial, page);
    page_slot* slot = &engine().pages->slots[index];
    *bytes = engine().pages->page_bytes(index);
    if (slot->serial == store->file_serial && slot->page == page) {
        ++engine().page_counts.hits;
        return slot->valid;
    }
    int64_t start = page * k_page_size;
    // A walk in file order goes on forward by at most one chunk at a time.
    bool in_order = page >= store->last_page_read && page <= store->last_page_read + k_chunk_pages;
    store->last_page_read = page;
    if (store->db_size > engine().pages->cache_any_page_up_to() && !in_order)
        return k_read_directly;
    slot->serial = 0;
    long got = file_read_at(store->db_file, start, engine().pages->page_bytes(index), k_page_size);
    bool whole = got == k_page_size || (got > 0 && start + got >= file_end(store));
    if (whole) {
        slot->serial = store->file_serial;
        slot->page = page;
        slot->valid = got;
        ++engine().page_counts.fills;
    }
    return got;
}

void drop_pages(const store_state* store, int64_t offset, size_t count) {
    if (!engine().pages || !engine().pages->slots || count == 0) return;
    int64_t last = (offset + static_cast<int64_t>(count) - 1) / k_page_size;
    for (int64_t page = offset / k_page_size; page <= last; ++page) {
        page_slot& slot = engine().pages->slots[slot_of(store->file_serial, page)];
        if (slot.serial == store->file_serial && slot.page == page) slot.serial = 0;
    }
}

// Room for the file to grow in before the view is made again: half as much
// again as it holds, and at least 1 MiB, in whole pages.
size_t view_length_for(int64_t size) {
    int64_t want = size + size / 2 + (int64_t{1} << 20);
    return static_cast<size_t>((want + k_page_size - 1) / k_page_size * k_page_size);
}

void give_back_view(store_state* store) {
    file_unmap(store->view, static_cast<size_t>(store->view_length));
    store->view = nullptr;
    store->view_length = 0;
}

// Whether the view covers the file as the store knows it, made (again) when
// the file outgrew it. A refused view is not asked for again.
bool view_covers_file(store_state* store) {
    if (store->view != nullptr && file_end(store) <= store->view_length) return true;
    if (store->view_refused) return false;
    give_back_view(store);
    size_t length = view_length_for(file_end(store));
    store->view = file_map(store->db_file, length);
    if (store->view == nullptr) {
        store->view_refused = true;
        return false;
    }
    store->view_length = static_cast<int64_t>(length);
    return true;
}

}  // namespace

bool record_pages_setup(int64_t bytes) {
    if (engine().pages) return false;
    size_t count = static_cast<size_t>(bytes > 0 ? bytes / k_page_size : 0);
    if (count < k_record_pages_min) count = k_record_pages_min;
    part_ptr<page_table> table(new (std::nothrow) page_table);
    if (!table) return false;
    table->count = count;
    engine().pages = std::move(table);
    return true;
}

void record_pages_shutdown() {
    engine().pages.reset();
}

size_t record_pages_count() {
    return engine().pages ? engine().pages->count : 0;
}

uint64_t record_pages_new_serial() {
    return ++engine().last_file_serial;
}

const uint8_t* record_pages_view(store_handle* handle, int64_t offset, size_t count,
                                 size_t* available) {
    store_state* store = state_of(handle);
    if (store->db_file < 0 || offset < 0 || offset >= store->db_size) return nullptr;
    if (!store->held.empty() && offset >= store->held_from) {
        int64_t left = store->db_size - offset;
        *available = static_cast<int64_t>(count) < left ? count : static_cast<size_t>(left);
        ++engine().page_counts.held;
        return store->held.data() + (offset - store->held_from);
    }
    if (!engine().views || file_faults_injected() || !view_covers_file(store)) return nullptr;
    int64_t left = file_end(store) - offset;
    size_t there = static_cast<int64_t>(count) < left ? count : static_cast<size_t>(left);
    // The file's bytes under a held write are not the store's.
    if (record_pages_held_within(handle, offset, there)) return nullptr;
    *available = there;
    ++engine().page_counts.viewed;
    return store->view + offset;
}

void record_pages_release(store_handle* handle) {
    give_back_view(state_of(handle));
}

void record_pages_set_views(bool on) {
    engine().views = on;
}

namespace {

// Copies the held bytes of [offset, offset + count) to their place in the
// buffer; *in_file is set to how many bytes before them are the file's.
void copy_held(store_state* store, int64_t offset, void* buffer, size_t count, size_t* in_file) {
    *in_file = count;
    int64_t end = offset + static_cast<int64_t>(count);
    if (store->held.empty() || end <= store->held_from) return;
    int64_t from = offset > store->held_from ? offset : store->held_from;
    *in_file = static_cast<size_t>(from - offset);
    int64_t held_end = store->held_from + static_cast<int64_t>(store->held.size());
    if (from >= held_end) return;
    int64_t to = end < held_end ? end : held_end;
    ++engine().page_counts.held;
    std::memcpy(static_cast<uint8_t*>(buffer) + *in_file,
                store->held.data() + (from - store->held_from), static_cast<size_t>(to - from));
}

// How many bytes of [offset, offset + count) are there, the held ones after
// the in_file bytes that read_file gave (got): short when the file's part
// came back short.
long with_held(const store_state* store, int64_t offset, size_t count, size_t in_file, long got) {
    if (store->held.empty() || got < 0 || static_cast<size_t>(got) < in_file) return got;
    int64_t end = offset + static_cast<int64_t>(count);
    if (end > store->db_size) end = store->db_size;
    return end > offset ? static_cast<long>(end - offset) : got;
}

long read_through_pages(store_state* store, int64_t offset, void* buffer, size_t count);
void lay_runs_over(store_state* store, int64_t offset, void* buffer, size_t count);

}  // namespace

long record_pages_read(store_handle* handle, int64_t offset, void* buffer, size_t count) {
    store_state* store = state_of(handle);
    if (store->db_file < 0 || offset < 0) return -1;
    size_t in_file = count;
    copy_held(store, offset, buffer, count, &in_file);
    long got = in_file > 0 ? read_through_pages(store, offset, buffer, in_file) : 0;
    if (got > 0) lay_runs_over(store, offset, buffer, static_cast<size_t>(got));
    return with_held(store, offset, count, in_file, got);
}

long record_pages_read_file(store_handle* handle, int64_t offset, void* buffer, size_t count) {
    store_state* store = state_of(handle);
    if (store->db_file < 0 || offset < 0) return -1;
    size_t in_file = count;
    copy_held(store, offset, buffer, count, &in_file);
    long got = in_file > 0 ? file_read_at(store->db_file, offset, buffer, in_file) : 0;
    if (got > 0) lay_runs_over(store, offset, buffer, static_cast<size_t>(got));
    return with_held(store, offset, count, in_file, got);
}

namespace {

long read_through_pages(store_state* store, int64_t offset, void* buffer, size_t count) {
    store_handle* handle = store;
    size_t available = 0;
    if (const uint8_t* bytes = record_pages_view(handle, offset, count, &available)) {
        std::memcpy(buffer, bytes, available);
        return static_cast<long>(available);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        int64_t at = offset + static_cast<int64_t>(done);
        int64_t page = at / k_page_size;
        long in_page = static_cast<long>(at - page * k_page_size);
        const uint8_t* bytes = nullptr;
        long valid = page_bytes(store, page, &bytes);
        if (valid == k_read_directly) {
            // Not worth caching: the rest is read as asked.
            ++engine().page_counts.direct;
            long got = file_read_at(store->db_file, at, out + done, count - done);
            if (got < 0) return done > 0 ? static_cast<long>(done) : -1;
            return static_cast<long>(done) + got;
        }
        if (valid < 0) return done > 0 ? static_cast<long>(done) : -1;
        if (in_page >= valid) break;  // the end of the file, or a short read
        size_t take = static_cast<size_t>(valid - in_page);
        if (take > count - done) take = count - done;
        std::memcpy(out + done, bytes + in_page, take);
        done += take;
        if (valid < k_page_size) break;
    }
    return static_cast<long>(done);
}

long write_to_file(store_state* store, int64_t offset, const void* buffer, size_t count) {
    long written = file_write_at(store->db_file, offset, buffer, count);
    drop_pages(store, offset, count);
    return written;
}

// Whether the write goes to the appends held in memory: it begins at the end
// of the file as the store knows it, or inside the run already held.
bool held_write(const store_state* store, int64_t offset) {
    if (store->held.empty()) return offset == store->db_size;
    return offset >= store->held_from &&
           offset <= store->held_from + static_cast<int64_t>(store->held.size());
}

using held_run_map = std::map<int64_t, std::vector<uint8_t>>;

int64_t run_end(held_run_map::const_iterator run) {
    return run->first + static_cast<int64_t>(run->second.size());
}

// The first held run that ends after offset (or touches it, with touching).
held_run_map::iterator first_run_from(held_run_map& runs, int64_t offset, bool touching) {
    auto it = runs.upper_bound(offset);
    if (it != runs.begin()) {
        auto before = std::prev(it);
        if (run_end(before) > offset || (touching && run_end(before) == offset)) return before;
    }
    return it;
}

// Holds the write [offset, offset + count) inside the file, merged with the
// runs it overlaps or touches.
void hold_run(store_state* store, int64_t offset, const void* buffer, size_t count) {
    held_run_map& runs = store->held_runs;
    const int64_t end = offset + static_cast<int64_t>(count);
    auto first = first_run_from(runs, offset, true);
    if (first != runs.end() && first->first <= offset && run_end(first) >= end) {
        std::memcpy(first->second.data() + (offset - first->first), buffer, count);
        return;
    }
    int64_t from = offset;
    int64_t to = end;
    auto last = first;
    for (; last != runs.end() && last->first <= end; ++last) {
        from = std::min(from, last->first);
        to = std::max(to, run_end(last));
    }
    std::vector<uint8_t> merged(static_cast<size_t>(to - from));
    for (auto it = first; it != last; ++it) {
        std::memcpy(merged.data() + (it->first - from), it->second.data(), it->second.size());
        store->held_run_bytes -= it->second.size();
    }
    std::memcpy(merged.data() + (offset - from), buffer, count);
    runs.erase(first, last);
    store->held_run_bytes += merged.size();
    runs.emplace(from, std::move(merged));
}

// Lays the held runs over the file's bytes [offset, offset + count) in buffer.
void lay_runs_over(store_state* store, int64_t offset, void* buffer, size_t count) {
    held_run_map& runs = store->held_runs;
    if (runs.empty() || count == 0) return;
    const int64_t end = offset + static_cast<int64_t>(count);
    for (auto it = first_run_from(runs, offset, false); it != runs.end() && it->first < end; ++it) {
        int64_t from = std::max(offset, it->first);
        int64_t to = std::min(end, run_end(it));
        std::memcpy(static_cast<uint8_t*>(buffer) + (from - offset),
                    it->second.data() + (from - it->first), static_cast<size_t>(to - from));
        ++engine().page_counts.held;
    }
}

// The pieces in which the held runs are written: neighbouring runs less than
// k_piece_gap apart share a piece, which takes in the file's bytes between
// them, up to k_piece_most bytes.
constexpr int64_t k_piece_gap = 4096;
constexpr int64_t k_piece_most = 65536;

struct piece {
    held_run_map::iterator first, last;  // the runs [first, last)
    int64_t from = 0, to = 0;
};

piece next_piece(held_run_map& runs, held_run_map::iterator first) {
    piece p{first, first, first->first, run_end(first)};
    for (p.last = std::next(first); p.last != runs.end(); ++p.last) {
        if (p.last->first - p.to >= k_piece_gap || run_end(p.last) - p.from > k_piece_most) break;
        p.to = run_end(p.last);
    }
    return p;
}

}  // namespace

long record_pages_write(store_handle* handle, int64_t offset, const void* buffer, size_t count) {
    store_state* store = state_of(handle);
    if (store->db_file < 0 || offset < 0) return -1;
    if (count == 0) return 0;
    const int64_t end = offset + static_cast<int64_t>(count);
    const bool at_end = held_write(store, offset);
    if (!at_end && end > file_end(store)) {
        // Reaching past the file's end elsewhere: what is held goes first.
        if (record_pages_write_held(store) != 1) return -1;
        return write_to_file(store, offset, buffer, count);
    }
    // The write is the transaction's all the same: the journal begins (and
    // the table is locked) as for a write to the file, or refuses it.
    if (file_expect_write(store->db_file, offset, 0) != 1) return -1;
    if (at_end) {
        if (store->held.empty()) store->held_from = offset;
        auto at = static_cast<size_t>(offset - store->held_from);
        if (store->held.size() < at + count) store->held.resize(at + count);
        std::memcpy(store->held.data() + at, buffer, count);
    } else {
        hold_run(store, offset, buffer, count);
    }
    if (store->held.size() >= k_held_most || store->held_run_bytes >= k_held_most ||
        store->held_runs.size() >= k_held_runs_most) {
        if (record_pages_write_held(store) != 1) return -1;
    }
    return static_cast<long>(count);
}

int record_pages_announce_held(store_handle* handle) {
    store_state* store = state_of(handle);
    held_run_map& runs = store->held_runs;
    for (auto it = runs.begin(); it != runs.end();) {
        piece p = next_piece(runs, it);
        if (file_expect_write(store->db_file, p.from, static_cast<size_t>(p.to - p.from)) != 1) {
            return -1;
        }
        it = p.last;
    }
    return 1;
}

int record_pages_write_held(store_handle* handle) {
    store_state* store = state_of(handle);
    held_run_map& runs = store->held_runs;
    if (record_pages_announce_held(store) != 1) return -1;
    std::vector<uint8_t> bytes;
    while (!runs.empty()) {
        piece p = next_piece(runs, runs.begin());
        auto size = static_cast<size_t>(p.to - p.from);
        bytes.resize(size);
        // The file's own bytes between the runs, then the runs over them.
        if (read_through_pages(store, p.from, bytes.data(), size) != static_cast<long>(size)) {
            return -1;
        }
        lay_runs_over(store, p.from, bytes.data(), size);
        if (write_to_file(store, p.from, bytes.data(), size) != static_cast<long>(size)) return -1;
        for (auto it = p.first; it != p.last; ++it)
            store->held_run_bytes -= it->second.size();
        runs.erase(p.first, p.last);
    }
    if (store->held.empty()) return 1;
    long written = write_to_file(store, store->held_from, store->held.data(), store->held.size());
    if (written != static_cast<long>(store->held.size())) return -1;
    store->held.clear();
    return 1;
}

void record_pages_drop_held(store_handle* handle) {
    store_state* store = state_of(handle);
    store->held.clear();
    store->held.shrink_to_fit();
    store->held_runs.clear();
    store->held_run_bytes = 0;
}

bool record_pages_held_within(store_handle* handle, int64_t offset, size_t count) {
    store_state* store = state_of(handle);
    auto it = first_run_from(store->held_runs, offset, false);
    return it != store->held_runs.end() && it->first < offset + static_cast<int64_t>(count);
}

record_pages_counts record_pages_counters() {
    return engine().page_counts;
}

}  // namespace store_detail

}  // namespace marlune
