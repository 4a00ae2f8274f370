#include "game/level/TrackRecords.h"

#include "game/level/LevelGraphics.h"

void FreeStripGroup(SStripGroup* group)
{
    if (!group)
        return;
    FreeStripEffects(*group);
    delete group;
}
