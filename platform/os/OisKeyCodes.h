#pragma once
#include <SDL2/SDL_scancode.h>
#include <ois/OISKeyboard.h>

namespace plat::os
{

// SDL's scan codes (USB usages) as the game's key codes (DirectInput scan
// codes, as OIS numbers them). Keys without such a code give KC_UNASSIGNED.
OIS::KeyCode OisKeyFromScancode(SDL_Scancode scancode);
// The reverse, SDL_SCANCODE_UNKNOWN for codes no key produces.
SDL_Scancode ScancodeFromOisKey(OIS::KeyCode key);

} // namespace plat::os
