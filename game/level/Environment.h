#pragma once
#include <cstdint>

class CLevel;

// The level's share of every displayed frame of a race: the track's
// lighting (blended towards the target lighting during a day-time change)
// into the renderer's light and post-process values, the wet look and the
// rain of rain races, the helicopter camera's pulse and flicker, the night
// grading, the shadow quad, the racing line's display, the grid layers'
// visibility and the flash sprites. The track file's lighting block is never
// changed: each frame starts again from it. Main thread only.
void UpdateEnvironment(CLevel& level);

// Lamps are lit while the day factor x (0 = night) is below 0.5; a change
// of x under 0.01 leaves them alone.
void SetLampsOn(CLevel& level, float x);

// Values that outlive races: zero at program start, never reset.
struct SEnvironmentClock
{
    float WetU; // the wet surface's offsets, advanced every frame of a rain race
    float WetV;
    float PulsePhase; // radians, the helicopter camera's pulse
};
SEnvironmentClock& GetEnvironmentClock();

