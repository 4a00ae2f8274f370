// The achievements page on the GL device, saved as a PNG: the grid's cells
// with their icons and texts, the progress panel and the statistics.
#include "game/pages/AchievementsMenu.h"

#include "PagesGlFixture.h"

#include <cstdio>

namespace
{

class AchievementsMenuGl : public zvtest::PagesGlFixture
{
};

TEST_F(AchievementsMenuGl, TheGridTheProgressAndTheStatisticsAreDrawn)
{
    for (int32_t id = 0; id < 12; ++id)
    {
        auto* info = new SAchievementInfo{};
        std::snprintf(info->Name, sizeof info->Name, "Achievement %d", int(id));
        std::snprintf(info->Description, sizeof info->Description, "What it asks");
        info->ID = id;
        Data->Catalogue.Achievements.Insert(uint32_t(id), info);
        auto* state = new SAchievementState{};
        state->number = id;
        state->unlocked = id < 4;
        Data->Profile.achievements.Insert(uint32_t(id), state);
    }
    Data->Profile.block.totalMoneyEarned = 12345;
    SAchievementsMenu& page = Show<SAchievementsMenu>();
    for (int i = 0; i < 60; ++i)
        page.Update(1.0f / 120.0f, true);
    ASSERT_FALSE(page.poppingIn);
    Frame("achievements.png");
    // Nine cells of 246 x 100 from (110, 112): background, icon and texts.
    for (int32_t n = 0; n < ACHIEVEMENTS_CELLS; ++n)
    {
        const float x = 110.0f + 246.0f * float(n % 3), y = 112.0f + 100.0f * float(n / 3);
        EXPECT_GT(Lit(x, y, 80, 80), 2000u) << "cell " << n;
        EXPECT_GT(Lit(x + 80, y - 10, 150, 60), 20u) << "title of cell " << n;
    }
    // Icons at (X + 11, Y + 14): achievement 0's own, 4 and 8 the locked one.
    const uint32_t own = At(110 + 11 + 35, 112 + 14 + 35);
    const uint32_t locked = At(110 + 246 + 11 + 35, 212 + 14 + 35);
    EXPECT_NE(own, 0u);
    EXPECT_NE(own, locked);
    EXPECT_EQ(locked, At(110 + 492 + 11 + 35, 312 + 14 + 35));
    EXPECT_GT(Lit(108, 456, 240, 160), 10000u) << "the progress panel";
    EXPECT_GT(Lit(890, 298, 240, 120), 10000u) << "the statistics panel";
    EXPECT_GT(Lit(901, 326, 255, 32), 20u) << "the money total";
}

} // namespace
