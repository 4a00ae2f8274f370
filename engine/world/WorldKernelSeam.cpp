#include "engine/world/WorldKernelSeam.h"

#include "engine/world/EngineRoot.h"

namespace VELMOR
{

void CWorldKernelSeam::EnsureWorld()
{
    GetWorld(GetEngineRoot());
}

CRenderView* CWorldKernelSeam::CreateMainView(float, float, float, float, float, float, float)
{
    return nullptr;
}

void CWorldKernelSeam::PrepareWorldFrame()
{
    VELMOR::PrepareWorldFrame(GetEngineRoot());
}

void CWorldKernelSeam::RenderViews()
{
    SEngineRoot* root = GetEngineRoot();
    if (!root->Renderer || !root->FramePrepared)
        return;
    // Every view of the renderer's list renders here, in list order, once views exist.
    ++root->FrameCounter;
    root->FramePrepared = 0;
    root->FrameRendered = 1;
}

void CWorldKernelSeam::AdvanceEngineTime(uint32_t milliseconds)
{
    SEngineRoot* root = GetEngineRoot();
    root->EngineTime += milliseconds;
    root->LastFrameTime = milliseconds;
}

void CWorldKernelSeam::UpdateSkidMarks(float)
{
    // The skid marks advance here once they exist.
}

void CWorldKernelSeam::AdvanceParticles(float)
{
    // The particle manager takes its frame time here once it exists.
}

} // namespace VELMOR
