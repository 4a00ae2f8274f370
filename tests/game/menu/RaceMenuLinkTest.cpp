// The race's calls into its menu: the in-race menu made from the race's
// loader thread and awaited, its pause and end-of-race pages pushed and
// closed, the leave request, the splat animation; nothing without a menu.
#include "game/menu/RaceMenuLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/HgeAnimation.h"

#include "MenuLoadFixture.h"

namespace
{

using zvtest::SProbePage;

class RaceMenuLink : public zvtest::MenuLoadFixture
{
protected:
    // An in-race menu done loading, with stand-in pause and end pages.
    CMenuControl* LoadedRaceMenu()
    {
        CMenuControl* menu = MakeMenu(true);
        menu->pauseMenu = new SProbePage(&Journal, "pause");
        menu->endRaceMenu = new SProbePage(&Journal, "end");
        menu->loading = false;
        return menu;
    }
    std::vector<std::string> Journal;
};

// From another thread, as the race's loader calls: the menu is registered
// through the main thread, started, and awaited until its loading is over.
TEST_F(RaceMenuLink, CreatedFromTheLoaderThreadAndAwaited)
{
    Factory.Makes = {EMenuPage::Pause};
    std::atomic<bool> done{false}, created{false}, loadedOnReturn{false};
    std::thread loader(
        [&]
        {
            created = GetRaceMenuLink()->CreateRaceMenu();
            GetRaceMenuLink()->WaitForRaceMenuLoader();
            loadedOnReturn = CRaceMenuLink::LoadedRaceMenu() != nullptr;
            done = true;
        });
    const bool finished = ServeUntil([&] { return done.load(); });
    loader.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(created);
    EXPECT_TRUE(loadedOnReturn);
    auto* menu = dynamic_cast<CMenuControl*>(GetKernel()->FindEntity(ENTITY_KEY_RACEMENU));
    ASSERT_NE(menu, nullptr);
    menu->initialised = true; // Init's flag, so the teardown's Exit frees it
    EXPECT_TRUE(menu->inRace);
    EXPECT_FALSE(menu->returningFromRace);
    EXPECT_TRUE(menu->loadingStarted);
    EXPECT_NE(menu->pauseMenu, nullptr);
    EXPECT_EQ(GetRaceMenuLink()->GetSplatAnimation(), menu->splatSprite);

    // The key is taken: a second menu is refused and not kept.
    EXPECT_FALSE(GetRaceMenuLink()->CreateRaceMenu());
    EXPECT_EQ(GetKernel()->FindEntity(ENTITY_KEY_RACEMENU), menu);
}

// The kernel ends the in-race menu (a shutdown) right after it let the
// loader's registration in: the menu's exit waits for the loader's Init,
// Start and wait to be done with it, and the wait then does not touch it.
TEST_F(RaceMenuLink, EndedWhileTheLoaderStillMakesIt)
{
    std::atomic<bool> done{false};
    std::thread loader(
        [&]
        {
            GetRaceMenuLink()->CreateRaceMenu();
            GetRaceMenuLink()->WaitForRaceMenuLoader();
            done = true;
        });
    ASSERT_TRUE(ServeUntil([] { return GetKernel()->HasPendingRegistrations(); }));
    GetKernel()->ServiceEntityRegistrations();
    auto* menu = dynamic_cast<CMenuControl*>(GetKernel()->FindEntity(ENTITY_KEY_RACEMENU));
    ASSERT_NE(menu, nullptr);
    menu->initialised = true; // Init's flag, so the exit frees what it loaded
    EndEntity(menu);
    loader.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(GetKernel()->FindEntity(ENTITY_KEY_RACEMENU), nullptr);
}

// Without an in-race menu, or while it loads, every call does nothing.
TEST_F(RaceMenuLink, NothingWithoutALoadedMenu)
{
    CRaceMenuLink* link = GetRaceMenuLink();
    for (const bool registered : {false, true})
    {
        CMenuControl* menu = registered ? MakeMenu(true) : nullptr; // still loading
        if (menu)
            menu->pauseMenu = new SProbePage(&Journal, "pause");
        link->WaitForRaceMenuLoader(); // a menu that never started is not awaited
        link->PushPausePage();
        link->PushEndOfRacePage();
        link->ClosePausePage();
        link->RequestLeaveRace();
        link->StartSplatAnimation();
        EXPECT_EQ(link->GetSplatAnimation(), nullptr);
        if (menu)
        {
            EXPECT_EQ(menu->stackDepth, 0);
            EXPECT_FALSE(menu->raceRequested);
        }
    }
    EXPECT_TRUE(Journal.empty());
}

// The pause page pushed onto the empty stack takes the focus; closed for
// the end-of-race page at an online finish, which then takes it in turn.
TEST_F(RaceMenuLink, PausePageThenTheEndOfRacePage)
{
    CMenuControl* menu = LoadedRaceMenu();
    CRaceMenuLink* link = GetRaceMenuLink();
    link->PushPausePage();
    ASSERT_EQ(menu->stackDepth, 1);
    EXPECT_EQ(menu->pageStack[0], menu->pauseMenu);
    EXPECT_EQ(menu->displaySlots[0], menu->pauseMenu);
    EXPECT_EQ(menu->activeSlot, 0);
    EXPECT_TRUE(menu->pauseMenu->loaded);

    link->ClosePausePage();
    EXPECT_FALSE(menu->pauseMenu->loaded);
    EXPECT_EQ(menu->stackDepth, 0);
    EXPECT_EQ(menu->displaySlots[0], nullptr);

    link->PushEndOfRacePage();
    ASSERT_EQ(menu->stackDepth, 1);
    EXPECT_EQ(menu->pageStack[0], menu->endRaceMenu);
    EXPECT_EQ(menu->displaySlots[0], menu->endRaceMenu);
    EXPECT_EQ(menu->activeSlot, 0);
    const std::vector<std::string> calls = {"pause:enter1", "pause:unload", "end:enter1"};
    EXPECT_EQ(Journal, calls);

    // A close with no pause page open leaves the end page alone.
    link->ClosePausePage();
    EXPECT_EQ(menu->stackDepth, 1);
    EXPECT_TRUE(menu->endRaceMenu->loaded);
}

// Pages not built yet (null) are not pushed.
TEST_F(RaceMenuLink, MissingPagesAreNotPushed)
{
    CMenuControl* menu = MakeMenu(true);
    menu->loading = false;
    GetRaceMenuLink()->PushPausePage();
    GetRaceMenuLink()->PushEndOfRacePage();
    EXPECT_EQ(menu->stackDepth, 0);
    EXPECT_EQ(menu->activeSlot, 1);
}

TEST_F(RaceMenuLink, LeaveRequestAndSplats)
{
    CMenuControl* menu = MakeMenu(true);
    menu->Start();
    ASSERT_TRUE(WaitLoaded(menu));
    CRaceMenuLink* link = GetRaceMenuLink();
    link->RequestLeaveRace();
    EXPECT_TRUE(menu->raceRequested);
    menu->raceRequested = false; // the teardown's exit is a shutdown

    HGE_Animation* splat = link->GetSplatAnimation();
    ASSERT_NE(splat, nullptr);
    EXPECT_EQ(splat, menu->splatSprite);
    EXPECT_EQ(splat->Frames, 10);
    EXPECT_EQ(splat->Width, 64.0f);
    EXPECT_EQ(splat->Height, 64.0f);
    EXPECT_EQ(splat->HotY, 32.0f);
    EXPECT_NE(splat->ImageWidth, 0); // on the online atlas
    link->StartSplatAnimation();
    EXPECT_TRUE(splat->Playing);
}

} // namespace
