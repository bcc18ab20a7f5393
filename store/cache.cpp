#include "store/cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/engine.h"
#include "store/file_io.h"
#include "store/format.h"

namespace marlune {

namespace store_detail {

namespace {
struct buffer;
}

struct cache_file {
    file_id handle = -1;
    int block_size = 0;
    uint32_t id = 0;  // never reused, unlike file handles
    // The buffers that hold blocks of this file, so that flushing or
    // unregistering one file does not visit every buffer of a large cache.
    buffer* held = nullptr;
    // The buffer of each block below k_direct_blocks (null when the block is
    // not held), so that the lookup of a block is one step; blocks above it
    // are found through the cache's table.
    std::vector<buffer*> by_block;
};

namespace {

constexpr int k_default_count = 5;
// Block numbers the per-file list covers: 2^20 blocks (a gigabyte of 1024-byte
// blocks), so that a damaged link far out makes no huge list.
constexpr int32_t k_direct_blocks = int32_t{1} << 20;
constexpr int k_min_count = 4;
constexpr int k_min_size = 26;

struct buffer {
    buffer* toward_mru = nullptr;
    buffer* toward_lru = nullptr;
    int pins = 0;
    uint32_t file = 0;  // 0: empty
    int32_t block = -1;
    int length = 0;
    bool dirty = false;
    // The bytes are known to be a node as the tree's encoding lays it out
    // (cache_layout); false whenever they were read or changed otherwise.
    bool packed = false;
    uint8_t* data = nullptr;
    // Membership in owner->held; owner is null when the buffer is empty or
    // its file was unregistered while the buffer was pinned.
    cache_file* owner = nullptr;
    buffer* next_of_file = nullptr;
    buffer* prev_of_file = nullptr;
};

uint64_t key_of(uint32_t file, int32_t block) {
    return (static_cast<uint64_t>(file) << 32) | static_cast<uint32_t>(block);
}

struct free_bytes {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
};

}  // namespace

// The buffers are made as they are first needed, up to limit: a run touches
// only the memory of the blocks it uses. Their bytes are reserved at once as
// one zeroed area, which the system backs with memory only where it is
// written; buffers[i] always owns the i-th block of it.
struct cache_state {
    int size = 0;
    size_t limit = 0;
    std::vector<buffer> buffers;  // room for limit made at set-up, never moved
    std::unique_ptr<uint8_t[], free_bytes> bytes;
    buffer* lru = nullptr;
    buffer* mru = nullptr;
    std::unordered_map<uint64_t, buffer*> held;
    std::unordered_map<uint32_t, cache_file*> files;
    std::unordered_set<const cache_file*> registered;  // the values of files
    uint32_t next_id = 1;
    // The file valid() found registered last, so that the calls of one
    // operation on one file look it up once; cleared when it is unregistered.
    const cache_file* last_valid = nullptr;
};

void part_release::operator()(cache_state* part) const {
    delete part;
}

namespace {

void unlink(buffer* b) {
    cache_state& c = *engine().cache;
    if (b->toward_mru)
        b->toward_mru->toward_lru = b->toward_lru;
    else
        c.mru = b->toward_lru;
    if (b->toward_lru)
        b->toward_lru->toward_mru = b->toward_mru;
    else
        c.lru = b->toward_mru;
    b->toward_mru = b->toward_lru = nullptr;
}

void push_mru(buffer* b) {
    cache_state& c = *engine().cache;
    b->toward_lru = c.mru;
    b->toward_mru = nullptr;
    if (c.mru) c.mru->toward_mru = b;
    c.mru = b;
    if (!c.lru) c.lru = b;
}

void touch(buffer* b) {
    if (engine().cache->mru == b) return;
    unlink(b);
    push_mru(b);
}

void link_to_file(buffer* b, cache_file* file) {
    b->owner = file;
    b->prev_of_file = nullptr;
    b->next_of_file = file->held;
    if (file->held) file->held->prev_of_file = b;
    file->held = b;
}

void unlink_from_file(buffer* b) {
    if (!b->owner) return;
    if (b->prev_of_file)
        b->prev_of_file->next_of_file = b->next_of_file;
    else
        b->owner->held = b->next_of_file;
    if (b->next_of_file) b->next_of_file->prev_of_file = b->prev_of_file;
    b->owner = nullptr;
    b->next_of_file = b->prev_of_file = nullptr;
}

void empty(buffer* b) {
    cache_file* owner = b->owner;
    unlink_from_file(b);
    if (b->file != 0) {
        if (b->block >= k_direct_blocks) {
            engine().cache->held.erase(key_of(b->file, b->block));
        } else if (owner && static_cast<size_t>(b->block) < owner->by_block.size()) {
            owner->by_block[static_cast<size_t>(b->block)] = nullptr;
        }
    }
    b->file = 0;
    b->block = -1;
    b->length = 0;
    b->dirty = false;
    b->packed = false;
}

bool write_buffer(buffer* b) {
    auto it = engine().cache->files.find(b->file);
    if (it == engine().cache->files.end()) return false;
    int64_t offset = static_cast<int64_t>(b->block) * b->length;
    if (file_write_at(it->second->handle, offset, b->data, b->length) != b->length) return false;
    ++engine().block_counts.writes;
    b->dirty = false;
    return true;
}

// A buffer never used yet, while the cache is below its limit; it joins the
// list at the most recently used end, where it is taken at once.
buffer* new_buffer() {
    cache_state& c = *engine().cache;
    if (c.buffers.size() >= c.limit) return nullptr;
    size_t index = c.buffers.size();
    c.buffers.emplace_back();
    buffer* b = &c.buffers.back();
    b->data = c.bytes.get() + index * static_cast<size_t>(c.size);
    push_mru(b);
    return b;
}

// The least recently used buffer without pins, emptied; dirty ones are written
// first, and one whose write fails is passed over. While the cache is below
// its limit a new buffer serves instead: one made at set-up would have been
// the least recently used.
buffer* take_buffer() {
    if (buffer* b = new_buffer()) return b;
    for (buffer* b = engine().cache->lru; b; b = b->toward_mru) {
        if (b->pins > 0) continue;
        if (b->dirty && !write_buffer(b)) {
            // A block of a file that is gone can never be written: drop it.
            if (engine().cache->files.count(b->file) != 0) continue;
        }
        empty(b);
        return b;
    }
    return nullptr;
}

void hold(buffer* b, cache_file* file, int32_t block) {
    link_to_file(b, file);
    b->file = file->id;
    b->block = block;
    b->length = file->block_size;
    b->dirty = false;
    b->packed = false;
    if (block >= k_direct_blocks) {
        engine().cache->held[key_of(file->id, block)] = b;
        return;
    }
    auto at = static_cast<size_t>(block);
    std::vector<buffer*>& list = file->by_block;
    if (at >= list.size()) list.resize(std::max(at + 1, list.size() * 2), nullptr);
    list[at] = b;
}

buffer* find(const cache_file* file, int32_t block) {
    if (block < k_direct_blocks) {
        auto at = static_cast<size_t>(block);
        return at < file->by_block.size() ? file->by_block[at] : nullptr;
    }
    auto it = engine().cache->held.find(key_of(file->id, block));
    return it == engine().cache->held.end() ? nullptr : it->second;
}

uint8_t* pin(buffer* b) {
    ++b->pins;
    touch(b);
    return b->data;
}

// The buffer whose data the pointer is, or null for a pointer the cache
// never gave.
buffer* buffer_at(const uint8_t* data) {
    cache_state& c = *engine().cache;
    if (data < c.bytes.get()) return nullptr;
    size_t offset = static_cast<size_t>(data - c.bytes.get());
    size_t index = offset / static_cast<size_t>(c.size);
    if (index >= c.buffers.size() || offset % static_cast<size_t>(c.size) != 0) return nullptr;
    return &c.buffers[index];
}

// The buffer of a pointer handed out for this file and still pinned.
buffer* buffer_of(const cache_file* file, const uint8_t* data) {
    buffer* b = buffer_at(data);
    if (!b || b->file != file->id || b->pins <= 0) return nullptr;
    return b;
}

// A pinned buffer whose file was unregistered meanwhile: its block belongs to
// no file any more.
bool orphaned(const buffer* b) {
    return b->pins > 0 && b->file != 0 && b->owner == nullptr;
}

// Putting back the block of such a buffer gives up its pin; the last one
// empties the buffer, whose block (changed or not) can never be written, so
// that the buffer serves again. The caller hears that its file is gone.
int put_back_orphan(buffer* b) {
    if (--b->pins == 0) empty(b);
    return -1;
}

// Whether the file is registered. The pointer is only compared, never
// followed: a caller may hold one of a file that was unregistered.
bool valid(const cache_file* file) {
    if (!engine().cache || !file) return false;
    if (file == engine().cache->last_valid) return true;
    if (engine().cache->registered.count(file) == 0) return false;
    engine().cache->last_valid = file;
    return true;
}

}  // namespace

int cache_setup(int buffer_count, int buffer_size) {
    if (engine().cache) return -1;
    ++engine().cache_changes;
    if (buffer_size == 0 || buffer_size < k_min_size)
        buffer_size = store_format::k_default_block_size;
    if (buffer_count == 0) buffer_count = k_default_count;
    if (buffer_count < k_min_count) buffer_count = k_min_count;
    auto c = std::make_unique<cache_state>();
    c->size = buffer_size;
    c->limit = static_cast<size_t>(buffer_count);
    c->bytes.reset(static_cast<uint8_t*>(std::calloc(c->limit, static_cast<size_t>(buffer_size))));
    if (!c->bytes) return -1;
    c->buffers.reserve(c->limit);
    engine().cache.reset(c.release());
    return 1;
}

void cache_shutdown() {
    if (!engine().cache) return;
    for (buffer& b : engine().cache->buffers) {
        if (b.file != 0 && b.dirty) write_buffer(&b);
    }
    for (auto& [id, file] : engine().cache->files) {
        file_close(file->handle);
        delete file;
    }
    engine().cache.reset();
}

bool cache_is_set_up() {
    return engine().cache != nullptr;
}

int cache_buffer_size() {
    return engine().cache ? engine().cache->size : 0;
}

int cache_buffer_count() {
    return engine().cache ? static_cast<int>(engine().cache->limit) : 0;
}

cache_file* cache_register(const std::string& path) {
    if (!engine().cache) return nullptr;
    ++engine().cache_changes;
    file_id fh = file_open(path, file_open_mode::read_write);
    // A file that may not be written is still read (the check of a read-only
    // table); writing its blocks then fails.
    int why = file_last_error();
    if (fh < 0 && (why == EACCES || why == EROFS || why == EPERM)) {
        fh = file_open(path, file_open_mode::read_only);
    }
    if (fh < 0) return nullptr;
    uint8_t two[2];
    if (file_read_at(fh, 0, two, 2) != 2) {
        file_close(fh);
        return nullptr;
    }
    int block_size = store_format::get_u16(two);
    if (block_size == 0 || block_size > engine().cache->size) {
        file_close(fh);
        return nullptr;
    }
    auto* file = new cache_file{fh, block_size, engine().cache->next_id++, nullptr, {}};
    engine().cache->files[file->id] = file;
    engine().cache->registered.insert(file);
    return file;
}

int cache_block_size(const cache_file* file) {
    return file ? file->block_size : 0;
}

uint8_t* cache_get_block(cache_file* file, int32_t block) {
    if (!valid(file) || block < 0) return nullptr;
    if (buffer* b = find(file, block)) return pin(b);
    buffer* b = take_buffer();
    if (!b) return nullptr;
    int64_t offset = static_cast<int64_t>(block) * file->block_size;
    if (file_read_at(file->handle, offset, b->data, file->block_size) != file->block_size) {
        return nullptr;
    }
    ++engine().block_counts.reads;
    hold(b, file, block);
    return pin(b);
}

uint8_t* cache_get_new_block(cache_file* file, int32_t block) {
    if (!valid(file) || block < 0) return nullptr;
    ++engine().cache_changes;
    buffer* b = find(file, block);
    if (!b) {
        b = take_buffer();
        if (!b) return nullptr;
        hold(b, file, block);
    }
    std::memset(b->data, 0, static_cast<size_t>(engine().cache->size));
    b->packed = false;
    return pin(b);
}

int cache_put_back(cache_file* file, uint8_t* data) {
    if (!engine().cache) return -1;
    buffer* b = buffer_at(data);
    if (b && orphaned(b)) return put_back_orphan(b);
    if (!valid(file)) return -1;
    b = buffer_of(file, data);
    if (!b) return -1;
    --b->pins;
    touch(b);
    return 1;
}

int cache_put_back_changed(cache_file* file, uint8_t* data, bool write_now, block_layout layout) {
    if (!engine().cache) return -1;
    ++engine().cache_changes;
    buffer* b = buffer_at(data);
    if (b && orphaned(b)) return put_back_orphan(b);
    if (!valid(file)) return -1;
    b = buffer_of(file, data);
    if (!b) return -1;
    --b->pins;
    if (layout != block_layout::kept) b->packed = layout == block_layout::packed;
    if (write_now) {
        bool was_dirty = b->dirty;
        b->dirty = true;
        if (!write_buffer(b)) {
            b->dirty = was_dirty;
            return -1;
        }
    } else {
        b->dirty = true;
    }
    touch(b);
    return 1;
}

cache_counts cache_counters() {
    return engine().block_counts;
}

bool cache_block_packed(cache_file* file, const uint8_t* data) {
    if (!valid(file)) return false;
    const buffer* b = buffer_of(file, data);
    return b && b->pins > 0 && b->packed;
}

void cache_note_packed(cache_file* file, const uint8_t* data) {
    if (!valid(file)) return;
    buffer* b = buffer_of(file, data);
    if (b && b->pins > 0) b->packed = true;
}

int cache_flush_file(cache_file* file) {
    if (!valid(file)) return -1;
    int result = 1;
    for (buffer* b = file->held; b; b = b->next_of_file) {
        if (b->dirty && file_expect_write(file->handle, static_cast<int64_t>(b->block) * b->length,
                                          static_cast<size_t>(b->length)) != 1) {
            return -1;
        }
    }
    for (buffer* b = file->held; b; b = b->next_of_file) {
        if (b->dirty && !write_buffer(b)) result = -1;
    }
    return result;
}

uint64_t cache_changes() {
    return engine().cache_changes;
}

void cache_discard_file(cache_file* file) {
    if (!valid(file)) return;
    ++engine().cache_changes;  // the blocks read afresh may hold other bytes
    buffer* next = nullptr;
    for (buffer* b = file->held; b; b = next) {
        next = b->next_of_file;
        if (b->pins == 0) empty(b);
    }
}

int cache_file_handle(const cache_file* file) {
    return valid(file) ? file->handle : -1;
}

int cache_unregister(cache_file* file) {
    if (!valid(file)) return -1;
    ++engine().cache_changes;
    int result = cache_flush_file(file);
    buffer* next = nullptr;
    for (buffer* b = file->held; b; b = next) {
        next = b->next_of_file;
        if (b->pins > 0) {
            // The buffer keeps its block but leaves the file's list: the file is gone.
            unlink_from_file(b);
            result = -1;
            continue;
        }
        empty(b);
    }
    if (file_close(file->handle) != 1) result = -1;
    engine().cache->files.erase(file->id);
    engine().cache->registered.erase(file);
    if (engine().cache->last_valid == file) engine().cache->last_valid = nullptr;
    delete file;
    return result;
}

}  // namespace store_detail

}  // namespace marlune
