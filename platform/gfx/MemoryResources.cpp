/*
 * Keeps the bytes of textures and buffers in vectors and lends them out between a lock and an
 * unlock. Each face and level has its own byte vector and lock flag at the same index, so with 3
 * levels, face 2 level 1 is entry 7. Level surfaces hold no pixels and pass their calls on to the
 * texture. AddDirtyRect gathers one rectangle on a source texture, and UpdateFrom on the
 * destination copies and empties it. UnlockRect and UpdateFrom both end in OnUnlock, where a
 * derived class learns that bytes have changed.
 */
#include "platform/gfx/MemoryResources.h"

#include <algorithm>
#include <cstring>

namespace plat::gfx
{
MemoryLevelSurface::MemoryLevelSurface(MemoryTexture* texture, uint32_t face, uint32_t level)
    : Texture(texture), FaceIndex(face), LevelIndex(level)
{
    // The texture stays alive as long as a surface refers to it, even if its other users have
    // released it.
    Texture->AddRef();
}

MemoryLevelSurface::~MemoryLevelSurface()
{
    Texture->Release();
}

SurfaceDesc MemoryLevelSurface::GetDesc() const
{
    SurfaceDesc desc;
    Texture->GetLevelDesc(LevelIndex, desc);
    return desc;
}

Result MemoryLevelSurface::LockRect(LockedRect& out, uint32_t flags)
{
    return Texture->LockRect(FaceIndex, LevelIndex, out, flags);
}

Result MemoryLevelSurface::UnlockRect()
{
    return Texture->UnlockRect(FaceIndex, LevelIndex);
}

// Halves both sides, holding each at 1, until both are 1: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1,
// which makes 4 levels.
uint32_t MemoryTexture::FullChain(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    while (width > 1 || height > 1)
    {
        width = std::max(width / 2, 1u);
        height = std::max(height / 2, 1u);
        ++levels;
    }
    return levels;
}

MemoryTexture::MemoryTexture(bool cube, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             Format format)
    : Cube(cube), Width(width), Height(height), Levels(levels), Usage(usage), PixelFormat(format)
{
    // The level count is used as given, so a caller who wants a full chain must pass FullChain's
    // answer and not 0.
    Data.resize(size_t(FaceCount()) * Levels);
    Locked.assign(Data.size(), 0);
    for (uint32_t f = 0; f < FaceCount(); ++f)
        for (uint32_t l = 0; l < Levels; ++l)
            Data[Index(f, l)].assign(LevelBytes(l), 0);
}

Result MemoryTexture::GetLevelDesc(uint32_t level, SurfaceDesc& out) const
{
    if (level >= Levels)
        return Result::InvalidCall;
    out.PixelFormat = PixelFormat;
    // The shorter side is shifted down to 0 before the longer one is done: 8 x 2 at level 2 gives
    // 2 x 0, which is raised to 2 x 1.
    out.Width = std::max(Width >> level, 1u);
    out.Height = std::max(Height >> level, 1u);
    return Result::Ok;
}

uint32_t MemoryTexture::LevelPitch(uint32_t level) const
{
    return FormatRowBytes(PixelFormat, std::max(Width >> level, 1u));
}

uint32_t MemoryTexture::LevelBytes(uint32_t level) const
{
    return LevelPitch(level) * FormatRowCount(PixelFormat, std::max(Height >> level, 1u));
}

// The pointer stays good for the life of the texture, because the vectors are not resized after
// construction. A face or level out of range gives null.
const uint8_t* MemoryTexture::LevelData(uint32_t face, uint32_t level) const
{
    return face < FaceCount() && level < Levels ? Data[Index(face, level)].data() : nullptr;
}

bool MemoryTexture::IsLocked(uint32_t face, uint32_t level) const
{
    return face < FaceCount() && level < Levels && Locked[Index(face, level)];
}

Result MemoryTexture::GetSurfaceLevel(uint32_t level, Surface** out)
{
    *out = nullptr;
    // On a cube texture this call gives face 0; the other faces are reached through
    // GetCubeMapSurface.
    if (level >= Levels)
        return Result::InvalidCall;
    *out = new MemoryLevelSurface(this, 0, level);
    return Result::Ok;
}

Result MemoryTexture::GetCubeMapSurface(CubeFace face, uint32_t level, Surface** out)
{
    *out = nullptr;
    if (!Cube || level >= Levels || Value(face) >= 6)
        return Result::InvalidCall;
    *out = new MemoryLevelSurface(this, Value(face), level);
    return Result::Ok;
}

// Lends the whole level, to one holder at a time. The answer is cleared first, so a refused lock
// leaves no old pointer in it.
Result MemoryTexture::LockRect(uint32_t face, uint32_t level, LockedRect& out, uint32_t)
{
    out = LockedRect{};
    if (face >= FaceCount() || level >= Levels || Locked[Index(face, level)])
        return Result::InvalidCall;
    Locked[Index(face, level)] = 1;
    out.Pitch = LevelPitch(level);
    out.Bits = Data[Index(face, level)].data();
    return Result::Ok;
}

Result MemoryTexture::UnlockRect(uint32_t face, uint32_t level)
{
    if (face >= FaceCount() || level >= Levels || !Locked[Index(face, level)])
        return Result::InvalidCall;
    // The flag is cleared before the hook runs, so OnUnlock already sees the level as unlocked.
    Locked[Index(face, level)] = 0;
    OnUnlock(face, level);
    return Result::Ok;
}

Result MemoryTexture::AddDirtyRect(const Rect* rect)
{
    // Null stands for the whole of level 0. A given rectangle is clipped: -4 to 10 across a width
    // of 8 becomes 0 to 8.
    Rect r{0, 0, int32_t(Width), int32_t(Height)};
    if (rect)
    {
        r.Left = std::max(rect->Left, 0);
        r.Top = std::max(rect->Top, 0);
        r.Right = std::min(rect->Right, int32_t(Width));
        r.Bottom = std::min(rect->Bottom, int32_t(Height));
    }
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return Result::Ok;
    // An empty area is replaced and not merged: a union of 0 to 0 with 4 to 8 would wrongly
    // stretch to 0 to 8.
    if (DirtyArea.Right <= DirtyArea.Left || DirtyArea.Bottom <= DirtyArea.Top)
    {
        DirtyArea = r;
        return Result::Ok;
    }
    // The result is one bounding box: 0,0-2,2 and 6,6-8,8 become 0,0-8,8, with the pixels between
    // them included.
    DirtyArea.Left = std::min(DirtyArea.Left, r.Left);
    DirtyArea.Top = std::min(DirtyArea.Top, r.Top);
    DirtyArea.Right = std::max(DirtyArea.Right, r.Right);
    DirtyArea.Bottom = std::max(DirtyArea.Bottom, r.Bottom);
    return Result::Ok;
}

Result MemoryTexture::UpdateFrom(MemoryTexture& source)
{
    // Equal sizes and formats let one offset serve both textures. Block formats are refused
    // because the rectangle counts single pixels. A refusal comes before the dirty area is
    // emptied, so the update can be tried again later.
    if (&source == this || source.PixelFormat != PixelFormat || source.Width != Width ||
        source.Height != Height || Cube || source.Cube || IsBlockFormat(PixelFormat) || Locked[0] ||
        source.Locked[0])
        return Result::InvalidCall;
    const Rect r = source.DirtyArea;
    source.DirtyArea = Rect{};
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return Result::Ok;
    const uint32_t unit = FormatUnitBytes(PixelFormat);
    const uint32_t pitch = LevelPitch(0);
    const size_t bytes = size_t(r.Right - r.Left) * unit;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
    {
        // With a pitch of 64 and 4-byte pixels, left 2 and top 3 start at byte 3 * 64 + 2 * 4 =
        // 200.
        const size_t at = size_t(y) * pitch + size_t(r.Left) * unit;
        std::memcpy(Data[0].data() + at, source.Data[0].data() + at, bytes);
    }
    OnUnlock(0, 0);
    return Result::Ok;
}

Result MemoryBuffer::Lock(uint8_t** out)
{
    // One lock at a time. The pointer given out leads straight into Bytes, so writes through it
    // need no copying back at unlock.
    if (LockedNow)
    {
        *out = nullptr;
        return Result::InvalidCall;
    }
    LockedNow = true;
    *out = Bytes.data();
    return Result::Ok;
}

bool MemoryBuffer::Unlock()
{
    if (!LockedNow)
        return false;
    LockedNow = false;
    return true;
}

} // namespace plat::gfx
