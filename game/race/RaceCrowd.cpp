#include "game/race/RaceCrowd.h"

#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"

VELMOR::CCrowdManager* CRaceCrowd::Manager()
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    return world ? VELMOR::GetCrowdManager(world) : nullptr;
}

bool CRaceCrowd::HasWorld()
{
    return VELMOR::FindRootWorld() != nullptr;
}

VELMOR::SCrowdFigure* CRaceCrowd::Figure(uint32_t index)
{
    VELMOR::CCrowdManager* crowd = Manager();
    if (!crowd || !crowd->Built || !crowd->FigureList || index >= crowd->SpectatorCount)
        return nullptr;
    return crowd->FigureList[index];
}

VELMOR::SCrowdMember* CRaceCrowd::AddSpectator(const float corners[3][3], float scale)
{
    VELMOR::CCrowdManager* crowd = Manager();
    // A built crowd takes no more patches: its figures are fixed.
    if (!crowd || crowd->Built)
        return nullptr;
    float triangle[3][4] = {};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            triangle[i][c] = corners[i][c];
    return VELMOR::AddCrowdMember(crowd, triangle, scale);
}

void CRaceCrowd::AddSpectatorVariant(VELMOR::SCrowdMember* spectator, uint8_t variant, uint8_t percentage)
{
    if (!spectator)
        return;
    if (spectator->DistributionCount == VELMOR::CROWD_NO_DISTRIBUTION)
        spectator->DistributionCount = 0;
    // The list is full: later pairs are dropped.
    if (spectator->DistributionCount >= VELMOR::CROWD_DISTRIBUTION_CAPACITY)
        return;
    spectator->DistributionSheets[spectator->DistributionCount] = variant;
    spectator->DistributionShares[spectator->DistributionCount] = percentage;
    ++spectator->DistributionCount;
}

void CRaceCrowd::BuildCrowd()
{
    CursorFigure = CursorPatch = CursorPatchStart = 0;
    VELMOR::BuildCrowd(Manager());
}

uint32_t CRaceCrowd::GetSpectatorCount() const
{
    VELMOR::CCrowdManager* crowd = Manager();
    // In patch mode the count is of the spectators drawn, who are no figures.
    return crowd && crowd->Built && crowd->FigureList ? crowd->SpectatorCount : 0;
}

VELMOR::SCrowdMember* CRaceCrowd::GetSpectator(uint32_t index)
{
    VELMOR::CCrowdManager* crowd = Manager();
    if (!Figure(index))
        return nullptr;
    // The figures were built patch by patch in list order; the level asks
    // for them in order, so the walk goes on from the last answer.
    if (index < CursorFigure)
        CursorPatch = CursorPatchStart = 0;
    CursorFigure = index;
    VELMOR::SCrowdMember* last = nullptr;
    for (uint32_t i = CursorPatch; i < crowd->PatchCount; ++i)
    {
        VELMOR::SCrowdMember* patch = crowd->Patches[i];
        if (!patch)
            continue;
        last = patch;
        if (index < CursorPatchStart + patch->SpectatorCount)
        {
            CursorPatch = i;
            return patch;
        }
        CursorPatchStart += patch->SpectatorCount;
    }
    // Past the counted figures (a patch's count stops at 65535): the last
    // patch, and the next call walks from the start.
    CursorFigure = CursorPatch = CursorPatchStart = 0;
    return last;
}

void CRaceCrowd::GetSpectatorPlacement(uint32_t index, float& x, float& z, float& angle)
{
    if (const VELMOR::SCrowdFigure* f = Figure(index))
    {
        x = f->Position[0];
        z = f->Position[2];
        angle = f->Angle;
    }
}

bool CRaceCrowd::IsSpectatorWalking(uint32_t index)
{
    const VELMOR::SCrowdFigure* f = Figure(index);
    return f && f->Alive;
}

void CRaceCrowd::SetSpectatorWalking(uint32_t index, bool walking)
{
    SetSpectatorActive(index, walking);
}

int32_t CRaceCrowd::GetSpectatorSheet(uint32_t index)
{
    const VELMOR::SCrowdFigure* f = Figure(index);
    return f && f->Sheet ? int32_t(f->Sheet->Index) : -1;
}

void CRaceCrowd::SetSpectatorSheet(uint32_t index, int32_t sheet)
{
    VELMOR::CCrowdManager* crowd = Manager();
    VELMOR::SCrowdFigure* f = Figure(index);
    // A sheet the track script did not add leaves the picture as it is.
    if (f && sheet >= 0 && uint32_t(sheet) < crowd->SheetCount)
        VELMOR::SetCrowdMemberSheet(&crowd->Sheets[sheet], f);
}

void CRaceCrowd::SetSpectatorActive(uint32_t index, bool active)
{
    if (VELMOR::SCrowdFigure* f = Figure(index))
        f->Alive = active ? 1 : 0;
}

uint32_t CRaceCrowd::GetSpectatorIndexWord(uint32_t index)
{
    const VELMOR::SCrowdFigure* f = Figure(index);
    return f ? f->Index : 0;
}

void CRaceCrowd::MoveSpectator(uint32_t index, float x, float z, float angle)
{
    VELMOR::SCrowdFigure* f = Figure(index);
    if (!f)
        return;
    f->Position[0] = x;
    f->Position[2] = z;
    f->Angle = angle;
    // Its corners are written now when the buffer is locked, else by the next build.
    f->GeometryDirty = 1;
    VELMOR::SetCrowdQuadGeometry(f);
}

uint32_t CRaceCrowd::GetCrowdPointCount()
{
    const VELMOR::CCrowdManager* crowd = Manager();
    return crowd ? crowd->HitPointCount : 0;
}

void CRaceCrowd::GetCrowdPoint(uint32_t index, float& x, float& z)
{
    const VELMOR::CCrowdManager* crowd = Manager();
    if (!crowd || index >= crowd->HitPointCount)
        return;
    x = crowd->HitPoints[index].Position[0];
    z = crowd->HitPoints[index].Position[2];
}
