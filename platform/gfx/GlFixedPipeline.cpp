/*
 * Draws fixed-function geometry with a single shader program and streams texture pixels from
 * memory to GL. Init must succeed first: it loads the entry points, links the program and looks up
 * the uniforms that the device fills before each draw. Bind then creates a texture's GL name on
 * first use and uploads the levels changed since. Destroyed textures only put their names on a
 * locked list, which DeleteQueued empties at the next draw or when the pipeline is destroyed.
 */
#include "platform/gfx/GlFixedPipeline.h"

#include <SDL2/SDL.h>

#include "platform/gfx/GlDevice.h"

namespace plat::gfx
{
namespace
{

// Pre-transformed positions go from pixels to clip space with w = 1: in a viewport at 0 and 640
// wide, x = 320 gives 320 / 640 * 2 - 1 = 0, while y = 0 gives 1, the top. Both paths then share
// the adjustment, which is scaled by w so that it survives the perspective divide. The y flip
// comes last and so negates the y offset too.
const char* const VERTEX_SOURCE = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aUv;
uniform mat4 uMatrix;        // world x view x projection, rows as given (row vectors)
uniform int uPretransformed; // positions are target pixels
uniform vec4 uViewport;      // x, y, width, height in pixels
uniform vec4 uAdjust;        // the device's clip-space adjustment
uniform float uFlipY;
out vec4 vColour;
out vec2 vUv;
void main()
{
    vec4 p;
    if (uPretransformed != 0)
        p = vec4((aPosition.x - uViewport.x) / uViewport.z * 2.0 - 1.0,
                 1.0 - (aPosition.y - uViewport.y) / uViewport.w * 2.0, aPosition.z, 1.0);
    else
        p = uMatrix * vec4(aPosition.xyz, 1.0);
    p.xy += uAdjust.xy * p.w;
    p.z = p.z * uAdjust.z + p.w * uAdjust.w;
    p.y *= uFlipY;
    gl_Position = p;
    vColour = aColour;
    vUv = aUv;
}
)";

// Stage operations and arguments in the device's numbering (GfxTypes.h):
// ops Disable 0, SelectArg1 1, SelectArg2 2, Modulate 3, Add 4; arguments
// Diffuse 0, Current 1, Texture 2, Factor 3.
const char* const FRAGMENT_SOURCE = R"(#version 330 core
in vec4 vColour;
in vec2 vUv;
uniform sampler2D uTexture;
uniform int uHasTexture;
uniform ivec3 uColourOps; // op, arg1, arg2
uniform ivec3 uAlphaOps;
uniform int uAlphaTest;
uniform int uAlphaFunc;
uniform float uAlphaRef;  // 0 to 255
out vec4 oColour;
vec4 Arg(int a, vec4 t)
{
    if (a == 2)
        return t;
    if (a == 3)
        return vec4(1.0);
    return vColour; // the diffuse colour is stage 0's current colour too
}
vec4 Combine(ivec3 ops, vec4 t)
{
    vec4 a = Arg(ops.y, t), b = Arg(ops.z, t);
    if (ops.x == 1)
        return a;
    if (ops.x == 2)
        return b;
    if (ops.x == 3)
        return a * b;
    if (ops.x == 4)
        return min(a + b, vec4(1.0));
    return vColour;
}
bool Passes(float a)
{
    float v = floor(a * 255.0 + 0.5);
    if (uAlphaFunc == 0) return false;
    if (uAlphaFunc == 1) return v < uAlphaRef;
    if (uAlphaFunc == 2) return v == uAlphaRef;
    if (uAlphaFunc == 3) return v <= uAlphaRef;
    if (uAlphaFunc == 4) return v > uAlphaRef;
    if (uAlphaFunc == 5) return v != uAlphaRef;
    if (uAlphaFunc == 6) return v >= uAlphaRef;
    return true;
}
void main()
{
    vec4 t = uHasTexture != 0 ? texture(uTexture, vUv) : vec4(1.0);
    vec4 c = vec4(Combine(uColourOps, t).rgb, Combine(uAlphaOps, t).a);
    if (uAlphaTest != 0 && !Passes(c.a))
        discard;
    oColour = c;
}
)";

// glCompileShader reports nothing itself, so the status is queried. On failure the shader object
// is deleted and 0 returned, leaving the caller nothing to release.
GLuint Compile(const GlFixedPipeline& gl, GLenum kind, const char* source)
{
    const GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// A texture never drawn with has no name and queues nothing. The queue belongs to the device's
// pipeline, so the device must outlive its textures.
GlTexture::~GlTexture()
{
    if (Name)
        Owner.GetFixedPipeline().QueueDelete(Name);
}

// Needs the context still current. The names are non-zero only after every entry point was loaded,
// so a pipeline whose Init failed early makes no GL calls here.
GlFixedPipeline::~GlFixedPipeline()
{
    DeleteQueued();
    if (Program)
        DeleteProgram(Program);
    if (VertexBuffer)
        DeleteBuffers(1, &VertexBuffer);
    if (IndexBuffer)
        DeleteBuffers(1, &IndexBuffer);
}

bool GlFixedPipeline::Init(const GlFunctions& base)
{
    // Only the address is kept, so the caller's table must outlive the pipeline.
    Base = &base;
// BindBuffer is looked up as "glBindBuffer", for instance. The return leaves Init itself, so one
// missing entry point fails the whole set before any GL object is made.
#define ZV_GL_FIXED_LOAD(name, type)                                                                         \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                                        \
    if (!name)                                                                                               \
        return false;
    ZV_GL_FIXED(ZV_GL_FIXED_LOAD)
#undef ZV_GL_FIXED_LOAD
    const GLuint vs = Compile(*this, GL_VERTEX_SHADER, VERTEX_SOURCE);
    const GLuint fs = Compile(*this, GL_FRAGMENT_SHADER, FRAGMENT_SOURCE);
    // Both compiles have run by now, so whichever one succeeded must be released when the other
    // failed.
    if (!vs || !fs)
    {
        if (vs)
            DeleteShader(vs);
        if (fs)
            DeleteShader(fs);
        return false;
    }
    Program = CreateProgram();
    AttachShader(Program, vs);
    AttachShader(Program, fs);
    LinkProgram(Program);
    // Attached shaders are only marked for deletion; GL frees them together with the program.
    DeleteShader(vs);
    DeleteShader(fs);
    GLint linked = 0;
    GetProgramiv(Program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        DeleteProgram(Program);
        // Zero keeps the destructor from deleting the program again.
        Program = 0;
        return false;
    }
    // Locations exist only after a successful link. A uniform that is not found gives -1, which
    // the glUniform calls ignore.
    Matrix = GetUniformLocation(Program, "uMatrix");
    Pretransformed = GetUniformLocation(Program, "uPretransformed");
    ViewportRect = GetUniformLocation(Program, "uViewport");
    Adjust = GetUniformLocation(Program, "uAdjust");
    FlipY = GetUniformLocation(Program, "uFlipY");
    HasTexture = GetUniformLocation(Program, "uHasTexture");
    ColourOps = GetUniformLocation(Program, "uColourOps");
    AlphaOps = GetUniformLocation(Program, "uAlphaOps");
    AlphaTest = GetUniformLocation(Program, "uAlphaTest");
    AlphaFunc = GetUniformLocation(Program, "uAlphaFunc");
    AlphaRef = GetUniformLocation(Program, "uAlphaRef");
    Sampler = GetUniformLocation(Program, "uTexture");
    // Only names are made here; each draw gives the buffers their storage through BufferData.
    GenBuffers(1, &VertexBuffer);
    GenBuffers(1, &IndexBuffer);
    return true;
}

// Leaves the texture bound on unit 0, which the upload calls here rely on as well as the draw that
// follows.
void GlFixedPipeline::Bind(GlTexture& texture)
{
    const uint32_t levels = texture.GetLevelCount();
    if (!texture.Name)
    {
        GenTextures(1, &texture.Name);
        BindUnit0(texture.Name);
        for (uint32_t l = 0; l < levels; ++l)
        {
            const SurfaceDesc d = texture.GetLevelDesc(l);
            // Allocates storage without pixels; those follow below through the dirty levels. BGRA
            // with the reversed packed type reads each pixel as one ARGB word: 0x80FF0000 is alpha
            // 0x80 and full red.
            TexImage2D(GL_TEXTURE_2D, GLint(l), GL_RGBA8, GLsizei(d.Width), GLsizei(d.Height), 0, GL_BGRA,
                       GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        }
        TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // A chain of 3 levels ends at level 2. Without this limit GL would expect levels down to
        // 1x1 and treat a shorter chain as incomplete under mipmap filters.
        TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
        // The top byte of this format carries no alpha, so sampling returns 1 whatever it holds.
        if (texture.GetFormat() == Format::X8R8G8B8)
            TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    else
        BindUnit0(texture.Name);
    // Bit l stands for level l: a mask of 5 uploads levels 0 and 2, each in full.
    const uint32_t dirty = texture.TakeDirtyLevels();
    for (uint32_t l = 0; l < levels; ++l)
        if (dirty & (1u << l))
        {
            const SurfaceDesc d = texture.GetLevelDesc(l);
            TexSubImage2D(GL_TEXTURE_2D, GLint(l), 0, 0, GLsizei(d.Width), GLsizei(d.Height), GL_BGRA,
                          GL_UNSIGNED_INT_8_8_8_8_REV, texture.LevelPixels(l));
        }
}

void GlFixedPipeline::BindUnit0(GLuint name)
{
    // glBindTexture acts on the active unit, so the unit is chosen first.
    Base->ActiveTexture(GL_TEXTURE0);
    Base->BindTexture(GL_TEXTURE_2D, name);
}

// Touches only the list and makes no GL call, so a thread without the context may release a
// texture.
void GlFixedPipeline::QueueDelete(GLuint name)
{
    std::lock_guard<std::mutex> lock(PendingLock);
    PendingDeletes.push_back(name);
}

void GlFixedPipeline::DeleteQueued()
{
    // Held through both the delete and the clear, so a name queued meanwhile by another thread is
    // not dropped undeleted.
    std::lock_guard<std::mutex> lock(PendingLock);
    // The pointer is null when Init never loaded it.
    if (!PendingDeletes.empty() && DeleteTextures)
        DeleteTextures(GLsizei(PendingDeletes.size()), PendingDeletes.data());
    PendingDeletes.clear();
}

} // namespace plat::gfx
