// The records page over a hand-made catalogue and profile: the locked icon,
// the scroll's last row, hidden cells past the catalogue, the glow of
// complete values, the money total and the most-used car.
#include "game/pages/AchievementsMenu.h"

#include "../../engine/render/HgeTestLayer.h"
#include "../menu/MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/ProfileManager.h"
#include "game/menu/MenuTexts.h"
#include "support/ArcadeStandIns.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

constexpr float STEP = 1.0f / 120.0f;

class AchievementsMenuTest : public zvtest::MenuFixture
{
protected:
    AchievementsMenuTest()
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = STEP;
    }
    ~AchievementsMenuTest() override
    {
        FreeStringTable();
        DeleteKernel();
    }
    void SetUp() override
    {
        zvtest::MenuFixture::SetUp();
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        InitMenuTextEntries();
        Page.owner = Control;
    }
    void TearDown() override
    {
        Page.Unload();
        Control->ReleaseMultiplayerSprites(); // the page loads them into its owner
        zvtest::MenuFixture::TearDown();
    }
    // Achievements 0 to count - 1 in the catalogue, each with a state;
    // the first `unlocked` of them unlocked.
    void Achievements(int32_t count, int32_t unlocked, int32_t extraStates = 0)
    {
        for (int32_t id = 0; id < count + extraStates; ++id)
        {
            if (id < count)
            {
                auto* info = new SAchievementInfo{};
                std::snprintf(info->Name, sizeof info->Name, "Name %d", int(id));
                std::snprintf(info->Description, sizeof info->Description, "Text %d", int(id));
                info->ID = id;
                Data->Catalogue.Achievements.Insert(uint32_t(id), info);
            }
            auto* state = new SAchievementState{};
            state->number = id;
            state->unlocked = id < unlocked;
            Data->Profile.achievements.Insert(uint32_t(id), state);
        }
    }
    void Open()
    {
        Page.Enter(1);
        ASSERT_TRUE(Page.loaded);
        Run(32); // the pop-in
        ASSERT_FALSE(Page.poppingIn);
    }
    void Run(int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
            Page.Update(STEP, true);
    }
    void ScrollDown(int32_t times)
    {
        for (int32_t i = 0; i < times; ++i)
        {
            Page.items[Page.scrollItem + 1].pressed = true;
            Run(1);
        }
    }
    SMenuItem& Cell(int32_t n, int32_t part) { return Page.items[Page.gridItem + 4 * n + part]; }
    std::string TextOf(const SMenuItem& item) { return item.text && item.text->Text ? item.text->Text : ""; }
    // The value items whose text is this page's buffer k.
    int32_t GlowsOf(int32_t record)
    {
        int32_t glows = 0;
        for (int32_t g = 0; g < Page.glowCount; ++g)
            glows += Page.items[Page.glowItems[g]].text == &Page.textRecords[record];
        return glows;
    }

    zvtest::TempDir Folder;
    zvtest::ScopedChdir Chdir{Folder.Path()};
    zvtest::HgeTestLayer Layer;
    CGameData* Data = nullptr;
    SAchievementsMenu Page;
};

TEST_F(AchievementsMenuTest, LockedAchievementsShowTheLockedIconWithTheirTexts)
{
    Achievements(9, 0);
    Open();
    for (int32_t n = 0; n < ACHIEVEMENTS_CELLS; ++n)
    {
        EXPECT_EQ(Cell(n, 1).normalFrame, ACHIEVEMENT_LOCKED_FRAME) << n;
        EXPECT_EQ(TextOf(Cell(n, 2)), "Name " + std::to_string(n));
        EXPECT_EQ(TextOf(Cell(n, 3)), "Text " + std::to_string(n));
        EXPECT_TRUE(Cell(n, 0).visible && Cell(n, 0).clip);
    }
}

TEST_F(AchievementsMenuTest, FortyFiveAchievementsScrollToRowTwelve)
{
    Achievements(45, 40);
    Open();
    ScrollDown(20);
    EXPECT_EQ(Page.pendingAction, 12);
    EXPECT_EQ(TextOf(Cell(0, 2)), "Name 36");
    EXPECT_EQ(TextOf(Cell(8, 2)), "Name 44");
    EXPECT_EQ(Cell(3, 1).normalFrame, 39);                       // unlocked: its own icon
    EXPECT_EQ(Cell(4, 1).normalFrame, ACHIEVEMENT_LOCKED_FRAME); // 40 is locked
    // The slide starts a row below and its texts fade in.
    EXPECT_GT(Page.animTime3, 0.0f);
    Run(60);
    EXPECT_NEAR(Page.animTime3, 0.0f, 1e-3f);
    EXPECT_NEAR(Cell(0, 2).textColour[3], 1.0f, 1e-3f);
    Page.items[Page.scrollItem].pressed = true;
    Run(1);
    EXPECT_EQ(Page.pendingAction, 11);
    EXPECT_LT(Page.animTime3, 0.0f);
}

TEST_F(AchievementsMenuTest, CellsPastTheCatalogueAreHidden)
{
    // States of achievements the catalogue dropped let the scroll pass its end.
    Achievements(10, 0, 8);
    Open();
    ScrollDown(5);
    EXPECT_EQ(Page.pendingAction, 3);
    EXPECT_TRUE(Cell(0, 0).visible); // entry 9
    EXPECT_EQ(TextOf(Cell(0, 2)), "Name 9");
    for (int32_t n = 1; n < ACHIEVEMENTS_CELLS; ++n)
        for (int32_t part = 0; part < 4; ++part)
            EXPECT_FALSE(Cell(n, part).visible) << n << " " << part;
}

TEST_F(AchievementsMenuTest, CompleteValuesGlowAndTheTotalsRead)
{
    Data->Profile.block.totalMoneyEarned = 12345;
    Data->Profile.block.totalDistance = 12.34f;
    Data->Profile.block.totalPowerDrifts = 7;
    Achievements(3, 0);
    Open();
    const std::string prefix = std::string("   ") + MONEY_SIGN + " ";
    EXPECT_EQ(std::string(Page.textBuffers[1]), prefix + "12.345");
    EXPECT_EQ(std::string(Page.textBuffers[2]), "12.3 km");
    EXPECT_EQ(std::string(Page.textBuffers[5]), "7");
    // An empty catalogue counts as complete everywhere: the percentage is 100.
    EXPECT_EQ(std::string(Page.textBuffers[15]), "100%");
    EXPECT_EQ(GlowsOf(15), 1);
    // The glow pulses in green and alpha.
    Run(60);
    const float* colour = Page.items[Page.glowItems[0]].textColour;
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_NEAR(colour[1], colour[3], 1e-6f);
    EXPECT_GT(colour[3], 0.5f);

    // One car in the catalogue and none owned: cars and percentage incomplete.
    Page.Unload();
    zvtest::AddArcadeCar(*Data, "SPARROW", 50100, 0, false);
    Data->Profile.block.totalMoneyEarned = 0;
    Open();
    EXPECT_EQ(std::string(Page.textBuffers[1]), prefix + "0");
    EXPECT_NE(std::string(Page.textBuffers[15]), "100%");
    EXPECT_EQ(GlowsOf(13), 0); // garage 0 of 1 car
    EXPECT_EQ(GlowsOf(15), 0);
}

TEST_F(AchievementsMenuTest, TheCarIsTheMostRacedOrTheDefaultOrNone)
{
    Achievements(3, 0);
    Open();
    EXPECT_EQ(Page.carSprite, nullptr); // no default car: no picture
    EXPECT_EQ(std::string(Page.textBuffers[0]), "");
    Page.Unload();

    zvtest::AddArcadeCar(*Data, "SPARROW", DEFAULT_CAR_INDEX, 0);
    SCarInfo* other = zvtest::AddArcadeCar(*Data, "KESTREL", DEFAULT_CAR_INDEX + 1, 1);
    Open();
    EXPECT_NE(Page.carSprite, nullptr);
    EXPECT_EQ(std::string(Page.textBuffers[0]), "Brand SPARROW");
    Page.Unload();
    EXPECT_EQ(Page.carSprite, nullptr);

    Data->Profile.garage.FindAs<SGarageEntry>(uint32_t(other->Index))->raced = 2;
    Open();
    EXPECT_EQ(std::string(Page.textBuffers[0]), "Brand KESTREL");
}

TEST_F(AchievementsMenuTest, BackLeavesAfterHalfASecond)
{
    Achievements(3, 0);
    Open();
    Control->menuCommand = MENU_CMD_BACK;
    Run(1);
    EXPECT_TRUE(Page.leaving);
    Run(int32_t(0.45f / STEP));
    EXPECT_TRUE(Page.loaded);
    Run(int32_t(0.1f / STEP));
    EXPECT_FALSE(Page.loaded);
}

} // namespace
