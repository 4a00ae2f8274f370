#pragma once
#include "game/menu/MenuPage.h"
#include "game/pages/PageFrame.h"

// What the settings and records pages share beside the framework's pages.

// A visible picture or text that takes no focus, and a visible button with
// highlight frame 1 and pressed frame 2, placed as PlacePageItem does.
SMenuItem& MakePagePicture(SMenuItem& item, float x, float y, float w, float h, HGE_Animation* sprite);
SMenuItem& MakePageText(SMenuItem& item, float x, float y, float w, float h, SStringEntry* text);
SMenuItem& MakePageButton(SMenuItem& item, float x, float y, float w, float h, HGE_Animation* sprite,
                          int32_t pressSound);

// The head of these pages' Update: the 0.25 s pop-in (fade 4 x timer) or the
// 0.5 s leave (fade 1 - 2 x its timer), whose end runs the page's Unload.
// True when either ran: the page then does nothing else this step.
constexpr float PAGE_LEAVE_TIME = 0.5f;
bool PageTransitionStep(SMenuPage& page, float& leaveTime, float dt);
