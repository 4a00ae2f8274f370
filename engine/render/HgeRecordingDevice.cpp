/*
 * Stands in for a graphics device by storing what it is told instead of drawing. State calls
 * overwrite the current values, and a draw call copies its vertices together with those values
 * into a record appended to Draws, so states must be set before the draw they are meant for.
 * Textures are plain arrays of 32-bit texels in memory, found by handle. One mutex guards the
 * texture table and the handle counters, while states and draw records are kept without it and
 * need a single drawing thread.
 */
#include "engine/render/HgeRecordingDevice.h"

#include <cstring>

HgeRecordingDevice::HgeRecordingDevice(uint32_t backBufferWidth, uint32_t backBufferHeight)
    : BackBufferWidth(backBufferWidth), BackBufferHeight(backBufferHeight)
{
    // Elements 2 and 3 are width and height, so the viewport starts at back buffer size.
    Viewport[2] = int32_t(backBufferWidth);
    Viewport[3] = int32_t(backBufferHeight);
}

// Returns 0 when FailTextures is set or a side is 0 or above 16384. Texels start as 0. The levels
// are built before the lock is taken, so other threads don't wait for the allocation.
HTEXTURE HgeRecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels,
                                           HgeTextureFormat format, bool renderTarget)
{
    if (FailTextures || width == 0 || height == 0 || width > 16384 || height > 16384)
        return 0;
    STexture t;
    t.Format = format;
    t.RenderTarget = renderTarget;
    uint32_t w = width, h = height;
    // Zero levels asks for the full chain, and a larger count than needed still stops at 1x1. An
    // 8x2 texture gets 8x2, 4x1, 2x1 and 1x1.
    for (uint32_t l = 0; levels == 0 || l < levels; ++l)
    {
        t.Levels.emplace_back(size_t(w) * h, 0u);
        t.Widths.push_back(w);
        t.Heights.push_back(h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    std::lock_guard<std::mutex> lock(Lock);
    const HTEXTURE handle = NextHandle++;
    Textures.emplace(handle, std::move(t));
    return handle;
}

// An unknown handle is ignored. Pointers from LockTexture into this texture are dead afterwards.
void HgeRecordingDevice::ReleaseTexture(HTEXTURE tex)
{
    std::lock_guard<std::mutex> lock(Lock);
    Textures.erase(tex);
}

// On an unknown handle or level it returns false and leaves the outputs unwritten.
bool HgeRecordingDevice::GetTextureLevel(HTEXTURE tex, uint32_t level, uint32_t* width, uint32_t* height,
                                         HgeTextureFormat* format)
{
    std::lock_guard<std::mutex> lock(Lock);
    const auto it = Textures.find(tex);
    if (it == Textures.end() || level >= it->second.Levels.size())
        return false;
    *width = it->second.Widths[level];
    *height = it->second.Heights[level];
    *format = it->second.Format;
    return true;
}

uint32_t HgeRecordingDevice::GetTextureLevelCount(HTEXTURE tex)
{
    std::lock_guard<std::mutex> lock(Lock);
    const auto it = Textures.find(tex);
    return it == Textures.end() ? 0 : uint32_t(it->second.Levels.size());
}

// Hands out a pointer straight into the stored texels, so writes take effect at once and
// UnlockTexture has nothing to do. The mutex covers only the lookup, not the caller's use of the
// pointer.
uint8_t* HgeRecordingDevice::LockTexture(HTEXTURE tex, uint32_t level, const SHgeRect* rect, bool,
                                         int32_t* pitch)
{
    std::lock_guard<std::mutex> lock(Lock);
    const auto it = Textures.find(tex);
    if (it == Textures.end() || level >= it->second.Levels.size())
        return nullptr;
    const uint32_t w = it->second.Widths[level], h = it->second.Heights[level];
    *pitch = int32_t(w * 4);
    uint32_t* bits = it->second.Levels[level].data();
    if (!rect)
        return reinterpret_cast<uint8_t*>(bits);
    // Right and bottom are exclusive, and an empty or overhanging rectangle is refused. The pitch
    // stays that of the whole row: on a 64 wide level, left 2 and top 3 start at texel 194 and the
    // next row is 256 bytes on.
    if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(w) || rect->bottom > int32_t(h) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
        return nullptr;
    return reinterpret_cast<uint8_t*>(bits + size_t(rect->top) * w + size_t(rect->left));
}

void HgeRecordingDevice::UnlockTexture(HTEXTURE, uint32_t) {}

// Only a number is given out, with no storage behind it, so releasing it needs no work.
// FailTextures makes this fail too.
uintptr_t HgeRecordingDevice::CreateDepthSurface(uint32_t width, uint32_t height)
{
    if (FailTextures || !width || !height)
        return 0;
    std::lock_guard<std::mutex> lock(Lock);
    return NextDepth++;
}

void HgeRecordingDevice::ReleaseDepthSurface(uintptr_t) {}

void HgeRecordingDevice::ResetPipeline(uint32_t vertexFormat, uint32_t)
{
    VertexFormat = vertexFormat;
}

void HgeRecordingDevice::SetRenderState(HgeRenderState state, uint32_t value)
{
    RenderStates[size_t(state)] = value;
    // Counts calls even when the value stays the same, which makes repeated sets visible.
    ++RenderStateSets[size_t(state)];
}

void HgeRecordingDevice::SetStageState(HgeStageState state, uint32_t value)
{
    StageStates[size_t(state)] = value;
    ++StageStateSets[size_t(state)];
}

void HgeRecordingDevice::SetSamplerState(HgeSamplerState state, uint32_t value)
{
    SamplerStates[size_t(state)] = value;
}

void HgeRecordingDevice::SetTexture(HTEXTURE tex)
{
    BoundTexture = tex;
}

void HgeRecordingDevice::SetTransform(HgeTransform which, const SMatrix44& matrix)
{
    (which == HgeTransform::View ? View : Projection) = matrix;
}

void HgeRecordingDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height, float, float)
{
    Viewport[0] = x;
    Viewport[1] = y;
    Viewport[2] = width;
    Viewport[3] = height;
}

void HgeRecordingDevice::Clear(uint32_t colour, bool)
{
    ++Clears;
    LastClearColour = colour;
}

// Copies the states by value, so later changes leave the record alone. The texture is kept only as
// a handle; its texels are not saved.
void HgeRecordingDevice::Record(HgePrimitive kind, bool indexed, uint32_t primitives,
                                std::vector<SHgeVertex> vertices)
{
    SHgeDrawRecord r;
    r.Kind = kind;
    r.Indexed = indexed;
    r.Primitives = primitives;
    r.Vertices = std::move(vertices);
    r.Texture = BoundTexture;
    std::memcpy(r.RenderStates, RenderStates, sizeof RenderStates);
    std::memcpy(r.StageStates, StageStates, sizeof StageStates);
    std::memcpy(r.SamplerStates, SamplerStates, sizeof SamplerStates);
    r.View = View;
    r.Projection = Projection;
    std::memcpy(r.Viewport, Viewport, sizeof Viewport);
    Draws.push_back(std::move(r));
}

void HgeRecordingDevice::DrawPrimitiveUP(HgePrimitive kind, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride)
{
    // Separate lines take two vertices, anything else three: 5 lines copy 10. Copying is needed
    // because the caller reuses its vertex array for the next batch.
    const uint32_t count = primitiveCount * (kind == HgePrimitive::LineList ? 2 : 3);
    std::vector<SHgeVertex> copy(count);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&copy[i], static_cast<const uint8_t*>(vertices) + size_t(i) * stride, sizeof(SHgeVertex));
    Record(kind, false, primitiveCount, std::move(copy));
}

// The index list is not kept, so Vertices holds a quad's four corners once: 2 quads give 8
// vertices and a count of 4 triangles.
void HgeRecordingDevice::DrawIndexedPrimitiveUP(uint32_t vertexCount, uint32_t triangleCount, const uint16_t*,
                                                const void* vertices, uint32_t stride)
{
    std::vector<SHgeVertex> copy(vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        std::memcpy(&copy[i], static_cast<const uint8_t*>(vertices) + size_t(i) * stride, sizeof(SHgeVertex));
    Record(HgePrimitive::TriangleList, true, triangleCount, std::move(copy));
}

bool HgeRecordingDevice::ReadBackBuffer(std::vector<uint32_t>& pixels, uint32_t* width, uint32_t* height)
{
    // Draws leave no trace here: the picture is the last clear colour throughout, with alpha
    // forced to full, so 0x00102030 reads as 0xFF102030.
    pixels.assign(size_t(BackBufferWidth) * BackBufferHeight, 0xFF000000u | LastClearColour);
    *width = BackBufferWidth;
    *height = BackBufferHeight;
    return true;
}

// Returns a copy made under the lock, or an empty vector for an unknown handle or level.
std::vector<uint32_t> HgeRecordingDevice::Texels(HTEXTURE tex, uint32_t level)
{
    std::lock_guard<std::mutex> lock(Lock);
    const auto it = Textures.find(tex);
    if (it == Textures.end() || level >= it->second.Levels.size())
        return {};
    return it->second.Levels[level];
}

size_t HgeRecordingDevice::LiveTextures()
{
    std::lock_guard<std::mutex> lock(Lock);
    return Textures.size();
}
