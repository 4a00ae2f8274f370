/*
 * Frees the owned arrays first, since their pointers live in the spline.
 */
#include "game/level/LevelSpline.h"

void FreeLevelSpline(SLevelSpline* spline)
{
    if (!spline)
        return;
    delete[] spline->Spline.Points;
    FreeSplineLengthTable(spline->Spline);
    delete[] spline->Records;
    delete spline;
}
