#include "game/race/GameControl.h"

// Seam: the race reset fills this. Until it does, a loaded race keeps the
// state its loading left.
void CGameControl::ResetRace(bool, bool) {}
