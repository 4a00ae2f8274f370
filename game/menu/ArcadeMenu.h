#pragma once
#include <cstdint>

#include "game/menu/MenuPage.h"

// Arcade page modes (pageMode), each with its profile selection record.
constexpr int32_t ARCADE_MODE_ARCADE = 0;
constexpr int32_t ARCADE_MODE_TIME_TRIAL = 1;
constexpr int32_t ARCADE_MODE_ONLINE = 2;

// The page that picks a city, a race and a car and starts a single race
// (arcade, time trial) or leads to the online arcade room.
struct SArcadeMenu : SMenuPage
{
    SArcadeMenu();
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;
};
