/*
 * Passes two desktop requests, opening a target and reading the battery, on to SDL.
 */
#include "platform/os/Shell.h"

#include <SDL.h>

namespace plat::os
{

bool OpenWithShell(const char* target)
{
    if (!target || !*target)
        return false;
    return SDL_OpenURL(target) == 0;
}

int QueryPowerStatus()
{
    int percent = -1;
    switch (SDL_GetPowerInfo(nullptr, &percent))
    {
    case SDL_POWERSTATE_CHARGING:
    case SDL_POWERSTATE_CHARGED:
        return -1;
    case SDL_POWERSTATE_ON_BATTERY:
        // An unknown charge stays -1, which would read as mains power, so it becomes -2.
        return percent >= 0 ? percent : -2;
    default:
        return -2;
    }
}

} // namespace plat::os
