// libcups is looked up when printing to CUPS needs it: what a missing or wrong library says, and
// that starting the program does not load it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "screen/cups_library.h"

namespace {

TEST(CupsLibrary, LoadsOrSaysWhatIsMissing) {
    struct load_case {
        const char* soname;
        bool loads;
        const char* failure;  // part of the reason when it does not load
    };
    const load_case cases[] = {
        {k_cups_library, true, ""},
        {"libmarlune-no-such-library.so.9", false,
         "CUPS: libmarlune-no-such-library.so.9 kan ikke indl\u00e6ses ("},
        // Loaded already and present everywhere, but without libcups' functions.
        {"libz.so.1", false, "CUPS: libz.so.1 mangler cupsServer"},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.soname);
        cups_api api{};
        std::string failure;
        ASSERT_EQ(load_cups_api(c.soname, api, failure), c.loads);
        if (!c.loads) {
            EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
            continue;
        }
        EXPECT_TRUE(failure.empty());
        // Every function was found, and the table calls into the library.
        EXPECT_NE(api.last_error_string, nullptr);
        EXPECT_NE(api.cancel_job, nullptr);
        ASSERT_NE(api.server, nullptr);
        EXPECT_NE(api.server(), nullptr);
    }
}

TEST(CupsLibrary, LoadedOnceForTheRun) {
    std::string failure;
    const cups_api* first = cups_library(failure);
    ASSERT_NE(first, nullptr) << failure;
    EXPECT_EQ(cups_library(failure), first);
}

// What the dynamic loader loads for `marlune --version`: nothing of libcups.
TEST(CupsLibrary, StartingTheProgramDoesNotLoadIt) {
    std::string command = "LD_DEBUG=libs " MARLUNE_BINARY_DIR "/marlune --version 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << out;
    ASSERT_NE(out.find("calling init"), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(out.find("libcups"), std::string::npos) << out;
}

}  // namespace
