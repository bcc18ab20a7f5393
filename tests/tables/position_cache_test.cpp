// The position cache against everything that changes a table: random
// sequences of writes of ours (which forget the table's cache file as they
// begin and write the new state's after the commit), writes by a program of
// ours that keeps no cache (an older build), writes cut off by a crash at any
// file call or right after their commit (a child that dies), and changes
// made by another program (a backup of both files put back in place, or
// copied in by a rename). After each step a program that searches once,
// with the cache, gives exactly the records that a walk of every record puts
// within the radius.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "store/check.h"
#include "store/file_io.h"
#include "store/store.h"
#include "table_fixture.h"
#include "tables/navigation.h"
#include "tables/position_array.h"
#include "tables/position_cache.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

struct table_bytes {
    std::string record_file, index_file;
};

class position_cache_model : public table_fixture {
  protected:
    fs::path cache_dir;
    std::mt19937 random{2027};
    long next_name = 0;

    void SetUp() override {
        table_fixture::SetUp();
        cache_dir = dir / ".cache";
        keep_position_arrays(false);
    }

    void TearDown() override {
        use_position_cache("");
        keep_position_arrays(false);
        set_position_cache_clock(nullptr);
        file_set_fault_hook({});
        table_fixture::TearDown();
    }

    double uniform(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    }

    // A new run of a program: the tables opened anew, no array in memory.
    static void new_run() {
        close_tables();
        open_tables();
    }

    fs::path site_file(const char* ext) const {
        return dir / (table_layer().base[code_site].name + ext);
    }

    table_bytes saved() const {
        table_bytes b;
        for (auto [path, bytes] : {std::pair{site_file(".DB"), &b.record_file},
                                   std::pair{site_file(".IDX"), &b.index_file}}) {
            std::ifstream in(path, std::ios::binary);
            bytes->assign(std::istreambuf_iterator<char>(in), {});
        }
        return b;
    }

    // Another program puts the files back as they were: written over in
    // place, or copied beside and renamed into place.
    void put_back(const table_bytes& b, bool by_rename) {
        close_tables();
        for (auto [path, bytes] : {std::pair{site_file(".DB"), &b.record_file},
                                   std::pair{site_file(".IDX"), &b.index_file}}) {
            const fs::path target = by_rename ? fs::path(path.string() + ".copy") : path;
            std::ofstream(target, std::ios::binary | std::ios::trunc) << *bytes;
            if (by_rename) fs::rename(target, path);
        }
        open_tables();
    }

    // Puts the site table's navn cursor on a random record; false when empty.
    bool on_random_record() {
        store_handle* store = table_layer().base[code_site].store;
        index_handle* by_name = index_find(store, "navn");
        if (!cur_first(store, by_name).on_record()) return false;
        const int steps = static_cast<int>(random() % 40);
        for (int i = 0; i < steps; ++i)
            if (!cur_next(store, by_name).on_record()) cur_first(store, by_name);
        table_layer().base[code_site].current = by_name;
        return read_whole_record(code_site, store, by_name).on_record();
    }

    // One write through the table layer, as the program makes it: an add,
    // a move of a record, or a deletion.
    void one_write() {
        const int what = static_cast<int>(random() % 4);
        if (what >= 2 || !on_random_record()) {
            add_site(("S" + std::to_string(next_name++)).c_str(), uniform(8690, 8730),
                     uniform(690, 730));
            return;
        }
        if (what == 0) {
            delete_site(true);
            return;
        }
        site_buffer& r = site_record();
        char** values = values_of(code_site);
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.name, sizeof r.name, "%s", values[sf_name]);
        std::snprintf(r.type, sizeof r.type, "%s", values[sf_type]);
        r.latitude = uniform(8690, 8730);
        r.longitude = uniform(690, 730);
        update_site(r, true);
    }

    // A write of ours in a child that dies: at the nth write, sync, removal or
    // rename of the file layer, or, when it gets through them all, right after
    // the write's commit, before any cache file is written (the cache file's
    // own calls do not go through the file layer). The table is then opened
    // as the next run opens it (a journal left behind is rolled back).
    void crashed_write() {
        close_tables();
        const long dies_at = 1 + static_cast<long>(random() % 40);
        const unsigned seed = static_cast<unsigned>(random());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            random.seed(seed);
            open_tables();
            use_position_cache(cache_dir.string());
            long calls = 0;
            file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
                const bool counted = op == file_op::write || op == file_op::sync ||
                                     op == file_op::remove || op == file_op::rename;
                if (counted && ++calls == dies_at) _exit(0);
                return static_cast<long>(count);
            });
            one_write();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        open_tables();
    }

    // Every record within the radius, by a walk of every record: names.
    static std::vector<std::string> within(double lat, double lon, int32_t radius) {
        std::vector<std::string> names;
        const geo_point centre = make_geo_point(latitude_radians(lat), longitude_radians(lon));
        for (const auto& row : rows(table_layer().base[code_site].store, nullptr)) {
            const double d = ellipsoid_distance(
                centre, latitude_radians(position_number(row[sf_latitude].c_str())),
                longitude_radians(position_number(row[sf_longitude].c_str())));
            if (static_cast<long>(d) <= radius) names.push_back(row[sf_name]);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A search once the files have settled: they have not changed for two
    // seconds by the cache's clock, which runs ahead; they are older than the
    // file system clock's tick for real, as any files two seconds old are.
    void settled_search() {
        usleep(20000);
        set_position_cache_clock(+[] { return static_cast<int64_t>(std::time(nullptr)) + 3; });
        // A radius over the whole table: a search that reads most of the
        // table anyway makes the array and writes it as the cache.
        searched(8710, 710, 200000, cache_dir);
        set_position_cache_clock(nullptr);
    }

    // What a program that searches once (marlunedb near) finds, with the cache.
    static std::vector<std::string> searched(double lat, double lon, int32_t radius,
                                             const fs::path& cache) {
        new_run();
        use_position_cache(cache.string());
        std::vector<std::vector<std::string>> found;
        EXPECT_EQ(zoom_rows(lat, lon, radius, all_site_codes, "", code_site, true, &found),
                  store_outcome::done);
        use_position_cache("");
        std::vector<std::string> names;
        for (const auto& row : found)
            names.push_back(row[sf_name]);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(position_cache_model, no_sequence_of_writes_crashes_and_foreign_changes_misleads_a_search) {
    for (int i = 0; i < 60; ++i)
        add_site(("S" + std::to_string(next_name++)).c_str(), uniform(8690, 8730),
                 uniform(690, 730));
    std::vector<table_bytes> backups{saved()};
    const long read_before = position_arrays_read();
    int crashes = 0, foreign = 0;
    for (int step = 0; step < 160; ++step) {
        const int action = static_cast<int>(random() % 11);
        std::string what;
        if (action < 4) {
            what = "a write of ours";
            new_run();
            use_position_cache(cache_dir.string());
            keep_position_arrays(random() % 2 == 0);  // the program's or marlunedb's
            one_write();
            keep_position_arrays(false);
            use_position_cache("");
        } else if (action < 6) {
            what = "a write that keeps no cache";
            new_run();
            one_write();
        } else if (action < 8) {
            what = "a write that dies";
            crashed_write();
            ++crashes;
            store_check_report report;
            close_tables();
            EXPECT_EQ(store_check(table_layer().base[code_site].name, &report), 1)
                << (report.faults.empty() ? "" : report.faults[0]);
            open_tables();
        } else if (action == 8 && random() % 2 == 0) {
            what = "a search once the files have settled, which writes the cache";
            settled_search();
        } else if (action <= 9) {
            what = "a backup put back";
            put_back(backups[random() % backups.size()], random() % 2 == 0);
            ++foreign;
        } else {
            what = "a backup taken";
            close_tables();
            backups.push_back(saved());
            open_tables();
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        for (int q = 0; q < 2; ++q) {
            const double lat = uniform(8695, 8725), lon = uniform(695, 725);
            const int32_t radius = static_cast<int32_t>(uniform(2000, 30000));
            ASSERT_EQ(searched(lat, lon, radius, cache_dir), within(lat, lon, radius));
        }
    }
    // The cache was used, and every kind of step came up.
    EXPECT_GT(position_arrays_read(), read_before + 20);
    EXPECT_GT(crashes, 10);
    EXPECT_GT(foreign, 5);
}

// The program's saves, changes and deletions each leave the cache of the new
// state: the next run's search reads it, makes no array, and finds what a
// walk of every record finds.
TEST_F(position_cache_model, each_edit_of_the_program_leaves_the_cache_of_the_new_state) {
    for (int i = 0; i < 40; ++i)
        add_site(("S" + std::to_string(next_name++)).c_str(), uniform(8690, 8730),
                 uniform(690, 730));
    settled_search();  // the first cache file, for the program's array
    new_run();
    keep_position_arrays(true);
    use_position_cache(cache_dir.string());
    position_entries entries;
    ASSERT_TRUE(position_array(table_layer().base[code_site].store, sf_latitude, sf_longitude,
                               site_field_count, &entries));
    for (int edit = 0; edit < 12; ++edit) {
        SCOPED_TRACE("edit " + std::to_string(edit));
        one_write();
        const long made = position_arrays_made(), read = position_arrays_read();
        // The next run's search (the tables opened anew, so in one process
        // the program's array is gone).
        keep_position_arrays(false);
        const std::vector<std::string> found = searched(8710, 710, 30000, cache_dir);
        EXPECT_EQ(found, within(8710, 710, 30000));
        EXPECT_EQ(position_arrays_read(), read + 1);
        EXPECT_EQ(position_arrays_made(), made);
        keep_position_arrays(true);
        use_position_cache(cache_dir.string());
    }
}

// A record of the band that cannot be read while the walk goes through the cached array fails
// the search with the store's reason, about the site table, told to the user once.
TEST_F(position_cache_model, a_read_that_fails_during_a_walk_of_the_cache_fails_the_search) {
    for (int i = 0; i < 20; ++i)
        add_site(std::string("S").append(std::to_string(next_name++)).c_str(), 8710 + i * 0.1, 710);
    settled_search();
    new_run();
    long reads = 0;
    file_set_fault_hook([&reads](file_op op, file_id, size_t count) -> long {
        if (op != file_op::read) return static_cast<long>(count);
        return ++reads > 5 ? -1 : static_cast<long>(count);
    });
    use_position_cache(cache_dir.string());
    const long read = position_arrays_read();
    ui.messages.clear();
    std::vector<std::vector<std::string>> found;
    const store_status failed =
        zoom_rows(8710, 710, 10000, all_site_codes, "", code_site, true, &found);
    file_set_fault_hook({});
    use_position_cache("");
    EXPECT_EQ(position_arrays_read(), read + 1) << "the walk went through the cached array";
    EXPECT_TRUE(failed.failed() && failed.error() != store_ok) << failed;
    EXPECT_EQ(failed.table(), code_site);
    EXPECT_EQ(ui.messages.size(), 1u);
}
// A search from the cache reads from the record file only the records within the radius: the
// box's corners, outside the circle, are passed over by their positions in the array.
TEST_F(position_cache_model, a_search_from_the_cache_reads_only_the_records_within_the_radius) {
    for (int row = -6; row <= 6; ++row)
        for (int column = -6; column <= 6; ++column)
            add_site(std::string("S").append(std::to_string(next_name++)).c_str(), 8710 + row * 0.9,
                     710 + column * 1.6);
    settled_search();
    const zoom_box_result box = zoom_box(8710, 10000);
    const longitude_window window = make_longitude_window(box, 710);
    long in_box = 0;
    for (const auto& row : rows(table_layer().base[code_site].store, nullptr)) {
        const double lat = position_number(row[sf_latitude].c_str());
        in_box += lat >= position_number(box.south) && lat <= position_number(box.north) &&
                  in_longitude_window(window, position_number(row[sf_longitude].c_str()));
    }
    long reads = 0;
    new_run();
    file_set_fault_hook([&reads](file_op op, file_id, size_t count) -> long {
        reads += op == file_op::read;
        return static_cast<long>(count);
    });
    use_position_cache(cache_dir.string());
    std::vector<std::vector<std::string>> found;
    const long read = position_arrays_read();
    ASSERT_EQ(zoom_rows(8710, 710, 10000, all_site_codes, "", code_site, true, &found),
              store_outcome::done);
    file_set_fault_hook({});
    use_position_cache("");
    EXPECT_EQ(position_arrays_read(), read + 1);
    EXPECT_EQ(found.size(), within(8710, 710, 10000).size());
    EXPECT_GT(in_box, static_cast<long>(found.size()) + 8);
    EXPECT_EQ(reads, static_cast<long>(found.size()));
}

// A change of one table forgets that table's cache files alone: the
// harbour table's cache file still serves its search after a site is saved.
TEST_F(position_cache_model, a_write_forgets_the_cache_files_of_its_own_table_alone) {
    for (int i = 0; i < 20; ++i) {
        add_site(("S" + std::to_string(i)).c_str(), uniform(8690, 8730), uniform(690, 730));
        add_harbour(("H" + std::to_string(i)).c_str(), uniform(8690, 8730), uniform(690, 730));
    }
    usleep(20000);
    set_position_cache_clock(+[] { return static_cast<int64_t>(std::time(nullptr)) + 3; });
    use_position_cache(cache_dir.string());
    // As the program does: it makes each table's array and writes it as the cache.
    keep_position_arrays(true);
    position_entries entries;
    for (table_code code : {code_harbour, code_site}) {
        const bool site = code == code_site;
        ASSERT_TRUE(position_array(
            table_layer().base[code].store, site ? int{sf_latitude} : int{hf_latitude},
            site ? int{sf_longitude} : int{hf_longitude}, table_field_count(code), &entries));
    }
    set_position_cache_clock(nullptr);
    keep_position_arrays(false);
    // A write of the store alone, which tells no array: the site table's
    // cache file is forgotten as it begins and none is written after it.
    new_run();
    const char* values[] = {"Ny", "08700.00", "00700.00", "", "", "",
                            "",   "",         "d1",       "", "", nullptr};
    ASSERT_EQ(rec_add(table_layer().base[code_site].store, nullptr, values), store_outcome::done);
    ASSERT_EQ(store_flush(table_layer().base[code_site].store), store_outcome::done);
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_dir), fs::directory_iterator()), 1);
    new_run();
    const long read = position_arrays_read();
    EXPECT_TRUE(position_array(table_layer().base[code_harbour].store, hf_latitude, hf_longitude,
                               harbour_field_count, &entries));
    EXPECT_EQ(position_arrays_read(), read + 1);
    EXPECT_FALSE(position_array(table_layer().base[code_site].store, sf_latitude, sf_longitude,
                                site_field_count, &entries));
    use_position_cache("");
}

}  // namespace

}  // namespace marlune
