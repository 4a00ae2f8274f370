/*
 * Lists the OpenGL entry points once, in macros that take another macro, and turns the lists into
 * a struct of typed function pointers. Whoever expands a list passes a macro of (name, type),
 * which is applied to each entry; the same lists thus give the fields here and the tag types and
 * lookups in GlFunctions.cpp. The name is written without its gl prefix, because it serves as the
 * member name and the prefix is added only for the lookup string. Load must run with a context
 * current before a member is called, and calls then go through the members.
 */
#pragma once
#include <GL/glcorearb.h>

#include <cstdint>

namespace plat::gfx
{

// The GL entry points the device uses, loaded through SDL for the current
// context (name, type). Required ones fail the device when missing.
#define ZV_GL_REQUIRED(X)                                                                                    \
    X(AttachShader, PFNGLATTACHSHADERPROC)                                                                   \
    X(BindBuffer, PFNGLBINDBUFFERPROC)                                                                       \
    X(BufferData, PFNGLBUFFERDATAPROC)                                                                       \
    X(BufferSubData, PFNGLBUFFERSUBDATAPROC)                                                                 \
    X(CompileShader, PFNGLCOMPILESHADERPROC)                                                                 \
    X(CompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC)                                                   \
    X(CompressedTexSubImage2D, PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC)                                             \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC)                                                                 \
    X(CreateShader, PFNGLCREATESHADERPROC)                                                                   \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                                 \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC)                                                                 \
    X(DeleteShader, PFNGLDELETESHADERPROC)                                                                   \
    X(DeleteTextures, PFNGLDELETETEXTURESPROC)                                                               \
    X(DetachShader, PFNGLDETACHSHADERPROC)                                                                   \
    X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC)                                           \
    X(DrawArrays, PFNGLDRAWARRAYSPROC)                                                                       \
    X(DrawElements, PFNGLDRAWELEMENTSPROC)                                                                   \
    X(DrawElementsBaseVertex, PFNGLDRAWELEMENTSBASEVERTEXPROC)                                               \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)                                             \
    X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)                                                   \
    X(GenBuffers, PFNGLGENBUFFERSPROC)                                                                       \
    X(GenTextures, PFNGLGENTEXTURESPROC)                                                                     \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                                                         \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC)                                                                   \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                                                           \
    X(GetShaderiv, PFNGLGETSHADERIVPROC)                                                                     \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                                                       \
    X(LinkProgram, PFNGLLINKPROGRAMPROC)                                                                     \
    X(ShaderSource, PFNGLSHADERSOURCEPROC)                                                                   \
    X(TexImage2D, PFNGLTEXIMAGE2DPROC)                                                                       \
    X(TexParameteri, PFNGLTEXPARAMETERIPROC)                                                                 \
    X(TexSubImage2D, PFNGLTEXSUBIMAGE2DPROC)                                                                 \
    X(Uniform1i, PFNGLUNIFORM1IPROC)                                                                         \
    X(Uniform1iv, PFNGLUNIFORM1IVPROC)                                                                       \
    X(Uniform4fv, PFNGLUNIFORM4FVPROC)                                                                       \
    X(UseProgram, PFNGLUSEPROGRAMPROC)                                                                       \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                                                     \
    X(ActiveTexture, PFNGLACTIVETEXTUREPROC)                                                                 \
    X(BeginQuery, PFNGLBEGINQUERYPROC)                                                                       \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                                                             \
    X(BindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                                                           \
    X(BindSampler, PFNGLBINDSAMPLERPROC)                                                                     \
    X(BindTexture, PFNGLBINDTEXTUREPROC)                                                                     \
    X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC)                                                             \
    X(BlendColor, PFNGLBLENDCOLORPROC)                                                                       \
    X(BlendEquation, PFNGLBLENDEQUATIONPROC)                                                                 \
    X(BlendFunc, PFNGLBLENDFUNCPROC)                                                                         \
    X(BlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                                                             \
    X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)                                               \
    X(Clear, PFNGLCLEARPROC)                                                                                 \
    X(ClearColor, PFNGLCLEARCOLORPROC)                                                                       \
    X(ClearDepth, PFNGLCLEARDEPTHPROC)                                                                       \
    X(ClearStencil, PFNGLCLEARSTENCILPROC)                                                                   \
    X(ColorMask, PFNGLCOLORMASKPROC)                                                                         \
    X(CullFace, PFNGLCULLFACEPROC)                                                                           \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                                                       \
    X(DeleteQueries, PFNGLDELETEQUERIESPROC)                                                                 \
    X(DeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)                                                     \
    X(DeleteSamplers, PFNGLDELETESAMPLERSPROC)                                                               \
    X(DeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)                                                       \
    X(DepthFunc, PFNGLDEPTHFUNCPROC)                                                                         \
    X(DepthMask, PFNGLDEPTHMASKPROC)                                                                         \
    X(DepthRange, PFNGLDEPTHRANGEPROC)                                                                       \
    X(Disable, PFNGLDISABLEPROC)                                                                             \
    X(DrawBuffer, PFNGLDRAWBUFFERPROC)                                                                       \
    X(Enable, PFNGLENABLEPROC)                                                                               \
    X(EndQuery, PFNGLENDQUERYPROC)                                                                           \
    X(Finish, PFNGLFINISHPROC)                                                                               \
    X(Flush, PFNGLFLUSHPROC)                                                                                 \
    X(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)                                             \
    X(FrontFace, PFNGLFRONTFACEPROC)                                                                         \
    X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                                                             \
    X(GenQueries, PFNGLGENQUERIESPROC)                                                                       \
    X(GenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                                                           \
    X(GenSamplers, PFNGLGENSAMPLERSPROC)                                                                     \
    X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                                                             \
    X(GetError, PFNGLGETERRORPROC)                                                                           \
    X(GetIntegerv, PFNGLGETINTEGERVPROC)                                                                     \
    X(GetQueryObjectuiv, PFNGLGETQUERYOBJECTUIVPROC)                                                         \
    X(GetString, PFNGLGETSTRINGPROC)                                                                         \
    X(GetStringi, PFNGLGETSTRINGIPROC)                                                                       \
    X(PixelStorei, PFNGLPIXELSTOREIPROC)                                                                     \
    X(PolygonMode, PFNGLPOLYGONMODEPROC)                                                                     \
    X(PolygonOffset, PFNGLPOLYGONOFFSETPROC)                                                                 \
    X(ReadBuffer, PFNGLREADBUFFERPROC)                                                                       \
    X(ReadPixels, PFNGLREADPIXELSPROC)                                                                       \
    X(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)                                                     \
    X(SamplerParameterf, PFNGLSAMPLERPARAMETERFPROC)                                                         \
    X(SamplerParameterfv, PFNGLSAMPLERPARAMETERFVPROC)                                                       \
    X(SamplerParameteri, PFNGLSAMPLERPARAMETERIPROC)                                                         \
    X(Scissor, PFNGLSCISSORPROC)                                                                             \
    X(StencilFunc, PFNGLSTENCILFUNCPROC)                                                                     \
    X(StencilMask, PFNGLSTENCILMASKPROC)                                                                     \
    X(StencilOp, PFNGLSTENCILOPPROC)                                                                         \
    X(Viewport, PFNGLVIEWPORTPROC)

// These may be null after Load has returned true, so test the member before calling it. If
// ClipControl is not found, the lookup gives null, the wrapper passes the null on, and the result
// of Load is unaffected. The shader preludes ask for GLSL 3.30, and a context of that level need
// not offer these later functions. PushDebugGroup and PopDebugGroup are looked up separately, and
// each group pushed needs its pop. Moving a name here from the required list means adding a null
// test at its calls; a name in both lists would declare the same field twice and not compile.
#define ZV_GL_OPTIONAL(X)                                                                                    \
    X(ClipControl, PFNGLCLIPCONTROLPROC)                                                                     \
    X(PushDebugGroup, PFNGLPUSHDEBUGGROUPPROC)                                                               \
    X(PopDebugGroup, PFNGLPOPDEBUGGROUPPROC)

// GL belongs to the thread that loads the entry points. Every call made
// through them from another thread is counted, so that tests can show that
// loader threads leave GL alone.
uint64_t CountGlCallsOffThread();

// Holds only pointers, so a copy calls the same thunks and there is nothing to release. The real
// addresses are not in here: each thunk keeps its target in a static variable, one for the whole
// program. A later Load on any object therefore redirects the calls of the others too, and makes
// its own thread the one that calls are measured against. Those targets are plain pointers, not
// atomics, so Load has to finish before another thread calls through a member. Until Load has run,
// the members are null and must not be called.
struct GlFunctions
{
// Turns an entry into a field: X(Clear, PFNGLCLEARPROC) becomes PFNGLCLEARPROC Clear = nullptr;
// and a call then reads gl.Clear(mask). The semicolon has to be in this macro, because the lists
// put nothing but space between their entries. The null initializer gives the field a value that
// can be tested before Load has written to it. The helper is undefined again after use so that it
// does not reach the files that include this header, while the two lists stay defined for
// GlFunctions.cpp to expand.
#define ZV_GL_FIELD(name, type) type name = nullptr;
    // Both lists give the same kind of field, so the type does not show which members may be null;
    // only the list an entry stands in does. Load assigns by name, so the order of entries does
    // not matter, and a new line in a list is enough to get the field, its tag and its lookup. The
    // type in that line must be the right one for the function: the address is cast to it, so the
    // compiler cannot notice a mismatch, and the call would pass its arguments wrongly.
    ZV_GL_REQUIRED(ZV_GL_FIELD)
    ZV_GL_OPTIONAL(ZV_GL_FIELD)
#undef ZV_GL_FIELD

    // Loads every entry point for the current context, each through a thunk
    // that counts calls off the loading thread; false when a required one is missing.
    bool Load();
    // Asks the context for its number of extensions and compares their names one by one, so the
    // entry points must be loaded and the context current on the calling thread. The whole name
    // has to match, with its case and GL_ prefix: GL_EXT_texture_compression_s3tc is not found by
    // asking for GL_EXT_texture_compression. Nothing is cached. A match at index 4 costs one
    // GetIntegerv and five GetStringi calls, so keep the answer rather than ask in a draw path.
    // The name must be a terminated string, not null.
    bool HasExtension(const char* name) const;
};

} // namespace plat::gfx
