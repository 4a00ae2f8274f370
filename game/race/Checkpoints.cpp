#include "game/race/GameControl.h"

// Seam: the checkpoint and lap rules fill this. Until they do, checkpoint
// zones count nothing.
void CGameControl::PassCheckpoint(CVehicle*, float) {}
