// The help pages that ship in DYKHELP tell the keys and texts as the program has them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "geo/geo.h"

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

}  // namespace
