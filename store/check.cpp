#include "store/check.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "store/file_io.h"
#include "store/format.h"
#include "store/journal.h"
#include "store/keys.h"
#include "store/node.h"
#include "store/paths.h"
#include "store/store_internal.h"
#include "store/swap.h"
#include "store/table_lock.h"
#include "store/verify.h"

namespace marlune {

using namespace store_detail;

namespace {

// A file read whole; false when it cannot be opened or read.
bool read_whole(const std::string& path, std::vector<uint8_t>* bytes) {
    file_id fh = file_open(path, file_open_mode::read_only);
    if (fh < 0) return false;
    int64_t size = file_size(fh);
    bool ok = size >= 0;
    if (ok) {
        bytes->assign(static_cast<size_t>(size), 0);
        // A read that yields fewer bytes than the size asked for counts as failure. The vector has
        // been resized by then, so callers must go by the result and not by its contents.
        ok = file_read_at(fh, 0, bytes->data(), bytes->size()) == static_cast<long>(size);
    }
    file_close(fh);
    return ok;
}

// A closed table held for reading (store/table_lock.h): a swap of its files
// and then a journal left by a change that never finished are finished or
// rolled back first, as store_open does, and
// the record file is locked shared, waiting out a change in progress, so
// that no program changes the files while they are read. A table this
// program has open is read as it stands.
class read_hold {
  public:
    explicit read_hold(const table_paths& paths) {
        if (open_in_this_program(paths.db_path)) return;
        int swapped = swap_recover(paths);
        if (swapped != 1) {
            fault_ = swapped == 0 ? "table: a swap of its files that never finished is there, "
                                    "and the table is held by another program"
                                  : "table: a swap of its files that never finished cannot be "
                                    "finished";
            return;
        }
        lock_outcome outcome = lock_outcome::failed;
        handle_ = open_for_reading(paths.db_path, paths.idx_path, &outcome);
        if (handle_ >= 0) return;
        if (outcome != lock_outcome::failed) {
            held_ = true;
            fault_ =
                "table: held by another program: a change of it did not end in time, or a "
                "journal of a change that never finished is there and cannot be rolled back";
        } else if (journal_present(paths.db_path)) {
            fault_ = "table: the journal of a change that never finished cannot be rolled back";
        }
    }
    ~read_hold() {
        lock_forget(handle_);
        if (handle_ >= 0) file_close(handle_);
    }
    read_hold(const read_hold&) = delete;
    read_hold& operator=(const read_hold&) = delete;

    // Why the table cannot be read now; empty when it can.
    const std::string& fault() const { return fault_; }
    // Whether the fault is another program's hold on the table.
    bool held() const { return held_; }

  private:
    file_id handle_ = -1;
    bool held_ = false;
    std::string fault_;
};

std::string number(int64_t n) {
    return std::to_string(n);
}

// Reads a file front to back through one bounded buffer: check and dump see a file of any size
// with the same memory.
class file_window {
  public:
    explicit file_window(const std::string& path)
        : handle_(file_open(path, file_open_mode::read_only)) {
        size_ = handle_ >= 0 ? file_size(handle_) : -1;
    }
    ~file_window() {
        if (handle_ >= 0) file_close(handle_);
    }
    file_window(const file_window&) = delete;
    file_window& operator=(const file_window&) = delete;

    // -1 when the file cannot be opened or measured.
    int64_t size() const { return size_; }
    // The count bytes at offset (count at most k_capacity, inside the file); null when they
    // cannot be read.
    const uint8_t* bytes(int64_t offset, size_t count) {
        if (offset >= start_ && offset + static_cast<int64_t>(count) <= start_ + filled_)
            return buffer_.data() + (offset - start_);
        if (count > k_capacity || offset < 0 || offset + static_cast<int64_t>(count) > size_)
            return nullptr;
        buffer_.resize(k_capacity);
        auto want = static_cast<size_t>(std::min<int64_t>(k_capacity, size_ - offset));
        long got = file_read_at(handle_, offset, buffer_.data(), want);
        start_ = offset;
        filled_ = got < 0 ? 0 : got;
        if (got < static_cast<long>(count)) return nullptr;
        return buffer_.data();
    }
    static constexpr size_t k_capacity = size_t{1} << 20;

  private:
    file_id handle_;
    int64_t size_ = -1;
    std::vector<uint8_t> buffer_;
    int64_t start_ = 0;
    int64_t filled_ = 0;
};

// The hash of a key as its letters fold (A to Z as a to z), built a part at a time: two keys
// the tree holds equal hash the same. 64 bits, so that a wrong entry hashing like the right
// one is beyond any table's reach.
class folded_hash {
  public:
    void add(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            uint8_t c = bytes[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 0x20);
            value_ = (value_ ^ c) * 0x100000001b3ULL;
        }
    }
    void add(uint8_t byte) { add(&byte, 1); }
    uint64_t value() const { return value_; }

  private:
    uint64_t value_ = 0xcbf29ce484222325ULL;
};

// fields holds subscripts into db_image::field_names in key order, with -1 for a field the table
// does not have.
struct definition {
    int number;
    std::string name;
    std::vector<int> fields;
};

// What an entry adds to the sum of a set of entries: its folded key's hash mixed with its value,
// so that the sum over the keys the records make equals the sum over the tree's entries when
// they are the same entries, whatever their order.
uint64_t entry_mark(uint64_t key_hash, int32_t value) {
    uint64_t z =
        key_hash ^ (static_cast<uint64_t>(static_cast<uint32_t>(value)) * 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The record file as read: its header, the number of records and the sum of the entries they
// make, where each free chunk starts, and (when kept) where each record starts and the hash of
// the key each defined index should hold for it.
struct db_image {
    bool header_ok = false;
    int field_count = 0;
    int64_t data_start = 0;
    std::vector<std::string> field_names;
    bool keep_records = false;
    long record_count = 0;
    uint64_t key_sum = 0;                              // entry_mark of every key, added
    std::vector<int32_t> records;                      // positions, ascending, when kept
    std::vector<std::pair<int32_t, int>> free_chunks;  // position and length, ascending
    size_t key_count = 0;                              // hashes per record
    std::vector<uint64_t> keys;                        // record i's at i * key_count

    // The record's number in records, or -1 when no record starts at position.
    long record_at(int32_t position) const {
        auto it = std::lower_bound(records.begin(), records.end(), position);
        return it != records.end() && *it == position ? it - records.begin() : -1;
    }
};

void check_header(file_window& file, db_image* db, std::vector<std::string>* faults) {
    const auto size = file.size();
    const uint8_t* head = file.bytes(0, store_format::k_db_names);
    if (!head) {
        faults->push_back("record file: " + number(size) +
                          " bytes, shorter than its 4-byte header");
        return;
    }
    int names_size = store_format::get_u16(head + store_format::k_db_names_size);
    int field_count = store_format::get_u16(head + store_format::k_db_field_count);
    const uint8_t* names_block =
        file.bytes(store_format::k_db_names, static_cast<size_t>(names_size));
    if (store_format::k_db_names + names_size > size || !names_block) {
        faults->push_back("record file: names_size " + number(names_size) +
                          " runs past the end of the file (" + number(size) + " bytes)");
        return;
    }
    std::vector<std::string> names;
    std::string name;
    for (int i = 0; i < names_size; ++i) {
        char c = static_cast<char>(names_block[i]);
        if (c == '\0') {
            names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty() || static_cast<int>(names.size()) != field_count || field_count < 1) {
        faults->push_back("record file: field_count " + number(field_count) +
                          " does not match the " + number(names.size()) +
                          " names of the name block");
        return;
    }
    db->header_ok = true;
    db->field_count = field_count;
    db->field_names = names;
    db->data_start = store_format::k_db_names + names_size;
}

// Adds the hash of each definition's key for the record whose payload this is.
void hash_record_keys(int32_t position, const char* payload, int length,
                      const std::vector<definition>& defs, db_image* db,
                      std::vector<std::pair<int, int>>* spans) {
    spans->clear();
    int from = 0;
    for (int f = 0; f < db->field_count; ++f) {
        int end = from;
        while (end < length && payload[end] != '\0')
            ++end;
        spans->push_back(from < length ? std::pair{from, end - from} : std::pair{0, 0});
        from = end + 1;
    }
    for (const definition& d : defs) {
        folded_hash h;
        h.add(static_cast<uint8_t>(d.number));
        for (int f : d.fields) {
            if (f >= 0) {
                auto [at, n] = (*spans)[static_cast<size_t>(f)];
                h.add(reinterpret_cast<const uint8_t*>(payload + at), static_cast<size_t>(n));
            }
            h.add(uint8_t{0});
        }
        db->key_sum += entry_mark(h.value(), position);
        if (db->keep_records) db->keys.push_back(h.value());
    }
}

// One pass over the chunks; each record's keys are hashed for the definitions given.
void check_chunks(file_window& file, const std::vector<definition>& defs, db_image* db,
                  std::vector<std::string>* faults) {
    const int64_t size = file.size();
    db->key_count = defs.size();
    std::vector<std::pair<int, int>> spans;
    int64_t at = db->data_start;
    while (at < size) {
        const uint8_t* word_bytes = file.bytes(at, store_format::k_chunk_header);
        if (at + store_format::k_chunk_header > size || !word_bytes) {
            faults->push_back("record file: a length word at " + number(at) +
                              " is cut off by the end of the file");
            return;
        }
        int word = store_format::get_i16(word_bytes);
        if (word == 0) {
            faults->push_back("record file: zero length word at " + number(at));
            return;
        }
        int length = word < 0 ? -word : word;
        const uint8_t* chunk =
            file.bytes(at, static_cast<size_t>(store_format::k_chunk_header + length));
        if (at + store_format::k_chunk_header + length > size || !chunk) {
            faults->push_back("record file: chunk at " + number(at) + " (length " + number(length) +
                              ") runs past the end of the file (" + number(size) + " bytes)");
            return;
        }
        auto position = static_cast<int32_t>(at);
        if (word < 0) {
            db->free_chunks.push_back({position, length});
        } else {
            ++db->record_count;
            if (db->keep_records) db->records.push_back(position);
            hash_record_keys(position,
                             reinterpret_cast<const char*>(chunk + store_format::k_chunk_header),
                             length, defs, db, &spans);
        }
        at += store_format::k_chunk_header + length;
    }
}

// One leaf entry, with the key's raw bytes. The first byte decides what value means: the index
// number for a definition, the record's position for an index entry, the chunk's position for a
// free-space size entry, and the chunk's size for a free-space position entry.
struct entry {
    std::string key;
    int32_t value;
};

// One block of the index file; null when it cannot be read.
using block_source = std::function<const uint8_t*(int32_t block)>;

// Calls visit with every entry of the leaf chain, in chain order, until visit returns false;
// false (with a fault) when the chain cannot be followed.
bool walk_leaves(const uint8_t* header, int64_t blocks, const block_source& block_at,
                 const std::function<bool(const key_ref&, int32_t)>& visit,
                 std::vector<std::string>* faults) {
    int block_size = store_format::get_u16(header + store_format::k_hdr_block_size);
    if (block_size < store_format::k_min_block_size) return false;
    int32_t leaf = store_format::get_i32(header + store_format::k_hdr_first_leaf);
    std::vector<bool> seen(static_cast<size_t>(std::max<int64_t>(blocks, 0)));
    while (leaf != 0) {
        if (leaf < 1 || leaf >= blocks || seen[static_cast<size_t>(leaf)]) {
            faults->push_back("index file: the leaf chain reaches block " + number(leaf) +
                              ", which is no leaf");
            return false;
        }
        seen[static_cast<size_t>(leaf)] = true;
        const uint8_t* data = block_at(leaf);
        node_view node;
        if (!data || !node.open(data, block_size) || !node.leaf()) {
            faults->push_back("index file: block " + number(leaf) +
                              " in the leaf chain is no leaf");
            return false;
        }
        for (int i = 0; i < node.count(); ++i) {
            key_ref key;
            if (!node.key(i, &key)) {
                faults->push_back("index file: block " + number(leaf) + " slot " + number(i) +
                                  " has its key outside the block");
                return false;
            }
            if (!visit(key, node.value(i))) return true;
        }
        leaf = node.next();
    }
    return true;
}

// Every entry of the leaf chain of a file read whole.
bool read_entries(const std::vector<uint8_t>& file, std::vector<entry>* entries,
                  std::vector<std::string>* faults) {
    if (file.size() < store_format::k_hdr_size) return false;
    int block_size = store_format::get_u16(file.data() + store_format::k_hdr_block_size);
    if (block_size < store_format::k_min_block_size) return false;
    auto block_at = [&](int32_t b) { return file.data() + static_cast<int64_t>(b) * block_size; };
    auto keep = [&](const key_ref& key, int32_t value) {
        entries->push_back(
            {std::string(reinterpret_cast<const char*>(key.bytes), key.length), value});
        return true;
    };
    return walk_leaves(file.data(), static_cast<int64_t>(file.size()) / block_size, block_at, keep,
                       faults);
}

// Folds A to Z alone, byte by byte and regardless of locale; bytes from 0x80 up stay as they are.
// Both sides of check_agreement's comparison pass through it, so an entry spelled "ANN" matches a
// record that holds "Ann".
std::string folded(const std::string& key) {
    std::string out = key;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return out;
}

// The definitions at the start of the tree; faults for fields the table lacks
// and numbers out of range or given twice.
std::vector<definition> read_definitions(const std::vector<entry>& entries,
                                         const std::vector<std::string>& field_names,
                                         std::vector<std::string>* faults) {
    std::vector<definition> defs;
    std::set<int> numbers;
    bool physical = false;
    for (const entry& e : entries) {
        if (e.key.empty() || e.key[0] != '\0') break;
        std::vector<std::string> parts;
        size_t at = 1;
        while (at < e.key.size()) {
            size_t end = e.key.find('\0', at);
            if (end == std::string::npos) end = e.key.size();
            parts.push_back(e.key.substr(at, end - at));
            at = end + 1;
        }
        std::string name = parts.empty() ? std::string() : parts[0];
        if (e.value == 0) {
            physical = true;
            continue;
        }
        if (e.value < 1 || e.value > 253 || !numbers.insert(e.value).second) {
            faults->push_back("index definition " + name + ": number " + number(e.value) +
                              " is out of range or given twice");
            continue;
        }
        definition d{e.value, name, {}};
        for (size_t p = 1; p < parts.size(); ++p) {
            int found = -1;
            for (size_t f = 0; f < field_names.size(); ++f) {
                if (field_names[f] == parts[p]) found = static_cast<int>(f);
            }
            if (found < 0) {
                faults->push_back("index definition " + name + ": names the field " + parts[p] +
                                  ", which the table lacks");
            }
            d.fields.push_back(found);
        }
        defs.push_back(std::move(d));
    }
    if (!physical) faults->push_back("index file: no definition of Physical Index");
    return defs;
}

// An entry's first byte may belong to no definition, so the bare number serves as a fallback for
// the message.
std::string index_name(const std::vector<definition>& defs, int byte) {
    for (const definition& d : defs) {
        if (d.number == byte) return d.name;
    }
    return "number " + number(byte);
}

// Whether a byte after the key's kind byte is a letter A to Z or a to z, so
// that another key differing only in its case compares equal to it.
bool has_letter_byte(const std::string& key) {
    for (size_t i = 1; i < key.size(); ++i) {
        char c = key[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    }
    return false;
}

// The index file's leaves read one block at a time.
class leaf_reader {
  public:
    explicit leaf_reader(const std::string& path)
        : handle_(file_open(path, file_open_mode::read_only)) {}
    ~leaf_reader() {
        if (handle_ >= 0) file_close(handle_);
    }
    leaf_reader(const leaf_reader&) = delete;
    leaf_reader& operator=(const leaf_reader&) = delete;

    bool readable() const { return handle_ >= 0; }
    // False when the header cannot be read or names no usable block size.
    bool open() {
        int64_t size = handle_ >= 0 ? file_size(handle_) : -1;
        if (size < store_format::k_hdr_size ||
            file_read_at(handle_, 0, header_, sizeof header_) != sizeof header_)
            return false;
        block_size_ = store_format::get_u16(header_ + store_format::k_hdr_block_size);
        if (block_size_ < store_format::k_min_block_size) return false;
        blocks_ = size / block_size_;
        block_.resize(static_cast<size_t>(block_size_));
        return true;
    }
    bool walk(const std::function<bool(const key_ref&, int32_t)>& visit,
              std::vector<std::string>* faults) {
        auto block_at = [this](int32_t b) -> const uint8_t* {
            int64_t offset = static_cast<int64_t>(b) * block_size_;
            return file_read_at(handle_, offset, block_.data(), block_.size()) ==
                           static_cast<long>(block_.size())
                       ? block_.data()
                       : nullptr;
        };
        return walk_leaves(header_, blocks_, block_at, visit, faults);
    }

  private:
    file_id handle_;
    uint8_t header_[store_format::k_hdr_size] = {};
    int block_size_ = 0;
    int64_t blocks_ = 0;
    std::vector<uint8_t> block_;
};

// The definitions: the entries at the start of the leaf chain whose kind byte is 0.
bool read_leading_definitions(leaf_reader& leaves, std::vector<entry>* definitions,
                              std::vector<std::string>* faults) {
    auto keep = [&](const key_ref& key, int32_t value) {
        if (key.length == 0 || key.bytes[0] != 0) return false;
        definitions->push_back(
            {std::string(reinterpret_cast<const char*>(key.bytes), key.length), value});
        return true;
    };
    return leaves.walk(keep, faults);
}

using entry_counts = std::map<std::pair<std::string, int32_t>, int>;

// The free-space entries against the free chunks: one size and one position entry each.
void check_free_space(const entry_counts& actual, const db_image& db,
                      std::vector<std::string>* faults) {
    entry_counts expected;
    for (const auto& [position, size] : db.free_chunks) {
        std::string size_key = folded(free_size_key(size));
        std::string position_key = free_position_key(position);
        // A chunk whose position entry would have equalled another chunk's
        // (the same size, position bytes that fold together) was left
        // unrecorded, with neither entry; that other chunk may have been
        // taken since, so all that can be asked is a position that folds.
        // (The size entry tells whether the chunk was entered: its value is
        // the position, which no spelling of a key changes. A position entry
        // without it shows as one that describes no free chunk.)
        bool entered = actual.count({size_key, position}) != 0;
        if (!entered && has_letter_byte(position_key)) continue;
        ++expected[{size_key, position}];
        ++expected[{folded(position_key), size}];
    }
    for (const auto& [k, n] : actual) {
        auto want = expected.find(k);
        if (n <= (want == expected.end() ? 0 : want->second)) continue;
        if (static_cast<uint8_t>(k.first[0]) == k_free_size_kind) {
            faults->push_back("free space: size entry for position " + number(k.second) +
                              " describes no free chunk");
        } else {
            faults->push_back("free space: position entry of size " + number(k.second) +
                              " describes no free chunk");
        }
    }
    for (const auto& [k, n] : expected) {
        auto have = actual.find(k);
        if ((have == actual.end() ? 0 : have->second) >= n) continue;
        if (static_cast<uint8_t>(k.first[0]) == k_free_size_kind) {
            faults->push_back("free space: free chunk at " + number(k.second) +
                              " has no size entry");
        } else {
            faults->push_back("free space: a free chunk of size " + number(k.second) +
                              " has no position entry");
        }
    }
}

// The sum of the entry_mark of every index entry; the free-space entries are gathered for
// check_free_space. False when the leaf chain cannot be followed (the fault says why).
bool sum_entries(leaf_reader& leaves, uint64_t* sum, entry_counts* free_entries,
                 store_check_report* report) {
    auto add = [&](const key_ref& key, int32_t value) {
        if (key.length == 0 || key.bytes[0] == 0) return true;
        const uint8_t kind = key.bytes[0];
        if (kind == k_free_size_kind || kind == k_free_position_kind) {
            std::string k(reinterpret_cast<const char*>(key.bytes), key.length);
            ++(*free_entries)[{folded(k), value}];
            return true;
        }
        ++report->index_entries;
        folded_hash h;
        h.add(key.bytes, static_cast<size_t>(key.length));
        *sum += entry_mark(h.value(), value);
        return true;
    };
    return leaves.walk(add, &report->faults);
}

// One pass over the leaves against the records: each index entry must be the key its record
// makes, once; each record needs one entry in every defined index. A bit per record and index
// tells which were found; free-space entries are gathered for check_free_space.
void check_agreement(leaf_reader& leaves, const std::vector<definition>& defs, const db_image& db,
                     store_check_report* report) {
    int slot_of[256];
    std::fill(std::begin(slot_of), std::end(slot_of), -1);
    for (size_t i = 0; i < defs.size(); ++i)
        slot_of[defs[i].number] = static_cast<int>(i);
    std::vector<bool> found(db.records.size() * defs.size());
    entry_counts free_entries;
    auto judge = [&](const key_ref& key, int32_t value) {
        if (key.length == 0 || key.bytes[0] == 0) return true;
        const uint8_t kind = key.bytes[0];
        if (kind == k_free_size_kind || kind == k_free_position_kind) {
            std::string k(reinterpret_cast<const char*>(key.bytes), key.length);
            ++free_entries[{folded(k), value}];
            return true;
        }
        ++report->index_entries;
        folded_hash h;
        h.add(key.bytes, static_cast<size_t>(key.length));
        long record = db.record_at(value);
        int slot = slot_of[kind];
        if (record >= 0 && slot >= 0) {
            size_t at = static_cast<size_t>(record) * defs.size() + static_cast<size_t>(slot);
            // A sound tree holds no entry twice; found guards the count all the same.
            if (!found[at] && db.keys[at] == h.value()) {
                found[at] = true;
                return true;
            }
        }
        if (record < 0) {
            report->faults.push_back("index " + index_name(defs, kind) + ": entry points at " +
                                     number(value) + ", where no record starts");
        } else {
            report->faults.push_back("index " + index_name(defs, kind) +
                                     ": entry for the record at " + number(value) +
                                     " does not match the record or its index");
        }
        return true;
    };
    if (!leaves.walk(judge, &report->faults)) return;
    for (size_t slot = 0; slot < defs.size(); ++slot) {
        for (size_t record = 0; record < db.records.size(); ++record) {
            if (found[record * defs.size() + slot]) continue;
            report->faults.push_back("index " + defs[slot].name + ": the record at " +
                                     number(db.records[record]) + " has no entry");
        }
    }
    check_free_space(free_entries, db, &report->faults);
}

// The sums of the entries the records make and of the tree's entries agree when the index
// holds exactly the entries it should (a wrong one matching by chance is a 1 in 2^64 event), so
// a sound table costs one pass over each file and a few counters. When they differ, a second
// pass over each keeps every record's position and keys and finds which entries are wrong.
void find_disagreement(file_window& db_file, leaf_reader& leaves,
                       const std::vector<definition>& defs, const db_image& db,
                       store_check_report* report) {
    uint64_t sum = 0;
    entry_counts free_entries;
    if (!sum_entries(leaves, &sum, &free_entries, report)) return;
    if (sum == db.key_sum) {
        check_free_space(free_entries, db, &report->faults);
        return;
    }
    db_image kept = db;
    kept.keep_records = true;
    kept.record_count = 0;
    kept.key_sum = 0;
    kept.free_chunks.clear();
    std::vector<std::string> told;  // the faults of the record file, given already
    check_chunks(db_file, defs, &kept, &told);
    report->index_entries = 0;
    check_agreement(leaves, defs, kept, report);
}

}  // namespace

int store_check(const std::string& name, store_check_report* report) {
    *report = store_check_report{};
    table_paths paths;
    if (!make_table_paths(name, &paths)) return -1;
    read_hold hold(paths);
    if (!hold.fault().empty()) {
        report->faults.push_back(hold.fault());
        report->held = hold.held();
        report->unread = !report->held;
        return 0;
    }
    file_window db_file(paths.db_path);
    db_image db;
    if (db_file.size() < 0) {
        report->faults.push_back("record file: cannot read " + paths.db_path);
        report->unread = true;
    } else {
        check_header(db_file, &db, &report->faults);
    }
    leaf_reader leaves(paths.idx_path);
    if (!leaves.readable()) {
        if (db.header_ok) check_chunks(db_file, {}, &db, &report->faults);
        report->records = db.record_count;
        report->free_chunks = static_cast<long>(db.free_chunks.size());
        report->faults.push_back("index file: cannot read " + paths.idx_path);
        report->unread = true;
        return 0;
    }
    if (!engine_ready()) {
        report->faults.push_back("index file: the block cache cannot be set up");
        return 0;
    }
    index_check tree;
    bool tree_sound = verify_index_file(paths.idx_path, &tree) == 1;
    for (const std::string& f : tree.faults)
        report->faults.push_back("index file: " + f);
    // The definitions first, so that the one pass over the records hashes the keys they make.
    std::vector<entry> definition_entries;
    bool agree = tree_sound && db.header_ok && leaves.open() &&
                 read_leading_definitions(leaves, &definition_entries, &report->faults);
    std::vector<definition> defs;
    if (agree) defs = read_definitions(definition_entries, db.field_names, &report->faults);
    report->indexes = static_cast<long>(defs.size());
    if (db.header_ok) check_chunks(db_file, defs, &db, &report->faults);
    report->records = db.record_count;
    report->free_chunks = static_cast<long>(db.free_chunks.size());
    if (agree) find_disagreement(db_file, leaves, defs, db, report);
    return report->faults.empty() ? 1 : 0;
}

namespace {

// Writes control bytes, 0x7F and the backslash as \x and two hex digits: a zero byte becomes \x00.
// Escaping the backslash keeps a literal \x00 in a key distinguishable from a zero byte. Bytes
// from 0x80 up pass unchanged.
std::string printable(const std::string& key) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char ch : key) {
        auto c = static_cast<uint8_t>(ch);
        if (c >= 0x20 && c != '\\' && c != 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void dump_record_file(file_window& file, std::string* text) {
    db_image db;
    std::vector<std::string> faults;
    check_header(file, &db, &faults);
    if (db.header_ok) check_chunks(file, {}, &db, &faults);
    *text += "record file: " + number(file.size()) + " bytes\n";
    if (db.header_ok) {
        *text += "  fields " + number(db.field_count) + ":";
        for (const std::string& f : db.field_names)
            *text += " " + f;
        *text += "\n  data start " + number(db.data_start) + ", " + number(db.record_count) +
                 " records, " + number(db.free_chunks.size()) + " free chunks\n";
    }
    for (const std::string& f : faults)
        *text += "  " + f + "\n";
}

// Prints the tree level by level: the blocks of one level are read while their children are
// gathered in below for the next. A block reached a second time is printed as "not a node" and not
// followed, so links that form a circle come to an end, as does a depth of 64 levels.
void dump_tree(const std::vector<uint8_t>& file, int block_size, int32_t root, std::string* text) {
    int64_t blocks = static_cast<int64_t>(file.size()) / block_size;
    std::vector<int32_t> level{root};
    std::set<int32_t> seen;
    for (int depth = 0; !level.empty() && depth < 64; ++depth) {
        std::vector<int32_t> below;
        *text += "  level " + number(depth) + ":\n";
        for (int32_t b : level) {
            node_view node;
            if (b < 1 || b >= blocks || !seen.insert(b).second ||
                !node.open(file.data() + static_cast<int64_t>(b) * block_size, block_size)) {
                *text += "    block " + number(b) + ": not a node\n";
                continue;
            }
            *text += "    block " + number(b) + (node.leaf() ? " leaf" : " internal") + ", " +
                     number(node.count()) + " slots, prev " + number(node.prev()) + ", next " +
                     number(node.next());
            key_ref key;
            if (node.count() > 0 && node.key(0, &key)) {
                *text +=
                    ", first key " +
                    printable(std::string(reinterpret_cast<const char*>(key.bytes), key.length)) +
                    " / " + number(node.value(0));
            }
            *text += "\n";
            if (node.leaf()) continue;
            // An internal node with n slots has n + 1 children. The left child goes first, so the
            // next level prints from left to right.
            below.push_back(node.left_child());
            for (int i = 0; i < node.count(); ++i)
                below.push_back(node.child(i));
        }
        level = std::move(below);
    }
}

void dump_index_file(const std::vector<uint8_t>& file, std::string* text) {
    *text += "index file: " + number(static_cast<int64_t>(file.size())) + " bytes\n";
    if (file.size() < store_format::k_hdr_size) {
        *text += "  shorter than its header\n";
        return;
    }
    const store_format::index_header h = store_format::decode_index_header(file.data());
    const int block_size = h.block_size;
    *text += "  block_size " + number(block_size) + ", root_block " + number(h.root) +
             ", last_block " + number(h.last_block) + ", first_leaf " + number(h.first_leaf) +
             ", last_leaf " + number(h.last_leaf) + ", free_block " + number(h.free_block) +
             ", tree_height " + number(h.height) + ", header_check " +
             (store_format::header_check_matches(file.data()) ? "ok" : "wrong") + "\n";
    // What follows divides the file into blocks of this size, so for a size below the minimum the
    // header line is all that is printed.
    if (block_size < store_format::k_min_block_size) return;
    std::vector<entry> entries;
    std::vector<std::string> faults;
    // The result is ignored on purpose of the output: entries read before the chain broke are
    // still printed, and the faults come at the end.
    read_entries(file, &entries, &faults);
    *text += "definitions:\n";
    long user_entries = 0;
    for (const entry& e : entries) {
        auto kind = static_cast<uint8_t>(e.key.empty() ? 0 : e.key[0]);
        // Prints the index number, then the key without its kind byte; the zero bytes between the
        // names show as \x00.
        if (!e.key.empty() && kind == k_definition_kind) {
            *text += "  " + number(e.value) + " " + printable(e.key.substr(1)) + "\n";
        } else if (kind != k_free_size_kind && kind != k_free_position_kind) {
            ++user_entries;
        }
    }
    *text += "index entries: " + number(user_entries) + "\n";
    *text += "tree:\n";
    // A root of 0 means there is no tree to print, as block 0 is the header.
    if (h.root != 0) dump_tree(file, block_size, h.root, text);
    *text += "free space (position, size):\n";
    for (const entry& e : entries) {
        int32_t position = 0;
        // Position entries alone are enough for this list: the key gives the chunk's position and
        // the value its size.
        if (parse_free_position_key(e.key, &position)) {
            *text += "  " + number(position) + " " + number(e.value) + "\n";
        }
    }
    for (const std::string& f : faults)
        *text += "  " + f + "\n";
}

}  // namespace

int store_dump(const std::string& name, std::string* text) {
    text->clear();
    table_paths paths;
    if (!make_table_paths(name, &paths)) {
        *text = "not a valid table name\n";
        return 0;
    }
    read_hold hold(paths);
    if (!hold.fault().empty()) {
        *text = hold.fault() + "\n";
        return 0;
    }
    std::vector<uint8_t> file;
    int result = 1;
    if (file_window records(paths.db_path); records.size() >= 0) {
        dump_record_file(records, text);
    } else {
        *text += "record file: cannot read " + paths.db_path + "\n";
        result = 0;
    }
    if (read_whole(paths.idx_path, &file)) {
        dump_index_file(file, text);
    } else {
        *text += "index file: cannot read " + paths.idx_path + "\n";
        result = 0;
    }
    return result;
}

}  // namespace marlune
