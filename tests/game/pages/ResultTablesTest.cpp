/*
 * Checks the parts of the end-of-race page: time differences, the time trial table, the race
 * banner and the objectives panel. Some tests call the helpers directly. The page tests append
 * items to a bare page and read them back by index, so they depend on the order in which items are
 * appended. Strings come from the global string table, which the fixture fills before a test and
 * frees after it.
 */
#include "game/pages/ResultTables.h"

#include "engine/kernel/HashName.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/menu/MenuControl.h"
#include "game/pages/EndRaceMenu.h"
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

TEST(ResultTablesTest, TimeDifferencesFollowTheSignRule)
{
    struct SCase
    {
        float Time, Reference;
        const char* Text;
        int32_t Verdict;
    };
    // The times in the second case differ by less than a hundredth, so they count as equal, with a
    // plus sign and verdict 2. In the last case 3725.5 - 0.5 = 3725 seconds is more than an hour,
    // so the text stops at 59:59.99.
    const SCase cases[] = {
        {31.25f, 0.0f, "-  00:31.25", 1},    // no reference: faster, by the time itself
        {31.254f, 31.259f, "+ 00:00.00", 2}, // equal to the hundredth
        {32.5f, 31.0f, "+ 00:01.50", 0},     // slower
        {30.0f, 31.75f, "-  00:01.75", 1},   // faster
        {3725.5f, 0.5f, "+ 59:59.99", 0},    // an hour on stays on the clock
    };
    for (const SCase& c : cases)
    {
        char text[8 + 16];
        const int32_t sign = FormatTimeDifference(text, sizeof text, c.Time, c.Reference);
        EXPECT_STREQ(text, c.Text) << c.Time << " against " << c.Reference;
        EXPECT_EQ(TimeVerdictFrame(sign), c.Verdict) << c.Time << " against " << c.Reference;
    }
    // Four bytes hold three characters and the terminator, here the minus sign and its two spaces.
    char small[4];
    FormatTimeDifference(small, sizeof small, 1.0f, 2.0f);
    EXPECT_STREQ(small, "-  ") << "cut to the buffer";
}

TEST(ResultTablesTest, TimeTrialRowsStayWithinTheSixteenSectors)
{
    struct SCase
    {
        int32_t Sectors;
        bool Closed;
        int32_t Rows;
    };
    // An open track has one row fewer than it has sectors. With 40 open sectors the result is 16
    // and not 15, so the limit applies after the one is taken off; zero and negative counts give
    // no rows.
    for (const SCase& c : {SCase{6, false, 5}, SCase{6, true, 6}, SCase{0, false, 0}, SCase{-3, true, 0},
                           SCase{40, false, 16}, SCase{16, true, 16}})
        EXPECT_EQ(TimeTrialRows(c.Sectors, c.Closed), c.Rows) << c.Sectors << " closed " << c.Closed;
}

TEST(ResultTablesTest, BannerIdsByRaceType)
{
    EXPECT_STREQ(RaceTypeBannerId(RACE_STANDARD), "RACETYPE_STANDARD");
    EXPECT_STREQ(RaceTypeBannerId(RACE_SLALOM), "RACETYPE_SLALOM");
    EXPECT_STREQ(RaceTypeBannerId(RACE_LICENSE), "RACETYPE_LICENSE");
    EXPECT_EQ(RaceTypeBannerId(RACE_CREDITS), nullptr);
    EXPECT_EQ(RaceTypeBannerId(0), nullptr);
}

// A page of an in-race menu over a race that is never run.
class ResultTablesPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Page.owner = &Control;
        Info.Sections = 6;
        Data.Session.CurrentRace = &Info;
        Data.Session.RaceType = RACE_TIMETRIAL;
        // The text of each entry equals its id, so a test can tell from the text which entry was
        // looked up.
        for (const char* id : {"EVENTCOMPLETED", "RACETYPE_TIMETRIAL"})
        {
            char* copy = new char[std::strlen(id) + 1];
            std::strcpy(copy, id);
            g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
        }
    }
    void TearDown() override { FreeStringTable(); }
    // A null entry and a null text both read as empty, so a failed lookup ends in a failed
    // comparison instead of a crash.
    std::string Text(int32_t item) const
    {
        const SStringEntry* text = Page.items[item].text;
        return text && text->Text ? text->Text : "";
    }

    CMenuControl Control{true, false, false};
    SEndRaceMenu Page;
    CGameData Data;
    CGameControl Race;
    SRaceInfo Info{};
};

TEST_F(ResultTablesPageTest, TheTimeTrialTableHasARowPerSectorAndTheLastPlateDiffers)
{
    Race.ResultSectorTimes[0] = 31.254f;
    Race.TargetSectorTimes[0] = 31.259f;
    Race.ResultSectorTimes[1] = 20.5f;
    for (bool closed : {false, true})
    {
        Race.Level.ClosedLoop = closed;
        Page.itemCount = 0;
        BuildTimeTrialTable(Page, Data, Race);
        const int32_t rows = closed ? 6 : 5;
        ASSERT_EQ(Page.standingRows, rows);
        ASSERT_EQ(Page.itemCount, 4 + 6 * rows);
        // Six items make a row: plate, sector number, own time, target time, difference and
        // verdict mark. Row 1 has no target time, so its target shows dashes and its difference is
        // its own 20.5 seconds with a minus sign.
        const int32_t first = Page.firstResult;
        for (int32_t k = 0; k < rows; ++k)
            EXPECT_EQ(Page.items[first + 6 * k].normalFrame, k == rows - 1 ? 0 : 1) << "row " << k;
        EXPECT_EQ(Text(first + 1), "1");
        EXPECT_EQ(Text(first + 2), "00:31.25");
        EXPECT_EQ(Text(first + 4), "+ 00:00.00");
        EXPECT_EQ(Page.items[first + 5].normalFrame, 2);
        EXPECT_EQ(Text(first + 6 + 3), "--:--.--");
        EXPECT_EQ(Text(first + 6 + 4), "-  00:20.50");
        EXPECT_EQ(Page.items[first + 6 + 5].normalFrame, 1);
        EXPECT_NEAR(Page.items[first + 6].y * 720.0f, 238.0f, 1e-3f);
    }
}

TEST_F(ResultTablesPageTest, TheBannerNamesTheRaceAndNoRaceNamesNothing)
{
    std::strcpy(Info.RaceName, "Harbour Loop");
    AddRaceBanner(Page, Data.Session, Page.raceNameRecord, Page.raceNameText, sizeof Page.raceNameText);
    ASSERT_EQ(Page.itemCount, 2);
    EXPECT_EQ(Text(0), "RACETYPE_TIMETRIAL");
    EXPECT_EQ(Page.items[0].text->Alignment, 0) << "the shared entry takes the page's style";
    EXPECT_EQ(Text(1), "Harbour Loop");

    // The page has just shown Harbour Loop, so the empty text proves that no stale name is left.
    Data.Session.CurrentRace = nullptr;
    Page.itemCount = 0;
    AddRaceBanner(Page, Data.Session, Page.raceNameRecord, Page.raceNameText, sizeof Page.raceNameText);
    EXPECT_EQ(Text(1), "");
}

TEST_F(ResultTablesPageTest, ObjectivesShowTheirDescriptionsAndWhatIsDone)
{
    SEventInfo event{};
    std::strcpy(event.EventName, "Night Run");
    std::strcpy(event.PrimaryObjDescription, "Finish first %s"); // data, never a format
    std::strcpy(event.SecondaryObjDescription, "No contact");
    SEventProgress progress;
    progress.event = &event;
    progress.primaryDone = 1;
    Data.Session.CurrentEvent = &progress;

    // The event's progress is already set here, so the empty panel is due to the session's Event
    // flag.
    AddObjectivesPanel(Page, Data.Session, Page.objectives, EndRaceObjectivesLayout(0.0f));
    EXPECT_EQ(Page.itemCount, 0) << "no event session, no panel";

    Data.Session.Event = true;
    AddObjectivesPanel(Page, Data.Session, Page.objectives, EndRaceObjectivesLayout(318.0f));
    // Title, two icons, two bars, the primary and its completed mark, the secondary.
    ASSERT_EQ(Page.itemCount, 8);
    EXPECT_EQ(Text(0), "Night Run");
    EXPECT_NEAR(Page.items[1].x * 1280.0f, 422.0f, 1e-3f);
    EXPECT_NEAR(Page.items[2].y * 720.0f, 376.0f, 1e-3f);
    EXPECT_EQ(Text(5), "Finish first %s");
    // The finished primary gets 320 pixels, the unfinished secondary 400; widths are stored as
    // fractions of a 1280 pixel wide screen.
    EXPECT_NEAR(Page.items[5].width * 1280.0f, 320.0f, 1e-3f);
    EXPECT_EQ(Text(6), "EVENTCOMPLETED");
    EXPECT_EQ(Text(7), "No contact");
    EXPECT_NEAR(Page.items[7].width * 1280.0f, 400.0f, 1e-3f);
    EXPECT_NEAR(Page.items[7].textColour[0], 0x66 / 255.0f, 1e-3f) << "grey while not done";
}

} // namespace
