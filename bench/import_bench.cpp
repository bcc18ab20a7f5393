// Bulk import of 100,000 and 1,000,000 dive sites beside SQLite in the same
// run, on the same rows:
//   - tsv:     marlunedb's import as the command runs it: the lines (UTF-8,
//              tab-separated) read a piece at a time, each record added with
//              rec_add as its line is read, one flush;
//   - gpx:     the same records as GPX waypoints (the file marlunedb's export
//              writes), read with expat event by event and added as the
//              command adds them;
//   - rec_add: the same records, already in code page 865, through rec_add
//              alone;
//   - sqlite:  prepared inserts into a table of the same eleven fields with
//              the same two indexes (name and latitude, case folded), in one
//              transaction.
// Each run opens the empty table (made, with its indexes, outside the
// timing), imports and closes it; the store has the program's block cache.
// Afterwards a table gives each time and its ratio to SQLite's, the system
// read and write calls per record (/proc/self/io, the same for all three) and
// the blocks read: the block cache's reads of index blocks, SQLite's page
// cache misses.
//
// MARLUNE_BENCH_MAX_SITES limits the largest table (default 1,000,000; 5,000,000
// runs when it allows).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "screen/cp865.h"
#include "store/cache.h"
#include "store/store.h"
#include "tables/tables.h"
#include "tools/interchange.h"
#include "tools/line_format.h"
#include "tools/tool_support.h"
#include "tools/tsv_import.h"
#include "tools/value_changes.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

// One site as the site table stores it, field by field (UTF-8 here).
using site_row = std::vector<std::string>;

struct data_set {
    std::vector<site_row> rows;  // UTF-8
    std::string tsv;             // the lines marlunedb import reads
    std::string gpx;             // the same records as marlunedb's GPX export
    std::vector<std::vector<std::string>> cp865_rows;
};

std::map<long, data_set> g_data;

const data_set& data_for(long count) {
    data_set& d = g_data[count];
    if (!d.rows.empty()) return d;
    static const char* const types[] = {"v1", "v2", "v3", "d1", "b1", "f1", "s1", "a1"};
    std::vector<bench_site> sites = make_bench_sites(
        static_cast<int>(count), 865, [](std::mt19937& rng) { return types[rng() % 8]; });
    for (const bench_site& s : sites) {
        // In the order of the site fields: name, posi1, posi2, bottom, top,
        // afstd, heading, dir, type, gps, besk.
        site_row r{s.name, s.lat, s.lon, "18", "6", "", "", "", s.type, "", s.description};
        std::vector<std::string> bytes(r.size());
        for (size_t f = 0; f < r.size(); ++f) {
            utf8_text_to_cp865(r[f], &bytes[f]);
            if (f > 0) d.tsv += '\t';
            d.tsv += escape_value(r[f]);
        }
        d.tsv += '\n';
        d.cp865_rows.push_back(std::move(bytes));
        d.rows.push_back(std::move(r));
    }
    std::ostringstream gpx;
    write_records(gpx, interchange_format::gpx, layout_for(code_site), d.cp865_rows);
    d.gpx = gpx.str();
    return d;
}

// What one engine's runs cost, per size: sums over the runs.
struct measured {
    int runs = 0;
    double seconds = 0;
    double syscalls_per_record = 0;
    double blocks_read = 0;
};
std::map<long, std::map<std::string, measured>> g_results;

// The process's read and write system calls so far.
long syscalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0, total = 0;
    while (io >> key >> value) {
        if (key == "syscr:" || key == "syscw:") total += value;
    }
    return total;
}

std::string scratch(const std::string& name) {
    static const std::string dir = bench_directory("marlune_import_bench_");
    return dir + "/" + name;
}

void note(benchmark::State& state, long count, const std::string& engine, double seconds,
          long calls, double blocks) {
    state.SetIterationTime(seconds);
    measured& m = g_results[count][engine];
    ++m.runs;
    m.seconds += seconds;
    m.syscalls_per_record += double(calls) / double(count);
    m.blocks_read += blocks;
    state.counters["syscalls/record"] = double(calls) / double(count);
    state.counters["blocks_read"] = blocks;
}

// ---- The store --------------------------------------------------------------

// The empty site table with the program's two indexes.
void make_site_table(const std::string& name) {
    store_erase(name);
    store_handle* store = store_create(name, 1024, site_field_names);
    if (!store || !define_base_indexes(store, code_site, true).ok() || !store_close(store).ok()) {
        std::fprintf(stderr, "cannot make the table %s\n", name.c_str());
        std::exit(1);
    }
}

enum class store_input { tsv, gpx, values };

const char* engine_name(store_input input) {
    return input == store_input::tsv ? "tsv" : input == store_input::gpx ? "gpx" : "rec_add";
}

void bm_store(benchmark::State& state, long count, store_input input) {
    const data_set& d = data_for(count);
    const std::string name = scratch("FULLOBJK");
    for (auto _ : state) {
        make_site_table(name);
        long calls = syscalls();
        uint64_t reads = store_detail::cache_counters().reads;
        auto start = std::chrono::steady_clock::now();
        store_handle* store = store_open(name);
        bool ok = store != nullptr;
        if (ok && input == store_input::tsv) {
            std::istringstream in(d.tsv);
            value_changes changes;
            ok = import_lines(in, store, changes, [&](const char* const* values) {
                     return rec_add(store, nullptr, values).ok();
                 }) == import_end::done;
        } else if (ok && input == store_input::gpx) {
            std::istringstream in(d.gpx);
            value_changes changes;
            std::string message;
            std::vector<const char*> array;
            ok = read_records(
                in, interchange_format::gpx, layout_for(code_site),
                [&](stored_record& r) {
                    array = value_array(r);
                    return rec_add(store, nullptr, array.data()).ok();
                },
                &changes, &message);
        } else if (ok) {
            std::vector<const char*> array(site_field_count + 1, nullptr);
            for (size_t r = 0; ok && r < d.cp865_rows.size(); ++r) {
                for (int f = 0; f < site_field_count; ++f)
                    array[static_cast<size_t>(f)] = d.cp865_rows[r][static_cast<size_t>(f)].c_str();
                ok = rec_add(store, nullptr, array.data()).ok();
            }
        }
        ok = ok && store_flush(store).ok() && store_close(store).ok();
        double seconds = seconds_since(start);
        if (!ok) {
            state.SkipWithError("the import failed");
            break;
        }
        note(state, count, engine_name(input), seconds, syscalls() - calls,
             double(store_detail::cache_counters().reads - reads));
    }
}

// ---- SQLite -----------------------------------------------------------------

void bm_sqlite(benchmark::State& state, long count) {
    const data_set& d = data_for(count);
    const std::string path = scratch("sites.sqlite");
    for (auto _ : state) {
        fs::remove(path);
        fs::remove(path + "-journal");
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE sites(objekt_navn TEXT, posi1 TEXT, posi2 TEXT, bottom TEXT,"
                     " top TEXT, afstd TEXT, heading TEXT, dir TEXT, type TEXT, gps TEXT,"
                     " besk TEXT);"
                     "CREATE INDEX navn ON sites(objekt_navn COLLATE NOCASE);"
                     "CREATE INDEX position ON sites(posi1 COLLATE NOCASE);",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        long calls = syscalls();
        auto start = std::chrono::steady_clock::now();
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO sites VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                           nullptr);
        bool ok = insert != nullptr;
        for (const site_row& r : d.rows) {
            for (size_t f = 0; f < r.size(); ++f)
                sqlite3_bind_text(insert, static_cast<int>(f + 1), r[f].c_str(),
                                  static_cast<int>(r[f].size()), SQLITE_STATIC);
            ok = ok && sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        int misses = 0, high = 0;
        sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &high, 0);
        sqlite3_close(db);
        double seconds = seconds_since(start);
        if (!ok) {
            state.SkipWithError("the SQLite import failed");
            break;
        }
        note(state, count, "sqlite", seconds, syscalls() - calls, misses);
    }
}

void print_ratios() {
    std::printf("\n%-9s %-8s %10s %8s %8s %16s %12s\n", "sites", "engine", "ms", "ratio", "to tsv",
                "syscalls/record", "blocks read");
    for (const auto& [count, engines] : g_results) {
        auto sqlite = engines.find("sqlite");
        auto tsv = engines.find("tsv");
        auto mean_seconds = [](const measured& m) { return m.runs ? m.seconds / m.runs : 0; };
        for (const auto& [engine, m] : engines) {
            if (m.runs == 0) continue;
            double base = sqlite != engines.end() ? mean_seconds(sqlite->second) : 0;
            double ratio = base > 0 ? mean_seconds(m) / base : 0;
            double tsv_base = tsv != engines.end() ? mean_seconds(tsv->second) : 0;
            double to_tsv = tsv_base > 0 ? mean_seconds(m) / tsv_base : 0;
            std::printf("%-9ld %-8s %10.1f %8.2f %8.2f %16.2f %12.0f\n", count, engine.c_str(),
                        mean_seconds(m) * 1000, ratio, to_tsv, m.syscalls_per_record / m.runs,
                        m.blocks_read / m.runs);
        }
    }
}

}  // namespace

}  // namespace marlune

using namespace marlune;

int main(int argc, char** argv) {
    long max_sites = 1000000;
    if (const char* limit = std::getenv("MARLUNE_BENCH_MAX_SITES")) max_sites = std::atol(limit);
    // The cache marlunedb sets up before its tables open.
    store_init(k_program_buffer_count, k_program_block_size);
    for (long count : {100000L, 1000000L, 5000000L}) {
        if (count > max_sites) continue;
        const std::string size = std::to_string(count);
        register_timed("import_" + size + "/tsv", bm_store, count, store_input::tsv);
        register_timed("import_" + size + "/gpx", bm_store, count, store_input::gpx);
        register_timed("import_" + size + "/rec_add", bm_store, count, store_input::values);
        register_timed("import_" + size + "/sqlite", bm_sqlite, count);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    store_shutdown();
    fs::remove_all(fs::path(scratch("x")).parent_path());
    return 0;
}
