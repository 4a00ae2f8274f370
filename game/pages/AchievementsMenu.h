#pragma once
#include <cstddef>
#include <cstdint>

#include "game/data/StringTable.h"
#include "game/menu/MenuPage.h"

class CGameData;

constexpr int32_t ACHIEVEMENTS_TEXTS = 64;
constexpr size_t ACHIEVEMENTS_TEXT_SIZE = 128;
constexpr int32_t ACHIEVEMENTS_GLOW_MAX = 32;
constexpr int32_t ACHIEVEMENTS_CELLS = 9; // three rows of three
constexpr int32_t ACHIEVEMENTS_CELL_ITEMS = 4;
constexpr int32_t ACHIEVEMENT_LOCKED_FRAME = 70;
constexpr int32_t ACHIEVEMENTS_PAGE_MODE = 7;

// The player's record: the catalogue's achievements in a scrolling grid of
// three by three, the game progress and the statistics with the most-used
// car. The page only reads the game data. Its scroll row (the first row of
// three shown) is the base's pendingAction, the glow phase animTime2 and the
// grid's slide animTime3.
struct SAchievementsMenu : SMenuPage
{
    SAchievementsMenu();
    ~SAchievementsMenu() override;
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    HTEXTURE carPicture = 0;
    HGE_Animation* carSprite = nullptr;       // 160 x 80 of the picture
    HGE_Animation* carMirrorSprite = nullptr; // the same, mirrored vertically
    // Record k shows buffer k where the page formats its own text.
    char textBuffers[ACHIEVEMENTS_TEXTS][ACHIEVEMENTS_TEXT_SIZE] = {};
    SStringEntry textRecords[ACHIEVEMENTS_TEXTS] = {};
    int32_t glowItems[ACHIEVEMENTS_GLOW_MAX] = {};
    int32_t glowCount = 0;
    int32_t scrollItem = 0; // the scroll-up arrow; scroll down follows
    int32_t gridItem = 0;   // cell n's items start at gridItem + 4 n
    float leaveTime = 0.0f;

private:
    void Build(CGameData& data);
    void BuildCar(CGameData& data);
    void BuildNumbers(CGameData& data);
    void HandleInput(const CGameData& data, bool focused);
    void ShowCells(const CGameData& data);
    void FreeCar();
};
