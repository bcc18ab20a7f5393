// What the benchmarks that compare engines share: made-up dive sites, the
// same rows in SQLite, a scratch directory, registering a run that times
// itself (three iterations, in milliseconds), reading back which operation
// and which engine a run's name stands for ("saves/store journal"), and the
// work each operation asked of the system.
//
// Counting an operation's work, the same way for both engines:
//   op_counts before = store_op_counts();   // or sqlite_op_counts(db)
//   ... the operation ...
//   put_op_counts(state, store_op_counts() - before, per);
// op_counts holds the read and the write system calls of the process (syscr
// and syscw of /proc/self/io), the syncs (the store's own count; for SQLite
// the xSync calls of its files, counted once count_sqlite_syncs has made the
// counting file system the default, before the first sqlite3_open) and the
// blocks read (the store's block cache reading index blocks from files;
// SQLite's page-cache misses of the connection, SQLITE_DBSTATUS_CACHE_MISS,
// so take SQLite's counts while its connection is open). put_op_counts
// divides by per (the operations one timed iteration makes) and keeps them in
// the run's counters; op_counts_of reads them back from a reported run.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace marlune {

struct bench_site {
    std::string name, lat, lon, type, description;
};

// Sites from the seed: names of two words and a number, positions anywhere
// north of 50°, about 200 letters of description. Each site's type comes from
// type_of, which may draw from the same generator (so that the rows of a seed
// stay the same as long as it draws the same).
template <typename TypeOf>
std::vector<bench_site> make_bench_sites(int count, unsigned seed, TypeOf type_of) {
    std::mt19937 rng(seed);
    static const char* words[] = {"Vrag",  "Rev",   "Sten", "Bro",  "Havn", "Mole",
                                  "Grund", "Banke", "Dyb",  "Kyst", "Hule", "Skær"};
    std::vector<bench_site> out;
    for (int i = 0; i < count; ++i) {
        bench_site s;
        s.name = std::string(words[rng() % 12]) + " " + words[rng() % 12] + " " +
                 std::to_string(rng() % 100000);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%08.2lf", 5000 + (rng() % 200000) / 100.0);
        s.lat = buf;
        std::snprintf(buf, sizeof buf, "%08.2lf", (rng() % 2160000) / 100.0);
        s.lon = buf;
        s.type = type_of(rng);
        s.description.assign(180 + rng() % 40, ' ');
        for (char& c : s.description)
            c = static_cast<char>('a' + rng() % 26);
        out.push_back(std::move(s));
    }
    return out;
}

// Makes the sites table with its two indexes in the SQLite database and
// fills it in one transaction.
inline void sqlite_fill_sites(sqlite3* db, const std::vector<bench_site>& rows) {
    sqlite3_exec(db,
                 "CREATE TABLE sites(navn TEXT, lat TEXT, lon TEXT, type TEXT, beskrivelse TEXT);"
                 "CREATE INDEX navn ON sites(navn COLLATE NOCASE);"
                 "CREATE INDEX lat ON sites(lat COLLATE NOCASE);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO sites VALUES(?,?,?,?,?)", -1, &st, nullptr);
    for (const bench_site& r : rows) {
        sqlite3_bind_text(st, 1, r.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, r.lat.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, r.lon.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 4, r.type.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, r.description.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// A directory of its own under the temporary one (stem and process number),
// made on first use.
inline std::string bench_directory(const std::string& stem) {
    std::string p =
        std::filesystem::temp_directory_path() / std::string(stem).append(std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
}

// Registers the function under the name as a hand-timed benchmark; the
// arguments follow the state, as benchmark::RegisterBenchmark passes them.
template <typename Function, typename... Args>
void register_timed(const std::string& name, Function&& function, Args&&... args) {
    benchmark::RegisterBenchmark(name.c_str(), std::forward<Function>(function),
                                 std::forward<Args>(args)...)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
}

// A run's name split at its first '/': the operation, and the engine without
// the suffixes the library adds ("/iterations:3", "/manual_time").
struct run_name {
    std::string operation;
    std::string engine;
};

inline run_name split_run_name(const std::string& name) {
    size_t slash = name.find('/');
    std::string engine = name.substr(slash + 1);
    engine = engine.substr(0, engine.find("/iterations"));
    engine = engine.substr(0, engine.find("/manual_time"));
    return {name.substr(0, slash), engine};
}

// ---- The work of an operation ---------------------------------------------

struct op_counts {
    double reads = 0;   // read system calls
    double writes = 0;  // write system calls
    double syncs = 0;
    double blocks = 0;  // blocks read (index blocks; SQLite: cache misses)
};

inline op_counts operator-(const op_counts& a, const op_counts& b) {
    return {a.reads - b.reads, a.writes - b.writes, a.syncs - b.syncs, a.blocks - b.blocks};
}

// The process's read and write system calls so far (0 where /proc is not).
inline op_counts process_system_calls() {
    op_counts counts;
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "syscr:") counts.reads = value;
        if (key == "syscw:") counts.writes = value;
    }
    return counts;
}

inline op_counts store_op_counts() {
    op_counts counts = process_system_calls();
    store_io_counts store = store_io_counts_now();
    counts.syncs = static_cast<double>(store.syncs);
    counts.blocks = static_cast<double>(store.blocks_read);
    return counts;
}

namespace bench_detail {

// SQLite's default file system with one change: each file's xSync is counted.
// A file keeps the methods its file system gave it, copied with a counting
// xSync in their place (one copy per table of methods met).
struct sync_counting {
    sqlite3_vfs vfs{};
    sqlite3_vfs* real = nullptr;
    long long syncs = 0;
    std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> copies;
    std::map<const sqlite3_io_methods*, const sqlite3_io_methods*> originals;
};

inline sync_counting& sync_counter() {
    static sync_counting counting;
    return counting;
}

inline int counted_sync(sqlite3_file* file, int flags) {
    sync_counting& c = sync_counter();
    ++c.syncs;
    return c.originals.at(file->pMethods)->xSync(file, flags);
}

inline int counting_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                         int* out_flags) {
    sync_counting& c = sync_counter();
    int rc = c.real->xOpen(c.real, name, file, flags, out_flags);
    const sqlite3_io_methods* methods = file->pMethods;
    if (methods == nullptr) return rc;
    auto& copy = c.copies[methods];
    if (!copy) {
        copy = std::make_unique<sqlite3_io_methods>(*methods);
        copy->xSync = counted_sync;
        c.originals[copy.get()] = methods;
    }
    file->pMethods = copy.get();
    return rc;
}

}  // namespace bench_detail

// Makes SQLite's files count their syncs (once; call before the first open).
inline void count_sqlite_syncs() {
    bench_detail::sync_counting& c = bench_detail::sync_counter();
    if (c.real != nullptr) return;
    c.real = sqlite3_vfs_find(nullptr);
    c.vfs = *c.real;
    c.vfs.zName = "marlune-bench-counting";
    c.vfs.xOpen = bench_detail::counting_open;
    sqlite3_vfs_register(&c.vfs, 1);
}

// SQLite's counts so far; db (may be null) gives its cache misses.
inline op_counts sqlite_op_counts(sqlite3* db) {
    op_counts counts = process_system_calls();
    counts.syncs = static_cast<double>(bench_detail::sync_counter().syncs);
    int misses = 0;
    int highest = 0;
    if (db != nullptr) sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
    counts.blocks = misses;
    return counts;
}

inline void put_op_counts(benchmark::State& state, const op_counts& counts, double per = 1) {
    state.counters["reads"] = counts.reads / per;
    state.counters["writes"] = counts.writes / per;
    state.counters["syncs"] = counts.syncs / per;
    state.counters["blocks"] = counts.blocks / per;
}

template <typename Run>
op_counts op_counts_of(const Run& run) {
    auto value = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
    };
    return {value("reads"), value("writes"), value("syncs"), value("blocks")};
}

// Seconds from start until now.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every run's time (in the benchmark's unit) and work, by operation and engine,
// for the table a benchmark prints after its runs.
struct run_results {
    std::map<std::string, std::map<std::string, double>> times;
    std::map<std::string, std::map<std::string, op_counts>> work;
};

// The console reporter, keeping each run's figures in results as it reports.
class collecting_reporter : public benchmark::ConsoleReporter {
  public:
    explicit collecting_reporter(run_results& results) : results_(results) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            run_name name = split_run_name(run.benchmark_name());
            results_.times[name.operation][name.engine] = run.GetAdjustedRealTime();
            results_.work[name.operation][name.engine] = op_counts_of(run);
        }
        ConsoleReporter::ReportRuns(runs);
    }

  private:
    run_results& results_;
};

}  // namespace marlune
