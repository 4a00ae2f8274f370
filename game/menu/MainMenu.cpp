#include "game/menu/MainMenu.h"

SMainMenu::SMainMenu()
{
    InitBase();
}

void SMainMenu::Update(float, bool) {}

void SMainMenu::Unload() {}

void SMainMenu::Enter(int32_t) {}
