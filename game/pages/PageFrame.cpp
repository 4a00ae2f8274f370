/*
 * Looks up the shared text and game data records and appends the items that several pages have in
 * common. Items come one at a time from the page's own array, and the results are indices into it,
 * not pointers. When the page runs out of room, what did not fit gets index -1 and the rest of the
 * frame is still attempted.
 */
#include "game/pages/PageFrame.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"
#include "game/menu/MenuTexts.h"

namespace
{

constexpr int32_t SOUND_BACK = 0x1234000A;
constexpr int32_t SOUND_ARROW = 0x12340000;
constexpr int32_t SOUND_ARROW_HOVER = 0x12340004;
constexpr float CORNERS[4][2] = {{43, 60}, {1228, 60}, {43, 652}, {1228, 652}};

const SMenuSprites NO_SPRITES{};

} // namespace

SStringEntry* FindPageText(const char* id)
{
    return g_StringTable.FindAs<SStringEntry>(HashName(id));
}

CGameData* FindPageGameData()
{
    // dynamic_cast turns a missing entity and an entity of another class alike into null, so
    // callers have one case to test.
    return dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
}

const char* PageTextOf(const char* id)
{
    // Covers a missing entry and an entry whose Text is null, so the result can go straight into a
    // %s format.
    const SStringEntry* entry = FindPageText(id);
    return entry && entry->Text ? entry->Text : "";
}

int32_t AppendPageArrow(SMenuPage& page, float x, float y, HGE_Animation* sprite, bool shown)
{
    SMenuItem* item = page.AppendItem();
    if (!item)
        return -1;
    item->kind = MENU_ITEM_BUTTON;
    PlacePageItem(*item, x, y, 26, 26);
    item->sprite = sprite;
    item->hoverFrame = 1;
    item->pressSound = SOUND_ARROW;
    item->hoverSound = SOUND_ARROW_HOVER;
    item->selectable = true;
    // Visible and enabled move together, so a hidden arrow is not left enabled; selectable stays
    // set either way.
    item->visible = item->enabled = shown;
    return int32_t(item - page.items);
}

SPageFrame BuildPageFrame(SMenuPage& page, const char* titleId, bool withOk, int64_t money)
{
    // A page without an owner still gets its whole layout, with an empty sprite set in place of
    // the control's.
    const SMenuSprites& sprites = page.owner ? page.owner->sprites : NO_SPRITES;
    SPageFrame frame;
    // Writes the new item's index through the reference, or -1 when there was no room, so a block
    // below can skip its setup without stopping the others.
    auto append = [&](int32_t& index) -> SMenuItem*
    {
        SMenuItem* item = page.AppendItem();
        index = item ? int32_t(item - page.items) : -1;
        return item;
    };

    if (SMenuItem* back = append(frame.back))
    {
        back->kind = MENU_ITEM_BUTTON;
        PlacePageItem(*back, 0, 13, 140, 36);
        back->sprite = sprites.backButtonSprite;
        back->hoverFrame = 1;
        back->downFrame = 2;
        back->text = FindPageText("BACKBUTTON");
        back->textOffsetX = 56.0f;
        back->textOffsetY = 2.0f;
        back->pressSound = SOUND_BACK;
        back->visible = back->enabled = back->selectable = true;
        page.backItem = frame.back;
    }
    if (withOk)
        if (SMenuItem* ok = append(frame.ok))
        {
            ok->kind = MENU_ITEM_BUTTON;
            PlacePageItem(*ok, 1052, 669, 230, 36);
            ok->sprite = sprites.okButtonSprite;
            ok->hoverFrame = 1;
            ok->downFrame = 2;
            ok->text = FindPageText("OK");
            ok->visible = ok->enabled = ok->selectable = true;
        }
    if (SMenuItem* title = append(frame.title))
    {
        title->kind = MENU_ITEM_PICTURE;
        PlacePageItem(*title, 162, 118, 960, 34);
        title->sprite = sprites.titleBarSprite;
        title->text = FindPageText(titleId);
        title->textOffsetX = 32.0f;
        title->selectable = false;
        title->visible = true;
    }
    // The money line appended below points at the shared g_MoneyText record and holds no copy of
    // the amount.
    SetMoneyText(money);
    InitMenuTextEntries();
    if (SMenuItem* line = append(frame.money))
    {
        line->kind = MENU_ITEM_TEXT;
        PlacePageItem(*line, 1094, 22, 180, 32);
        line->text = &g_MoneyText;
        line->selectable = false;
        line->visible = true;
    }
    for (const auto& corner : CORNERS)
    {
        // The ornaments' indices are dropped; the returned frame has no field for them.
        int32_t index = -1;
        if (SMenuItem* ornament = append(index))
        {
            ornament->kind = MENU_ITEM_PICTURE;
            PlacePageItem(*ornament, corner[0], corner[1], 0, 0);
            ornament->sprite = sprites.cornerOrnamentSprite;
            ornament->selectable = false;
            ornament->visible = true;
        }
    }
    return frame;
}
