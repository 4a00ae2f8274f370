#pragma once

#include "game/level/Level.h"

// The level's flash sprites: ten for the spectators' camera flashes and one
// for a photo gate's flash. The level graphics make them; a sprite that was
// not made is skipped.

// Starts a camera flash at the position on the first free of the ten
// sprites; all busy, the request is dropped. The draw level is that of the
// car the flash belongs to (1 or 2).
void PlayImpactEffect(CLevel& level, const float position[3], int32_t drawLevel);
// Starts the single sprite's flash unless the last one still runs.
void PlayOneShotEffect(CLevel& level, const float position[3], int32_t drawLevel);
// One displayed frame of both flashes: a started flash waits a frame, shows
// at full strength, then fades and hides (the environment update runs it).
void UpdateFlashSprites(CLevel& level);
