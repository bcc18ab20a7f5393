// store_copy: a closed table copied record by record into a new one, with its
// indexes defined afresh and no free chunks (the table layer's optimising of a
// table runs on it).
#include <string>
#include <vector>

#include "store/engine.h"
#include "store/file_io.h"
#include "store/format.h"
#include "store/paths.h"
#include "store/store.h"
#include "store/store_internal.h"

namespace marlune {

using namespace store_detail;

namespace {

constexpr int k_fallback_block_size = store_format::k_default_block_size;

// The block size in the header of an index file, when its check holds.
int index_file_block_size(const std::string& path) {
    file_id fh = file_open(path, file_open_mode::read_only);
    if (fh < 0) return k_fallback_block_size;
    uint8_t head[store_format::k_hdr_size];
    long got = file_read_at(fh, 0, head, sizeof head);
    file_close(fh);
    if (got != static_cast<long>(sizeof head)) return k_fallback_block_size;
    if (store_format::header_check(head) !=
        store_format::get_u16(head + store_format::k_hdr_check)) {
        return k_fallback_block_size;
    }
    return store_format::get_u16(head + store_format::k_hdr_block_size);
}

// The source's indexes (all but Physical Index) in list order, with their key
// fields.
struct index_plan {
    std::string name;
    std::vector<std::string> fields;
};

std::vector<std::string> texts_of(const char* const* list) {
    std::vector<std::string> texts;
    for (; *list; ++list)
        texts.emplace_back(*list);
    return texts;
}

// Copies the plans out of the engine's reused name lists before the target is
// made. false with last_error set when a list cannot be had.
bool plan_indexes(store_handle* source, std::vector<index_plan>* plans) {
    const char* const* names = raw::store_index_names(source);
    if (!names) return false;
    for (const std::string& name : texts_of(names)) {
        index_handle* index = raw::index_find(source, name.c_str());
        if (!index) return false;
        if (index->number == 0) continue;
        const char* const* fields = raw::index_key_field_names(source, index);
        if (!fields) return false;
        plans->push_back(index_plan{name, texts_of(fields)});
    }
    return true;
}

int define_all(store_handle* target, const std::vector<index_plan>& plans) {
    for (const index_plan& plan : plans) {
        std::vector<const char*> fields;
        for (const std::string& f : plan.fields)
            fields.push_back(f.c_str());
        fields.push_back(nullptr);
        if (raw::index_define(target, plan.name.c_str(), fields.data()) != 1) return -1;
    }
    return 1;
}

// Adds every record of the walk to the target: 1 when the walk reached the
// end, else -1.
int copy_records(store_handle* source, index_handle* index, store_handle* target) {
    int field_count = raw::store_field_count(source);
    if (field_count < 0) return -1;
    std::vector<char> buffer;
    std::vector<char*> fields(static_cast<size_t>(field_count) + 1);
    std::vector<const char*> values(static_cast<size_t>(field_count) + 1);
    int r = raw::cur_first(source, index);
    while (r == 1) {
        int length = 0;
        if (raw::rec_length(source, index, &length) != 1) return -1;
        if (buffer.size() < static_cast<size_t>(length) + 1) buffer.resize(length + 1);
        if (raw::rec_read(source, index, fields.data(), buffer.data(), length + 1) != 1) return -1;
        for (size_t f = 0; f < values.size(); ++f)
            values[f] = fields[f] ? fields[f] : "";
        values.back() = nullptr;
        if (raw::rec_add(target, nullptr, values.data()) != 1) return -1;
        r = raw::cur_next(source, index);
    }
    return r == -3 ? 1 : -1;
}

}  // namespace

int store_detail::raw::store_copy(const std::string& source_name, const std::string& target_name,
                                  const char* index_name, int block_size) {
    engine().last_error = 0;
    table_paths from;
    table_paths to;
    if (!make_table_paths(source_name, &from) || !make_table_paths(target_name, &to)) {
        return fail(store_err_bad_path);
    }
    if (same_file(from.db_path, to.db_path)) return fail(store_err_copy_onto_self);

    store_handle* source = raw::store_open(source_name);
    if (!source) return -1;
    engine().last_error = 0;
    index_handle* index = index_name ? raw::index_find(source, index_name) : physical_index(source);
    if (!index) {
        int16_t code = engine().last_error;
        raw::store_close(source);
        return fail(code);
    }
    std::vector<index_plan> plans;
    const char* const* field_names = raw::store_field_names(source);
    if (!field_names || !plan_indexes(source, &plans)) {
        int16_t code = engine().last_error;
        raw::store_close(source);
        return fail(code);
    }
    if (block_size == 0) block_size = index_file_block_size(from.idx_path);
    // A copy is new files that nothing relies on until it is complete: it
    // needs no journal, only to be on disk when it is done.
    store_handle* target =
        raw::store_create(target_name, block_size, field_names, store_journal::off);
    int result = -1;
    if (target && define_all(target, plans) == 1) {
        result = copy_records(source, index, target);
        if (result == 1) result = sync_files(target);
    }
    int16_t code = engine().last_error;
    if (target) raw::store_close(target);
    raw::store_close(source);
    engine().last_error = code;
    return result;
}

}  // namespace marlune
