/*
 * Builds an SDL keyboard event from a game key code and queues it, so that a made-up press reads
 * like a real one.
 */
#include "platform/os/KeyPush.h"

#include "platform/os/OisKeyCodes.h"

#include <SDL2/SDL.h>

namespace plat::os
{

bool PushKeyEvent(void* window, OIS::KeyCode key, bool down)
{
    const SDL_Scancode scancode = ScancodeFromOisKey(key);
    if (scancode == SDL_SCANCODE_UNKNOWN || SDL_WasInit(SDL_INIT_EVENTS) == 0)
        return false;
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.windowID = window ? SDL_GetWindowID(static_cast<SDL_Window*>(window)) : 0;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = KMOD_NONE;
    // SDL_PushEvent gives 1 when the event was queued, 0 when an event filter dropped it and a
    // negative value on error; the last two give false.
    return SDL_PushEvent(&event) == 1;
}

} // namespace plat::os
