#include "game/menu/MenuControl.h"

bool CMenuControl::Init()
{
    return true;
}

bool CMenuControl::Update()
{
    return false;
}
