#pragma once
#include <atomic>
#include <cstdint>

#include "platform/gfx/FixedFunction.h"
#include "platform/gfx/GfxTypes.h"

namespace plat::gfx
{

// Device objects are reference counted: whoever is handed one owns one
// reference and gives it back with Release. Every resource must be released
// before the device that made it.
class Resource
{
public:
    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    void AddRef() { Refs.fetch_add(1, std::memory_order_relaxed); }
    // Returns the references left; the object is gone when it answers 0.
    uint32_t Release();

protected:
    virtual ~Resource() = default;

private:
    std::atomic<uint32_t> Refs{1};
};

// A 2D texture whose levels keep a copy in memory, as a managed texture
// does: lock and unlock work from any thread, the device takes the pixels
// when it next draws with the texture. Formats A8R8G8B8 and X8R8G8B8.
// (Buffers, shaders and declarations come with later work.)
class Texture : public Resource
{
public:
    virtual uint32_t GetLevelCount() const = 0;
    // Unknown format and zero size for a level that does not exist.
    virtual SurfaceDesc GetLevelDesc(uint32_t level) const = 0;
    // The level (or the rectangle of it) as ARGB words; InvalidCall for a
    // level or rectangle outside the texture.
    virtual Result LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) = 0;
    virtual void UnlockRect(uint32_t level) = 0;
};

// A colour or depth-stencil surface (the back buffer, a depth buffer, a level of a target).
class Surface : public Resource
{
public:
    virtual SurfaceDesc GetDesc() const = 0;
};

class Query : public Resource
{
public:
    virtual QueryKind GetKind() const = 0;
    virtual void Issue(QueryIssue issue) = 0;
    // Ok with the count of samples that passed, NotReady while the answer is
    // still on its way, DeviceLost when it never will be.
    virtual Result GetData(uint32_t* outSamples, bool flush) = 0;
};

// Releases and clears a held reference.
template <class T> void SafeRelease(T*& resource)
{
    if (resource)
    {
        resource->Release();
        resource = nullptr;
    }
}

} // namespace plat::gfx
