/*
 * Checks the tiles of race statistics on the end-of-race page: which values a race type shows, how
 * they are printed and where they lie. A test fills in the session, Build appends the tiles to an
 * emptied page, and Values collects their value texts for comparison. What is compared is thus the
 * text held by the page's items, not the statistics themselves.
 */
#include "game/pages/StatTiles.h"

#include "game/data/GameData.h"
#include "game/menu/MenuControl.h"
#include "game/pages/EndRaceMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The tiles of a race type appended to a bare page of an in-race menu.
class StatTilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Page.owner = &Control;
        SetDefaultProfileBlock(Data.Profile.block, 0);
    }
    void Build(int32_t type)
    {
        Data.Session.RaceType = type;
        Page.itemCount = 0;
        AddStatTiles(Page, Data);
    }
    // The value texts in the order the tiles were appended.
    std::vector<std::string> Values() const
    {
        // An item counts as a value if it points to one of the page's own records, so labels and
        // icons are skipped. Text left in a record by an earlier Build is ignored unless a current
        // item refers to it.
        std::vector<std::string> out;
        for (int32_t i = 0; i < Page.itemCount; ++i)
            for (const SStringEntry& record : Page.tileValues)
                if (Page.items[i].text == &record)
                    out.emplace_back(record.Text);
        return out;
    }

    CMenuControl Control{true, false, false};
    SEndRaceMenu Page;
    CGameData Data;
};

TEST_F(StatTilesTest, TimesAndMoneyPrintInTheTilesFormats)
{
    char text[64];
    struct SCase
    {
        float Seconds;
        const char* Text;
    };
    // Hundredths are cut, not rounded: 75.257 seconds give 01:15.25 and not 01:15.26. A time past
    // the hour stops at 59:59.99.
    for (const SCase& c : {SCase{3725.5f, "59:59.99"}, SCase{75.257f, "01:15.25"}, SCase{0.0f, "00:00.00"}})
    {
        FormatTileTime(text, sizeof text, c.Seconds);
        EXPECT_STREQ(text, c.Text) << c.Seconds;
    }
    FormatTileMoney(text, sizeof text, 2500);
    EXPECT_STREQ(text, "\x80 2500");
    FormatTileMoney(text, 4, 2500);
    EXPECT_STREQ(text, "\x80 2") << "cut to the buffer";
}

TEST_F(StatTilesTest, EachRaceTypeShowsItsTiles)
{
    // The values print differently from one another, so a tile that shows the wrong statistic is
    // noticed.
    Data.Session.MoneyWon = 2500;
    Data.Session.Statistics.LeadingTime = 75.257f;
    Data.Session.Statistics.PerfectDrifts = 7;
    Data.Session.Statistics.SlipstreamOvertakes = 2;
    Data.Session.Statistics.BestPerfectDistance = 2.0f;
    Data.Session.Statistics.DoubleOvertakes = 1;
    Data.Session.Statistics.BestSlalomStreak = 9;
    Data.Session.Statistics.FailedSlalomObstacles = 4;
    Data.Session.Statistics.GreenTime = 3725.5f;
    struct SCase
    {
        int32_t Type;
        std::vector<std::string> Values;
    };
    const SCase cases[] = {
        {RACE_STANDARD, {"\x80 2500", "01:15.25", "7", "2", "2.0 km", "1"}},
        {RACE_ONEONONE, {"\x80 2500", "01:15.25", "7", "2", "2.0 km"}},
        {RACE_TIMETRIAL, {"\x80 2500", "7", "2.0 km"}},
        {RACE_CHECKPOINT, {"\x80 2500", "7", "2.0 km"}},
        {RACE_SLALOM, {"\x80 2500", "7", "2.0 km", "9", "4"}},
        {RACE_HELICOPTER, {"\x80 2500", "59:59.99"}},
        {RACE_SURVIVAL, {}},
        {RACE_LICENSE, {}},
        {RACE_CREDITS, {}},
    };
    for (const SCase& c : cases)
    {
        Build(c.Type);
        EXPECT_EQ(Values(), c.Values) << c.Type;
    }
}

TEST_F(StatTilesTest, AnOnlineEventPaysExperienceAndMilesFollowTheOption)
{
    Data.Session.Online = Data.Session.Event = true;
    Data.Session.Experience = 340;
    Data.Session.Statistics.BestPerfectDistance = 2.0f;
    // Bit 30 switches distances to miles: 2.0 km / 1.609 = 1.24, printed as 1.2 mi. With Online
    // and Event both set, the first tile shows experience in place of money.
    Data.Profile.block.optionWord |= 1u << 30;
    Build(RACE_TIMETRIAL);
    EXPECT_EQ(Values(), (std::vector<std::string>{"340 XP", "0", "1.2 mi"}));
}

TEST_F(StatTilesTest, SlalomTilesAreShiftedRight)
{
    Build(RACE_SLALOM);
    const SMenuItem& icon = Page.items[0];
    // Positions are stored as fractions of a 1280 by 720 screen and are scaled back to pixels
    // here.
    EXPECT_NEAR(icon.x * 1280.0f, 422.0f, 1e-3f);
    EXPECT_NEAR(icon.y * 720.0f, 428.0f, 1e-3f);
    EXPECT_EQ(icon.normalFrame, 19);
    // The slalom streak's tile is the fourth: icon, divider, label, value.
    const SMenuItem& streakValue = Page.items[3 * 4 + 3];
    EXPECT_EQ(streakValue.text, &Page.tileValues[3]);
    EXPECT_NEAR(streakValue.x * 1280.0f, 752.0f, 1e-3f);
    EXPECT_NEAR(streakValue.y * 720.0f, 439.0f, 1e-3f);
}

} // namespace
