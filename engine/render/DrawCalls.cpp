/*
 * Passes viewport, buffer, shader, texture, constant and draw requests on to the graphics device,
 * leaving out many binds that would repeat what is already set. Cache and Resources remember the
 * last selections, so code that changes the device directly must bring the matching field into
 * line, or a later setter may wrongly skip its work. For an indexed draw, the shader, streams and
 * index buffer have to be bound first, because DrawIndexedTriangles takes only counts and a start
 * index. CopyTextureToTarget combines these setters with direct device calls to draw one quad into
 * a target. Without a device nothing is drawn, though SetPixelShader still records its selection.
 */
#include "engine/kernel/CrtRand.h"
#include "engine/render/RenderPC.h"

#include <cmath>
#include <cstring>

namespace VELMOR
{
namespace
{
using namespace plat::gfx;

// The count is in registers of four floats: 4 reads 16 floats from data, 3 reads 12. Null data
// leaves the registers as they were.
void Upload(Device* d, uint32_t reg, const float* data, uint32_t count)
{
    if (d && data)
        d->SetVertexShaderConstantF(reg, data, count);
}

// Only type 1 is a strip; DrawUserPrimitives drops type 2 before it gets here, and other values
// draw as a list.
PrimitiveType PrimitiveOf(uint32_t type)
{
    return type == 1 ? PrimitiveType::TriangleStrip : PrimitiveType::TriangleList;
}
} // namespace

// The rectangle is x, y, width, height, each multiplied by scale and cut to a whole number: 33 at
// scale 0.5 becomes 16. Values are held at 0 first, since converting a negative float to unsigned
// is undefined. A negative x or y moves to 0 without shortening the width or height.
void CRenderPC::SetViewport(const float* rect, float scale)
{
    if (!Cache.Device || !rect)
        return;
    Viewport v;
    v.X = uint32_t(std::max(0.0f, rect[0] * scale));
    v.Y = uint32_t(std::max(0.0f, rect[1] * scale));
    v.Width = uint32_t(std::max(0.0f, rect[2] * scale));
    v.Height = uint32_t(std::max(0.0f, rect[3] * scale));
    v.MinZ = 0.0f;
    v.MaxZ = 1.0f;
    Cache.Device->SetViewport(v);
}

// A dynamic buffer goes in the default pool, any other in the managed pool. The caller gives the
// buffer back through ReleaseVertexBuffer; null means no device or a failed creation.
VertexBuffer* CRenderPC::CreateVertexBuffer(uint32_t length, bool dynamic)
{
    if (!Cache.Device)
        return nullptr;
    VertexBuffer* vb = nullptr;
    const uint32_t usage = USAGE_WRITE_ONLY | (dynamic ? uint32_t(USAGE_DYNAMIC) : 0u);
    if (Cache.Device->CreateVertexBuffer(length, usage, dynamic ? Pool::Default : Pool::Managed, &vb) !=
        Result::Ok)
        return nullptr;
    return vb;
}

void CRenderPC::ReleaseVertexBuffer(VertexBuffer* buffer)
{
    if (buffer)
        buffer->Release();
}

IndexBuffer* CRenderPC::CreateIndexBuffer(uint32_t length)
{
    if (!Cache.Device)
        return nullptr;
    IndexBuffer* ib = nullptr;
    if (Cache.Device->CreateIndexBuffer(length, USAGE_WRITE_ONLY, Pool::Managed, &ib) != Result::Ok)
        return nullptr;
    return ib;
}

void CRenderPC::ReleaseIndexBuffer(IndexBuffer* buffer)
{
    if (buffer)
        buffer->Release();
}

// Null comes back for a missing buffer or a failed lock, so the result must be tested before
// writing. With discard the old contents are given up, and the caller has to write again whatever
// it will draw.
void* CRenderPC::LockVertexBuffer(VertexBuffer* buffer, bool discard)
{
    uint8_t* p = nullptr;
    if (!buffer || buffer->Lock(&p, discard ? uint32_t(LOCK_DISCARD) : 0u) != Result::Ok)
        return nullptr;
    return p;
}

void CRenderPC::UnlockVertexBuffer(VertexBuffer* buffer)
{
    if (buffer)
        buffer->Unlock();
}

void* CRenderPC::LockIndexBuffer(IndexBuffer* buffer)
{
    uint8_t* p = nullptr;
    if (!buffer || buffer->Lock(&p, 0) != Result::Ok)
        return nullptr;
    return p;
}

void CRenderPC::UnlockIndexBuffer(IndexBuffer* buffer)
{
    if (buffer)
        buffer->Unlock();
}

// Locks without discard, so data the caller doesn't overwrite stays. Slots from 16 up give null,
// and the matching unlock ignores them.
void* CRenderPC::LockVertexBufferSlot(uint32_t index)
{
    return index < 16 ? LockVertexBuffer(Resources.VertexBufferSlots[index], false) : nullptr;
}

void CRenderPC::UnlockVertexBufferSlot(uint32_t index)
{
    if (index < 16)
        UnlockVertexBuffer(Resources.VertexBufferSlots[index]);
}

// Shader and declaration are cached apart, so either can change alone. The stream count is
// compared here but not stored: SetVertexSource stores it once the streams are bound.
void CRenderPC::SelectVertexShader(int32_t slot, int32_t format, uint32_t streamCount)
{
    Device* d = Cache.Device;
    if (!d)
        return;
    if (slot != Cache.VertexShaderSlot)
    {
        if (slot == -1)
        {
            d->SetVertexShader(nullptr); // the cache keeps its old slot
        }
        else
        {
            // An empty slot leaves shader and declaration as they were.
            if (slot < 0 || uint32_t(slot) >= VERTEX_SHADER_SLOTS || !Resources.VertexShaders[slot])
                return;
            Cache.VertexShaderSlot = slot;
            d->SetVertexShader(Resources.VertexShaders[slot]);
        }
    }
    if (format != Cache.DeclarationFormat || streamCount != Cache.StreamCount)
    {
        // The format is recorded even when it is out of range. The device then keeps its
        // declaration, and the next valid format is seen as a change.
        Cache.DeclarationFormat = format;
        if (format >= 0 && uint32_t(format) < VERTEX_FORMAT_COUNT)
        {
            const SFormatDeclarations& f = Resources.Formats[format];
            d->SetVertexDeclaration(streamCount == 2 ? f.TwoStreams : f.OneStream);
        }
    }
}

void CRenderPC::SetVertexShader(int32_t slot, int32_t format, uint32_t streamCount)
{
    SelectVertexShader(slot, format, streamCount);
}

// Binds one or two vertex streams with their shader, or unbinds them when streamCount is 0.
// Buffers and offsets are handed to the device on each successful call; only the shader and
// declaration are skipped when unchanged.
void CRenderPC::SetVertexSource(uint32_t streamCount, const SVertexStream* stream, bool unbindShader,
                                uint32_t)
{
    Device* d = Cache.Device;
    if (!d)
        return;
    const uint32_t previous = Cache.StreamCount;
    if ((streamCount == 1 || streamCount == 2) && stream)
    {
        SelectVertexShader(stream->VertexShader, stream->Format, streamCount);
        const SFormatDeclarations* f = stream->Format >= 0 && uint32_t(stream->Format) < VERTEX_FORMAT_COUNT
                                           ? &Resources.Formats[stream->Format]
                                           : nullptr;
        // Strides depend on the format and on whether its data is split over two streams. An
        // unknown format gets stride 0.
        const uint32_t stride0 = f ? (streamCount == 2 ? f->TwoStreamStride0 : f->OneStreamStride0) : 0;
        d->SetStreamSource(0, stream->Buffer0, stream->Offset0, stride0);
        // Going to one stream clears stream 1, unless the previous source also had one stream and
        // so left it empty.
        if (streamCount == 2)
            d->SetStreamSource(1, stream->Buffer1, stream->Offset1, f ? f->TwoStreamStride1 : 0);
        else if (previous != 1)
            d->SetStreamSource(1, nullptr, 0, 0);
    }
    else if (streamCount == 0)
    {
        d->SetStreamSource(0, nullptr, 0, 0);
        if (unbindShader)
        {
            Cache.VertexShaderSlot = -1;
            d->SetVertexShader(nullptr);
        }
        if (previous != 0)
            d->SetStreamSource(1, nullptr, 0, 0);
    }
    else
    {
        // A count above 2, or a missing stream description, changes neither the bindings nor the
        // cached count.
        return;
    }
    // This is stored last because SelectVertexShader compares the new count with the old one to
    // choose between the one-stream and two-stream declarations.
    Cache.StreamCount = streamCount;
}

void CRenderPC::SetIndexBuffer(IndexBuffer* buffer, uint32_t)
{
    if (!Cache.Device || Cache.IndexBuffer == buffer)
        return;
    Cache.IndexBuffer = buffer;
    Cache.Device->SetIndices(buffer);
}

// Returns true when the shader was applied, false when the slot was already selected;
// PixelShaderChanged holds the same answer. The slot is narrowed to 8 bits, and an index outside
// the table binds no shader.
bool CRenderPC::SetPixelShader(int32_t slot)
{
    Device* d = Cache.Device;
    // -1 is held as 255, which every call then applies again.
    const uint8_t index = slot < 0 ? 255 : uint8_t(slot);
    if (index != 255 && index == Resources.PixelShaderIndex)
    {
        Resources.PixelShaderChanged = 0;
        return false;
    }
    Resources.PixelShaderIndex = index;
    Resources.PixelShaderChanged = 1;
    if (d)
        d->SetPixelShader(index < PIXEL_SHADER_SLOTS ? Resources.PixelShaders[index] : nullptr);
    return true;
}

void CRenderPC::SetTexture(Texture* texture, uint32_t sampler, uint32_t, uint32_t)
{
    if (!Cache.Device || sampler >= 16 || Cache.Textures[sampler] == texture)
        return;
    Cache.Textures[sampler] = texture;
    Cache.Device->SetTexture(sampler, texture);
}

// An empty draw counts as success, so callers need not test for zero triangles.
Result CRenderPC::DrawIndexedTriangles(uint32_t vertexCount, uint32_t triangleCount, uint32_t startIndex,
                                       uint32_t)
{
    if (triangleCount == 0 || !Cache.Device)
        return Result::Ok;
    return Cache.Device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, vertexCount, startIndex,
                                              triangleCount);
}

// The meaning of count depends on indices: without them it is the number of primitives, with them
// the number of vertices, and triangleCount gives the primitives. Two separate list triangles are
// count 2 unindexed; as an indexed quad they are count 4 and triangleCount 2.
void CRenderPC::DrawUserPrimitives(uint32_t type, uint32_t count, uint32_t triangleCount, uint32_t,
                                   const uint16_t* indices, const void* vertices, uint32_t stride)
{
    if (type == 2 || !Cache.Device || !vertices)
        return;
    if (!indices)
    {
        if (count)
            Cache.Device->DrawPrimitiveUP(PrimitiveOf(type), count, vertices, stride);
        return;
    }
    if (triangleCount)
        Cache.Device->DrawIndexedPrimitiveUP(PrimitiveOf(type), 0, count, triangleCount, indices, vertices,
                                             stride);
}

// Tells whether the draw state differs from the last key. Only the first differing word is stored
// per call: from (1, 2, 3), repeated calls with (4, 5, 3) return true twice before the shader is
// compared. The shader is not stored here; SetPixelShader does that.
bool CRenderPC::UpdateDrawKey(uint32_t word0, uint32_t word1, uint32_t word2, int32_t pixelShader)
{
    const uint32_t words[3] = {word0, word1, word2};
    for (uint32_t i = 0; i < 3; ++i)
        if (Resources.DrawKey[i] != words[i])
        {
            Resources.DrawKey[i] = words[i];
            return true;
        }
    const uint8_t index = pixelShader < 0 ? 255 : uint8_t(pixelShader);
    return index != Resources.PixelShaderIndex;
}

void CRenderPC::ResetDrawState(uint32_t)
{
    SetColorConstant(0xFF404040);
    ResetStates(); // clears the draw key and pixel-shader selection too
    if (Device* d = Cache.Device)
    {
        d->SetRenderState(RenderState::FillMode, Value(FillMode::Solid));
        Cache.FillMode = 0;
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        // The device has no vertex shader now: the next selection must set one.
        Cache.VertexShaderSlot = -1;
    }
}

void CRenderPC::SetViewProjection(const float* m)
{
    Upload(Cache.Device, 1, m, 4);
}

void CRenderPC::SetWorldMatrix(const float* m)
{
    Upload(Cache.Device, 9, m, 3);
}

void CRenderPC::SetAuxMatrix(const float* m)
{
    Upload(Cache.Device, 12, m, 4);
}

void CRenderPC::SetSecondaryMatrix(const float* m)
{
    Upload(Cache.Device, 26, m, 3);
}

// The two matrices take vertex registers 17 to 20 and 21 to 24. SetScreenViewport writes register
// 17 too, so the first matrix has to be uploaded again after it.
void CRenderPC::SetShadowMatrix(bool second, const float* m)
{
    Upload(Cache.Device, second ? 21 : 17, m, 4);
}

// Each call with a device draws two new random numbers, scaled so that 32767 becomes 1, and joins
// them with the two stored grain values. A null vector skips only the vertex register.
void CRenderPC::SetNoiseConstants(const float* vector)
{
    Device* d = Cache.Device;
    if (!d)
        return;
    Upload(d, 8, vector, 1);
    const float r1 = float(CrtRand());
    const float r2 = float(CrtRand());
    const float pixel[4] = {r1 / 32767.0f, r2 / 32767.0f, Resources.GrainValues[0], Resources.GrainValues[1]};
    d->SetPixelShaderConstantF(26, pixel, 1);
}

// Unpacks four bytes, lowest first, into 256ths. In the upper two a zero stands for 256, so a full
// scale of 1 fits in a byte: 0x00804020 gives 0.125, 0.25, 0.5 and 1.
void CRenderPC::SetTileScale(uint32_t packed)
{
    if (!Cache.Device || packed == Cache.TileScale)
        return;
    Cache.TileScale = packed;
    const uint32_t b[4] = {packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, packed >> 24};
    const float v[4] = {float(b[0]) / 256.0f, float(b[1]) / 256.0f, float(b[2] ? b[2] : 256) / 256.0f,
                        float(b[3] ? b[3] : 256) / 256.0f};
    Cache.Device->SetVertexShaderConstantF(39, v, 1);
}

// The unflipped values and the flags are what is compared and kept; the signs of z and w are
// turned only in the uploaded copy. UvKnown makes the first call upload whatever the fields hold.
void CRenderPC::SetUvTransform(bool flipU, bool flipV, float x, float y, float z, float w)
{
    SRenderResources& r = Resources;
    if (!Cache.Device)
        return;
    if (r.UvKnown && r.UvFlip[0] == flipU && r.UvFlip[1] == flipV && r.UvValues[0] == x &&
        r.UvValues[1] == y && r.UvValues[2] == z && r.UvValues[3] == w)
        return;
    r.UvKnown = true;
    r.UvFlip[0] = flipU;
    r.UvFlip[1] = flipV;
    r.UvValues[0] = x, r.UvValues[1] = y, r.UvValues[2] = z, r.UvValues[3] = w;
    const float v[4] = {x, y, flipU ? -z : z, flipV ? -w : w};
    Cache.Device->SetVertexShaderConstantF(38, v, 1);
}

void CRenderPC::SetScreenViewport(float a, float b, float c, float d)
{
    Device* dev = Cache.Device;
    if (!dev)
        return;
    // Both shaders are selected before the sizes are checked, so they stay selected even when a
    // zero size ends the call early. Format -1 keeps the current declaration.
    SelectVertexShader(80, -1, 1);
    SetPixelShader(139);
    float offsetY = 0.0f;
    const float W = float(GetDisplayWidth());
    const float H = float(GetDisplayHeight(&offsetY));
    float BW = 0.0f, BH = 0.0f, aspect = 0.0f;
    GetBackBufferSize(BW, BH, aspect);
    if (W <= 0.0f || H <= 0.0f || BW <= 0.0f || BH <= 0.0f)
        return;
    const float ky = BH / H;
    const float kx = BW / W;
    const float span = (d - c) / ky;
    // The last value is the reciprocal of the range from c to d. With a display height of 720 and
    // a back buffer height of 1080, ky is 1.5, so c = 0 and d = 30 give a span of 20 and 0.05. An
    // empty or reversed range uses 1000 instead of dividing by zero.
    const float v17[4] = {a - 0.5f, ky * b - 0.5f + offsetY / H, c / ky, span > 0.0f ? 1.0f / span : 1000.0f};
    dev->SetVertexShaderConstantF(17, v17, 1);
    const float p0[4] = {1.0f / BW, 1.0f / BH, 0.0f, 0.0f};
    dev->SetPixelShaderConstantF(0, p0, 1);
    float lw = W, lh = H, mx = 0.0f, my = 0.0f;
    ComputeLetterbox(lw, lh, mx, my);
    mx *= kx;
    my = -(my * kx);
    const float spanX = kx * d - kx * c;
    // Maps a from display width to the part of the back buffer between the margins. With BW 1920,
    // W 1280 and a scaled margin of 100, a = 0 lands on 100 and a = 1280 on 1820.
    const float p4[4] = {mx + (BW - 2.0f * mx) * a / W, my + (BH - 2.0f * my) * b / H, kx * c,
                         spanX > 0.0f ? 1.0f / spanX : 1000.0f};
    dev->SetPixelShaderConstantF(4, p4, 1);
}

// Draws texture over target with the given pixel shader. The target, shaders and states stay set
// afterwards, so the caller must restore what its next draw needs.
void CRenderPC::CopyTextureToTarget(Texture* texture, Surface* target, int32_t pixelShader, bool clear,
                                    uint32_t, int32_t width, int32_t height, uint32_t)
{
    Device* d = Cache.Device;
    if (!d || !texture || !target || width == 0 || height == 0)
        return;
    d->SetRenderTarget(0, target);
    // If either size is -1, both come from the target. The size used is kept in Resources.
    if (width == -1 || height == -1)
    {
        const SurfaceDesc desc = target->GetDesc();
        Resources.CopyWidth = desc.Width;
        Resources.CopyHeight = desc.Height;
    }
    else
    {
        Resources.CopyWidth = uint32_t(width);
        Resources.CopyHeight = uint32_t(height);
    }
    const uint32_t w = Resources.CopyWidth, h = Resources.CopyHeight;
    if (w == 0 || h == 0)
        return;
    d->SetViewport(Viewport{0, 0, w, h, 0.0f, 1.0f});
    // Clip space is two units wide, so 1 / w is half a pixel: a 256 by 128 copy gives -1/256 and
    // 1/128.
    const float step[4] = {-1.0f / float(w), 1.0f / float(h), 0.0f, 0.0f};
    d->SetVertexShaderConstantF(48, step, 1);
    if (clear)
        d->Clear(CLEAR_TARGET, 0, 1.0f, 0);
    SetPixelShader(pixelShader);
    SetTexture(texture, 0, 0, 0);
    SetSamplerFilter(SamplerWord::CLAMP_U | SamplerWord::CLAMP_V | SamplerWord::CLAMP_W, 0, false);
    d->SetSamplerState(0, SamplerState::BorderColor, 0xFFFFFFFF);
    d->SetSamplerState(0, SamplerState::MipMapLodBias, FloatBits(0.0f));
    d->SetSamplerState(0, SamplerState::MaxMipLevel, 0);
    d->SetRenderState(RenderState::StencilEnable, 0);
    // The stencil test was switched off directly on the device, so its cached bit is cleared to
    // match.
    Cache.Depth &= ~DepthWord::STENCIL_ENABLE;
    d->SetTextureStageState(1, TextureStageState::ColorOp, Value(TextureOp::Disable));
    SetTexture(nullptr, 1, 0, 0);
    // Depth test and write off, depth function always (code 7), cull counter-clockwise (code 1).
    SetDepthState(uint8_t(7u << DepthWord::DEPTH_FUNC_SHIFT));
    SetCullMode(1u << DepthWord::CULL_SHIFT);
    // This must come before the quad's declaration is set, because it may bind format 5's
    // declaration, which the next call replaces.
    SelectVertexShader(64, 5, 1);
    d->SetVertexDeclaration(Resources.ScreenQuadDeclaration);
    Cache.DeclarationFormat = -1; // the quad's declaration is not format 5's
    // Six vertices of 20 bytes make the two triangles. Stream 0 has no cached buffer, so binding
    // it directly leaves nothing out of date.
    d->SetStreamSource(0, Resources.ScreenQuadBuffer, 0, 20);
    SetIndexBuffer(nullptr, 0);
    d->DrawPrimitive(PrimitiveType::TriangleList, 0, 2);
}

} // namespace VELMOR
