#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen/video.h"
#include "screen/window.h"
#include "tests/ui_support/bare_screen.h"
#include "ui/settings.h"
#include "ui/views/record_views.h"

namespace marlune {

namespace {

constexpr int k_pane_width = 38;
constexpr int k_pane_height = 13;

// A pane at the main screen's place: its interior starts at row 4, column 1 of the screen.
window* open_pane() {
    return wn_open(0, 3, 0, k_pane_width, k_pane_height, 0x1F, 0x1F, 0, 0, 0);
}

std::string pane_text(int row, int col, int length) {
    return video().text(4 + row, 1 + col, length);
}

// Drawing shows the distance the caller gives, in the unit of the settings, and never writes
// into the record: what the buffer held before is what it holds after.
TEST(RecordViews, ShowTheCallersDistanceAndLeaveTheRecordAlone) {
    struct unit_case {
        int metres;
        const char* distance;
        const char* shown;
    };
    const unit_case cases[] = {
        {0, "1.5", "1,5"},
        {1, "1500", "1500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        bare_screen bare(false);
        const settings_record saved = settings();
        settings().distance_in_metres = c.metres;
        const std::string unit = c.metres ? "m." : "nm";
        window* w = open_pane();

        site_buffer site{};
        std::strcpy(site.name, "Vraget");
        std::strcpy(site.distance, "42");
        site.latitude = 55.5;
        site_buffer site_before = site;
        draw_site_view(w, site, c.distance);
        EXPECT_EQ(std::memcmp(&site, &site_before, sizeof site), 0);
        EXPECT_EQ(pane_text(1, 1, 15), "Navn..: Vraget ");
        EXPECT_EQ(pane_text(5, 1, 18),
                  "Afstd.: " + std::string(7 - std::strlen(c.shown), ' ') + c.shown + " " + unit);

        wn_clr(w);
        harbour_buffer harbour{};
        std::strcpy(harbour.name, "Havnen");
        std::strcpy(harbour.distance, "7");
        harbour_buffer harbour_before = harbour;
        draw_harbour_view(w, harbour, c.distance);
        EXPECT_EQ(std::memcmp(&harbour, &harbour_before, sizeof harbour), 0);
        EXPECT_EQ(pane_text(11, 20, 18),
                  "Afstd.: " + std::string(7 - std::strlen(c.shown), ' ') + c.shown + " " + unit);
        wn_close(w);
        settings() = saved;
    }
}

// The forms edit a text field's width of characters into its member: every field of the
// tables fits its member with the NUL, and every value lies inside the pane.
template <typename record>
void expect_fields_fit(std::span<const view_field<record>> fields) {
    record r{};
    for (const auto& f : fields) {
        SCOPED_TRACE(std::string(f.label));
        EXPECT_GE(f.row, 0);
        EXPECT_LT(f.row, k_pane_height);
        EXPECT_GE(f.col - (f.kind == view_value::position ? 2 : 0), 0);
        EXPECT_LE(f.col + f.width, k_pane_width);
        if (f.kind == view_value::position) {
            EXPECT_NE(f.position, nullptr);
        } else {
            ASSERT_NE(f.text.bytes, nullptr);
            EXPECT_GT(f.text.bytes(r).size(), static_cast<size_t>(f.width));
            EXPECT_EQ(f.text.text(r), f.text.bytes(r).data());
        }
    }
}

TEST(RecordViews, EveryFieldFitsItsMemberAndThePane) {
    expect_fields_fit(harbour_fields());
    expect_fields_fit(site_fields());
}

}  // namespace

}  // namespace marlune
