// The map of a zoom: drawing a 10 km map (coastline read bin by bin, projected and drawn in
// braille dots, the circle and 35 marks) at the finest coastline resolution installed, with the
// file open and its bins read once before (warm), at the two sizes of the program's map window
// (18 rows on a 25-line screen, 39 on a 50-line one); and the first map of a run, which opens the
// file and decompresses the chunks its bins lie in. Centres along Danish and nearby shores,
// from open coast to harbours in sounds and fjords. Counters: the bins and points read per map.
//
// There is no SQLite counterpart: nothing in it draws maps. The time of interest is the
// program's own: a map must be drawn in under 50 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "map/coastline.h"
#include "map/picture.h"

namespace marlune {

namespace {

struct centre {
    const char* name;
    double lat, lon;  // degrees
};
const centre k_centres[] = {
    {"Helsingør", 56.0383, 12.6183}, {"København", 55.6920, 12.6000},
    {"Aarhus", 56.1500, 10.2300},    {"Skagen", 57.7180, 10.5900},
    {"Svendborg", 55.0590, 10.6170}, {"Limfjorden", 56.9600, 9.9200},
};

coastline_file& shared_file(std::string* path) {
    static coastline_file file;
    static std::string opened;
    if (!file.is_open()) {
        opened = finest_coastline_file(coastline_directory());
        std::string error;
        if (!opened.empty() && !file.open(opened, &error))
            std::fprintf(stderr, "map_bench: %s\n", error.c_str());
    }
    *path = opened;
    return file;
}

map_request request_at(const centre& c, int rows) {
    map_request r;
    r.latitude = (c.lat + 90) * 60;
    r.longitude = c.lon * 60;
    r.radius = 10000;
    r.max_cols = 78;
    r.max_rows = rows;
    for (int i = 0; i < 35; ++i)
        r.marks.push_back({r.latitude + (i % 7 - 3) * 1.1, r.longitude + (i / 7 - 2) * 1.7});
    return r;
}

void map_10km(benchmark::State& state) {
    std::string path;
    coastline_file& file = shared_file(&path);
    if (!file.is_open()) {
        state.SkipWithError("no coastline file installed");
        return;
    }
    const centre& c = k_centres[state.range(0)];
    const map_request request = request_at(c, static_cast<int>(state.range(1)));
    draw_map(request, &file);  // warm: the bins' chunks are in the library's cache
    long bins = 0, points = 0, maps = 0;
    for (auto _ : state) {
        const long before = file.bins_read();
        map_picture p = draw_map(request, &file);
        bins += file.bins_read() - before;
        for (const coast_segment& s : p.segments)
            points += static_cast<long>(s.points.size());
        ++maps;
        benchmark::DoNotOptimize(p.cells.data());
    }
    state.SetLabel(std::string(c.name) + " " + path.substr(path.rfind('/') + 1));
    state.counters["bins"] = static_cast<double>(bins) / maps;
    state.counters["points"] = static_cast<double>(points) / maps;
}

// The first map of a run: the file opened and its bins read for this map alone.
void map_10km_first(benchmark::State& state) {
    std::string path;
    if (!shared_file(&path).is_open()) {
        state.SkipWithError("no coastline file installed");
        return;
    }
    const map_request request = request_at(k_centres[state.range(0)], 18);
    for (auto _ : state) {
        coastline_file file;
        std::string error;
        file.open(path, &error);
        map_picture p = draw_map(request, &file);
        benchmark::DoNotOptimize(p.cells.data());
    }
    state.SetLabel(std::string(k_centres[state.range(0)].name) + " " +
                   path.substr(path.rfind('/') + 1));
}

void centres_and_sizes(benchmark::internal::Benchmark* b) {
    for (int c = 0; c < static_cast<int>(std::size(k_centres)); ++c)
        for (int rows : {18, 39})
            b->Args({c, rows});
}

BENCHMARK(map_10km)->Apply(centres_and_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(map_10km_first)
    ->DenseRange(0, static_cast<int>(std::size(k_centres)) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace marlune

using namespace marlune;

BENCHMARK_MAIN();
