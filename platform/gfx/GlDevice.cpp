/*
 * Draws through OpenGL what the renderer asks of the device interface. Setters keep their values
 * in memory and send on what GL has a state for; shader constants, the alpha test and the vertex
 * bindings wait for PrepareDraw, which runs before a draw that has primitives. Drawing goes to an
 * off-screen back buffer or a texture level, stored top row first, and Present flips the back
 * buffer onto the window. Init must come right after construction, and the GL context has to be
 * current during calls.
 */
#include "platform/gfx/GlDevice.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace plat::gfx
{
namespace
{
// GL_TEXTURE_MAX_ANISOTROPY (core in 4.6, the same value as the extension's).
constexpr GLenum MAX_ANISOTROPY = 0x84FE;

// A renderbuffer seen as a surface: either a depth buffer that it frees itself, or a view of the
// device's back buffer, whose storage stays the device's.
class GlSurface : public Surface
{
public:
    GlSurface(const GlFunctions& gl, GLuint renderbuffer, bool owned, const SurfaceDesc& desc)
        : Gl(gl), Renderbuffer(renderbuffer), Owned(owned), Desc(desc)
    {
    }
    ~GlSurface() override
    {
        // GetBackBuffer passes false here; deleting the name then would take away the storage that
        // the back framebuffer draws into.
        if (Owned)
            Gl.DeleteRenderbuffers(1, &Renderbuffer);
    }
    SurfaceDesc GetDesc() const override { return Desc; }
    GLuint Name() const { return Renderbuffer; }
    bool HasStencil() const { return Desc.PixelFormat == Format::D24S8; }

private:
    // Refers to the device's function table, so an owned surface has to be released before the
    // device is deleted.
    const GlFunctions& Gl;
    GLuint Renderbuffer;
    bool Owned;
    SurfaceDesc Desc;
};

// Counts the samples that pass between Begin and End. Issued says that a count was once started,
// Active that it is still running, and GetData asks GL for an answer just when the first is true
// and the second is not.
class GlQuery : public Query
{
public:
    explicit GlQuery(const GlFunctions& gl) : Gl(gl) { Gl.GenQueries(1, &Name); }
    ~GlQuery() override { Gl.DeleteQueries(1, &Name); }
    QueryKind GetKind() const override { return QueryKind::Occlusion; }
    void Issue(QueryIssue issue) override
    {
        if (issue == QueryIssue::Begin)
        {
            Gl.BeginQuery(GL_SAMPLES_PASSED, Name);
            Issued = Active = true;
        }
        else if (Active)
        {
            // An End without a running Begin is ignored, since glEndQuery raises an error when no
            // query is active.
            Gl.EndQuery(GL_SAMPLES_PASSED);
            Active = false;
        }
    }
    // Answers without blocking. The count is fetched after GL reports it available, because asking
    // for GL_QUERY_RESULT earlier would stall until the GPU has finished.
    Result GetData(uint32_t* outSamples, bool flush) override
    {
        // A query never begun, or still counting, has no answer to wait for.
        if (!Issued || Active)
            return Result::InvalidCall;
        GLuint available = 0;
        Gl.GetQueryObjectuiv(Name, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available)
        {
            // Without a flush the commands may still sit in the driver's queue, and a caller
            // polling in a loop could wait for a very long time.
            if (flush)
                Gl.Flush();
            return Result::NotReady;
        }
        GLuint samples = 0;
        Gl.GetQueryObjectuiv(Name, GL_QUERY_RESULT, &samples);
        if (outSamples)
            *outSamples = samples;
        return Result::Ok;
    }

private:
    const GlFunctions& Gl;
    GLuint Name = 0;
    bool Issued = false;
    bool Active = false;
};

// Indexed by CompareFunc, so the order has to follow the enum: LessEqual is 3 and gives GL_LEQUAL.
// A number past the table lets the test pass.
GLenum CompareToGl(uint32_t f)
{
    static const GLenum TABLE[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f < 8 ? TABLE[f] : GL_ALWAYS;
}

// Indexed by BlendFactor. The entries for BothSrcAlpha and BothInvSrcAlpha give the source half;
// ApplyBlendFunc picks the matching destination before it calls this.
GLenum BlendToGl(uint32_t b)
{
    static const GLenum TABLE[] = {GL_ZERO,
                                   GL_ONE,
                                   GL_SRC_COLOR,
                                   GL_ONE_MINUS_SRC_COLOR,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_DST_ALPHA,
                                   GL_ONE_MINUS_DST_ALPHA,
                                   GL_DST_COLOR,
                                   GL_ONE_MINUS_DST_COLOR,
                                   GL_SRC_ALPHA_SATURATE,
                                   GL_SRC_ALPHA,
                                   GL_ONE_MINUS_SRC_ALPHA,
                                   GL_CONSTANT_COLOR,
                                   GL_ONE_MINUS_CONSTANT_COLOR};
    return b < 15 ? TABLE[b] : GL_ONE;
}

GLenum BlendOpToGl(uint32_t op)
{
    static const GLenum TABLE[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op < 5 ? TABLE[op] : GL_FUNC_ADD;
}

// Indexed by StencilOp. The names cross over: GL_INCR stops at the largest value and so stands for
// IncrSat, while Incr, which wraps round to 0, is GL_INCR_WRAP.
GLenum StencilOpToGl(uint32_t op)
{
    static const GLenum TABLE[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                   GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op < 8 ? TABLE[op] : GL_KEEP;
}

GLint AddressToGl(uint32_t a)
{
    static const GLint TABLE[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};
    return a < 4 ? TABLE[a] : GL_REPEAT;
}

// Splits an ARGB word into GL's order of red, green, blue, alpha, with 255 becoming 1. 0xFF336699
// gives 0.2, 0.4, 0.6 and 1.
void ArgbToFloats(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Compares the minor number just when the major ones agree. Asked for 4.3, a 4.6 and a 5.0 context
// pass and a 3.3 one fails.
bool VersionAtLeast(const GlFunctions& gl, GLint major, GLint minor)
{
    GLint ma = 0, mi = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &ma);
    gl.GetIntegerv(GL_MINOR_VERSION, &mi);
    return ma > major || (ma == major && mi >= minor);
}
} // namespace

// Stores the handles and gives the shared block its own copy of the function table, because
// resources hold that block and may outlive the device. GL objects are made later, in Init.
GlDevice::GlDevice(SDL_Window* window, SDL_GLContext context, const GlFunctions& gl)
    : Window(window), Context(context), F(gl), Shared(std::make_shared<GlShared>())
{
    Shared->F = gl;
}

// The order matters: references and programs go first, then the pending deletions, then the shared
// block is marked dead. The context goes last, since the glDelete calls need it current.
GlDevice::~GlDevice()
{
    SDL_GL_MakeCurrent(Window, Context);
    SafeRelease(CurrentDepth);
    SafeRelease(CurrentTarget);
    SafeRelease(ColourZeroShader);
    for (const Program& p : Programs)
        if (p.Name)
            F.DeleteProgram(p.Name);
    if (ScratchVertices)
        F.DeleteBuffers(1, &ScratchVertices);
    if (ScratchIndices)
        F.DeleteBuffers(1, &ScratchIndices);
    if (TargetFramebuffer)
        F.DeleteFramebuffers(1, &TargetFramebuffer);
    Shared->FlushPending();
    // Resources released after this only forget their names.
    Shared->Alive = false;
    // One call in Init fills the whole array, so the first name tells whether there are any to
    // delete.
    if (Samplers[0])
        F.DeleteSamplers(GLsizei(MAX_SAMPLERS), Samplers);
    if (VertexArray)
        F.DeleteVertexArrays(1, &VertexArray);
    if (BackFramebuffer)
        F.DeleteFramebuffers(1, &BackFramebuffer);
    if (BackColor)
        F.DeleteRenderbuffers(1, &BackColor);
    SDL_GL_DeleteContext(Context);
}

// Finds out what the context offers, makes the GL objects, and brings window, back buffer and
// states to their starting point. The caller's parameters are written back with a zero size filled
// in, but not when the back buffer fails.
bool GlDevice::Init(PresentParameters& params)
{
    // A pointer alone is no proof of support, as a loader may hand out an entry point that the
    // context cannot use, so the version or the extension is asked for as well.
    ClipControl = F.ClipControl && (VersionAtLeast(F, 4, 5) || F.HasExtension("GL_ARB_clip_control"));
    DebugGroups =
        F.PushDebugGroup && F.PopDebugGroup && (VersionAtLeast(F, 4, 3) || F.HasExtension("GL_KHR_debug"));
    Anisotropy = VersionAtLeast(F, 4, 6) || F.HasExtension("GL_EXT_texture_filter_anisotropic") ||
                 F.HasExtension("GL_ARB_texture_filter_anisotropic");
    // Puts the top row first in memory and lets depth run from 0 to 1, as the renderer expects.
    // Where this is missing, PrepareDraw passes a y flip of -1 and UpdatePositionAdjust rescales
    // the depth instead.
    if (ClipControl)
        F.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // A core profile cannot draw without a bound vertex array. This one stays bound for the
    // device's life, which lets EnabledAttributes mirror its state.
    F.GenVertexArrays(1, &VertexArray);
    F.BindVertexArray(VertexArray);
    F.GenSamplers(GLsizei(MAX_SAMPLERS), Samplers);
    // A sampler object overrides the texture's own parameters, so filtering and addressing belong
    // to the unit, whichever texture is bound there.
    for (uint32_t i = 0; i < MAX_SAMPLERS; ++i)
        F.BindSampler(i, Samplers[i]);
    F.GenFramebuffers(1, &BackFramebuffer);
    F.GenFramebuffers(1, &TargetFramebuffer);
    F.GenBuffers(1, &ScratchVertices);
    F.GenBuffers(1, &ScratchIndices);
    Shared->S3tc = F.HasExtension("GL_EXT_texture_compression_s3tc");
    F.GenRenderbuffers(1, &BackColor);
    Params = params;
    ApplyWindowMode();
    if (!BuildBackBuffer())
        return false;
    params = Params;
    ApplyDefaultStates();
    return F.GetError() == GL_NO_ERROR;
}

// Settles the back-buffer size first, then the window. One zero is enough to replace both numbers:
// 800 x 0 with a drawable of 1280 x 720 becomes 1280 x 720.
void GlDevice::ApplyWindowMode()
{
    if (Params.BackBufferWidth == 0 || Params.BackBufferHeight == 0)
    {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(Window, &w, &h);
        // A size of 0 would give a renderbuffer without storage and an incomplete framebuffer, so
        // 1 is the least.
        Params.BackBufferWidth = uint32_t(std::max(w, 1));
        Params.BackBufferHeight = uint32_t(std::max(h, 1));
    }
    if (Params.Windowed)
    {
        SDL_SetWindowFullscreen(Window, 0);
    }
    else
    {
        SDL_SetWindowSize(Window, int(Params.BackBufferWidth), int(Params.BackBufferHeight));
        // This kind of full screen keeps the desktop's display mode, so the drawable may differ in
        // size from the back buffer; Present then stretches the picture.
        SDL_SetWindowFullscreen(Window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    SDL_GL_SetSwapInterval(Params.Interval == PresentInterval::Immediate ? 0 : 1);
}

// Gives the one back-buffer name new storage at the current size, so the framebuffer and surfaces
// handed out earlier still name the right object. It leaves no depth surface bound; the caller has
// to set one again afterwards.
bool GlDevice::BuildBackBuffer()
{
    F.BindRenderbuffer(GL_RENDERBUFFER, BackColor);
    // Formats other than R5G6B5 are stored with 8 bits a channel and alpha, X8R8G8B8 included.
    const GLenum internal = Params.BackBufferFormat == Format::R5G6B5 ? GL_RGB565 : GL_RGBA8;
    F.RenderbufferStorage(GL_RENDERBUFFER, internal, GLsizei(Params.BackBufferWidth),
                          GLsizei(Params.BackBufferHeight));
    F.BindFramebuffer(GL_FRAMEBUFFER, BackFramebuffer);
    F.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, BackColor);
    F.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    SafeRelease(CurrentDepth);
    F.DrawBuffer(GL_COLOR_ATTACHMENT0);
    F.ReadBuffer(GL_COLOR_ATTACHMENT0);
    CurrentViewport = Viewport{0, 0, Params.BackBufferWidth, Params.BackBufferHeight, 0.0f, 1.0f};
    SetViewport(CurrentViewport);
    return F.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Goes through the setters for render and sampler states, so that GL and the stored arrays agree
// afterwards. A group such as stencil is sent several times on the way, at first with members not
// yet reset; the last call of the group sends the full set of defaults.
void GlDevice::ApplyDefaultStates()
{
    for (uint32_t s = 0; s < Value(RenderState::Count); ++s)
        SetRenderState(RenderState(s), DefaultRenderState(RenderState(s)));
    for (uint32_t i = 0; i < MAX_SAMPLERS; ++i)
        for (uint32_t s = 0; s < Value(SamplerState::Count); ++s)
            SetSamplerState(i, SamplerState(s), DefaultSamplerState(SamplerState(s)));
    for (uint32_t stage = 0; stage < MAX_TEXTURE_STAGES; ++stage)
        for (uint32_t s = 0; s < Value(TextureStageState::Count); ++s)
            StageStates[stage][s] = DefaultTextureStageState(stage, TextureStageState(s));
    // Fixed-function states no longer exist on GL; they live in the state
    // arrays for the shader layer (alpha test, fog, lighting, texture stages).
    // No state sets the constant blend factor; it keeps the white of a new device.
    F.BlendColor(1.0f, 1.0f, 1.0f, 1.0f);
    // The scissor test stays on and follows the viewport, because glClear ignores the viewport and
    // would otherwise wipe the whole target.
    F.Enable(GL_SCISSOR_TEST);
    F.Scissor(0, 0, GLsizei(Params.BackBufferWidth), GLsizei(Params.BackBufferHeight));
}

// Forgets the programs linked from a shader that has since been released. Present and Reset call
// it, at points where no draw holds a pointer into Programs, since erasing moves the entries.
void GlDevice::DropReleasedPrograms()
{
    // Reading and clearing the flag in one step spares the lock on frames in which no shader went
    // away.
    if (!Shared->AnyReleasedShader.exchange(false))
        return;
    std::lock_guard<std::mutex> lock(Shared->PendingLock);
    const auto& released = Shared->ReleasedShaders;
    auto gone = [&](const Program& p)
    {
        return std::find(released.begin(), released.end(), p.Vertex) != released.end() ||
               std::find(released.begin(), released.end(), p.Pixel) != released.end();
    };
    // The names are deleted while the entries are still whole, because remove_if leaves the
    // removed tail with unspecified values.
    for (const Program& p : Programs)
        if (p.Name && gone(p))
            F.DeleteProgram(p.Name);
    Programs.erase(std::remove_if(Programs.begin(), Programs.end(), gone), Programs.end());
    Shared->ReleasedShaders.clear();
}

// Returns the device to its starting state within the same GL context: new back-buffer storage,
// default states, nothing bound. Shader constants keep their values. When the back buffer cannot
// be built, the old target and depth surface are already released and the caller's parameters stay
// as they were.
Result GlDevice::Reset(PresentParameters& params)
{
    SDL_GL_MakeCurrent(Window, Context);
    if (InScene)
        EndScene();
    Params = params;
    SafeRelease(CurrentTarget);
    ApplyWindowMode();
    if (!BuildBackBuffer())
        return Result::InvalidCall;
    ApplyDefaultStates();
    // The device holds no reference on these, so forgetting the pointers is enough.
    BoundDeclaration = nullptr;
    BoundVertexShader = nullptr;
    BoundPixelShader = nullptr;
    BoundIndices = nullptr;
    for (Stream& st : Streams)
        st = Stream{};
    for (uint32_t i = 0; i < MAX_SAMPLERS; ++i)
        SetTexture(i, nullptr);
    Shared->FlushPending();
    DropReleasedPrograms();
    params = Params;
    return Result::Ok;
}

// Copies the back buffer to the window, swaps, and puts back the GL state it changed. The deferred
// deletions of GL names and programs also run here, once a frame.
Result GlDevice::Present()
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(Window, &w, &h);
    // A blit obeys the scissor; left on, it would cut the picture down to the last viewport.
    F.Disable(GL_SCISSOR_TEST);
    F.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    F.BindFramebuffer(GL_READ_FRAMEBUFFER, BackFramebuffer);
    F.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Equal sizes are copied pixel for pixel; a back buffer of 800 x 600 on a drawable of 1920 x
    // 1080 is stretched with linear filtering.
    const bool sameSize = uint32_t(w) == Params.BackBufferWidth && uint32_t(h) == Params.BackBufferHeight;
    // Our back buffer's first row is the top of the picture; the window's is the bottom.
    F.BlitFramebuffer(0, 0, GLint(Params.BackBufferWidth), GLint(Params.BackBufferHeight), 0, h, w, 0,
                      GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    SDL_GL_SwapWindow(Window);
    // The blit left different framebuffers bound for reading and drawing, and the next draw has to
    // reach the current target again.
    BindTargets();
    Shared->FlushPending();
    DropReleasedPrograms();
    F.Enable(GL_SCISSOR_TEST);
    SetRenderState(RenderState::ColorWriteEnable, RenderStates[Value(RenderState::ColorWriteEnable)]);
    return Result::Ok;
}

// A scene is just a flag here: a second BeginScene before EndScene fails, while the draw calls do
// not look at it.
Result GlDevice::BeginScene()
{
    if (InScene)
        return Result::InvalidCall;
    InScene = true;
    return Result::Ok;
}

void GlDevice::EndScene()
{
    InScene = false;
}

// GL's clear obeys the write masks, so the mask of each buffer named in the flags is opened first.
// Without that, a clear after drawing with ZWriteEnable at 0 would leave the old depth in place.
void GlDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET)
    {
        float c[4];
        ArgbToFloats(argb, c);
        F.ClearColor(c[0], c[1], c[2], c[3]);
        F.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & CLEAR_ZBUFFER)
    {
        F.ClearDepth(z);
        F.DepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & CLEAR_STENCIL)
    {
        F.ClearStencil(GLint(stencil));
        F.StencilMask(0xFFFFFFFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear covers the viewport (the scissor follows it) and ignores the write masks.
    F.Clear(mask);
    // The arrays still hold the caller's masks, so setting each to its own stored value undoes the
    // opening above. For a buffer that was not cleared this changes nothing.
    SetRenderState(RenderState::ColorWriteEnable, RenderStates[Value(RenderState::ColorWriteEnable)]);
    SetRenderState(RenderState::ZWriteEnable, RenderStates[Value(RenderState::ZWriteEnable)]);
    SetRenderState(RenderState::StencilWriteMask, RenderStates[Value(RenderState::StencilWriteMask)]);
}

void GlDevice::SetViewport(const Viewport& viewport)
{
    CurrentViewport = viewport;
    // With the top row first in memory, window rows count from the top as the renderer's do.
    F.Viewport(GLint(viewport.X), GLint(viewport.Y), GLsizei(viewport.Width), GLsizei(viewport.Height));
    F.Scissor(GLint(viewport.X), GLint(viewport.Y), GLsizei(viewport.Width), GLsizei(viewport.Height));
    F.DepthRange(viewport.MinZ, viewport.MaxZ);
    // The pixel shift depends on the viewport's size and the bias on its depth span, so both are
    // worked out again.
    UpdatePositionAdjust();
}

// Works out the four numbers that PrepareDraw passes as zvAdjust: shifts of half a pixel in x and
// y, then a scale and an offset for depth. Clip space is 2 units wide, so half a pixel is 1 over
// the size: 800 x 600 gives 0.00125 and about -0.00167.
void GlDevice::UpdatePositionAdjust()
{
    // An empty viewport counts as one pixel, which keeps the divisions below finite.
    const float w = float(std::max(CurrentViewport.Width, 1u));
    const float h = float(std::max(CurrentViewport.Height, 1u));
    // Pixel centres sit half a pixel right of and below where GL puts them.
    PositionAdjust[0] = 1.0f / w;
    PositionAdjust[1] = -1.0f / h;
    if (ClipControl)
    {
        PositionAdjust[2] = 1.0f;
        PositionAdjust[3] = 0.0f;
    }
    else
    {
        // Scale 2 and offset -1 take depth 0 to -1 and depth 1 to 1, the range GL clips to without
        // clip control.
        PositionAdjust[2] = 2.0f;
        PositionAdjust[3] = -1.0f;
    }
    // The depth bias is a distance in the depth range, the same whatever the
    // depth buffer's format. glPolygonOffset's units are steps whose size
    // the GL implementation chooses (and 256 times larger in a 16-bit
    // buffer), so the bias moves z in clip space instead: by the bias over
    // the viewport's depth span, twice that where z runs from -1.
    const float bias = BitsFloat(RenderStates[Value(RenderState::DepthBias)]);
    const float span = CurrentViewport.MaxZ - CurrentViewport.MinZ;
    // A bias of 0.001 in a viewport from 0 to 0.5 adds 0.002, or 0.004 without clip control; the
    // viewport's own scaling brings either back to 0.001. An empty depth span is passed over, as
    // it would divide by zero.
    if (bias != 0.0f && span > 0.0f)
        PositionAdjust[3] += bias / span * (ClipControl ? 1.0f : 2.0f);
}

// Stores the value before telling GL, because ApplyBlendFunc, ApplyStencil and ApplyDepthBias read
// the array. A value equal to the stored one is still sent: Clear and Present change masks
// directly in GL and count on this to put them back.
void GlDevice::SetRenderState(RenderState state, uint32_t value)
{
    if (state >= RenderState::Count)
        return;
    RenderStates[Value(state)] = value;
    switch (state)
    {
    case RenderState::ZEnable:
        value ? F.Enable(GL_DEPTH_TEST) : F.Disable(GL_DEPTH_TEST);
        break;
    case RenderState::FillMode:
        F.PolygonMode(GL_FRONT_AND_BACK, value == Value(FillMode::Point)       ? GL_POINT
                                         : value == Value(FillMode::Wireframe) ? GL_LINE
                                                                               : GL_FILL);
        break;
    case RenderState::ZWriteEnable:
        F.DepthMask(value ? GL_TRUE : GL_FALSE);
        break;
    case RenderState::SrcBlend:
    case RenderState::DestBlend:
        ApplyBlendFunc();
        break;
    case RenderState::CullMode:
        if (value == Value(CullMode::None))
        {
            F.Disable(GL_CULL_FACE);
        }
        else
        {
            // Front faces are clockwise on screen; CW culls them, CCW the others.
            F.Enable(GL_CULL_FACE);
            // Without clip control the shader is given a y flip, which mirrors the triangle and
            // turns its winding round, so the front-face order has to change with it.
            F.FrontFace(ClipControl ? GL_CW : GL_CCW);
            F.CullFace(value == Value(CullMode::CW) ? GL_FRONT : GL_BACK);
        }
        break;
    case RenderState::ZFunc:
        F.DepthFunc(CompareToGl(value));
        break;
    case RenderState::AlphaBlendEnable:
        value ? F.Enable(GL_BLEND) : F.Disable(GL_BLEND);
        break;
    case RenderState::StencilEnable:
        value ? F.Enable(GL_STENCIL_TEST) : F.Disable(GL_STENCIL_TEST);
        break;
    case RenderState::StencilFail:
    case RenderState::StencilZFail:
    case RenderState::StencilPass:
    case RenderState::StencilFunc:
    case RenderState::StencilRef:
    case RenderState::StencilMask:
        ApplyStencil();
        break;
    case RenderState::StencilWriteMask:
        F.StencilMask(value);
        break;
    case RenderState::ColorWriteEnable:
        F.ColorMask(
            value & COLOR_WRITE_RED ? GL_TRUE : GL_FALSE, value & COLOR_WRITE_GREEN ? GL_TRUE : GL_FALSE,
            value & COLOR_WRITE_BLUE ? GL_TRUE : GL_FALSE, value & COLOR_WRITE_ALPHA ? GL_TRUE : GL_FALSE);
        break;
    case RenderState::BlendOp:
        F.BlendEquation(BlendOpToGl(value));
        break;
    case RenderState::DepthBias:
    case RenderState::SlopeScaleDepthBias:
        ApplyDepthBias();
        break;
    default:
        break; // kept for the shader layer
    }
}

// glBlendFunc sets both factors together, so both are read from the array. With SrcBlend at
// BothSrcAlpha and DestBlend at Zero it sends GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA; the stored
// DestBlend stays Zero and counts again once the source factor changes.
void GlDevice::ApplyBlendFunc()
{
    uint32_t src = RenderStates[Value(RenderState::SrcBlend)];
    uint32_t dst = RenderStates[Value(RenderState::DestBlend)];
    // The "both" factors set the destination from the source.
    if (src == Value(BlendFactor::BothSrcAlpha))
        dst = Value(BlendFactor::InvSrcAlpha);
    else if (src == Value(BlendFactor::BothInvSrcAlpha))
        dst = Value(BlendFactor::SrcAlpha);
    F.BlendFunc(BlendToGl(src), BlendToGl(dst));
}

// glStencilFunc takes function, reference and mask in one call, and glStencilOp its three
// operations, so a change to one of the six sends them all.
void GlDevice::ApplyStencil()
{
    const uint32_t* rs = RenderStates;
    F.StencilFunc(CompareToGl(rs[Value(RenderState::StencilFunc)]), GLint(rs[Value(RenderState::StencilRef)]),
                  rs[Value(RenderState::StencilMask)]);
    F.StencilOp(StencilOpToGl(rs[Value(RenderState::StencilFail)]),
                StencilOpToGl(rs[Value(RenderState::StencilZFail)]),
                StencilOpToGl(rs[Value(RenderState::StencilPass)]));
}

// Splits the bias in two. The constant part goes into the position adjustment and the slope part
// to GL's polygon offset, whose units argument stays 0 so that the constant part is not applied
// twice.
void GlDevice::ApplyDepthBias()
{
    UpdatePositionAdjust();
    // The slope's share is the polygon's own depth slope, as GL's factor has it.
    const float slope = BitsFloat(RenderStates[Value(RenderState::SlopeScaleDepthBias)]);
    if (slope == 0.0f)
    {
        F.Disable(GL_POLYGON_OFFSET_FILL);
        F.Disable(GL_POLYGON_OFFSET_LINE);
        return;
    }
    F.Enable(GL_POLYGON_OFFSET_FILL);
    F.Enable(GL_POLYGON_OFFSET_LINE);
    F.PolygonOffset(slope, 0.0f);
}

// Answers from the array and not from GL, so a state that GL lacks, such as Lighting, reads back
// as it was set. An id past the end gives 0.
uint32_t GlDevice::GetRenderState(RenderState state) const
{
    return state < RenderState::Count ? RenderStates[Value(state)] : 0;
}

// Keeps the value and updates the unit's sampler object. The three filters and the anisotropy
// depend on one another in GL, so they are worked out together in ApplySamplerFilters.
void GlDevice::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value)
{
    if (sampler >= MAX_SAMPLERS || state >= SamplerState::Count)
        return;
    SamplerStates[sampler][Value(state)] = value;
    const GLuint s = Samplers[sampler];
    switch (state)
    {
    case SamplerState::AddressU:
        F.SamplerParameteri(s, GL_TEXTURE_WRAP_S, AddressToGl(value));
        break;
    case SamplerState::AddressV:
        F.SamplerParameteri(s, GL_TEXTURE_WRAP_T, AddressToGl(value));
        break;
    case SamplerState::AddressW:
        F.SamplerParameteri(s, GL_TEXTURE_WRAP_R, AddressToGl(value));
        break;
    case SamplerState::BorderColor:
    {
        float c[4];
        ArgbToFloats(value, c);
        F.SamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, c);
        break;
    }
    case SamplerState::MagFilter:
    case SamplerState::MinFilter:
    case SamplerState::MipFilter:
    case SamplerState::MaxAnisotropy:
        ApplySamplerFilters(sampler);
        break;
    case SamplerState::MipMapLodBias:
        F.SamplerParameterf(s, GL_TEXTURE_LOD_BIAS, BitsFloat(value));
        break;
    case SamplerState::MaxMipLevel:
        // MaxMipLevel names the most detailed level allowed: 2 holds the level of detail at 2 or
        // above, so with mipmapping on, levels 0 and 1 are not read.
        F.SamplerParameterf(s, GL_TEXTURE_MIN_LOD, float(value));
        break;
    default:
        break;
    }
}

// GL packs the minifying filter and the mip filter into one value. Linear within a level and Point
// between levels gives GL_LINEAR_MIPMAP_NEAREST; a mip filter of None keeps to the base level.
// Anisotropic stands after Linear in the enum and so counts as linear here.
void GlDevice::ApplySamplerFilters(uint32_t sampler)
{
    const uint32_t* st = SamplerStates[sampler];
    const uint32_t mag = st[Value(SamplerState::MagFilter)];
    const uint32_t min = st[Value(SamplerState::MinFilter)];
    const uint32_t mip = st[Value(SamplerState::MipFilter)];
    const bool minLinear = min >= Value(TextureFilter::Linear);
    GLint minGl;
    if (mip == Value(TextureFilter::None))
        minGl = minLinear ? GL_LINEAR : GL_NEAREST;
    else if (mip == Value(TextureFilter::Point))
        minGl = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
        minGl = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    const GLuint s = Samplers[sampler];
    F.SamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minGl);
    F.SamplerParameteri(s, GL_TEXTURE_MAG_FILTER,
                        mag >= Value(TextureFilter::Linear) ? GL_LINEAR : GL_NEAREST);
    if (Anisotropy)
    {
        const bool aniso =
            min == Value(TextureFilter::Anisotropic) || mag == Value(TextureFilter::Anisotropic);
        // GL rejects a level below 1. The sampler also keeps its last level, so 1 has to be sent
        // to end the effect.
        const float level = aniso ? float(std::max(st[Value(SamplerState::MaxAnisotropy)], 1u)) : 1.0f;
        F.SamplerParameterf(s, MAX_ANISOTROPY, level);
    }
}

uint32_t GlDevice::GetSamplerState(uint32_t sampler, SamplerState state) const
{
    return sampler < MAX_SAMPLERS && state < SamplerState::Count ? SamplerStates[sampler][Value(state)] : 0;
}

void GlDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value)
{
    if (stage < MAX_TEXTURE_STAGES && state < TextureStageState::Count)
        StageStates[stage][Value(state)] = value;
}

uint32_t GlDevice::GetTextureStageState(uint32_t stage, TextureStageState state) const
{
    return stage < MAX_TEXTURE_STAGES && state < TextureStageState::Count ? StageStates[stage][Value(state)]
                                                                          : 0;
}

// Brings the texture's pending levels up and binds it to the unit; null, or a texture that is not
// a GlTexture, empties the unit. PrepareDraw follows the stored pointer at later draws, so a
// texture has to be unbound before it is destroyed.
void GlDevice::SetTexture(uint32_t sampler, Texture* texture)
{
    if (sampler >= MAX_SAMPLERS)
        return;
    auto* gt = dynamic_cast<GlTexture*>(texture);
    BoundTextures[sampler] = gt;
    F.ActiveTexture(GL_TEXTURE0 + sampler);
    if (gt)
    {
        gt->Sync();
        // Selected again, so that the binds below reach this unit whichever one Sync left active.
        F.ActiveTexture(GL_TEXTURE0 + sampler);
        // A unit holds one texture: the other kind is unbound.
        F.BindTexture(gt->IsCube() ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, 0);
        F.BindTexture(gt->Target(), gt->Name());
    }
    else
    {
        F.BindTexture(GL_TEXTURE_2D, 0);
        F.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
    }
    F.ActiveTexture(GL_TEXTURE0);
}

// Copies registers into memory; PrepareDraw uploads them with the next draw. Registers past the
// end are dropped: first 250 with count 10 writes 250 to 255 and ignores the last four.
void GlDevice::SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count)
{
    for (uint32_t i = 0; i < count && first + i < MAX_VERTEX_CONSTANTS; ++i)
        std::memcpy(VertexConstants[first + i], data + 4 * i, 4 * sizeof(float));
}

void GlDevice::SetVertexShaderConstantB(uint32_t first, const uint32_t* data, uint32_t count)
{
    // Stored as true or false rather than as given, so a flag of 4 reaches the shader as 1.
    for (uint32_t i = 0; i < count && first + i < 16; ++i)
        VertexBools[first + i] = data[i] != 0;
}

void GlDevice::SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count)
{
    for (uint32_t i = 0; i < count && first + i < MAX_PIXEL_CONSTANTS; ++i)
        std::memcpy(PixelConstants[first + i], data + 4 * i, 4 * sizeof(float));
}

// Makes a new view on each call. It carries the size of this moment, so one kept across a Reset
// may describe the old size.
Result GlDevice::GetBackBuffer(Surface** out)
{
    *out = new GlSurface(F, BackColor, false,
                         {Params.BackBufferFormat, Params.BackBufferWidth, Params.BackBufferHeight});
    return Result::Ok;
}

// Makes a renderbuffer for depth, with stencil for D24S8 and without for D16. The discard argument
// has no effect here.
Result GlDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, bool,
                                           Surface** out)
{
    *out = nullptr;
    if (format != Format::D24S8 && format != Format::D16)
        return Result::InvalidCall;
    GLuint rb = 0;
    F.GenRenderbuffers(1, &rb);
    F.BindRenderbuffer(GL_RENDERBUFFER, rb);
    F.RenderbufferStorage(GL_RENDERBUFFER, format == Format::D16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8,
                          GLsizei(width), GLsizei(height));
    // A failed allocation shows up as a GL error and not as a return value; the name is given back
    // before the call fails.
    if (F.GetError() != GL_NO_ERROR)
    {
        F.DeleteRenderbuffers(1, &rb);
        return Result::OutOfMemory;
    }
    *out = new GlSurface(F, rb, true, {format, width, height});
    return Result::Ok;
}

void GlDevice::SetDepthStencilSurface(Surface* surface)
{
    // The new reference is taken before the old one is dropped, so setting the surface that is
    // already bound cannot destroy it.
    if (surface)
        surface->AddRef();
    SafeRelease(CurrentDepth);
    CurrentDepth = surface;
    BindTargets();
}

// Points GL at CurrentTarget and CurrentDepth. A texture level is attached to TargetFramebuffer;
// without one, the back framebuffer is bound. Whichever it is then gets the depth surface, because
// attachments belong to the framebuffer and the two would otherwise disagree.
void GlDevice::BindTargets()
{
    auto* level = dynamic_cast<MemoryLevelSurface*>(CurrentTarget);
    auto* texture = level ? dynamic_cast<GlTexture*>(level->Owner()) : nullptr;
    if (texture)
    {
        // Pending levels go up before the texture is drawn into, so that they do not land on top
        // of the new picture later.
        texture->Sync();
        F.BindFramebuffer(GL_FRAMEBUFFER, TargetFramebuffer);
        // GL numbers its face targets in the order of CubeFace: face 3, NegativeY, is the positive
        // X target plus 3.
        const GLenum target =
            texture->IsCube() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + level->Face() : GL_TEXTURE_2D;
        F.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture->Name(),
                               GLint(level->Level()));
    }
    else
    {
        F.BindFramebuffer(GL_FRAMEBUFFER, BackFramebuffer);
    }
    const auto* gs = dynamic_cast<GlSurface*>(CurrentDepth);
    // Depth and stencil are attached apart, so that a D16 surface leaves the stencil point empty.
    // With no depth surface both are cleared.
    F.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gs ? gs->Name() : 0);
    F.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              gs && gs->HasStencil() ? gs->Name() : 0);
}

Result GlDevice::CreateQuery(QueryKind, Query** out)
{
    *out = new GlQuery(F);
    return Result::Ok;
}

void GlDevice::BeginEvent(uint32_t, const char* name)
{
    // A length of -1 makes GL read the name up to its terminator. The colour is dropped, as GL's
    // groups have none.
    if (DebugGroups)
        F.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name ? name : "");
}

void GlDevice::EndEvent()
{
    if (DebugGroups)
        F.PopDebugGroup();
}

// Reads the back buffer even while a texture is the render target. This format and type pack a
// pixel into one ARGB word, and row 0 is the top because the buffer is stored top row first.
bool GlDevice::ReadBackBuffer(std::vector<uint32_t>& outPixels, uint32_t& outWidth, uint32_t& outHeight)
{
    outWidth = Params.BackBufferWidth;
    outHeight = Params.BackBufferHeight;
    outPixels.assign(size_t(outWidth) * outHeight, 0);
    F.BindFramebuffer(GL_READ_FRAMEBUFFER, BackFramebuffer);
    F.ReadBuffer(GL_COLOR_ATTACHMENT0);
    F.PixelStorei(GL_PACK_ALIGNMENT, 4);
    F.ReadPixels(0, 0, GLsizei(outWidth), GLsizei(outHeight), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 outPixels.data());
    return F.GetError() == GL_NO_ERROR;
}

// Refuses formats with a unit size of 0, which are Unknown and the depth formats. The DXT formats
// depend on the S3TC extension that Init looked for, so a caller must be ready for NotAvailable.
Result GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                               Format format, Pool, Texture** out)
{
    *out = nullptr;
    if (width == 0 || height == 0 || FormatUnitBytes(format) == 0)
        return Result::InvalidCall;
    if (IsBlockFormat(format) && !Shared->S3tc)
        return Result::NotAvailable;
    if (levels == 0)
        levels = MemoryTexture::FullChain(width, height);
    // The full chain of a texture larger than 1 x 1 has more than one level, so a render target
    // has to ask for 1 and not for 0.
    if ((usage & USAGE_RENDER_TARGET) && levels != 1)
        return Result::InvalidCall;
    *out = new GlTexture(Shared, false, width, height, levels, usage, format);
    return Result::Ok;
}

Result GlDevice::UpdateTexture(Texture* source, Texture* destination)
{
    // Both sides keep memory copies: the copy marks the destination's level
    // for upload when it is next bound.
    auto* from = dynamic_cast<MemoryTexture*>(source);
    auto* to = dynamic_cast<MemoryTexture*>(destination);
    return from && to ? to->UpdateFrom(*from) : Result::InvalidCall;
}

Result GlDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool,
                                   Texture** out)
{
    *out = nullptr;
    if (edge == 0 || FormatUnitBytes(format) == 0)
        return Result::InvalidCall;
    if (IsBlockFormat(format) && !Shared->S3tc)
        return Result::NotAvailable;
    if (levels == 0)
        levels = MemoryTexture::FullChain(edge, edge);
    *out = new GlTexture(Shared, true, edge, edge, levels, usage, format);
    return Result::Ok;
}

Result GlDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool, VertexBuffer** out)
{
    *out = length ? new GlVertexBuffer(Shared, length, usage) : nullptr;
    return length ? Result::Ok : Result::InvalidCall;
}

Result GlDevice::CreateIndexBuffer(uint32_t length, uint32_t, Pool, IndexBuffer** out)
{
    *out = length ? new GlIndexBuffer(Shared, length) : nullptr;
    return length ? Result::Ok : Result::InvalidCall;
}

// Checks here what PrepareDraw relies on later: it uses the stream as an index into Streams and
// the attribute location as a shift count, without testing either at draw time.
Result GlDevice::CreateVertexDeclaration(const VertexElement* elements, uint32_t count,
                                         VertexDeclaration** out)
{
    *out = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (elements[i].Stream >= MAX_STREAMS ||
            GlAttributeLocation(elements[i].Usage, elements[i].UsageIndex) < 0)
            return Result::InvalidCall;
    *out = new MemoryVertexDeclaration(elements, count);
    return Result::Ok;
}

// Compiles now, but linking waits for the first draw that pairs this shader with a pixel shader,
// so a mismatch between the two fails that draw and not this call.
Result GlDevice::CreateVertexShader(const void* code, size_t size, VertexShader** out)
{
    *out = nullptr;
    const GLuint name = GlCompileStage(F, GL_VERTEX_SHADER, GlVertexPrelude(), code, size, ShaderError);
    if (!name)
        return Result::InvalidCall;
    *out = new GlVertexShader(Shared, name);
    return Result::Ok;
}

Result GlDevice::CreatePixelShader(const void* code, size_t size, PixelShader** out)
{
    *out = nullptr;
    const GLuint name = GlCompileStage(F, GL_FRAGMENT_SHADER, GlPixelPrelude(), code, size, ShaderError);
    if (!name)
        return Result::InvalidCall;
    *out = new GlPixelShader(Shared, name);
    return Result::Ok;
}

void GlDevice::SetVertexShader(VertexShader* shader)
{
    BoundVertexShader = shader;
}

void GlDevice::SetPixelShader(PixelShader* shader)
{
    BoundPixelShader = shader;
}

void GlDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    if (stream < MAX_STREAMS)
        Streams[stream] = Stream{buffer, offset, stride};
}

// The checks come before the old target is let go, so a refused call leaves the binding and the
// viewport as they were.
Result GlDevice::SetRenderTarget(uint32_t index, Surface* surface)
{
    if (index != 0)
        return Result::InvalidCall;
    // The back buffer's own surface stands for "no texture target".
    if (surface && !dynamic_cast<MemoryLevelSurface*>(surface))
        surface = nullptr;
    if (surface)
    {
        auto* level = static_cast<MemoryLevelSurface*>(surface);
        if (!(level->Owner()->GetUsage() & USAGE_RENDER_TARGET) || !dynamic_cast<GlTexture*>(level->Owner()))
            return Result::InvalidCall;
        surface->AddRef();
    }
    SafeRelease(CurrentTarget);
    CurrentTarget = surface;
    BindTargets();
    uint32_t w = Params.BackBufferWidth, h = Params.BackBufferHeight;
    if (surface)
    {
        const SurfaceDesc d = surface->GetDesc();
        w = d.Width;
        h = d.Height;
    }
    SetViewport(Viewport{0, 0, w, h, 0.0f, 1.0f});
    return Result::Ok;
}

// The caller gets a reference of its own in both cases: one more on the stored target, or a new
// view of the back buffer.
Result GlDevice::GetRenderTarget(uint32_t index, Surface** out)
{
    *out = nullptr;
    if (index != 0)
        return Result::InvalidCall;
    if (!CurrentTarget)
        return GetBackBuffer(out);
    CurrentTarget->AddRef();
    *out = CurrentTarget;
    return Result::Ok;
}

namespace
{
struct AttributeFormat
{
    GLint Size;
    GLenum Type;
    GLboolean Normalized;
};

// Gives the size, type and normalized arguments for glVertexAttribPointer. Normalized types reach
// the shader as fractions, so a Short2N value of 32767 reads as 1, while a UByte4 byte of 5 stays
// 5.
AttributeFormat AttributeFormatFor(DeclType t)
{
    switch (t)
    {
    case DeclType::Float1:
        return {1, GL_FLOAT, GL_FALSE};
    case DeclType::Float2:
        return {2, GL_FLOAT, GL_FALSE};
    case DeclType::Float3:
        return {3, GL_FLOAT, GL_FALSE};
    case DeclType::Float4:
        return {4, GL_FLOAT, GL_FALSE};
    case DeclType::D3DColor:
        // GL_BGRA in place of a count makes GL take the bytes as blue, green, red, alpha and hand
        // them over with red first. GL accepts it just for normalized data.
        return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case DeclType::UByte4:
        return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case DeclType::Short2N:
        return {2, GL_SHORT, GL_TRUE};
    case DeclType::Short4N:
        return {4, GL_SHORT, GL_TRUE};
    }
    return {4, GL_FLOAT, GL_FALSE};
}

GLenum PrimitiveToGl(PrimitiveType t)
{
    return t == PrimitiveType::TriangleStrip ? GL_TRIANGLE_STRIP
           : t == PrimitiveType::LineList    ? GL_LINES
           : t == PrimitiveType::LineStrip   ? GL_LINE_STRIP
                                             : GL_TRIANGLES;
}

// Strips share vertices: 4 triangles in a strip need 6, in a list 12. A strip count of 0 would
// still give 2 here, which is why the draw calls return before this when the count is 0.
uint32_t VerticesOf(PrimitiveType t, uint32_t primitives)
{
    return t == PrimitiveType::TriangleStrip ? primitives + 2
           : t == PrimitiveType::LineList    ? primitives * 2
           : t == PrimitiveType::LineStrip   ? primitives + 1
                                             : primitives * 3;
}

// Flat samplers on every unit; cube samplers on the first eight.
const char* const SAMPLER_NAMES[2][MAX_SAMPLERS] = {
    {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13", "s14", "s15"},
    {"sc0", "sc1", "sc2", "sc3", "sc4", "sc5", "sc6", "sc7"}};
// The cube row of the table has eight names and nulls after them; this limit keeps the nulls away
// from GetUniformLocation.
const uint32_t SAMPLER_COUNTS[2] = {MAX_SAMPLERS, 8};
} // namespace

// Makes GL ready for one draw: finds or links the program, uploads constants, brings textures up
// to date and points the attributes at their buffers. A scratchVertices of 0 means the bound
// streams; otherwise that one buffer is read with scratchStride. False means that a shader or the
// declaration is missing or the pair does not link, and the caller must not draw.
bool GlDevice::PrepareDraw(GLuint scratchVertices, uint32_t scratchStride)
{
    auto* vs = dynamic_cast<GlVertexShader*>(BoundVertexShader);
    auto* ps = dynamic_cast<GlPixelShader*>(BoundPixelShader);
    if (vs && !ps)
    {
        // Without a pixel program the vertex program's colour 0 is written,
        // as the shadow casters draw their depth.
        if (!ColourZeroShader)
        {
            static const char SOURCE[] = "void main()\n{\n    zvOutput(vColor0);\n}\n";
            CreatePixelShader(SOURCE, sizeof SOURCE - 1, &ColourZeroShader);
        }
        ps = dynamic_cast<GlPixelShader*>(ColourZeroShader);
    }
    if (!vs || !ps || !BoundDeclaration)
        return false;
    Program* program = nullptr;
    // Looked up by the shaders' serials, since GL may give the name of a deleted shader to a new
    // one.
    for (Program& p : Programs)
        if (p.Vertex == vs->Serial && p.Pixel == ps->Serial)
        {
            program = &p;
            break;
        }
    if (!program)
    {
        Program p;
        p.Vertex = vs->Serial;
        p.Pixel = ps->Serial;
        const GLuint name = F.CreateProgram();
        F.AttachShader(name, vs->ShaderName);
        F.AttachShader(name, ps->ShaderName);
        F.LinkProgram(name);
        // The linked program no longer needs its shaders; left attached, they would stay allocated
        // after their owner deletes them.
        F.DetachShader(name, vs->ShaderName);
        F.DetachShader(name, ps->ShaderName);
        GLint ok = 0;
        F.GetProgramiv(name, GL_LINK_STATUS, &ok);
        if (ok)
        {
            p.Name = name;
            p.VertexConstants = F.GetUniformLocation(name, "vc");
            p.PixelConstants = F.GetUniformLocation(name, "pc");
            p.Adjust = F.GetUniformLocation(name, "zvAdjust");
            p.FlipY = F.GetUniformLocation(name, "zvFlipY");
            p.AlphaTest = F.GetUniformLocation(name, "zvAlphaTest");
            p.VertexBools = F.GetUniformLocation(name, "vb");
            // glUniform1i acts on the program in use, so it is selected here already. Units are
            // fixed, with s3 and sc3 both reading unit 3, and the program remembers them, so once
            // is enough. A shader may use one of such a pair but not both, because GL refuses two
            // sampler types on one unit.
            F.UseProgram(name);
            for (uint32_t kind = 0; kind < 2; ++kind)
                for (uint32_t i = 0; i < SAMPLER_COUNTS[kind]; ++i)
                {
                    const GLint loc = F.GetUniformLocation(name, SAMPLER_NAMES[kind][i]);
                    if (loc >= 0)
                        F.Uniform1i(loc, GLint(i));
                }
        }
        else
        {
            char log[1024] = {};
            F.GetProgramInfoLog(name, sizeof log, nullptr, log);
            ShaderError = log;
            F.DeleteProgram(name);
        }
        // A pair that failed to link is stored too, without a name, so later draws with it fail at
        // once instead of linking again.
        Programs.push_back(p);
        // Taken after push_back, which may move the entries and leave an earlier pointer dangling.
        program = &Programs.back();
    }
    if (!program->Name)
        return false;
    F.UseProgram(program->Name);
    // Uniforms belong to the program, and the registers may have changed since it was last used,
    // so the whole set goes up on each draw. A location of -1 means the program does not use the
    // uniform.
    if (program->VertexConstants >= 0)
        F.Uniform4fv(program->VertexConstants, GLsizei(MAX_VERTEX_CONSTANTS), &VertexConstants[0][0]);
    if (program->PixelConstants >= 0)
        F.Uniform4fv(program->PixelConstants, GLsizei(MAX_PIXEL_CONSTANTS), &PixelConstants[0][0]);
    if (program->VertexBools >= 0)
        F.Uniform1iv(program->VertexBools, 16, VertexBools);
    if (program->Adjust >= 0)
        F.Uniform4fv(program->Adjust, 1, PositionAdjust);
    if (program->FlipY >= 0)
    {
        const float flip[4] = {ClipControl ? 1.0f : -1.0f, 0, 0, 0};
        F.Uniform4fv(program->FlipY, 1, flip);
    }
    if (program->AlphaTest >= 0)
    {
        // Core GL has no alpha test, so the shader gets it as numbers: enabled, GreaterEqual and a
        // reference of 128 become 1, 6 and about 0.502.
        const float alpha[4] = {RenderStates[Value(RenderState::AlphaTestEnable)] ? 1.0f : 0.0f,
                                float(RenderStates[Value(RenderState::AlphaFunc)]),
                                float(RenderStates[Value(RenderState::AlphaRef)] & 0xFF) / 255.0f, 0.0f};
        F.Uniform4fv(program->AlphaTest, 1, alpha);
    }
    // Levels unlocked since their texture was bound go up now.
    for (uint32_t i = 0; i < MAX_SAMPLERS; ++i)
        if (auto* t = static_cast<GlTexture*>(BoundTextures[i]))
            t->Sync();

    uint32_t enabled = 0;
    const VertexElement* elements = BoundDeclaration->GetElements();
    for (uint32_t i = 0; i < BoundDeclaration->GetElementCount(); ++i)
    {
        const VertexElement& e = elements[i];
        const int loc = GlAttributeLocation(e.Usage, e.UsageIndex);
        uintptr_t offset = e.Offset;
        uint32_t stride = 0;
        if (scratchVertices)
        {
            // A draw from memory brings one array, which stands for stream 0; elements of other
            // streams get no data.
            if (e.Stream != 0)
                continue;
            F.BindBuffer(GL_ARRAY_BUFFER, scratchVertices);
            stride = scratchStride;
        }
        else
        {
            const Stream& st = Streams[e.Stream];
            auto* vb = dynamic_cast<GlVertexBuffer*>(st.Buffer);
            if (!vb)
                continue;
            // glVertexAttribPointer records the buffer bound at that moment, so this relies on
            // Sync leaving the buffer bound.
            vb->Buffer.Sync(GL_ARRAY_BUFFER);
            // With a buffer bound, the pointer argument is a byte offset: a stream offset of 64
            // and an element offset of 12 give 76.
            offset += st.Offset;
            stride = st.Stride;
        }
        const AttributeFormat af = AttributeFormatFor(e.Type);
        F.VertexAttribPointer(GLuint(loc), af.Size, af.Type, af.Normalized, GLsizei(stride),
                              reinterpret_cast<const void*>(offset));
        enabled |= 1u << loc;
    }
    // Switches just the attributes that differ from the last draw. One left enabled from an
    // earlier declaration would go on reading from that draw's buffer.
    for (uint32_t loc = 0; loc < 16; ++loc)
    {
        const uint32_t bit = 1u << loc;
        if ((enabled & bit) && !(EnabledAttributes & bit))
            F.EnableVertexAttribArray(loc);
        else if (!(enabled & bit) && (EnabledAttributes & bit))
            F.DisableVertexAttribArray(loc);
    }
    EnabledAttributes = enabled;
    return true;
}

// Zero primitives succeed even with nothing bound; with a count above 0, a false from PrepareDraw
// becomes InvalidCall.
Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    if (primitiveCount == 0 || !PrepareDraw(0, 0))
        return primitiveCount == 0 ? Result::Ok : Result::InvalidCall;
    F.DrawArrays(PrimitiveToGl(type), GLint(startVertex), GLsizei(VerticesOf(type, primitiveCount)));
    return Result::Ok;
}

Result GlDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t,
                                      uint32_t startIndex, uint32_t primitiveCount)
{
    auto* ib = dynamic_cast<GlIndexBuffer*>(BoundIndices);
    if (primitiveCount == 0)
        return Result::Ok;
    if (!ib || !PrepareDraw(0, 0))
        return Result::InvalidCall;
    // Bound for this draw even when unchanged, since DrawIndexedPrimitiveUP puts its own index
    // buffer in the same place.
    ib->Buffer.Sync(GL_ELEMENT_ARRAY_BUFFER);
    // Indices are 16 bits wide, so a start index of 6 is byte offset 12. GL adds baseVertex to an
    // index after reading it.
    F.DrawElementsBaseVertex(PrimitiveToGl(type), GLsizei(VerticesOf(type, primitiveCount)),
                             GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(uintptr_t(startIndex) * 2),
                             baseVertex);
    return Result::Ok;
}

Result GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride)
{
    if (primitiveCount == 0)
        return Result::Ok;
    const uint32_t count = VerticesOf(type, primitiveCount);
    F.BindBuffer(GL_ARRAY_BUFFER, ScratchVertices);
    // glBufferData gives the buffer a new store each time, so earlier draws that the GPU has not
    // finished keep their vertices.
    F.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(count) * stride), vertices, GL_STREAM_DRAW);
    if (!PrepareDraw(ScratchVertices, stride))
        return Result::InvalidCall;
    F.DrawArrays(PrimitiveToGl(type), 0, GLsizei(count));
    return Result::Ok;
}

Result GlDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t primitiveCount, const uint16_t* indices,
                                        const void* vertices, uint32_t stride)
{
    if (primitiveCount == 0)
        return Result::Ok;
    const uint32_t count = VerticesOf(type, primitiveCount);
    F.BindBuffer(GL_ARRAY_BUFFER, ScratchVertices);
    // Indices count from the start of the caller's array, so the vertices below minIndex go up as
    // well: minIndex 4, vertexCount 8 and a stride of 20 send 12 vertices, 240 bytes.
    F.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(minIndex + vertexCount) * stride), vertices,
                 GL_STREAM_DRAW);
    if (!PrepareDraw(ScratchVertices, stride))
        return Result::InvalidCall;
    F.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ScratchIndices);
    F.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * 2), indices, GL_STREAM_DRAW);
    // The null pointer is offset 0 in the index buffer just filled.
    F.DrawElements(PrimitiveToGl(type), GLsizei(count), GL_UNSIGNED_SHORT, nullptr);
    return Result::Ok;
}

} // namespace plat::gfx
