#pragma once
#include <cstdint>

// Bank index of "menusound.fsb" in the sound manager; -1 until the menu's
// start has loaded it, and nothing plays then.
extern int32_t g_MenuSoundBank;

// Plays a menu sound (id 0x1234nnnn: sub-sound nnnn of the menu bank) as a 2D
// effect on its own channel again; a negative id plays nothing.
void PlayMenuSound(int32_t id);
