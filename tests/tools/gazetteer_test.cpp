// Real places from all over the world (a cut of a public gazetteer, tests/tools/fixtures) through
// marlunedb: every one imports, the names code page 865 cannot hold whole are told and counted,
// and the zoom finds places near a radius far from Danish latitudes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "tests/tools/tool_fixture.h"

namespace marlune {

namespace {

const std::string k_gazetteer = MARLUNE_SOURCE_DIR "/tests/tools/fixtures/gazetteer.gpx";

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class Gazetteer : public tool_dir_test {
  protected:
    void SetUp() override {
        tool_dir_test::SetUp();
        ASSERT_EQ(run("init").status, 0);
        std::ifstream in(k_gazetteer, std::ios::binary);
        gpx.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(gpx.empty());
    }
    std::string gpx;
};

TEST_F(Gazetteer, EveryPlaceImportsAndEachChangedNameIsToldAndCounted) {
    const run_result strict =
        run_in(dir, "import sites --format gpx '" + k_gazetteer + "' --strict", true);
    EXPECT_EQ(strict.status, 2);
    EXPECT_NE(strict.out.find("would be stored as"), std::string::npos);
    EXPECT_EQ(run("list FULLOBJK").out, "");

    const run_result r = run_in(dir, "import sites --format gpx '" + k_gazetteer + "'", true);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    const size_t places = occurrences(gpx, "<wpt ");
    EXPECT_NE(r.out.find("\n" + std::to_string(places) + "\n"), std::string::npos);
    EXPECT_EQ(occurrences(run("list FULLOBJK").out, "\n"), places);

    std::smatch count;
    ASSERT_TRUE(std::regex_search(
        r.out, count, std::regex(R"(: (\d+) values changed \((\d+) transliterated, (\d+) cut\))")));
    const size_t changed = std::stoul(count[1]);
    EXPECT_EQ(occurrences(r.out, " stored as "), changed);
    EXPECT_GE(std::stoul(count[2]) + std::stoul(count[3]), changed);
    EXPECT_GT(std::stoul(count[2]), 0u);
    EXPECT_GT(std::stoul(count[3]), 0u);
    EXPECT_EQ(run("check FULLOBJK").status, 0);
}

// Two places that a box too small once left out: they lie within 100 km of centres in the southern
// hemisphere and near the tropic, at the distances the program computes.
TEST_F(Gazetteer, PlacesNearTheRadiusFarFromDenmarkAreFound) {
    ASSERT_EQ(run("import sites --format gpx '" + k_gazetteer + "'").status, 0);
    const struct {
        const char* centre;
        const char* line;
    } cases[] = {
        {"22:54,00S 43:12,00W", "Iguaba Grande\t99892 m\t"},
        {"20:16,21N 98:53,48W", "Magdalena Atlicpac\t99947 m\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.centre);
        const run_result near = run(std::string("near sites ") + c.centre + " 100000");
        ASSERT_EQ(near.status, 0);
        EXPECT_NE(near.out.find(c.line), std::string::npos) << near.out;
    }
}

}  // namespace

}  // namespace marlune
