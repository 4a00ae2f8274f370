#include "game/menu/TabBar.h"

#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"

void SMenuPage::BuildTabBar() {}

void SMenuPage::HandleTabBar() {}

void StartCreditsRun(int32_t, void*) {}

void LeaveMultiplayerCallback(int32_t, void*) {}

void LeaveRoomCallback(int32_t, void*) {}

void GroupCompleteCallback(int32_t, void*) {}

void StartOnlineEventRace(CMenuControl*) {}
