#include "store/check.h"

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
#include "store/verify.h"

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
        ok = file_read_at(fh, 0, bytes->data(), bytes->size()) == static_cast<long>(size);
    }
    file_close(fh);
    return ok;
}

// A closed table held for reading. A journal left by a change that never
// finished is rolled back first, as store_open does, then the record file is
// locked shared, so that no program changes the files while they are read.
// Read-only files are read as they are. A table this program has open is read
// as it stands.
class read_hold {
  public:
    explicit read_hold(const table_paths& paths) {
        // A table this program has open is its own: read as its last flush
        // left it.
        if (open_in_this_program(paths.db_path)) return;
        int swapped = swap_recover(paths);
        if (swapped != 1) {
            fault_ = swapped == 0 ? "table: a swap of its files that never finished is there, "
                                    "and the table is held by another program"
                                  : "table: a swap of its files that never finished cannot be "
                                    "finished";
            return;
        }
        int recovered = journal_recover_closed(paths.db_path, paths.idx_path);
        if (recovered == 0) {
            held_ = true;
            fault_ =
                "table: a journal of a change that never finished is there, and the "
                "table is held by another program or cannot be written to roll it back";
            return;
        }
        if (recovered < 0) {
            fault_ = "table: the journal of a change that never finished cannot be rolled back";
            return;
        }
        handle_ = file_open(paths.db_path, file_open_mode::read_only);
        if (handle_ >= 0 && file_lock_shared(handle_) != 1) {
            held_ = true;
            fault_ = "table: held by another program";
        }
    }
    ~read_hold() {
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

// The record file as read: header, records with their values, free chunks.
struct db_image {
    bool header_ok = false;
    int field_count = 0;
    int64_t data_start = 0;
    std::vector<std::string> field_names;
    std::map<int32_t, std::vector<std::string>> records;
    std::map<int32_t, int> stored_lengths;
    std::map<int32_t, int> free_chunks;
};

void check_header(const std::vector<uint8_t>& file, db_image* db,
                  std::vector<std::string>* faults) {
    if (file.size() < store_format::k_db_names) {
        faults->push_back("record file: " + number(static_cast<int64_t>(file.size())) +
                          " bytes, shorter than its 4-byte header");
        return;
    }
    int names_size = store_format::get_u16(file.data() + store_format::k_db_names_size);
    int field_count = store_format::get_u16(file.data() + store_format::k_db_field_count);
    if (store_format::k_db_names + static_cast<size_t>(names_size) > file.size()) {
        faults->push_back("record file: names_size " + number(names_size) +
                          " runs past the end of the file (" + number(file.size()) + " bytes)");
        return;
    }
    std::vector<std::string> names;
    std::string name;
    for (int i = 0; i < names_size; ++i) {
        char c = static_cast<char>(file[store_format::k_db_names + static_cast<size_t>(i)]);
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

void check_chunks(const std::vector<uint8_t>& file, db_image* db,
                  std::vector<std::string>* faults) {
    auto size = static_cast<int64_t>(file.size());
    int64_t at = db->data_start;
    while (at < size) {
        if (at + store_format::k_chunk_header > size) {
            faults->push_back("record file: a length word at " + number(at) +
                              " is cut off by the end of the file");
            return;
        }
        int word = store_format::get_i16(file.data() + at);
        if (word == 0) {
            faults->push_back("record file: zero length word at " + number(at));
            return;
        }
        int length = word < 0 ? -word : word;
        if (at + store_format::k_chunk_header + length > size) {
            faults->push_back("record file: chunk at " + number(at) + " (length " + number(length) +
                              ") runs past the end of the file (" + number(size) + " bytes)");
            return;
        }
        auto position = static_cast<int32_t>(at);
        if (word < 0) {
            db->free_chunks[position] = length;
        } else {
            const char* payload = reinterpret_cast<const char*>(file.data() + at + 2);
            std::vector<std::string> values;
            int from = 0;
            for (int f = 0; f < db->field_count; ++f) {
                int end = from;
                while (end < length && payload[end] != '\0')
                    ++end;
                values.emplace_back(from < length ? std::string(payload + from, end - from) : "");
                from = end + 1;
            }
            db->records[position] = std::move(values);
            db->stored_lengths[position] = length;
        }
        at += store_format::k_chunk_header + length;
    }
}

struct entry {
    std::string key;
    int32_t value;
};

// Every entry of the leaf chain, in chain order; false (with a fault) when
// the chain cannot be followed.
bool read_entries(const std::vector<uint8_t>& file, std::vector<entry>* entries,
                  std::vector<std::string>* faults) {
    if (file.size() < store_format::k_hdr_size) return false;
    int block_size = store_format::get_u16(file.data() + store_format::k_hdr_block_size);
    if (block_size < store_format::k_min_block_size) return false;
    int64_t blocks = static_cast<int64_t>(file.size()) / block_size;
    int32_t leaf = store_format::get_i32(file.data() + store_format::k_hdr_first_leaf);
    std::set<int32_t> seen;
    while (leaf != 0) {
        if (leaf < 1 || leaf >= blocks || !seen.insert(leaf).second) {
            faults->push_back("index file: the leaf chain reaches block " + number(leaf) +
                              ", which is no leaf");
            return false;
        }
        node_view node;
        if (!node.open(file.data() + static_cast<int64_t>(leaf) * block_size, block_size) ||
            !node.leaf()) {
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
            entries->push_back(
                {std::string(reinterpret_cast<const char*>(key.bytes), key.length), node.value(i)});
        }
        leaf = node.next();
    }
    return true;
}

std::string folded(const std::string& key) {
    std::string out = key;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return out;
}

struct definition {
    int number;
    std::string name;
    std::vector<int> fields;
};

// The definitions at the start of the tree; faults for fields the table lacks
// and numbers out of range or given twice.
std::vector<definition> read_definitions(const std::vector<entry>& entries, const db_image& db,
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
            for (size_t f = 0; f < db.field_names.size(); ++f) {
                if (db.field_names[f] == parts[p]) found = static_cast<int>(f);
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

using entry_counts = std::map<std::pair<std::string, int32_t>, int>;

std::string index_key(const definition& d, const std::vector<std::string>& values) {
    std::string key(1, static_cast<char>(d.number));
    for (int f : d.fields) {
        if (f >= 0) key += values[static_cast<size_t>(f)];
        key += '\0';
    }
    return key;
}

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

void check_agreement(const std::vector<entry>& entries, const db_image& db,
                     store_check_report* report) {
    std::vector<definition> defs = read_definitions(entries, db, &report->faults);
    report->indexes = static_cast<long>(defs.size());
    entry_counts expected;
    for (const auto& [position, values] : db.records) {
        for (const definition& d : defs)
            ++expected[{folded(index_key(d, values)), position}];
    }
    entry_counts actual;
    for (const entry& e : entries) {
        if (e.key.empty() || e.key[0] == '\0') continue;
        auto kind = static_cast<uint8_t>(e.key[0]);
        if (kind != k_free_size_kind && kind != k_free_position_kind) ++report->index_entries;
        ++actual[{folded(e.key), e.value}];
    }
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
        int want = expected.count(k) ? expected[k] : 0;
        if (n <= want) continue;
        auto kind = static_cast<uint8_t>(k.first[0]);
        if (kind == k_free_size_kind) {
            report->faults.push_back("free space: size entry for position " + number(k.second) +
                                     " describes no free chunk");
        } else if (kind == k_free_position_kind) {
            report->faults.push_back("free space: position entry of size " + number(k.second) +
                                     " describes no free chunk");
        } else if (!db.records.count(k.second)) {
            report->faults.push_back("index " + index_name(defs, kind) + ": entry points at " +
                                     number(k.second) + ", where no record starts");
        } else {
            report->faults.push_back("index " + index_name(defs, kind) +
                                     ": entry for the record at " + number(k.second) +
                                     " does not match the record or its index");
        }
    }
    for (const auto& [k, n] : expected) {
        int have = actual.count(k) ? actual[k] : 0;
        if (have >= n) continue;
        auto kind = static_cast<uint8_t>(k.first[0]);
        if (kind == k_free_size_kind) {
            report->faults.push_back("free space: free chunk at " + number(k.second) +
                                     " has no size entry");
        } else if (kind == k_free_position_kind) {
            report->faults.push_back("free space: a free chunk of size " + number(k.second) +
                                     " has no position entry");
        } else {
            report->faults.push_back("index " + index_name(defs, kind) + ": the record at " +
                                     number(k.second) + " has no entry");
        }
    }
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
    std::vector<uint8_t> db_file;
    db_image db;
    if (!read_whole(paths.db_path, &db_file)) {
        report->faults.push_back("record file: cannot read " + paths.db_path);
        report->unread = true;
    } else {
        check_header(db_file, &db, &report->faults);
        if (db.header_ok) check_chunks(db_file, &db, &report->faults);
    }
    report->records = static_cast<long>(db.records.size());
    report->free_chunks = static_cast<long>(db.free_chunks.size());

    std::vector<uint8_t> idx_file;
    if (!read_whole(paths.idx_path, &idx_file)) {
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
    std::vector<entry> entries;
    if (tree_sound && db.header_ok && read_entries(idx_file, &entries, &report->faults)) {
        check_agreement(entries, db, report);
    }
    return report->faults.empty() ? 1 : 0;
}

namespace {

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

void dump_record_file(const std::vector<uint8_t>& file, std::string* text) {
    db_image db;
    std::vector<std::string> faults;
    check_header(file, &db, &faults);
    if (db.header_ok) check_chunks(file, &db, &faults);
    *text += "record file: " + number(static_cast<int64_t>(file.size())) + " bytes\n";
    if (db.header_ok) {
        *text += "  fields " + number(db.field_count) + ":";
        for (const std::string& f : db.field_names)
            *text += " " + f;
        *text += "\n  data start " + number(db.data_start) + ", " + number(db.records.size()) +
                 " records, " + number(db.free_chunks.size()) + " free chunks\n";
    }
    for (const std::string& f : faults)
        *text += "  " + f + "\n";
}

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
    if (block_size < store_format::k_min_block_size) return;
    std::vector<entry> entries;
    std::vector<std::string> faults;
    read_entries(file, &entries, &faults);
    *text += "definitions:\n";
    long user_entries = 0;
    for (const entry& e : entries) {
        auto kind = static_cast<uint8_t>(e.key.empty() ? 0 : e.key[0]);
        if (!e.key.empty() && kind == k_definition_kind) {
            *text += "  " + number(e.value) + " " + printable(e.key.substr(1)) + "\n";
        } else if (kind != k_free_size_kind && kind != k_free_position_kind) {
            ++user_entries;
        }
    }
    *text += "index entries: " + number(user_entries) + "\n";
    *text += "tree:\n";
    if (h.root != 0) dump_tree(file, block_size, h.root, text);
    *text += "free space (position, size):\n";
    for (const entry& e : entries) {
        int32_t position = 0;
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
    if (read_whole(paths.db_path, &file)) {
        dump_record_file(file, text);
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
