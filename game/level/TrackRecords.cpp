#include "game/level/TrackRecords.h"

void FreeStripGroup(SStripGroup* group)
{
    if (!group)
        return;
    if (group->Strips)
        for (uint32_t i = 0; i < group->StripCount; ++i)
            delete[] group->Strips[i].Points;
    delete[] group->Strips;
    delete group;
}
