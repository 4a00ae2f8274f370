#pragma once
#include <mutex>
#include <vector>

#include <GL/glcorearb.h>

#include "platform/gfx/GlFunctions.h"
#include "platform/gfx/MemoryTexture.h"

namespace plat::gfx
{

// The GL entry points of textures, buffers and programs that the
// fixed-function emulation needs, loaded for the current context.
#define ZV_GL_FIXED(X)                                                                                       \
    X(AttachShader, PFNGLATTACHSHADERPROC)                                                                   \
    X(BindBuffer, PFNGLBINDBUFFERPROC)                                                                       \
    X(BufferData, PFNGLBUFFERDATAPROC)                                                                       \
    X(CompileShader, PFNGLCOMPILESHADERPROC)                                                                 \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC)                                                                 \
    X(CreateShader, PFNGLCREATESHADERPROC)                                                                   \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                                 \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC)                                                                 \
    X(DeleteShader, PFNGLDELETESHADERPROC)                                                                   \
    X(DeleteTextures, PFNGLDELETETEXTURESPROC)                                                               \
    X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC)                                           \
    X(DrawArrays, PFNGLDRAWARRAYSPROC)                                                                       \
    X(DrawElements, PFNGLDRAWELEMENTSPROC)                                                                   \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)                                             \
    X(GenBuffers, PFNGLGENBUFFERSPROC)                                                                       \
    X(GenTextures, PFNGLGENTEXTURESPROC)                                                                     \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC)                                                                   \
    X(GetShaderiv, PFNGLGETSHADERIVPROC)                                                                     \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                                                       \
    X(LinkProgram, PFNGLLINKPROGRAMPROC)                                                                     \
    X(ShaderSource, PFNGLSHADERSOURCEPROC)                                                                   \
    X(TexImage2D, PFNGLTEXIMAGE2DPROC)                                                                       \
    X(TexParameteri, PFNGLTEXPARAMETERIPROC)                                                                 \
    X(TexSubImage2D, PFNGLTEXSUBIMAGE2DPROC)                                                                 \
    X(Uniform1f, PFNGLUNIFORM1FPROC)                                                                         \
    X(Uniform1i, PFNGLUNIFORM1IPROC)                                                                         \
    X(Uniform3i, PFNGLUNIFORM3IPROC)                                                                         \
    X(Uniform4fv, PFNGLUNIFORM4FVPROC)                                                                       \
    X(UniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC)                                                           \
    X(UseProgram, PFNGLUSEPROGRAMPROC)                                                                       \
    X(VertexAttrib4f, PFNGLVERTEXATTRIB4FPROC)                                                               \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)

class GlDevice;

// A texture of the GL device: the levels live in memory (so loader threads
// may make and fill it) and go to GL on the main thread when it is drawn with.
class GlTexture : public MemoryTexture
{
public:
    GlTexture(GlDevice& owner, uint32_t width, uint32_t height, uint32_t levels, Format format,
              uint32_t usage)
        : MemoryTexture(width, height, levels, format, usage), Owner(owner)
    {
    }
    ~GlTexture() override;

    GLuint Name = 0; // made on first use by the main thread

private:
    GlDevice& Owner;
};

// Programs, buffers and uniforms of the fixed-function emulation: one
// program draws every layout, choosing the texture stage's operations, the
// alpha test and pre-transformed positions through uniforms.
class GlFixedPipeline
{
public:
    GlFixedPipeline() = default;
    ~GlFixedPipeline();
    GlFixedPipeline(const GlFixedPipeline&) = delete;
    GlFixedPipeline& operator=(const GlFixedPipeline&) = delete;

    // Loads the entry points and builds the program; false when the context cannot.
    bool Init(const GlFunctions& base);
    // Gives the texture's pixels to GL (making its name first) and binds it on unit 0.
    void Bind(GlTexture& texture);
    void BindUnit0(GLuint name);
    // Texture names whose owners are gone, deleted on the main thread at the next draw.
    void QueueDelete(GLuint name);
    void DeleteQueued();

#define ZV_GL_FIXED_FIELD(name, type) type name = nullptr;
    ZV_GL_FIXED(ZV_GL_FIXED_FIELD)
#undef ZV_GL_FIXED_FIELD

    GLuint Program = 0;
    GLuint VertexBuffer = 0;
    GLuint IndexBuffer = 0;
    GLint Matrix = -1, Pretransformed = -1, ViewportRect = -1, Adjust = -1, FlipY = -1, HasTexture = -1,
          ColourOps = -1, AlphaOps = -1, AlphaTest = -1, AlphaFunc = -1, AlphaRef = -1, Sampler = -1;

private:
    const GlFunctions* Base = nullptr;
    std::mutex PendingLock;
    std::vector<GLuint> PendingDeletes;
};

} // namespace plat::gfx
