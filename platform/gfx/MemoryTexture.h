#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/gfx/Resource.h"

namespace plat::gfx
{

// A texture whose levels live in memory as ARGB words. Backends derive from
// it and take the pixels of the levels that changed when they draw.
class MemoryTexture : public Texture
{
public:
    // Levels 0: down to 1 x 1.
    MemoryTexture(uint32_t width, uint32_t height, uint32_t levels, Format format, uint32_t usage);

    uint32_t GetLevelCount() const override { return uint32_t(Levels.size()); }
    SurfaceDesc GetLevelDesc(uint32_t level) const override;
    Result LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) override;
    void UnlockRect(uint32_t level) override;

    const uint32_t* LevelPixels(uint32_t level) const { return Levels[level].data(); }
    Format GetFormat() const { return PixelFormat; }
    uint32_t GetUsage() const { return Usage; }
    // The levels unlocked for writing since the last call, one bit each.
    uint32_t TakeDirtyLevels() { return Dirty.exchange(0); }

    // Sides and level counts a texture may have.
    static bool IsValid(uint32_t width, uint32_t height, uint32_t levels, Format format);

private:
    std::vector<std::vector<uint32_t>> Levels;
    std::vector<uint32_t> Widths, Heights;
    Format PixelFormat;
    uint32_t Usage;
    uint32_t WriteLocks = 0; // levels locked for writing, one bit each
    std::atomic<uint32_t> Dirty;
};

} // namespace plat::gfx
