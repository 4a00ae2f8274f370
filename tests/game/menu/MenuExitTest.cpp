// The menu entity's exit with the real race entity: the five rows of the
// hand-off (quit, race start, shutdown in race, next race, return to the
// front end), the race entity reused under its key, a streak's reset, and
// the returning front end's bank and stack.
#include "game/menu/MenuExit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/kernel/HashName.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/RaceType.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/MainMenu.h"
#include "game/menu/MenuSound.h"
#include "game/menu/RaceMenuLink.h"
#include "game/race/GameControl.h"

#include "MenuLoadFixture.h"

namespace
{

class MenuExit : public zvtest::MenuLoadFixture
{
protected:
    // A menu of the role, loaded by its own Start.
    CMenuControl* LoadedMenu(bool inRace)
    {
        CMenuControl* menu = MakeMenu(inRace);
        menu->Start();
        EXPECT_TRUE(WaitLoaded(menu));
        return menu;
    }
    static CGameControl* RaceEntity()
    {
        return dynamic_cast<CGameControl*>(GetKernel()->FindEntity(ENTITY_KEY_GAMECONTROL));
    }
    // The menu under the key, with the flag its Init sets (so its Exit frees
    // what it loaded whatever Init does besides).
    static CMenuControl* MenuAt(uint32_t key)
    {
        auto* menu = dynamic_cast<CMenuControl*>(GetKernel()->FindEntity(key));
        if (menu)
            menu->initialised = true;
        return menu;
    }
    // The race entity registered and initialised as after an earlier race.
    CGameControl* IdleRace()
    {
        auto* race = new CGameControl;
        EXPECT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, race));
        race->Init();
        return race;
    }
    // Lets the race's loader run to its end (it registers the in-race menu
    // through the main thread and waits for the menu's loading).
    static bool RaceLoaded(CGameControl* race)
    {
        return ServeUntil([race] { return !race->IsLoaderRunning(); });
    }
    static int32_t RaceEntities()
    {
        int32_t count = 0;
        const CSortedMap& map = GetKernel()->Entities;
        for (uint32_t i = 0; i < map.GetCount(); ++i)
            count += dynamic_cast<CGameControl*>(map.ValueAtAs<VMRKERNEL::CEntity>(i)) != nullptr;
        return count;
    }
};

// Quitting: everything the front end loaded is freed and no race is made.
TEST_F(MenuExit, FrontEndQuitFreesAndMakesNoRace)
{
    CMenuControl* menu = LoadedMenu(false);
    ASSERT_NE(menu->mainMenu, nullptr);
    ASSERT_GT(GetSoundManager()->BankCount, 0u);
    EXPECT_TRUE(menu->Exit());
    EXPECT_FALSE(menu->initialised);
    for (SMenuPage* page : {menu->mainMenu, menu->arcadeMenu, static_cast<SMenuPage*>(menu->messageBox)})
        EXPECT_EQ(page, nullptr);
    EXPECT_EQ(menu->stackDepth, 0);
    EXPECT_EQ(menu->displaySlots[0], nullptr);
    EXPECT_EQ(menu->sprites.menuAtlas1, 0u);
    EXPECT_EQ(menu->sprites.cursorSprite, nullptr);
    EXPECT_EQ(menu->sprites.highlightBarSprite, nullptr);
    EXPECT_FALSE(menu->sprites.mpSpritesLoaded);
    EXPECT_EQ(GetSoundManager()->BankCount, 0u);
    EXPECT_EQ(g_MenuSoundBank, -1);
    EXPECT_EQ(RaceEntity(), nullptr);
    EXPECT_TRUE(menu->Exit()); // a second exit returns at once
}

// A page's picture worker still loading when the program ends: the exit
// waits for it before the page and its pictures go.
TEST_F(MenuExit, ExitWaitsForAPicturesWorker)
{
    Factory.Makes = {EMenuPage::Options};
    CMenuControl* menu = LoadedMenu(false);
    SMenuPage* page = menu->optionsMenu;
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < 3; ++i)
        std::strcpy(page->previewNames[i], "Cities/harbour_icon.png");
    page->previewIconRequested = true;
    page->LoadTrackPreviews();
    EndEntity(menu);
    EXPECT_EQ(MenuAt(ENTITY_KEY_MENU), nullptr);
}

// A race asked for: the race entity made under its key, connected to the
// in-race menu link, initialised and started; its loader makes the in-race
// menu. A second race finds the same entity.
TEST_F(MenuExit, FrontEndStartsTheRaceAndASecondReusesIt)
{
    CMenuControl* menu = LoadedMenu(false);
    menu->raceRequested = true;
    EndEntity(menu);
    CGameControl* race = RaceEntity();
    ASSERT_NE(race, nullptr);
    EXPECT_EQ(race->GetRaceMenus(), GetRaceMenuLink());
    EXPECT_EQ(race->LoadingStarted, 1);
    ASSERT_TRUE(RaceLoaded(race));
    CMenuControl* inRace = MenuAt(ENTITY_KEY_RACEMENU);
    ASSERT_NE(inRace, nullptr);
    EXPECT_TRUE(inRace->inRace);
    EXPECT_FALSE(inRace->loading.load());
    EXPECT_NE(inRace->messageBox, nullptr);
    EXPECT_EQ(g_MenuSoundBank, 0);

    // The race is left (the menu shut down here), a new front end starts
    // the next race.
    EndEntity(inRace);
    CMenuControl* second = LoadedMenu(false);
    second->raceRequested = true;
    EndEntity(second);
    EXPECT_EQ(RaceEntity(), race);
    EXPECT_EQ(RaceEntities(), 1);
    EXPECT_EQ(race->LoadingStarted, 1);
    ASSERT_TRUE(RaceLoaded(race));
    EXPECT_NE(MenuAt(ENTITY_KEY_RACEMENU), nullptr);
}

// A streak event's first race starts from a clean progress block and a
// fresh field of drivers (the sample's two-race streak G2_E1); any other
// event keeps them.
TEST_F(MenuExit, StreakEventResetsTheProgressFromTheFrontEndOnly)
{
    Data->Catalogue.LoadCatalogue(0);
    ASSERT_GT(Data->Catalogue.Drivers.GetCount(), 0u);
    SDriverInfo* driver = Data->Catalogue.Drivers.ValueAtAs<SDriverInfo>(0);
    const SEventInfo* streakEvent = nullptr;
    for (uint32_t i = 0; i < Data->Catalogue.Events.GetCount(); ++i)
        if (const auto* e = Data->Catalogue.Events.ValueAtAs<SEventInfo>(i);
            std::strcmp(e->EventName, "Canyon Streak") == 0)
            streakEvent = e;
    ASSERT_NE(streakEvent, nullptr);
    ASSERT_EQ(streakEvent->EventType, RACE_STREAK);
    ASSERT_EQ(streakEvent->RaceCount, 2);
    const SEventInfo standard{.EventType = RACE_STANDARD};
    SEventProgress progress;
    Data->Session.Event = true;
    Data->Session.CurrentEvent = &progress;
    for (const SEventInfo* event : {&standard, streakEvent})
    {
        const int32_t type = event->EventType;
        progress.event = event;
        CGameControl* race = RaceEntity() ? RaceEntity() : IdleRace();
        race->StreakRaceIndex = 2;
        race->StreakResults[1].Time = 12.5f;
        for (uint32_t i = 0; i < Data->Catalogue.Drivers.GetCount(); ++i)
            Data->Catalogue.Drivers.ValueAtAs<SDriverInfo>(i)->Taken = true;
        CMenuControl* menu = MakeMenu(false);
        menu->raceRequested = true;
        EndEntity(menu);
        ASSERT_EQ(RaceEntity(), race);
        const bool streak = type == RACE_STREAK;
        EXPECT_EQ(race->StreakRaceIndex, streak ? 0 : 2) << type;
        EXPECT_EQ(race->StreakResults[1].Time, streak ? 0.0f : 12.5f) << type;
        EXPECT_EQ(driver->Taken, !streak) << type;
        ASSERT_TRUE(RaceLoaded(race));
        EndEntity(MenuAt(ENTITY_KEY_RACEMENU));
    }
}

// Shutting down during a race: the in-race menu frees its own and makes no
// front end; the sound manager is the race's to empty.
TEST_F(MenuExit, InRaceShutdownFreesOnly)
{
    IdleRace();
    CMenuControl* menu = LoadedMenu(true);
    const uint32_t banks = GetSoundManager()->BankCount;
    EXPECT_TRUE(menu->Exit());
    EXPECT_EQ(menu->messageBox, nullptr);
    EXPECT_EQ(menu->splatSprite, nullptr);
    EXPECT_EQ(menu->sprites.raceWideButtonSprite, nullptr);
    EXPECT_EQ(GetSoundManager()->BankCount, banks);
    EXPECT_EQ(MenuAt(ENTITY_KEY_MENU), nullptr);
}

// On to the event's next race: the race the entity's index names becomes
// current and the race restarts. An index past the event's races, or a race
// the catalogue lacks, has no next race: back to the front end.
TEST_F(MenuExit, NextRaceOrBackWhenTheIndexHasNoRace)
{
    SRaceInfo first{}, second{};
    std::strcpy(first.FileName, "First.def");
    std::strcpy(second.FileName, "Second.def");
    SEventInfo event{};
    event.EventType = RACE_STREAK;
    event.RaceCount = 3;
    event.Races[0] = &first;
    event.Races[1] = &second; // Races[2] matches nothing
    SEventProgress progress;
    progress.event = &event;

    struct SRow
    {
        int32_t Index;
        SRaceInfo* Next; // null: back to the front end
    };
    for (const SRow row : {SRow{1, &second}, SRow{2, nullptr}, SRow{3, nullptr}, SRow{-1, nullptr}})
    {
        Data->Session = SRaceSession{};
        Data->Session.Event = true;
        Data->Session.CurrentEvent = &progress;
        Data->Session.CurrentRace = &first;
        CGameControl* race = RaceEntity() ? RaceEntity() : IdleRace();
        race->StreakRaceIndex = row.Index;
        CMenuControl* menu = LoadedMenu(true);
        menu->raceRequested = true;
        menu->nextRace = true;
        EndEntity(menu);
        EXPECT_EQ(RaceEntity(), race);
        CMenuControl* frontEnd = MenuAt(ENTITY_KEY_MENU);
        if (row.Next)
        {
            EXPECT_EQ(Data->Session.CurrentRace, row.Next);
            EXPECT_EQ(frontEnd, nullptr);
            EXPECT_EQ(race->LoadingStarted, 1);
            EXPECT_EQ(race->StreakRaceIndex, row.Index); // the next-race path keeps the streak
            ASSERT_TRUE(RaceLoaded(race));
            EndEntity(MenuAt(ENTITY_KEY_RACEMENU));
        }
        else
        {
            EXPECT_EQ(Data->Session.CurrentRace, &first) << row.Index;
            ASSERT_NE(frontEnd, nullptr) << row.Index;
            EXPECT_TRUE(frontEnd->returningFromRace);
            ASSERT_TRUE(WaitLoaded(frontEnd));
            EndEntity(frontEnd);
        }
    }
}

// Back to the front end: made as returning, with the race's player-lost
// flag, started; after the race's exit emptied the sound manager its menu
// bank is bank 0 and plays, and it stacks the arcade page.
TEST_F(MenuExit, ReturnMakesTheFrontEndWithTheBankAtZero)
{
    for (const bool lost : {false, true})
    {
        CGameControl* race = RaceEntity() ? RaceEntity() : IdleRace();
        race->PlayerLost = lost;
        Data->Session = SRaceSession{};
        Data->Session.SingleRace = true;
        Data->Session.RaceType = RACE_STANDARD;
        CMenuControl* menu = LoadedMenu(true);
        ASSERT_EQ(g_MenuSoundBank, 0);
        // What the end-of-race page does before the leave.
        race->Exit();
        EXPECT_EQ(GetSoundManager()->BankCount, 0u);
        menu->raceRequested = true;
        EndEntity(menu);

        CMenuControl* frontEnd = MenuAt(ENTITY_KEY_MENU);
        ASSERT_NE(frontEnd, nullptr);
        EXPECT_FALSE(frontEnd->inRace);
        EXPECT_TRUE(frontEnd->returningFromRace);
        EXPECT_EQ(frontEnd->playerLost, lost);
        EXPECT_TRUE(frontEnd->loadingStarted);
        ASSERT_TRUE(WaitLoaded(frontEnd));
        EXPECT_EQ(g_MenuSoundBank, 0);
        PlayMenuSound(0x12340003);
        SSoundRecord* record = GetSoundManager()->GetSound(3);
        ASSERT_NE(record, nullptr);
        bool playing = false;
        record->Channel.IsPlaying(&playing);
        EXPECT_TRUE(playing);

        ASSERT_EQ(frontEnd->stackDepth, 2);
        EXPECT_EQ(frontEnd->pageStack[0], frontEnd->mainMenu);
        EXPECT_EQ(frontEnd->pageStack[1], frontEnd->arcadeMenu);
        EXPECT_EQ(frontEnd->arcadeMenu->pageMode, ARCADE_MODE_ARCADE);
        EXPECT_EQ(frontEnd->activeSlot, 0);
        EndEntity(frontEnd);
    }
}

// The key of the next entity taken by something else: the hand-over cannot
// happen, and the program stops with a message instead of showing nothing.
TEST_F(MenuExit, HandOverThatCannotHappenStopsWithAMessage)
{
    zvtest::FatalErrorsThrow throws;
    struct SRow
    {
        bool InRace;
        uint32_t TakenKey;
    };
    for (const SRow row : {SRow{false, ENTITY_KEY_GAMECONTROL}, SRow{true, ENTITY_KEY_MENU}})
    {
        auto* other = new CMenuControl(false, false, false);
        ASSERT_TRUE(GetKernel()->RegisterEntity(row.TakenKey, other));
        CMenuControl* menu = MakeMenu(row.InRace);
        menu->raceRequested = true;
        EXPECT_THROW(menu->Exit(), zvtest::FatalErrorThrown) << row.InRace;
        GetKernel()->Entities.RemoveValue(menu);
        delete menu;
        GetKernel()->Entities.RemoveValue(other);
        delete other;
    }
}

TEST(ResetStreakProgress, ClearsTheBlockWithoutGameData)
{
    CGameControl race;
    race.StreakRaceIndex = 4;
    race.StreakResults[3].FinishIndex = 2;
    race.StreakResults[3].PerfectDrifts = 7;
    ResetStreakProgress(race, nullptr);
    EXPECT_EQ(race.StreakRaceIndex, 0);
    EXPECT_EQ(race.StreakResults[3].FinishIndex, 0);
    EXPECT_EQ(race.StreakResults[3].PerfectDrifts, 0);
}

} // namespace
