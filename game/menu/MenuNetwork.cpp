#include "game/menu/MenuNetwork.h"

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
