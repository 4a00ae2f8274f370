#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "game/race/RaceMenus.h"

class CMenuControl;

// What the race asks of its menu, served by the in-race menu entity under
// ENTITY_KEY_RACEMENU. Every call finds that entity itself; without one (or
// while it loads) the calls do nothing.
class CRaceMenuLink final : public IRaceMenus
{
public:
    // From the race's loader thread: the in-race menu is registered (the
    // main thread inserts it), then its Init and Start run here.
    bool CreateRaceMenu() override;
    void WaitForRaceMenuLoader() override;
    void PushPausePage() override;
    void PushEndOfRacePage() override;
    void ClosePausePage() override;
    void RequestLeaveRace() override;
    void StartSplatAnimation() override;
    HGE_Animation* GetSplatAnimation() override;

    // The in-race menu once its loading is over; null before or without one.
    static CMenuControl* LoadedRaceMenu();

    // The in-race menu's Exit, first of all: waits until the race's loader
    // has done making it and no longer waits on it, and keeps later waits
    // off it (the kernel may end it at shutdown while the race loads).
    void ReleaseMenu(CMenuControl* menu);

private:
    std::mutex Lock;
    CMenuControl* Closing = nullptr; // the menu being ended
    std::atomic<int32_t> Users{0};   // loader calls under way on the menu
};

// The one link the menus connect to the race entity.
CRaceMenuLink* GetRaceMenuLink();
