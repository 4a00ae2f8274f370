/*
 * Keeps a set of shadow maps, renders the casters into them from the light, and binds one of them
 * for the objects that receive shadow. Settings arrive as a file message; OnMessage has them
 * parsed into Maps, which also derives the light matrices, and then creates the surfaces.
 * RenderShadowMaps must run before the draws that call BindShadowMaps, since those sample what it
 * wrote. Attach ties the object to one renderer, whose device owns all the surfaces; the settings
 * outlive a change of renderer, so the surfaces can be rebuilt from them.
 */
#include "engine/render/Shadow.h"

#include "engine/kernel/FatalError.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Matrix.h"
#include "engine/kernel/Script.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/render/ViewAxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELMOR
{

using plat::gfx::Result;

namespace
{
// The single instance: GetShadow makes it on demand, DestroyShadow clears it.
CShadow* g_Shadow = nullptr;

constexpr uint32_t MESSAGE_READ_FAILED = 5;

float Length3(const float* v)
{
    return std::sqrt(Dot3(v, v));
}

// Left-handed look-at, row vectors.
SMatrix44 LookAtLH(const float* eye, const float* at, const float* up)
{
    // The view axis runs from the eye to the target, so the two must differ or it has no
    // direction.
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    Normalise3(z);
    float x[3];
    Cross3(up, z, x);
    Normalise3(x);
    float y[3];
    // Needs no normalising: z and x are already unit length and at right angles.
    Cross3(z, x, y);
    return ViewFromAxes(x, y, z, eye);
}

// Left-handed orthographic projection onto depth 0 (near) to 1 (far).
SMatrix44 OrthoLH(float width, float height, float zn, float zf)
{
    // Needs zn and zf to differ. With zn = 1 and zf = 101 the scale is 0.01 and the offset -0.01,
    // so depth 1 maps to 0 and depth 101 to 1.
    SMatrix44 m{};
    m.m[0] = 2.0f / width;
    m.m[5] = 2.0f / height;
    m.m[10] = 1.0f / (zf - zn);
    m.m[14] = zn / (zn - zf);
    m.m[15] = 1.0f;
    return m;
}

SMatrix44 Transposed(const SMatrix44& m)
{
    SMatrix44 t;
    TransposeMatrix4To(m, t);
    return t;
}

// Every field 0, the matrices too.
void ClearMap(SShadowMap& map)
{
    // The textures are not touched here; ApplySettings releases them beforehand.
    map.Blur = 0;
    map.ModelFlag = 0;
    map.Epsilon = map.Bias = map.MatrixSize = map.LightDistance = map.Exponent = 0.0f;
    map.TextureSize = 0;
    std::fill(std::begin(map.LightDirection), std::end(map.LightDirection), 0.0f);
    std::fill(std::begin(map.LightPosition), std::end(map.LightPosition), 0.0f);
    map.LightView = map.LightProjection = map.LightViewProjection = SMatrix44{};
    map.MinDistance = map.MaxDistance = map.Ambient = 0.0f;
}

// Index 0 is the surface of the shadow texture and index 1 that of the blur texture. Callers rely
// on the texture pointers being null afterwards: rendering and binding test them.
void ReleaseMapTextures(SShadowMap& map, plat::gfx::Surface** levels)
{
    plat::gfx::SafeRelease(levels[0]);
    plat::gfx::SafeRelease(levels[1]);
    plat::gfx::SafeRelease(map.ShadowTexture);
    plat::gfx::SafeRelease(map.BlurTexture);
}
} // namespace

SShadowMap::SShadowMap()
    : LightView(MatrixIdentity()), LightProjection(MatrixIdentity()), LightViewProjection(MatrixIdentity())
{
}

CShadow::CShadow() : CEntity("CShadow") {}

CShadow::~CShadow()
{
    // Detaching releases the surfaces and takes this object out of the renderer's hooks, so the
    // renderer keeps no pointer to it.
    Attach(nullptr);
    delete[] Settings;
}

// Also sets the entity's type id, so the call is more than a plain getter.
const char* CShadow::GetClassName()
{
    SetTypeIdFromName("CShadow");
    return "CShadow";
}

// Takes finished and failed reads alike, because both may leave a buffer to free and a file to
// close. Other messages are refused with false.
bool CShadow::OnMessage(VMRKERNEL::SEntityMessage* message)
{
    if (!message)
        return false;
    if (message->Kind != VMRKERNEL::SEntityMessage::KIND_FILE_READ && message->Kind != MESSAGE_READ_FAILED)
        return false;
    delete[] Settings; // left by a delivery that stopped on a fatal error
    Settings = static_cast<uint8_t*>(message->Data);
    // The buffer now belongs to this object; clearing the pointer keeps it from being freed a
    // second time through the message.
    message->Data = nullptr;
    if (message->Kind == VMRKERNEL::SEntityMessage::KIND_FILE_READ && Settings && message->OpenFile)
    {
        // The file position after the read serves as the length of the text.
        ApplySettings(reinterpret_cast<const char*>(Settings), message->OpenFile->Position);
        // Until surfaces have been created once, a failure is fatal; on later deliveries a map
        // that cannot be made is just left out.
        CreateSurfaces(!EverCreated);
    }
    delete[] Settings;
    Settings = nullptr;
    if (message->File >= 0)
        if (VMRFILESYSTEM::CFileSystem* files = GetFileSystem())
            files->Close(message->File);
    return true;
}

// Leaves every map without textures, so CreateSurfaces has to follow.
void CShadow::ApplySettings(const char* text, size_t length)
{
    CScript script(false);
    script.RunBuffer(text, length);
    int32_t count = 0;
    script.GetInt("ShadowMapCount", count);
    // All maps are reset, not just the ones about to be read, so a map dropped from the settings
    // ends with size 0 and gets no texture.
    for (uint32_t i = 0; i < SHADOW_MAP_COUNT; ++i)
    {
        ReleaseMapTextures(Maps[i], Levels[i]);
        ClearMap(Maps[i]);
    }
    // The sign is tested before the conversion: -1 as unsigned is 4294967295 and would be clamped
    // to the full count instead of 0.
    const uint32_t n = count <= 0 ? 0u : std::min(uint32_t(count), SHADOW_MAP_COUNT);
    const char* table = "ShadowMap";
    for (uint32_t i = 0; i < n; ++i)
    {
        SShadowMap& map = Maps[i];
        const int index = int(i);
        int32_t blur = 0, flag = 0, size = 0;
        script.GetInt("Blur", blur, index, table);
        script.GetInt("ModelFlag", flag, index, table);
        script.GetInt("TextureSize", size, index, table);
        map.Blur = blur != 0 ? 1 : 0;
        map.ModelFlag = uint32_t(flag);
        map.TextureSize = size > 0 ? uint32_t(size) : 0u; // a negative size makes no map
        script.GetFloat("Epsilon", map.Epsilon, index, table);
        script.GetFloat("Bias", map.Bias, index, table);
        script.GetFloat("Exponent", map.Exponent, index, table);
        script.GetFloat("MatrixSize", map.MatrixSize, index, table);
        script.GetFloat("LightDistance", map.LightDistance, index, table);
        script.GetFloat("Ambient", map.Ambient, index, table);
        script.GetFloat("MinDistance", map.MinDistance, index, table);
        script.GetFloat("MaxDistance", map.MaxDistance, index, table);
        float direction[4] = {}, interest[4] = {};
        script.GetVector3("LightDirection", direction, index, table);
        script.GetVector3("InterestPosition", interest, index, table);
        // Has to come last, as it uses the MatrixSize and LightDistance just read.
        ComputeLightMatrices(i, direction, interest);
    }
}

// Places the light by going back from the target against the light direction. Interest (0, 2, 0),
// direction (0, -1, 0) and distance 50 give target (0, 0, 0) and light position (0, 50, 0).
void CShadow::ComputeLightMatrices(uint32_t i, const float* d, const float* p)
{
    if (i >= SHADOW_MAP_COUNT)
        return;
    SShadowMap& map = Maps[i];
    const float target[4] = {p[0], p[1] - 2.0f, p[2], p[3]};
    for (int k = 0; k < 4; ++k)
    {
        map.LightDirection[k] = d[k];
        map.LightPosition[k] = target[k] - map.LightDistance * d[k];
    }
    // With a zero distance or direction the eye would sit on the target and the view would have no
    // axis, so only this copy is raised; LightPosition stays as computed.
    float eye[3] = {map.LightPosition[0], map.LightPosition[1], map.LightPosition[2]};
    if (eye[0] == target[0] && eye[1] == target[1] && eye[2] == target[2])
        eye[1] += 10.0f;
    // The small z part keeps UP from being parallel to a light that shines straight down, where
    // the cross product would be zero.
    static const float UP[3] = {0.0f, 1.0f, 0.0001f};
    map.LightView = LookAtLH(eye, target, UP);
    // MatrixSize is half the width covered. Size 40 and distance 50 give an 80 by 80 area with
    // depth from 1 to 75.
    map.LightProjection = OrthoLH(2.0f * map.MatrixSize, 2.0f * map.MatrixSize, 1.0f,
                                  1.5f * std::max(map.MatrixSize, map.LightDistance));
    // MultiplyMatrix4 applies its last argument first: view, then projection.
    MultiplyMatrix4(map.LightViewProjection, map.LightProjection, map.LightView);
}

// Null, or a renderer of another class, detaches. Attaching the current renderer again does
// nothing.
void CShadow::Attach(CRender* render)
{
    auto* pc = dynamic_cast<CRenderPC*>(render);
    if (pc == Renderer)
        return;
    if (Renderer)
    {
        // Must happen while the old renderer is still set, since the surfaces come from its
        // device.
        ReleaseSurfaces();
        SRenderHooks hooks = Renderer->GetHooks();
        // The hook is cleared only if it still points here; another shadow object may have taken
        // it over.
        if (hooks.Shadow == this)
        {
            hooks.Shadow = nullptr;
            Renderer->SetHooks(hooks);
        }
    }
    Renderer = pc;
    // The light view refers to a renderer, so it is dropped and made anew by the next
    // RenderShadowMaps.
    LightView.reset();
    if (!pc)
        return;
    SRenderHooks hooks = pc->GetHooks();
    hooks.Shadow = this;
    pc->SetHooks(hooks);
    RestoreSurfaces();
}

// Settings and EverCreated are kept, which lets RestoreSurfaces build the same surfaces again.
void CShadow::ReleaseSurfaces()
{
    for (uint32_t i = 0; i < SHADOW_MAP_COUNT; ++i)
        ReleaseMapTextures(Maps[i], Levels[i]);
    plat::gfx::SafeRelease(DepthSurface);
    Created = 0;
}

void CShadow::RestoreSurfaces()
{
    // Before the first successful creation there is nothing to restore; the settings message does
    // that one.
    if (EverCreated)
        CreateSurfaces(false);
}

// Builds textures and depth surface from the TextureSize of each map. With checked set a failure
// is fatal; otherwise a failed map is left out and the rest go on.
void CShadow::CreateSurfaces(bool checked)
{
    plat::gfx::Device* d = Renderer ? Renderer->GetDevice() : nullptr;
    if (!d)
    {
        if (checked)
            FatalError("ERROR", "\nCreateShadowMaps() failed.");
        return;
    }
    uint32_t largest = 0;
    for (uint32_t i = 0; i < SHADOW_MAP_COUNT; ++i)
    {
        SShadowMap& map = Maps[i];
        const uint32_t s = map.TextureSize;
        ReleaseMapTextures(map, Levels[i]);
        if (s == 0)
            continue;
        // The chain stops at the first failure, the size limit included, so a map can be half
        // made; the release below removes those remains.
        const bool made =
            s <= SHADOW_MAP_MAX_SIZE &&
            d->CreateTexture(s, s, 1, plat::gfx::USAGE_RENDER_TARGET, plat::gfx::Format::G16R16F,
                             plat::gfx::Pool::Default, &map.ShadowTexture) == Result::Ok &&
            d->CreateTexture(s, s, 1, plat::gfx::USAGE_RENDER_TARGET, plat::gfx::Format::G16R16F,
                             plat::gfx::Pool::Default, &map.BlurTexture) == Result::Ok &&
            map.ShadowTexture->GetSurfaceLevel(0, &Levels[i][0]) == Result::Ok &&
            map.BlurTexture->GetSurfaceLevel(0, &Levels[i][1]) == Result::Ok;
        if (!made)
        {
            if (checked)
                FatalError("ERROR", "\nCreateTexture() failed.");
            ReleaseMapTextures(map, Levels[i]); // skipped by the rendering and bound as none
            continue;
        }
        largest = std::max(largest, s);
    }
    plat::gfx::SafeRelease(DepthSurface);
    // One depth surface serves all maps and so takes the largest size: maps of 512 and 1024 share
    // one of 1024. If no map was made, none is needed.
    if (largest != 0 && d->CreateDepthStencilSurface(largest, largest, plat::gfx::Format::D24S8, true,
                                                     &DepthSurface) != Result::Ok)
    {
        DepthSurface = nullptr;
        if (checked)
            FatalError("ERROR", "\nCreateDepthStencilSurface() failed.");
        // No map can be rendered without depth, so the finished ones are given up too.
        ReleaseSurfaces();
        return;
    }
    Created = 1;
    EverCreated = 1;
}

// Renders every usable map and then puts the main target and depth surface back. Returns false,
// with nothing changed, when there are no surfaces or no device.
bool CShadow::RenderShadowMaps()
{
    plat::gfx::Device* d = Renderer ? Renderer->GetDevice() : nullptr;
    if (!Created || !d)
        return false;
    CRenderPC& r = *Renderer;
    r.ResetDrawState(0);
    plat::gfx::Surface* target = nullptr;
    if (d->GetRenderTarget(0, &target) != Result::Ok)
        FatalError("ERROR", "\nGetRenderTarget() failed.");
    d->SetDepthStencilSurface(DepthSurface);

    // The light view lists what the maps' model flags cast, around the main view.
    if (!LightView)
        LightView = std::make_unique<CRenderView>();
    CRenderView& light = *LightView;
    light.Root = r.Root;
    light.Renderer = &r;
    light.World = r.Root ? r.Root->GetRootWorld() : nullptr;
    if (const CRenderView* first = r.ViewList)
        CopyViewHeader(light, *first);
    // A quarter turn in radians, 90 degrees. This and the camera fields are set after the header
    // copy, which could otherwise overwrite them.
    light.FieldOfView = 1.5707964f;
    light.Camera.ShadowCaster = 1;
    light.Camera.SecondPass = 0;
    light.Camera.OccluderDistance = -100000.0f;
    IRenderViewSeams* seams = GetRenderViewSeams();
    // One list serves all maps, so it is built with their flags combined: 2, 4 and 0 with the
    // fixed bit 1 give 7. Each map narrows it again when it draws.
    if (seams)
        seams->BuildViewDrawLists(light, Maps[0].ModelFlag | Maps[1].ModelFlag | Maps[2].ModelFlag | 1);
    // BindShadowMaps puts a map on unit 8; both units are emptied so that no map is sampled while
    // it is being rendered.
    r.SetTexture(nullptr, 8, 0, 0);
    r.SetTexture(nullptr, 9, 0, 0);

    Rendering = true;
    for (uint32_t i = 0; i < SHADOW_MAP_COUNT; ++i)
    {
        SShadowMap& map = Maps[i];
        const uint32_t s = map.TextureSize;
        if (s == 0 || !map.ShadowTexture)
            continue; // a map whose texture failed is skipped
        if (d->SetRenderTarget(0, Levels[i][0]) != Result::Ok)
            FatalError("ERROR", "\nSetRenderTarget() failed.");
        r.SetDepthState(0x17);
        r.SetTexture(nullptr, 0, 0, 0);
        r.SetTexture(nullptr, 1, 0, 0);
        // Pushes the stored depth slightly away so that surfaces do not shadow themselves. The
        // state takes an integer, hence the bit pattern of the float.
        d->SetRenderState(plat::gfx::RenderState::DepthBias, plat::gfx::FloatBits(0.001f));
        d->SetRenderState(plat::gfx::RenderState::SlopeScaleDepthBias, plat::gfx::FloatBits(2.0f));
        r.SetCullMode(1u << DepthWord::CULL_SHIFT); // counter-clockwise
        r.SelectVertexShader(27, 0, 1);
        // The casters write their depth as colour 0 without a pixel program,
        // whatever the last map's blur left bound.
        r.SetPixelShader(-1);
        // Limited to this map's size, since the shared depth surface may be larger.
        d->SetViewport(plat::gfx::Viewport{0, 0, s, s, 0.0f, 1.0f});
        // White is 1.0 in colour 0, equal to the cleared depth, so texels that no caster covers
        // count as farthest.
        d->Clear(plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
        // Transposed so that each of the four constants from 44 on holds one column of the
        // row-vector matrix.
        const SMatrix44 vp = Transposed(map.LightViewProjection);
        r.SetVertexConstants(44, vp.m, 4);
        // Set before the casters are drawn, because GetCurrentMapMatrix answers from it during
        // that call.
        CurrentMap = int32_t(i);
        r.SetBlendMode(0xA8000, 0);
        r.SetAlphaTest(0);
        r.SetSamplerAddress(0x10, 0);
        if (seams)
            seams->DrawShadowCasters(light, map.ModelFlag | 1);
        // Both biases go back to 0 before the blur and any later drawing.
        d->SetRenderState(plat::gfx::RenderState::DepthBias, 0);
        d->SetRenderState(plat::gfx::RenderState::SlopeScaleDepthBias, 0);
        if (map.Blur)
            BlurMap(map, Levels[i]);
    }
    Rendering = false;
    d->SetDepthStencilSurface(r.GetMainDepthSurface());
    d->SetRenderTarget(0, target);
    // Drops the reference taken by GetRenderTarget above.
    plat::gfx::SafeRelease(target);
    return true;
}

void CShadow::BlurMap(SShadowMap& map, plat::gfx::Surface* const* levels)
{
    // The weights add up to 1, so the blur keeps the overall level of the map.
    static const float WEIGHTS[9] = {0.05f, 0.1f, 0.1f, 0.15f, 0.2f, 0.15f, 0.1f, 0.1f, 0.05f};
    // Without the blur program the copy would write the quad's colour 0 over the map.
    if (!Renderer->GetResources().PixelShaders[34])
        return;
    const float s = float(map.TextureSize);
    float taps[9][4];
    // Two passes of 9 samples replace a square of 81; the second reads the result of the first, so
    // their order matters.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int k = -4; k <= 4; ++k)
        {
            float* t = taps[k + 4];
            // Offsets are whole texels in texture coordinates: for a 512 map, k = -4 gives -4 /
            // 512 = -0.0078125.
            t[0] = pass == 0 ? float(k) / s : 0.0f;
            t[1] = pass == 0 ? 0.0f : float(k) / s;
            t[2] = WEIGHTS[k + 4];
            t[3] = 0.0f;
        }
        Renderer->SetPixelConstants(7, &taps[0][0], 9);
        // Across into the blur texture, then down back into the map.
        plat::gfx::Texture* from = pass == 0 ? map.ShadowTexture : map.BlurTexture;
        Renderer->CopyTextureToTarget(from, levels[pass == 0 ? 1 : 0], 34, false, 0, int32_t(s), int32_t(s),
                                      0);
    }
}

// Sets texture, flags and constants for one object. A negative index means no map; an index past
// the end uses the last one.
void CShadow::BindShadowMaps(const SMatrix44& world, int32_t mapIndex)
{
    CRenderPC* r = Renderer;
    plat::gfx::Device* d = r ? r->GetDevice() : nullptr;
    if (!d)
        return;
    float vector[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t on = 0;
    plat::gfx::Texture* texture = nullptr;
    if (mapIndex >= 0)
    {
        const SShadowMap& map = Maps[std::min(mapIndex, int32_t(SHADOW_MAP_COUNT - 1))];
        // Measured from the light position to the origin of the object, which is the translation
        // in elements 12 to 14 of its world matrix.
        const float offset[3] = {world.m[12] - map.LightPosition[0], world.m[13] - map.LightPosition[1],
                                 world.m[14] - map.LightPosition[2]};
        // An object with an index but out of range therefore sends 0 here, whereas a negative
        // index keeps the 1 from above.
        vector[3] = 0.0f;
        // Far away, or no map made: no shadow (NaN distances count as far).
        if (map.ShadowTexture && Length3(offset) < map.MaxDistance)
        {
            texture = map.ShadowTexture;
            vector[0] = map.Epsilon;
            vector[1] = map.Bias;
            vector[2] = map.Exponent;
            vector[3] = map.Ambient;
            on = 1;
            // Sent every time: the drawer's matrix may be a temporary at a reused address.
            r->SetShadowMatrixOwner(&world);
            SMatrix44 m;
            MultiplyMatrix4(m, map.LightViewProjection, world); // the world matrix first
            const SMatrix44 t = Transposed(m);
            r->SetShadowMatrix(false, t.m);
        }
    }
    r->SetTexture(texture, 8, 0, 0);
    // The flag goes to the device only when it differs from the value the renderer remembers, so
    // the two must be updated together.
    if (on != r->GetShadowFlag0())
    {
        r->SetShadowFlag0(on);
        d->SetVertexShaderConstantB(0, &on, 1);
    }
    r->SetPixelConstants(5, vector, 1);
    // The second map slot is always off.
    r->SetTexture(nullptr, 9, 0, 0);
    if (r->GetShadowFlag1() != 0)
    {
        const uint32_t off = 0;
        r->SetShadowFlag1(0);
        d->SetVertexShaderConstantB(1, &off, 1);
    }
    static const float NONE[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    r->SetPixelConstants(6, NONE, 1);
}

// Gives the matrix of the map being drawn, and null outside RenderShadowMaps. It points into Maps,
// so it follows later changes there.
const SMatrix44* CShadow::GetCurrentMapMatrix()
{
    if (!Rendering || CurrentMap < 0 || CurrentMap >= int32_t(SHADOW_MAP_COUNT))
        return nullptr;
    return &Maps[CurrentMap].LightViewProjection;
}

CShadow* GetShadow()
{
    if (!g_Shadow)
        g_Shadow = new CShadow();
    return g_Shadow;
}

// Unlike GetShadow this creates nothing, so it returns null while no shadow object exists.
CShadow* FindShadow()
{
    return g_Shadow;
}

void DestroyShadow()
{
    delete g_Shadow;
    // Cleared so that a later GetShadow makes a new object instead of returning the deleted one.
    g_Shadow = nullptr;
}

} // namespace VELMOR
