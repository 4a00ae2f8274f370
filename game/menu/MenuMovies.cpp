#include "game/menu/MenuControl.h"

bool CMenuControl::PostUpdate()
{
    return true;
}
