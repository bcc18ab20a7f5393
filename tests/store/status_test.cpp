/*
 * Checks store_status against a table of expected answers: a loop builds a status from each bare
 * outcome and compares its predicates, subject and name with the row, then one status with a
 * subject is streamed to check its text.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "store/status.h"

namespace marlune {

namespace {

// Rows are filled by position, so reordering these bools would still compile but change what each
// row expects.
struct outcome_case {
    store_outcome outcome;
    const char* name;
    bool ok, failed, on_record, at_end, found, stopped;
};

// Each outcome answers exactly its own names: a stopped walk is neither a
// success to go on from nor a failure with a reason.
TEST(store_status, every_outcome_answers_its_own_names) {
    // Only failed sets failed(): before_first, after_last and stopped are neither ok() nor
    // failed(), so !ok() alone doesn't mean an error.
    const std::vector<outcome_case> cases = {
        {store_outcome::done, "done", true, false, true, false, false, false},
        {store_outcome::equal, "equal", true, false, false, false, true, false},
        {store_outcome::greater, "greater", true, false, false, false, true, false},
        {store_outcome::failed, "failed", false, true, false, false, false, false},
        {store_outcome::before_first, "before first", false, false, false, true, false, false},
        {store_outcome::after_last, "after last", false, false, false, true, false, false},
        {store_outcome::stopped, "stopped", false, false, false, false, false, true},
    };
    for (const outcome_case& c : cases) {
        SCOPED_TRACE(c.name);
        const store_status status(c.outcome);
        EXPECT_EQ(status.ok(), c.ok);
        EXPECT_EQ(status.failed(), c.failed);
        EXPECT_EQ(status.on_record(), c.on_record);
        EXPECT_EQ(status.at_end(), c.at_end);
        EXPECT_EQ(status.found(), c.found);
        EXPECT_EQ(status.stopped(), c.stopped);
        // No about() call was made, so no subject is set.
        EXPECT_EQ(status.subject(), store_subject::none);
        EXPECT_EQ(std::string(outcome_name(c.outcome)), c.name);
    }
    std::ostringstream text;
    // about(1) adds the " table 1" after the outcome's name.
    text << store_status(store_outcome::stopped).about(1);
    EXPECT_EQ(text.str(), "stopped table 1");
}

}  // namespace

}  // namespace marlune
