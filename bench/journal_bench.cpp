// What the rollback journal costs, beside SQLite in its rollback-journal
// (journal_mode=DELETE) and write-ahead-log (WAL) modes, both with
// synchronous=FULL, on the same disk:
//   - durable single-record saves: one record added and committed at a time
//     into a table of 10,000 site-like records with two indexes (the store:
//     rec_add then store_flush; SQLite: one INSERT per transaction);
//   - a bulk import of 100,000 records in one transaction, with the journal
//     and without it.
// The table at the end gives saves per second and import times, and the work
// of one save and of one import: read and write system calls, syncs and blocks
// read (bench_support.h); then the saves once more with the engines taking
// turns, for ratios that the disk's swings touch less.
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

// Sizes of the runs. The saves read new_sites() by index without a bounds check, so k_saves may
// not exceed k_import_records.
constexpr int k_base_records = 10000;
constexpr int k_saves = 300;
constexpr int k_import_records = 100000;

using site = bench_site;

// The type is constant and draws nothing from the generator, so with the same seed a smaller count
// gives the first rows of a larger one.
std::vector<site> make_sites(int count, unsigned seed) {
    return make_bench_sites(count, seed, [](std::mt19937&) { return std::string("v1"); });
}

const std::vector<site>& base_sites() {
    static const std::vector<site> rows = make_sites(k_base_records, 865);
    return rows;
}
// Built on the first call and kept for the whole process. The seed differs from that of
// base_sites(), so saves add another sequence of rows than the one already in the table. The saves
// take rows from the front; the imports take them all.
const std::vector<site>& new_sites() {
    static const std::vector<site> rows = make_sites(k_import_records, 1852);
    return rows;
}

// The directory is made once, on the first call. Later calls return only the kept path and do not
// make the directory again.
std::string dir() {
    static const std::string d = bench_directory("marlune_journal_bench_");
    return d;
}

// Per benchmark and engine: milliseconds and work.
run_results g_results;

// ---- The store ------------------------------------------------------------

store_status add_site(store_handle* s, const site& r) {
    // The values stand in the order of the fields store_table defines; change both together. The
    // pointers reach into r, which must outlive the call.
    const char* v[] = {r.name.c_str(), r.lat.c_str(), r.lon.c_str(), r.type.c_str(),
                       r.description.c_str()};
    return rec_add(s, nullptr, v);
}

// Makes the table afresh, with both indexes defined while it is still empty, and adds all the rows
// before a single flush, which makes the fill one transaction. The handle comes back open and the
// caller closes it.
store_handle* store_table(const std::string& name, store_journal journal,
                          const std::vector<site>& rows) {
    store_erase(name);
    const char* fields[] = {"navn", "lat", "lon", "type", "beskrivelse", nullptr};
    store_handle* s = store_create(name, 0, fields, journal);
    const char* by_name[] = {"navn", nullptr};
    const char* by_lat[] = {"lat", nullptr};
    index_define(s, "navn", by_name);
    index_define(s, "lat", by_lat);
    for (const site& r : rows) {
        // A failed add ends the program, so no figure is ever given for a partly filled table.
        if (!add_site(s, r).ok()) std::abort();
    }
    if (!store_flush(s).ok()) std::abort();
    return s;
}

// Filling the base table and closing it stay outside both the time and the counts. The counts are
// taken outside the clock as well, so that reading /proc is not timed.
void store_saves(benchmark::State& state, store_journal journal) {
    for (auto _ : state) {
        store_handle* s = store_table(dir() + "/SAVES", journal, base_sites());
        op_counts before = store_op_counts();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < k_saves; ++i) {
            if (!add_site(s, new_sites()[static_cast<size_t>(i)]).ok()) std::abort();
            // The flush after each record is what makes each save a commit of its own; moved out
            // of the loop, it would turn this into a small bulk import.
            if (!store_flush(s).ok()) std::abort();
        }
        double seconds = seconds_since(start);
        // Divided by k_saves to give the work of one save: 600 syncs over 300 saves show as 2.
        // Each iteration overwrites the counters, so the last one's figures are reported, while
        // the time is the mean of the iterations.
        put_op_counts(state, store_op_counts() - before, k_saves);
        state.SetIterationTime(seconds);
        state.counters["saves/s"] = k_saves / seconds;
        store_close(s);
    }
}

// Unlike store_saves, this times and counts everything: making the table, defining the indexes,
// adding, flushing and closing. The work is that of the whole import, not of one record.
void store_import(benchmark::State& state, store_journal journal) {
    for (auto _ : state) {
        op_counts before = store_op_counts();
        auto start = std::chrono::steady_clock::now();
        store_handle* s = store_table(dir() + "/IMPORT", journal, new_sites());
        store_close(s);
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, store_op_counts() - before);
    }
}

// ---- SQLite ---------------------------------------------------------------

sqlite3* sqlite_table(const std::string& path, const char* mode, const std::vector<site>& rows) {
    // The side files go too: SQLite would take a leftover journal or log as belonging to the new
    // database of that name. Removing a file that is not there is no error.
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    std::filesystem::remove(path + "-journal");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The journal mode cannot change inside a transaction, so it is set before the fill begins
    // one. FULL makes WAL mode sync its log at each commit, which NORMAL would not do.
    std::string pragmas = std::string("PRAGMA journal_mode=") + mode + "; PRAGMA synchronous=FULL;";
    sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
    sqlite_fill_sites(db, rows);
    return db;
}

// One INSERT, its own transaction.
void sqlite_insert_site(sqlite3_stmt* st, const site& r) {
    // SQLITE_STATIC means that SQLite keeps the pointers without copying, so r must stay unchanged
    // until the step is done.
    sqlite3_bind_text(st, 1, r.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, r.lat.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, r.lon.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, r.type.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, r.description.c_str(), -1, SQLITE_STATIC);
    // With no BEGIN open, SQLite commits as the statement completes, so the cost of the commit
    // falls within this step.
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    // Without the reset, the next bind on this statement would fail. The old bindings survive it,
    // but the next call replaces all five.
    sqlite3_reset(st);
}

void sqlite_saves(benchmark::State& state, const char* mode) {
    for (auto _ : state) {
        sqlite3* db = sqlite_table(dir() + "/saves.sqlite", mode, base_sites());
        sqlite3_stmt* st = nullptr;
        // Prepared once, before the clock starts, so the saves do not pay for parsing the SQL.
        sqlite3_prepare_v2(db, "INSERT INTO sites VALUES(?,?,?,?,?)", -1, &st, nullptr);
        // The connection's cache misses from filling the table are already in this count, and the
        // subtraction below takes them out.
        op_counts before = sqlite_op_counts(db);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < k_saves; ++i)
            sqlite_insert_site(st, new_sites()[static_cast<size_t>(i)]);
        double seconds = seconds_since(start);
        put_op_counts(state, sqlite_op_counts(db) - before, k_saves);
        state.SetIterationTime(seconds);
        state.counters["saves/s"] = k_saves / seconds;
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // one.
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

void sqlite_import(benchmark::State& state, const char* mode) {
    for (auto _ : state) {
        // No connection exists yet, so blocks starts at 0; the new connection's misses also start
        // there, and the difference is its full count.
        op_counts before = sqlite_op_counts(nullptr);
        auto start = std::chrono::steady_clock::now();
        sqlite3* db = sqlite_table(dir() + "/import.sqlite", mode, new_sites());
        // Taken while the connection is open, because its count of cache misses goes away with it.
        op_counts work = sqlite_op_counts(db) - before;
        sqlite3_close(db);
        // The close is part of the time, as in store_import. In WAL mode, closing the last
        // connection copies the log back into the database.
        state.SetIterationTime(seconds_since(start));
        put_op_counts(state, work);
    }
}

// ---- Saves interleaved -------------------------------------------------------

// The disk's sync time swings with what else the machine writes, so the runs
// above (one engine after the other) give ratios of ±30 %. Here the engines
// take turns in short rounds of saves on tables made once, and each one's
// time is summed over the rounds, so a slow spell of the disk falls on all
// of them alike.
constexpr int k_rounds = 20;
// The rounds use 20 × 25 = 500 rows of new_sites(); round 3, for example, takes rows 75 to 99. The
// product must stay within k_import_records.
constexpr int k_saves_per_round = 25;

// The times are sums over all the rounds, but store_syncs is an average per save.
struct interleaved_saves {
    double store_ms = 0, rollback_ms = 0, wal_ms = 0;
    double store_syncs = 0;
};

// Saves the rows from first up to first + k_saves_per_round and returns the milliseconds taken. It
// matches the store's inner loop in run_interleaved_saves, so a change to one belongs in the
// other.
double sqlite_save_round(sqlite3_stmt* st, int first) {
    auto start = std::chrono::steady_clock::now();
    for (int i = first; i < first + k_saves_per_round; ++i)
        sqlite_insert_site(st, new_sites()[static_cast<size_t>(i)]);
    return seconds_since(start) * 1000;
}

// Each engine has its own table with the same base records, and in each round all three save the
// same new rows, so they differ only in how they save.
interleaved_saves run_interleaved_saves() {
    interleaved_saves out;
    store_handle* s = store_table(dir() + "/TURNS", store_journal::on, base_sites());
    sqlite3* rollback = sqlite_table(dir() + "/turns.sqlite", "DELETE", base_sites());
    sqlite3* wal = sqlite_table(dir() + "/turns_wal.sqlite", "WAL", base_sites());
    sqlite3_stmt* rollback_st = nullptr;
    sqlite3_stmt* wal_st = nullptr;
    const char* insert = "INSERT INTO sites VALUES(?,?,?,?,?)";
    sqlite3_prepare_v2(rollback, insert, -1, &rollback_st, nullptr);
    sqlite3_prepare_v2(wal, insert, -1, &wal_st, nullptr);
    // This spans SQLite's rounds too, so the system calls in the difference are those of all three
    // engines. Only syncs is used from it, because that is the store's own count.
    op_counts before = store_op_counts();
    for (int round = 0; round < k_rounds; ++round) {
        int first = round * k_saves_per_round;
        auto start = std::chrono::steady_clock::now();
        for (int i = first; i < first + k_saves_per_round; ++i) {
            if (!add_site(s, new_sites()[static_cast<size_t>(i)]).ok()) std::abort();
            if (!store_flush(s).ok()) std::abort();
        }
        out.store_ms += seconds_since(start) * 1000;
        out.rollback_ms += sqlite_save_round(rollback_st, first);
        out.wal_ms += sqlite_save_round(wal_st, first);
    }
    out.store_syncs = (store_op_counts() - before).syncs / (k_rounds * k_saves_per_round);
    sqlite3_finalize(rollback_st);
    sqlite3_finalize(wal_st);
    sqlite3_close(rollback);
    sqlite3_close(wal);
    store_close(s);
    return out;
}

// Every engine makes the same number of saves, so a ratio of speeds is the inverse ratio of times.
// With 250 ms for the store and 500 ms for SQLite, the rates are 2000/s and 1000/s and the ratio
// is 2.00.
void print_interleaved_saves() {
    interleaved_saves t = run_interleaved_saves();
    const double saves = k_rounds * k_saves_per_round;
    auto rate = [saves](double ms) { return ms > 0 ? saves / (ms / 1000.0) : 0.0; };
    std::printf(
        "\ndurable saves, engines in turns (%d rounds of %d): store %.0f/s (%.1f syncs a save), "
        "sqlite DELETE %.0f/s, sqlite WAL %.0f/s; store / sqlite DELETE %.2f, store / sqlite WAL "
        "%.2f (above 1 the store saves faster)\n",
        k_rounds, k_saves_per_round, rate(t.store_ms), t.store_syncs, rate(t.rollback_ms),
        rate(t.wal_ms), t.rollback_ms / t.store_ms, t.wal_ms / t.store_ms);
}

// ---- Registration and the table ---------------------------------------------

const char* const k_saves_name = "durable single-record save";
// The operation names are also keys into g_results. They may not contain a '/', since
// split_run_name cuts a run's name at the first one.
const char* const k_import_name = "bulk import of 100,000";

void register_all() {
    struct engine {
        // The engine names appear again as literals in main's tables and must match them letter
        // for letter.
        const char* name;
        // Plain function pointers suffice because the lambdas below capture nothing; each has its
        // mode written into its body.
        void (*saves)(benchmark::State&);
        void (*import)(benchmark::State&);
    };
    const engine engines[] = {
        {"store, journal", [](benchmark::State& s) { store_saves(s, store_journal::on); },
         [](benchmark::State& s) { store_import(s, store_journal::on); }},
        {"store, no journal", [](benchmark::State& s) { store_saves(s, store_journal::off); },
         [](benchmark::State& s) { store_import(s, store_journal::off); }},
        {"sqlite rollback FULL", [](benchmark::State& s) { sqlite_saves(s, "DELETE"); },
         [](benchmark::State& s) { sqlite_import(s, "DELETE"); }},
        {"sqlite WAL FULL", [](benchmark::State& s) { sqlite_saves(s, "WAL"); },
         [](benchmark::State& s) { sqlite_import(s, "WAL"); }},
    };
    for (const engine& e : engines) {
        register_timed(std::string(k_saves_name) + "/" + e.name, e.saves);
        register_timed(std::string(k_import_name) + "/" + e.name, e.import);
    }
}

}  // namespace

}  // namespace marlune

using namespace marlune;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    count_sqlite_syncs();
    store_init(k_program_buffer_count, k_program_block_size);
    register_all();
    // Fills g_results as the runs are reported, so the tables below can be printed only after
    // RunSpecifiedBenchmarks returns.
    collecting_reporter reporter(g_results);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Saves are shown as saves per second.
    for (auto& [engine, ms] : g_results.times[k_saves_name])
        ms = k_saves / (ms / 1000.0);
    std::printf("\n%-22s %14s %14s %14s %14s\n", "", "store journal", "store none", "sqlite DELETE",
                "sqlite WAL");
    auto row = [](const char* label, const char* op, const char* unit) {
        // Looking up an engine that did not run, for instance because of --benchmark_filter, adds
        // a zero, which is then printed as 0.
        auto& r = g_results.times[op];
        std::printf("%-22s %14.0f %14.0f %14.0f %14.0f  %s\n", label, r["store, journal"],
                    r["store, no journal"], r["sqlite rollback FULL"], r["sqlite WAL FULL"], unit);
    };
    row("durable saves", k_saves_name, "saves/s (store none: not synced)");
    row("bulk import 100,000", k_import_name, "ms");
    std::printf("\n%-28s %-22s %10s %10s %8s %10s\n", "work of one", "engine", "reads", "writes",
                "syncs", "blocks");
    for (const char* op : {k_saves_name, k_import_name}) {
        for (const char* engine :
             {"store, journal", "store, no journal", "sqlite rollback FULL", "sqlite WAL FULL"}) {
            const op_counts& w = g_results.work[op][engine];
            // The operation is printed only on the first line of its group. The std::string makes
            // this a comparison of text rather than of pointers.
            std::printf("%-28s %-22s %10.1f %10.1f %8.1f %10.1f\n",
                        engine == std::string("store, journal") ? op : "", engine, w.reads,
                        w.writes, w.syncs, w.blocks);
        }
    }
    auto& imports = g_results.times[k_import_name];
    // Guards the division when the run without a journal was left out. As an example, 1200 ms
    // against 1000 ms prints +20.0 %.
    if (imports["store, no journal"] > 0) {
        std::printf("journal's cost on the bulk import: %+.1f %%\n",
                    100.0 * (imports["store, journal"] / imports["store, no journal"] - 1.0));
    }
    // Makes and opens tables of its own, so it has to come before store_shutdown and before the
    // directory is removed.
    print_interleaved_saves();
    store_shutdown();
    std::filesystem::remove_all(dir());
    benchmark::Shutdown();
    return 0;
}
