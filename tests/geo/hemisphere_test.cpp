/*
 * Splits position numbers into a hemisphere letter and a magnitude, then joins the two again and
 * expects the starting number back.
 */
#include <gtest/gtest.h>

#include "geo/geo.h"

namespace marlune {

namespace {

struct hemisphere_case {
    double value;
    // 0 for a latitude, counted from 5400 at the equator; 1 for a longitude, where west is 21600
    // less the number, so 20865 gives W 735.
    int which;
    char letter;
    double magnitude;
};

// The equator is south and Greenwich east, as the position texts show them.
TEST(Hemisphere, LetterAndMagnitudeBothWays) {
    const hemisphere_case cases[] = {
        {8730.5, 0, 'N', 3330.5}, {5400, 0, 'S', 0},    {2070, 0, 'S', 3330},
        {10800, 0, 'N', 5400},    {0, 0, 'S', 5400},    {735, 1, 'E', 735},
        {10800, 1, 'E', 10800},   {20865, 1, 'W', 735}, {0, 1, 'E', 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " kind " << c.which);
        EXPECT_EQ(hemisphere_letter(c.value, c.which), c.letter);
        EXPECT_DOUBLE_EQ(hemisphere_magnitude(c.value, c.which), c.magnitude);
        EXPECT_DOUBLE_EQ(position_in_hemisphere(c.magnitude, c.letter, c.which), c.value);
    }
}

TEST(Hemisphere, AnyOtherLetterIsSouthOrEast) {
    // The letter is the null character, not the digit; not being 'N', it counts southward.
    EXPECT_DOUBLE_EQ(position_in_hemisphere(60, 0, 0), geo::k_equator - 60);
    EXPECT_DOUBLE_EQ(position_in_hemisphere(60, 'E', 1), 60);
    EXPECT_DOUBLE_EQ(position_in_hemisphere(60, 'x', 1), 60);
}

}  // namespace

}  // namespace marlune
