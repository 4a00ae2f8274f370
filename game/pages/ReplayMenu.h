#pragma once
#include <cstdint>

#include "game/menu/MenuPage.h"

// The overlay over the replay after the finish: one back button; it hands
// back to the end-of-race page when pressed or once the replay has ended.
struct SReplayMenu : SMenuPage
{
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    int32_t firstButton = -1;
};

// The overlay stays at least this long, however short the replay.
constexpr float REPLAY_OVERLAY_MIN_TIME = 2.0f;
