// marlunedb's writes leave the site table's position cache current: after
// each of them the cache file in the home matches the table's files as they
// are, and holds one entry per record, at the records' positions, so that
// the next search reads it instead of walking the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "store/store.h"
#include "tables/position_cache.h"
#include "tables/tables.h"
#include "tool_fixture.h"

namespace marlune {

namespace {

class position_cache_commands : public tool_dir_test {
  protected:
    // The records' positions, from the listing (its first field).
    std::set<int32_t> listed_positions(const std::string& table = "FULLOBJK") const {
        std::set<int32_t> positions;
        std::istringstream lines(run("list " + table).out);
        for (std::string line; std::getline(lines, line);)
            positions.insert(static_cast<int32_t>(std::stol(line.substr(0, line.find('\t')))));
        return positions;
    }

    // The positions in the table's cache file when it matches the table now;
    // nullopt-like empty with *matches false when there is none.
    std::set<int32_t> cached_positions(bool* matches, const std::string& table) const {
        const bool site = table == "FULLOBJK";
        const std::filesystem::path before = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        store_set_role(store_role::reader);
        store_handle* store = store_open(table);
        store_set_role(store_role::writer);
        std::set<int32_t> positions;
        *matches = false;
        position_cache_stamp stamp;
        mapped_position_cache cache;
        if (store != nullptr &&
            stamp_position_cache(store, site ? int{sf_latitude} : int{hf_latitude},
                                 site ? int{sf_longitude} : int{hf_longitude}, &stamp) &&
            read_position_cache((dir / ".cache").string(), stamp, &cache)) {
            *matches = true;
            for (const position_entry& e : cache.entries())
                positions.insert(e.position);
        }
        if (store != nullptr) store_close(store);
        std::filesystem::current_path(before);
        return positions;
    }

    void expect_current(const std::string& after, const std::string& table = "FULLOBJK") const {
        SCOPED_TRACE("after " + after + " in " + table);
        bool matches = false;
        const std::set<int32_t> cached = cached_positions(&matches, table);
        EXPECT_TRUE(matches);
        EXPECT_EQ(cached, listed_positions(table));
    }

    static std::string site(const std::string& name, const std::string& lat,
                            const std::string& lon) {
        return name + "\t" + lat + "\t" + lon + "\t10\t2\t\t\t90\td1\t\tBeskrivelse\n";
    }
};

TEST_F(position_cache_commands, every_write_leaves_the_cache_of_the_new_state) {
    ASSERT_EQ(run("init").status, 0);
    std::string lines;
    for (int i = 0; i < 50; ++i)
        lines += site(std::string("S").append(std::to_string(i)),
                      std::string("087").append(std::to_string(10 + i)).append(".00"), "00700.50");
    write_file("sites.tsv", lines);
    ASSERT_EQ(run("import FULLOBJK sites.tsv").status, 0);
    expect_current("an import into the empty table");

    const run_result added = run("add FULLOBJK Ny 08700.00 00700.00 '' '' '' '' '' d1 '' ''");
    ASSERT_EQ(added.status, 0);
    expect_current("add");
    const std::string at = added.out.substr(0, added.out.find('\n'));

    // A longer description moves the record in the file.
    ASSERT_EQ(run("update FULLOBJK " + at + " Ny 08701.00 00701.00 '' '' '' '' '' d1 '' '" +
                  std::string(300, 'x') + "'")
                  .status,
              0);
    expect_current("update");

    const std::string first = std::to_string(*listed_positions().begin());
    ASSERT_EQ(run("delete FULLOBJK " + first).status, 0);
    expect_current("delete");

    write_file("more.tsv", site("M1", "08720.00", "00720.00") + site("M2", "08721.00", "00721.00"));
    ASSERT_EQ(run("import FULLOBJK more.tsv").status, 0);
    expect_current("an import into the table with its cache");
    EXPECT_EQ(listed_positions().size(), 52u);
}

// The harbour table's layout (its positions in other fields) is followed as well.
TEST_F(position_cache_commands, the_harbour_tables_writes_leave_its_cache_too) {
    ASSERT_EQ(run("init").status, 0);
    write_file("harbours.tsv", "Havn\tVej 1\t\t\t08700.00\t00720.00\th1\t\t\n");
    ASSERT_EQ(run("import FULLHAVN harbours.tsv").status, 0);
    expect_current("an import", "FULLHAVN");
    const run_result added = run("add FULLHAVN Ny 'Vej 2' '' '' 08701.00 00721.00 h1 '' ''");
    ASSERT_EQ(added.status, 0);
    expect_current("add", "FULLHAVN");
    const std::string at = added.out.substr(0, added.out.find('\n'));
    const run_result updated =
        run("update FULLHAVN " + at + " Ny 'Vej 2' '' '' 08702.00 00722.00 h1 '' '" +
            std::string(200, 'y') + "'");
    ASSERT_EQ(updated.status, 0);
    expect_current("update", "FULLHAVN");
    ASSERT_EQ(run("delete FULLHAVN " + updated.out.substr(0, updated.out.find('\n'))).status, 0);
    expect_current("delete", "FULLHAVN");
    EXPECT_EQ(listed_positions("FULLHAVN").size(), 1u);
}

}  // namespace

}  // namespace marlune
