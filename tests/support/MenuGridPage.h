#pragma once
#include "game/menu/MenuPage.h"

namespace zvtest
{

// Fills a page with a 16 by 16 grid of visible, enabled buttons over the
// virtual screen: the fullest page a menu shows.
inline void FillMenuGrid(SMenuPage& page)
{
    for (int32_t i = 0; i < MENU_PAGE_ITEMS; ++i)
    {
        SMenuItem* item = page.AppendItem();
        if (!item)
            return;
        item->kind = MENU_ITEM_BUTTON;
        item->x = (40.0f + 75.0f * float(i % 16)) / 1280.0f;
        item->y = (20.0f + 43.0f * float(i / 16)) / 720.0f;
        item->width = 60.0f / 1280.0f;
        item->height = 30.0f / 720.0f;
        item->visible = item->enabled = true;
    }
}

} // namespace zvtest
