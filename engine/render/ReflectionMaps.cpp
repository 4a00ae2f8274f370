/*
 * Renders the surroundings of the first view's probe point into two square maps, a large one
 * looking straight up and a half-size one looking straight down, and binds them for other draws to
 * sample. RenderReflectionMaps drives the work: it prepares a private view, creates the targets if
 * needed, draws the large map and then the small one. Both maps share that view and one depth
 * buffer, so the order of the passes matters. The render target, the root mode and the first
 * view's camera are saved before the passes and put back after them.
 */
#include "engine/render/Queries.h"
#include "engine/render/RenderPC.h"
#include "engine/render/ViewAxes.h"

#include <cmath>

namespace VELMOR
{

using plat::gfx::Result;

void CQueryStage::CreateReflectionTargets()
{
    // The large map stands for the whole set, so repeated calls cost nothing once it exists.
    // Without a device the request is only noted, and CreatePendingReflectionTargets carries it
    // out later.
    if (LargeMap)
        return;
    plat::gfx::Device* d = Owner.GetDevice();
    if (!d)
    {
        ReflectionPending = 1;
        return;
    }
    ReflectionSize = REFLECTION_MAP_SIZE;
    ReflectionPending = 0;
    // The large map is 256 texels a side and the small one 128.
    const uint32_t sizes[2] = {ReflectionSize, ReflectionSize / 2};
    plat::gfx::Texture** maps[2] = {&LargeMap, &SmallMap};
    plat::gfx::Surface** levels[2] = {&LargeLevel, &SmallLevel};
    for (int i = 0; i < 2; ++i)
    {
        if (d->CreateTexture(sizes[i], sizes[i], 1, plat::gfx::USAGE_RENDER_TARGET,
                             plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Default, maps[i]) != Result::Ok)
            *maps[i] = nullptr;
        if (!*maps[i] || (*maps[i])->GetSurfaceLevel(0, levels[i]) != Result::Ok)
            *levels[i] = nullptr;
    }
    // A display made with 32-bit depth leaves the automatic format unset; the
    // maps still need a depth buffer, so they take the main surface's format.
    plat::gfx::Format depth = Owner.GetPresentParameters().AutoDepthStencilFormat;
    if (depth == plat::gfx::Format::Unknown)
        depth = plat::gfx::Format::D24S8;
    // One depth surface of the large size serves both maps, since a depth surface may be larger
    // than its render target but not smaller.
    if (d->CreateDepthStencilSurface(ReflectionSize, ReflectionSize, depth, true, &ReflectionDepth) !=
        Result::Ok)
        ReflectionDepth = nullptr;
}

void CQueryStage::CreatePendingReflectionTargets()
{
    if (ReflectionPending)
        CreateReflectionTargets();
}

void CQueryStage::ReleaseReflectionTargets()
{
    plat::gfx::SafeRelease(LargeLevel);
    plat::gfx::SafeRelease(SmallLevel);
    plat::gfx::SafeRelease(LargeMap);
    plat::gfx::SafeRelease(SmallMap);
    plat::gfx::SafeRelease(ReflectionDepth);
}

void CQueryStage::SetReflectionTarget(bool large)
{
    plat::gfx::Device* d = Owner.GetDevice();
    plat::gfx::Surface* level = large ? LargeLevel : SmallLevel;
    if (!d || !level)
        return;
    d->SetRenderTarget(0, level);
    d->SetDepthStencilSurface(ReflectionDepth);
}

void CQueryStage::BindReflectionTextures(uint32_t samplerA, uint32_t samplerB)
{
    Owner.SetTexture(LargeMap, samplerA, 0, 0);
    Owner.SetTexture(SmallMap, samplerB, 0, 0);
    for (uint32_t s : {samplerA, samplerB})
    {
        Owner.SetSamplerFilter(7, s, true); // clamp on U, V and W
        Owner.SetSamplerAddress(16, s);     // linear
    }
}

void CQueryStage::DrawReflectionMap(bool large, const float* eye, float forwardY, float zSign)
{
    CRenderView& view = *ReflectionView;
    // The look-at view from the eye straight up or down.
    const float forward[3] = {0.0f, forwardY, 0.0f};
    // This helper axis lies at right angles to forward, so the cross product cannot be zero, as it
    // would be with the usual Y axis as a guide. The two maps flip both forwardY and zSign: the
    // signs cancel in right, which is the same for both, while up turns round.
    const float along[3] = {0.0f, 0.0f, zSign};
    float right[3], up[3];
    Cross3(forward, along, right);
    Normalise3(right);
    Cross3(forward, right, up);
    Normalise3(up);
    ReflectionMatrix = ViewFromAxes(right, up, forward, eye);
    // The view holds a pointer to the matrix, so the matrix has to live as long as the view uses
    // it. Being a member, it does, and the second pass overwrites it.
    view.ExternalMatrix = &ReflectionMatrix;
    view.CameraMode = CAMERA_MODE_EXTERNAL;
    for (int i = 0; i < 4; ++i)
        view.Position[i] = eye[i];
    // A quarter turn in radians, 90 degrees.
    view.FieldOfView = 1.5707964f;

    IRenderViewSeams* seams = GetRenderViewSeams();
    plat::gfx::Device* d = Owner.GetDevice();
    if (!large)
        UpdateViewCamera(view);
    SetReflectionTarget(large);
    // The depth clear is needed in both passes: the small map would otherwise be tested against
    // the depths left by the large one.
    d->Clear(plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER | plat::gfx::CLEAR_STENCIL, 0, 1.0f, 0);
    static const float C25[4] = {1.0f, 200.0f, 10.0f, 0.0f};
    if (large)
    {
        // Light, fog and view vector are set in the large pass only, and only here is
        // BuildViewDrawLists called. The small pass sets none of them itself, so it has to come
        // second.
        const SSceneLight& light = Owner.SceneLight;
        Owner.SetLightDirection(0, light.Direction);
        Owner.SetFogFromMaterial(view.Camera);
        float away[4];
        // A point 500 units back against the light. The default direction of about (-0.591,
        // -0.734, 0.334) gives about (295.5, 367, -167.2).
        for (int i = 0; i < 4; ++i)
            away[i] = -500.0f * light.Direction[i];
        Owner.SetViewVector(0, away);
        const float ambient[4] = {light.Ambient[0], light.Ambient[1], light.Ambient[2], 0.0f};
        const float colour[4] = {light.Color[0], light.Color[1], light.Color[2], 0.0f};
        Owner.SetLightAmbient(0, ambient);
        Owner.SetLightColor(0, colour);
        Owner.SetAuxMatrix(view.ViewProjectionTransposed.m);
        Owner.SetVertexConstants(25, C25, 1);
        if (seams)
        {
            seams->BuildViewDrawLists(view, 0);
            seams->DrawSortedQueue(view, true);
        }
        return;
    }
    Owner.SetVertexConstants(25, C25, 1);
    if (seams)
        seams->DrawSortedQueue(view, false);
}

void CQueryStage::RenderReflectionMaps()
{
    if (!ReflectionView)
        ReflectionView = std::make_unique<CRenderView>();
    SViewCamera camera;
    InitViewCamera(camera);
    plat::gfx::Device* d = Owner.GetDevice();
    Owner.ResetDrawState(0);
    CRenderView* first = Owner.ViewList;
    if (!d || !first)
        return;

    CRenderView& view = *ReflectionView;
    view.Root = Owner.Root;
    view.Renderer = &Owner;
    view.World = Owner.Root ? Owner.Root->GetRootWorld() : nullptr;
    // Must come before the size is read, because the first creation is what sets it.
    CreateReflectionTargets();
    const float s = float(GetReflectionTargetSize());

    IRenderViewSeams* seams = GetRenderViewSeams();
    const uint32_t mode = seams ? seams->GetRootMode() : 0;
    const SViewCamera kept = first->Camera;
    if (seams)
        seams->SetRootMode(REFLECTION_MODE);

    camera.OccluderDistance = camera.LodDistance = -40000.0f;
    camera.FlatColorAlpha = 0.0f;
    camera.ViewportX = camera.ViewportY = 0.0f;
    camera.ViewportWidth = camera.ViewportHeight = s;
    camera.NearPlane = 0.0f;
    camera.FarPlane = 200.0f;
    camera.Aspect = 1.0f;
    camera.TargetWidth = camera.TargetHeight = int32_t(s);
    camera.Value0 = camera.Value1 = 100.0f;
    camera.Value2 = 0.0f;
    // Keeps the top byte and clears the lower 24 bits, among them the byte that PrepareForSwap
    // tests before it flushes debug lines.
    camera.Flags &= 0xFF000000u;
    camera.Wireframe = camera.WireframeOverlay = camera.SpecialDraw = camera.FlatColor = 0;
    camera.Occluder = camera.LevelSwitch = 1;
    ReflectionCamera = camera;
    view.Camera = ReflectionCamera;

    // The target the frame draws into, put back at the end.
    plat::gfx::Surface* target = nullptr;
    // The call hands back a counted reference, which the SafeRelease below gives up once the
    // target is bound again.
    if (d->GetRenderTarget(0, &target) != Result::Ok)
        target = nullptr;
    float probe[4];
    for (int i = 0; i < 4; ++i)
        probe[i] = first->ReflectionProbe[i];
    // Runs before the passes, so the matrix, camera mode, position and field of view they set are
    // written last.
    CopyViewHeader(view, *first);

    DrawReflectionMap(true, probe, 1.0f, 1.0f);
    // The downward map starts 0.1 lower: a probe at height 2 is drawn from 1.9.
    const float below[4] = {probe[0], probe[1] - 0.1f, probe[2], probe[3]};
    DrawReflectionMap(false, below, -1.0f, -1.0f);

    d->SetRenderTarget(0, target);
    // Unlike the colour target, the depth surface was not saved. The main one is bound whatever
    // was there before.
    d->SetDepthStencilSurface(Owner.GetMainDepthSurface());
    plat::gfx::SafeRelease(target);
    first->Camera = kept;
    if (seams)
        seams->SetRootMode(mode);
}

} // namespace VELMOR
