#pragma once
#include <cstdint>

#include "game/menu/MenuPage.h"

// The root page of the front end: the column of seven entries, two of them
// opening a sub-list, the logo and the version line.
struct SMainMenu : SMenuPage
{
    SMainMenu();
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;
};
