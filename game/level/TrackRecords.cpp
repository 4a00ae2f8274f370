#include "game/level/TrackRecords.h"

#include "game/level/LevelGraphics.h"

void FreeStripGroup(SStripGroup* group)
{
    if (!group)
        return;
    FreeStripEffects(*group);
    delete group;
}

bool GetMarkInteger(float mark, int32_t& value)
{
    // -2^31 and 2^31 are exact floats; NaN fails both tests.
    if (!(mark >= -2147483648.0f && mark < 2147483648.0f))
        return false;
    value = int32_t(mark);
    return true;
}
