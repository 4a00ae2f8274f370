#pragma once
#include <atomic>
#include <cstdint>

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

// Later work adds textures, buffers, shaders and declarations; the state
// calls that name them only need the types to exist.
class Texture : public Resource
{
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
