/*
 * Carries the kernel's calls to the engine root, which is fetched again on every call, so the seam
 * keeps no state of its own. Views and frames are passed on to the renderer and to free functions,
 * while engine time and particle timing are written straight into the shared records.
 */
#include "engine/world/WorldKernelSeam.h"

#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/SkidMarks.h"
#include "engine/world/World.h"

namespace VELMOR
{

void CWorldKernelSeam::EnsureWorld()
{
    GetWorld(GetEngineRoot());
}

CRenderView* CWorldKernelSeam::CreateMainView(float x, float y, float width, float height, float aspect,
                                              float nearPlane, float farPlane)
{
    CRender* render = GetRender(GetEngineRoot());
    // Without a renderer the caller gets null and must be ready for it.
    if (!render)
        return nullptr;
    SViewCamera camera;
    InitViewCamera(camera);
    camera.ViewportX = x;
    camera.ViewportY = y;
    camera.ViewportWidth = width;
    camera.ViewportHeight = height;
    camera.Aspect = aspect;
    camera.NearPlane = nearPlane;
    camera.FarPlane = farPlane;
    return render->CreateView(&camera, 0);
}

void CWorldKernelSeam::PrepareWorldFrame()
{
    // The qualifier is needed: inside the class the bare name finds this method, which takes no
    // argument.
    VELMOR::PrepareWorldFrame(GetEngineRoot());
}

void CWorldKernelSeam::RenderViews()
{
    VELMOR::RenderViews(GetEngineRoot());
}

void CWorldKernelSeam::AdvanceEngineTime(uint32_t milliseconds)
{
    SEngineRoot* root = GetEngineRoot();
    root->EngineTime += milliseconds;
    root->LastFrameTime = milliseconds;
}

void CWorldKernelSeam::UpdateSkidMarks(float seconds)
{
    VELMOR::UpdateSkidMarks(GetSkidMarks(GetWorld(GetEngineRoot())), seconds);
}

void CWorldKernelSeam::AdvanceParticles(float seconds)
{
    SEngineRoot* root = GetEngineRoot();
    CParticleManager* manager = GetParticleManager(GetWorld(root));
    if (!manager)
        return;
    // A pause gives a step of zero; otherwise 0.02 seconds at a TimeScale of 0.5 gives 0.01.
    manager->FrameTime = root->Pause ? 0.0f : seconds * manager->TimeScale;
    manager->Simulated = 0;
    manager->SecondFlag = 0;
}

} // namespace VELMOR
