#pragma once
#include <ois/OISKeyboard.h>

namespace plat::os
{

// Puts a key press or release into SDL's event queue as if it came from the
// keyboard, for the window given (an SDL_Window*, or null for none), so it
// takes the real way through the message pump and our OIS keyboard. False
// for a code no key produces, or when SDL's events are not running.
bool PushKeyEvent(void* window, OIS::KeyCode key, bool down);

} // namespace plat::os
