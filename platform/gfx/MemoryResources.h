#pragma once
#include <cstdint>
#include <vector>

#include "platform/gfx/Resource.h"

namespace plat::gfx
{

// Resources whose contents the device layer keeps in memory (the managed
// pool's copy): both backends build on them, the GL one sending a level or
// a buffer to GL when it is unlocked.

// A texture's levels, face after face; each level is FormatRowCount rows of
// FormatRowBytes bytes (the pitch a lock answers).
class MemoryTexture : public Texture
{
public:
    MemoryTexture(bool cube, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format);

    bool IsCube() const override { return Cube; }
    Format GetFormat() const override { return PixelFormat; }
    uint32_t GetUsage() const override { return Usage; }
    uint32_t GetLevelCount() const override { return Levels; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const override;
    Result GetSurfaceLevel(uint32_t level, Surface** out) override;
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** out) override;
    Result LockRect(uint32_t face, uint32_t level, LockedRect& out, uint32_t flags) override;
    Result UnlockRect(uint32_t face, uint32_t level) override;
    Result AddDirtyRect(const Rect* rect) override;
    // The body of Device::UpdateTexture: the source's dirty rectangle of
    // level 0 into this texture's level 0, which then counts as unlocked.
    Result UpdateFrom(MemoryTexture& source);
    // The union of the rectangles added since the last update (empty: Right <= Left).
    const Rect& GetDirtyRect() const { return DirtyArea; }

    uint32_t GetWidth() const { return Width; }
    uint32_t GetHeight() const { return Height; }
    uint32_t FaceCount() const { return Cube ? 6 : 1; }
    // The bytes of a level as last unlocked (or locked), for uploads and tests.
    const uint8_t* LevelData(uint32_t face, uint32_t level) const;
    uint32_t LevelPitch(uint32_t level) const;
    uint32_t LevelBytes(uint32_t level) const;
    bool IsLocked(uint32_t face, uint32_t level) const;
    // The number of levels a full chain of this size has.
    static uint32_t FullChain(uint32_t width, uint32_t height);

protected:
    // Called after a level is unlocked.
    virtual void OnUnlock(uint32_t face, uint32_t level) { (void)face, (void)level; }

private:
    uint32_t Index(uint32_t face, uint32_t level) const { return face * Levels + level; }

    bool Cube;
    uint32_t Width;
    uint32_t Height;
    uint32_t Levels;
    uint32_t Usage;
    Format PixelFormat;
    std::vector<std::vector<uint8_t>> Data; // per face and level
    std::vector<uint8_t> Locked;            // per face and level
    Rect DirtyArea;                         // of level 0
};

// One level of one face of a memory texture, as a surface; holds a
// reference on its texture.
class MemoryLevelSurface : public Surface
{
public:
    MemoryLevelSurface(MemoryTexture* texture, uint32_t face, uint32_t level);
    ~MemoryLevelSurface() override;
    SurfaceDesc GetDesc() const override;
    Result LockRect(LockedRect& out, uint32_t flags) override;
    Result UnlockRect() override;
    MemoryTexture* Owner() const { return Texture; }
    uint32_t Face() const { return FaceIndex; }
    uint32_t Level() const { return LevelIndex; }

private:
    MemoryTexture* Texture;
    uint32_t FaceIndex;
    uint32_t LevelIndex;
};

// The bytes of a vertex or index buffer.
class MemoryBuffer
{
public:
    explicit MemoryBuffer(uint32_t length) : Bytes(length) {}
    Result Lock(uint8_t** out);
    // False when the buffer was not locked.
    bool Unlock();
    bool IsLocked() const { return LockedNow; }
    const uint8_t* Data() const { return Bytes.data(); }
    uint32_t Length() const { return uint32_t(Bytes.size()); }

private:
    std::vector<uint8_t> Bytes;
    bool LockedNow = false;
};

class MemoryVertexDeclaration : public VertexDeclaration
{
public:
    MemoryVertexDeclaration(const VertexElement* elements, uint32_t count)
        : Elements(elements, elements + count)
    {
    }
    uint32_t GetElementCount() const override { return uint32_t(Elements.size()); }
    const VertexElement* GetElements() const override { return Elements.data(); }

private:
    std::vector<VertexElement> Elements;
};

} // namespace plat::gfx
