/*
 * Sets up the menu entity with empty message box texts and a store notification corner chosen by
 * whether a race is running, and picks the page that gets the input.
 */
#include "game/menu/MenuControl.h"

#include "platform/store/Store.h"

CMenuControl::CMenuControl(bool inRace, bool returningFromRace, bool playerLost)
    : VMRKERNEL::CEntity("CMenuControl"), returningFromRace(returningFromRace), playerLost(playerLost),
      inRace(inRace)
{
    messageBoxBody.Text = nullptr;
    messageBoxBody.Scale = 1.0f;
    messageBoxTitle.Text = nullptr;
    messageBoxTitle.Scale = 1.0f;
    initialised = false;
    plat::store::SetOverlayNotificationPosition(inRace ? plat::store::NotificationPosition::BottomRight
                                                       : plat::store::NotificationPosition::BottomLeft);
}

bool CMenuControl::OnMessage(VMRKERNEL::SEntityMessage*)
{
    return false;
}

const char* CMenuControl::GetClassName()
{
    SetTypeIdFromName("CMenuControl");
    return "CMenuControl";
}

SMenuPage* CMenuControl::FrontPage() const
{
    if (messageBoxOpen)
        return displaySlots[MENU_BOX_SLOT];
    // An open box has been dealt with above, so only the two page slots are valid here; another
    // value gives null instead of reading outside them.
    if (activeSlot < 0 || activeSlot > 1)
        return nullptr;
    return displaySlots[activeSlot];
}

void CMenuControl::LoadMultiplayerSprites()
{
    LoadOnlineSprites(sprites);
}

void CMenuControl::ReleaseMultiplayerSprites()
{
    ReleaseOnlineSprites(sprites);
}
