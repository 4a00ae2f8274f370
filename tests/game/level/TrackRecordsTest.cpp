// Marks of the track file's collision records become integers only where a
// float has one.
#include "game/level/TrackRecords.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

TEST(GetMarkInteger, TruncatesMarksInTheThirtyTwoBitRangeAndRefusesTheRest)
{
    struct SCase
    {
        float Mark;
        bool Taken;
        int32_t Value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const SCase& c : {SCase{3.9f, true, 3}, SCase{-2.5f, true, -2}, SCase{0.0f, true, 0},
                           SCase{2147483520.0f, true, 2147483520}, // the largest float below 2^31
                           SCase{-2147483648.0f, true, INT32_MIN}, SCase{2147483648.0f, false, 7},
                           SCase{3.0e9f, false, 7}, SCase{-3.0e9f, false, 7}, SCase{inf, false, 7},
                           SCase{std::numeric_limits<float>::quiet_NaN(), false, 7}})
    {
        SCOPED_TRACE(c.Mark);
        int32_t value = 7;
        EXPECT_EQ(GetMarkInteger(c.Mark, value), c.Taken);
        EXPECT_EQ(value, c.Value); // left alone when refused
    }
}

} // namespace
