// Runs of the program one after the other in one process: each starts from the program's initial
// state, whatever the run before it left behind.
#include <gtest/gtest.h>

#include <string>

#include "screen/keys.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

using namespace key;

// The text export dialog as it opens from the harbour list (the edit menu, its transfer menu,
// the first item), then the screen's snapshot.
headless_backend& open_text_export(headless_backend& b) {
    return start_script(b).keys({f5, f7, home, enter}).capture();
}

void expect_same_screen(const virtual_screen& got, const virtual_screen& want) {
    ASSERT_EQ(got.rows, want.rows);
    for (int row = 0; row < want.rows; ++row) {
        EXPECT_EQ(got.utf8(row, 0, want.cols), want.utf8(row, 0, want.cols)) << "row " << row;
        for (int col = 0; col < want.cols; ++col)
            EXPECT_EQ(got.at(row, col).attr, want.at(row, col).attr)
                << "row " << row << ", column " << col;
    }
}

TEST_F(program_test, ARunAfterAnotherStartsAsTheFirstDid) {
    make_tables({harbour("Aaby"), harbour("Bogense")}, {site("Vrag")});
    headless_backend first;
    run(open_text_export(first));
    ASSERT_EQ(first.captures().size(), 1u);
    ASSERT_TRUE(screen_contains(first.captures()[0], " EXPORT DATA I ASCII FORMAT "))
        << screen_dump(first.captures()[0]);

    // A run that leaves what it can behind: a text typed into the export dialog (which the
    // dialog keeps for the rest of its run), the edit menu left, a harbour opened with its
    // description, the focus moved and letters typed into the site list.
    headless_backend busy;
    open_text_export(busy).keys({enter, enter, enter}).type("vrag").keys({enter, esc, f10});
    busy.keys({down, enter, f9}).type("Vr");
    run(busy);
    EXPECT_EQ(loop().active_pane, pane_id::site);
    EXPECT_TRUE(loop().harbour_zoom);

    headless_backend again;
    run(open_text_export(again));
    ASSERT_EQ(again.captures().size(), 1u);
    expect_same_screen(again.captures()[0], first.captures()[0]);
    expect_same_screen(again.final_screen(), first.final_screen());
    EXPECT_EQ(loop().active_pane, pane_id::harbour);
    EXPECT_FALSE(loop().harbour_zoom);
    EXPECT_EQ(loop().typeahead, "");
}

}  // namespace

}  // namespace marlune
