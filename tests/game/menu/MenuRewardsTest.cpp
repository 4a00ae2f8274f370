// The front end's reward boxes over a hand-made catalogue and profile: each
// kind's box, what it marks and pays, the order of two pending rewards, and
// pending values that name nothing.
#include "game/menu/MenuRewards.h"

#include "MenuEntityFixture.h"
#include "engine/kernel/HashName.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/TabBar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

namespace
{

constexpr uint32_t CARD_ID = 77;
constexpr int32_t SPARROW = 4; // the car's Index
constexpr int32_t HARBOUR_CITY = 1;
constexpr int32_t HARBOUR_ARCADE = 3;

// Fills the catalogue, the profile and the text table with one entry of each kind a reward can
// name. The tests set pending values in the session, call ShowPendingReward and read the box from
// Control.
class MenuRewardsTest : public zvtest::MenuEntityFixture
{
protected:
    void SetUp() override
    {
        // The base goes first: Control, Data and the picture folder used below come from it.
        MenuEntityFixture::SetUp();
        // The second argument is the picture's width, and each file has its own from 11 to 16. The
        // reward rows name the expected file by that number.
        Picture("Cards/card_unlocked.png", 11);
        Picture("Garage/SPARROW_0_B.png", 12);
        Picture("Garage/SPARROW_3_B.png", 13);
        Picture("Maps/h_map.png", 14);
        Picture("Maps/h_overlay.png", 15);
        Picture("Maps/8bit_map3_map.png", 16);

        CCatalogue& c = Data->Catalogue;
        auto* card = new SCardInfo{};
        card->Id = CARD_ID;
        std::strcpy(card->CardName, "Gold Card");
        c.Cards.Insert(CARD_ID, card);

        auto* car = new SCarInfo{};
        std::strcpy(car->FileName, "Sparrow.def");
        std::strcpy(car->CarName, "Sparrow");
        std::strcpy(car->MiniatureName, "SPARROW");
        // Pending rewards name a car by this index, while the catalogue stores it under a key made
        // from its name, so a won car has to be found by its index.
        car->Index = SPARROW;
        c.Cars.Insert(CarKey("Sparrow"), car);

        auto* race = new SRaceInfo{};
        race->Id = HashName("HARBOUR01");
        race->ArcadeIndex = HARBOUR_ARCADE;
        std::strcpy(race->RaceName, "Harbour");
        // Written with a backslash here and with a slash where the file was made; both have to
        // lead to the same picture.
        std::strcpy(race->MiniatureName, "Maps\\h_map.png");
        std::strcpy(race->MiniatureOverlay, "Maps\\h_overlay.png");
        c.Races.Insert(race->Id, race);
        auto* city = new SCityInfo{};
        city->ArcadeRaces.Insert(HARBOUR_ARCADE, race);
        // The key is one more than the city number kept in the session: a pending city 1 is looked
        // up under 2.
        c.Cities.Insert(HARBOUR_CITY + 1, city);

        // Kept in a member so that a test can change the group after the catalogue has taken it.
        Group = new SGroupInfo{};
        std::strcpy(Group->GroupName, "Rookies");
        Group->GroupIndex = 2;
        Group->CompletionBonus = 2500;
        c.Groups.Insert(2, Group);
        auto* progress = new SGroupProgress;
        progress->group = Group;
        progress->groupIndex = 2;
        Data->Profile.groupProgress.Insert(2, progress);
        // The profile says 0 while the group's key and index are 2, so the current group's number
        // cannot be used directly as that key.
        Data->Profile.block.currentGroup = 0;
        Data->Profile.block.money = 10000;

        // Only two of the bonus races get a record, with a gap between them, to show that
        // unlocking copes with races the profile does not have.
        for (const char* name : {"BONUS_ARCADE_QUICK_RACE_1", "BONUS_ARCADE_QUICK_RACE_3"})
        {
            auto* record = new SRaceProgress;
            record->raceId = HashName(name);
            Data->Profile.raceProgress.Insert(record->raceId, record);
        }

        // One title from the text table; the other ids show themselves.
        Title = {const_cast<char*>("A new card"), nullptr, 0, 1.0f, 1.0f};
        g_StringTable.Insert(HashName("MSGBOX_TITLE_NEWCARD"), &Title);

        InitMenuTextEntries();
        // A recognisable old text: a payment must move it to the previous money text before it
        // writes the new sum.
        std::strcpy(g_MoneyText.Text, "money before");
        Control->careerEventMenu = &CareerPage;
        Control->mainMenu = &MainPage;
        // The payment starts the count-up through this pointer, so the test can read the result in
        // its own float.
        Control->moneyCountUpTimer = &CountUp;
    }
    void TearDown() override
    {
        // The table is global but the entry is a member of this fixture. Left in, it would point
        // to a destroyed object when the next test looks the title up.
        g_StringTable.Remove(HashName("MSGBOX_TITLE_NEWCARD"));
        MenuEntityFixture::TearDown();
    }

    SRaceSession& Session() { return Data->Session; }

    SGroupInfo* Group = nullptr;
    SStringEntry Title{};
    zvtest::SProbePage CareerPage, MainPage;
    float CountUp = 0.0f;
};

// One row of the reward table.
struct SRewardRow
{
    // Also the name of the generated test, so it has to be unique and made of characters that
    // GoogleTest accepts in a test name.
    const char* Name;
    // Makes exactly one reward pending; Afterwards checks the value that marks it as shown.
    std::function<void(CMenuControl&, CGameData&)> Pending;
    const char* Title;
    std::string Body;
    EMessageBoxType Type;
    int32_t PictureFile; // the width of the picture file on the first texture; 0 none
    // The size of the sprite, which depends on the kind of box and not on the file. The test files
    // are far smaller.
    float PictureWidth, PictureHeight;
    int32_t SecondFile; // on the second texture; 0 none
    MessageBoxCallback Callback;
    // A number instead of a pointer, because the rows are static and built before any fixture
    // exists; the test turns it into the address of its own page.
    int Argument; // 0 none, 1 the career event page, 2 the main menu
    uint32_t Sound;
    std::function<void(CGameData&)> Afterwards;
};

// A title or body that shows an id means the id is not in the text table. The spaces around the
// names belong to the expected text and differ between kinds: the livery body has none before the
// car's name, the car body has one.
const SRewardRow ROWS[] = {
    {"Card", [](CMenuControl&, CGameData& d) { d.Session.CardWon = CARD_ID; }, "A new card",
     "Gold Card MSGBOX_BODY_NEWCARD!", BOX_PICTURE, 11, 205, 205, 0, nullptr, 0, 0x12340018,
     [](CGameData& d) { EXPECT_EQ(d.Session.CardWon, 0u); }},
    {"Car", [](CMenuControl&, CGameData& d) { d.Session.CarWon = SPARROW; }, "MSGBOX_TITLE_CARWON",
     "MSGBOX_BODY_CARWON Sparrow!", BOX_PICTURE, 12, 592, 296, 0, nullptr, 0, 0x12340015,
     [](CGameData& d) { EXPECT_EQ(d.Session.CarWon, -1); }},
    {"Livery",
     [](CMenuControl&, CGameData& d)
     {
         // Livery 3 of the car selects SPARROW_3_B.png (width 13), where a won car shows livery 0
         // (width 12).
         d.Session.LiveryWon = 3;
         d.Session.LiveryCar = SPARROW;
     },
     "MSGBOX_TITLE_LIVERYWON", "MSGBOX_BODY_LIVERYWONSparrow!", BOX_PICTURE, 13, 592, 296, 0, nullptr, 0,
     0x12340015, [](CGameData& d) { EXPECT_EQ(d.Session.LiveryWon, -1); }},
    {"Track",
     [](CMenuControl&, CGameData& d)
     {
         // Both numbers are needed to find the race: city 1 leads to key 2 in the catalogue, and
         // arcade index 3 is the key among that city's races.
         d.Session.TrackWonCity = HARBOUR_CITY;
         d.Session.TrackWonArcade = HARBOUR_ARCADE;
     },
     "MSGBOX_TITLE_TRACKWON", "HarbourMSGBOX_BODY_TRACKWON!", BOX_PICTURE, 14, 570, 328, 15, nullptr, 0,
     0x12340014,
     [](CGameData& d)
     {
         EXPECT_EQ(d.Session.TrackWonCity, -1);
         EXPECT_EQ(d.Session.TrackWonArcade, -1);
     }},
    {"Secondary", [](CMenuControl&, CGameData& d) { d.Session.SecondarySetMarker = 0; },
     "MSGBOX_TITLE_SECONDARYCOMPLETE",
     "MSGBOX_BODY_SECONDARYCOMPLETE \x80"
     "2.500.",
     BOX_OK, 0, 0, 0, 0, nullptr, 1, 0x12340016,
     [](CGameData& d)
     {
         EXPECT_EQ(d.Session.SecondarySetMarker, -1);
         // The group's completion bonus is paid when the box opens: 10000 + 2500 = 12500. The
         // money text groups the digits with a dot.
         EXPECT_EQ(d.Profile.block.money, 12500);
         EXPECT_STREQ(g_MoneyText.Text, "   \x80    12.500");
         EXPECT_STREQ(g_PreviousMoneyText.Text, "money before");
     }},
    {"Group", [](CMenuControl&, CGameData& d) { d.Session.GroupUnlocked = 1; }, "MSGBOX_TITLE_GROUPCOMPLETE",
     "MSGBOX_BODY_GROUPCOMPLETE1 Rookies MSGBOX_BODY_GROUPCOMPLETE2", BOX_OK, 0, 0, 0, 0,
     &GroupCompleteCallback, 1, 0x12340014, [](CGameData& d) { EXPECT_EQ(d.Session.GroupUnlocked, 101); }},
    {"EndGame", [](CMenuControl&, CGameData& d) { d.Session.CareerEndState = 1; }, "MSGBOX_TITLE_ENDGAME",
     "MSGBOX_BODY_ENDGAME", BOX_OK, 0, 0, 0, 0, &StartCreditsRun, 2, 0x12340018,
     [](CGameData& d) { EXPECT_EQ(d.Session.CareerEndState, 2); }},
    {"BonusRaces", [](CMenuControl&, CGameData& d) { d.Session.CareerEndState = 3; }, "MSGBOX_TITLE_8BITWON",
     "MSGBOX_BODY_8BITWON", BOX_PICTURE, 16, 570, 328, 0, nullptr, 0, 0x12340014,
     [](CGameData& d)
     {
         // The bonus race box ends the sequence with -1, while the end game box moves the state
         // from 1 to 2, a value that opens nothing by itself.
         EXPECT_EQ(d.Session.CareerEndState, -1);
         // Marked where the profile has them.
         for (const char* name : {"BONUS_ARCADE_QUICK_RACE_1", "BONUS_ARCADE_QUICK_RACE_3"})
             EXPECT_EQ(d.Profile.raceProgress.FindAs<SRaceProgress>(HashName(name))->unlocked, 1) << name;
         // The count is still 2, so marking the bonus races added no record for those the profile
         // lacks.
         EXPECT_EQ(d.Profile.raceProgress.GetCount(), 2u);
     }},
};

// Each row runs as its own test with a fresh SetUp, so the money, marks and pending values of one
// kind cannot reach the next.
class RewardRows : public MenuRewardsTest, public ::testing::WithParamInterface<SRewardRow>
{
};

TEST_P(RewardRows, OpenTheirBoxMarkThemShownAndPlayTheirSound)
{
    const SRewardRow& row = GetParam();
    row.Pending(*Control, *Data);
    ASSERT_TRUE(ShowPendingReward(Control, *Data));
    EXPECT_TRUE(Control->messageBoxOpen);
    EXPECT_TRUE(Box.loaded);
    EXPECT_EQ(Control->messageBoxType, row.Type);
    EXPECT_FALSE(Control->messageBoxWaiting);
    EXPECT_STREQ(g_MessageBoxTitle, row.Title);
    EXPECT_EQ(std::string(g_MessageBoxBody), row.Body);
    EXPECT_EQ(Control->messageBoxCallback, row.Callback);
    void* argument = row.Argument == 1   ? static_cast<void*>(&CareerPage)
                     : row.Argument == 2 ? static_cast<void*>(&MainPage)
                                         : nullptr;
    EXPECT_EQ(Control->messageBoxCallbackArg, argument);
    EXPECT_TRUE(SoundPlaying(row.Sound));
    if (row.PictureFile)
    {
        ASSERT_NE(Control->messageBoxPicture, nullptr);
        EXPECT_EQ(TextureWidth(Control->rewardTexture), row.PictureFile);
        // The sprite and Control hold the same texture handle; Control's copy is what lets the
        // texture be found again apart from the sprite.
        EXPECT_EQ(Control->messageBoxPicture->Quad.tex, Control->rewardTexture);
        EXPECT_EQ(Control->messageBoxPicture->Width, row.PictureWidth);
        EXPECT_EQ(Control->messageBoxPicture->Height, row.PictureHeight);
        EXPECT_EQ(Control->messageBoxPicture->HotX, 0.0f);
        EXPECT_EQ(Control->messageBoxPicture->HotY, 0.0f);
    }
    else
        EXPECT_EQ(Control->messageBoxPicture, nullptr);
    if (row.SecondFile)
    {
        ASSERT_NE(Control->messageBoxPicture2, nullptr);
        EXPECT_EQ(TextureWidth(Control->rewardTexture2), row.SecondFile);
        EXPECT_EQ(Control->messageBoxPicture2->Quad.tex, Control->rewardTexture2);
    }
    else
        EXPECT_EQ(Control->messageBoxPicture2, nullptr);
    row.Afterwards(*Data);
    // Asked again with nothing reset. The marks left behind, such as 101 for the group or 2 for
    // the end game, must count as already shown.
    EXPECT_FALSE(ShowPendingReward(Control, *Data)) << "nothing else was pending";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RewardRows, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<SRewardRow>& info) { return info.param.Name; });

TEST_F(MenuRewardsTest, ANewRankShowsACopyOfItsBadgeOnceTheOnlineSpritesAreThere)
{
    HGE_Animation* badge = new HGE_Animation(0, 1, 0.0f, 0.0f, 0.0f, 90.0f, 60.0f);
    Owned.push_back(badge);
    Control->sprites.rankSprites[3] = badge;
    Session().NewOnlineRank = 3;
    // Missing sprites only delay this reward: the call reports no box and the rank stays pending
    // for a later one.
    EXPECT_FALSE(ShowPendingReward(Control, *Data)) << "no online sprites yet";
    EXPECT_EQ(Session().NewOnlineRank, 3);

    Control->sprites.mpSpritesLoaded = true;
    ASSERT_TRUE(ShowPendingReward(Control, *Data));
    EXPECT_EQ(Control->messageBoxType, BOX_PICTURE);
    EXPECT_STREQ(g_MessageBoxBody, "MSGBOX_BODY_NEWRANK");
    ASSERT_NE(Control->messageBoxPicture, nullptr);
    EXPECT_NE(Control->messageBoxPicture, badge) << "the box deletes its picture";
    EXPECT_EQ(Control->messageBoxPicture->Width, 90.0f);
    // The badge comes from the sprite set already in memory, so no picture file is loaded and
    // there is no reward texture to free.
    EXPECT_EQ(Control->rewardTexture, 0u);
    EXPECT_EQ(Session().NewOnlineRank, -1);
    EXPECT_TRUE(SoundPlaying(0x12340018));
    Box.Unload(); // frees the copy, not the badge
    // Reads the badge after the box has released its picture. Had the box held the badge itself,
    // this would touch freed memory.
    EXPECT_EQ(badge->Width, 90.0f);
    // Clears the borrowed entry so that only Owned still refers to the badge at teardown.
    Control->sprites.rankSprites[3] = nullptr;
}

TEST_F(MenuRewardsTest, TheGroupOfIndexZeroEndsItsBodyWithTheOtherText)
{
    // Index 0 selects the body ending in _BIS; the group row above has index 2 and gets the
    // ordinary ending. The shown mark is the pending value plus 100, here 0 + 100.
    Group->GroupIndex = 0;
    Session().GroupUnlocked = 0;
    ASSERT_TRUE(ShowPendingReward(Control, *Data));
    EXPECT_STREQ(g_MessageBoxBody, "MSGBOX_BODY_GROUPCOMPLETE1 Rookies MSGBOX_BODY_GROUPCOMPLETE2_BIS");
    EXPECT_EQ(Session().GroupUnlocked, 100);
}

TEST_F(MenuRewardsTest, AGroupAlreadyShownNeverOpensAgain)
{
    // 100 is the smallest marked value, 101 the one the group row leaves behind, and 250 lies well
    // past both. They stay as they are and are not reset to -1.
    for (int32_t value : {100, 101, 250})
    {
        Session().GroupUnlocked = value;
        EXPECT_FALSE(ShowPendingReward(Control, *Data)) << value;
        EXPECT_EQ(Session().GroupUnlocked, value);
    }
    EXPECT_FALSE(Control->messageBoxOpen);
}

// Pending values the catalogue or the sprite set cannot show: no box, the
// value cleared, and the next pending reward opens in its place.
struct SStaleRow
{
    const char* Name;
    // Pending may also change Control, because the rank cases depend on its sprites, whereas
    // Cleared only reads the data.
    std::function<void(CMenuControl&, CGameData&)> Pending;
    std::function<void(const CGameData&)> Cleared;
};

const SStaleRow STALE[] = {
    {"UnknownCard", [](CMenuControl&, CGameData& d) { d.Session.CardWon = 5; },
     [](const CGameData& d) { EXPECT_EQ(d.Session.CardWon, 0u); }},
    {"RankPastTheBadges",
     [](CMenuControl& c, CGameData& d)
     {
         // The sprites must count as loaded, or the rank would be kept pending instead of being
         // cleared.
         c.sprites.mpSpritesLoaded = true;
         d.Session.NewOnlineRank = 10;
     },
     [](const CGameData& d) { EXPECT_EQ(d.Session.NewOnlineRank, -1); }},
    {"RankWithoutItsBadge",
     [](CMenuControl& c, CGameData& d)
     {
         c.sprites.mpSpritesLoaded = true;
         // A rank inside the range whose sprite pointer is null: the range check alone does not
         // cover it.
         d.Session.NewOnlineRank = 2;
     },
     [](const CGameData& d) { EXPECT_EQ(d.Session.NewOnlineRank, -1); }},
    {"CarNotInTheCatalogue", [](CMenuControl&, CGameData& d) { d.Session.CarWon = 99; },
     [](const CGameData& d) { EXPECT_EQ(d.Session.CarWon, -1); }},
    {"LiveryOfAnUnknownCar",
     [](CMenuControl&, CGameData& d)
     {
         d.Session.LiveryWon = 1;
         d.Session.LiveryCar = 99;
     },
     [](const CGameData& d) { EXPECT_EQ(d.Session.LiveryWon, -1); }},
    {"TrackOfAnUnknownCity",
     [](CMenuControl&, CGameData& d)
     {
         // No city is stored for this number, so the lookup already fails before the arcade index
         // is used.
         d.Session.TrackWonCity = 5;
         d.Session.TrackWonArcade = HARBOUR_ARCADE;
     },
     [](const CGameData& d) { EXPECT_EQ(d.Session.TrackWonCity, -1); }},
    {"TrackNotInItsCity",
     [](CMenuControl&, CGameData& d)
     {
         d.Session.TrackWonCity = HARBOUR_CITY;
         d.Session.TrackWonArcade = 0; // a position would find the race; the key does not
     },
     [](const CGameData& d)
     {
         EXPECT_EQ(d.Session.TrackWonCity, -1);
         EXPECT_EQ(d.Session.TrackWonArcade, -1);
     }},
    {"SecondaryWithoutACurrentGroup",
     [](CMenuControl&, CGameData& d)
     {
         // No group answers to 7, so there is no bonus to read. The marker is still cleared, or it
         // would come up again on the next call.
         d.Profile.block.currentGroup = 7;
         d.Session.SecondarySetMarker = 0;
     },
     [](const CGameData& d)
     {
         EXPECT_EQ(d.Session.SecondarySetMarker, -1);
         EXPECT_EQ(d.Profile.block.money, 10000) << "nothing paid";
     }},
};

class StaleRewards : public MenuRewardsTest, public ::testing::WithParamInterface<SStaleRow>
{
};

TEST_P(StaleRewards, AreClearedWithoutABoxAndTheNextOneOpens)
{
    GetParam().Pending(*Control, *Data);
    // A second, valid reward behind the stale one. A single call has to drop the first and open
    // this one, not return after the clearing.
    Session().CareerEndState = 1;
    ASSERT_TRUE(ShowPendingReward(Control, *Data));
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_ENDGAME");
    // The end game box has no picture, so anything found here would be left over from the stale
    // reward.
    EXPECT_EQ(Control->rewardTexture, 0u);
    EXPECT_EQ(Control->messageBoxPicture, nullptr);
    GetParam().Cleared(*Data);
}

INSTANTIATE_TEST_SUITE_P(Values, StaleRewards, ::testing::ValuesIn(STALE),
                         [](const ::testing::TestParamInfo<SStaleRow>& info) { return info.param.Name; });

TEST_F(MenuRewardsTest, APaymentSaturatesAtTheLargestSum)
{
    // Ten below the limit, so adding 2500 would overflow a signed 32-bit integer. The sum has to
    // stop at 2147483647.
    Data->Profile.block.money = INT32_MAX - 10;
    PaySecondaryReward(Control, *Data, 2500);
    EXPECT_EQ(Data->Profile.block.money, INT32_MAX);
    EXPECT_STREQ(g_MoneyText.Text, "   \x80    2.147.483.647");
    // The payment sets the timer from 0 to 1 to start the count-up.
    EXPECT_EQ(CountUp, 1.0f);

    // Without the career event page there is no count-up to start.
    Control->moneyCountUpTimer = nullptr;
    Data->Profile.block.money = 0;
    // A payment of 0 still writes the money text, and the null timer has to be skipped rather than
    // written to.
    PaySecondaryReward(Control, *Data, 0);
    EXPECT_STREQ(g_MoneyText.Text, "   \x80    0");
}

TEST_F(MenuRewardsTest, NothingOpensWithoutABoxPage)
{
    // Without a page to show the box, the call has to stop before it consumes a pending value, or
    // the reward would be lost unseen.
    Control->messageBox = nullptr;
    Session().CarWon = SPARROW;
    EXPECT_FALSE(ShowPendingReward(Control, *Data));
    EXPECT_EQ(Session().CarWon, SPARROW) << "kept for a menu that can show it";
    // Puts the fixture's box back so that teardown finds Control as SetUp left it.
    Control->messageBox = &Box;
}

} // namespace
