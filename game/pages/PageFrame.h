#pragma once
#include <cstdint>

#include "game/data/StringTable.h"
#include "game/pages/PageSteps.h"

class CGameData;
class HGE_Animation;
struct SMenuItem;
struct SMenuPage;

// The frame the settings and records pages share: back button, OK button
// (not on every page), title bar, money and the four corner ornaments.
struct SPageFrame
{
    int32_t back = -1;
    int32_t ok = -1; // -1 when the page has none
    int32_t title = -1;
    int32_t money = -1;
};

// Appends the frame's items to the page and records its back button; the
// money display is rewritten from the amount and the menus' text entries are
// refreshed.
SPageFrame BuildPageFrame(SMenuPage& page, const char* titleId, bool withOk, int64_t money);

// The text table's record for an id, null when the table lacks it.
SStringEntry* FindPageText(const char* id);

// The game data entity, null when none is registered.
CGameData* FindPageGameData();
// The text of an id, "" when the table lacks it.
const char* PageTextOf(const char* id);
// Appends a 26 by 26 arrow button (highlight frame 1, the arrows' press and
// hover sounds), shown or not; returns its index, -1 when the page is full.
int32_t AppendPageArrow(SMenuPage& page, float x, float y, HGE_Animation* sprite, bool shown);
