#pragma once
#include <cstdint>

#include "game/level/Level.h"
#include "game/level/TrackObject.h"

// The level's share of a fixed step of the race: the weather of rain races,
// the dynamic track objects (drag, rolling, breaking, removal, matrices),
// the dynamic crowd, the traffic and the race's sound cues.
void UpdateLevel(CLevel& level, float dt);
// Puts the level back to the start of a race before the race's reset makes
// a new physics world and rebuilds the collision: traffic, cues, spawned
// objects, the placed objects' race state, the bodies' maps and proxies,
// the blink, the lightning and the rain.
void ResetLevelForRestart(CLevel& level);
// Stops every cue, gives its record back to the pool and empties the map,
// keeping its room (restart and unload).
void FreeSoundCues(CLevel& level);
