/*
 * Holds the network object shared by the menus, null until set and not owned here, and steps the
 * room countdown.
 */
#include "game/menu/MenuNetwork.h"

#include "game/race/RaceNetwork.h"

#include <bit>

namespace
{
IMenuNetwork* g_MenuNetwork = nullptr;
}

IMenuNetwork* GetMenuNetwork()
{
    return g_MenuNetwork;
}

void SetMenuNetwork(IMenuNetwork* network)
{
    g_MenuNetwork = network;
}

void StepRoomCountdown(IMenuNetwork& network, float dt)
{
    float countdown = std::bit_cast<float>(network.GetLocalUserWord(ROOM_USER_WORD_COUNTDOWN)) - dt;
    // The stored value stops at zero, so each later step with a positive dt raises and forces the
    // event again.
    if (countdown < 0.0f)
    {
        countdown = 0.0f;
        network.SetReadyEvent(READY_EVENT_ROOM, true);
        network.ForceReadyEventComplete(READY_EVENT_ROOM);
    }
    network.SetLocalUserWord(ROOM_USER_WORD_COUNTDOWN, std::bit_cast<uint32_t>(countdown));
}
