#pragma once

class HGE_Animation;

// What the race asks of its in-race menu (the pause and end-of-race pages).
// The front end connects it; with none connected the race shows no menu and
// every call is skipped.
class IRaceMenus
{
public:
    // Makes the in-race menu, registers it under ENTITY_KEY_RACEMENU and runs
    // its Init and Start; false when it could not be made.
    virtual bool CreateRaceMenu() = 0;
    // Blocks until the menu's own loader has finished.
    virtual void WaitForRaceMenuLoader() = 0;
    // The pause page (mode 1, focus on slot 0).
    virtual void PushPausePage() = 0;
    virtual void PushEndOfRacePage() = 0;
    virtual void ClosePausePage() = 0;
    // The player asked to leave the race.
    virtual void RequestLeaveRace() = 0;
    // Starts the menu's splat animation.
    virtual void StartSplatAnimation() = 0;
    // The menu's blood-splat animation the race's display draws splats
    // with; null when the menu has none (no splats are drawn then).
    virtual HGE_Animation* GetSplatAnimation() { return nullptr; }

protected:
    ~IRaceMenus() = default;
};
