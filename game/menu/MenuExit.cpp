#include "game/menu/MenuControl.h"

bool CMenuControl::Exit()
{
    return true;
}
