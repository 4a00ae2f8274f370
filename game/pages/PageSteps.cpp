/*
 * Sets up already appended items as pictures, texts or buttons, and steps the opening and closing
 * fades these pages share. The makers return the item they were given, so a caller can adjust one
 * more field in the same expression.
 */
#include "game/pages/PageSteps.h"

SMenuItem& MakePagePicture(SMenuItem& item, float x, float y, float w, float h, HGE_Animation* sprite)
{
    item.kind = MENU_ITEM_PICTURE;
    PlacePageItem(item, x, y, w, h);
    item.sprite = sprite;
    item.selectable = false;
    item.visible = true;
    return item;
}

SMenuItem& MakePageText(SMenuItem& item, float x, float y, float w, float h, SStringEntry* text)
{
    item.kind = MENU_ITEM_TEXT;
    PlacePageItem(item, x, y, w, h);
    item.text = text;
    item.selectable = false;
    item.visible = true;
    return item;
}

SMenuItem& MakePageButton(SMenuItem& item, float x, float y, float w, float h, HGE_Animation* sprite,
                          int32_t pressSound)
{
    item.kind = MENU_ITEM_BUTTON;
    PlacePageItem(item, x, y, w, h);
    item.sprite = sprite;
    item.hoverFrame = 1;
    item.downFrame = 2;
    item.pressSound = pressSound;
    item.visible = item.enabled = item.selectable = true;
    return item;
}

bool PageTransitionStep(SMenuPage& page, float& leaveTime, float dt)
{
    if (page.poppingIn)
    {
        // Kept at zero while popping in, so the next leave starts its count afresh.
        leaveTime = 0.0f;
        return page.TransitionStep(dt);
    }
    if (!page.leaving)
        return false;
    leaveTime += dt;
    page.alpha = 1.0f - 2.0f * leaveTime;
    if (leaveTime >= PAGE_LEAVE_TIME)
    {
        // The leaving state is cleared before Unload, which therefore sees a page no longer in
        // transition.
        page.leaving = false;
        leaveTime = 0.0f;
        page.Unload();
    }
    return true;
}
