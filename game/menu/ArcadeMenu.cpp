#include "game/menu/ArcadeMenu.h"

SArcadeMenu::SArcadeMenu()
{
    InitBase();
}

void SArcadeMenu::Update(float, bool) {}

void SArcadeMenu::Unload() {}

void SArcadeMenu::Enter(int32_t) {}
