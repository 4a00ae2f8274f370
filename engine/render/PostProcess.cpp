/*
 * Redirects the scene into an off-screen target and turns it into the final picture.
 * BeginSceneTarget saves the device's target and depth and binds the scene target; PrepareForSwap
 * then shrinks and blurs the scene for bloom, combines it with glow and grading into the
 * composite, and copies that into the saved target. Without a saved target PrepareForSwap skips
 * these steps and draws only the base renderer's part and the fades. The setters just store values
 * in Params, which the passes read later. The CRenderPC methods at the end mostly forward to its
 * CPostProcess member, Post.
 */
#include "engine/render/PostProcess.h"

#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "platform/gfx/Device.h"

#include <cmath>

namespace VELMOR
{

using namespace plat::gfx;

namespace
{
// Pixel-shader slots of the post-processing programs and the plain ones.
constexpr int32_t PS_DOWN_2X = 119;  // "ColorDownFilter2x"
constexpr int32_t PS_DOWN_4X = 120;  // "ColorDownFilter4x"
constexpr int32_t PS_COMBINE = 121;  // "PostColorCombine"
constexpr int32_t PS_BLUR_7X = 122;  // "GaussianBlur7x"
constexpr int32_t PS_TEXTURE = 39;   // "SimpleTex_s1"
constexpr int32_t PS_OPAQUE = 40;    // "SimpleTex_s1op"
constexpr int32_t PS_CONSTANT = 16;  // "BasicARGBColor": c23
constexpr int32_t PS_MODULATE = 4;   // "BasicC0Modulate": vertex colour x c0
constexpr int32_t VS_SCREEN = 5;     // "PassThrough_P_t1"
constexpr int32_t VS_COLOUR = 8;     // "BasicColor_P"
constexpr int32_t VS_COLOUR_T1 = 9;  // "BasicColor_P_t1"
constexpr int32_t FORMAT_SCREEN = 4; // position, texture coordinates, colour

// Screen quads are already given in clip coordinates, so they are drawn with this as
// view-projection.
constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The vertex layout of FORMAT_SCREEN; its size is passed as the stride, so order and types have to
// match that format.
struct SQuadVertex
{
    float X, Y, Z, U, V;
    uint32_t Color;
};

// Clamps to 0..255 and cuts the fraction: 0.5 gives 127.5 and so 127.
uint32_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    return a <= 0.0f ? 0u : a >= 255.0f ? 255u : uint32_t(a);
}

// The device's pixel centres lie on whole coordinates, on the edges of a
// quad from -1 to 1: the quad moves half a pixel up and left, so that its
// edges run between pixels, every pixel it covers is drawn once and a copy
// lands texel on pixel (a down-sample on its footprint).
void HalfPixel(Device* d, float& cx, float& cy)
{
    // Clip space is 2 wide, so a pixel is 2 / Width and half of one is 1 / Width: 1/1280 for a
    // 1280-wide viewport. The viewport is that of the target bound now, so bind the target first.
    const Viewport v = d->GetViewport();
    if (v.Width)
        cx -= 1.0f / float(v.Width);
    if (v.Height)
        cy += 1.0f / float(v.Height);
}

// Two triangles around a centre. Clip y grows upwards but v grows downwards, so the top edge takes
// dv and the bottom dv + 1. The texture spans the quad once, whatever the quad's size.
void FillQuad(SQuadVertex (&q)[6], float cx, float cy, float hw, float hh, float du, float dv,
              uint32_t colour)
{
    const float l = cx - hw, r = cx + hw, t = cy + hh, b = cy - hh;
    q[0] = {l, t, 0.0f, du, dv, colour};
    q[1] = {r, t, 0.0f, du + 1.0f, dv, colour};
    q[2] = {r, b, 0.0f, du + 1.0f, dv + 1.0f, colour};
    q[3] = {l, t, 0.0f, du, dv, colour};
    q[4] = {r, b, 0.0f, du + 1.0f, dv + 1.0f, colour};
    q[5] = {l, b, 0.0f, du, dv + 1.0f, colour};
}

// N is deduced from both arrays, so a braced list with the wrong number of values does not
// compile.
template <size_t N> void Store(float (&to)[N], const float (&from)[N])
{
    for (size_t i = 0; i < N; ++i)
        to[i] = from[i];
}

// Leaves *out null on failure. It overwrites the pointer without releasing it, so a caller has to
// release an old texture first.
Result MakeTarget(Device* d, uint32_t w, uint32_t h, Format format, Texture** out)
{
    *out = nullptr;
    // A shifted size can reach zero: a quarter of 3 pixels is 3 >> 2 = 0.
    if (w == 0 || h == 0)
        return Result::InvalidCall;
    const Result r = d->CreateTexture(w, h, 1, USAGE_RENDER_TARGET, format, Pool::Default, out);
    if (r != Result::Ok)
        *out = nullptr;
    return r;
}
} // namespace

CPostProcess::CPostProcess(CRenderPC& owner) : Owner(owner)
{
    // Starts from the hooks already set, so those other than these three are kept.
    SRenderHooks hooks = owner.GetHooks();
    hooks.Targets = this;
    hooks.Passes = this;
    hooks.Params = this;
    owner.SetHooks(hooks);
}

CPostProcess::~CPostProcess()
{
    // The auxiliary target is released by its own call, because ReleaseRenderTargets leaves it
    // alone.
    SafeRelease(SavedTarget);
    SafeRelease(SavedDepth);
    ReleaseAuxTarget();
    ReleaseRenderTargets();
}

plat::gfx::Device* CPostProcess::Device() const
{
    return Owner.GetDevice();
}

void CPostProcess::BindTargetSurface(Surface* surface)
{
    if (plat::gfx::Device* d = Device())
        d->SetRenderTarget(0, surface);
}

void CPostProcess::BindTarget(Texture* texture)
{
    // A null texture keeps the current target. DrawTextureToTarget relies on this to draw into
    // whatever is bound, as FinalCopy does.
    if (!texture)
        return;
    // Our own targets keep their surfaces, so a frame makes none.
    for (uint32_t i = 0; i < TARGET_COUNT + 3; ++i)
        if (texture == OwnTexture(i) && Surfaces[i])
            return BindTargetSurface(Surfaces[i]);
    // For a texture without a kept surface: take a reference, bind, and give the reference back.
    Surface* s = nullptr;
    if (texture->GetSurfaceLevel(0, &s) == Result::Ok && s)
    {
        BindTargetSurface(s);
        s->Release();
    }
}

void CPostProcess::BindDepth(Surface* surface)
{
    // Goes through the renderer so that its CurrentDepthSurface stays in step with the device.
    Owner.BindDepthSurface(surface);
}

// Targets.

void CPostProcess::CreateRenderTargets(Format format, uint32_t w, uint32_t h)
{
    plat::gfx::Device* d = Device();
    if (!d)
        return;
    // Has to come first, since MakeTarget overwrites the pointers and the old textures would be
    // lost.
    ReleaseRenderTargets();
    Width = uint16_t(w);
    Height = uint16_t(h);
    // The half size also gives the texel steps of the down-sample and blur shaders, not just
    // target sizes.
    HalfWidth = uint16_t(w >> 1);
    HalfHeight = uint16_t(h >> 1);
    struct SSize
    {
        uint32_t W, H;
    };
    // For 1280x720, half is 640x360 and quarter 320x180.
    const SSize full{w, h}, half{w >> 1, h >> 1}, quarter{w >> 2, h >> 2},
        shot{SCREEN_SHOT_WIDTH, SCREEN_SHOT_HEIGHT};
    // Indexed by target number, so a change in the order of the target constants needs the same
    // change here. Targets from TARGET_PING_PONG_0 on are not created by this method.
    const SSize sizes[TARGET_PING_PONG_0] = {quarter, quarter, full, half, quarter, full, full,
                                             full,    half,    shot, shot, shot,    half, half};
    // Results are not checked: a target that fails stays null and the rest are still made.
    for (uint32_t i = 0; i < TARGET_PING_PONG_0; ++i)
        MakeTarget(d, sizes[i].W, sizes[i].H, format, &Targets[i]);
    MakeTarget(d, w, h, format, &GlowTarget);
    MakeTarget(d, quarter.W, quarter.H, format, &GlowBlurTarget);
    KeepSurfaces();
}

// Gives all own textures one index range: first Targets, then glow, blurred glow and the auxiliary
// target. Surfaces uses the same numbering, so index i names a texture and its surface.
Texture* CPostProcess::OwnTexture(uint32_t i) const
{
    return i < TARGET_COUNT        ? Targets[i]
           : i == TARGET_COUNT     ? GlowTarget
           : i == TARGET_COUNT + 1 ? GlowBlurTarget
                                   : AuxTarget;
}

void CPostProcess::KeepSurfaces()
{
    for (uint32_t i = 0; i < TARGET_COUNT + 3; ++i)
    {
        // Drops the surface of the previous texture before the slot is filled again. The auxiliary
        // slot is refreshed along with the others.
        SafeRelease(Surfaces[i]);
        if (Texture* t = OwnTexture(i))
            if (t->GetSurfaceLevel(0, &Surfaces[i]) != Result::Ok)
                Surfaces[i] = nullptr;
    }
}

void CPostProcess::ReleaseRenderTargets()
{
    // A reset wants every reference to the device's surfaces back, the saved ones too.
    SafeRelease(SavedTarget);
    SafeRelease(SavedDepth);
    // Without this, RestoreRenderTarget and PrepareForSwap would go on to use the references just
    // given up.
    RenderTargetSaved = 0;
    // Stops one short of the auxiliary surface, whose target has a fixed size and outlives a
    // change of screen size.
    for (uint32_t i = 0; i < TARGET_COUNT + 2; ++i)
        SafeRelease(Surfaces[i]);
    for (Texture*& t : Targets)
        SafeRelease(t);
    SafeRelease(GlowTarget);
    SafeRelease(GlowBlurTarget);
}

void CPostProcess::ReleaseAuxTarget()
{
    SafeRelease(Surfaces[TARGET_COUNT + 2]);
    SafeRelease(AuxTarget);
    SafeRelease(AuxDepth);
    AuxSize = 0;
}

void CPostProcess::CreateAuxTarget()
{
    // A second call keeps the existing target; ReleaseAuxTarget has to come first to make a new
    // one.
    if (AuxTarget)
        return;
    plat::gfx::Device* d = Device();
    if (!d)
    {
        // Records that the target was asked for while there was no device to make it on.
        AuxPending = 1;
        return;
    }
    AuxSize = AUX_TARGET_SIZE;
    AuxPending = 0;
    if (MakeTarget(d, AUX_TARGET_SIZE, AUX_TARGET_SIZE, Format::A8R8G8B8, &AuxTarget) != Result::Ok)
        return;
    // A failed depth surface is tolerated: SetAuxTarget then binds null as depth.
    if (d->CreateDepthStencilSurface(AUX_TARGET_SIZE, AUX_TARGET_SIZE, Format::D24S8, true, &AuxDepth) !=
        Result::Ok)
        AuxDepth = nullptr;
    // On failure the slot stays null and BindTarget fetches a surface for the moment instead.
    if (AuxTarget->GetSurfaceLevel(0, &Surfaces[TARGET_COUNT + 2]) != Result::Ok)
        Surfaces[TARGET_COUNT + 2] = nullptr;
}

Texture* CPostProcess::GetBlurredShadowTexture()
{
    // High quality selects the half-size blur result, otherwise the quarter-size one.
    return Targets[HighQualityEffects ? TARGET_SHADOW_BLUR_HALF : TARGET_SHADOW_BLUR_QUARTER];
}

Texture* CPostProcess::GetScreenShotTexture(uint32_t index)
{
    return index < SCREEN_SHOT_COUNT ? Targets[TARGET_SCREEN_SHOT_0 + index] : nullptr;
}

void CPostProcess::RequestScreenShot(uint32_t index)
{
    // An index out of range is ignored and leaves an earlier request in place.
    if (index >= SCREEN_SHOT_COUNT)
        return;
    // Only noted here. The end of a post-processed frame stages the composite, and the next such
    // frame scales it into the texture of this index.
    ScreenShotIndex = index;
    ScreenShotRequested = 1;
}

// Switches.

void CPostProcess::SaveRenderTarget()
{
    plat::gfx::Device* d = Device();
    if (!d)
        return;
    // A save over a save would lose the first one's references.
    SafeRelease(SavedTarget);
    SafeRelease(SavedDepth);
    if (d->GetRenderTarget(0, &SavedTarget) != Result::Ok)
        SavedTarget = nullptr;
    // Taken as a plain pointer, so a reference is added to match the release in
    // RestoreRenderTarget.
    SavedDepth = Owner.GetCurrentDepthSurface();
    if (SavedDepth)
        SavedDepth->AddRef();
    RenderTargetSaved = 1;
}

void CPostProcess::RestoreRenderTarget()
{
    // Makes a second restore harmless: the first one has cleared the flag and given up the
    // references.
    if (!RenderTargetSaved)
        return;
    // Bind before releasing, so that the surfaces are still held while the device takes them.
    BindTargetSurface(SavedTarget);
    BindDepth(SavedDepth);
    SafeRelease(SavedTarget);
    SafeRelease(SavedDepth);
    RenderTargetSaved = 0;
}

void CPostProcess::BeginSceneTarget(Surface* mainDepth, bool clearTarget)
{
    SaveRenderTarget();
    // Swaps the saved depth for the given one, which the scene then uses and the restore binds
    // again. The new surface gains its reference before the old one loses its own.
    if (mainDepth != SavedDepth)
    {
        if (mainDepth)
            mainDepth->AddRef();
        SafeRelease(SavedDepth);
        SavedDepth = mainDepth;
    }
    // Depth is cleared in either case; colour only on request.
    SetSceneTarget(clearTarget ? 1 : 0, 1);
}

void CPostProcess::SetSceneTarget(uint32_t clearTarget, uint32_t clearDepth)
{
    plat::gfx::Device* d = Device();
    if (!d)
        return;
    // Without a colour clear this is a return to the scene in mid-frame, so the scene drawn so far
    // is ended first.
    if (!clearTarget)
        Owner.EndScene();
    Owner.BeginScene();
    BindDepth(SavedDepth);
    BindTarget(Targets[TARGET_SCENE]);
    // No depth surface, no depth clear: the flags for it are left out, and with no flags at all
    // Clear is not called.
    const bool depth = SavedDepth && clearDepth;
    if (clearTarget || depth)
        d->Clear((clearTarget ? CLEAR_TARGET : 0u) | (depth ? CLEAR_ZBUFFER | CLEAR_STENCIL : 0u),
                 Owner.GetPendingClearColor(), 1.0f, 0);
}

void CPostProcess::SetGlowTarget(bool clear)
{
    plat::gfx::Device* d = Device();
    if (!d)
        return;
    Owner.EndScene();
    Owner.BeginScene();
    // The scene's own depth stays bound and is not cleared, so glow can be tested against what the
    // scene drew.
    BindDepth(SavedDepth);
    BindTarget(GlowTarget);
    if (clear)
        d->Clear(CLEAR_TARGET, 0, 1.0f, 0);
}

void CPostProcess::SetShadowBufferTarget(bool clear)
{
    plat::gfx::Device* d = Device();
    if (!d)
        return;
    Owner.EndScene();
    Owner.BeginScene();
    BindDepth(nullptr);
    BindTarget(Targets[TARGET_SHADOW_BUFFER]);
    // Covers the full size given to CreateRenderTargets.
    d->SetViewport(Viewport{0, 0, Width, Height, 0.0f, 1.0f});
    if (clear)
        d->Clear(CLEAR_TARGET, 0, 1.0f, 0);
}

void CPostProcess::SetAuxTarget()
{
    // Does nothing until CreateAuxTarget has succeeded. Unlike the glow and shadow switches it
    // neither ends nor begins a scene; that is left to the caller.
    if (!AuxTarget)
        return;
    BindTarget(AuxTarget);
    BindDepth(AuxDepth);
}

void CPostProcess::SwapPingPongTarget(bool)
{
    PingPongIndex ^= 1;
}

void CPostProcess::BlendPingPong(float, float, float)
{
    PingPongIndex ^= 1;
}

// Copies and blurs.

void CPostProcess::ScreenPassStates()
{
    // Quads come from user memory, so vertex and index buffers are unbound. Shaders, textures and
    // the blend operation are not set here and remain the caller's job.
    Owner.SetVertexSource(0, nullptr, false, 0);
    Owner.SetIndexBuffer(nullptr, 0);
    Owner.SetViewProjection(IDENTITY);
    Owner.SetBlendMode(0x2000, 0);
    Owner.SetAlphaTest(0xFE0);
    Owner.SetColorConstant(0xFF404040);
    Owner.SetDepthState(6);
    // Screen quads sit at depth 0, on the near plane: a bias left by the
    // debug lines or a layer pulls them in front of it and clips them away.
    Owner.SetDepthBias(0);
}

void CPostProcess::DrawScreenQuad(uint32_t colour)
{
    SQuadVertex q[6];
    float cx = 0.0f, cy = 0.0f;
    // Reads the viewport, so the target has to be bound before this call.
    HalfPixel(Device(), cx, cy);
    FillQuad(q, cx, cy, 1.0f, 1.0f, 0.0f, 0.0f, colour);
    Owner.SetWireframe(false);
    Owner.DrawUserPrimitives(0, 2, 0, 0, nullptr, q, sizeof(SQuadVertex));
}

void CPostProcess::DrawLetterboxBand(float centreX, float centreY, float halfWidth, float halfHeight)
{
    // The bands follow the 2D layer, which sets the device behind the state cache.
    Owner.ResetDrawState(0);
    Owner.ForgetVertexSelection();
    // Neither target nor source is set, so DrawTextureToTarget stays in the current scene and
    // target and fills the band with black.
    STextureCopy band;
    band.CentreX = centreX;
    band.CentreY = centreY;
    band.HalfWidth = halfWidth;
    band.HalfHeight = halfHeight;
    DrawTextureToTarget(band);
}

void CPostProcess::DrawTextureToTarget(Texture* target, Texture* source, const float* uv, float alpha)
{
    STextureCopy copy;
    copy.Target = target;
    copy.Source = source;
    copy.Alpha = alpha;
    // Without uv the offsets keep the defaults of STextureCopy.
    if (uv)
    {
        copy.Du = uv[0];
        copy.Dv = uv[1];
    }
    DrawTextureToTarget(copy);
}

void CPostProcess::DrawTextureToTarget(const STextureCopy& c)
{
    plat::gfx::Device* d = Device();
    if (!d)
        return;
    // Naming a target or a source gives the draw a scene of its own without depth, and that scene
    // is ended again at the bottom. A caller that goes on drawing afterwards has to begin a new
    // one.
    const bool switched = c.Target || c.Source;
    if (switched)
    {
        Owner.EndScene();
        Owner.BeginScene();
        BindDepth(nullptr);
        BindTarget(c.Target);
    }
    SQuadVertex q[6];
    float cx = c.CentreX, cy = c.CentreY;
    // Only after BindTarget, because the half pixel depends on the new target's viewport.
    HalfPixel(d, cx, cy);
    // Alpha goes into the top byte over white: 0.5 gives 0x7FFFFFFF.
    FillQuad(q, cx, cy, c.HalfWidth, c.HalfHeight, c.Du, c.Dv, AlphaByte(c.Alpha) << 24 | 0xFFFFFF);
    if (c.Clear)
        d->Clear(CLEAR_TARGET, 0, 1.0f, 0);
    Owner.SetTexture(c.Source, 0, 0, 0);
    ScreenPassStates();
    Owner.SetVertexShader(VS_COLOUR_T1, FORMAT_SCREEN, 1);
    if (c.Filter)
    {
        // Falls back to 1 before the targets have a size, to avoid dividing by zero.
        const float w2 = float(HalfWidth ? HalfWidth : 1), h2 = float(HalfHeight ? HalfHeight : 1);
        // Half a texel of the half-size target is one texel at full size: 0.5 / 640 = 1 / 1280.
        const float c7[4] = {0.5f / w2, -0.5f / h2, 0.5f / w2, 0.5f / h2};
        const float c11[4] = {c.FilterValue, 0.0f, 0.0f, 0.0f};
        Owner.SetPixelShader(PS_DOWN_2X);
        Owner.SetPixelConstants(7, c7, 1);
        Owner.SetPixelConstants(11, c11, 1);
    }
    else if (c.Source)
    {
        // Only -1 selects the plain texture shader; any other CopyMode takes the opaque one.
        Owner.SetPixelShader(c.CopyMode == -1 ? PS_TEXTURE : PS_OPAQUE);
    }
    else
    {
        // The constant-colour shader takes its colour from c23.
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        Owner.SetPixelConstants(23, black, 1);
        Owner.SetPixelShader(PS_CONSTANT);
    }
    Owner.SetWireframe(false);
    Owner.DrawUserPrimitives(0, 2, 0, 0, nullptr, q, sizeof(SQuadVertex));
    if (switched)
        Owner.EndScene();
}

// For any c, 4 * out[0] + 8 * out[1] + 4 * out[2] is 1, the total over a 4x4 grid of 4 inner, 8
// edge and 4 corner taps. With c = 0 only the inner weight is left, at 0.25; with c = 1 all three
// are 0.0625.
void CPostProcess::DownSampleWeights(float c, float out[4])
{
    out[0] = 0.25f - c / 8.0f - c * c / 16.0f;
    out[1] = c / 16.0f;
    out[2] = c * c / 16.0f;
    out[3] = 0.0f;
}

// Builds a bell curve from the outermost tap (k = 0, distance 6) to the centre (k = 6, distance
// 0). The deviation is a divisor and must not be zero; SetBloomParams sees to that for bloom.
void CPostProcess::BlurWeights(float deviation, float strength, float out[8])
{
    float sum = 0.0f;
    for (int k = 0; k < 7; ++k)
    {
        const float x = float(6 - k);
        out[k] = std::exp(-x * x / deviation);
        // The centre is left out because the scale counts it once and the side taps twice.
        if (k < 6)
            sum += out[k];
    }
    // Makes the centre plus twice the side weights add up to strength. For deviation 20 and
    // strength 1 the side weights sum to about 3.31, so the centre gets 1 / 7.62, about 0.131.
    const float scale = strength / (1.0f + 2.0f * sum);
    for (int k = 0; k < 7; ++k)
        out[k] *= scale;
    out[7] = 0.0f; // the eighth tap samples the centre again and adds nothing
}

// Loads eight offsets, the positive-u half of a 4x4 grid at 0.5 and 1.5 half-size texels from the
// centre, and the weights for spread c. It writes c7 to c11, which the blur passes also use, so it
// has to be called anew before a down-sample that follows a blur.
void CPostProcess::DownSampleConstants(float c)
{
    const float w2 = float(HalfWidth ? HalfWidth : 1), h2 = float(HalfHeight ? HalfHeight : 1);
    const float c7[4] = {0.5f / w2, -0.5f / h2, 0.5f / w2, 0.5f / h2};
    const float c8[4] = {1.5f / w2, -1.5f / h2, 1.5f / w2, -0.5f / h2};
    const float c9[4] = {1.5f / w2, 0.5f / h2, 1.5f / w2, 1.5f / h2};
    const float c10[4] = {0.5f / w2, -1.5f / h2, 0.5f / w2, 1.5f / h2};
    float c11[4];
    DownSampleWeights(c, c11);
    Owner.SetPixelConstants(7, c7, 1);
    Owner.SetPixelConstants(11, c11, 1);
    Owner.SetPixelConstants(8, c8, 1);
    Owner.SetPixelConstants(9, c9, 1);
    Owner.SetPixelConstants(10, c10, 1);
}

// Tap k lies 6 - k steps from the centre, the same order as in BlurWeights. The last two pairs
// stay zero, for the centre and the unused eighth tap. With a step of 1/640 along x the first pair
// is (6/640, 0).
void CPostProcess::LoadBlurOffsets(float stepX, float stepY, bool onX)
{
    float pairs[16] = {};
    for (int k = 0; k < 6; ++k)
    {
        const float n = float(6 - k);
        pairs[2 * k] = onX ? n * stepX : 0.0f;
        pairs[2 * k + 1] = onX ? 0.0f : n * stepY;
    }
    Owner.SetPixelConstants(7, pairs, 4);
}

void CPostProcess::BlurTexture(Texture* source, Texture* target, uint32_t passes)
{
    BlurTexture(source, passes, 1.0f, target, 0, nullptr);
}

// Down-samples source into TARGET_BLUR_1, then blurs it passes times, changing axis and target
// from pass to pass. The last pass writes to final if given, else back into source when mode is 1.
// No scene is begun here, so the caller needs one open. With passes = 0 final is never written.
void CPostProcess::BlurTexture(Texture* source, uint32_t passes, float strength, Texture* final,
                               uint32_t mode, Texture* work)
{
    plat::gfx::Device* d = Device();
    if (!d || !source)
        return;
    const float w2 = float(HalfWidth ? HalfWidth : 1), h2 = float(HalfHeight ? HalfHeight : 1);
    Owner.SetDepthBias(0);
    BindDepth(nullptr);
    BindTarget(Targets[TARGET_BLUR_1]);
    Owner.SetTexture(source, 0, 0, 0);
    ScreenPassStates();
    Owner.SetSamplerFilter(3, 0, true);
    Owner.SetUvTransform(false, false, 0.0f, 0.0f, 1.0f, 1.0f);
    Owner.SetVertexShader(VS_SCREEN, FORMAT_SCREEN, 1);
    Owner.SetPixelShader(HighQualityEffects ? PS_DOWN_4X : PS_DOWN_2X);
    DownSampleConstants(1.0f);
    // Replaces the weights DownSampleConstants has just put into c11 and keeps its offsets, so it
    // has to come after that call.
    const float c11[4] = {0.125f, 0.0625f, 0.0625f, 0.0f};
    Owner.SetPixelConstants(11, c11, 1);
    DrawScreenQuad(0xFFFFFFFF);

    float weights[8];
    BlurWeights(20.0f, strength, weights);
    // Loaded once for all passes, which is enough because LoadBlurOffsets writes only c7 to c10.
    // It has to wait until the down-sample above has used c11.
    Owner.SetPixelConstants(11, weights, 2);
    Texture* a = work ? work : Targets[TARGET_BLUR_0];
    Texture* b = Targets[TARGET_BLUR_1];
    for (uint32_t j = 0; j < passes; ++j)
    {
        // Even passes read b, write a and blur along x; odd ones go back along y. With passes = 2
        // the route is TARGET_BLUR_1 to a, then a to final.
        const bool even = (j & 1) == 0;
        const bool last = j + 1 == passes;
        const bool intoSource = last && !final && mode == 1;
        BindDepth(nullptr);
        BindTarget(last && final ? final : intoSource ? source : even ? a : b);
        Owner.SetTexture(even ? b : a, 0, 0, 0);
        ScreenPassStates();
        if (intoSource)
        {
            // Set after ScreenPassStates, which would overwrite the blend mode.
            Owner.SetBlendOp(5);
            Owner.SetBlendMode(0x22008, 0);
        }
        Owner.SetVertexShader(VS_SCREEN, FORMAT_SCREEN, 1);
        Owner.SetPixelShader(PS_BLUR_7X);
        LoadBlurOffsets(1.0f / w2, 1.0f / h2, even);
        DrawScreenQuad(0xFFFFFFFF);
        // ScreenPassStates does not reset the blend operation, so it is put back here for later
        // draws.
        Owner.SetBlendOp(1);
    }
}

// The frame's composite.

void CPostProcess::GetEnvironmentParams(float* vector, float* floats)
{
    // The vector needs room for three floats and floats for two.
    for (int i = 0; i < 3; ++i)
        vector[i] = Params.Environment[i];
    floats[0] = Params.Environment[3];
    floats[1] = Params.Environment[4];
}

void CPostProcess::GetTintParams(float& t0, float& t1, float& m1, float& m2)
{
    t0 = Params.Tint[0];
    t1 = Params.Tint[1];
    // Tint holds t0, t1, t2, m1, m2 in that order; t2 is not returned.
    m1 = Params.Tint[3];
    m2 = Params.Tint[4];
}

void CPostProcess::GetShadowQuadParams(float& q1, float& q2, float* opacity)
{
    q1 = Params.ShadowQuad[0];
    q2 = Params.ShadowQuad[1];
    if (opacity)
        *opacity = Params.ShadowQuad[2];
}

void CPostProcess::SetBloomParams(float deviation, float bloomWeight, float spread, float p4, float p5)
{
    // BlurWeights divides by the deviation, so it is kept at 0.01 or more.
    Params.BloomDeviation = deviation < 0.01f ? 0.01f : deviation;
    Params.BloomWeight = bloomWeight;
    Params.DownSampleSpread = spread;
    Params.GlowWeightA = p4;
    Params.GlowWeightB = p5;
}

void CPostProcess::SetGrainParams(float g1, float g2, float g3, float g4)
{
    Store(Params.Grain, {g1, g2, g3, g4});
    // The first two values are also handed to the resources; Combine itself uses only the last
    // two.
    Owner.GetResources().GrainValues[0] = g1;
    Owner.GetResources().GrainValues[1] = g2;
}

void CPostProcess::SetTintParams(float t0, float t1, float t2, float m1, float m2)
{
    Store(Params.Tint, {t0, t1, t2, m1, m2});
}

void CPostProcess::SetGradeParams(float a, float b, float c, float d)
{
    Store(Params.Grade, {a, b, c, d});
}

void CPostProcess::SetGradeGain(float r, float g, float b)
{
    Store(Params.GradeGain, {r, g, b});
}

void CPostProcess::SetEnvironmentParams(const float* vector, float f0, float f1)
{
    // A null vector keeps the three values set before; f0 and f1 are stored regardless.
    if (vector)
        for (int i = 0; i < 3; ++i)
            Params.Environment[i] = vector[i];
    Params.Environment[3] = f0;
    Params.Environment[4] = f1;
}

void CPostProcess::SetDepthRangeA(float a0, float a1, const float* values)
{
    Params.DepthRangeA[0] = a0;
    Params.DepthRangeA[1] = a1;
    // Null leaves the earlier four values, so the range can be moved alone.
    if (values)
        for (int i = 0; i < 4; ++i)
            Params.DepthRangeValues[i] = values[i];
}

void CPostProcess::SetDepthRangeB(float b0, float b1)
{
    Store(Params.DepthRangeB, {b0, b1});
}

void CPostProcess::SetPostColor(float r, float g, float b, float a)
{
    Store(Params.PostColor, {r, g, b, a});
}

void CPostProcess::SetShadowQuadParams(float q1, float q2, float opacity)
{
    // An opacity of exactly 0 stands for the default of 0.6, so a caller cannot store zero.
    Store(Params.ShadowQuad, {q1, q2, opacity == 0.0f ? 0.6f : opacity});
}

bool CPostProcess::PrepareForSwap()
{
    if (Owner.IsDeviceLost())
        return false;
    plat::gfx::Device* d = Device();
    if (!d)
        return false;
    CRenderEvent frame(&Owner, "PrepareForSwap");
    // Needs a target saved by BeginSceneTarget or SaveRenderTarget, as FinalCopy has to know where
    // the picture goes.
    const bool post = PostProcessOn && RenderTargetSaved;
    if (post)
    {
        // The last frame's 2D layer set the device behind the state cache.
        Owner.ResetDrawState(0);
        Owner.ForgetVertexSelection();
        // Down-sample the scene into the first bloom target.
        Owner.SetUvTransform(false, false, 0.0f, 0.0f, 1.0f, 1.0f);
        // Closes the scene the frame was drawn in before its target is read as a texture.
        Owner.EndScene();
        Owner.BeginScene();
        BindDepth(nullptr);
        BindTarget(Targets[TARGET_BLOOM_0]);
        Owner.SetTexture(Targets[TARGET_SCENE], 0, 0, 0);
        ScreenPassStates();
        Owner.SetVertexShader(VS_SCREEN, FORMAT_SCREEN, 1);
        Owner.SetPixelShader(PS_DOWN_4X);
        DownSampleConstants(Params.DownSampleSpread);
        DrawScreenQuad(0xFFFFFFFF);
        Owner.EndScene();

        // Blur it: down the rows, then along them, back into the first target.
        const float s[2] = {4.0f / float(Width ? Width : 4), 4.0f / float(Height ? Height : 4)};
        float weights[8];
        BlurWeights(Params.BloomDeviation, 1.0f, weights);
        // Both blur passes share these weights, since only c7 to c10 change between them.
        Owner.SetPixelConstants(11, weights, 2);
        for (uint32_t i = 0; i < 2; ++i)
        {
            Owner.BeginScene();
            BindDepth(nullptr);
            // Pass 0 goes from the first bloom target to the second, pass 1 back again. Afterwards
            // the first holds the full blur and the second the blur along v only; Combine samples
            // both.
            BindTarget(Targets[TARGET_BLOOM_1 - i]);
            Owner.SetTexture(Targets[TARGET_BLOOM_0 + i], 0, 0, 0);
            ScreenPassStates();
            Owner.SetVertexShader(VS_SCREEN, FORMAT_SCREEN, 1);
            Owner.SetPixelShader(PS_BLUR_7X);
            // Pass 0 steps v by s0, pass 1 steps u by s1.
            LoadBlurOffsets(s[i], s[i], i == 1);
            DrawScreenQuad(0xFFFFFFFF);
            Owner.EndScene();
        }

        // Finishes a shot staged by an earlier frame. It ends its own scene, so it has to run
        // before Combine, which leaves one open with the composite bound.
        if (ScreenShotStaged)
            ScaleScreenShot();
        Combine();
    }
    // Post particles and debug lines, as without post-processing.
    Owner.CRender::PrepareForSwap();
    if (post)
    {
        // Comes after the base renderer's drawing and before the final copy, so the shot has those
        // additions but no fade.
        StageScreenShot();
        FinalCopy();
    }
    // Runs after the restore, so the fades land in the final target, and also when post-processing
    // is off.
    DrawFadeQuads();
    // The slipstream is laid afresh by each frame that runs.
    if (!Owner.Root || !Owner.Root->IsPaused())
        Owner.ClearSlipStreamSegments();
    return true;
}

void CPostProcess::ScaleScreenShot()
{
    CRenderEvent e(&Owner, "ScaleScreenShot");
    // Both flags are cleared before the target is looked at, so a missing target ends the request
    // instead of repeating it each frame.
    ScreenShotRequested = 0;
    ScreenShotStaged = 0;
    STextureCopy copy;
    copy.Target = GetScreenShotTexture(ScreenShotIndex);
    copy.Source = Targets[TARGET_SHOT_STAGE];
    copy.Filter = true;
    copy.FilterValue = 0.25f;
    if (copy.Target)
        DrawTextureToTarget(copy);
    Owner.ResetDrawState(1);
    // The saved target stays saved until the final copy draws into it; it is
    // released there, once.
}

void CPostProcess::Combine()
{
    const SPostParams& p = Params;
    Owner.BeginScene();
    BindTarget(Targets[TARGET_COMPOSITE]);
    Owner.SetTexture(Targets[TARGET_SCENE], 0, 0, 0);
    // Stages 0 to 3 hold scene, full blur, one-way blur and glow; the noise texture, if there is
    // one, goes to stage 7.
    Owner.SetTexture(Targets[TARGET_BLOOM_0], 1, 0, 0);
    Owner.SetTexture(Targets[TARGET_BLOOM_1], 2, 0, 0);
    Owner.SetTexture(HighQualityEffects ? GlowTarget : GlowBlurTarget, 3, 0, 0);
    ScreenPassStates();
    Owner.SetVertexShader(VS_SCREEN, FORMAT_SCREEN, 1);
    if (Texture* noise = Owner.GetSlotTexture(8))
        Owner.SetTexture(noise, 7, 0, 0);
    Owner.SetPixelShader(PS_COMBINE);
    const float t0 = p.Tint[0], t1 = p.Tint[1], t2 = p.Tint[2], m1 = p.Tint[3], m2 = p.Tint[4];
    const float c21[4] = {t0, t1, t2, p.BloomWeight};
    // Blends the tint towards pure green by m1: (1, 0.8, 0.6) with m1 = 0.5 becomes (0.5, 0.9,
    // 0.3). The next line does the same with m2.
    const float c13[4] = {t0 * (1 - m1), t1 * (1 - m1) + m1, t2 * (1 - m1), p.GlowWeightA};
    const float c14[4] = {t0 * (1 - m2), t1 * (1 - m2) + m2, t2 * (1 - m2), p.GlowWeightB};
    // Equal ends of a range give a zero slope, not an infinite one.
    const float da = p.DepthRangeA[1] - p.DepthRangeA[0], db = p.DepthRangeB[1] - p.DepthRangeB[0];
    // Packs a range as half its start and 2 over its length: 10 to 50 becomes 5 and 0.05.
    const float c4[4] = {p.DepthRangeA[0] / 2, da != 0.0f ? 2 / da : 0.0f, p.DepthRangeB[0] / 2,
                         db != 0.0f ? 2 / db : 0.0f};
    // Gains are doubled for the shader, so a gain of 1 arrives as 2.
    const float c9[4] = {2 * p.GradeGain[0], 2 * p.GradeGain[1], 2 * p.GradeGain[2], 1.0f};
    const float c30[4] = {p.Grain[2], 0.0f, 0.0f, p.Grain[3]};
    Owner.SetPixelConstants(21, c21, 1);
    Owner.SetPixelConstants(13, c13, 1);
    Owner.SetPixelConstants(14, c14, 1);
    Owner.SetPixelConstants(4, c4, 1);
    Owner.SetPixelConstants(29, p.Grade, 1);
    Owner.SetPixelConstants(9, c9, 1);
    Owner.SetPixelConstants(28, p.DepthRangeValues, 1);
    Owner.SetPixelConstants(31, p.PostColor, 1);
    Owner.SetPixelConstants(30, c30, 1);
    DrawScreenQuad(0xFFFFFFFF);

    // The overlays over the composite see the first view's depth.
    if (CRenderView* first = Owner.ViewList)
        Owner.SetViewProjection(first->ViewProjectionTransposed.m);
    // The main depth is bound just for the overlays and taken off again for the drawing that
    // follows.
    BindDepth(Owner.GetMainDepthSurface());
    Owner.DrawOverlays(5, 2, 0.0f, 0.0f);
    BindDepth(nullptr);
    Owner.ResetDrawState(1);
}

void CPostProcess::StageScreenShot()
{
    if (!ScreenShotRequested || ScreenShotStaged)
        return;
    // Set before the copy, and stops a second staging until ScaleScreenShot clears both flags in a
    // later frame.
    ScreenShotStaged = 1;
    CRenderEvent e(&Owner, "ScreenShot");
    STextureCopy copy;
    copy.Target = Targets[TARGET_SHOT_STAGE];
    copy.Source = Targets[TARGET_COMPOSITE];
    copy.FilterValue = 0.25f;
    // Anything but -1 picks the opaque shader in DrawTextureToTarget.
    copy.CopyMode = 40;
    if (copy.Target)
        DrawTextureToTarget(copy);
    Owner.ResetDrawState(1);
}

void CPostProcess::FinalCopy()
{
    BindTargetSurface(SavedTarget);
    float w = float(Owner.GetDisplayWidth()), h = float(Owner.GetDisplayHeight());
    // Start values for ComputeLetterbox, which takes the sizes by name and may change them.
    float wideW = w, wideH = h, mx = 0.0f, my = 0.0f;
    Owner.ComputeLetterbox(wideW, wideH, mx, my);
    STextureCopy copy;
    copy.Source = Targets[TARGET_COMPOSITE];
    // Scales the quad by display size over letterbox size: 1280 over 1600 gives 0.8, equal sizes
    // fill the screen. A size of zero falls back to 1.
    copy.HalfWidth = wideW > 0.0f ? w / wideW : 1.0f;
    copy.HalfHeight = wideH > 0.0f ? h / wideH : 1.0f;
    Owner.SetSamplerFilter(3, 0, true);
    // Into the saved target itself, the one bound above.
    DrawTextureToTarget(copy);
    LastFinalCopy = copy;
    // Also gives up the saved references and clears the flag, so the next frame is post-processed
    // only after a new save.
    RestoreRenderTarget();
    // The restore has bound the saved depth again; the fade quads are drawn without it.
    BindDepth(nullptr);
}

void CPostProcess::DrawFadeQuads()
{
    for (CRenderView* view = Owner.ViewList; view; view = view->NextView)
    {
        // Stands before the fade test, so it runs for views without a fade too.
        Owner.BeginScene();
        const SViewCamera& c = view->Camera;
        if (!c.FadeActive)
            continue;
        CRenderEvent e(&Owner, "DrawFadeQuad");
        ScreenPassStates();
        // Has to follow ScreenPassStates, which sets its own blend mode.
        Owner.SetBlendMode(0xA8008, 0);
        Owner.SetCullMode(0x8000000);
        Owner.SetVertexShader(VS_COLOUR, FORMAT_SCREEN, 1);
        Owner.SetPixelShader(PS_MODULATE);
        // The shader multiplies vertex colour by c0, so white passes the fade colour through
        // unchanged.
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        Owner.SetPixelConstants(0, white, 1);
        // Views fade to black.
        DrawScreenQuad(AlphaByte(c.FadeAmount) << 24);
    }
}

} // namespace VELMOR

// The renderer's slots.
namespace VELMOR
{

bool CRenderPC::PrepareForSwap()
{
    // CPostProcess calls back CRender::PrepareForSwap by its qualified name; an unqualified call
    // would come round to this method again.
    return Post.PrepareForSwap();
}

void CRenderPC::SetBloomParams(float deviation, float bloomWeight, float spread, float p4, float p5)
{
    Post.SetBloomParams(deviation, bloomWeight, spread, p4, p5);
}

void CRenderPC::SetGrainParams(float g1, float g2, float g3, float g4)
{
    Post.SetGrainParams(g1, g2, g3, g4);
}

void CRenderPC::SetTintParams(float t0, float t1, float t2, float m1, float m2)
{
    Post.SetTintParams(t0, t1, t2, m1, m2);
}

void CRenderPC::SetGradeParams(float a, float b, float c, float d)
{
    Post.SetGradeParams(a, b, c, d);
}

void CRenderPC::SetGradeGain(float r, float g, float b)
{
    Post.SetGradeGain(r, g, b);
}

void CRenderPC::SetAmbientColor(float r, float g, float b, float intensity)
{
    // Kept in the renderer itself, unlike the neighbouring settings, which live in CPostProcess.
    AmbientColor[0] = r;
    AmbientColor[1] = g;
    AmbientColor[2] = b;
    AmbientIntensity = intensity;
}

void CRenderPC::SetEnvironmentParams(const float* vector, float f0, float f1)
{
    Post.SetEnvironmentParams(vector, f0, f1);
}

void CRenderPC::SetDepthRangeA(float a0, float a1, const float* values)
{
    Post.SetDepthRangeA(a0, a1, values);
}

void CRenderPC::SetDepthRangeB(float b0, float b1)
{
    Post.SetDepthRangeB(b0, b1);
}

void CRenderPC::SetPostColor(float r, float g, float b, float a)
{
    Post.SetPostColor(r, g, b, a);
}

void CRenderPC::SetShadowQuadParams(float q1, float q2, float opacity)
{
    Post.SetShadowQuadParams(q1, q2, opacity);
}

void CRenderPC::SetHighQualityEffects(uint16_t value)
{
    Post.SetHighQualityEffects(value);
}

void CRenderPC::RequestScreenShot(uint32_t index)
{
    Post.RequestScreenShot(index);
}

Texture* CRenderPC::GetScreenShotTexture(uint32_t index)
{
    return Post.GetScreenShotTexture(index);
}

Texture* CRenderPC::GetTargetTexture(uint32_t index)
{
    return Post.GetTargetTexture(index);
}

void CRenderPC::SaveRenderTarget()
{
    Post.SaveRenderTarget();
}

void CRenderPC::RestoreRenderTarget()
{
    Post.RestoreRenderTarget();
}

// The argument is ignored, as there is one auxiliary target.
void CRenderPC::SetAuxTarget(uint32_t)
{
    Post.SetAuxTarget();
}

void CRenderPC::SetPostProcessEnabled(bool on)
{
    Post.SetPostProcessEnabled(on);
}

void CRenderPC::SwapPingPongTarget(bool clear)
{
    Post.SwapPingPongTarget(clear);
}

void CRenderPC::BlendPingPong(float du, float dv, float alpha)
{
    Post.BlendPingPong(du, dv, alpha);
}

void CRenderPC::CreateAuxTarget()
{
    Post.CreateAuxTarget();
}

uint32_t CRenderPC::GetAuxTargetSize()
{
    return Post.GetAuxTargetSize();
}

void CRenderPC::BindDepthSurface(Surface* surface)
{
    if (Cache.Device)
        Cache.Device->SetDepthStencilSurface(surface);
    // Noted even without a device, and without taking a reference; SaveRenderTarget adds its own
    // when it keeps the surface.
    CurrentDepthSurface = surface;
}

} // namespace VELMOR
