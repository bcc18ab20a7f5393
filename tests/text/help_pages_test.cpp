// The help pages that ship in DYKHELP tell the keys and texts as the program has them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "geo/geo.h"

namespace marlune {

namespace {

std::string shipped_page(const std::string& name) {
    std::ifstream in(std::string(MARLUNE_SOURCE_DIR "/DYKHELP/") + name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A page's text with its line breaks as blanks, so that a sentence can be looked for whatever
// line it was broken on.
std::string flowing(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

TEST(HelpPages, TheZoomPageNamesTheHemisphereLettersThatPositionsShow) {
    const double minutes = 100;  // a little way off the equator and the zero meridian
    const double north = 5400 + minutes, south = 5400 - minutes;
    const double east = minutes, west = 21600 - minutes;
    std::string letters;
    letters += hemisphere_letter(north, 0);
    letters += '/';
    letters += hemisphere_letter(south, 0);
    letters += " eller ";
    letters += hemisphere_letter(east, 1);
    letters += '/';
    letters += hemisphere_letter(west, 1);
    EXPECT_EQ(letters, "N/S eller E/W");
    EXPECT_NE(flowing(shipped_page("ZOOM.HLP")).find(letters), std::string::npos);
}

struct page_claim {
    const char* page;
    const char* wrong;  // a claim the program does not bear out
    const char* right;  // what it does instead
};

class HelpPageClaims : public testing::TestWithParam<page_claim> {};

TEST_P(HelpPageClaims, SayWhatTheKeysDo) {
    const std::string text = flowing(shipped_page(GetParam().page));
    ASSERT_FALSE(text.empty()) << GetParam().page;
    EXPECT_EQ(text.find(GetParam().wrong), std::string::npos) << GetParam().page;
    EXPECT_NE(text.find(GetParam().right), std::string::npos) << GetParam().page;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HelpPageClaims,
    testing::Values(
        // Esc in a form field leaves the whole form, not only the field.
        page_claim{"RET.HLP", "Esc i et felt fortryder feltet. ",
                   "Esc i et felt fortryder feltet og afbryder formularen"},
        // Home and End in a list first go to the top and bottom line of the page.
        page_claim{"LISTER.HLP", "Home til første og End til sidste post",
                   "Home går til øverste og End til nederste linje på siden"}));

}  // namespace

}  // namespace marlune
