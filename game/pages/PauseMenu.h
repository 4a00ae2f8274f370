#pragma once
#include <cstdint>

#include "game/data/StringTable.h"
#include "game/menu/MenuPage.h"

class CGameControl;

// What the pause page carries out once its leave has ended.
constexpr int32_t PAUSE_PENDING_RESTART = 0;
constexpr int32_t PAUSE_PENDING_RESUME = 1;
constexpr int32_t PAUSE_PENDING_QUIT = 3;
constexpr int32_t PAUSE_PENDING_NONE = -1;

// The in-race pause page, also the briefing of a licence test: resume,
// restart, the options page and quit, over the race's title and, in a career
// event, its objectives.
struct SPauseMenu : SMenuPage
{
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    // Item indices recorded by Enter.
    int32_t firstButton = -1; // CHAT or RESTART; RESUME, OPTIONS and QUIT follow
    int32_t afterBanner = -1;
    int32_t firstObjective = -1;
    int32_t firstChat = -1; // -1 offline
    int32_t pauseIcon = -1; // -1 in a licence race
    bool chatOpen = false;

private:
    void AppendButtons(bool online, bool briefing);
    void AppendRaceTitle(const CGameControl* race, float s, float dy);
    // The career event's two objectives at dy2 (the panel the end-of-race
    // page shows at its own place).
    void AppendPauseObjectives(float dy2);
    void AppendChatPanel();
    void Leave(int32_t action);
    void CarryOut(int32_t action);
    bool HandleButtons();

    char titleBuffer[288] = {};
    SStringEntry titleRecord = {};
    SStringEntry objectiveRecords[2] = {};
};

// The race entity, null when none is registered.
CGameControl* FindPageRace();
