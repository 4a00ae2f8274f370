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

// A colour or depth-stencil surface (the back buffer, a depth buffer, a
// level of a texture).
class Surface : public Resource
{
public:
    virtual SurfaceDesc GetDesc() const = 0;
    // Texture levels only: the whole level, no flags but LOCK_*.
    virtual Result LockRect(LockedRect& out, uint32_t flags);
    virtual Result UnlockRect();
};

// A 2D or cube texture with its mip levels. Faces are numbered as CubeFace;
// a 2D texture has face 0 only. A level is locked whole and sent to the
// device when it is unlocked.
class Texture : public Resource
{
public:
    virtual bool IsCube() const = 0;
    virtual Format GetFormat() const = 0;
    virtual uint32_t GetUsage() const = 0;
    virtual uint32_t GetLevelCount() const = 0;
    // Format and size of a level (sides halve per level, at least 1).
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const = 0;
    // The surface of a level, with one reference for the caller.
    virtual Result GetSurfaceLevel(uint32_t level, Surface** out) = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** out) = 0;
    virtual Result LockRect(uint32_t face, uint32_t level, LockedRect& out, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t face, uint32_t level) = 0;
    // Marks a rectangle of level 0 (null: all of it) for the next
    // Device::UpdateTexture from this texture; rectangles add up.
    virtual Result AddDirtyRect(const Rect* rect) = 0;
};

// Vertex and 16-bit index buffers: locked whole, sent to the device on unlock.
class VertexBuffer : public Resource
{
public:
    virtual uint32_t GetLength() const = 0;
    virtual uint32_t GetUsage() const = 0;
    virtual Result Lock(uint8_t** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class IndexBuffer : public Resource
{
public:
    virtual uint32_t GetLength() const = 0;
    virtual Result Lock(uint8_t** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class VertexDeclaration : public Resource
{
public:
    virtual uint32_t GetElementCount() const = 0;
    virtual const VertexElement* GetElements() const = 0;
};

// Shader programs of one stage; what their code is depends on the backend
// (GLSL text on OpenGL, any bytes on the null device).
class VertexShader : public Resource
{
};

class PixelShader : public Resource
{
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
