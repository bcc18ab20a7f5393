/*
 * Runs the whole program on a headless backend with scripted keys and clicks, and checks the text,
 * colours and key bar of the main screen's three panes. A test fills the tables and sets the user
 * settings first, then queues its script on the backend; nothing is carried out until run(b),
 * which returns the last screen. Screens from the middle of a run come from capture() and are read
 * from captures() afterwards, in the order they were queued. What the screen doesn't show is read
 * from loop() once the run is over. Most expectations rest on the few sites defined at the top,
 * whose distances from the harbour lie on either side of the search radius.
 */
#include "shell/main_screen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geo/geo.h"
#include "screen/keys.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

using namespace key;

// The harbour at 55:30,00N 12:15,00E and sites north of it.
constexpr double k_harbour_lat = 8730;
// Latitudes are minutes counted from the south pole: 55:30,00N is 5400 + 55 * 60 + 30 = 8730. One
// minute is about 1860 m, so the half minute here gives about 930 m. Moving a site across 2000 m
// or 5000 m changes the results expected below.
const site_row k_nearest = site("Zulu", 8730.5);     // about 930 m
const site_row k_second = site("Alfa", 8731);        // about 1860 m
const site_row k_within_5k = site("Langt", 8732.5);  // about 4650 m
const site_row k_far = site("Fjern", 8740);          // about 18.6 km

// Whole metres from the harbour, with the fraction cut off. 735 is the harbour's longitude in
// minutes, 12 * 60 + 15.
long metres_to(const site_row& s) {
    return static_cast<long>(
        ellipsoid_distance(latitude_radians(k_harbour_lat), longitude_radians(735),
                           latitude_radians(s.latitude), longitude_radians(s.longitude)));
}

// Takes spaces off both ends; a row of nothing but spaces becomes an empty string, which is how
// the tests recognise an empty line.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    size_t start = s.find_first_not_of(' ');
    return start == std::string::npos ? "" : s.substr(start);
}

// Names in a site zoom list ("55:30,50N  12:15,00E, Zulu").
std::vector<std::string> site_names(const virtual_screen& s) {
    std::vector<std::string> names;
    // The list pane has 13 lines. Lines without a name are skipped, so an empty pane gives an
    // empty vector.
    for (int line = 0; line < 13; ++line) {
        std::string text = pane_line(s, k_site_col, line);
        // The decimal commas are followed by digits, so the first comma with a space after it is
        // the one before the name.
        size_t comma = text.find(", ");
        if (comma != std::string::npos) names.push_back(trimmed(text.substr(comma + 2)));
    }
    return names;
}

// The interior row of a record pane, from a column, as UTF-8.
std::string pane_row(const virtual_screen& s, int pane_col, int row, int col, int len) {
    // Row 0 is the first row inside the frame, and len counts screen columns, not bytes of UTF-8.
    return s.utf8(k_list_top + row, pane_col + col, len);
}

// The focused pane is recognised by the double-line corner at its top left. The two arrays are
// indexed by pane_id, so they must stay in the order harbour, site, description.
bool has_focus(const virtual_screen& s, pane_id pane) {
    static const int rows[] = {3, 3, 18}, cols[] = {0, 40, 0};
    const int index = static_cast<int>(pane);
    return s.utf8(rows[index], cols[index], 1) == "╔";
}

class MainScreen : public program_test {
  protected:
    // The base class sets up first, so that nothing it does to user can undo the value set here.
    // 8700 is 55:00,00N.
    void SetUp() override {
        program_test::SetUp();
        user.harbour_lat = 8700;
    }
    // The sites go in as Fjern, Alfa, Langt, Zulu, which is neither their order by name nor by
    // latitude, so a list that merely kept the order of insertion would fail. Vesthavn lies 730
    // minutes south of Havnen, out of reach of every site.
    void standard_tables(harbour_row h = harbour("Havnen", k_harbour_lat)) {
        h.description = "Mole mod nord\r\nDybde 4 m\r\n";
        make_tables({h, harbour("Vesthavn", 8000)}, {k_far, k_second, k_within_5k, k_nearest});
    }
};

// The radius in force is 2000 m: Zulu at 930 m and Alfa at 1860 m are inside, Langt at 4650 m is
// not. Zulu comes first although Alfa precedes it by name, which shows that the list is sorted by
// distance.
TEST_F(MainScreen, OpeningAHarbourListsTheSitesWithinItsRadiusNearestFirst) {
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({enter});
    b.capture();
    b.keys({f9, enter});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    const virtual_screen& opened = b.captures()[0];
    EXPECT_EQ(site_names(opened), (std::vector<std::string>{"Zulu", "Alfa"}))
        << screen_dump(opened);
    EXPECT_EQ(pane_row(opened, k_harbour_col, 1, 1, 14), "Navn..: Havnen");
    // A harbour opened from the master list shows the search radius in its distance field; a
    // record opened from a result list shows its own distance there.
    EXPECT_EQ(pane_row(opened, k_harbour_col, 11, 20, 18), "Afstd.:    2000 m.");
    EXPECT_EQ(opened.utf8(19, 1, 13), "Mole mod nord");
    EXPECT_EQ(opened.utf8(20, 1, 9), "Dybde 4 m");

    // The nearest site opened from the result list shows its distance and bearing.
    EXPECT_EQ(pane_row(s, k_site_col, 1, 1, 12), "Navn..: Zulu") << screen_dump(s);
    EXPECT_EQ(trimmed(pane_row(s, k_site_col, 5, 9, 7)), std::to_string(metres_to(k_nearest)));
    EXPECT_EQ(pane_row(s, k_site_col, 5, 17, 2), "m.");
    // The site has the harbour's longitude and lies north of it, hence bearing 0.
    EXPECT_EQ(trimmed(pane_row(s, k_site_col, 5, 29, 5)), "0");
    EXPECT_EQ(pane_row(s, k_site_col, 9, 7, 11), "N  55:30,50");
    EXPECT_EQ(pane_row(s, k_harbour_col, 1, 1, 14), "Navn..: Havnen");
}

// The search polls for Esc once per record walked (in latitude order: Zulu, then Alfa); a key
// typed right behind Enter waits for the first poll.
TEST_F(MainScreen, EscTypedDuringTheZoomSearchEndsItWithTheSitesFoundSoFar) {
    struct case_t {
        const char* name;
        uint16_t typed;  // 0: nothing typed ahead
        std::vector<std::string> sites;
    };
    // The typed key is seen at the first poll, when Zulu has been found and Alfa has not. Esc
    // therefore leaves one site in the list, while the other key is used up and the search goes on
    // to its end.
    const case_t cases[] = {
        {"nothing typed", 0, {"Zulu", "Alfa"}},
        {"Esc", esc, {"Zulu"}},
        {"another key is dropped", 0x1E61, {"Zulu", "Alfa"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test body, so the fixture is taken down and set up by hand to give
        // each a new program and new tables. The other loops over cases that do this have the same
        // reason.
        TearDown();
        SetUp();
        standard_tables();
        headless_backend b;
        start_script(b).key(enter);
        if (c.typed) b.typed_ahead(c.typed);
        const virtual_screen& s = run(b);
        EXPECT_EQ(site_names(s), c.sites) << screen_dump(s);
        EXPECT_EQ(pane_row(s, k_harbour_col, 1, 1, 14), "Navn..: Havnen");
    }
}

TEST_F(MainScreen, DistancesInNauticalMilesUseADecimalComma) {
    user.distance_in_metres = 0;
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({enter, f9, enter});
    const virtual_screen& s = run(b);
    char expected[16];
    // The expected text starts from whole metres at 1852 to the mile, so about 930 m becomes 0,50.
    std::snprintf(expected, sizeof expected, "%.2f", metres_to(k_nearest) / 1852.0);
    std::string miles = expected;
    // printf writes a point here and the screen a comma.
    miles[miles.find('.')] = ',';
    EXPECT_EQ(trimmed(pane_row(s, k_site_col, 5, 9, 7)), miles) << screen_dump(s);
    EXPECT_EQ(pane_row(s, k_site_col, 5, 17, 2), "nm");
    // The 2000 m radius is shown converted as well: 2000 / 1852 = 1.0799, rounded to 1,08.
    EXPECT_EQ(pane_row(s, k_harbour_col, 11, 20, 18), "Afstd.:    1,08 nm");
}

// The harbour's 5000 m takes the place of the 2000 m used by the other tests, which brings in
// Langt at 4650 m and still leaves out Fjern at 18.6 km.
TEST_F(MainScreen, AHarboursOwnDistanceIsItsRadius) {
    harbour_row h = harbour("Havnen", k_harbour_lat);
    h.type = "Land/Kort";
    h.distance = "5000";
    standard_tables(h);
    headless_backend b;
    start_script(b);
    b.keys({enter});
    const virtual_screen& s = run(b);
    EXPECT_EQ(site_names(s), (std::vector<std::string>{"Zulu", "Alfa", "Langt"}));
    EXPECT_EQ(pane_row(s, k_harbour_col, 11, 20, 18), "Afstd.:    5000 m.");
    // The row is read for 14 columns, 8 of label and 6 of value, so the type is cut short by the
    // test and not necessarily by the screen.
    EXPECT_EQ(pane_row(s, k_harbour_col, 11, 1, 14), "Type:   Land/K");
}

// A stored distance beyond what can be entered (a hand-made or damaged table), even one too long
// for the record's field, still searches: never a radius cut or wrapped to a small or negative
// number.
TEST_F(MainScreen, AHarbourDistanceBeyondTheLargestStillSearches) {
    // The second value is 2^32 + 1000: wrapped to 32 bits it would be a radius of 1000 m and find
    // Zulu alone. The third doesn't fit in 64 bits either. Finding Fjern, 18.6 km away, shows that
    // the radius stayed large.
    const char* distances[] = {"2000161", "4294968296", "99999999999999999999"};
    for (const char* distance : distances) {
        SCOPED_TRACE(distance);
        TearDown();
        SetUp();
        harbour_row h = harbour("Havnen", k_harbour_lat);
        h.type = "Land/Kort";
        h.distance = distance;
        standard_tables(h);
        headless_backend b;
        start_script(b);
        b.keys({enter});
        const virtual_screen& s = run(b);
        EXPECT_EQ(site_names(s), (std::vector<std::string>{"Zulu", "Alfa", "Langt", "Fjern"}))
            << screen_dump(s);
    }
}

TEST_F(MainScreen, RadiusZeroSearchesNothingAndSaysNothing) {
    user.harbour_radius.set("");
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({enter});
    // Captured before F9, because a message that waits for a key would be gone once F9 had
    // answered it.
    b.capture();
    b.keys({f9});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_FALSE(screen_contains(b.captures()[0], "Ingen records")) << screen_dump(b.captures()[0]);
    EXPECT_TRUE(site_names(s).empty());
    // Labels are 8 columns wide, so the one for F9 starts at column 64. It shows the bare number
    // when there is no result to move to.
    EXPECT_EQ(s.utf8(24, 64, 7), "9      ");
    EXPECT_TRUE(has_focus(s, pane_id::harbour)) << "F9 cannot move to an empty result";
}

TEST_F(MainScreen, NothingWithinTheRadiusSaysSo) {
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({down, enter});  // Vesthavn, far south of every site
    b.capture();
    // This Enter answers the message, which waits for a key; the key bar is then read from the
    // screen behind it.
    b.keys({enter});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(b.captures()[0], "Ingen records fundet??"))
        << screen_dump(b.captures()[0]);
    EXPECT_TRUE(screen_contains(b.captures()[0], " Tryk tast "));
    EXPECT_EQ(s.utf8(24, 64, 7), "9      ");
}

// F9 alone moves the focus, and F2 in the site pane then makes the sites the master list, sorted
// by name with Alfa first. The other pane is emptied at each switch, since it shows results for an
// opened record and none is open.
TEST_F(MainScreen, TheSiteListBecomesTheMasterListAndBack) {
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({f9});
    b.capture();
    b.keys({f2});
    b.capture();
    b.keys({f8, f2});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_TRUE(has_focus(b.captures()[0], pane_id::site));
    const virtual_screen& sites = b.captures()[1];
    EXPECT_EQ(pane_line(sites, k_site_col, 0).substr(0, 4), "Alfa") << screen_dump(sites);
    EXPECT_EQ(line_in_attr(sites, k_site_col, 0x30), 0);
    EXPECT_EQ(trimmed(pane_line(sites, k_harbour_col, 0)), "");
    EXPECT_TRUE(has_focus(s, pane_id::harbour));
    EXPECT_EQ(pane_line(s, k_harbour_col, 0).substr(0, 6), "Havnen") << screen_dump(s);
    EXPECT_EQ(trimmed(pane_line(s, k_site_col, 0)), "");
    EXPECT_EQ(loop().master_list, master_list_kind::harbours);
}

TEST_F(MainScreen, WithBothRecordsOpenTheHarbourPaneCannotTakeTheFocus) {
    standard_tables();
    headless_backend b;
    start_script(b);
    // With harbour and site open, F8 and Tab must leave the focus in the site pane. In the next
    // step the first F9 goes to the description and the second must stay there. The last F8 leads
    // from the description back to the site.
    b.keys({enter, f9, enter, f8, tab});
    b.capture();
    b.keys({f9, f9});
    b.capture();
    b.keys({f8, f2});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_TRUE(has_focus(b.captures()[0], pane_id::site));
    EXPECT_TRUE(has_focus(b.captures()[1], pane_id::description));
    // F2 in the site pane closes the site: the result list is back and F8 leads to the harbour.
    EXPECT_TRUE(has_focus(s, pane_id::site));
    EXPECT_EQ(site_names(s), (std::vector<std::string>{"Zulu", "Alfa"})) << screen_dump(s);
    EXPECT_EQ(s.utf8(24, 56, 7), "8Havn  ");
    EXPECT_EQ(s.utf8(19, 1, 13), "Mole mod nord");
}

struct label_case {
    const char* name;
    std::vector<uint16_t> keys;
    std::string bar;
};

// Each case compares all 80 columns, ten labels of 8, so a label left over from the previous view
// fails the test. F8 and F9 name the panes they lead to from the active one. F3 names what it
// would switch to, not what is shown: the list by name says Posi. and the list by position says
// Alfab.
TEST_F(MainScreen, KeyBarLabelsInEachView) {
    const label_case cases[] = {
        {"start",
         {},
         "1Hjælp  2Zoom   3Lokale 4Søg    5Tools  6Op sæt 7Print  8Beskri 9Dykke  10Slut  "},
        {"harbour open",
         {enter},
         "1Hjælp  2Unzoom 3       4       5Tools  6       7Print  8Beskri 9Dykke  10Slut  "},
        {"harbour open, site pane",
         {enter, f9},
         "1Hjælp  2Zoom   3       4       5       6Kort   7       8Havn   9Beskri 10Slut  "},
        {"harbour and site open",
         {enter, f9, enter},
         "1Hjælp  2Unzoom 3       4       5       6       7Print  8       9Beskri 10Slut  "},
        {"both open, description pane",
         {enter, f9, enter, f9},
         "1Hjælp  2Zoom   3       4       5       6       7       8Dykke  9       10Slut  "},
        {"site list as master",
         {f9, f2},
         "1Hjælp  2Zoom   3Posi.  4Søg    5Tools  6       7Print  8Havn   9Beskri 10Slut  "},
        {"site open from the site list, harbour pane",
         {f9, f2, enter, f8},
         "1Hjælp  2Zoom   3       4       5       6Kort   7       8Beskri 9Dykke  10Slut  "},
        {"site list by position",
         {f9, f2, f3},
         "1Hjælp  2Zoom   3Alfab. 4Søg    5Tools  6       7Print  8Havn   9Beskri 10Slut  "},
        {"information instead of sites",
         {f3},
         "1Hjælp  2Zoom   3Dykke  4Søg    5Tools  6Op sæt 7Print  8Beskri 9Dykke  10Slut  "},
        {"harbour closed again",
         {enter, f2},
         "1Hjælp  2Zoom   3Lokale 4Søg    5Tools  6Op sæt 7Print  8Beskri 9Dykke  10Slut  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        standard_tables();
        headless_backend b;
        start_script(b);
        b.keys(c.keys);
        const virtual_screen& s = run(b);
        EXPECT_EQ(key_bar(s), c.bar) << screen_dump(s);
    }
}

TEST_F(MainScreen, InformationTitleFollowsF3) {
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({f3});
    const virtual_screen& s = run(b);
    EXPECT_TRUE(screen_contains(s, " Info om lokale forhold ")) << screen_dump(s);
}

TEST_F(MainScreen, SiteListOrderFlipsWithF3) {
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({f9, f2, f3});
    const virtual_screen& s = run(b);
    EXPECT_EQ(pane_line(s, k_site_col, 0), " 55:30,50N  12:15,00E, Zulu           ")
        << screen_dump(s);
    EXPECT_EQ(pane_line(s, k_site_col, 3), " 55:40,00N  12:15,00E, Fjern          ");
}

class TypeAhead : public program_test {
  protected:
    void SetUp() override {
        program_test::SetUp();
        // Two names begin with Ø and differ in the second letter, so one typed letter finds
        // Øresund and two find Østerby.
        make_tables({harbour("Anholt"), harbour("Havn 01"), harbour("Havn 02"), harbour("Øresund"),
                     harbour("Østerby")},
                    {});
    }
};

TEST_F(TypeAhead, LettersLocateWithTheFirstInUpperCase) {
    headless_backend b;
    start_script(b);
    b.type("øs");
    const virtual_screen& s = run(b);
    // The typed text is kept in code page 865, where Ø is one byte, so the UTF-8 literal has to be
    // converted before it is compared.
    EXPECT_EQ(loop().typeahead, utf8_to_cp865("Øs"));
    int line = line_in_attr(s, k_harbour_col, 0x30);
    // A negative line means that no line is highlighted; stopping here keeps it from being used as
    // a row below.
    ASSERT_GE(line, 0) << screen_dump(s);
    EXPECT_EQ(pane_line(s, k_harbour_col, line).substr(0, 8), "Østerby");
}

// 25 characters are typed, 5 + 10 + 10, and the last five are dropped.
TEST_F(TypeAhead, TwentyCharactersAreKept) {
    headless_backend b;
    start_script(b);
    b.type("havn 0123456789abcdefghij");
    run(b);
    EXPECT_EQ(loop().typeahead, "Havn 0123456789abcde");
}

// The first Esc leaves Ø, and the highlight goes back from Østerby to Øresund. The second leaves
// nothing, and the list returns to its first record.
TEST_F(TypeAhead, EscTakesCharactersBackToTheFirstRecord) {
    headless_backend b;
    start_script(b);
    b.type("øs");
    b.keys({esc});
    b.capture();
    b.keys({esc});
    const virtual_screen& s = run(b);
    const virtual_screen& one = b.captures()[0];
    EXPECT_EQ(pane_line(one, k_harbour_col, line_in_attr(one, k_harbour_col, 0x30)).substr(0, 8),
              "Øresund");
    EXPECT_EQ(loop().typeahead, "");
    EXPECT_EQ(line_in_attr(s, k_harbour_col, 0x30), 0);
    EXPECT_EQ(pane_line(s, k_harbour_col, 0).substr(0, 6), "Anholt");
}

TEST_F(MainScreen, GoToDialogJumpsToALatitudeInThePositionList) {
    user.order_by_position = 1;
    // Under lies a tenth of a minute south of the latitude asked for, at 55:29,90, so a jump that
    // lands one record early is noticed.
    make_tables({harbour("Havnen")},
                {site("Syd", 8700), site("Under", 8729.9), site("Midt", 8730), site("Nord", 8735)});
    headless_backend b;
    start_script(b);
    b.keys({f9, f2});
    // In the list by position a digit opens the go-to dialog instead of searching for a name. The
    // latitude is then typed in full into the field.
    b.type("5");
    b.capture();
    b.type("55:30,00");
    b.keys({enter});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    const virtual_screen& dialog = b.captures()[0];
    EXPECT_TRUE(screen_contains(dialog, " GÅ TIL ")) << screen_dump(dialog);
    EXPECT_EQ(dialog.utf8(12, 32, 16), "LAT.: N 55:00,00") << screen_dump(dialog);
    int line = line_in_attr(s, k_site_col, 0x30);
    ASSERT_GE(line, 0) << screen_dump(s);
    EXPECT_EQ(pane_line(s, k_site_col, line), " 55:30,00N  12:15,00E, Midt           ")
        << screen_dump(s);
    EXPECT_DOUBLE_EQ(loop().goto_latitude, 8730);
}

// The cursor shows only where a field is edited: not on the main screen, not in a question,
// and not after a dialog with a field has closed.
TEST_F(MainScreen, TheCursorShowsOnlyInAnEditedField) {
    user.order_by_position = 1;
    make_tables({harbour("Havnen")}, {site("Midt", 8730)});
    headless_backend b;
    // Queued ahead of start_script, so it shows the information window that the program opens
    // with.
    b.capture();
    start_script(b).capture();
    b.keys({f9, f2});
    b.type("5");
    b.capture();
    b.keys({esc}).capture();
    b.key(f10).capture().type("n").capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 6u);
    const char* shots[] = {"information window", "main screen",   "go-to dialog",
                           "after the dialog",   "exit question", "after the question"};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(b.captures()[i].cursor_visible(), i == 2) << shots[i];
    const virtual_screen& dialog = b.captures()[2];
    ASSERT_TRUE(screen_contains(dialog, " GÅ TIL ")) << screen_dump(dialog);
    // The label starts at column 32, so the cursor must stand to the right of that.
    EXPECT_EQ(dialog.cursor_row, 12);
    EXPECT_GT(dialog.cursor_col, 32);
}

// The pane shows four lines, rows 19 to 22, and the full view nineteen, rows 4 to 22. One Down in
// the pane puts Linie 1 at the top; the full view starts there, and two more put Linie 3 at the
// top and Linie 3 + 18 = 21 at the bottom. Esc returns the pane to Linie 1, so scrolling in the
// full view must not touch the pane's own position.
TEST_F(MainScreen, DescriptionScrollsAndTheFullViewKeepsThePanesView) {
    harbour_row h = harbour("Havnen", k_harbour_lat);
    for (int k = 0; k < 30; ++k)
        h.description += "Linie " + std::to_string(k) + "\r\n";
    make_tables({h}, {k_nearest});
    headless_backend b;
    start_script(b);
    b.keys({enter, f8, down});
    b.capture();
    b.keys({f2, down, down});
    b.capture();
    b.keys({esc});
    b.capture();
    b.keys({down});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 3u);
    EXPECT_EQ(b.captures()[0].utf8(19, 1, 7), "Linie 1");
    EXPECT_EQ(b.captures()[2].utf8(19, 1, 7), "Linie 1");
    const virtual_screen& full = b.captures()[1];
    EXPECT_TRUE(screen_contains(full, "═ Beskrivelse ═")) << screen_dump(full);
    EXPECT_EQ(full.utf8(4, 1, 7), "Linie 3") << screen_dump(full);
    EXPECT_EQ(full.utf8(22, 1, 8), "Linie 21");
    EXPECT_EQ(full.utf8(24, 8, 7), "2Unzoom");
    // The pane scrolls on from where it was before the full view.
    EXPECT_EQ(s.utf8(19, 1, 7), "Linie 2") << screen_dump(s);
    EXPECT_EQ(s.utf8(22, 1, 7), "Linie 5");
    // The full view covers the record panes too, so the harbour must have been drawn again.
    EXPECT_EQ(pane_row(s, k_harbour_col, 1, 1, 14), "Navn..: Havnen");
    EXPECT_EQ(s.utf8(24, 56, 16), "8Dykke  9Havn   ");
}

// The full view of the description shows Unzoom and neither F8 nor F9, and gives back the key bar
// it found: F8 and F9 name the panes they move to from the description pane, as before.
TEST_F(MainScreen, TheFullViewOfTheDescriptionGivesBackTheKeyBarItFound) {
    // both_open and master describe the state that keys should lead to. They are checked so that a
    // case can't pass from some other view than the one its name promises.
    struct full_view_case {
        const char* name;
        std::vector<uint16_t> keys;  // into the description pane
        bool both_open;
        master_list_kind master;
    };
    const full_view_case cases[] = {
        {"the harbour open", {enter, f8}, false, master_list_kind::harbours},
        {"the harbour and a site of its zoom open",
         {enter, f9, enter, f9},
         true,
         master_list_kind::harbours},
        {"a site and a harbour of its zoom open",
         {f9, enter, enter, f8, enter, f8},
         true,
         master_list_kind::sites},
    };
    for (const full_view_case& c : cases) {
        SCOPED_TRACE(c.name);
        harbour_row h = harbour("Havnen", k_harbour_lat);
        h.description = "Om havnen\r\n";
        site_row z = k_nearest;
        z.description = "Om stedet\r\n";
        make_tables({h}, {z});
        headless_backend b;
        bool both_open = false;
        master_list_kind master = master_list_kind::harbours;
        // The lambda runs during run(b), when the script gets to it and before F2 is read. It
        // writes to the two locals by reference, so they have to outlive the run.
        start_script(b).keys(c.keys).capture().call([&] {
            both_open = loop().harbour_zoom && loop().site_zoom;
            master = loop().master_list;
        });
        b.key(f2).capture().key(esc).capture();
        run(b);
        EXPECT_EQ(both_open, c.both_open);
        EXPECT_EQ(master, c.master);
        ASSERT_EQ(b.captures().size(), 3u);
        const std::string before = key_bar(b.captures()[0]);
        EXPECT_EQ(
            key_bar(b.captures()[1]),
            "1Hjælp  2Unzoom 3       4       5       6       7       8       9       10Slut  ")
            << screen_dump(b.captures()[1]);
        EXPECT_EQ(key_bar(b.captures()[2]), before) << screen_dump(b.captures()[2]);
        // 17 bytes are 16 columns, since æ takes two bytes in UTF-8. Without this check a bar that
        // already said Unzoom before F2 would pass the comparison above.
        EXPECT_EQ(before.substr(0, 17), "1Hjælp  2Zoom   ") << screen_dump(b.captures()[0]);
    }
}

TEST_F(MainScreen, EndInAFiveRecordZoomStopsOnLineFour) {
    std::vector<site_row> sites;
    for (int k = 0; k < 5; ++k)
        sites.push_back(site("Sted " + std::to_string(k), 8730.1 + k * 0.1));
    make_tables({harbour("Havnen", k_harbour_lat)}, sites);
    headless_backend b;
    start_script(b);
    b.keys({enter, f9, end});
    const virtual_screen& s = run(b);
    EXPECT_EQ(line_in_attr(s, k_site_col, 0x30), 4) << screen_dump(s);
    EXPECT_EQ(loop().zoom_count, 5);
}

// The second line is used because the first is highlighted from the start: opening Vesthavn shows
// that the click also moved the highlight.
TEST_F(MainScreen, ADoubleClickOpensTheRecord) {
    standard_tables();
    headless_backend b;
    start_script(b);
    b.click(k_list_top + 1, 5);
    b.click(k_list_top + 1, 5);
    const virtual_screen& s = run(b);
    EXPECT_EQ(pane_row(s, k_harbour_col, 1, 1, 16), "Navn..: Vesthavn") << screen_dump(s);
}

// Answering n returns to the full view, from where F10 can ask again. The unread Down tells an
// exit through j from a run that ended because its script ran out.
TEST_F(MainScreen, ExitKeysInTheFullView) {
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({enter, f8, f2, f10});
    b.capture();
    b.type("n");
    b.keys({f10});
    b.type("j");
    b.keys({down});  // never read: the program has ended
    run(b);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(b.captures()[0], "Forlade program (J/N)"));
    EXPECT_FALSE(b.script_done());
}

// The same search seen from the other side: Havnen is 930 m from Zulu and is listed, Vesthavn is
// not. The site, opened from the master list, shows the radius of 2000 m, and the harbour, opened
// from the result list, its distance.
TEST_F(MainScreen, ASiteOfTheSiteListShowsTheHarboursAroundIt) {
    standard_tables();
    headless_backend b;
    start_script(b);
    b.keys({f9, f2, end, enter});  // the site list as master, Zulu (last by name) opened
    b.capture();
    b.keys({f8, enter});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    const virtual_screen& site_open = b.captures()[0];
    EXPECT_EQ(pane_row(site_open, k_site_col, 1, 1, 12), "Navn..: Zulu") << screen_dump(site_open);
    EXPECT_EQ(pane_row(site_open, k_site_col, 5, 1, 18), "Afstd.:    2000 m.");
    EXPECT_EQ(pane_line(site_open, k_harbour_col, 0).substr(0, 6), "Havnen");
    EXPECT_EQ(trimmed(pane_line(site_open, k_harbour_col, 1)), "");
    // The harbour of the result list shows its distance from the site.
    EXPECT_EQ(pane_row(s, k_harbour_col, 1, 1, 14), "Navn..: Havnen") << screen_dump(s);
    EXPECT_EQ(trimmed(pane_row(s, k_harbour_col, 11, 28, 7)), std::to_string(metres_to(k_nearest)));
    EXPECT_EQ(s.utf8(19, 1, 13), "Mole mod nord");
    EXPECT_EQ(s.utf8(24, 56, 16), "8Beskri 9       ");
}

// F3 puts information records in the site pane, and opening the harbour then searches those. The
// club is 0.2 minutes north, about 370 m, and so within the radius.
TEST_F(MainScreen, InformationRecordsOpenInTheHarbourLayout) {
    harbour_row club = harbour("Klubben", 8730.2);
    club.type = "Klub";
    club.address = "Strandvej 3";
    make_tables({harbour("Havnen", k_harbour_lat)}, {k_nearest}, {club});
    headless_backend b;
    start_script(b);
    b.keys({f3, enter});
    b.capture();
    b.keys({f9, enter});
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    // These result lines hold a name in 18 columns followed by the address, where lines for sites
    // begin with the position.
    EXPECT_EQ(pane_line(b.captures()[0], k_site_col, 0).substr(0, 30),
              "Klubben           Strandvej 3 ")
        << screen_dump(b.captures()[0]);
    EXPECT_EQ(pane_row(s, k_site_col, 1, 1, 15), "Navn..: Klubben") << screen_dump(s);
    EXPECT_EQ(pane_row(s, k_site_col, 3, 1, 19), "Hvor..: Strandvej 3");
    EXPECT_EQ(pane_row(s, k_site_col, 11, 1, 12), "Type:   Klub");
}

}  // namespace

}  // namespace marlune
