// expat is loaded when the first GPX or KML import begins: what a missing or wrong library says,
// that an import on a machine without it fails clearly and leaves the table as it was while the
// other commands work, and that the commands that read no XML never load it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "tables/table_code.h"
#include "tests/tools/tool_fixture.h"
#include "tools/expat_library.h"
#include "tools/interchange.h"
#include "tools/value_changes.h"

namespace marlune {

namespace {

constexpr char k_missing[] = "libmarlune-no-such-library.so.9";
// Present everywhere, but without expat's functions.
constexpr char k_wrong[] = "libz.so.1";

TEST(ExpatLibrary, LoadsOrSaysWhatIsMissing) {
    struct library_case {
        const char* soname;
        bool loads;
        std::string says;  // how the reason begins
    };
    const library_case cases[] = {
        {k_expat_library, true, ""},
        {k_missing, false, std::string("GPX/KML: ") + k_missing + " kan ikke indl\u00e6ses ("},
        {k_wrong, false, "GPX/KML: libz.so.1 mangler XML_ParserCreate"},
    };
    for (const library_case& c : cases) {
        SCOPED_TRACE(c.soname);
        expat_api api{};
        std::string failure;
        ASSERT_EQ(load_expat_api(c.soname, api, failure), c.loads) << failure;
        EXPECT_EQ(failure.rfind(c.says, 0), 0u) << failure;
        if (!c.loads) continue;
        EXPECT_TRUE(failure.empty()) << failure;
        // The table calls into the library: a parse of a broken document, and its reason.
        XML_Parser parser = api.parser_create(nullptr);
        ASSERT_NE(parser, nullptr);
        const std::string broken = "<gpx>\n</wpt>";
        void* piece = api.get_buffer(parser, static_cast<int>(broken.size()));
        ASSERT_NE(piece, nullptr);
        std::memcpy(piece, broken.data(), broken.size());
        EXPECT_EQ(api.parse_buffer(parser, static_cast<int>(broken.size()), 1), XML_STATUS_ERROR);
        EXPECT_STREQ(api.error_string(api.get_error_code(parser)), "mismatched tag");
        EXPECT_EQ(api.get_current_line_number(parser), 2u);
        api.parser_free(parser);
    }
    std::string failure;
    const expat_api* loaded = expat_library(failure);
    ASSERT_NE(loaded, nullptr) << failure;
    EXPECT_EQ(expat_library(failure), loaded);
}

// The reader itself, as its callers beside the import (the fuzz target, the benchmarks) use it:
// with the library, a GPX and a KML file are read; without it, each read is refused with the
// loader's reason. Run as it is and, by the next test, on a machine without the library.
TEST(ExpatReader, ReadsWithTheLibraryAndSaysWhyWithoutIt) {
    std::string missing;
    const bool loadable = load_reader(interchange_format::gpx, &missing);
    EXPECT_EQ(load_reader(interchange_format::csv, &missing), true);
    EXPECT_TRUE(missing.empty()) << missing;
    const std::pair<interchange_format, const char*> files[] = {
        {interchange_format::gpx,
         R"(<gpx><wpt lat="55.5" lon="12.25"><name>Vraget</name></wpt></gpx>)"},
        {interchange_format::kml,
         "<kml><Placemark><name>Vraget</name><Point><coordinates>12.25,55.5</coordinates>"
         "</Point></Placemark></kml>"},
    };
    for (const auto& [format, text] : files) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        value_changes changes;
        std::string message;
        int taken = 0;
        const bool read = read_records(
            in, format, layout_for(code_site),
            [&](stored_record&) {
                ++taken;
                return true;
            },
            &changes, &message);
        EXPECT_EQ(read, loadable) << message;
        EXPECT_EQ(taken, loadable ? 1 : 0);
        if (loadable) {
            EXPECT_TRUE(message.empty()) << message;
        } else {
            const std::string says =
                std::string("GPX/KML: ") + k_expat_library + " kan ikke indl\u00e6ses (";
            EXPECT_EQ(message.rfind(says, 0), 0u) << message;
            std::string why;
            EXPECT_FALSE(load_reader(format, &why));
            EXPECT_EQ(why.rfind(says, 0), 0u) << why;
            // For the run that hides the library, to tell that it met none.
            std::printf("refused: %s\n", message.c_str());
        }
    }
}

TEST(ExpatReader, WithoutTheLibraryTheReaderSaysWhy) {
    const std::string command =
        "LD_AUDIT=" MARLUNE_HIDE_EXPAT " /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=ExpatReader.ReadsWithTheLibraryAndSaysWhyWithoutIt 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
    // The run met no library, and checked both refusals.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    const std::string refused =
        std::string("refused: GPX/KML: ") + k_expat_library + " kan ikke indl\u00e6ses (";
    const size_t first = out.find(refused);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(refused, first + 1), std::string::npos) << out;
}

class ExpatImport : public tool_dir_test {
  protected:
    void SetUp() override {
        tool_dir_test::SetUp();
        ASSERT_EQ(run("init").status, 0);
        write_file("one.txt", "Vraget\t08730.00\t00735.00\t18\t9\t\t\tNV\td1\t\t\n");
        ASSERT_EQ(run("import FULLOBJK one.txt").status, 0);
        ASSERT_EQ(run("export sites --format gpx one.gpx").status, 0);
        ASSERT_EQ(run("export sites --format kml one.kml").status, 0);
        ASSERT_EQ(run("export sites --format csv one.csv").status, 0);
    }
    // marlunedb run with environment before it: status and standard output, then standard error
    // unless it is left out.
    run_result run_with(const std::string& environment, const std::string& arguments,
                        bool with_errors = true) const {
        return run_in(dir, arguments, with_errors, environment);
    }
};

TEST_F(ExpatImport, WithoutTheLibraryAGpxOrKmlImportFailsAndTheTableStaysAsItWas) {
    const std::string hidden = "LD_AUDIT=" MARLUNE_HIDE_EXPAT;
    const std::string before = run("list FULLOBJK").out;
    ASSERT_FALSE(before.empty());
    for (const char* file : {"one.gpx", "one.kml"}) {
        SCOPED_TRACE(file);
        const std::string format = std::string(file).substr(4);
        const run_result r = run_with(hidden, "import sites --format " + format + " " + file);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.rfind(std::string("marlunedb: import: GPX/KML: ") + k_expat_library +
                                  " kan ikke indl\u00e6ses (",
                              0),
                  0u)
            << r.out;
        EXPECT_EQ(run("list FULLOBJK").out, before);
    }
    // What needs no expat works as it did: writing GPX, reading CSV, searching.
    EXPECT_EQ(run_with(hidden, "export sites --format gpx again.gpx").status, 0);
    EXPECT_EQ(run_with(hidden, "import sites --format csv one.csv", false).out, "1\n");
    EXPECT_NE(run_with(hidden, "near sites 55:30,00N 12:15,00E 5000").out.find("Vraget"),
              std::string::npos);
    // With the library where it is, the same import goes through.
    EXPECT_EQ(run("import sites --format gpx one.gpx").status, 0);
}

TEST_F(ExpatImport, OnlyAGpxOrKmlImportLoadsTheLibrary) {
    struct command_case {
        const char* arguments;
        bool loads;
    };
    const command_case cases[] = {
        {"near sites 55:30,00N 12:15,00E 5000", false},
        {"list FULLOBJK", false},
        {"export sites --format kml out.kml", false},
        {"import sites --format csv one.csv", false},
        {"import sites --format gpx one.gpx", true},
        {"import sites --format kml one.kml", true},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const run_result r = run_with("LD_DEBUG=libs", c.arguments);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_NE(r.out.find("calling init"), std::string::npos) << "the loader reported nothing";
        EXPECT_EQ(r.out.find("libexpat") != std::string::npos, c.loads);
    }
}

}  // namespace

}  // namespace marlune
