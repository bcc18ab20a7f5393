/*
 * Plays key scripts on a headless backend and checks the search that F4 starts: the dialog stays
 * in the pane that asked, the hits are listed in the other pane, and ending the search brings the
 * earlier lists back. The fixture puts the centres and the chosen types into the settings; each
 * test then fills the tables, queues keys with captures between them, and calls run before it
 * reads the captures. The helpers below turn a captured screen into names and borders, so that the
 * checks compare what a user sees. State that no capture shows, such as the search mode, is read
 * from the loop and the settings after the run.
 */
#include "shell/search_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

using namespace key;

// A string of blanks only has no start and gives "", which listed_names uses to tell an empty
// line. Past that check end is a real position, since a string with a first non-blank also has a
// last one.
std::string without_blanks_around(std::string s) {
    size_t end = s.find_last_not_of(' ');
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? "" : s.substr(start, end - start + 1);
}

// The names a list pane shows: a site zoom line ends in ", name"; a harbour line begins with
// the name in 18 columns.
std::vector<std::string> listed_names(const virtual_screen& s, int col) {
    // Takes the pane's 13 lines from the top and skips the blank ones, so the result holds the
    // order of the names but not the lines they stand on. The first ", " decides how a line is
    // read, so a harbour name in these tests must not contain one.
    std::vector<std::string> names;
    for (int line = 0; line < 13; ++line) {
        std::string text = pane_line(s, col, line);
        size_t comma = text.find(", ");
        std::string name = comma != std::string::npos ? text.substr(comma + 2) : text.substr(0, 18);
        if (!without_blanks_around(name).empty()) names.push_back(without_blanks_around(name));
    }
    return names;
}

// The top border of a pane (0 harbour, 1 site) with its title.
std::string top_border(const virtual_screen& s, int pane) {
    // Both panes are 40 columns wide with their border on row 3. The border also tells the focus:
    // the pane that has it is drawn with a double line, the other with a single one.
    return s.utf8(3, pane == 0 ? 0 : 40, 40);
}

// Looks at the names directly in home, not in its subfolders. A file counts if its name has TMP in
// capitals, unless its extension is .TST.
bool zoom_files_left(const std::string& home) {
    for (const auto& e : std::filesystem::directory_iterator(home))
        if (e.path().filename().string().find("TMP") != std::string::npos &&
            e.path().extension() != ".TST")
            return true;
    return false;
}

// The bar has ten labels of 8 columns each, 80 in all. It is the bar of the harbour pane outside a
// search, so seeing it again shows that the search has ended.
const std::string k_start_bar =
    "1Hjælp  2Zoom   3Lokale 4Søg    5Tools  6Op sæt 7Print  8Beskri 9Dykke  10Slut  ";

class SearchMode : public program_test {
  protected:
    void SetUp() override {
        program_test::SetUp();
        // The site centre at the harbour, every site type chosen but Fiskeplads.
        user.site_lat = 8730;
        // Positions are in minutes, with latitudes counted from 90 degrees south: 55:30 N is 5400
        // + 55 * 60 + 30 = 8730, and 12:15 E is 12 * 60 + 15 = 735.
        user.site_lon = 735;
        user.site_types = {1, 1, 1, 1, 1, 0, 1, 1};
        // The harbour centre just north of Havnen; only Havn/Alm. chosen.
        user.harbour_lat = 8730.4;
        user.harbour_lon = 735;
        user.harbour_types = {0, 0, 1, 0, 0, 0};
    }
    // Kept out of SetUp because the information test makes tables of its own.
    void sites_and_harbours() {
        auto with = [](site_row r, const char* type, const char* description) {
            r.type = type;
            r.description = description;
            return r;
        };
        harbour_row slip = harbour("Slæbested", 8730.3);
        // The nearest harbour to the centre, 0.1 minute off, but of a type the settings leave out:
        // it is listed only if the mark made in the dialog counts.
        slip.type = "Havn/Slæb";
        // Neither table is given in order of distance. A minute of latitude is about 1855 m, so
        // with "vrag" and 5000 m Alfa fails by its text alone, Fisk by its type alone and Fjern,
        // 10 minutes away, by the radius alone; a wrong list thus points to the filter that broke.
        // Midt has the word in capitals, so the match must ignore case.
        make_tables(
            {harbour("Havnen", 8730), harbour("Nordhavn", 8731), slip, harbour("Vesthavn", 8000)},
            {with(site("Zulu", 8730.5), "Bjærget vrag", "Vrag af en kutter"),  // 930 m
             with(site("Syd", 8729), "Naturdyk", "Et vrag"),                   // 1855 m
             with(site("Alfa", 8731), "Naturdyk", "Sand"),                     // no text
             with(site("Midt", 8731.2), "Sikker pos.", "Gammelt VRAG"),        // 2230 m
             with(site("Fisk", 8731.5), "Fiskeplads", "vrag"),                 // type
             with(site("Langt", 8732.5), "Naturdyk", "vrag"),                  // 4650 m
             with(site("Fjern", 8740), "Naturdyk", "vrag")});                  // radius
    }
};

// F4 in the harbour pane: the dialog in the harbour pane, sites with "vrag" within 5000 m listed
// nearest first in the site pane; Enter in the harbour pane ends the search.
TEST_F(SearchMode, FromTheHarbourPaneSitesAreListedNearestFirst) {
    sites_and_harbours();
    headless_backend b;
    start_script(b).capture();
    b.key(f4).capture();  // the dialog, waiting in the latitude
    // The first two Enters pass the latitude and the longitude unchanged; the text and the radius
    // follow.
    b.keys({enter, enter}).type("vrag").key(enter).type("5000").key(enter);
    // One down for each of the eight site types leads past the last of them, and the search runs
    // without a further key.
    b.keys({down, down, down, down, down, down, down, down}).capture();
    b.key(f9).capture();
    b.keys({f8, enter}).capture();
    b.key(f4).capture().key(esc);  // the radius and text are kept; Esc searches with them
    const virtual_screen& last = run(b);
    const auto& shots = b.captures();
    // The captures are read by index from here on, so a wrong number of them has to stop the test.
    ASSERT_EQ(shots.size(), 6u);

    const virtual_screen& before = shots[0];
    EXPECT_EQ(key_bar(before), k_start_bar);
    EXPECT_EQ(top_border(before, 0), "╔════════════════ Havn ════════════════╗");

    const virtual_screen& dialog = shots[1];
    EXPECT_EQ(top_border(dialog, 0), "╔════════ Søg efter Dykke sted ════════╗")
        << screen_dump(dialog);
    // Syd, at 1855 m, lies just outside this starting radius, so the list below also depends on
    // the 5000 typed.
    EXPECT_EQ(dialog.utf8(k_list_top + 3, 1, 38), " Tekst.:            Afstd.:    1852 m.");

    const virtual_screen& during = shots[2];
    EXPECT_EQ(listed_names(during, k_site_col),
              (std::vector<std::string>{"Zulu", "Syd", "Midt", "Langt"}))
        << screen_dump(during);
    EXPECT_EQ(top_border(during, 0), "╔════════ Søg efter Dykke sted ════════╗");
    EXPECT_EQ(top_border(during, 1), "┌──────────── Dykke steder ────────────┐");
    EXPECT_EQ(during.utf8(k_list_top + 3, 1, 38), " Tekst.:      vrag  Afstd.:    5000 m.")
        << "the dialog stays in the pane that searched";
    EXPECT_EQ(key_bar(during),
              "1Hjælp  2Unzoom 3       4       5       6       7Print  8Beskri 9Dykke  10Slut  ");
    EXPECT_FALSE(screen_contains(during, "Ingen records"));

    const virtual_screen& results = shots[3];
    EXPECT_EQ(top_border(results, 0), "┌──────── Søg efter Dykke sted ────────┐");
    EXPECT_EQ(top_border(results, 1), "╔════════════ Dykke steder ════════════╗");
    EXPECT_EQ(line_in_attr(results, k_site_col, program().attr_bar), 0);
    EXPECT_EQ(key_bar(results),
              "1Hjælp  2Zoom   3       4       5       6Kort   7       8Havn   9Beskri 10Slut  ");

    const virtual_screen& after = shots[4];
    EXPECT_EQ(key_bar(after), k_start_bar);
    EXPECT_EQ(top_border(after, 0), "╔════════════════ Havn ════════════════╗");
    EXPECT_EQ(listed_names(after, k_harbour_col),
              (std::vector<std::string>{"Havnen", "Nordhavn", "Slæbested", "Vesthavn"}))
        << screen_dump(after);
    EXPECT_TRUE(listed_names(after, k_site_col).empty());

    const virtual_screen& again = shots[5];
    EXPECT_EQ(again.utf8(k_list_top + 3, 1, 38), " Tekst.:      vrag  Afstd.:    5000 m.")
        << screen_dump(again);
    EXPECT_EQ(listed_names(last, k_site_col),
              (std::vector<std::string>{"Zulu", "Syd", "Midt", "Langt"}))
        << screen_dump(last);
    // The Esc after the last capture started a second search and no key ended it, so the mode is
    // still set.
    EXPECT_EQ(loop().search_mode, search_mode_kind::from_harbour_pane);
}

// F4 in the site pane browsing the site list: harbours around the harbour centre, Havn/Slæb
// chosen in the dialog beside Havn/Alm., listed nearest first in the harbour pane.
TEST_F(SearchMode, FromTheSitePaneHarboursAreListedNearestFirst) {
    sites_and_harbours();
    headless_backend b;
    // F9 moves to the site pane and F2 opens the full site list there, the state that the end of
    // the search must bring back.
    start_script(b).keys({f9, f2}).capture();
    b.keys({f4, enter, enter, enter}).type("2000").key(enter);
    b.keys({down, enter, down, down, down, down}).capture();
    b.key(f8).capture();
    b.keys({f9, enter}).capture();
    run(b);
    const auto& shots = b.captures();
    ASSERT_EQ(shots.size(), 4u);
    const std::string site_list_bar =
        "1Hjælp  2Zoom   3Posi.  4Søg    5Tools  6       7Print  8Havn   9Beskri 10Slut  ";
    EXPECT_EQ(key_bar(shots[0]), site_list_bar);

    const virtual_screen& during = shots[1];
    // From the centre at 8730.4 the harbours are 0.1, 0.4 and 0.6 minutes away, about 185, 740 and
    // 1110 m, all within 2000 m. Slæbested comes first, which an order by name would not give.
    EXPECT_EQ(listed_names(during, k_harbour_col),
              (std::vector<std::string>{"Slæbested", "Havnen", "Nordhavn"}))
        << screen_dump(during);
    EXPECT_EQ(top_border(during, 1), "╔═══════════ Søg efter Havn ═══════════╗");
    EXPECT_EQ(top_border(during, 0), "┌──────────────── Havn ────────────────┐");
    EXPECT_EQ(key_bar(during),
              "1Hjælp  2Unzoom 3       4       5       6       7Print  8Havn   9Beskri 10Slut  ");

    const virtual_screen& harbours = shots[2];
    EXPECT_EQ(top_border(harbours, 1), "┌─────────── Søg efter Havn ───────────┐");
    EXPECT_EQ(key_bar(harbours),
              "1Hjælp  2Zoom   3       4       5       6Kort   7       8Beskri 9Dykke  10Slut  ");

    const virtual_screen& after = shots[3];
    EXPECT_EQ(key_bar(after), site_list_bar) << screen_dump(after);
    EXPECT_EQ(top_border(after, 1), "╔════════════ Dykke steder ════════════╗");
    EXPECT_EQ(listed_names(after, k_site_col).front(), "Alfa");
    EXPECT_TRUE(listed_names(after, k_harbour_col).empty());
    // Here Enter in the pane that searched was the last key, so the mode is cleared, unlike in the
    // test before.
    EXPECT_EQ(loop().search_mode, search_mode_kind::none);
    EXPECT_FALSE(zoom_files_left(home_dir));
}

// Both values are typed as keys, so an empty text types nothing and leaves the field as it was.
struct no_hit_case {
    const char* name;
    std::string radius;
    std::string text;
};

// Nothing found, by the text or by a radius of 0: the message, no key to the empty result pane,
// and F2 still ends the search.
TEST_F(SearchMode, NoHitsSaySoAndTheResultPaneCannotTakeTheFocus) {
    const no_hit_case cases[] = {{"a text no site holds", "5000", "koral"}, {"radius 0", "0", ""}};
    for (const no_hit_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a program of its own: the dialog keeps its text during a run, and a
        // "koral" left from the first case would hide whether the radius of 0 finds nothing by
        // itself. The calls stay paired with those the test framework makes around the whole test.
        TearDown();
        SetUp();
        sites_and_harbours();
        headless_backend b;
        start_script(b).keys({f4, enter, enter}).type(c.text).key(enter).type(c.radius);
        // Enter takes the radius, and Esc in the list of types searches with the types as they
        // are.
        b.keys({enter, esc}).capture();
        // Enter answers the message; F9 then tries to reach the empty pane.
        b.keys({enter, f9}).capture();
        b.key(f2).capture();
        run(b);
        const auto& shots = b.captures();
        ASSERT_EQ(shots.size(), 3u);
        EXPECT_TRUE(screen_contains(shots[0], "Ingen records fundet??")) << screen_dump(shots[0]);
        EXPECT_TRUE(screen_contains(shots[0], " Tryk tast "));
        // Labels are 8 columns wide, so the ninth starts at column (9 - 1) * 8 = 64; it has its
        // number but no word.
        EXPECT_EQ(shots[1].utf8(24, 64, 7), "9      ");
        EXPECT_EQ(top_border(shots[1], 0), "╔════════ Søg efter Dykke sted ════════╗")
            << "F9 leaves the focus in the harbour pane";
        EXPECT_EQ(key_bar(shots[2]), k_start_bar) << screen_dump(shots[2]);
        EXPECT_EQ(top_border(shots[2], 0), "╔════════════════ Havn ════════════════╗");
    }
}

// The centre typed in the dialog is the settings' site centre: the next search starts from it.
TEST_F(SearchMode, TheCentreIsKeptInTheSettings) {
    sites_and_harbours();
    headless_backend b;
    // Enter takes the latitude, Esc searches from the longitude field, the next Enter answers the
    // message and the last one ends the search.
    start_script(b).key(f4).type("56:00,00").keys({enter, esc, enter, enter});  // nothing there
    b.key(f4).capture().key(esc);
    run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_EQ(b.captures()[0].utf8(k_list_top + 1, 1, 38), " LAT.: N 56:00,00   LON.: E  12:15,00 ")
        << screen_dump(b.captures()[0]);
    // 56:00 N is 5400 + 56 * 60 = 8760.
    EXPECT_DOUBLE_EQ(settings().site_lat, 8760);
    EXPECT_DOUBLE_EQ(settings().harbour_lat, 8730.4) << "only the centre of the table searched";
}

// The information search uses the information centre and title.
TEST_F(SearchMode, InformationIsSearchedAroundTheInformationCentre) {
    harbour_row club = harbour("Klubben", 8800.1);
    club.type = "Klub";
    // A decoy of the same type, 0.1 minute from the site centre and 0.3 from the harbour centre. A
    // search around either of those would list it within 1000 m and miss Klubben, which is 0.1
    // minute from the information centre.
    harbour_row near_harbour = harbour("Klub ved havnen", 8730.1);
    near_harbour.type = "Klub";
    make_tables({harbour("Havnen", 8730)}, {}, {club, near_harbour});
    user.info_lat = 8800;
    user.info_lon = 735;
    user.info_types = {1, 0, 0, 0, 0, 0, 0, 0};
    headless_backend b;
    start_script(b).keys({f3, f4, enter, enter, enter}).type("1000").key(enter).key(esc);
    const virtual_screen& s = run(b);
    EXPECT_EQ(top_border(s, 0), "╔═══════════ Søg efter Info ═══════════╗") << screen_dump(s);
    EXPECT_EQ(listed_names(s, k_site_col), (std::vector<std::string>{"Klubben"}));
    EXPECT_NE(top_border(s, 1).find(" Info om lokale forhold "), std::string::npos);
}

}  // namespace

}  // namespace marlune
