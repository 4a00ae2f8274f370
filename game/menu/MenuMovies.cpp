#include "game/menu/MenuControl.h"

bool CMenuControl::PostUpdate()
{
    return true;
}

void CMenuControl::OpenPageMovie(const char*, bool, float) {}

void CMenuControl::CloseMovieSlot(int32_t) {}

void CMenuControl::CloseAllMovies() {}
