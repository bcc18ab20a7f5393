// Zoom search on 10,000, 100,000 and 1,000,000 sites spread over Danish
// waters (54°30'N to 57°45'N, 8°E to 15°E), radii 1852 m, 10 km and 50 km,
// beside SQLite doing the same work on the same data in the same run:
//   - sqlite_rtree: an R*Tree over the positions for the bounding box, the
//     same longitude, type and distance tests in C++, the hits inserted into a
//     temporary table with an index on the distance text;
//   - sqlite_lat:   a plain B-tree index on the latitude for the band, the
//     rest as above.
// Each question builds the result table and drops it again, as the program's
// zoom does. Afterwards a table of times per question and the ratio to the
// faster SQLite variant is printed.
//
// table_op paging: PgDn through a 100,000-record site list by name, counting
// the file reads per page through the file layer's hook.
//
// Whole processes: marlunedb near beside the sqlite3 shell, with the table's
// position cache, right after a one-record add, with no cache (removed before
// each run) and right after a change (the files' times set to now), the last
// two also at 5,000,000 sites; each with its peak memory.
//
// MARLUNE_BENCH_MAX_SITES limits the largest table (default 1,000,000; the
// 5,000,000-site runs only when it allows them). MARLUNE_BENCH_MARLUNEDB runs
// another build's marlunedb in the processes (to hold two builds side by side).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_support.h"
#include "geo/geo.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/navigation.h"
#include "tables/position_array.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

constexpr double k_south = 5400 + 54.5 * 60;   // 54°30'N
constexpr double k_north = 5400 + 57.75 * 60;  // 57°45'N
constexpr double k_west = 8 * 60;              // 8°E
constexpr double k_east = 15 * 60;             // 15°E
constexpr int k_centres = 16;

struct site_row {
    std::string name, posi1, posi2, bottom, top, dir, type, gps, besk;
    double lat, lon;
};

site_row make_site(std::mt19937& random, long i) {
    std::uniform_real_distribution<double> lat(k_south, k_north), lon(k_west, k_east);
    static const char* const types[] = {"v1", "v2", "v3", "d1", "b1", "f1", "s1", "a1"};
    site_row s;
    s.lat = lat(random);
    s.lon = lon(random);
    char text[32];
    s.name = "Sted " + std::to_string(i * 7919 % 1000003);  // names not in position order
    std::snprintf(text, sizeof text, "%08.2lf", s.lat);
    s.posi1 = text;
    std::snprintf(text, sizeof text, "%08.2lf", s.lon);
    s.posi2 = text;
    s.lat = position_number(s.posi1.c_str());  // as stored
    s.lon = position_number(s.posi2.c_str());
    s.bottom = std::to_string(random() % 60);
    s.top = std::to_string(random() % 20);
    s.dir = std::to_string(random() % 360);
    s.type = types[random() % 8];
    s.besk = "Beskrivelse af stedet, dybde og bund, nr. " + std::to_string(i);
    return s;
}

// ---- Data sets --------------------------------------------------------------

struct data_set {
    long sites = 0;
    fs::path dir;
    sqlite3* db = nullptr;
    double store_setup_seconds = 0;
    double sqlite_setup_seconds = 0;
};

std::map<long, data_set> data_sets;
fs::path bench_root;

void check_sqlite(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void exec(sqlite3* db, const char* sql) {
    check_sqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

void fill_store(long count) {
    std::mt19937 random(1234);
    store_handle* store = table_layer().base[code_site].store;
    for (long i = 0; i < count; ++i) {
        site_row s = make_site(random, i);
        const char* values[] = {s.name.c_str(),
                                s.posi1.c_str(),
                                s.posi2.c_str(),
                                s.bottom.c_str(),
                                s.top.c_str(),
                                "",
                                "",
                                s.dir.c_str(),
                                s.type.c_str(),
                                s.gps.c_str(),
                                s.besk.c_str(),
                                nullptr};
        if (const store_status added = rec_add(store, nullptr, values); !added.ok()) {
            std::fprintf(stderr, "rec_add failed (%d)\n", static_cast<int>(added.error()));
            std::exit(1);
        }
    }
    store_flush(store);
}

void fill_sqlite(sqlite3* db, long count) {
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    exec(db,
         "CREATE TABLE sites(id INTEGER PRIMARY KEY, name TEXT, posi1 TEXT, posi2 TEXT, "
         "bottom TEXT, top TEXT, dir TEXT, type TEXT, gps TEXT, besk TEXT, lat REAL, lon REAL);"
         "CREATE VIRTUAL TABLE sites_rtree USING rtree(id, min_lat, max_lat, min_lon, max_lon);");
    exec(db, "BEGIN");
    sqlite3_stmt* row;
    sqlite3_stmt* box;
    sqlite3_prepare_v2(db, "INSERT INTO sites VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &row, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO sites_rtree VALUES(?,?,?,?,?)", -1, &box, nullptr);
    std::mt19937 random(1234);
    for (long i = 0; i < count; ++i) {
        site_row s = make_site(random, i);
        sqlite3_bind_int64(row, 1, i + 1);
        const std::string* texts[] = {&s.name, &s.posi1, &s.posi2, &s.bottom, &s.top,
                                      &s.dir,  &s.type,  &s.gps,   &s.besk};
        for (int t = 0; t < 9; ++t) {
            sqlite3_bind_text(row, t + 2, texts[t]->c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_double(row, 11, s.lat);
        sqlite3_bind_double(row, 12, s.lon);
        check_sqlite(sqlite3_step(row), db, "insert");
        sqlite3_reset(row);
        sqlite3_bind_int64(box, 1, i + 1);
        sqlite3_bind_double(box, 2, s.lat);
        sqlite3_bind_double(box, 3, s.lat);
        sqlite3_bind_double(box, 4, s.lon);
        sqlite3_bind_double(box, 5, s.lon);
        check_sqlite(sqlite3_step(box), db, "insert box");
        sqlite3_reset(box);
    }
    sqlite3_finalize(row);
    sqlite3_finalize(box);
    exec(db, "COMMIT");
    exec(db, "CREATE INDEX sites_lat ON sites(lat)");
}

// Opens (building when first asked) the data set of a size; its tables are
// the open tables afterwards.
data_set& use_data_set(long count) {
    data_set& set = data_sets[count];
    if (set.sites == count) {
        if (fs::current_path() != set.dir) {
            close_tables();
            fs::current_path(set.dir);
            open_tables();
        }
        return set;
    }
    close_tables();
    set.sites = count;
    set.dir = bench_root / std::to_string(count);
    fs::create_directories(set.dir);
    fs::current_path(set.dir);
    make_zoom_names("", getpid());
    open_tables();
    auto start = std::chrono::steady_clock::now();
    fill_store(count);
    set.store_setup_seconds = seconds_since(start);
    start = std::chrono::steady_clock::now();
    sqlite3_open((set.dir / "sites.sqlite").c_str(), &set.db);
    fill_sqlite(set.db, count);
    set.sqlite_setup_seconds = seconds_since(start);
    return set;
}

std::vector<std::pair<double, double>> centres() {
    std::mt19937 random(99);
    // Centres inside the area, away from its edges, so every radius has a
    // full circle of sites around it.
    std::uniform_real_distribution<double> lat(k_south + 30, k_north - 30),
        lon(k_west + 60, k_east - 60);
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < k_centres; ++i)
        out.push_back({lat(random), lon(random)});
    return out;
}

// ---- Results table ------------------------------------------------------------

struct measured {
    double seconds_per_question = 0;
    double hits_per_question = 0;
};
std::map<std::tuple<long, int, std::string>, measured> results;
// Records in the latitude band per question, which the zoom walks too.
std::map<std::pair<long, int>, double> band_sizes;

// Each engine's work per question (bench_support.h): system calls and blocks read.
std::map<std::tuple<long, int, std::string>, op_counts> work_per_question;

void record_work(benchmark::State& state, long sites, int radius, const std::string& engine,
                 const op_counts& work, long questions) {
    if (questions == 0) return;
    op_counts per = work;
    per.reads /= double(questions);
    per.writes /= double(questions);
    per.syncs /= double(questions);
    per.blocks /= double(questions);
    work_per_question[{sites, radius, engine}] = per;
    put_op_counts(state, work, double(questions));
}

void record(benchmark::State& state, long sites, int radius, const std::string& engine,
            double seconds, long questions, long hits) {
    if (questions == 0) return;
    results[{sites, radius, engine}] = {seconds / questions, double(hits) / questions};
    state.counters["hits"] = benchmark::Counter(double(hits) / questions);
}

// ---- Our zoom ---------------------------------------------------------------

// The zoom as a program that searches once runs it (the index's latitude
// band walked) or, with kept, as the program runs it (the table's position
// array, made before the first timed question).
void bm_marlune_zoom(benchmark::State& state, long sites, int radius, bool kept) {
    use_data_set(sites);
    keep_position_arrays(kept);
    if (kept) {
        position_entries entries;
        position_array(table_layer().base[code_site].store, sf_latitude, sf_longitude,
                       site_field_count, &entries);
    }
    auto points = centres();
    long questions = 0, hits = 0;
    const op_counts before = store_op_counts();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto [lat, lon] = points[questions % k_centres];
        hits += zoom_search(lat, lon, radius, all_site_codes, "", code_site, true);
        drop_zoom_table(code_site);
        ++questions;
    }
    const double seconds = seconds_since(start);
    record(state, sites, radius, kept ? "marlune_array" : "marlune", seconds, questions, hits);
    record_work(state, sites, radius, kept ? "marlune_array" : "marlune",
                store_op_counts() - before, questions);
    keep_position_arrays(false);
}

// What the program's first zoom of a table costs beyond the zoom itself: its
// position array made by a walk of the table, or read from the cache file an
// earlier run wrote (the program copies it, to keep it current as it edits).
void bm_array_setup(benchmark::State& state, long sites, bool from_cache) {
    data_set& set = use_data_set(sites);
    const fs::path cache = set.dir / ".cache";
    keep_position_arrays(true);
    use_position_cache(from_cache ? cache.string() : "");
    if (from_cache) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // files settled
        close_tables();
        open_tables();
        position_entries entries;
        position_array(table_layer().base[code_site].store, sf_latitude, sf_longitude,
                       site_field_count, &entries);
    }
    const long made = position_arrays_made(), read = position_arrays_read();
    for (auto _ : state) {
        state.PauseTiming();
        close_tables();  // a new handle: no array in memory
        open_tables();
        state.ResumeTiming();
        position_entries entries;
        if (!position_array(table_layer().base[code_site].store, sf_latitude, sf_longitude,
                            site_field_count, &entries) ||
            entries.count != static_cast<size_t>(sites)) {
            state.SkipWithError("no array");
        }
    }
    state.counters["made"] = double(position_arrays_made() - made);
    state.counters["read"] = double(position_arrays_read() - read);
    use_position_cache("");
    keep_position_arrays(false);
}

// A question far from every site: what a zoom costs beyond its hits (the
// zoom table made and dropped again), with the position array.
void bm_marlune_empty_zoom(benchmark::State& state) {
    use_data_set(10000);
    keep_position_arrays(true);
    const op_counts before = store_op_counts();
    long questions = 0;
    for (auto _ : state) {
        if (zoom_search(k_north + 600, k_west, 1852, all_site_codes, "", code_site, true) != 0) {
            state.SkipWithError("hits far from every site");
        }
        drop_zoom_table(code_site);
        ++questions;
    }
    put_op_counts(state, store_op_counts() - before, double(questions));
    keep_position_arrays(false);
}

// ---- SQLite -----------------------------------------------------------------

// The hits of one question go into a temporary table ordered by distance.
struct sqlite_hits {
    sqlite3* db;
    sqlite3_stmt* insert = nullptr;
    explicit sqlite_hits(sqlite3* d) : db(d) {
        exec(db,
             "CREATE TEMP TABLE hits(afstd TEXT, heading TEXT, name TEXT, posi1 TEXT, "
             "posi2 TEXT, bottom TEXT, top TEXT, dir TEXT, type TEXT, gps TEXT, besk TEXT);"
             "CREATE INDEX temp.hits_afstd ON hits(afstd); BEGIN");
        sqlite3_prepare_v2(db, "INSERT INTO hits VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &insert,
                           nullptr);
    }
    ~sqlite_hits() {
        sqlite3_finalize(insert);
        exec(db, "COMMIT; DROP TABLE temp.hits");
    }
};

// Tests a candidate row (columns name..besk at 1..9, lat, lon at 10, 11) as
// the zoom does and inserts it when it is inside the radius. 1 when inserted.
int test_and_insert(sqlite3_stmt* row, sqlite_hits& hits, const longitude_window& window,
                    double clat, double clon, int radius) {
    double lon = sqlite3_column_double(row, 11);
    if (!in_longitude_window(window, lon)) return 0;
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(row, 7));
    if (std::strstr(all_site_codes, type) == nullptr) return 0;
    double lat = sqlite3_column_double(row, 10);
    long metres = static_cast<long>(
        ellipsoid_distance(clat, clon, latitude_radians(lat), longitude_radians(lon)));
    if (metres > radius) return 0;
    char afstd[32];
    std::snprintf(afstd, sizeof afstd, "%ld", metres);
    pad_number(afstd);
    const char* posi1 = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
    const char* posi2 = reinterpret_cast<const char*>(sqlite3_column_text(row, 3));
    std::string heading = bearing_text(clat, clon, posi1, posi2);
    sqlite3_bind_text(hits.insert, 1, afstd, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(hits.insert, 2, heading.c_str(), -1, SQLITE_TRANSIENT);
    for (int c = 0; c < 9; ++c) {
        sqlite3_bind_text(hits.insert, c + 3,
                          reinterpret_cast<const char*>(sqlite3_column_text(row, c + 1)), -1,
                          SQLITE_TRANSIENT);
    }
    sqlite3_step(hits.insert);
    sqlite3_reset(hits.insert);
    return 1;
}

void bm_sqlite(benchmark::State& state, long sites, int radius, bool rtree) {
    data_set& set = use_data_set(sites);
    auto points = centres();
    const char* sql =
        rtree ? "SELECT s.* FROM sites_rtree r JOIN sites s ON s.id = r.id WHERE r.max_lat >= ?1 "
                "AND r.min_lat <= ?2 AND r.max_lon >= ?3 AND r.min_lon <= ?4"
              : "SELECT * FROM sites WHERE lat BETWEEN ?1 AND ?2";
    sqlite3_stmt* query;
    check_sqlite(sqlite3_prepare_v2(set.db, sql, -1, &query, nullptr), set.db, sql);
    long questions = 0, hits = 0, band = 0;
    const op_counts before = sqlite_op_counts(set.db);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto [lat, lon] = points[questions % k_centres];
        zoom_box_result box = zoom_box(lat, radius);
        longitude_window window = make_longitude_window(box, lon);
        double clat = latitude_radians(lat), clon = longitude_radians(lon);
        sqlite_hits found(set.db);
        sqlite3_bind_double(query, 1, position_number(box.south));
        sqlite3_bind_double(query, 2, position_number(box.north));
        sqlite3_bind_double(query, 3, lon - box.half_width);
        sqlite3_bind_double(query, 4, lon + box.half_width);
        while (sqlite3_step(query) == SQLITE_ROW) {
            hits += test_and_insert(query, found, window, clat, clon, radius);
            ++band;
        }
        sqlite3_reset(query);
        ++questions;
    }
    sqlite3_finalize(query);
    record(state, sites, radius, rtree ? "sqlite_rtree" : "sqlite_lat", seconds_since(start),
           questions, hits);
    record_work(state, sites, radius, rtree ? "sqlite_rtree" : "sqlite_lat",
                sqlite_op_counts(set.db) - before, questions);
    // Candidates read: the box (R*Tree) or the whole latitude band.
    if (questions > 0) state.counters["candidates"] = double(band) / double(questions);
    if (!rtree && questions > 0) band_sizes[{sites, radius}] = double(band) / double(questions);
}

// ---- Whole processes ----------------------------------------------------------
// A question as one process answers it: `marlunedb near` on the data set's
// site table beside the sqlite3 shell with the R*Tree (the box, a planar
// radius test and the rows ordered by distance), each printing its rows to
// /dev/null. Times are wall clock per process, started from here.

struct process_result {
    double seconds = 0;
    double cpu_seconds = 0;
    long peak_kb = 0;  // the largest peak resident memory of one process
};
std::map<std::tuple<long, int, std::string>, process_result> process_results;

// Runs a program in a directory with its output thrown away; its user and
// system time are added to *cpu. false when it could not run or failed.
// posix_spawn, not fork: copying this process's page tables (a million sites
// in memory) would cost more than the programs it starts.
bool run_process(const fs::path& dir, const std::vector<std::string>& words, double* cpu) {
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) return false;
    *cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The peak resident memory (kB) of one run of a program, taken by
// /usr/bin/time around it: a child started by posix_spawn shares this
// process's memory until it runs the program, so its own figure would count
// this process's. 0 when it cannot be measured.
long peak_of_run(const fs::path& dir, const std::vector<std::string>& words) {
    if (access("/usr/bin/time", X_OK) != 0) return 0;
    const fs::path report = bench_root / "peak.txt";
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report.string()};
    timed.insert(timed.end(), words.begin(), words.end());
    double ignored = 0;
    if (!run_process(dir, timed, &ignored)) return 0;
    std::FILE* f = std::fopen(report.c_str(), "r");
    long kb = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld", &kb) != 1) kb = 0;
        std::fclose(f);
    }
    return kb;
}

std::string sqlite_shell() {
    for (const char* path : {"/usr/bin/sqlite3", "/usr/local/bin/sqlite3"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// The marlunedb to run: MARLUNE_BENCH_MARLUNEDB, to hold another build beside
// this one's, else the one built with the bench.
std::string marlunedb_path() {
    const char* other = std::getenv("MARLUNE_BENCH_MARLUNEDB");
    return other != nullptr && other[0] != '\0' ? other : MARLUNEDB_PATH;
}

std::vector<std::string> near_words(const fs::path& dir, double lat, double lon, int radius) {
    return {marlunedb_path(),
            "-C",
            dir.string(),
            "near",
            "sites",
            position_text(position_latitude, lat),
            position_text(position_longitude, lon),
            std::to_string(radius)};
}

// Untimed: once the table's files have been still for the two seconds the
// cache asks, the first search notes that it found no cache and the second
// makes the table's array and writes it as the cache.
void settle_position_cache(const fs::path& dir, std::pair<double, double> point) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    double untimed = 0;
    for (int run = 0; run < 2; ++run)
        run_process(dir, near_words(dir, point.first, point.second, 1852), &untimed);
}

std::vector<std::string> sqlite_words(double lat, double lon, int radius) {
    zoom_box_result box = zoom_box(lat, radius);
    const double c = std::cos((lat - 5400) / 60 * geo::k_pi / 180);
    char sql[1024];
    std::snprintf(sql, sizeof sql,
                  "SELECT s.name, s.posi1, s.posi2, s.type, s.besk FROM sites_rtree r JOIN "
                  "sites s ON s.id = r.id WHERE r.max_lat >= %.2f AND r.min_lat <= %.2f AND "
                  "r.max_lon >= %.4f AND r.min_lon <= %.4f AND ((s.lat - %.4f) * (s.lat - "
                  "%.4f) + (s.lon - %.4f) * (s.lon - %.4f) * %.6f) * 3429904.0 <= %d.0 * %d.0 "
                  "ORDER BY (s.lat - %.4f) * (s.lat - %.4f) + (s.lon - %.4f) * (s.lon - %.4f) * "
                  "%.6f;",
                  position_number(box.south), position_number(box.north), lon - box.half_width,
                  lon + box.half_width, lat, lat, lon, lon, c * c, radius, radius, lat, lat, lon,
                  lon, c * c);
    return {sqlite_shell(), "sites.sqlite", sql};
}

void bm_process(benchmark::State& state, long sites, int radius, bool ours) {
    data_set& set = use_data_set(sites);
    if (!ours && sqlite_shell().empty()) {
        state.SkipWithError("no sqlite3 shell");
        return;
    }
    close_tables();  // the tool locks the tables as the program does
    auto points = centres();
    long questions = 0;
    double cpu = 0;
    if (ours) settle_position_cache(set.dir, points[0]);
    long peak_kb = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto [lat, lon] = points[questions % k_centres];
        if (radius == 0) lat = k_north + 600;  // an empty question
        const int asked = radius == 0 ? 1852 : radius;
        auto words = ours ? near_words(set.dir, lat, lon, asked) : sqlite_words(lat, lon, asked);
        if (!run_process(set.dir, words, &cpu)) state.SkipWithError("the process failed");
        ++questions;
    }
    const double seconds = seconds_since(start);
    if (questions > 0) {
        auto [lat, lon] = points[0];
        const int asked = radius == 0 ? 1852 : radius;
        peak_kb = peak_of_run(
            set.dir, ours ? near_words(set.dir, lat, lon, asked) : sqlite_words(lat, lon, asked));
    }
    open_tables();
    if (questions > 0) {
        process_results[{sites, radius, ours ? "marlune" : "sqlite"}] = {seconds / questions,
                                                                         cpu / questions, peak_kb};
    }
}

// The first search without a usable cache: before each (untimed) the cache
// directory is removed (the table's files settled, so that a cache may be
// written), or, changed, the times of the table's files are set to now as a
// write sets them (the bytes stay), so that the cache no longer matches and no
// new one may be written yet.
void bm_process_uncached(benchmark::State& state, long sites, int radius, bool changed) {
    data_set& set = use_data_set(sites);
    close_tables();
    if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    auto points = centres();
    long questions = 0, peak_kb = 0;
    double cpu = 0, seconds = 0;
    auto prepare = [&] {
        std::error_code ignored;
        fs::remove_all(set.dir / ".cache", ignored);
        if (changed) {
            for (const char* file : {"FULLOBJK.DB", "FULLOBJK.IDX"})
                utimensat(AT_FDCWD, (set.dir / file).c_str(), nullptr, 0);
        }
    };
    for (auto _ : state) {
        prepare();
        auto [lat, lon] = points[questions % k_centres];
        auto start = std::chrono::steady_clock::now();
        if (!run_process(set.dir, near_words(set.dir, lat, lon, radius), &cpu))
            state.SkipWithError("the process failed");
        seconds += seconds_since(start);
        ++questions;
    }
    if (questions > 0) {
        prepare();
        peak_kb =
            peak_of_run(set.dir, near_words(set.dir, points[0].first, points[0].second, radius));
    }
    open_tables();
    if (questions > 0) {
        process_results[{sites, radius, changed ? "marlune_changed" : "marlune_uncached"}] = {
            seconds / questions, cpu / questions, peak_kb};
    }
}

// The same question right after each of a run of one-record adds through marlunedb, which a
// script that adds and searches in turn pays: only the searches are timed.
void bm_process_after_add(benchmark::State& state, long sites, int radius) {
    data_set& set = use_data_set(sites);
    close_tables();
    auto points = centres();
    settle_position_cache(set.dir, points[0]);
    double untimed = 0;
    long questions = 0;
    double cpu = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto [lat, lon] = points[questions % k_centres];
        // The positions in the stored form, as the program stores them
        // (marlunedb add stores the texts it is given).
        char posi1[32], posi2[32];
        std::snprintf(posi1, sizeof posi1, "%08.2lf", lat);
        std::snprintf(posi2, sizeof posi2, "%08.2lf", lon);
        const std::vector<std::string> add = {marlunedb_path(),
                                              "-C",
                                              set.dir.string(),
                                              "add",
                                              "FULLOBJK",
                                              "Tilføjet " + std::to_string(questions),
                                              posi1,
                                              posi2,
                                              "",
                                              "",
                                              "",
                                              "",
                                              "",
                                              "d1",
                                              "",
                                              ""};
        if (!run_process(set.dir, add, &untimed)) state.SkipWithError("the add failed");
        double near_cpu = 0;
        auto start = std::chrono::steady_clock::now();
        if (!run_process(set.dir, near_words(set.dir, lat, lon, radius), &near_cpu))
            state.SkipWithError("the process failed");
        seconds += seconds_since(start);
        cpu += near_cpu;
        ++questions;
    }
    open_tables();
    if (questions > 0) {
        process_results[{sites, radius, "marlune_after_add"}] = {seconds / questions,
                                                                 cpu / questions};
    }
}

// A bare start of each: the tool's help, the shell's SELECT 1.
void bm_bare_start(benchmark::State& state, bool ours) {
    if (!ours && sqlite_shell().empty()) {
        state.SkipWithError("no sqlite3 shell");
        return;
    }
    long runs = 0;
    double cpu = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::string> words =
            ours ? std::vector<std::string>{marlunedb_path(), "--help"}
                 : std::vector<std::string>{sqlite_shell(), ":memory:", "SELECT 1;"};
        if (!run_process(bench_root, words, &cpu)) state.SkipWithError("the process failed");
        ++runs;
    }
    if (runs > 0) {
        process_results[{0, -1, ours ? "marlune" : "sqlite"}] = {seconds_since(start) / runs,
                                                                 cpu / runs};
    }
}

// marlunedb init on the 10,000-site data set's tables, beside the bare
// sqlite3 start (shown as sites 0, radius -2).
void bm_init(benchmark::State& state) {
    data_set& set = use_data_set(10000);
    close_tables();
    long runs = 0;
    double cpu = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!run_process(set.dir, {marlunedb_path(), "-C", set.dir.string(), "init"}, &cpu)) {
            state.SkipWithError("the process failed");
        }
        ++runs;
    }
    const double seconds = seconds_since(start);
    open_tables();
    if (runs > 0) process_results[{0, -2, "marlune"}] = {seconds / runs, cpu / runs};
}

void print_process_table() {
    if (process_results.empty()) return;
    std::printf(
        "\nWhole processes, ms per process (wall / CPU); radius 0 is a question that finds "
        "nothing,\nsites 0 a bare start (marlunedb --help, sqlite3 SELECT 1; radius -2: "
        "marlunedb init\non 10,000 sites beside the bare sqlite3 start); marlunedb after "
        "two untimed\nruns that wrote the table's position cache\n");
    std::printf("%8s %6s %16s %16s %7s %7s %8s %8s\n", "sites", "radius", "marlunedb near",
                "sqlite3 shell", "ratio", "cpu", "peak MB", "sqlite");
    for (const auto& [key, ours] : process_results) {
        auto [sites, radius, engine] = key;
        if (engine != "marlune" && engine != "marlune_after_add" && engine != "marlune_uncached" &&
            engine != "marlune_changed")
            continue;
        if (engine == "marlune_after_add") std::printf("after a one-record marlunedb add:\n");
        if (engine == "marlune_uncached") std::printf("no cache (the files settled):\n");
        if (engine == "marlune_changed")
            std::printf("right after a change (no cache may be written):\n");
        // init is held to the bare start of the shell.
        auto other = process_results.find({sites, radius == -2 ? -1 : radius, "sqlite"});
        if (other == process_results.end()) continue;
        const process_result& theirs = other->second;
        char a[32], b[32];
        std::snprintf(a, sizeof a, "%.2f / %.2f", ours.seconds * 1e3, ours.cpu_seconds * 1e3);
        std::snprintf(b, sizeof b, "%.2f / %.2f", theirs.seconds * 1e3, theirs.cpu_seconds * 1e3);
        std::printf("%8ld %6d %16s %16s %7.2f %7.2f %8.1f %8.1f\n", sites, radius, a, b,
                    ours.seconds / theirs.seconds, ours.cpu_seconds / theirs.cpu_seconds,
                    double(ours.peak_kb) / 1024, double(theirs.peak_kb) / 1024);
    }
}

// ---- Paging -------------------------------------------------------------------

long file_reads = 0;

void bm_page_down(benchmark::State& state) {
    use_data_set(100000);
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        if (op == file_op::read) ++file_reads;
        return static_cast<long>(count);
    });
    table_op(op_show_from_start, 1, code_site, nullptr, table_options{});
    long pages = 0, reads_before = file_reads;
    for (auto _ : state) {
        if (!table_op(key_page_down, 1, code_site, nullptr, table_options{}).on_record()) {
            table_op(op_show_from_start, 1, code_site, nullptr, table_options{});
        }
        ++pages;
    }
    state.counters["reads_per_page"] = double(file_reads - reads_before) / double(pages);
    file_set_fault_hook({});
}

void print_table() {
    std::printf(
        "\nZoom search, time per question (ms) and hits; ratio = marlune / faster SQLite.\n"
        "walk: the index's latitude band, as a program that searches once; array: the\n"
        "table's position array, as the program searches; calls: read and write system\n"
        "calls per question, blocks: blocks read per question (walk / array / R*Tree)\n");
    std::printf("%8s %6s %7s %7s %8s %8s %8s %8s %6s %6s %16s %14s\n", "sites", "radius", "hits",
                "band", "walk", "array", "rtree", "lat", "walk", "array", "calls", "blocks");
    for (const auto& [key, ours] : results) {
        auto [sites, radius, engine] = key;
        if (engine != "marlune") continue;
        auto find = [&, sites = sites, radius = radius](const char* name) {
            auto it = results.find({sites, radius, name});
            return it == results.end() ? NAN : it->second.seconds_per_question;
        };
        auto work = [&, sites = sites, radius = radius](const char* name) {
            auto it = work_per_question.find({sites, radius, name});
            return it == work_per_question.end() ? op_counts{NAN, NAN, NAN, NAN} : it->second;
        };
        double rtree = find("sqlite_rtree"), lat = find("sqlite_lat");
        double array = find("marlune_array");
        auto other = results.find({sites, radius, "sqlite_rtree"});
        if (other != results.end() && other->second.hits_per_question != ours.hits_per_question) {
            std::printf("(hits differ from SQLite's: %.1f)\n", other->second.hits_per_question);
        }
        double best = std::fmin(rtree, lat);
        auto band_entry = band_sizes.find({sites, radius});
        double band = band_entry == band_sizes.end() ? NAN : band_entry->second;
        const op_counts w = work("marlune"), a = work("marlune_array"), r = work("sqlite_rtree");
        char call_text[48], block_text[48];
        std::snprintf(call_text, sizeof call_text, "%.0f/%.0f/%.0f", w.reads + w.writes,
                      a.reads + a.writes, r.reads + r.writes);
        std::snprintf(block_text, sizeof block_text, "%.0f/%.0f/%.0f", w.blocks, a.blocks,
                      r.blocks);
        std::printf("%8ld %6d %7.1f %7.0f %8.3f %8.3f %8.3f %8.3f %6.2f %6.2f %16s %14s\n", sites,
                    radius, ours.hits_per_question, band, ours.seconds_per_question * 1e3,
                    array * 1e3, rtree * 1e3, lat * 1e3, ours.seconds_per_question / best,
                    array / best, call_text, block_text);
    }
    std::printf("\nSet-up (s): sites, marlune store, SQLite (rows + R*Tree + latitude index)\n");
    for (const auto& [sites, set] : data_sets) {
        std::printf("%9ld %10.2f %10.2f\n", sites, set.store_setup_seconds,
                    set.sqlite_setup_seconds);
    }
}

// The program's first zoom of a site table just filled by one `marlunedb
// import` into the empty table of `marlunedb init`: each run opens the tables
// as the program does (position arrays kept, the home's cache) and zooms
// once, 10 km; only the zoom is timed. Without a cache file of the import's,
// that zoom makes the array by a walk of every record.
void bm_first_zoom_after_import(benchmark::State& state, long sites) {
    close_tables();
    const fs::path before = fs::current_path();
    const fs::path home = bench_root / ("import_" + std::to_string(sites));
    fs::create_directories(home);
    {
        std::ofstream lines(home / "sites.tsv", std::ios::binary);
        std::mt19937 random(1234);
        for (long i = 0; i < sites; ++i) {
            const site_row s = make_site(random, i);
            lines << s.name << '\t' << s.posi1 << '\t' << s.posi2 << '\t' << s.bottom << '\t'
                  << s.top << "\t\t\t" << s.dir << '\t' << s.type << '\t' << s.gps << '\t' << s.besk
                  << '\n';
        }
    }
    double cpu = 0;
    const auto import_start = std::chrono::steady_clock::now();
    if (!run_process(home, {MARLUNEDB_PATH, "-C", home.string(), "init"}, &cpu) ||
        !run_process(home, {MARLUNEDB_PATH, "-C", home.string(), "import", "FULLOBJK", "sites.tsv"},
                     &cpu)) {
        state.SkipWithError("the import failed");
        fs::current_path(before);
        open_tables();
        return;
    }
    state.counters["import_s"] = seconds_since(import_start);
    fs::current_path(home);
    keep_position_arrays(true);
    use_position_cache((home / ".cache").string());
    auto points = centres();
    long questions = 0, hits = 0;
    const long made = position_arrays_made(), read = position_arrays_read();
    for (auto _ : state) {
        state.PauseTiming();
        open_tables();  // a new run of the program: no array in memory
        auto [lat, lon] = points[questions % k_centres];
        state.ResumeTiming();
        hits += zoom_search(lat, lon, 10000, all_site_codes, "", code_site, true);
        state.PauseTiming();
        drop_zoom_table(code_site);
        close_tables();
        ++questions;
        state.ResumeTiming();
    }
    state.counters["hits"] = double(hits) / double(std::max(questions, 1L));
    state.counters["made"] = double(position_arrays_made() - made);
    state.counters["read"] = double(position_arrays_read() - read);
    use_position_cache("");
    keep_position_arrays(false);
    fs::current_path(before);
    open_tables();
}

}  // namespace

}  // namespace marlune

using namespace marlune;

int main(int argc, char** argv) {
    long max_sites = 1000000;
    if (const char* limit = std::getenv("MARLUNE_BENCH_MAX_SITES")) max_sites = std::atol(limit);
    bench_root = fs::temp_directory_path() / ("marlune_zoom_bench_" + std::to_string(getpid()));
    fs::remove_all(bench_root);
    fs::create_directories(bench_root);
    fs::path home = fs::current_path();
    // The program's own cache set-up, made before any table opens.
    store_init(k_program_buffer_count, k_program_block_size);

    for (long sites : {10000L, 100000L, 1000000L}) {
        if (sites > max_sites) continue;
        for (int radius : {1852, 10000, 50000}) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "/%ld/%d", sites, radius);
            // Every engine answers the same questions: whole rounds of the
            // centres, fewer for the big ones.
            int rounds = sites * radius >= 100000L * 50000 ? 1 : 8;
            benchmark::RegisterBenchmark((std::string("zoom_marlune") + suffix).c_str(),
                                         bm_marlune_zoom, sites, radius, false)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rounds * k_centres);
            benchmark::RegisterBenchmark((std::string("zoom_marlune_array") + suffix).c_str(),
                                         bm_marlune_zoom, sites, radius, true)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rounds * k_centres);
            benchmark::RegisterBenchmark((std::string("zoom_sqlite_rtree") + suffix).c_str(),
                                         bm_sqlite, sites, radius, true)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rounds * k_centres);
            benchmark::RegisterBenchmark((std::string("zoom_sqlite_lat") + suffix).c_str(),
                                         bm_sqlite, sites, radius, false)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rounds * k_centres);
        }
    }
    benchmark::RegisterBenchmark("zoom_marlune_empty/10000", bm_marlune_empty_zoom)
        ->Unit(benchmark::kMicrosecond);
    for (long sites : {10000L, 100000L, 1000000L}) {
        if (sites > max_sites) continue;
        for (bool from_cache : {false, true}) {
            benchmark::RegisterBenchmark(
                (std::string(from_cache ? "array_read/" : "array_made/") + std::to_string(sites))
                    .c_str(),
                bm_array_setup, sites, from_cache)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(sites >= 1000000 ? 3 : 10);
        }
    }
    for (long sites : {10000L, 100000L, 1000000L}) {
        if (sites > max_sites) continue;
        for (int radius : {0, 1852, 10000, 50000}) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "/%ld/%d", sites, radius);
            for (bool ours : {true, false}) {
                benchmark::RegisterBenchmark(
                    (std::string(ours ? "process_marlunedb" : "process_sqlite3") + suffix).c_str(),
                    bm_process, sites, radius, ours)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(2 * k_centres);
            }
        }
    }
    // The first search without a usable cache, at the sizes where one costs
    // most (5,000,000 only when MARLUNE_BENCH_MAX_SITES allows it).
    for (long sites : {1000000L, 5000000L}) {
        if (sites > max_sites) continue;
        for (int radius : {1852, 10000, 50000}) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "/%ld/%d", sites, radius);
            const int runs = sites > 1000000 ? 4 : 8;
            for (bool changed : {false, true}) {
                benchmark::RegisterBenchmark((std::string(changed ? "process_marlunedb_changed"
                                                                  : "process_marlunedb_uncached") +
                                              suffix)
                                                 .c_str(),
                                             bm_process_uncached, sites, radius, changed)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(runs);
            }
            if (sites > 1000000) {
                benchmark::RegisterBenchmark((std::string("process_sqlite3") + suffix).c_str(),
                                             bm_process, sites, radius, false)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(runs);
            }
        }
    }
    if (max_sites >= 100000) {
        benchmark::RegisterBenchmark("process_marlunedb_after_add/100000/10000",
                                     bm_process_after_add, 100000L, 10000)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(k_centres);
    }
    for (long sites : {100000L, 1000000L}) {
        if (sites > max_sites) continue;
        benchmark::RegisterBenchmark(("first_zoom_after_import/" + std::to_string(sites)).c_str(),
                                     bm_first_zoom_after_import, sites)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RegisterBenchmark("process_marlunedb/init", bm_init)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2 * k_centres);
    for (bool ours : {true, false}) {
        benchmark::RegisterBenchmark(ours ? "process_marlunedb/bare" : "process_sqlite3/bare",
                                     bm_bare_start, ours)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2 * k_centres);
    }
    if (max_sites >= 100000) {
        benchmark::RegisterBenchmark("table_op_page_down/100000", bm_page_down)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    print_process_table();

    close_tables();
    for (auto& [sites, set] : data_sets)
        sqlite3_close(set.db);
    fs::current_path(home);
    fs::remove_all(bench_root);
    return 0;
}
