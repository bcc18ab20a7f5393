// What the benchmarks that compare engines share: made-up dive sites, the
// same rows in SQLite, a scratch directory, registering a run that times
// itself (three iterations, in milliseconds) and reading back which operation
// and which engine a run's name stands for ("saves/store journal").
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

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
