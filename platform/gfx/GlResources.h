#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/GlFunctions.h"
#include "platform/gfx/MemoryResources.h"

namespace plat::gfx
{

// What the GL resources share with their device. GL work happens only on
// the device's thread: loader threads fill the memory copies, and the GL
// objects are made and brought up to date when the device binds them; names
// released on another thread wait here until the device's next frame.
struct GlShared
{
    GlFunctions F;
    std::thread::id Owner = std::this_thread::get_id();
    bool S3tc = false;       // GL_EXT_texture_compression_s3tc
    bool Alive = true;       // cleared when the device (and its context) is gone
    uint64_t NextSerial = 1; // numbers shaders, so a linked pair is never mistaken for a later one
    std::mutex PendingLock;
    std::vector<GLuint> PendingTextures;
    std::vector<GLuint> PendingBuffers;
    std::vector<GLuint> PendingShaders;
    std::vector<uint64_t> ReleasedShaders; // serials whose linked programs the device must delete
    std::atomic<bool> AnyReleasedShader{false};

    bool OnOwnerThread() const { return std::this_thread::get_id() == Owner; }
    void DeleteTexture(GLuint name);
    void DeleteBuffer(GLuint name);
    // Deletes a compiled stage and notes its serial for the programs linked with it.
    void DeleteShader(GLuint name, uint64_t serial);
    // Deletes what other threads released; device thread only.
    void FlushPending();
};

// The scratch texture unit used for uploads, so no sampler's binding changes.
constexpr GLenum GL_UPLOAD_UNIT = GL_TEXTURE0 + 31;

class GlTexture : public MemoryTexture
{
public:
    GlTexture(std::shared_ptr<GlShared> shared, bool cube, uint32_t width, uint32_t height, uint32_t levels,
              uint32_t usage, Format format);
    ~GlTexture() override;

    // Makes the GL texture and sends the levels changed since; device thread only.
    void Sync();
    GLuint Name() const { return TextureName; }
    GLenum Target() const { return IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }
    // Marks a level as drawn into on the GPU, so its memory copy is no longer current.
    void MarkRendered() { Rendered = true; }

protected:
    void OnUnlock(uint32_t face, uint32_t level) override;

private:
    void Upload(uint32_t face, uint32_t level);

    std::shared_ptr<GlShared> Shared;
    GLuint TextureName = 0;
    std::vector<std::atomic<uint8_t>> Dirty; // per face and level
    std::atomic<bool> AnyDirty{true};
    bool Rendered = false;
};

// Vertex and index buffers share one GL buffer kind.
class GlBuffer
{
public:
    GlBuffer(std::shared_ptr<GlShared> shared, uint32_t length, bool dynamic);
    ~GlBuffer();
    // The whole memory copy; a discard lock needs nothing more, as the copy is sent whole.
    Result Lock(uint8_t** out, uint32_t flags);
    Result Unlock();
    // Makes the GL buffer and sends the bytes changed since; binds it to target.
    GLuint Sync(GLenum target);
    uint32_t Length() const { return Memory.Length(); }

private:
    std::shared_ptr<GlShared> Shared;
    MemoryBuffer Memory;
    bool Dynamic;
    GLuint BufferName = 0;
    std::atomic<bool> Dirty{true};
};

class GlVertexBuffer : public VertexBuffer
{
public:
    GlVertexBuffer(std::shared_ptr<GlShared> shared, uint32_t length, uint32_t usage)
        : Buffer(std::move(shared), length, (usage & USAGE_DYNAMIC) != 0), Usage(usage)
    {
    }
    uint32_t GetLength() const override { return Buffer.Length(); }
    uint32_t GetUsage() const override { return Usage; }
    Result Lock(uint8_t** out, uint32_t flags) override { return Buffer.Lock(out, flags); }
    Result Unlock() override { return Buffer.Unlock(); }
    GlBuffer Buffer;

private:
    uint32_t Usage;
};

class GlIndexBuffer : public IndexBuffer
{
public:
    GlIndexBuffer(std::shared_ptr<GlShared> shared, uint32_t length)
        : Buffer(std::move(shared), length, false)
    {
    }
    uint32_t GetLength() const override { return Buffer.Length(); }
    Result Lock(uint8_t** out, uint32_t flags) override { return Buffer.Lock(out, flags); }
    Result Unlock() override { return Buffer.Unlock(); }
    GlBuffer Buffer;
};

// A compiled stage: our GLSL text after the device's prelude.
class GlVertexShader : public VertexShader
{
public:
    GlVertexShader(std::shared_ptr<GlShared> shared, GLuint name)
        : Shared(std::move(shared)), ShaderName(name), Serial(Shared->NextSerial++)
    {
    }
    ~GlVertexShader() override;
    std::shared_ptr<GlShared> Shared;
    GLuint ShaderName;
    uint64_t Serial;
};

class GlPixelShader : public PixelShader
{
public:
    GlPixelShader(std::shared_ptr<GlShared> shared, GLuint name)
        : Shared(std::move(shared)), ShaderName(name), Serial(Shared->NextSerial++)
    {
    }
    ~GlPixelShader() override;
    std::shared_ptr<GlShared> Shared;
    GLuint ShaderName;
    uint64_t Serial;
};

// The text put before every shader of a stage: the version, the constant
// registers (vec4 vc[256] for vertex shaders, vec4 pc[224] for pixel
// shaders), the attributes by usage, the varyings (vColor0-1, vTex0-7), the samplers s0-s15
// (all 16 units) and sc0-sc7 (cube), and zvPosition / zvOutput, which keep the device's
// conventions (pixel centres, depth range, alpha test).
const char* GlVertexPrelude();
const char* GlPixelPrelude();
// Attribute location of an element usage, or -1 when the prelude has none.
int GlAttributeLocation(DeclUsage usage, uint32_t usageIndex);
// Compiles one stage; 0 and the log text when it does not compile.
GLuint GlCompileStage(const GlFunctions& gl, GLenum stage, const char* prelude, const void* code, size_t size,
                      std::string& log);

} // namespace plat::gfx
