/*
 * Stores each level as a vector of 32-bit pixels and tracks changes in two masks with one bit per
 * level. A write lock sets the level's bit in WriteLocks, the unlock moves it to Dirty, and
 * TakeDirtyLevels hands Dirty over and empties it. The constructor checks nothing, so sizes should
 * pass IsValid first.
 */
#include "platform/gfx/MemoryTexture.h"

namespace plat::gfx
{

namespace
{
constexpr uint32_t MAX_SIDE = 8192;
constexpr uint32_t MAX_LEVELS = 14; // 8192 down to 1
} // namespace

bool MemoryTexture::IsValid(uint32_t width, uint32_t height, uint32_t levels, Format format)
{
    // A level count of 0 passes, since it asks for the full chain. Both formats take 4 bytes a
    // pixel, which the storage and the pitch rely on.
    return width && height && width <= MAX_SIDE && height <= MAX_SIDE && levels <= MAX_LEVELS &&
           (format == Format::A8R8G8B8 || format == Format::X8R8G8B8);
}

MemoryTexture::MemoryTexture(uint32_t width, uint32_t height, uint32_t levels, Format format, uint32_t usage)
    : PixelFormat(format), Usage(usage), Dirty(0)
{
    uint32_t w = width, h = height;
    // Ends at the count asked for or at 1 x 1, whichever comes first: 4 x 1 gives 3 levels for a
    // count of 0 and also for 10.
    for (uint32_t l = 0; levels == 0 || l < levels; ++l)
    {
        Levels.emplace_back(size_t(w) * h, 0u);
        Widths.push_back(w);
        Heights.push_back(h);
        if (w == 1 && h == 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Every level starts dirty, so the first take reports them all: 3 levels give 8 - 1 = 7.
    Dirty = (1u << Levels.size()) - 1;
}

SurfaceDesc MemoryTexture::GetLevelDesc(uint32_t level) const
{
    if (level >= Levels.size())
        return {};
    return {PixelFormat, Widths[level], Heights[level]};
}

Result MemoryTexture::LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags)
{
    if (level >= Levels.size())
        return Result::InvalidCall;
    const int32_t w = int32_t(Widths[level]), h = int32_t(Heights[level]);
    Rect r{0, 0, w, h};
    if (rect)
    {
        // A rectangle that is empty or leaves the level is refused, not clipped.
        if (rect->Left < 0 || rect->Top < 0 || rect->Right > w || rect->Bottom > h ||
            rect->Left >= rect->Right || rect->Top >= rect->Bottom)
            return Result::InvalidCall;
        r = *rect;
    }
    // The pitch is that of the full level even for a partial lock. The offset counts pixels: left
    // 2, top 1 in a width of 8 is pixel 10.
    out.Pitch = w * 4;
    out.Bits = Levels[level].data() + size_t(r.Top) * size_t(w) + size_t(r.Left);
    if (!(flags & LOCK_READ_ONLY))
        WriteLocks |= 1u << level;
    return Result::Ok;
}

void MemoryTexture::UnlockRect(uint32_t level)
{
    // After a read-only lock the bit is not set, so the level does not become dirty.
    if (level < Levels.size() && (WriteLocks & (1u << level)))
    {
        WriteLocks &= ~(1u << level);
        Dirty.fetch_or(1u << level);
    }
}

} // namespace plat::gfx
