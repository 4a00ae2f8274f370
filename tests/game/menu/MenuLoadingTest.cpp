// The menu entity's start: the first call and its worker (textures, sprite
// sets, the menu bank, group icons, pages in their order, the restack, the
// flags' order), and the restack's branches with stand-in pages.
#include "game/menu/MenuControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/HgeAnimation.h"
#include "game/data/CatalogueRecords.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/CareerEventMenu.h"
#include "game/menu/CareerGroupMenu.h"
#include "game/menu/CareerEventOverview.h"
#include "game/menu/GarageMenu.h"
#include "game/menu/MainMenu.h"
#include "game/menu/MenuRewards.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MessageBox.h"
#include "game/menu/TabBar.h"

#include "MenuLoadFixture.h"

namespace
{

using zvtest::FakeMenuNetwork;
using zvtest::SProbePage;

// Adds nothing to the shared fixture but a suite name of its own, and serves as the base of the
// restack fixtures further down.
class MenuLoading : public zvtest::MenuLoadFixture
{
};

// The factory notes the handshake as the worker finds it when it asks for
// its first page.
class WatchingFactory : public zvtest::StandInPageFactory
{
public:
    // Runs on the loading worker. It takes its notes before handing over to the base class, which
    // records the request and decides whether a page is made.
    SMenuPage* CreatePage(EMenuPage page, CMenuControl* control) override
    {
        // The base call below appends to Asked, so the list is empty only during the first request
        // and the notes are taken once.
        if (Asked.empty())
        {
            StageSeen = VELMOR::FindEngineRoot()->RenderStage;
            StartedSeen = control->loadingStarted;
            LoadingSeen = control->loading.load();
            BankSeen = g_MenuSoundBank;
            // Sleeping here holds the worker inside its first request, which gives a test time to
            // act while loading is still set. The default of 0 adds no delay.
            std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
        }
        return StandInPageFactory::CreatePage(page, control);
    }
    // These are written on the worker's thread; the test that compares them waits in WaitLoaded
    // first. BankSeen starts at -1 and the flags at false, so a factory that was never asked fails
    // the comparisons.
    uint32_t StageSeen = 0;
    bool StartedSeen = false, LoadingSeen = false;
    int32_t BankSeen = -1;
    int Delay = 0;
};

TEST_F(MenuLoading, FirstStartLoadsEverythingAndStacksTheMainMenu)
{
    WatchingFactory factory;
    // Two of the nine pages asked for get made and the rest come back null, so both outcomes are
    // covered by a single start.
    factory.Makes = {EMenuPage::Options, EMenuPage::OnlineMain};
    SetMenuPageFactory(&factory);
    CMenuControl* menu = MakeMenu(false);

    // Start returns with the worker launched. The flag, picture and alpha checked next belong to
    // this first call and are read before the wait.
    ASSERT_TRUE(menu->Start());
    EXPECT_TRUE(menu->loadingStarted);
    EXPECT_NE(menu->loadingPicture, 0u);
    EXPECT_EQ(menu->loadingAlpha, 0.0f);
    ASSERT_TRUE(WaitLoaded(menu));

    // The worker ran after the first call's flags and word.
    EXPECT_EQ(factory.StageSeen, VELMOR::RENDER_STAGE_LOADING);
    EXPECT_TRUE(factory.StartedSeen);
    EXPECT_TRUE(factory.LoadingSeen);
    // Bank 0 was already in place when the first page was asked for, so the sounds are loaded
    // ahead of the pages.
    EXPECT_EQ(factory.BankSeen, 0);
    // Read straight after loading was seen to clear, with no further wait. The worker therefore
    // has to put the render stage back before it clears the flag; the other order would make this
    // check fail at times.
    EXPECT_EQ(VELMOR::FindEngineRoot()->RenderStage, VELMOR::RENDER_STAGE_NORMAL);

    // Textures and the sets of the front end, none of the race's.
    const SMenuSprites& s = menu->sprites;
    // A texture handle of 0 means there is no texture, so each atlas has to have been found in the
    // linked sample folder.
    for (HTEXTURE tex : {s.menuAtlas1, s.carSelectionAtlas, s.menuAtlas2, s.logoTexture, s.multiAtlas0})
        EXPECT_NE(tex, 0u);
    EXPECT_TRUE(s.mpSpritesLoaded);
    EXPECT_NE(s.cursorSprite, nullptr);
    EXPECT_NE(s.highlightBarSprite, nullptr);
    EXPECT_NE(s.listRowSprites[4][9], nullptr);
    EXPECT_EQ(s.raceWideButtonSprite, nullptr);
    EXPECT_EQ(menu->splatSprite, nullptr);

    // The menu bank is bank 0 with its 26 sounds, 2D and not looping.
    EXPECT_EQ(g_MenuSoundBank, 0);
    CSoundManagerPC* sounds = GetSoundManager();
    // 26 is the fixture's MENU_BANK_SOUNDS. In bank 0 the sound numbers 0 to 25 serve directly as
    // the ids to look up.
    for (uint32_t n = 0; n < 26; ++n)
    {
        SSoundRecord* record = sounds->GetSound(n);
        ASSERT_NE(record, nullptr) << n;
        EXPECT_FALSE(record->Is3D);
        EXPECT_FALSE(record->Looping);
    }
    // One past the last sound gives null, which shows that the bank brought in no more than the
    // fixture wrote.
    EXPECT_EQ(sounds->GetSound(26), nullptr);

    // The pages above the menus asked for in creation order; the menu's own
    // made directly; those not built yet null.
    const std::vector<EMenuPage> order = {EMenuPage::ArcadeOnline,         EMenuPage::Options,
                                          EMenuPage::Leaderboards,         EMenuPage::Achievements,
                                          EMenuPage::OnlineMain,           EMenuPage::OnlineCardList,
                                          EMenuPage::OnlineChallengeLobby, EMenuPage::OnlineChallengesList,
                                          EMenuPage::OnlineArcadeList};
    // The whole list is compared, so an extra, missing or reordered request fails as well.
    EXPECT_EQ(factory.Asked, order);
    EXPECT_NE(dynamic_cast<SMainMenu*>(menu->mainMenu), nullptr);
    EXPECT_NE(dynamic_cast<SArcadeMenu*>(menu->arcadeMenu), nullptr);
    EXPECT_NE(dynamic_cast<SCareerEventOverviewMenu*>(menu->careerEventOverviewMenu), nullptr);
    EXPECT_NE(dynamic_cast<SGarageMenu*>(menu->garageMenu), nullptr);
    EXPECT_NE(dynamic_cast<SProbePage*>(menu->optionsMenu), nullptr);
    EXPECT_NE(dynamic_cast<SProbePage*>(menu->onlineMainMenu), nullptr);
    EXPECT_NE(dynamic_cast<SCareerGroupMenu*>(menu->careerGroupMenu), nullptr);
    auto* events = dynamic_cast<SCareerEventMenu*>(menu->careerEventMenu);
    // The event page is dereferenced below, so a null here has to end the test.
    ASSERT_NE(events, nullptr);
    // The payment's money flash is the event page's.
    EXPECT_EQ(menu->moneyCountUpTimer, &events->moneyFlash);
    // Null for two different reasons: leaderboards and the online arcade page were asked for but
    // not made, while the end-of-race, pause and replay pages are never requested by the front
    // end.
    for (SMenuPage* none : {menu->leaderboardsMenu,
                            menu->arcadeOnlineMenu, menu->endRaceMenu, menu->pauseMenu, menu->replayMenu})
        EXPECT_EQ(none, nullptr);
    ASSERT_NE(menu->messageBox, nullptr);
    EXPECT_EQ(menu->displaySlots[MENU_BOX_SLOT], menu->messageBox);
    EXPECT_EQ(menu->mainMenu->owner, menu);

    ASSERT_EQ(menu->stackDepth, 1);
    EXPECT_EQ(menu->pageStack[0], menu->mainMenu);
    EXPECT_EQ(menu->displaySlots[0], menu->mainMenu);
    // MakeMenu left activeSlot at 1; stacking the main menu moves it to slot 0, where that page is
    // displayed.
    EXPECT_EQ(menu->activeSlot, 0);
    // The factory is a local of this test, so the global pointer goes back to the fixture's before
    // the local is destroyed.
    SetMenuPageFactory(&Factory);
}

TEST_F(MenuLoading, InRaceLoadsItsPagesAndStacksNone)
{
    // Replay is left out on purpose: it is asked for all the same, and its pointer has to stay
    // null.
    Factory.Makes = {EMenuPage::EndRace, EMenuPage::Pause, EMenuPage::Options};
    CMenuControl* menu = MakeMenu(true);
    ASSERT_TRUE(menu->Start());
    EXPECT_EQ(menu->loadingPicture, 0u); // the race shows its own
    ASSERT_TRUE(WaitLoaded(menu));

    const std::vector<EMenuPage> order = {EMenuPage::EndRace, EMenuPage::Pause, EMenuPage::Replay,
                                          EMenuPage::Options};
    EXPECT_EQ(Factory.Asked, order);
    EXPECT_NE(menu->endRaceMenu, nullptr);
    EXPECT_NE(menu->pauseMenu, nullptr);
    EXPECT_EQ(menu->replayMenu, nullptr);
    EXPECT_NE(menu->optionsMenu, nullptr);
    EXPECT_EQ(menu->mainMenu, nullptr);
    EXPECT_EQ(menu->arcadeMenu, nullptr);
    ASSERT_NE(menu->messageBox, nullptr);
    EXPECT_EQ(menu->displaySlots[MENU_BOX_SLOT], menu->messageBox);
    // With nothing stacked, the depth stays 0 and activeSlot keeps the 1 that MakeMenu gave it,
    // unlike the front end, which ends at 0.
    EXPECT_EQ(menu->stackDepth, 0);
    EXPECT_EQ(menu->activeSlot, 1);

    // The reverse of the front end's checks: the wide race button and the splat exist, the
    // highlight bar and list rows do not, and the cursor is common to both.
    EXPECT_NE(menu->sprites.raceWideButtonSprite, nullptr);
    EXPECT_NE(menu->sprites.cursorSprite, nullptr);
    EXPECT_EQ(menu->sprites.highlightBarSprite, nullptr);
    EXPECT_EQ(menu->sprites.listRowSprites[0][0], nullptr);
    ASSERT_NE(menu->splatSprite, nullptr);
    EXPECT_EQ(menu->splatSprite->Frames, 10);
    EXPECT_EQ(menu->splatSprite->HotX, 32.0f);
    EXPECT_EQ(g_MenuSoundBank, 0);
}

// The group icons follow the profile's group progress in map order.
TEST_F(MenuLoading, GroupIconsFromTheProfilesGroups)
{
    // The catalogue and profile have to be in place before Start, because the worker takes the
    // number of icons from groupProgress while it loads.
    Data->Catalogue.LoadCatalogue(0);
    Data->LoadProfile();
    const uint32_t groups = Data->Profile.groupProgress.GetCount();
    // With no groups the loop below would only confirm missing icons, so at least one is required.
    ASSERT_GT(groups, 0u);
    CMenuControl* menu = MakeMenu(false);
    menu->Start();
    ASSERT_TRUE(WaitLoaded(menu));
    for (uint32_t i = 0; i < MENU_GROUP_ICONS; ++i)
    {
        // With two groups, for example, icons 0 and 1 exist in both sizes and each later index up
        // to MENU_GROUP_ICONS stays null.
        const bool present = i < groups;
        EXPECT_EQ(menu->sprites.groupIconSprites[i] != nullptr, present) << i;
        EXPECT_EQ(menu->sprites.groupIconSmallSprites[i] != nullptr, present) << i;
        if (present)
        {
            EXPECT_EQ(menu->sprites.groupIconSprites[i]->Frames, 3);
            EXPECT_EQ(menu->sprites.groupIconSprites[i]->Width, 144.0f);
        }
    }
}

// Exit while the worker is still loading (the program shut down at once)
// waits for it before anything it writes goes: no crash, nothing left.
TEST_F(MenuLoading, ExitWhileLoadingJoinsTheWorker)
{
    WatchingFactory factory;
    // The worker sleeps for 100 ms in its first page request, so the Exit below comes while it
    // still has pages to make.
    factory.Delay = 100;
    factory.Makes = {EMenuPage::Options};
    SetMenuPageFactory(&factory);
    CMenuControl* menu = MakeMenu(false);
    menu->Start();
    // Makes sure that the case is really being tested: had the worker finished already, the Exit
    // would have nothing to wait for.
    ASSERT_TRUE(menu->loading.load());
    // EndEntity calls Exit and then deletes the menu. The worker writes into that object and calls
    // the local factory, so Exit may return only once the worker has ended.
    EndEntity(menu);
    EXPECT_EQ(factory.Asked.size(), 9u); // the worker ran to its end
    // The menu bank was loaded before the page requests, so Exit has to release it too and set its
    // number back to -1.
    EXPECT_EQ(GetSoundManager()->BankCount, 0u);
    EXPECT_EQ(g_MenuSoundBank, -1);
    SetMenuPageFactory(&Factory);
}

// ---- The restack, with stand-in pages on a front end made as returning.

struct SRestackCase
{
    // Also becomes the test's name suffix, so it may hold only letters, digits and underscores and
    // must be unique. The test body compares it with "program_start" to tell a first start from a
    // return.
    const char* Name;
    // Applied to a freshly reset session, so a row sets only the fields that matter to it.
    std::function<void(SRaceSession&)> Session;
    bool PlayerLost;
    bool AllPages; // career and online pages there
    // Page names from the bottom of the stack to the top, separated by spaces as StackNames joins
    // them.
    const char* Stack;
    const char* Entered; // each push's Enter mode, in order
    int32_t ArcadeMode;  // -1: not checked
    // The CareerEndState expected after the restack; the rows that leave the field alone expect
    // -1.
    int32_t CareerEndAfter;
};

// At file scope so that CareerEvent, which receives nothing but the session, can point to them.
// They outlive each test, so a test has to reset whatever it relies on.
SEventInfo g_Event{};
SEventProgress g_EventProgress{};

// Puts the session in a career event. The caller still has to link g_EventProgress.event to
// g_Event. Its signature matches SRestackCase::Session, so rows can name it directly.
void CareerEvent(SRaceSession& s)
{
    s.Event = true;
    s.CurrentEvent = &g_EventProgress;
}

class MenuRestack : public MenuLoading, public ::testing::WithParamInterface<SRestackCase>
{
protected:
    // The menu gets a raw pointer while Pages keeps ownership. Each page is a separate heap
    // object, so the pointers stay valid when the vector grows.
    void Stand(SMenuPage*& page, const char* name)
    {
        Pages.push_back(std::make_unique<SProbePage>(&Journal, name));
        page = Pages.back().get();
    }
    // Without all, the career and online pointers stay null, which is how a row tests a restack
    // whose pages do not exist.
    void StandAll(CMenuControl* menu, bool all)
    {
        Stand(menu->mainMenu, "main");
        Stand(menu->arcadeMenu, "arcade");
        Stand(menu->optionsMenu, "options");
        if (!all)
            return;
        Stand(menu->careerGroupMenu, "group");
        Stand(menu->careerEventMenu, "event");
        Stand(menu->careerEventOverviewMenu, "overview");
        Stand(menu->onlineMainMenu, "hub");
        Stand(menu->onlineArcadeList, "lobbies");
        Stand(menu->arcadeOnlineMenu, "room");
    }
    // The pages belong to the test: off the menu before its Exit.
    void Unhook(CMenuControl* menu)
    {
        // This list has to match the one in StandAll. A page hooked there but not cleared here
        // would be deleted by the menu and again by Pages.
        for (SMenuPage** page :
             {&menu->mainMenu, &menu->arcadeMenu, &menu->optionsMenu, &menu->careerGroupMenu,
              &menu->careerEventMenu, &menu->careerEventOverviewMenu, &menu->onlineMainMenu,
              &menu->onlineArcadeList, &menu->arcadeOnlineMenu})
            *page = nullptr;
    }
    // Joins the shared journal in call order, for example "main:enter0 arcade:enter1": mode 0 for
    // a page that gets covered, 1 for the one left on top.
    std::string Entered() const
    {
        std::string all;
        for (const std::string& entry : Journal)
            all += (all.empty() ? "" : " ") + entry;
        return all;
    }

    std::vector<std::string> Journal;
    // Freed with the fixture object, which is after TearDown has removed the entities.
    std::vector<std::unique_ptr<SProbePage>> Pages;
};

TEST_P(MenuRestack, StackByWhereThePlayerCameFrom)
{
    const SRestackCase& c = GetParam();
    // The globals still hold what an earlier row left, so they are cleared and linked again before
    // the row's own setup runs.
    g_Event = SEventInfo{};
    g_EventProgress = SEventProgress{};
    g_EventProgress.event = &g_Event;
    SRaceSession& session = Data->Session;
    session = SRaceSession{};
    SGarageEntry car;
    // The session starts with a car selected, so that the later check for null proves the restack
    // cleared it.
    session.SelectedCar = &car;
    c.Session(session);
    const bool returning = std::strcmp(c.Name, "program_start") != 0;
    CMenuControl* menu = MakeMenu(false, returning, c.PlayerLost);
    StandAll(menu, c.AllPages);

    // Called directly on the test's thread: Start is never run here, so there is no worker and no
    // waiting.
    menu->RestackPages();
    EXPECT_EQ(StackNames(*menu), c.Stack);
    EXPECT_EQ(Entered(), c.Entered);
    if (c.ArcadeMode >= 0)
        EXPECT_EQ(menu->arcadeMenu->pageMode, c.ArcadeMode);
    EXPECT_EQ(session.CareerEndState, c.CareerEndAfter);
    // Only an offline return is required to drop the selected car; for a program start or an
    // online return nothing is checked.
    if (returning && !session.Online)
        EXPECT_EQ(session.SelectedCar, nullptr);
    if (std::string(c.Stack).find("overview") != std::string::npos)
        EXPECT_EQ(menu->careerEventOverviewMenu->pageFlags, 8);
    Unhook(menu);
}

// The mode is settled before a missing page is noticed: in career_pages_missing the main menu is
// entered with 0 as if covered, although the pushes above it add nothing and it ends up alone.
const SRestackCase RESTACK_CASES[] = {
    {"program_start", [](SRaceSession&) {}, false, true, "main", "main:enter1", -1, -1},
    {"arcade_race", [](SRaceSession& s) { s.SingleRace = true; }, false, false, "main arcade",
     "main:enter0 arcade:enter1", ARCADE_MODE_ARCADE, -1},
    {"time_trial",
     [](SRaceSession& s)
     {
         s.SingleRace = true;
         s.RaceType = RACE_TIMETRIAL;
     },
     false, false, "main arcade", "main:enter0 arcade:enter1", ARCADE_MODE_TIME_TRIAL, -1},
    {"credits_from_options",
     [](SRaceSession& s)
     {
         // The credits run as a single race too; the race type is what leads back to the options
         // instead of the arcade page.
         s.SingleRace = true;
         s.RaceType = RACE_CREDITS;
     },
     false, false, "main options", "main:enter0 options:enter1", -1, -1},
    {"credits_after_the_end_box",
     [](SRaceSession& s)
     {
         // The same credits race, but a CareerEndState of 2 leads to the main menu alone and is
         // moved on to 3.
         s.SingleRace = true;
         s.RaceType = RACE_CREDITS;
         s.CareerEndState = 2;
     },
     false, false, "main", "main:enter1", -1, 3},
    {"career_completed",
     [](SRaceSession& s)
     {
         // A CareerEndState of 1 outranks the career event: neither the group nor the event page
         // is stacked, and the state stays 1.
         CareerEvent(s);
         s.CareerEndState = 1;
     },
     false, true, "main", "main:enter1", -1, 1},
    {"career_group_reward",
     [](SRaceSession& s)
     {
         // This row is also marked as lost, yet no overview is stacked: a pending group unlock
         // takes precedence over the loss.
         CareerEvent(s);
         s.GroupUnlocked = 2;
     },
     true, true, "main group event", "main:enter0 group:enter0 event:enter1", -1, -1},
    {"career_won", CareerEvent, false, true, "main group event", "main:enter0 group:enter0 event:enter1", -1,
     -1},
    {"career_lost", CareerEvent, true, true, "main group event overview",
     "main:enter0 group:enter0 event:enter0 overview:enter1", -1, -1},
    // The career pages come later: their entries push nothing.
    {"career_pages_missing", CareerEvent, true, false, "main", "main:enter0", -1, -1},
    {"online_without_network",
     [](SRaceSession& s)
     {
         // Online outranks SingleRace, so the arcade page is not chosen. The fixture has set the
         // network to null, which leaves no room to return to, only the hub.
         s.Online = true;
         s.SingleRace = true;
     },
     false, true, "main hub", "main:enter0 hub:enter1", -1, -1},
};

// The generator uses each row's Name as the suffix, so a failure reads as, say,
// Rows/MenuRestack.StackByWhereThePlayerCameFrom/time_trial.
INSTANTIATE_TEST_SUITE_P(Rows, MenuRestack, ::testing::ValuesIn(RESTACK_CASES),
                         [](const ::testing::TestParamInfo<SRestackCase>& info) { return info.param.Name; });

// A suite of its own for plain TEST_F cases. It inherits the parameter interface but has no
// parameters, so its tests must not call GetParam.
class MenuRestackOnline : public MenuRestack
{
};

// Back into the same quick room: countdown and ready state reset, the
// others awaited again, the lobby list, the arcade page in online mode and
// the room on top.
TEST_F(MenuRestackOnline, QuickRoomGoesBackIntoTheRoom)
{
    // The fake starts out running, in a room and with a local user, which is the state this case
    // needs.
    FakeMenuNetwork network;
    SetMenuNetwork(&network);
    Data->Session.Online = true;
    // Starts at a nonzero value so that the reset to 0 checked below can be seen.
    network.Words[4] = 1;
    CMenuControl* menu = MakeMenu(false, true, false);
    StandAll(menu, true);
    menu->RestackPages();
    EXPECT_EQ(StackNames(*menu), "main lobbies arcade room");
    EXPECT_EQ(Entered(), "main:enter0 lobbies:enter0 arcade:enter0 room:enter1");
    // The order counts here: the countdown word is written first, the ready event is cleared both
    // before and after the wait is set up, and word 4 comes last.
    const std::vector<std::string> calls = {"word5", "ready0=0", "wait0", "ready0=0", "word4"};
    EXPECT_EQ(network.Calls, calls);
    float countdown = 0.0f;
    // The user words are plain 32-bit integers, and word 5 carries the bits of a float. Copying
    // the bytes recovers it: 60.0f is stored as 0x42700000.
    std::memcpy(&countdown, &network.Words[5], sizeof countdown);
    EXPECT_EQ(countdown, 60.0f);
    EXPECT_EQ(network.Words[4], 0u);
    EXPECT_EQ(menu->arcadeMenu->pageMode, ARCADE_MODE_ONLINE);
    EXPECT_EQ(menu->arcadeMenu->pageFlags, 16);
    Unhook(menu);
}

// A challenge leaves its room; a quick room lost during the race (no
// session, or no room) is treated the same: the network shut down, the hub.
TEST_F(MenuRestackOnline, ChallengeOrLostRoomLeadsToTheHub)
{
    struct SRow
    {
        bool Event, Running, InRoom;
    };
    // In order: a challenge whose room is still there, a network no longer running, and a running
    // network without a room.
    for (const SRow row : {SRow{true, true, true}, SRow{false, false, false}, SRow{false, true, false}})
    {
        // A new fake for each row, so that Calls holds this row's shutdown and nothing from the
        // one before.
        FakeMenuNetwork network;
        network.Running = row.Running;
        network.InRoom = row.InRoom;
        SetMenuNetwork(&network);
        Data->Session = SRaceSession{};
        Data->Session.Online = true;
        Data->Session.Event = row.Event;
        Journal.clear();
        // Created without registering it in the kernel, so each row can delete its own menu
        // directly instead of going through EndEntity.
        auto* menu = new CMenuControl(false, true, false);
        StandAll(menu, true);
        menu->RestackPages();
        EXPECT_EQ(StackNames(*menu), "main hub") << row.Event << row.Running << row.InRoom;
        EXPECT_EQ(network.Calls, std::vector<std::string>{"shutdown"});
        Unhook(menu);
        delete menu;
        // The fake goes out of scope with this iteration, so the global pointer must not keep its
        // address.
        SetMenuNetwork(nullptr);
    }
}

// An event that lent its car (a negative restriction) takes it back from
// the garage when the player returns.
TEST_F(MenuRestackOnline, LentCarLeavesTheGarage)
{
    Data->Catalogue.LoadCatalogue(0);
    const SCarInfo* car = Data->Catalogue.FindCar("Sparrow");
    ASSERT_NE(car, nullptr);
    Data->ProfileManager.AddCarToGarage(car->Index, true, false);
    // Confirms the car is in the garage first; otherwise its absence at the end would prove
    // nothing.
    ASSERT_NE(Data->ProfileManager.FindGarageEntry(car->Index), nullptr);
    g_Event = SEventInfo{};
    // The restriction is the negated car index: a car with index 7 would be written as -7.
    g_Event.CarRestriction = -car->Index;
    g_EventProgress.event = &g_Event;
    CareerEvent(Data->Session);
    CMenuControl* menu = MakeMenu(false, true, false);
    StandAll(menu, true);
    menu->RestackPages();
    EXPECT_EQ(Data->ProfileManager.FindGarageEntry(car->Index), nullptr);
    EXPECT_EQ(StackNames(*menu), "main group event");
    Unhook(menu);
}

// ---- The career rows with the career pages themselves on the sample's
// career (the event overview a stand-in).

class MenuRestackCareer : public MenuLoading
{
protected:
    void SetUp() override
    {
        // The base has to run first, since it creates Data and the kernel that the lines below
        // use.
        MenuLoading::SetUp();
        Data->Catalogue.LoadCatalogue(0);
        Data->LoadProfile();
        // Two groups are needed because the group reward test unlocks and pulses the group at
        // index 1.
        ASSERT_GE(Data->Profile.groupProgress.GetCount(), 2u);
        const SGroupInfo* group = Data->Profile.groupProgress.ValueAtAs<SGroupProgress>(0)->group;
        ASSERT_NE(group, nullptr);
        // Index 0 matches the group fetched above, so the current event belongs to the group whose
        // event list the restack opens.
        Data->Profile.block.currentGroup = 0;
        SRaceSession& s = Data->Session;
        s = SRaceSession{};
        s.Event = true;
        // Event progress is looked up by event id. Taking the group's first event is what makes
        // the first row the expected focus later.
        s.CurrentEvent = Data->Profile.eventProgress.FindAs<SEventProgress>(group->EventIds[0]);
        ASSERT_NE(s.CurrentEvent, nullptr);
    }
    // A front end back from the race with the pages its start makes, restacked.
    CMenuControl* Restack(bool lost)
    {
        CMenuControl* menu = MakeMenu(false, true, lost);
        // Allocated with new because the menu owns these pages and deletes them on its exit,
        // unlike the pages of MenuRestack, which have to be unhooked.
        menu->mainMenu = new SMainMenu;
        menu->careerGroupMenu = Group = new SCareerGroupMenu;
        menu->careerEventMenu = Events = new SCareerEventMenu;
        // Linked by hand because Start is not run here; the bonus reward reaches the event page's
        // flash through this pointer.
        menu->moneyCountUpTimer = &Events->moneyFlash;
        menu->careerEventOverviewMenu = Overview = new SProbePage(nullptr, "overview");
        auto* box = new SMessageBox;
        menu->messageBox = box;
        menu->displaySlots[MENU_BOX_SLOT] = box;
        menu->RestackPages();
        // MakeMenu leaves activeSlot at 1. Setting it to 0 gives the state in which a completed
        // front-end start leaves the menu.
        menu->activeSlot = 0;
        return menu;
    }
    void End(CMenuControl* menu) { EndEntity(menu); }
    // These point into the menu made by the latest Restack. They dangle once End has deleted it,
    // until the next Restack fills them again.
    SCareerGroupMenu* Group = nullptr;
    SCareerEventMenu* Events = nullptr;
    SProbePage* Overview = nullptr;
};

TEST_F(MenuRestackCareer, CareerEndGoesToTheMainMenu)
{
    Data->Session.CareerEndState = 1;
    CMenuControl* menu = Restack(false);
    ASSERT_EQ(menu->stackDepth, 1);
    EXPECT_EQ(menu->pageStack[0], menu->mainMenu);
    EXPECT_TRUE(menu->mainMenu->loaded);
    End(menu);
}

TEST_F(MenuRestackCareer, WonShowsTheEventListAndLostTheOverviewOverIt)
{
    // Both outcomes run in one test, each with a menu of its own, so the first has to be ended
    // before the second can register under the same key.
    for (const bool lost : {false, true})
    {
        SCOPED_TRACE(lost);
        CMenuControl* menu = Restack(lost);
        ASSERT_EQ(menu->stackDepth, lost ? 4 : 3);
        EXPECT_EQ(menu->pageStack[0], menu->mainMenu);
        EXPECT_EQ(menu->pageStack[1], Group);
        EXPECT_EQ(menu->pageStack[2], Events);
        // Only the page on top is built. The group page is always covered here, and the event list
        // is loaded only when no overview lies over it.
        EXPECT_FALSE(Group->loaded);
        EXPECT_EQ(Events->loaded, !lost);
        // Holds in the lost case too: the tab's name is set even when the event list is covered
        // and not loaded.
        EXPECT_STREQ(Events->tabName->Text,
                     Data->Profile.groupProgress.ValueAtAs<SGroupProgress>(0)->group->GroupName);
        if (lost)
        {
            EXPECT_EQ(menu->pageStack[3], Overview);
            EXPECT_TRUE(Overview->loaded);
            EXPECT_EQ(Overview->pageFlags, 8);
        }
        else
        {
            // The current event's row has the focus.
            EXPECT_EQ(Events->focusedItem, CAREER_EVENT_FIRST_ROW_ITEM);
            EXPECT_TRUE(Events->items[CAREER_EVENT_FIRST_ROW_ITEM].visible);
        }
        End(menu);
    }
}

TEST_F(MenuRestackCareer, GroupRewardOverTheEventListPopsToThePulsingGroupPage)
{
    // Group index 1 is the second group in the profile's order, not the current one, so the pulse
    // cannot be mistaken for the current group.
    Data->Session.GroupUnlocked = 1;
    CMenuControl* menu = Restack(false);
    ASSERT_EQ(menu->stackDepth, 3);
    EXPECT_TRUE(Events->loaded);
    ASSERT_TRUE(ShowPendingReward(menu, *Data));
    // The box may already be showing or still be waiting its turn; either means the reward was
    // handed over.
    EXPECT_TRUE(menu->messageBoxOpen || menu->messageBoxWaiting);
    EXPECT_EQ(menu->messageBoxCallback, &GroupCompleteCallback);
    EXPECT_EQ(menu->messageBoxCallbackArg, Events);
    // Adding GROUP_UNLOCK_SHOWN marks the reward as shown while keeping the group index, so the
    // group page can still tell which icon to pulse.
    EXPECT_EQ(Data->Session.GroupUnlocked, GROUP_UNLOCK_SHOWN + 1);

    // Calls the stored callback directly in place of the player's OK. It pops the event list,
    // taking the depth from 3 to 2, and the group page beneath gets loaded.
    menu->messageBoxCallback(MESSAGE_BOX_OK, menu->messageBoxCallbackArg);
    EXPECT_EQ(menu->stackDepth, 2);
    EXPECT_TRUE(Events->leaving);
    EXPECT_TRUE(Group->loaded);
    EXPECT_EQ(Group->pulseGroup, 1);
    // Once: after its unload the page built again does not pulse.
    Group->Unload();
    // Unloading the group page clears the marker, which is why the Enter below finds no group and
    // leaves pulseGroup at -1.
    EXPECT_EQ(Data->Session.GroupUnlocked, -1);
    Group->Enter(1);
    EXPECT_EQ(Group->pulseGroup, -1);
    End(menu);
}

TEST_F(MenuRestackCareer, SecondaryBonusFlashesTheEventPagesMoney)
{
    // Set before the restack, yet the flash is still 0 afterwards: it is ShowPendingReward that
    // starts it, not entering the page.
    Data->Session.SecondarySetMarker = 0;
    CMenuControl* menu = Restack(false);
    ASSERT_TRUE(Events->loaded);
    EXPECT_EQ(Events->moneyFlash, 0.0f);
    ASSERT_TRUE(ShowPendingReward(menu, *Data));
    EXPECT_EQ(Events->moneyFlash, 1.0f);
    // The exit deletes the page: nothing points at its flash any more.
    ASSERT_TRUE(menu->Exit());
    EXPECT_EQ(menu->moneyCountUpTimer, nullptr);
    // EndEntity calls Exit a second time on this menu, so Exit has to cope with pages that are
    // already gone.
    End(menu);
}

} // namespace
