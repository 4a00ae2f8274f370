#include "game/race/GameControl.h"

// Seams: the standings and the finish fill these. Until they do, the orders
// stay in grid order and no car finishes.
void CGameControl::UpdateStandings() {}

void CGameControl::FinishVehicle(CVehicle*) {}
