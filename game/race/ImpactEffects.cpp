#include "game/race/GameControl.h"

// Seams: the race presentation fills the sparks, debris, scrape and crash
// sounds. They only show and sound; the simulation never depends on them.
void CGameControl::EmitImpactSparks(b2Contact*) {}

void CGameControl::StopImpactEmitters(b2Contact*) {}

void CGameControl::PlayImpactSound(int32_t, float, float, float, float, float, float, bool) {}

void CGameControl::PlayCrashSound(CVehicle*, float, bool, bool) {}
