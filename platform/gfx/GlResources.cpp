/*
 * Keeps textures and buffers as memory copies that are sent to OpenGL objects on demand, and
 * compiles shader stages. Unlocking sets an atomic flag; the next Sync, on the device's thread,
 * creates the object if needed and uploads what is flagged. Destructors hand their GL names to
 * GlShared, which deletes them at once on its owner thread and otherwise queues them for
 * FlushPending. Resources hold GlShared by shared_ptr, so it is still there when one outlives the
 * device. The locations in the vertex prelude and in GlAttributeLocation must change together.
 */
#include "platform/gfx/GlResources.h"

#include <algorithm>
#include <cstring>

namespace plat::gfx
{
namespace
{
constexpr GLenum COMPRESSED_RGBA_S3TC_DXT1 = 0x83F1;
constexpr GLenum COMPRESSED_RGBA_S3TC_DXT3 = 0x83F2;
constexpr GLenum COMPRESSED_RGBA_S3TC_DXT5 = 0x83F3;

// Describes a format to the upload calls; a Layout of 0 sends Sync and Upload down the compressed
// path, where Type is not used.
struct GlPixelFormat
{
    GLint Internal = 0;
    GLenum Layout = 0; // 0 for compressed formats
    GLenum Type = 0;
};

GlPixelFormat PixelFormatFor(Format f)
{
    switch (f)
    {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        // On a little-endian machine 0x80FF4020 lies in memory as 20 40 FF 80, which GL_BGRA reads
        // as blue 20, green 40, red FF, alpha 80.
        return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case Format::R5G6B5:
        return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case Format::A4R4G4B4:
        // REV puts the first component, blue, in the lowest bits: 0xF00F reads as blue 15, green
        // 0, red 0, alpha 15, an opaque blue.
        return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
    case Format::A1R5G5B5:
        return {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
    case Format::P8:
    case Format::A8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Format::G16R16F:
        return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case Format::DXT1:
        return {COMPRESSED_RGBA_S3TC_DXT1, 0, 0};
    case Format::DXT3:
        return {COMPRESSED_RGBA_S3TC_DXT3, 0, 0};
    case Format::DXT5:
        return {COMPRESSED_RGBA_S3TC_DXT5, 0, 0};
    default:
        return {};
    }
}

// The version directive must come first, so the text starts right after the opening bracket.
// zvPosition scales its x and y offsets by p.w because the later divide by w would otherwise
// shrink them. With zvAdjust.z = 2 and zvAdjust.w = -1, a depth of 0 becomes -w and a depth of w
// stays w, which maps 0..1 to -1..1. The closing line directive makes compile errors count from
// the shader's own first line.
const char VERTEX_PRELUDE[] = R"(#version 330 core
uniform vec4 vc[256];
uniform bool vb[16];
uniform vec4 zvAdjust;
uniform vec4 zvFlipY; // x: 1, or -1 when y is turned here
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aNormal;
layout(location = 2) in vec4 aTexCoord0;
layout(location = 3) in vec4 aTexCoord1;
layout(location = 4) in vec4 aColor0;
layout(location = 5) in vec4 aTangent;
layout(location = 6) in vec4 aBlendWeight;
layout(location = 7) in vec4 aBlendIndices;
layout(location = 8) in vec4 aPosition1;
layout(location = 9) in vec4 aColor1;
out vec4 vColor0;
out vec4 vColor1;
out vec4 vTex0;
out vec4 vTex1;
out vec4 vTex2;
out vec4 vTex3;
out vec4 vTex4;
out vec4 vTex5;
out vec4 vTex6;
out vec4 vTex7;
// The clip position as the renderer's conventions give it.
void zvPosition(vec4 p)
{
    p.x += zvAdjust.x * p.w;
    p.y += zvAdjust.y * p.w;
    p.z = p.z * zvAdjust.z + p.w * zvAdjust.w;
    p.y *= zvFlipY.x;
    gl_Position = p;
}
#line 1
)";

// The alpha test works only for shaders that write their colour through zvOutput. Rounding matters
// for the equality cases: an alpha of 0.5 becomes floor(128.0) / 255 = 128/255 and so equals a
// reference of 128/255, which 0.5 itself would not.
const char PIXEL_PRELUDE[] = R"(#version 330 core
uniform vec4 pc[224];
uniform vec4 zvAlphaTest; // enabled, compare function, reference / 255
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
uniform sampler2D s4;
uniform sampler2D s5;
uniform sampler2D s6;
uniform sampler2D s7;
uniform sampler2D s8;
uniform sampler2D s9;
uniform sampler2D s10;
uniform sampler2D s11;
uniform sampler2D s12;
uniform sampler2D s13;
uniform sampler2D s14;
uniform sampler2D s15;
uniform samplerCube sc0;
uniform samplerCube sc1;
uniform samplerCube sc2;
uniform samplerCube sc3;
uniform samplerCube sc4;
uniform samplerCube sc5;
uniform samplerCube sc6;
uniform samplerCube sc7;
in vec4 vColor0;
in vec4 vColor1;
in vec4 vTex0;
in vec4 vTex1;
in vec4 vTex2;
in vec4 vTex3;
in vec4 vTex4;
in vec4 vTex5;
in vec4 vTex6;
in vec4 vTex7;
out vec4 zvFragColor;
bool zvAlphaPasses(float a)
{
    int f = int(zvAlphaTest.y + 0.5);
    float r = zvAlphaTest.z;
    // Compared in steps of 1/255, as the stored 8-bit value would be.
    a = floor(a * 255.0 + 0.5) / 255.0;
    if (f == 0) return false;
    if (f == 1) return a < r;
    if (f == 2) return a == r;
    if (f == 3) return a <= r;
    if (f == 4) return a > r;
    if (f == 5) return a != r;
    if (f == 6) return a >= r;
    return true;
}
// The pixel's colour, with the alpha test of the render states.
void zvOutput(vec4 color)
{
    if (zvAlphaTest.x > 0.5 && !zvAlphaPasses(color.a))
        discard;
    zvFragColor = color;
}
#line 1
)";
} // namespace

void GlShared::DeleteTexture(GLuint name)
{
    // Zero means Sync never made an object. Once Alive is cleared the context is gone, and its
    // names with it.
    if (!name || !Alive)
        return;
    if (OnOwnerThread())
    {
        F.DeleteTextures(1, &name);
        return;
    }
    std::lock_guard<std::mutex> lock(PendingLock);
    PendingTextures.push_back(name);
}

void GlShared::DeleteBuffer(GLuint name)
{
    if (!name || !Alive)
        return;
    if (OnOwnerThread())
    {
        F.DeleteBuffers(1, &name);
        return;
    }
    std::lock_guard<std::mutex> lock(PendingLock);
    PendingBuffers.push_back(name);
}

void GlShared::DeleteShader(GLuint name, uint64_t serial)
{
    if (!Alive)
        return;
    const bool here = OnOwnerThread();
    if (here)
        F.DeleteShader(name);
    // Both paths take the lock, because the serial is noted whichever thread releases the stage:
    // programs linked with it are left for the device to delete.
    std::lock_guard<std::mutex> lock(PendingLock);
    if (!here)
        PendingShaders.push_back(name);
    ReleasedShaders.push_back(serial);
    AnyReleasedShader = true;
}

void GlShared::FlushPending()
{
    // The lock is held until the lists are cleared, so a name queued meanwhile is not dropped
    // undeleted. The deletes go straight to the GL functions; the members of the same name would
    // try to take this lock again. ReleasedShaders is left alone.
    std::lock_guard<std::mutex> lock(PendingLock);
    if (!PendingTextures.empty())
        F.DeleteTextures(GLsizei(PendingTextures.size()), PendingTextures.data());
    if (!PendingBuffers.empty())
        F.DeleteBuffers(GLsizei(PendingBuffers.size()), PendingBuffers.data());
    for (GLuint name : PendingShaders)
        F.DeleteShader(name);
    PendingTextures.clear();
    PendingBuffers.clear();
    PendingShaders.clear();
}

GlTexture::GlTexture(std::shared_ptr<GlShared> shared, bool cube, uint32_t width, uint32_t height,
                     uint32_t levels, uint32_t usage, Format format)
    : MemoryTexture(cube, width, height, levels, usage, format), Shared(std::move(shared)),
      Dirty(size_t(FaceCount()) * levels)
{
    // Atomics cannot be copied, so the vector cannot be built with a fill value and the flags are
    // set one by one.
    for (auto& d : Dirty)
        d = 1;
}

GlTexture::~GlTexture()
{
    Shared->DeleteTexture(TextureName);
}

void GlTexture::OnUnlock(uint32_t face, uint32_t level)
{
    // With 4 levels, face 2 level 1 is flag 2 * 4 + 1 = 9. The level's flag is set before
    // AnyDirty, since Sync clears AnyDirty before it looks at the flags; the other way round, a
    // change could be left without a summary flag.
    Dirty[size_t(face) * GetLevelCount() + level] = 1;
    AnyDirty = true;
}

// The first call allocates and fills each level of each face; later calls resend only flagged
// levels into that storage.
void GlTexture::Sync()
{
    const GlFunctions& gl = Shared->F;
    const GlPixelFormat pf = PixelFormatFor(GetFormat());
    if (!TextureName)
    {
        gl.GenTextures(1, &TextureName);
        gl.ActiveTexture(GL_UPLOAD_UNIT);
        gl.BindTexture(Target(), TextureName);
        gl.TexParameteri(Target(), GL_TEXTURE_BASE_LEVEL, 0);
        // GL's default maximum is far higher, and a texture lacking the levels it expects is
        // incomplete for mipmapped sampling. With 4 levels the last index is 3.
        gl.TexParameteri(Target(), GL_TEXTURE_MAX_LEVEL, GLint(GetLevelCount() - 1));
        // X8R8G8B8 keeps a byte it does not mean: it samples with alpha 1.
        if (GetFormat() == Format::X8R8G8B8)
            gl.TexParameteri(Target(), GL_TEXTURE_SWIZZLE_A, GL_ONE);
        // A8 keeps its byte in red; it samples as (0, 0, 0, byte).
        if (GetFormat() == Format::A8)
        {
            gl.TexParameteri(Target(), GL_TEXTURE_SWIZZLE_R, GL_ZERO);
            gl.TexParameteri(Target(), GL_TEXTURE_SWIZZLE_G, GL_ZERO);
            gl.TexParameteri(Target(), GL_TEXTURE_SWIZZLE_B, GL_ZERO);
            gl.TexParameteri(Target(), GL_TEXTURE_SWIZZLE_A, GL_RED);
        }
        // Rows are read without padding. At GL's default alignment of 4, a one-byte format 3
        // pixels wide would be read 4 bytes per row and come out skewed.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (uint32_t face = 0; face < FaceCount(); ++face)
            for (uint32_t level = 0; level < GetLevelCount(); ++level)
            {
                SurfaceDesc d;
                GetLevelDesc(level, d);
                const GLenum target = IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
                if (pf.Layout == 0)
                    gl.CompressedTexImage2D(target, GLint(level), GLenum(pf.Internal), GLsizei(d.Width),
                                            GLsizei(d.Height), 0, GLsizei(LevelBytes(level)),
                                            LevelData(face, level));
                else
                    gl.TexImage2D(target, GLint(level), pf.Internal, GLsizei(d.Width), GLsizei(d.Height), 0,
                                  pf.Layout, pf.Type, LevelData(face, level));
                Dirty[size_t(face) * GetLevelCount() + level] = 0;
            }
        gl.ActiveTexture(GL_TEXTURE0);
        AnyDirty = false;
        return;
    }
    // Cleared before the scan, so a level unlocked during it raises the flag again and is seen by
    // the next Sync.
    if (!AnyDirty.exchange(false))
        return;
    gl.ActiveTexture(GL_UPLOAD_UNIT);
    gl.BindTexture(Target(), TextureName);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Each flag is cleared before its upload, so a change that ends during the upload is sent
    // again next time.
    for (uint32_t face = 0; face < FaceCount(); ++face)
        for (uint32_t level = 0; level < GetLevelCount(); ++level)
            if (Dirty[size_t(face) * GetLevelCount() + level].exchange(0))
                Upload(face, level);
    gl.ActiveTexture(GL_TEXTURE0);
}

// Replaces a whole level in existing storage. Sync must already have bound the texture on the
// active unit and set the unpack alignment.
void GlTexture::Upload(uint32_t face, uint32_t level)
{
    const GlFunctions& gl = Shared->F;
    const GlPixelFormat pf = PixelFormatFor(GetFormat());
    SurfaceDesc d;
    GetLevelDesc(level, d);
    const GLenum target = IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    if (pf.Layout == 0)
        gl.CompressedTexSubImage2D(target, GLint(level), 0, 0, GLsizei(d.Width), GLsizei(d.Height),
                                   GLenum(pf.Internal), GLsizei(LevelBytes(level)), LevelData(face, level));
    else
        gl.TexSubImage2D(target, GLint(level), 0, 0, GLsizei(d.Width), GLsizei(d.Height), pf.Layout, pf.Type,
                         LevelData(face, level));
}

GlBuffer::GlBuffer(std::shared_ptr<GlShared> shared, uint32_t length, bool dynamic)
    : Shared(std::move(shared)), Memory(length), Dynamic(dynamic)
{
}

GlBuffer::~GlBuffer()
{
    Shared->DeleteBuffer(BufferName);
}

Result GlBuffer::Lock(uint8_t** out, uint32_t)
{
    return Memory.Lock(out);
}

Result GlBuffer::Unlock()
{
    // A refused unlock leaves Dirty as it was, so it causes no upload.
    if (!Memory.Unlock())
        return Result::InvalidCall;
    Dirty = true;
    return Result::Ok;
}

GLuint GlBuffer::Sync(GLenum target)
{
    const GlFunctions& gl = Shared->F;
    if (!BufferName)
        gl.GenBuffers(1, &BufferName);
    // Binds even when nothing changed, as callers get the buffer bound to target. An index buffer
    // binding is stored in the vertex array object bound at that moment.
    gl.BindBuffer(target, BufferName);
    // The whole copy goes each time: a dynamic buffer is rewritten whole
    // (discard locks), and orphaning the old storage keeps the GPU from waiting.
    if (Dirty.exchange(false))
        gl.BufferData(target, GLsizeiptr(Memory.Length()), Memory.Data(),
                      Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return BufferName;
}

GlVertexShader::~GlVertexShader()
{
    // The serial goes along because GL may reuse the name for a later shader, while serials only
    // count up.
    Shared->DeleteShader(ShaderName, Serial);
}

GlPixelShader::~GlPixelShader()
{
    Shared->DeleteShader(ShaderName, Serial);
}

const char* GlVertexPrelude()
{
    return VERTEX_PRELUDE;
}

const char* GlPixelPrelude()
{
    return PIXEL_PRELUDE;
}

// Follows the layout locations of the vertex prelude: TexCoord 1 gives 3, Color 1 gives 9, and
// TexCoord 2 gives -1 as the prelude has only two.
int GlAttributeLocation(DeclUsage usage, uint32_t usageIndex)
{
    switch (usage)
    {
    case DeclUsage::Position:
        return usageIndex == 0 ? 0 : usageIndex == 1 ? 8 : -1;
    case DeclUsage::Normal:
        return usageIndex == 0 ? 1 : -1;
    case DeclUsage::TexCoord:
        return usageIndex < 2 ? int(2 + usageIndex) : -1;
    case DeclUsage::Color:
        return usageIndex == 0 ? 4 : usageIndex == 1 ? 9 : -1;
    case DeclUsage::Tangent:
        return usageIndex == 0 ? 5 : -1;
    case DeclUsage::BlendWeight:
        return usageIndex == 0 ? 6 : -1;
    case DeclUsage::BlendIndices:
        return usageIndex == 0 ? 7 : -1;
    }
    return -1;
}

GLuint GlCompileStage(const GlFunctions& gl, GLenum stage, const char* prelude, const void* code, size_t size,
                      std::string& log)
{
    log.clear();
    const GLuint shader = gl.CreateShader(stage);
    const GLchar* parts[2] = {prelude, static_cast<const GLchar*>(code)};
    // A length of -1 means the prelude ends at its terminator; the code has an explicit size and
    // needs none. That size must fit a GLint.
    const GLint lengths[2] = {-1, GLint(size)};
    gl.ShaderSource(shader, 2, parts, lengths);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    GLint length = 0;
    gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminator and is 0 when there is no log, so at least one
    // byte is kept; the later resize trims a length of 3 for "ab" to 2.
    log.resize(size_t(std::max(length, 1)));
    gl.GetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    gl.DeleteShader(shader);
    return 0;
}

} // namespace plat::gfx
