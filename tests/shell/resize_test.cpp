// A change of the terminal's size at the main screen lays the screen out again in place: the
// screen then is what a start at that size with the same keys shows, and the lists' highlights,
// the open record and the focus are kept. A change while a dialog runs waits for the dialog.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"
#include "ui/views/list_browser.h"

namespace {

using namespace key;

// What the main screen's state is at a moment of the script.
struct main_state_seen {
    int harbour_line = -1;
    int site_line = -1;
    bool harbour_open = false;
    bool site_open = false;
    pane_id focus = pane_id::harbour;
    bool operator==(const main_state_seen&) const = default;
};

main_state_seen seen_now() {
    return {highlight_of_side(side_id::harbour).selected, highlight_of_side(side_id::site).selected,
            loop().harbour_zoom, loop().site_zoom, loop().active_pane};
}

std::string description_of_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "Linie " + std::to_string(i) + " om havnen\r\n";
    return text;
}

class Resize : public program_test {
  protected:
    void SetUp() override {
        program_test::SetUp();
        std::vector<harbour_row> harbours;
        for (const char* name : {"Aabenraa", "Bogense", "Dragør", "Ebeltoft"}) {
            harbour_row h = harbour(name);
            h.description = description_of_lines(12);
            harbours.push_back(h);
        }
        make_tables(harbours, {site("Alfa", 8730.5), site("Bravo", 8731), site("Charlie", 8730.8)});
    }

    // The keys that bring the main screen into its state: the third harbour opened (its zoom
    // listed in the site pane), the focus on the site pane and its highlight on the second line.
    static void into_state(headless_backend& b) {
        start_script(b).keys({down, down, enter, f9, down});
    }

    struct snapshot {
        virtual_screen screen;
        main_state_seen state;
    };

    // Snapshot of the screen and the state when the program next waits.
    static void take(headless_backend& b, std::vector<main_state_seen>& states) {
        b.capture().call([&states] { states.push_back(seen_now()); });
    }

    // A start at a terminal of that many rows, into the state.
    snapshot fresh_start(int rows) {
        headless_backend::options o;
        o.rows = rows;
        headless_backend b(o);
        std::vector<main_state_seen> states;
        into_state(b);
        take(b, states);
        run(b);
        EXPECT_EQ(b.captures().size(), 1u);
        EXPECT_EQ(states.size(), 1u);
        if (b.captures().empty() || states.empty()) return {};
        return {b.captures()[0], states[0]};
    }
};

void expect_same_cells(const virtual_screen& got, const virtual_screen& want) {
    ASSERT_EQ(got.rows, want.rows);
    for (int r = 0; r < want.rows; ++r)
        for (int c = 0; c < want.cols; ++c)
            ASSERT_EQ(got.at(r, c), want.at(r, c)) << "row " << r << " col " << c << "\ngot:\n"
                                                   << screen_dump(got) << "want:\n"
                                                   << screen_dump(want);
}

TEST_F(Resize, EachSizeDrawsWhatAStartAtThatSizeDrawsAndKeepsTheState) {
    const std::vector<int> sizes = {25, 40, 25, 30};
    headless_backend b;
    std::vector<main_state_seen> states;
    into_state(b);
    take(b, states);
    for (size_t i = 1; i < sizes.size(); ++i) {
        b.resize(sizes[i]);
        take(b, states);
    }
    run(b);
    ASSERT_EQ(b.captures().size(), sizes.size());
    ASSERT_EQ(states.size(), sizes.size());
    EXPECT_EQ(states[0].harbour_line, 2);
    EXPECT_EQ(states[0].site_line, 1);
    EXPECT_TRUE(states[0].harbour_open);
    EXPECT_EQ(states[0].focus, pane_id::site);
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const snapshot want = fresh_start(sizes[i]);
        EXPECT_EQ(states[i], want.state);
        expect_same_cells(b.captures()[i], want.screen);
    }
    // The 40-row screen shows more of the description than the 25-row one.
    EXPECT_NE(b.captures()[1].utf8(30, 1, 20).find("Linie 12"), std::string::npos)
        << screen_dump(b.captures()[1]);
    EXPECT_EQ(b.captures()[1].utf8(39, 0, 6), "1Hjælp");
}

// Growing back to the start size after a larger one gives the start screen again, and keys
// after a resize act on the state that was kept.
TEST_F(Resize, KeysAfterAResizeGoOnFromTheKeptState) {
    headless_backend b;
    std::vector<main_state_seen> states;
    into_state(b);
    b.resize(40).key(down);
    take(b, states);
    run(b);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].site_line, 2);
    EXPECT_EQ(states[0].harbour_line, 2);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_EQ(b.captures()[0].rows, 40);
}

// A resize while a form edits a field leaves the field editing: what is typed after it lands in
// the same field, and the screen is laid out for the new size once the dialog has ended.
TEST_F(Resize, AResizeDuringAFormKeepsTheFieldAndLaysOutAfterTheDialog) {
    headless_backend b;
    start_script(b).keys({enter, f5, f5}).type("Q");
    b.resize(40).type("R").capture();
    b.key(esc).type("j").key(esc).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    const virtual_screen& editing = b.captures()[0];
    EXPECT_EQ(editing.rows, 25);
    // The first key typed into a field replaces its text.
    EXPECT_EQ(editing.utf8(k_list_top + 1, k_harbour_col + 1, 11), "Navn..: QR ")
        << screen_dump(editing);
    const virtual_screen& after = b.captures()[1];
    EXPECT_EQ(after.rows, 40) << screen_dump(after);
    EXPECT_EQ(after.utf8(39, 0, 6), "1Hjælp") << screen_dump(after);
}

}  // namespace
