// The program session: what a run begins afresh, what stays wired, and which session is in use.
#include "ui/session.h"

#include <gtest/gtest.h>

#include "ui/program.h"
#include "ui/settings.h"

namespace marlune {

namespace {

// The starting value of 7 is neither zero nor the 42 assigned later, so a part built afresh can be
// told from zeroed memory and from one kept over.
struct counter_part {
    int value = 7;
};
// Asked for both as wiring and as a run part: 3 in the first and 0 in the second prove that one
// type has two separate instances.
struct hook_part {
    int installed = 0;
};

TEST(ProgramSession, ARunBeginsItsPartsAfreshAndKeepsTheWiring) {
    program_session s;
    const program_session_scope in_use(s);
    ASSERT_EQ(&session(), &s);
    EXPECT_EQ(session().part<counter_part>().value, 7) << "value-initialised at its first use";
    session().part<counter_part>().value = 42;
    session().wiring<hook_part>().installed = 3;
    settings().distance_in_metres = 1;
    program().extra_rows = 18;
    EXPECT_EQ(session().part<counter_part>().value, 42) << "the same part until the run ends";

    s.begin_run();
    EXPECT_EQ(session().part<counter_part>().value, 7);
    EXPECT_EQ(session().wiring<hook_part>().installed, 3);
    EXPECT_EQ(settings().distance_in_metres, 0);
    EXPECT_EQ(program().extra_rows, 0);
    EXPECT_EQ(session().part<hook_part>().installed, 0) << "a run part and wiring are apart";
}

TEST(ProgramSession, TheSessionInstalledLastIsInUseUntilItsScopeEnds) {
    // Taken before a scope exists, so that the address can be compared again after both have
    // ended.
    program_session& own = session();
    program_session outer, inner;
    {
        const program_session_scope outer_in_use(outer);
        settings().user_name.set("ude");
        {
            const program_session_scope inner_in_use(inner);
            EXPECT_EQ(&session(), &inner);
            EXPECT_EQ(settings().user_name.str(), "");
        }
        EXPECT_EQ(&session(), &outer);
        EXPECT_EQ(settings().user_name.str(), "ude");
    }
    EXPECT_EQ(&session(), &own) << "the UI's own again";
    // Read from the object itself, since ending a scope changes which session is in use and leaves
    // the contents of the outer one.
    EXPECT_EQ(outer.settings.user_name.str(), "ude");
}

}  // namespace

}  // namespace marlune
