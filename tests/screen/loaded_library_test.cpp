// The libraries that one feature alone needs are loaded when it first needs them: what a missing
// or wrong library says, that a loaded one answers, and that starting the programs loads none.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/loaded_library.h"
#include "map/netcdf_library.h"
#include "screen/cups_library.h"
#include "screen/icu_library.h"
#include "screen/pdf_library.h"

namespace marlune {

namespace {

constexpr char k_missing[] = "libmarlune-no-such-library.so.9";
// Loaded already and present everywhere, but without any of these libraries' functions.
constexpr char k_wrong[] = "libz.so.1";

// Loads the feature's libraries with one of them named by soname (the others as installed);
// false with the reason. When it loads, checks that the table calls into the library.
using loader = std::function<bool(const char* soname, std::string& failure)>;

struct library_case {
    const char* feature;
    const char* soname;  // the installed library the loader replaces
    loader load;
    const char* wrong_says;  // the first function missing from k_wrong
};

const library_case k_libraries[] = {
    {"CUPS", k_cups_library,
     [](const char* soname, std::string& failure) {
         cups_api api{};
         if (!load_cups_api(soname, api, failure)) return false;
         EXPECT_NE(api.last_error_string, nullptr);
         return api.server() != nullptr;
     },
     "CUPS: libz.so.1 mangler cupsServer"},
    {"netCDF", k_netcdf_library,
     [](const char* soname, std::string& failure) {
         netcdf_api api{};
         if (!load_netcdf_api(soname, api, failure)) return false;
         return std::string(api.strerror(NC_ENOTNC)) == "NetCDF: Unknown file format";
     },
     "netCDF: libz.so.1 mangler nc_open"},
    {"PDF", k_fontconfig_library,
     [](const char* soname, std::string& failure) {
         pdf_api api{};
         if (!load_pdf_api(soname, k_cairo_library, api, failure)) return false;
         FcPattern* pattern = api.pattern_create();
         api.pattern_destroy(pattern);
         return pattern != nullptr;
     },
     "PDF: libz.so.1 mangler FcInitLoadConfigAndFonts"},
    {"PDF", k_cairo_library,
     [](const char* soname, std::string& failure) {
         pdf_api api{};
         if (!load_pdf_api(k_fontconfig_library, soname, api, failure)) return false;
         return std::string(api.status_to_string(CAIRO_STATUS_NO_MEMORY)) == "out of memory";
     },
     "PDF: libz.so.1 mangler cairo_pdf_surface_create_for_stream"},
    {"ICU", k_icu_common_library,
     [](const char* soname, std::string& failure) {
         icu_api api{};
         if (!load_icu_api(soname, k_icu_i18n_library, api, failure)) return false;
         return api.char_type(0x0301) == U_NON_SPACING_MARK;
     },
     "ICU: libz.so.1 mangler u_charType_"},
    {"ICU", k_icu_i18n_library,
     [](const char* soname, std::string& failure) {
         icu_api api{};
         if (!load_icu_api(k_icu_common_library, soname, api, failure)) return false;
         return api.open_transliterator != nullptr;
     },
     "ICU: libz.so.1 mangler utrans_openU_"},
};

TEST(LoadedLibrary, LoadsOrSaysWhatIsMissing) {
    for (const library_case& c : k_libraries) {
        SCOPED_TRACE(c.soname);
        std::string failure;
        EXPECT_TRUE(c.load(c.soname, failure)) << failure;
        EXPECT_TRUE(failure.empty()) << failure;

        failure.clear();
        EXPECT_FALSE(c.load(k_missing, failure));
        EXPECT_EQ(failure.rfind(
                      std::string(c.feature) + ": " + k_missing + " kan ikke indl\u00e6ses (", 0),
                  0u)
            << failure;

        failure.clear();
        EXPECT_FALSE(c.load(k_wrong, failure));
        EXPECT_EQ(failure.rfind(c.wrong_says, 0), 0u) << failure;
    }
}

TEST(LoadedLibrary, LoadedOnceForTheRun) {
    std::string failure;
    const cups_api* cups = cups_library(failure);
    ASSERT_NE(cups, nullptr) << failure;
    EXPECT_EQ(cups_library(failure), cups);
    const netcdf_api* netcdf = netcdf_library(failure);
    ASSERT_NE(netcdf, nullptr) << failure;
    EXPECT_EQ(netcdf_library(failure), netcdf);
    const pdf_api* pdf = pdf_library(failure);
    ASSERT_NE(pdf, nullptr) << failure;
    EXPECT_EQ(pdf_library(failure), pdf);
    const icu_api* icu = icu_library(failure);
    ASSERT_NE(icu, nullptr) << failure;
    EXPECT_EQ(icu_library(failure), icu);
}

// A load that fails is tried again on the next call; one that succeeded is not made again, and
// each library set (each Api type) is kept apart from the others.
struct counted_api {
    int tag = 0;
};
struct other_api {
    int tag = 0;
};
int g_loads = 0;
bool g_load_succeeds = false;

TEST(LoadedLibrary, LoadedUntilItSucceedsAndThenKept) {
    auto load = [](counted_api& api, std::string& why) {
        ++g_loads;
        api.tag = g_loads;
        if (!g_load_succeeds) why = "not yet";
        return g_load_succeeds;
    };
    auto load_other = [](other_api& api, std::string&) {
        api.tag = 100;
        return true;
    };
    loaded_libraries libraries;
    std::string failure;
    EXPECT_EQ(libraries.load_once<counted_api>(load, failure), nullptr);
    EXPECT_EQ(failure, "not yet");
    const other_api* other = libraries.load_once<other_api>(load_other, failure);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->tag, 100);
    g_load_succeeds = true;
    const counted_api* loaded = libraries.load_once<counted_api>(load, failure);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(libraries.load_once<counted_api>(load, failure), loaded);
    EXPECT_EQ(libraries.load_once<other_api>(load_other, failure), other);
    EXPECT_EQ(g_loads, 2);
    EXPECT_EQ(loaded->tag, 2);
    EXPECT_EQ(other->tag, 100);

    // The process's record is another: what one record holds is not the other's.
    EXPECT_NE(load_once<counted_api>(load, failure), loaded);
    EXPECT_EQ(g_loads, 3);
}

// A record holds a fixed number of library sets: one more is refused with a reason, and the
// sets it holds keep their tables.
template <int N>
struct numbered_api {
    int tag = 0;
};
template <int N>
bool load_numbered(numbered_api<N>& api, std::string&) {
    api.tag = N;
    return true;
}

// The tags of the sets 0 to N - 1 as the record gives them (-1 for one it refuses).
template <int N>
int tag_of(loaded_libraries& libraries) {
    std::string failure;
    const numbered_api<N>* api = libraries.load_once<numbered_api<N>>(load_numbered<N>, failure);
    return api ? api->tag : -1;
}
template <int... N>
std::vector<int> tags_of_each(loaded_libraries& libraries, std::integer_sequence<int, N...>) {
    return {tag_of<N>(libraries)...};
}

TEST(LoadedLibrary, ARecordRefusesASetBeyondItsRoomAndKeepsTheOthers) {
    constexpr int k_room = loaded_libraries::k_library_sets;
    std::vector<int> every(k_room);
    for (int i = 0; i < k_room; ++i)
        every[static_cast<size_t>(i)] = i;
    loaded_libraries libraries;
    EXPECT_EQ(tags_of_each(libraries, std::make_integer_sequence<int, k_room>{}), every);
    std::string failure;
    EXPECT_EQ(libraries.load_once<numbered_api<k_room>>(load_numbered<k_room>, failure), nullptr);
    EXPECT_FALSE(failure.empty());
    EXPECT_EQ(tags_of_each(libraries, std::make_integer_sequence<int, k_room>{}), every);
}

// What the dynamic loader loads for a start that needs none of them: the programs' answers to
// --version, and a new set of tables made by marlunedb.
TEST(LoadedLibrary, StartingTheProgramsLoadsNone) {
    char dir[] = "/tmp/marlune_loaded_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string commands[] = {
        MARLUNE_BINARY_DIR "/marlune --version",
        MARLUNE_BINARY_DIR "/marlunedb --version",
        std::string(MARLUNE_BINARY_DIR "/marlunedb -C ") + dir + " init",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        FILE* p = popen(("LD_DEBUG=libs " + command + " 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ASSERT_EQ(pclose(p), 0) << out;
        ASSERT_NE(out.find("calling init"), std::string::npos) << "the loader reported nothing";
        for (const char* heavy : {"libcups", "libnetcdf", "libhdf5", "libcurl", "libcairo",
                                  "libfontconfig", "libX11", "libicu", "libexpat"})
            EXPECT_EQ(out.find(heavy), std::string::npos) << heavy;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace marlune
