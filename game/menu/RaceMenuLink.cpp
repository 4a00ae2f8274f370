/*
 * Gives the race a way to create the in-race menu, open and close its pages and ask it to leave.
 * Page and animation requests go through LoadedRaceMenu and do nothing while the menu is absent or
 * loading. Lock, Users and Closing coordinate teardown: a waiting thread counts itself in Users,
 * and ReleaseMenu marks the menu as closing, then waits for the count to reach zero.
 */
#include "game/menu/RaceMenuLink.h"

#include <thread>

#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"

namespace
{

CMenuControl* RegisteredRaceMenu()
{
    VMRKERNEL::CEntity* entity = GetKernel()->FindEntity(ENTITY_KEY_RACEMENU);
    // The type id is checked first because the static_cast below checks nothing.
    if (!entity || entity->GetTypeId() != MENU_CONTROL_TYPE_ID)
        return nullptr;
    return static_cast<CMenuControl*>(entity);
}

// A push onto an empty stack has no leaving page whose unload would hand
// the focus over: the pushed page (in slot 0) takes it here.
void PushInRacePage(SMenuPage* CMenuControl::*member)
{
    CMenuControl* menu = CRaceMenuLink::LoadedRaceMenu();
    if (!menu || !(menu->*member))
        return;
    // Read before the push, which changes the depth.
    const bool first = menu->stackDepth == 0;
    if (PushPage(menu, menu->*member, 1) && first)
        menu->activeSlot = 0;
}

} // namespace

CMenuControl* CRaceMenuLink::LoadedRaceMenu()
{
    CMenuControl* menu = RegisteredRaceMenu();
    // The acquire makes everything written before the matching release store of the flag visible
    // here.
    if (!menu || menu->loading.load(std::memory_order_acquire))
        return nullptr;
    return menu;
}

bool CRaceMenuLink::CreateRaceMenu()
{
    {
        std::lock_guard<std::mutex> lock(Lock);
        Closing = nullptr; // an earlier menu's end is over: it was removed
        // Holds ReleaseMenu back until registration and start are done.
        ++Users;
    }
    auto* menu = new CMenuControl(true, false, false);
    menu->GetClassName();
    const bool registered = GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, menu);
    // A failed registration leaves the menu with this function, which has to delete it.
    if (!registered)
        delete menu;
    else
    {
        menu->Init();
        menu->Start();
    }
    --Users;
    return registered;
}

void CRaceMenuLink::WaitForRaceMenuLoader()
{
    CMenuControl* menu = nullptr;
    {
        std::lock_guard<std::mutex> lock(Lock);
        // Lookup and count share one lock with the setting of Closing: either ReleaseMenu sees
        // this user, or this thread sees the menu closing and leaves.
        menu = RegisteredRaceMenu();
        if (!menu || menu == Closing)
            return;
        ++Users;
    }
    // Its worker was started from this thread; the menu's Exit joins it.
    while (menu->loading.load(std::memory_order_acquire) && menu->loadingStarted)
        std::this_thread::yield();
    --Users;
}

void CRaceMenuLink::ReleaseMenu(CMenuControl* menu)
{
    {
        std::lock_guard<std::mutex> lock(Lock);
        Closing = menu;
    }
    // Waits without the lock, so that late callers can get in, see Closing and return.
    while (Users.load() > 0)
        std::this_thread::yield();
}

void CRaceMenuLink::PushPausePage()
{
    PushInRacePage(&CMenuControl::pauseMenu);
}

void CRaceMenuLink::PushEndOfRacePage()
{
    PushInRacePage(&CMenuControl::endRaceMenu);
}

void CRaceMenuLink::ClosePausePage()
{
    CMenuControl* menu = LoadedRaceMenu();
    if (!menu || !menu->pauseMenu || !menu->pauseMenu->loaded)
        return;
    // Straight off the screen: the end-of-race page follows at once.
    menu->pauseMenu->Unload();
    // Popped only from the top of the stack, so that no other page is removed in its place.
    if (menu->stackDepth > 0 && menu->pageStack[menu->stackDepth - 1] == menu->pauseMenu)
        PopPage(menu);
}

void CRaceMenuLink::RequestLeaveRace()
{
    // Only sets the request; CMenuControl::Update leaves once the pages have stopped running.
    if (CMenuControl* menu = LoadedRaceMenu())
        menu->raceRequested = true;
}

void CRaceMenuLink::StartSplatAnimation()
{
    if (CMenuControl* menu = LoadedRaceMenu())
        if (menu->splatSprite)
            menu->splatSprite->Play();
}

HGE_Animation* CRaceMenuLink::GetSplatAnimation()
{
    CMenuControl* menu = LoadedRaceMenu();
    return menu ? menu->splatSprite : nullptr;
}

CRaceMenuLink* GetRaceMenuLink()
{
    static CRaceMenuLink link;
    return &link;
}
