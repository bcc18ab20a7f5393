// Random inserts, finds and deletes in the index tree, with the default cache
// of five buffers and with a large one, beside SQLite doing the same in the
// same run. SQLite holds the same data: one ordered set of (key, value)
// entries, a table without row ids whose primary key is (k, v), so each side
// keeps one B-tree. Prints the ratios at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "store/tree.h"

namespace marlune {

using namespace store_detail;

namespace {

// Both engines hold this many entries. One find run makes as many lookups, and one delete run
// removes half of them.
constexpr int k_entries = 20000;

// Builds the keys from a fixed seed, so a seed gives the same list in the same order at each call.
// Nothing checks for duplicates; the value stored beside each key keeps entries distinct even if
// two keys are equal.
std::vector<std::string> make_keys(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::vector<std::string> keys;
    keys.reserve(k_entries);
    for (int i = 0; i < k_entries; ++i) {
        std::string k(16, ' ');
        for (char& c : k)
            c = static_cast<char>(letter(rng));
        keys.push_back(k);
    }
    return keys;
}

// Built at the first call and kept until the program ends. Both engines read this one list, and
// pointers into its strings stay valid, which the SQLITE_STATIC bindings below depend on.
const std::vector<std::string>& keys() {
    static const std::vector<std::string> k = make_keys(42);
    return k;
}

// The process id keeps two simultaneous runs apart. Within one run the same suffix gives the same
// path, so benchmarks reuse it one after another.
std::string temp(const char* name) {
    return "/tmp/marlune_bench_" + std::to_string(getpid()) + name;
}

// Best rate seen per benchmark, for the ratios.
std::map<std::string, double>& rates() {
    static std::map<std::string, double> r;
    return r;
}

// Keeps the highest rate under a name: 20,000 operations in 0.05 s give 400,000 per second, stored
// only if it beats the earlier best. A new name starts at 0, so its first rate is kept. The name
// must match the text print_ratios builds.
void note_rate(const std::string& name, int operations, double seconds) {
    double rate = operations / seconds;
    double& best = rates()[name];
    if (rate > best) best = rate;
}

// A view of the string's own bytes, not a copy, so it is valid only while the string lives
// unchanged. The length is passed separately, as 16.
const uint8_t* u8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Sets up the buffers, then inserts the keys in list order. The caller closes the cursor and calls
// tree_shutdown before the next fill, which calls tree_init again.
tree_cursor* fill_tree(const std::string& path, int buffers) {
    tree_init(buffers, 0);
    tree_cursor* c = tree_create(path, 0);
    int32_t v = 1;
    // Values count from 1, so the key at index i is stored with value i + 1; BM_tree_delete
    // computes the value from the index in the same way.
    for (const auto& k : keys())
        tree_insert(c, u8(k), 16, v++, true);
    return c;
}

// The noted rate covers set-up, creation, inserts and close. tree_shutdown comes after the clock
// is read, so it counts in the library's time but not in the ratio.
void BM_tree_insert(benchmark::State& state) {
    int buffers = static_cast<int>(state.range(0));
    std::string path = temp(".IDX");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        tree_cursor* c = fill_tree(path, buffers);
        tree_close(c);
        note_rate("insert tree " + std::to_string(buffers), k_entries, seconds_since(start));
        tree_shutdown();
    }
    state.SetItemsProcessed(state.iterations() * k_entries);
    std::remove(path.c_str());
}

void BM_tree_find(benchmark::State& state) {
    int buffers = static_cast<int>(state.range(0));
    std::string path = temp(".IDX");
    tree_cursor* c = fill_tree(path, buffers);
    tree_flush(c);
    // The same seed and range as in BM_sqlite_find, so both engines are asked for the same
    // sequence of keys. Draws may repeat, each drawn key is present, and later runs continue the
    // sequence.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, k_entries - 1);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int found = 0;
        for (int i = 0; i < k_entries; ++i) {
            int32_t value;
            found += tree_find(c, u8(keys()[static_cast<size_t>(pick(rng))]), 16, &value) == 2;
        }
        benchmark::DoNotOptimize(found);
        note_rate("find tree " + std::to_string(buffers), k_entries, seconds_since(start));
    }
    state.SetItemsProcessed(state.iterations() * k_entries);
    tree_close(c);
    tree_shutdown();
    std::remove(path.c_str());
}

// Deletes every second entry (keys in their random order), then closes the
// file; the tree is filled anew before each run, outside the timing.
void BM_tree_delete(benchmark::State& state) {
    int buffers = static_cast<int>(state.range(0));
    std::string path = temp(".IDX");
    for (auto _ : state) {
        state.PauseTiming();
        tree_cursor* c = fill_tree(path, buffers);
        tree_flush(c);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        int deleted = 0;
        // An entry is named by key and value together: index 0 goes with value 1, index 2 with
        // value 3, up to index 19,998 with 19,999, which makes 10,000 deletes.
        for (size_t i = 0; i < keys().size(); i += 2)
            deleted += tree_delete(c, u8(keys()[i]), 16, static_cast<int32_t>(i + 1)) == 1;
        tree_close(c);
        note_rate("delete tree " + std::to_string(buffers), k_entries / 2, seconds_since(start));
        benchmark::DoNotOptimize(deleted);
        tree_shutdown();
    }
    state.SetItemsProcessed(state.iterations() * k_entries / 2);
    std::remove(path.c_str());
}

// The old file is removed first, because CREATE TABLE would fail on a table left by an earlier
// run.
sqlite3* open_sqlite(const std::string& path) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // With synchronous off and the rollback journal in memory, SQLite does not wait for the disk
    // at a commit.
    sqlite3_exec(db,
                 "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"
                 "CREATE TABLE t(k BLOB, v INTEGER, PRIMARY KEY(k, v)) WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    return db;
}

void fill_sqlite(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
    // One transaction around all inserts; otherwise each would commit on its own and the commits
    // would dominate the time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    int v = 1;
    for (const auto& k : keys()) {
        sqlite3_bind_blob(st, 1, k.data(), 16, SQLITE_STATIC);
        // The same numbering as fill_tree, so both sides hold identical pairs.
        sqlite3_bind_int(st, 2, v++);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(st);
}

// Timed from open to close like the tree's insert, including removal of the old file and creation
// of the table.
void BM_sqlite_insert(benchmark::State& state) {
    std::string path = temp(".sqlite");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sqlite3* db = open_sqlite(path);
        fill_sqlite(db);
        sqlite3_close(db);
        note_rate("insert sqlite", k_entries, seconds_since(start));
    }
    state.SetItemsProcessed(state.iterations() * k_entries);
    std::remove(path.c_str());
}

void BM_sqlite_find(benchmark::State& state) {
    std::string path = temp(".sqlite");
    sqlite3* db = open_sqlite(path);
    fill_sqlite(db);
    sqlite3_stmt* st = nullptr;
    // The key is the leading column of the primary key, so the lookup descends the B-tree without
    // needing the value. Only the first row is stepped to.
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &st, nullptr);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, k_entries - 1);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int found = 0;
        // One read transaction for the run, as the tree holds its file open
        // without locking.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < k_entries; ++i) {
            sqlite3_bind_blob(st, 1, keys()[static_cast<size_t>(pick(rng))].data(), 16,
                              SQLITE_STATIC);
            found += sqlite3_step(st) == SQLITE_ROW;
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(found);
        note_rate("find sqlite", k_entries, seconds_since(start));
    }
    state.SetItemsProcessed(state.iterations() * k_entries);
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::remove(path.c_str());
}

void BM_sqlite_delete(benchmark::State& state) {
    std::string path = temp(".sqlite");
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = open_sqlite(path);
        fill_sqlite(db);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        // Prepared anew in each run, since each run has a new database; this falls inside the
        // timed stretch.
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM t WHERE k = ? AND v = ?", -1, &st, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (size_t i = 0; i < keys().size(); i += 2) {
            sqlite3_bind_blob(st, 1, keys()[i].data(), 16, SQLITE_STATIC);
            sqlite3_bind_int(st, 2, static_cast<int>(i + 1));
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The statement must be finalized first, as sqlite3_close refuses to close a connection
        // that still has one.
        sqlite3_finalize(st);
        sqlite3_close(db);
        note_rate("delete sqlite", k_entries / 2, seconds_since(start));
    }
    state.SetItemsProcessed(state.iterations() * k_entries / 2);
    std::remove(path.c_str());
}

// The buffer counts 5 and 4096 become part of the rate names, so a change here must also be made
// in print_ratios.
BENCHMARK(BM_tree_insert)->Arg(5)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sqlite_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tree_find)->Arg(5)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sqlite_find)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tree_delete)->Arg(5)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sqlite_delete)->Unit(benchmark::kMillisecond);

// Looks the rates up by name. A benchmark that was filtered out reads as 0, and the ratio is then
// printed as 0 instead of dividing by zero. A ratio above 1 means the tree was faster: 300,000
// against 200,000 per second gives 1.50.
void print_ratios() {
    auto& r = rates();
    std::printf(
        "\n%d random 16-byte keys (deletes: every second one); operations per second "
        "(best run)\n",
        k_entries);
    for (const char* op : {"insert", "find", "delete"}) {
        double lite = r[std::string(op) + " sqlite"];
        for (int buffers : {5, 4096}) {
            double ours = r[std::string(op) + " tree " + std::to_string(buffers)];
            std::printf(
                "%-6s tree (%4d buffers) %10.0f/s   sqlite %10.0f/s   ratio tree/sqlite %.2f\n", op,
                buffers, ours, lite, lite > 0 ? ours / lite : 0.0);
        }
    }
}

}  // namespace

}  // namespace marlune

using namespace marlune;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows; anything left over ends the program before a
    // benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must follow the run, since the benchmarks fill the rates as they go.
    print_ratios();
    return 0;
}
