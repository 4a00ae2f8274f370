#pragma once
#include <cstdint>

#include "game/menu/MenuPage.h"

class CGameData;
struct SGroupProgress;

// Items of the career group page, in the order Enter makes them.
constexpr int32_t CAREER_GROUP_BACK_ITEM = 0;
constexpr int32_t CAREER_GROUP_MONEY_ITEM = 1;
constexpr int32_t CAREER_GROUP_FIRST_TILE = 8; // after the ornaments, the title bar and the lower panel
constexpr int32_t CAREER_GROUP_COLUMNS = 6;
constexpr int32_t CAREER_GROUP_COLUMN_ITEMS = 13;
constexpr int32_t CAREER_GROUP_PULSE_OVERLAYS = 3;
constexpr int32_t GROUP_UNLOCK_SHOWN = 100; // added to the pending unlock once its box was shown

// Items of a column, from its tile.
enum : int32_t
{
    COLUMN_TILE,
    COLUMN_PROGRESS_PANEL,
    COLUMN_HIGHLIGHT,
    COLUMN_LOCK,
    COLUMN_BADGE,
    COLUMN_HEADING,
    COLUMN_LABEL,
    COLUMN_NUMBER1,
    COLUMN_TOTAL1,
    COLUMN_NUMBER2,
    COLUMN_TOTAL2,
    COLUMN_NUMBER3,
    COLUMN_TOTAL3,
};

// The career's six event groups as tall tiles with their progress below;
// a tile chosen opens the group's event list. A group the last race
// unlocked pulses once when the page is built.
struct SCareerGroupMenu : SMenuPage
{
    SCareerGroupMenu();
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    int32_t firstOverlayItem = 0; // the pulse's three overlays, when a group unlock is pending
    int32_t pulseGroup = -1;      // the column pulsing; -1 none

private:
    void Build(CGameData& data);
    void HandleInput(CGameData& data, bool focused);
    void UpdatePulse(float dt);
    void UpdateColumns(const CGameData& data);
};

// What the career group and event pages share.
namespace career_page
{
// Position and box in 1280 by 720 units, anchored at the top-left corner.
void Place(SMenuItem& item, float px, float py, float w, float h);
// An 0xAARRGGBB colour into RGBA 0 to 1 with its alpha forced to 1.
void SetEventColour(float* rgba, int32_t eventColour);
// Pop-in (0.25 s) and leave (0.5 s, then Unload): true when the leave has
// just ended and the step is over.
bool TransitionStep(SMenuPage& page, float dt);
// Starts a leave from full view.
void StartLeaving(SMenuPage& page);
// Back button, money line (written from the money), the previous money
// line when given, and the four corner ornaments; the back button's index
// in backItem.
void AddHeader(SMenuPage& page, int64_t money, SStringEntry* previousMoney = nullptr);
SMenuItem& AddPicture(SMenuPage& page, HGE_Animation* sprite, float px, float py);
// A visible text item at the top-left corner of its box.
SMenuItem& AddText(SMenuPage& page, float px, float py, float w, float h, SStringEntry* text);
// The group progress record at a map position, or null.
SGroupProgress* GroupAt(const CGameData& data, int32_t position);
// The profile's selected group, null when it is outside the groups present.
SGroupProgress* SelectedGroup(const CGameData& data);
// The event-list scroll offset word of the selected group; null outside.
int32_t* EventListScroll(CGameData& data);
} // namespace career_page
