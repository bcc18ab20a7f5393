// The record store beside SQLite on the same rows and questions: 100,000
// site-like records (name, latitude text, longitude text, type, a description
// of about 200 bytes) with two indexes (name, latitude). Each benchmark runs
// once with the store's default cache (5 buffers of 1024 bytes), once with a
// larger cache set up through store_init, and once on SQLite (its default
// rollback journal, synchronous=FULL, and its default page cache). Each
// timed iteration is one operation: a bulk add of every row, 10,000 prefix
// seeks, a walk of every row, a delete of every second row (one transaction
// on both sides, committed before the time stops). The table at the end gives
// each time, its ratio to SQLite's and the work of the operation: read and
// write system calls, syncs and blocks read (bench_support.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "store/store.h"

namespace marlune {

namespace {

constexpr int k_records = 100000;
constexpr int k_seeks = 10000;
constexpr int k_large_cache = k_program_buffer_count;  // the program's cache

using site = bench_site;

const std::vector<site>& sites() {
    static const std::vector<site> rows = make_bench_sites(k_records, 865, [](std::mt19937& rng) {
        return std::string(1, static_cast<char>('A' + rng() % 8)) + "V";
    });
    return rows;
}

std::vector<std::string> prefixes() {
    std::mt19937 rng(1852);
    std::vector<std::string> out;
    for (int i = 0; i < k_seeks; ++i) {
        const std::string& name = sites()[rng() % k_records].name;
        out.push_back(name.substr(0, 3 + rng() % 6));
    }
    return out;
}

std::string dir() {
    static const std::string d = bench_directory("marlune_bench_");
    return d;
}

// Milliseconds and work per benchmark and engine ("store 5", "store large",
// "sqlite").
run_results g_results;

// ---- The store ------------------------------------------------------------

void set_cache(int buffers) {
    store_shutdown();
    store_init(buffers, 0);
}

std::string store_name(const char* base) {
    return dir() + "/" + base;
}

void store_fill(const std::string& name) {
    const char* fields[] = {"navn", "lat", "lon", "type", "beskrivelse", nullptr};
    store_handle* s = store_create(name, 0, fields);
    const char* by_name[] = {"navn", nullptr};
    const char* by_lat[] = {"lat", nullptr};
    index_define(s, "navn", by_name);
    index_define(s, "lat", by_lat);
    for (const site& r : sites()) {
        const char* v[] = {r.name.c_str(), r.lat.c_str(), r.lon.c_str(), r.type.c_str(),
                           r.description.c_str()};
        if (!rec_add(s, nullptr, v).ok()) std::abort();
    }
    store_close(s);
}

// Reads the current record into the buffer; the count of its bytes.
int store_read(store_handle* s, index_handle* ix, std::vector<char>* buffer, char** fields) {
    int length = 0;
    rec_length(s, ix, &length);
    if (buffer->size() < static_cast<size_t>(length) + 1) buffer->resize(length + 1);
    rec_read(s, ix, fields, buffer->data(), length + 1);
    return length;
}

void store_bulk_add(benchmark::State& state, int buffers) {
    for (auto _ : state) {
        set_cache(buffers);
        op_counts before = store_op_counts();
        auto start = std::chrono::steady_clock::now();
        store_fill(store_name("ADD"));
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, store_op_counts() - before);
    }
}

void store_prefix_seek(benchmark::State& state, int buffers) {
    set_cache(buffers);
    store_fill(store_name("SEEK"));
    std::vector<std::string> keys = prefixes();
    for (auto _ : state) {
        op_counts before = store_op_counts();
        auto start = std::chrono::steady_clock::now();
        store_handle* s = store_open(store_name("SEEK"));
        index_handle* ix = index_find(s, "navn");
        std::vector<char> buffer;
        char* fields[6];
        long bytes = 0;
        for (const std::string& k : keys) {
            const char* v[] = {k.c_str()};
            if (cur_seek(s, ix, v).ok()) bytes += store_read(s, ix, &buffer, fields);
        }
        store_close(s);
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, store_op_counts() - before);
        benchmark::DoNotOptimize(bytes);
    }
}

void store_walk(benchmark::State& state, int buffers) {
    set_cache(buffers);
    store_fill(store_name("WALK"));
    for (auto _ : state) {
        op_counts before = store_op_counts();
        auto start = std::chrono::steady_clock::now();
        store_handle* s = store_open(store_name("WALK"));
        index_handle* ix = index_find(s, "navn");
        std::vector<char> buffer;
        char* fields[6];
        long count = 0;
        for (store_status r = cur_first(s, ix); r.on_record(); r = cur_next(s, ix)) {
            store_read(s, ix, &buffer, fields);
            ++count;
        }
        store_close(s);
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, store_op_counts() - before);
        if (count != k_records) std::abort();
    }
}

void store_delete_half(benchmark::State& state, int buffers) {
    for (auto _ : state) {
        set_cache(buffers);
        store_fill(store_name("DEL"));
        op_counts before = store_op_counts();
        auto start = std::chrono::steady_clock::now();
        store_handle* s = store_open(store_name("DEL"));
        index_handle* ix = index_find(s, "Physical Index");
        // Every second record in file order: a delete moves the walk on.
        for (store_status r = cur_first(s, ix); r.on_record(); r = cur_next(s, ix)) {
            if (!rec_delete(s, ix).ok()) std::abort();
            int32_t at = 0;
            if (!rec_position(s, ix, &at).on_record()) break;
        }
        // The close commits the transaction.
        store_close(s);
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, store_op_counts() - before);
    }
}

// ---- SQLite ---------------------------------------------------------------

// SQLite's defaults, said out loud so that a build with other defaults
// still commits as durably as the store: a rollback journal deleted at the
// commit, every sync a full one.
sqlite3* sqlite_open(const std::string& path, bool fresh) {
    if (fresh) std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    return db;
}

// Fills the database afresh; the work it took in *work when given.
void sqlite_fill(const std::string& path, op_counts* work = nullptr) {
    op_counts before = sqlite_op_counts(nullptr);
    sqlite3* db = sqlite_open(path, true);
    sqlite_fill_sites(db, sites());
    if (work != nullptr) *work = sqlite_op_counts(db) - before;
    sqlite3_close(db);
}

long sqlite_read_row(sqlite3_stmt* st) {
    long bytes = 0;
    for (int c = 0; c < 5; ++c) {
        sqlite3_column_text(st, c);
        bytes += sqlite3_column_bytes(st, c);
    }
    return bytes;
}

void sqlite_bulk_add(benchmark::State& state) {
    for (auto _ : state) {
        op_counts work;
        auto start = std::chrono::steady_clock::now();
        sqlite_fill(dir() + "/add.sqlite", &work);
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, work);
    }
}

void sqlite_prefix_seek(benchmark::State& state) {
    std::string path = dir() + "/seek.sqlite";
    sqlite_fill(path);
    std::vector<std::string> keys = prefixes();
    for (auto _ : state) {
        op_counts before = sqlite_op_counts(nullptr);
        auto start = std::chrono::steady_clock::now();
        sqlite3* db = sqlite_open(path, false);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT * FROM sites WHERE navn >= ? COLLATE NOCASE "
                           "ORDER BY navn COLLATE NOCASE LIMIT 1",
                           -1, &st, nullptr);
        long bytes = 0;
        for (const std::string& k : keys) {
            sqlite3_bind_text(st, 1, k.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(st) == SQLITE_ROW) bytes += sqlite_read_row(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        op_counts work = sqlite_op_counts(db) - before;
        sqlite3_close(db);
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, work);
        benchmark::DoNotOptimize(bytes);
    }
}

void sqlite_walk(benchmark::State& state) {
    std::string path = dir() + "/walk.sqlite";
    sqlite_fill(path);
    for (auto _ : state) {
        op_counts before = sqlite_op_counts(nullptr);
        auto start = std::chrono::steady_clock::now();
        sqlite3* db = sqlite_open(path, false);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM sites ORDER BY navn COLLATE NOCASE", -1, &st,
                           nullptr);
        long count = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sqlite_read_row(st);
            ++count;
        }
        sqlite3_finalize(st);
        op_counts work = sqlite_op_counts(db) - before;
        sqlite3_close(db);
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, work);
        if (count != k_records) std::abort();
    }
}

void sqlite_delete_half(benchmark::State& state) {
    std::string path = dir() + "/del.sqlite";
    for (auto _ : state) {
        sqlite_fill(path);
        op_counts before = sqlite_op_counts(nullptr);
        auto start = std::chrono::steady_clock::now();
        sqlite3* db = sqlite_open(path, false);
        // One statement, one transaction: the first, third, ... row, as the
        // store's walk deletes them.
        sqlite3_exec(db, "DELETE FROM sites WHERE rowid % 2 = 1", nullptr, nullptr, nullptr);
        op_counts work = sqlite_op_counts(db) - before;
        sqlite3_close(db);
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, work);
    }
}

const char* const k_names[] = {"bulk add", "prefix seek by name", "walk in name order",
                               "delete half"};

void register_all() {
    using fn = void (*)(benchmark::State&, int);
    const fn store_fns[] = {store_bulk_add, store_prefix_seek, store_walk, store_delete_half};
    void (*const sqlite_fns[])(benchmark::State&) = {sqlite_bulk_add, sqlite_prefix_seek,
                                                     sqlite_walk, sqlite_delete_half};
    for (int i = 0; i < 4; ++i) {
        for (int buffers : {5, k_large_cache}) {
            std::string name =
                std::string(k_names[i]) + (buffers == 5 ? "/store 5" : "/store large");
            register_timed(name, store_fns[i], buffers);
        }
        register_timed(std::string(k_names[i]) + "/sqlite", sqlite_fns[i]);
    }
}

}  // namespace

}  // namespace marlune

using namespace marlune;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    count_sqlite_syncs();
    register_all();
    collecting_reporter reporter(g_results);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %-12s %10s %7s %10s %10s %8s %10s\n", "operation", "engine", "ms", "ratio",
                "reads", "writes", "syncs", "blocks");
    for (const char* op : k_names) {
        double sq = g_results.times[op]["sqlite"];
        for (const char* engine : {"store 5", "store large", "sqlite"}) {
            double ms = g_results.times[op][engine];
            const op_counts& w = g_results.work[op][engine];
            std::printf("%-22s %-12s %10.1f %7.2f %10.0f %10.0f %8.0f %10.0f\n",
                        engine == std::string("store 5") ? op : "", engine, ms,
                        sq > 0 ? ms / sq : 0.0, w.reads, w.writes, w.syncs, w.blocks);
        }
    }
    std::printf(
        "(store large: %d buffers of 1024 bytes; ratio = time / SQLite's time, below 1 the "
        "store is faster; reads, writes: system calls of one operation; blocks: index blocks "
        "read, for SQLite page-cache misses)\n",
        k_large_cache);
    store_shutdown();
    std::filesystem::remove_all(dir());
    benchmark::Shutdown();
    return 0;
}
