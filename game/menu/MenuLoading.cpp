#include "game/menu/MenuControl.h"

bool CMenuControl::Start()
{
    return true;
}
