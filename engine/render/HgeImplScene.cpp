// The drawing half of the 2D layer: scenes, the batch, device states, the
// projection of the virtual screen, clipping and view transforms.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/HgeImpl.h"

#include "engine/kernel/Matrix.h"

namespace
{

// A primitive type constant doubles as its vertex count: the code multiplies PrimCount by it to
// find the next free slot. The limits divide the same 4000 vertices: 1000 quads, 1333 triples (one
// vertex left over) or 2000 lines.
constexpr int32_t BATCH_VERTICES = 4000;
constexpr int32_t BATCH_QUADS = BATCH_VERTICES / 4;
constexpr int32_t BATCH_TRIPLES = BATCH_VERTICES / 3;
constexpr int32_t BATCH_LINES = BATCH_VERTICES / 2;
constexpr HTEXTURE TEXTURE_UNSET = ~HTEXTURE(0);

// One batch for the process: the layer is a single object drawn from the main thread.
SHgeVertex s_Vertices[BATCH_VERTICES];
// Six indices a quad, filled once by InitBatchArrays. The highest vertex number is 3999, so 16
// bits are enough; a batch above 65536 vertices would need wider indices.
uint16_t s_QuadIndices[BATCH_QUADS * 6];

// Matrices for row vectors, left-handed, as the device takes them.
SMatrix44 Scaling(float x, float y, float z)
{
    SMatrix44 m = MatrixIdentity();
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

// Maps l..r and b..t to -1..1 and zn..zf to 0..1. The offsets sit in elements 12 to 14 because
// vectors are rows: x = l gives (2l - l - r) / (r - l) = -1.
SMatrix44 OrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf)
{
    SMatrix44 m = MatrixIdentity();
    m.m[0] = 2.0f / (r - l);
    m.m[5] = 2.0f / (t - b);
    m.m[10] = 1.0f / (zf - zn);
    m.m[12] = (l + r) / (l - r);
    m.m[13] = (t + b) / (b - t);
    m.m[14] = zn / (zn - zf);
    return m;
}

// fovY is the full vertical angle in radians. Element 11 copies z into w, so the device's divide
// by w shrinks distant points.
SMatrix44 PerspectiveFovLH(float fovY, float aspect, float zn, float zf)
{
    SMatrix44 m = {};
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    m.m[0] = yScale / aspect;
    m.m[5] = yScale;
    m.m[10] = zf / (zf - zn);
    m.m[11] = 1.0f;
    m.m[14] = -zn * zf / (zf - zn);
    return m;
}

// a x b: a is applied first (the maths library takes the later one first).
SMatrix44 operator*(const SMatrix44& a, const SMatrix44& b)
{
    SMatrix44 r;
    MultiplyMatrix4(r, b, a);
    return r;
}

} // namespace

// Rebuilds what depends on the device and ends with no scene open. Fails without a device. The
// projection and view are set before ApplyDeviceStates, which sends both of them.
bool HGE_Impl::InitBatchArrays()
{
    if (!Device)
        return false;
    VertexArray = nullptr;
    {
        // Only the list of sizes is emptied here; no texture is released. The lock is needed
        // because loader threads add entries.
        std::lock_guard<std::mutex> lock(TextureLock);
        Textures.clear();
    }
    SetProjectionMatrix(CanvasWidth, CanvasHeight, -1.0f);
    ViewMatrix = MatrixIdentity();
    // Targets are refilled in place, so an HTARGET a caller holds, which is the SHgeTarget's
    // address, stays usable. HasDepth decides about the depth surface, since the old Depth handle
    // says nothing about the new device.
    for (SHgeTarget* target : Targets)
    {
        target->Tex =
            Device->CreateTexture(uint32_t(std::max(target->Width, 1)), uint32_t(std::max(target->Height, 1)),
                                  1, HgeTextureFormat::ARGB, true);
        target->Depth = target->HasDepth
                            ? Device->CreateDepthSurface(uint32_t(target->Width), uint32_t(target->Height))
                            : 0;
    }
    for (int32_t q = 0; q < BATCH_QUADS; ++q)
    {
        // Two triangles share the diagonal from corner 0 to corner 2: quad 1 gets 4, 5, 6 and 6,
        // 7, 4. Vertices must therefore be given in order around the quad.
        const uint16_t n = uint16_t(4 * q);
        uint16_t* i = s_QuadIndices + 6 * q;
        i[0] = n;
        i[1] = uint16_t(n + 1);
        i[2] = uint16_t(n + 2);
        i[3] = uint16_t(n + 2);
        i[4] = uint16_t(n + 3);
        i[5] = n;
    }
    ApplyDeviceStates();
    return true;
}

// Changes the minifying and magnifying filters only; the mip filter stays as ApplyDeviceStates set
// it. Bilinear is not touched, so the next ApplyDeviceStates brings the configured filter back.
void HGE_Impl::SetFilter(bool linear)
{
    if (!Device)
        return;
    const uint32_t filter = uint32_t(linear ? HgeFilter::Linear : HgeFilter::Point);
    Device->SetSamplerState(HgeSamplerState::MagFilter, filter);
    Device->SetSamplerState(HgeSamplerState::MinFilter, filter);
}

// Puts the device and the members that mirror it into one known state. SetBlendMode and ApplyStage
// send only differences from those mirrors, so a state changed here must be changed in its mirror
// too, or a later update would be left out. Primitives still queued are dropped, as PrimCount goes
// to 0.
void HGE_Impl::ApplyDeviceStates()
{
    if (!Device)
        return;
    Device->ResetPipeline(HGE_VERTEX_FORMAT, sizeof(SHgeVertex));
    Device->SetRenderState(HgeRenderState::CullNone, 1);
    Device->SetRenderState(HgeRenderState::Lighting, 0);
    Device->SetRenderState(HgeRenderState::AlphaBlendEnable, 1);
    Device->SetRenderState(HgeRenderState::SrcBlend, uint32_t(HgeBlendFactor::SrcAlpha));
    Device->SetRenderState(HgeRenderState::DestBlend, uint32_t(HgeBlendFactor::InvSrcAlpha));
    Device->SetRenderState(HgeRenderState::AlphaTestEnable, 1);
    // With GreaterEqual below, a reference of 1 rejects pixels whose alpha is 0 and lets the
    // faintest visible ones through.
    Device->SetRenderState(HgeRenderState::AlphaRef, 1);
    Device->SetRenderState(HgeRenderState::AlphaFunc, uint32_t(HgeCompare::GreaterEqual));
    Device->SetRenderState(HgeRenderState::DepthTest, DepthBuffer ? 1 : 0);
    // The blend word below has depth writes off; say so to the device too.
    Device->SetRenderState(HgeRenderState::DepthWrite, 0);

    Device->SetStageState(HgeStageState::ColourOp, uint32_t(HgeStageOp::Modulate));
    Device->SetStageState(HgeStageState::ColourArg1, uint32_t(HgeStageArg::Texture));
    Device->SetStageState(HgeStageState::ColourArg2, uint32_t(HgeStageArg::Diffuse));
    Device->SetStageState(HgeStageState::AlphaOp, uint32_t(HgeStageOp::Modulate));
    Device->SetStageState(HgeStageState::AlphaArg1, uint32_t(HgeStageArg::Texture));
    Device->SetStageState(HgeStageState::AlphaArg2, uint32_t(HgeStageArg::Diffuse));
    StageColourOp = HgeStageOp::Modulate;
    StageColourArg = HgeStageArg::Texture;
    StageAlphaOp = HgeStageOp::Modulate;
    StageAlphaArg = HgeStageArg::Texture;

    Device->SetSamplerState(HgeSamplerState::MipFilter, uint32_t(HgeFilter::Point));
    SetFilter(Bilinear);
    Device->SetSamplerState(HgeSamplerState::AddressU, uint32_t(HgeAddress::Clamp));
    Device->SetSamplerState(HgeSamplerState::AddressV, uint32_t(HgeAddress::Clamp));

    PrimType = HGE_PRIM_QUADS;
    PrimCount = 0;
    CurrentBlend = HGE_BLEND_DEFAULT;
    // No real texture has this value, so the first primitive binds its texture even when that is
    // 0.
    CurrentTexture = TEXTURE_UNSET;

    Device->SetTransform(HgeTransform::View, ViewMatrix);
    Device->SetTransform(HgeTransform::Projection, ProjectionMatrix);
}

// A negative fieldOfView selects the flat projection; otherwise it is a vertical angle in degrees.
// Both flip y, because canvas y grows downwards. The flat one also shifts by half a pixel left and
// up: with no margins and height 600, y = 0 becomes 600.5, just above the top edge, and y = 600
// becomes 0.5. The other one centres the canvas on the view axis and pushes it 1000 units away.
void HGE_Impl::SetProjectionMatrix(int32_t width, int32_t height, float fieldOfView)
{
    const float w = float(width), h = float(height);
    SMatrix44 p = Scaling(1.0f, -1.0f, 1.0f);
    if (fieldOfView < 0.0f)
        p = p * MatrixTranslation(float(MarginX) - 0.5f, float(MarginY) + h + 0.5f, 0.0f) *
            OrthoOffCenterLH(0.0f, w, 0.0f, h, 0.0f, 1.0f);
    else
        p = p * MatrixTranslation(float(MarginX) - w / 2.0f, float(MarginY) + h / 2.0f, 1000.0f) *
            PerspectiveFovLH(fieldOfView * 3.1415f / 180.0f, w / h, 0.0f, 100.0f);
    ProjectionMatrix = p;
    if (Device)
        Device->SetTransform(HgeTransform::Projection, ProjectionMatrix);
}

// A non-null VertexArray marks an open scene, so a second call fails and leaves the first scene as
// it was. Target 0 leaves CurrentTarget null, which Gfx_Clear and Gfx_SetClipping take to mean the
// back buffer.
bool HGE_Impl::Gfx_BeginScene(HTARGET target, float fieldOfView)
{
    if (VertexArray)
    {
        PostError("Gfx_BeginScene: Scene is already being rendered");
        return false;
    }
    if (!Device)
        return false;
    // Both matrices must be ready before ApplyDeviceStates, which sends them. This also undoes
    // transforms and clipping left by the previous scene.
    SetProjectionMatrix(CanvasWidth, CanvasHeight, fieldOfView);
    ViewMatrix = MatrixIdentity();
    ApplyDeviceStates();
    CurrentTarget = reinterpret_cast<SHgeTarget*>(target);
    ClipEmpty = false;
    VertexArray = s_Vertices;
    return true;
}

// Draws what is still queued, then clears VertexArray, after which the Gfx_Render calls do nothing
// until the next Gfx_BeginScene.
void HGE_Impl::Gfx_EndScene()
{
    RenderBatch(true);
}

void HGE_Impl::Gfx_Clear(uint32_t colour)
{
    if (!Device)
        return;
    // Depth is cleared only where there is a depth surface: a target knows its own, the back
    // buffer follows the DepthBuffer state.
    const bool depth = CurrentTarget ? CurrentTarget->Depth != 0 : DepthBuffer;
    Device->Clear(colour, depth);
}

// Draws the queued primitives with the states the device has at this moment, so callers must flush
// before they change a texture, blend, transform or viewport. The queue is emptied even when
// nothing is drawn, as with an empty clipping rectangle.
void HGE_Impl::RenderBatch(bool close)
{
    if (!VertexArray)
        return;
    if (PrimCount && Device && !ClipEmpty)
    {
        switch (PrimType)
        {
        case HGE_PRIM_LINES:
            Device->DrawPrimitiveUP(HgePrimitive::LineList, uint32_t(PrimCount), VertexArray,
                                    sizeof(SHgeVertex));
            break;
        case HGE_PRIM_TRIPLES:
            Device->DrawPrimitiveUP(HgePrimitive::TriangleList, uint32_t(PrimCount), VertexArray,
                                    sizeof(SHgeVertex));
            break;
        case HGE_PRIM_QUADS:
            // Four vertices and two triangles a quad: 10 quads pass 40 vertices and 20 triangles,
            // using the first 60 indices.
            Device->DrawIndexedPrimitiveUP(uint32_t(PrimCount) * 4, uint32_t(PrimCount) * 2, s_QuadIndices,
                                           VertexArray, sizeof(SHgeVertex));
            break;
        default:
            break;
        }
    }
    PrimCount = 0;
    if (close)
        VertexArray = nullptr;
}

void HGE_Impl::SetBlendMode(int32_t blend)
{
    // The exclusive or leaves just the bits that differ, so an unchanged half of the blend word
    // costs no device call. The colour-add bit is left to ApplyStage. Device must not be null
    // here.
    const int32_t changed = blend ^ CurrentBlend;
    if (changed & HGE_BLEND_ALPHA_BLEND)
        Device->SetRenderState(
            HgeRenderState::DestBlend,
            uint32_t((blend & HGE_BLEND_ALPHA_BLEND) ? HgeBlendFactor::InvSrcAlpha : HgeBlendFactor::One));
    if (changed & HGE_BLEND_DEPTH_WRITE)
        Device->SetRenderState(HgeRenderState::DepthWrite, (blend & HGE_BLEND_DEPTH_WRITE) ? 1 : 0);
    CurrentBlend = blend;
}

// Compared with the stage mirrors rather than with CurrentBlend: after an untextured quad the
// blend word may be the same for the next textured one while the stage still selects diffuse
// alone.
void HGE_Impl::ApplyStage(bool diffuseOnly, int32_t blend)
{
    HgeStageOp colourOp = (blend & HGE_BLEND_COLOR_ADD) ? HgeStageOp::Add : HgeStageOp::Modulate;
    HgeStageArg colourArg = HgeStageArg::Texture;
    HgeStageOp alphaOp = HgeStageOp::Modulate;
    HgeStageArg alphaArg = HgeStageArg::Texture;
    if (diffuseOnly)
    {
        // SelectArg1 passes its first argument through, so no texel is mixed in.
        colourOp = alphaOp = HgeStageOp::SelectArg1;
        colourArg = alphaArg = HgeStageArg::Diffuse;
    }
    if (colourOp != StageColourOp)
        Device->SetStageState(HgeStageState::ColourOp, uint32_t(colourOp));
    if (colourArg != StageColourArg)
        Device->SetStageState(HgeStageState::ColourArg1, uint32_t(colourArg));
    if (alphaOp != StageAlphaOp)
        Device->SetStageState(HgeStageState::AlphaOp, uint32_t(alphaOp));
    if (alphaArg != StageAlphaArg)
        Device->SetStageState(HgeStageState::AlphaArg1, uint32_t(alphaArg));
    StageColourOp = colourOp;
    StageColourArg = colourArg;
    StageAlphaOp = alphaOp;
    StageAlphaArg = alphaArg;
}

void HGE_Impl::BindTexture(HTEXTURE tex)
{
    Device->SetTexture(tex);
    CurrentTexture = tex;
}

// Returns at once while the new primitive matches the batch and there is room; quad 1001 forces a
// draw of the first 1000. Otherwise the old batch is drawn before any state changes, since its
// primitives need the old states.
void HGE_Impl::PrepareBatch(int32_t kind, HTEXTURE tex, int32_t blend, int32_t limit)
{
    if (PrimType == kind && PrimCount < limit && CurrentTexture == tex && CurrentBlend == blend)
        return;
    RenderBatch(false);
    PrimType = kind;
    if (CurrentBlend != blend)
        SetBlendMode(blend);
    if (CurrentTexture != tex)
        BindTexture(tex);
    // An untextured quad takes colour and alpha from the diffuse colour alone.
    ApplyStage(kind == HGE_PRIM_QUADS && tex == 0, blend);
}

void HGE_Impl::Gfx_RenderLine(float x1, float y1, float x2, float y2, uint32_t colour, float z)
{
    if (!VertexArray)
        return;
    PrepareBatch(HGE_PRIM_LINES, 0, HGE_BLEND_DEFAULT, BATCH_LINES);
    // The slot is computed after PrepareBatch, because a flush there sets PrimCount back to 0.
    SHgeVertex* v = VertexArray + PrimCount * HGE_PRIM_LINES;
    v[0] = {x1, y1, z, colour, 0.0f, 0.0f};
    v[1] = {x2, y2, z, colour, 0.0f, 0.0f};
    ++PrimCount;
}

void HGE_Impl::Gfx_RenderTriple(const SHgeTriple* triple)
{
    if (!VertexArray || !triple)
        return;
    PrepareBatch(HGE_PRIM_TRIPLES, triple->tex, triple->blend, BATCH_TRIPLES);
    std::memcpy(VertexArray + PrimCount * HGE_PRIM_TRIPLES, triple->v, sizeof triple->v);
    ++PrimCount;
}

void HGE_Impl::Gfx_RenderQuad(const SHgeQuad* quad)
{
    if (!VertexArray || !quad)
        return;
    PrepareBatch(HGE_PRIM_QUADS, quad->tex, quad->blend, BATCH_QUADS);
    std::memcpy(VertexArray + PrimCount * HGE_PRIM_QUADS, quad->v, sizeof quad->v);
    ++PrimCount;
}

// Lends the vertex array for direct filling, from slot 0, up to *maxPrim primitives. Nothing
// counts as queued until Gfx_FinishBatch, so another render call in between would write over the
// caller's vertices. Returns null without an open scene or for an unknown type, which also keeps
// the division below from meeting a zero.
SHgeVertex* HGE_Impl::Gfx_StartBatch(int32_t primType, HTEXTURE tex, int32_t blend, int32_t* maxPrim)
{
    if (!VertexArray)
        return nullptr;
    if (primType != HGE_PRIM_LINES && primType != HGE_PRIM_TRIPLES && primType != HGE_PRIM_QUADS)
        return nullptr;
    RenderBatch(false);
    PrimType = primType;
    if (CurrentBlend != blend)
        SetBlendMode(blend);
    if (CurrentTexture != tex)
        BindTexture(tex);
    ApplyStage(false, blend);
    if (maxPrim)
        *maxPrim = BATCH_VERTICES / primType;
    return VertexArray;
}

// Takes the number of primitives the caller wrote, and only after Gfx_StartBatch has returned an
// array. It does not draw: the batch waits for the next flush, and matching primitives may still
// be added behind it.
void HGE_Impl::Gfx_FinishBatch(int32_t primCount)
{
    if (!VertexArray)
        return;
    // More than the array holds would make the draw read past it.
    PrimCount = std::clamp(primCount, 0, BATCH_VERTICES / PrimType);
}

void HGE_Impl::Gfx_SetTextureFilter(bool linear)
{
    SetFilter(linear);
}

void HGE_Impl::Gfx_FlushBatch()
{
    RenderBatch(false);
}

// Widens the given area to the back buffer's proportions and returns the ratio of the smaller
// scale to the larger, at most 1. For 1280x720 on 1600x1200 the scales are 1.25 and 1.667, so r is
// 0.75, height grows to 960 and offsetY is -120. Offsets are thus zero or negative. Width and
// height must not be 0.
float HGE_Impl::Gfx_ComputeLetterbox(float* width, float* height, float* offsetX, float* offsetY)
{
    const float sx = float(BackBufferWidth) / *width;
    const float sy = float(BackBufferHeight) / *height;
    *offsetX = 0.0f;
    *offsetY = 0.0f;
    float r;
    if (sy < sx)
    {
        r = sy / sx;
        const float old = *width;
        *width = std::ceil(*width / r - 0.5f);
        *offsetX = (old - *width) / 2.0f;
    }
    else
    {
        r = sx / sy;
        const float old = *height;
        *height = std::ceil(*height / r - 0.5f);
        *offsetY = (old - *height) / 2.0f;
    }
    return r;
}

// Takes a rectangle in canvas units, turns it into a viewport in pixels and builds a matching flat
// projection. This replaces any perspective the scene began with.
void HGE_Impl::Gfx_SetClipping(int32_t x, int32_t y, int32_t w, int32_t h, SMatrix44* projectionOut)
{
    if (!Device)
        return;
    const float cw = float(CanvasWidth), ch = float(CanvasHeight);
    float bw, bh, kx, ky;
    // kx and ky are pixels per canvas unit. A target is taken as one to one, with its size read
    // from the texture itself.
    if (!CurrentTarget)
    {
        bw = float(BackBufferWidth);
        bh = float(BackBufferHeight);
        kx = bw / cw;
        ky = bh / ch;
    }
    else
    {
        uint32_t tw = 0, th = 0;
        HgeTextureFormat format;
        Device->GetTextureLevel(CurrentTarget->Tex, 0, &tw, &th, &format);
        bw = float(tw);
        bh = float(th);
        kx = ky = 1.0f;
    }
    float vw = float(VIRTUAL_SCREEN_WIDTH), vh = float(VIRTUAL_SCREEN_HEIGHT), ox, oy;
    Gfx_ComputeLetterbox(&vw, &vh, &ox, &oy);

    int32_t px, py, pw, ph;
    // Width 0 means the whole surface, whatever the other values are.
    if (w == 0)
    {
        px = 0;
        py = 0;
        pw = int32_t(bw);
        ph = int32_t(bh);
        kx = ky = 1.0f;
    }
    else
    {
        // The part left of or above the canvas is cut off: x = -10 with w = 100 becomes x = 0 with
        // w = 90. What sticks out on the far side is cut next.
        if (x < 0)
        {
            w += x;
            x = 0;
        }
        if (y < 0)
        {
            h += y;
            y = 0;
        }
        if (float(x + w) > bw / kx)
            w = int32_t(bw / kx) - x;
        if (float(y + h) > bh / ky)
            h = int32_t(bh / ky) - y;
        px = int32_t(float(x) * kx);
        py = int32_t(float(y) * ky);
        pw = int32_t(float(w) * kx);
        ph = int32_t(float(h) * ky);
        // The offsets are zero or negative, so subtracting them moves the rectangle right or down
        // past the letterbox bar.
        px -= int32_t(ox * kx);
        py -= int32_t(oy * kx);
    }

    // Queued primitives belong to the old rectangle, so they go out before ClipEmpty, the viewport
    // and the projection change.
    RenderBatch(false);
    ClipEmpty = !(pw > 0 && ph > 0);
    if (!ClipEmpty)
        Device->SetViewport(px, py, pw, ph, 0.0f, 1.0f);

    const float X = float(px), Y = float(py), Wp = float(pw), Hp = float(ph);
    // The visible range shrinks with the viewport, so the drawing keeps its scale and is cut
    // instead of squeezed. With an 800x600 canvas and back buffer, no margins, and a pixel
    // rectangle at 100, 50 of 200x100, x = 100 becomes -0.5 in 0..200 and y = 50 becomes 100.5 in
    // 0..100: its top left corner, with the usual half pixel.
    SMatrix44 p = Scaling(1.0f, -1.0f, 1.0f) *
                  MatrixTranslation(float(MarginX) - 0.5f - X / kx,
                                    (Y - (bh - Hp)) / kx + ch + 0.5f + float(MarginY), 0.0f) *
                  OrthoOffCenterLH(0.0f, cw * Wp / bw, 0.0f, ch * Hp / bh, 0.0f, 1.0f);
    if (projectionOut)
        *projectionOut = p;
    ProjectionMatrix = p;
    Device->SetTransform(HgeTransform::Projection, ProjectionMatrix);
}

// Scales and rotates about x, y, then moves by dx, dy. With x = 100, dx = 20, hscale = 2 and no
// rotation, 110 goes to 10, 20 and then 140. A vscale of 0, the default, resets the view.
void HGE_Impl::Gfx_SetTransform(float x, float y, float dx, float dy, float rot, float hscale, float vscale)
{
    if (vscale == 0.0f)
        ViewMatrix = MatrixIdentity();
    else
        ViewMatrix = MatrixTranslation(-x, -y, 0.0f) * Scaling(hscale, vscale, 1.0f) * MatrixRotationZ(-rot) *
                     MatrixTranslation(x + dx, y + dy, 0.0f);
    // The flush may follow the change to ViewMatrix, because drawing uses the device's copy, which
    // is replaced only afterwards.
    RenderBatch(false);
    if (Device)
        Device->SetTransform(HgeTransform::View, ViewMatrix);
}

// Turns about a vertical axis through x, y; dx and dy are ignored. The scale includes the
// letterbox ratio, and the last move recentres the smaller picture: at r = 0.75 the pivot shifts
// by 160 and 90. A vscale of 0 resets the view.
void HGE_Impl::Gfx_SetTransformRotationY(float x, float y, float, float, float angle, float hscale,
                                         float vscale)
{
    float vw = float(VIRTUAL_SCREEN_WIDTH), vh = float(VIRTUAL_SCREEN_HEIGHT), ox, oy;
    const float r = Gfx_ComputeLetterbox(&vw, &vh, &ox, &oy);
    if (vscale == 0.0f)
        ViewMatrix = MatrixIdentity();
    else
        ViewMatrix =
            MatrixTranslation(-x, -y, 0.0f) * Scaling(r * hscale, r * vscale, 1.0f) *
            MatrixRotationY(-angle) *
            MatrixTranslation(x + (1280.0f - 1280.0f * r) / 2.0f, y + (720.0f - 720.0f * r) / 2.0f, 0.0f);
    RenderBatch(false);
    if (Device)
        Device->SetTransform(HgeTransform::View, ViewMatrix);
}

// Same steps as Gfx_SetTransformRotationY, but turning about the horizontal axis through the
// pivot.
void HGE_Impl::Gfx_SetTransformRotationX(float x, float y, float, float, float angle, float hscale,
                                         float vscale)
{
    float vw = float(VIRTUAL_SCREEN_WIDTH), vh = float(VIRTUAL_SCREEN_HEIGHT), ox, oy;
    const float r = Gfx_ComputeLetterbox(&vw, &vh, &ox, &oy);
    if (vscale == 0.0f)
        ViewMatrix = MatrixIdentity();
    else
        ViewMatrix =
            MatrixTranslation(-x, -y, 0.0f) * Scaling(r * hscale, r * vscale, 1.0f) *
            MatrixRotationX(-angle) *
            MatrixTranslation(x + (1280.0f - 1280.0f * r) / 2.0f, y + (720.0f - 720.0f * r) / 2.0f, 0.0f);
    RenderBatch(false);
    if (Device)
        Device->SetTransform(HgeTransform::View, ViewMatrix);
}
