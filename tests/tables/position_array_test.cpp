#include "tables/position_array.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "store/file_io.h"
#include "table_fixture.h"
#include "tables/optimise.h"
#include "tables/position_cache.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"

namespace marlune {

namespace {

using table_rows = std::vector<std::vector<std::string>>;

class position_array_test : public table_fixture {
  protected:
    void TearDown() override {
        keep_position_arrays(false);
        file_set_fault_hook(nullptr);
        table_fixture::TearDown();
    }

    struct question {
        table_code code;
        double latitude, longitude;
        int radius;
        const char* codes;
        const char* text;
        bool metres;
    };

    // The zoom table's rows for a question, with position arrays kept or not.
    static table_rows zoom(const question& q, bool arrays) {
        keep_position_arrays(arrays);
        const int count =
            zoom_search(q.latitude, q.longitude, q.radius, q.codes, q.text, q.code, q.metres);
        table_rows out = rows(table_layer().zoom_store, "afstand");
        EXPECT_EQ(count, static_cast<int>(out.size()));
        drop_zoom_table(q.code);
        keep_position_arrays(true);
        return out;
    }

    // What an array of the table must hold: the position index walked, each
    // record read whole, as (position, latitude, longitude) texts of numbers.
    static std::vector<std::string> index_walk(table_code code) {
        store_handle* store = table_layer().base[code].store;
        index_handle* by_position = index_find(store, "position");
        std::vector<std::string> out;
        const int lat = code == code_site ? int{sf_latitude} : int{hf_latitude};
        const int lon = code == code_site ? int{sf_longitude} : int{hf_longitude};
        for (store_status r = cur_first(store, by_position); r.on_record();
             r = cur_next(store, by_position)) {
            int32_t position = 0;
            EXPECT_EQ(rec_position(store, by_position, &position), store_outcome::done);
            EXPECT_EQ(read_whole_record(code, store, by_position), store_outcome::done);
            char** values = values_of(code);
            out.push_back(std::to_string(position) + " " + values[lat] + " " + values[lon]);
        }
        return out;
    }

    static std::vector<std::string> array_entries(table_code code) {
        const bool site = code == code_site;
        position_entries entries;
        std::vector<std::string> out;
        if (!position_array(table_layer().base[code].store,
                            site ? int{sf_latitude} : int{hf_latitude},
                            site ? int{sf_longitude} : int{hf_longitude},
                            site ? int{site_field_count} : int{harbour_field_count}, &entries)) {
            return out;
        }
        char text[64];
        for (const position_entry& e : entries) {
            std::snprintf(text, sizeof text, "%d %08.2lf %08.2lf", e.position, e.latitude,
                          e.longitude);
            out.push_back(text);
        }
        return out;
    }

    // Puts the navn index of a base table on a record near a random name
    // ("Sted n"); false when the table is empty.
    static bool on_random_record(table_code code, std::mt19937& random, int names) {
        store_handle* store = table_layer().base[code].store;
        index_handle* by_name = index_find(store, "navn");
        const std::string name = "Sted " + std::to_string(random() % names);
        const char* key[] = {name.c_str(), nullptr};
        if (!cur_seek(store, by_name, key).ok() && !cur_first(store, by_name).on_record()) {
            return false;
        }
        load_current(code, by_name);
        return true;
    }
};

// Coarse positions make equal latitudes (the index keeps those in record
// order) and equal distances likely, so both orders are held too.
double coarse(std::mt19937& random, double low, double high) {
    std::uniform_real_distribution<double> d(low, high);
    return std::round(d(random) * 10) / 10;
}

// The zoom through the position array finds the same records, distances,
// bearings and order as the walk of the index, while the table changes under
// it through the table layer (which keeps the array) and behind it straight
// through the store (which makes it be made anew), with the record file read
// through its view and through the file.
TEST_F(position_array_test, the_array_and_the_index_walk_give_the_same_zoom) {
    std::mt19937 random(1917);
    const char* site_captions[] = {"Sikker pos.", "Naturdyk", "Bj\x91rget vrag", "Andet"};
    const char* harbour_captions[] = {"Havn/Alm.", "Havn/?"};
    const char* words[] = {"sand", "sten", "VRAG", ""};
    int next_name = 0;
    auto new_name = [&] { return "Sted " + std::to_string(next_name++); };
    for (int i = 0; i < 700; ++i)
        add_site(new_name().c_str(), coarse(random, 8670, 8865), coarse(random, 480, 900),
                 site_captions[random() % 4], words[random() % 4]);
    for (int i = 0; i < 200; ++i)
        add_harbour(new_name().c_str(), coarse(random, 8670, 8865), coarse(random, 480, 900),
                    harbour_captions[random() % 2], "", words[random() % 4]);
    keep_position_arrays(true);

    long reads = 0;
    auto count_reads = [&reads](file_op op, file_id, size_t count) -> long {
        if (op == file_op::read) ++reads;
        return static_cast<long>(count);
    };
    long hits = 0;
    int kept_current = 0;  // comparisons of an array that the edits kept, not one made anew
    for (int step = 0; step < 240; ++step) {
        const table_code code = random() % 4 == 0 ? code_harbour : code_site;
        switch (random() % 10) {
            case 0:
            case 1:
                add_site(new_name().c_str(), coarse(random, 8670, 8865), coarse(random, 480, 900),
                         site_captions[random() % 4], words[random() % 4]);
                break;
            case 2:
            case 3:
            case 4:
                if (!on_random_record(code, random, next_name)) break;
                if (code == code_site) {
                    site_record().latitude = coarse(random, 8670, 8865);
                    site_record().longitude = coarse(random, 480, 900);
                    ASSERT_EQ(update_site(site_record(), true), store_outcome::done);
                } else {
                    harbour_record().latitude = coarse(random, 8670, 8865);
                    ASSERT_EQ(update_harbour(harbour_record()), store_outcome::done);
                }
                break;
            case 5:
            case 6:
                if (!on_random_record(code, random, next_name)) break;
                ASSERT_FALSE((code == code_site ? delete_site(true) : delete_harbour()).failed());
                break;
            case 7: {
                // Straight through the store, as an import writes.
                store_handle* store = table_layer().base[code_site].store;
                char lat[16], lon[16];
                std::snprintf(lat, sizeof lat, "%08.2lf", coarse(random, 8670, 8865));
                std::snprintf(lon, sizeof lon, "%08.2lf", coarse(random, 480, 900));
                std::string name = new_name();
                const char* values[] = {name.c_str(), lat, lon,  "", "", "",
                                        "",           "",  "d1", "", "", nullptr};
                ASSERT_EQ(rec_add(store, nullptr, values), store_outcome::done);
                ASSERT_EQ(store_flush(store), store_outcome::done);
                break;
            }
            default:
                break;
        }
        if (step % 3 != 2) continue;
        const bool through_file = step % 9 == 8;
        question q{code,
                   coarse(random, 8670, 8865),
                   coarse(random, 480, 900),
                   10000 + static_cast<int>(random() % 50000),
                   code == code_site ? (step % 18 == 5 ? "d1b1" : all_site_codes)
                                     : (step % 18 == 5 ? "h1" : all_harbour_codes),
                   step % 24 == 11 ? "sand" : "",
                   step % 4 == 1};
        SCOPED_TRACE("step " + std::to_string(step));
        if (through_file) file_set_fault_hook(count_reads);
        const table_rows by_array = zoom(q, true);
        file_set_fault_hook(nullptr);
        const table_rows by_walk = zoom(q, false);
        EXPECT_EQ(by_array, by_walk);
        hits += static_cast<long>(by_walk.size());
        const long made = position_arrays_made();
        EXPECT_EQ(array_entries(code), index_walk(code));
        kept_current += position_arrays_made() == made;
    }
    EXPECT_GT(hits, 300);  // the steps compare real hits, not empty tables
    EXPECT_GT(reads, 0);   // and some read every record through the file
    EXPECT_GT(kept_current, 40);
}

// The arrays are the session's: another session installed over this one (on the tables of
// another directory) starts with none kept, no cache directory and counts of its own; when it
// ends, this one's array, still current, serves the next zoom without a walk.
TEST_F(position_array_test, each_table_session_keeps_its_own_arrays) {
    auto add_sites = [] {
        for (int i = 0; i < 30; ++i)
            add_site(std::string("S").append(std::to_string(i)).c_str(), 8700 + i * 0.1,
                     700 + i * 0.2);
    };
    add_sites();
    use_position_cache((dir / ".cache").string());
    const question q{code_site, 8700, 705, 20000, all_site_codes, "", true};
    const table_rows first = zoom(q, true);
    ASSERT_EQ(first.size(), 30u);
    const long made = position_arrays_made();
    EXPECT_GE(made, 1);
    auto cache_files = [this] {
        std::error_code none;
        return std::distance(std::filesystem::directory_iterator(dir / ".cache", none),
                             std::filesystem::directory_iterator());
    };
    const auto cached = cache_files();
    {
        table_session other;
        const table_session_scope other_in_use(other);
        EXPECT_FALSE(position_arrays_kept());
        EXPECT_EQ(position_arrays_made(), 0);
        std::filesystem::create_directory(dir / "other");
        std::filesystem::current_path(dir / "other");
        make_zoom_names("", getpid());
        install_hooks();
        open_tables();
        add_sites();
        EXPECT_EQ(zoom(q, true), first);
        EXPECT_EQ(position_arrays_made(), 1);
        EXPECT_EQ(cache_files(), cached);  // none written for the other directory's table
        close_tables();
        std::filesystem::current_path(dir);
    }
    EXPECT_TRUE(position_arrays_kept());
    EXPECT_EQ(zoom(q, true), first);
    EXPECT_EQ(position_arrays_made(), made);
    use_position_cache("");
}

TEST_F(position_array_test, an_edit_keeps_the_array_without_a_new_walk) {
    for (int i = 0; i < 100; ++i)
        add_site(std::string("S").append(std::to_string(i)).c_str(), 8700 + (i % 10) * 0.5,
                 560 + i);
    keep_position_arrays(true);
    const question q{code_site, 8700, 600, 5000, all_site_codes, "", true};
    const long before = position_arrays_made();
    const table_rows first = zoom(q, true);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(position_arrays_made(), before + 1);

    store_handle* store = table_layer().base[code_site].store;
    index_handle* by_name = index_find(store, "navn");
    const char* name[] = {"S40", nullptr};
    ASSERT_TRUE(cur_seek(store, by_name, name).found());  // on "S40" and its NUL
    load_current(code_site, by_name);
    site_record().longitude = 601;
    ASSERT_EQ(update_site(site_record(), true), store_outcome::done);
    add_site("Ny", 8700.2, 600);
    const char* other[] = {"S41", nullptr};
    ASSERT_TRUE(cur_seek(store, by_name, other).found());
    ASSERT_EQ(delete_site(true), store_outcome::done);
    const table_rows edited = zoom(q, true);
    EXPECT_EQ(position_arrays_made(), before + 1);
    EXPECT_EQ(edited, zoom(q, false));
    EXPECT_NE(edited, first);

    const char* values[] = {"Bag", "08700.10", "00600.00", "", "", "",
                            "",    "",         "d1",       "", "", nullptr};
    ASSERT_EQ(rec_add(store, nullptr, values), store_outcome::done);
    const table_rows behind = zoom(q, true);
    EXPECT_EQ(position_arrays_made(), before + 2);
    EXPECT_EQ(behind, zoom(q, false));
    EXPECT_EQ(behind.size(), edited.size() + 1);

    // An optimise copies the table into new files: the next zoom makes its array anew.
    ASSERT_EQ(optimise_table(code_site), store_outcome::done);
    const table_rows optimised = zoom(q, true);
    EXPECT_EQ(position_arrays_made(), before + 3);
    EXPECT_EQ(optimised, zoom(q, false));
    EXPECT_EQ(optimised.size(), behind.size());
}

// A latitude stored in another form than "%08.2lf" orders the index by its
// text, not its number: such a table is walked, with the walk's results.
TEST_F(position_array_test, a_latitude_in_another_form_is_walked) {
    struct form_case {
        const char* latitude;
        bool stored_form;
    };
    const form_case cases[] = {
        {"08700.50", true},  {"8700.5", false}, {"08700.5", false}, {"0870050", false},
        {"08700,50", false}, {"", false},       {"10800.00", true}, {"08700.50 ", false},
    };
    for (const form_case& c : cases)
        EXPECT_EQ(stored_position_form(c.latitude), c.stored_form) << c.latitude;

    for (int i = 0; i < 50; ++i)
        add_site(std::string("S").append(std::to_string(i)).c_str(), 8690 + i * 0.4, 720);
    store_handle* store = table_layer().base[code_site].store;
    const char* values[] = {"Kort", "8700.5", "00720.00", "", "", "",
                            "",     "",       "d1",       "", "", nullptr};
    ASSERT_EQ(rec_add(store, nullptr, values), store_outcome::done);
    keep_position_arrays(true);
    position_entries entries;
    EXPECT_FALSE(position_array(store, sf_latitude, sf_longitude, site_field_count, &entries));
    const question q{code_site, 8700, 720, 20000, all_site_codes, "", true};
    EXPECT_EQ(zoom(q, true), zoom(q, false));
}

TEST_F(position_array_test, esc_ends_the_walk_through_the_array) {
    for (int i = 0; i < 30; ++i)
        add_site(std::string("S").append(std::to_string(i)).c_str(), 8700 + i * 0.01, 720);
    keep_position_arrays(true);
    ui.esc_after = 5;
    const int found = zoom_search(8700, 720, 50000, all_site_codes, "", code_site, true);
    EXPECT_GT(found, 0);
    EXPECT_LT(found, 30);
    drop_zoom_table(code_site);
}

}  // namespace

namespace {

// A program that searches once: with a cache directory, the first search
// makes the array and writes its cache file, the next run reads it instead of
// walking, and a change of the table, or a damaged cache file, makes it be
// made anew, with the same zoom as the walk every time.
class position_cache_test : public position_array_test {
  protected:
    std::filesystem::path cache_dir;

    void SetUp() override {
        position_array_test::SetUp();
        cache_dir = dir / ".cache";
        for (int i = 0; i < 300; ++i)
            add_site(std::string("S").append(std::to_string(i)).c_str(), 8690 + (i % 30) * 0.7,
                     700 + (i % 17) * 2.1);
        // The cache is written only for files that have not changed for two
        // seconds (a file system's clock may tick that coarsely): the cache's
        // clock runs three seconds ahead, so the files just written count as
        // settled. (Their change times cannot be set back.)
        settle_at_once(true);
    }

    void TearDown() override {
        settle_at_once(false);
        use_position_cache("");
        position_array_test::TearDown();
    }

    static void settle_at_once(bool on) {
        set_position_cache_clock(on ? +[] { return static_cast<int64_t>(std::time(nullptr)) + 3; }
                                    : nullptr);
    }

    // A new run's search: the tables opened anew, so no array is in memory.
    table_rows search_once() {
        close_tables();
        open_tables();
        use_position_cache(cache_dir.string());
        table_rows found = zoom(q, false);
        use_position_cache("");
        return found;
    }

    table_rows walked() { return zoom(q, false); }

    std::filesystem::path cache_file() {
        for (const auto& entry : std::filesystem::directory_iterator(cache_dir))
            if (entry.path().extension() == ".pos") return entry.path();
        return {};
    }

    const question q{code_site, 8700, 710, 15000, all_site_codes, "", true};
};

TEST_F(position_cache_test, the_next_run_reads_the_array_the_first_one_wrote) {
    const table_rows expected = walked();
    ASSERT_FALSE(expected.empty());
    const long made = position_arrays_made(), read = position_arrays_read();
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(position_arrays_made(), made + 1);
    ASSERT_FALSE(cache_file().empty());
    EXPECT_EQ(
        std::filesystem::status(cache_file()).permissions() & std::filesystem::perms::group_all,
        std::filesystem::perms::none);

    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(position_arrays_made(), made + 1);
    EXPECT_EQ(position_arrays_read(), read + 1);

    // A change of the table: its files' stamps no longer match the cache's,
    // and until they are settled no new cache file can be written, so the
    // search walks the index rather than make an array for one question.
    settle_at_once(false);
    add_site("Ny", 8700, 710);
    const table_rows changed = walked();
    EXPECT_EQ(changed.size(), expected.size() + 1);
    EXPECT_EQ(search_once(), changed);
    EXPECT_EQ(position_arrays_made(), made + 1);
    EXPECT_EQ(position_arrays_read(), read + 1);
}

// A writer that holds the table's array writes its new state as the cache file at once, and the
// next run reads it; a write after it that does not (a program of ours that keeps no array, a
// crash after the commit), however soon it comes, makes the cache stop matching.
TEST_F(position_cache_test, a_writer_keeps_the_cache_and_a_later_write_is_never_missed) {
    ASSERT_FALSE(search_once().empty());
    ASSERT_FALSE(cache_file().empty());
    store_handle* store = table_layer().base[code_site].store;
    use_position_cache(cache_dir.string());
    ASSERT_TRUE(position_array_for_writing(store, sf_latitude, sf_longitude, site_field_count));
    add_site("Ny", 8700.5, 710.5);
    position_array_write_cache(store);
    use_position_cache("");
    const table_rows added = walked();
    const long made = position_arrays_made(), read = position_arrays_read();
    EXPECT_EQ(search_once(), added);
    EXPECT_EQ(position_arrays_made(), made);
    EXPECT_EQ(position_arrays_read(), read + 1);

    // S0 lies outside the radius; moved to the centre in place (the files keep their sizes),
    // straight after the cache was written, by a write that tells no cache.
    use_position_cache(cache_dir.string());
    store = table_layer().base[code_site].store;
    ASSERT_TRUE(position_array_for_writing(store, sf_latitude, sf_longitude, site_field_count));
    index_handle* by_name = index_find(store, "navn");
    const char* key[] = {"S0", nullptr};
    ASSERT_TRUE(cur_seek(store, by_name, key).found());
    ASSERT_EQ(read_whole_record(code_site, store, by_name), store_outcome::done);
    char** values = values_of(code_site);
    ASSERT_STREQ(values[sf_name], key[0]);
    std::vector<std::string> changed(values, values + site_field_count);
    changed[sf_latitude] = "08700.00";
    changed[sf_longitude] = "00710.00";
    std::vector<const char*> texts;
    for (const std::string& t : changed)
        texts.push_back(t.c_str());
    texts.push_back(nullptr);
    const table_rows before_move = walked();
    add_site("Ny2", 8700.7, 710.7);
    position_array_write_cache(store);
    use_position_cache("");
    ASSERT_TRUE(cur_seek(store, by_name, key).found());
    ASSERT_EQ(rec_update(store, by_name, texts.data()), store_outcome::done);
    ASSERT_EQ(store_flush(store), store_outcome::done);
    const table_rows moved = walked();
    EXPECT_EQ(moved.size(), before_move.size() + 2);
    EXPECT_EQ(search_once(), moved);
}

// Files changed within the last two seconds are not cached: each run walks
// the index (no array is made for one question that no cache can keep),
// until they have settled; then one run makes the array and the next reads it.
TEST_F(position_cache_test, a_table_changed_just_now_is_not_cached) {
    settle_at_once(false);
    const table_rows expected = walked();
    const long made = position_arrays_made(), read = position_arrays_read();
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(position_arrays_made(), made);
    EXPECT_EQ(position_arrays_read(), read);
    EXPECT_FALSE(std::filesystem::exists(cache_dir) && !cache_file().empty());
    settle_at_once(true);
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(position_arrays_made(), made + 1);
    EXPECT_EQ(position_arrays_read(), read + 1);
}

TEST_F(position_cache_test, a_damaged_cache_file_is_passed_over) {
    ASSERT_FALSE(search_once().empty());
    const std::filesystem::path file = cache_file();
    ASSERT_FALSE(file.empty());
    std::string good;
    {
        std::ifstream in(file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    const damage cases[] = {
        {"cut in an entry", [](std::string& b) { b.resize(b.size() - 10); }},
        {"one entry fewer", [](std::string& b) { b.resize(b.size() - 24); }},
        {"header only", [](std::string& b) { b.resize(144); }},
        {"shorter than a header", [](std::string& b) { b.resize(100); }},
        {"empty", [](std::string& b) { b.clear(); }},
        {"another magic", [](std::string& b) { b[7] = '2'; }},
        {"a stamp changed", [](std::string& b) { b[40] ^= 1; }},
        {"the checksum changed", [](std::string& b) { b[136] ^= 1; }},
    };
    const table_rows expected = walked();
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.apply(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        const long made = position_arrays_made(), read = position_arrays_read();
        EXPECT_EQ(search_once(), expected);
        EXPECT_EQ(position_arrays_read(), read);
        EXPECT_EQ(position_arrays_made(), made + 1);
    }
    // A link in its place is not followed.
    std::filesystem::remove(file);
    std::ofstream(dir / "elsewhere.pos", std::ios::binary) << good;
    std::filesystem::create_symlink(dir / "elsewhere.pos", file);
    long read = position_arrays_read();
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(position_arrays_read(), read);
    // Nor is a FIFO opened so that it could block the search.
    std::filesystem::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(position_arrays_read(), read);
    // A directory that is a link to another is not the user's own cache
    // directory: nothing is read from it or written into it.
    std::filesystem::remove_all(cache_dir);
    std::filesystem::create_directories(dir / "real_cache");
    std::ofstream(dir / "real_cache" / file.filename(), std::ios::binary) << good;
    std::filesystem::create_symlink(dir / "real_cache", cache_dir);
    read = position_arrays_read();
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(search_once(), expected);
    EXPECT_EQ(position_arrays_read(), read);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "real_cache"))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

// The record file's scan gives the entries the index's walk gives, in its
// order, after edits that free chunks and move records (equal latitudes among
// them); the band's agreement test holds the scan to the index's entries.
TEST_F(position_array_test, the_scan_of_the_record_file_gives_the_index_entries) {
    std::mt19937 random(29);
    for (int i = 0; i < 400; ++i)
        add_site(std::string("S").append(std::to_string(i)).c_str(), coarse(random, 8690, 8710),
                 700);
    for (int i = 0; i < 400; i += 5) {
        if (!on_random_record(code_site, random, 400)) continue;
        site_record().latitude = coarse(random, 8690, 8710);
        if (i % 2 == 0) {
            ASSERT_EQ(update_site(site_record(), true), store_outcome::done);
        } else {
            ASSERT_FALSE(delete_site(true).failed());
        }
    }
    store_handle* store = table_layer().base[code_site].store;
    // Texts of the stored form beyond every latitude still sort by their number.
    for (const char* far : {"50000.00", "99999.99", "45000.01"}) {
        const char* values[] = {"Fjern", far, "00700.00", "", "", "",
                                "",      "",  "d1",       "", "", nullptr};
        ASSERT_EQ(rec_add(store, index_find(store, "position"), values), store_outcome::done);
    }
    std::vector<position_entry> scanned;
    ASSERT_TRUE(
        scan_position_entries(store, sf_latitude, sf_longitude, site_field_count, 1000, &scanned));
    std::vector<position_entry> too_many;
    EXPECT_FALSE(scan_position_entries(store, sf_latitude, sf_longitude, site_field_count,
                                       scanned.size() - 1, &too_many));
    std::vector<std::string> texts;
    std::vector<int32_t> positions;
    char text[64];
    for (const position_entry& e : scanned) {
        std::snprintf(text, sizeof text, "%d %08.2lf %08.2lf", e.position, e.latitude, e.longitude);
        texts.push_back(text);
        positions.push_back(e.position);
    }
    keep_position_arrays(true);
    EXPECT_EQ(texts, array_entries(code_site));

    struct band_case {
        const char* what;
        double south, north;
        std::function<void(std::vector<int32_t>&)> change;
        bool agree;
    };
    const band_case cases[] = {
        {"the whole table", 0, 1e6, [](std::vector<int32_t>&) {}, true},
        {"an empty band", 9000, 9001, [](std::vector<int32_t>& p) { p.clear(); }, true},
        {"one entry more", 0, 1e6, [](std::vector<int32_t>& p) { p.push_back(p.back() + 1); },
         false},
        {"one entry fewer", 0, 1e6, [](std::vector<int32_t>& p) { p.pop_back(); }, false},
        {"two entries swapped", 0, 1e6, [](std::vector<int32_t>& p) { std::swap(p[10], p[11]); },
         false},
        {"another position", 0, 1e6, [](std::vector<int32_t>& p) { p[5] += 2; }, false},
    };
    for (const band_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> band = positions;
        c.change(band);
        EXPECT_EQ(position_entries_agree(scanned, c.south, c.north, band), c.agree);
    }
    // A band inside the table: the entries from its south edge to its north edge.
    std::vector<int32_t> inside;
    for (const position_entry& e : scanned)
        if (e.latitude >= 8700 && e.latitude <= 8702.5) inside.push_back(e.position);
    ASSERT_FALSE(inside.empty());
    EXPECT_TRUE(position_entries_agree(scanned, 8700, 8702.5, inside));
    inside.pop_back();
    EXPECT_FALSE(position_entries_agree(scanned, 8700, 8702.5, inside));
}

// A band read in runs of the file costs less than the scan of a large file;
// the array is made when the band costs about as much as the scan.
TEST(array_worth_making, only_when_the_band_costs_about_as_much_as_the_scan) {
    // A scan costs some 2 ns a byte of the file: made when the band costs half of it or more.
    EXPECT_FALSE(array_worth_making(20e6, 1e9));  // 20 ms of band in a 1 GB file
    EXPECT_FALSE(array_worth_making(0.99e9, 1e9));
    EXPECT_TRUE(array_worth_making(1e9, 1e9));
    EXPECT_TRUE(array_worth_making(3e9, 1e9));
}

// A program that searches once gets the walk's records from each way of
// reading: the band's records read in runs (no cache may be written), the
// array made by a scan of the record file (and written as its cache), and the
// cache read by the next run; records longer than a run's read of one, and
// ones the edits moved, among them.
TEST_F(position_cache_test, each_way_of_searching_once_gives_the_walks_records) {
    std::mt19937 random(5);
    const std::string long_text(3000, 'x');
    for (int i = 0; i < 60; ++i)
        add_site(std::string("L").append(std::to_string(i)).c_str(), coarse(random, 8695, 8705),
                 coarse(random, 705, 715), "Naturdyk", i % 20 == 0 ? long_text.c_str() : "sand");
    for (int i = 0; i < 20; ++i) {
        if (!on_random_record(code_site, random, 60)) continue;
        site_record().longitude = coarse(random, 705, 715);
        ASSERT_EQ(update_site(site_record(), true), store_outcome::done);
    }
    struct way {
        const char* what;
        bool settled;  // a cache may be written
        long made, read;
    };
    // A band that costs about as much as the scan makes the array; a narrow
    // one is read in runs where a cache may be written, and the next search of
    // the unchanged table makes the array.
    const way wide[] = {{"the band in runs", false, 0, 0},
                        {"the array from the scan", true, 1, 0},
                        {"the cache", true, 0, 1},
                        {"the cache again", true, 0, 1}};
    const way narrow[] = {{"the band in runs", false, 0, 0},
                          {"the band in runs, settled", true, 0, 0},
                          {"asked again: the array from the scan", true, 1, 0},
                          {"the cache", true, 0, 1}};
    struct asked_way {
        question asked;
        const way* ways;
    };
    const asked_way questions[] = {{q, wide},
                                   {{code_site, 8700, 710, 3000, all_site_codes, "", true}, narrow},
                                   {{code_site, 8700, 710, 40000, "d1", "sand", false}, wide}};
    for (const asked_way& a : questions) {
        const question& asked = a.asked;
        keep_position_arrays(true);
        const table_rows expected = zoom(asked, true);
        keep_position_arrays(false);
        ASSERT_FALSE(expected.empty());
        std::filesystem::remove_all(cache_dir);
        for (int k = 0; k < 4; ++k) {
            const way& w = a.ways[k];
            SCOPED_TRACE(std::string(w.what) + ", radius " + std::to_string(asked.radius));
            settle_at_once(w.settled);
            const long made = position_arrays_made(), read = position_arrays_read();
            close_tables();
            open_tables();
            use_position_cache(cache_dir.string());
            EXPECT_EQ(zoom(asked, false), expected);
            use_position_cache("");
            EXPECT_EQ(position_arrays_made() - made, w.made);
            EXPECT_EQ(position_arrays_read() - read, w.read);
        }
    }
}

TEST_F(position_cache_test, the_directory_keeps_the_newest_cache_files) {
    std::filesystem::create_directories(cache_dir);
    const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 20; ++i) {
        const auto old = cache_dir / ("old" + std::to_string(i) + ".pos");
        std::ofstream(old) << "x";
        std::filesystem::last_write_time(old, long_ago + std::chrono::seconds(i));
    }
    std::ofstream(cache_dir / "notes.txt") << "not a cache file";
    ASSERT_FALSE(search_once().empty());
    int caches = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache_dir))
        caches += entry.path().extension() == ".pos";
    EXPECT_EQ(caches, 16);
    EXPECT_FALSE(cache_file().empty());  // the new one stays
    EXPECT_FALSE(std::filesystem::exists(cache_dir / "old0.pos"));
    EXPECT_TRUE(std::filesystem::exists(cache_dir / "old19.pos"));
    EXPECT_TRUE(std::filesystem::exists(cache_dir / "notes.txt"));
}

}  // namespace

}  // namespace marlune
