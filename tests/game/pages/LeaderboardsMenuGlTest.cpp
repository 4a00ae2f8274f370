// The leaderboards page on the GL device, saved as a PNG: a Global table of
// three players over its ten row bars, the headers and the tabs.
#include "game/pages/LeaderboardsMenu.h"

#include "PagesGlFixture.h"
#include "game/data/Leaderboards.h"

namespace
{

class LeaderboardsMenuGl : public zvtest::PagesGlFixture
{
};

TEST_F(LeaderboardsMenuGl, ThreeFilledRowsOverTenBars)
{
    SLeaderboardsMenu& page = Show<SLeaderboardsMenu>();
    // The table as a download leaves it; its callbacks are not pumped here.
    g_LeaderboardEntries = {};
    g_LeaderboardEntries.Count = 3;
    for (int32_t k = 0; k < 3; ++k)
        g_LeaderboardEntries.Entries[k] = {uint64_t(9000 + k), k + 1, 900 - 100 * k, 1, 0};
    g_LeaderboardEntries.Ready = true;
    for (int i = 0; i < 60; ++i)
        page.Update(1.0f / 120.0f, true);
    ASSERT_FALSE(page.poppingIn);
    Frame("leaderboards.png");
    for (int32_t k = 0; k < LEADERBOARD_ROWS; ++k)
        EXPECT_GT(Lit(360, 268.0f + 32.0f * float(k), 700, 20), 5000u) << "bar of row " << k;
    // Text brighter than the bars: the filled rows' ranks and scores.
    auto bright = [&](float x, float y, float w, float h)
    {
        size_t n = 0;
        for (float py = y; py < y + h; ++py)
            for (float px = x; px < x + w; ++px)
                n += (At(px, py) & 0xFF) > 0xC0;
        return n;
    };
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_GT(bright(384, 273.0f + 32.0f * float(k), 40, 16), 5u) << "rank of row " << k;
    for (int32_t k = 3; k < LEADERBOARD_ROWS; ++k)
        EXPECT_EQ(bright(384, 273.0f + 32.0f * float(k), 40, 16), bright(384, 273.0f + 32.0f * 9, 40, 16))
            << "row " << k << " shows only its bar";
    EXPECT_GT(Lit(380, 230, 400, 24), 20u) << "the headers";
    EXPECT_GT(Lit(168, 190, 170, 26 * 6 + 40 * 5), 50u) << "the tabs' texts";
}

} // namespace
