/*
 * Runs the OpenGL device on a small hidden SDL window and judges most results by the pixels it
 * reads back. The fixture opens the window and the system, and each test creates its own device at
 * the size it needs. Some tests reach past the device to GL itself, to query the context, to
 * follow a linked program or to draw with raw calls. The later ones share PassThrough, which draws
 * a full-target quad in one colour, so that the centre pixel tells whether blending, alpha test or
 * depth bias did its work.
 */
#include "platform/gfx/GlDevice.h"
#include "platform/gfx/System.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace plat::gfx;

namespace
{
struct GlFixture : ::testing::Test
{
    SDL_Window* Window = nullptr;
    std::unique_ptr<System> Sys;
    std::unique_ptr<Device> Dev;

    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow("gfx test", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Sys.reset(CreateSystem(Backend::OpenGL));
        ASSERT_NE(Sys, nullptr);
    }
    void TearDown() override
    {
        // The device goes before the system that made it, and both before the window that carries
        // the context. Left to the members' destructors, they would go only after this function
        // had destroyed the window.
        Dev.reset();
        Sys.reset();
        // Null when SetUp stopped before the window was made; TearDown runs even then.
        if (Window)
            SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void CreateDevice(uint32_t w, uint32_t h)
    {
        PresentParameters params;
        params.BackBufferWidth = w;
        params.BackBufferHeight = h;
        params.BackBufferFormat = Format::A8R8G8B8;
        params.Windowed = true;
        params.Interval = PresentInterval::Immediate;
        Device* d = nullptr;
        ASSERT_EQ(Sys->CreateDevice(0, DeviceType::Hardware, Window, 0x46, params, &d), Result::Ok);
        // The fixture owns the device from here on and deletes it in TearDown.
        Dev.reset(d);
    }
    // Pixels are 0xAARRGGBB with the top row first, so column x of row y is at y * w + x. A failed
    // read is recorded but does not end the test.
    std::vector<uint32_t> Read(uint32_t& w, uint32_t& h)
    {
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(Dev->ReadBackBuffer(pixels, w, h));
        return pixels;
    }
};
} // namespace

TEST_F(GlFixture, ClearPresentAndReadBack)
{
    CreateDevice(64, 48);
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_EQ(Dev->BeginScene(), Result::Ok);
    // The depth and stencil bits go along with the colour, but only the colour is checked below.
    Dev->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF3366CC, 1.0f, 0);
    Dev->EndScene();
    EXPECT_EQ(Dev->Present(), Result::Ok);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = Read(w, h);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 48u);
    // Counted first and compared once, so a bad clear gives one message instead of up to 3072.
    size_t wrong = 0;
    for (uint32_t p : pixels)
        wrong += p != 0xFF3366CCu;
    EXPECT_EQ(wrong, 0u) << std::hex << pixels[0];
}

TEST_F(GlFixture, ViewportCountsFromTheTopLeftAndBoundsTheClear)
{
    CreateDevice(64, 48);
    ASSERT_NO_FATAL_FAILURE();
    // Masks do not limit a clear.
    Dev->SetRenderState(RenderState::ColorWriteEnable, 0);
    Dev->Clear(CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // glClear ignores the viewport too, and GL counts rows from the bottom, so the device must
    // bound the clear itself. Rows 0 to 7 and columns 0 to 15 turn red: index 7 * 64 + 15 is the
    // last red pixel, 8 * 64 the first black one below.
    Dev->SetViewport(Viewport{0, 0, 16, 8, 0.0f, 1.0f});
    Dev->Clear(CLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = Read(w, h);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);           // top-left corner
    EXPECT_EQ(pixels[7 * w + 15], 0xFFFF0000u);  // last pixel of the viewport
    EXPECT_EQ(pixels[8 * w + 0], 0xFF000000u);   // first row below it
    EXPECT_EQ(pixels[(h - 1) * w], 0xFF000000u); // bottom-left corner
    EXPECT_EQ(Dev->GetRenderState(RenderState::ColorWriteEnable), 0u);
}

TEST_F(GlFixture, ContextKeepsTheRendererConventions)
{
    CreateDevice(64, 48);
    ASSERT_NO_FATAL_FAILURE();
    // The cast holds because the fixture asks for the OpenGL backend.
    auto& gl = static_cast<GlDevice&>(*Dev);
    GLint major = 0, minor = 0, profile = 0;
    gl.Gl().GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.Gl().GetIntegerv(GL_MINOR_VERSION, &minor);
    gl.Gl().GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_TRUE(major > 3 || (major == 3 && minor >= 3));
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    // Mesa's software driver has clip control: depth 0 to 1 and the top-left origin in the context itself.
    EXPECT_TRUE(gl.HasClipControl());
    // Half a pixel in clip space. Clip space is 2 units wide, so one of 64 pixels is 2/64 and half
    // of it 1/64. The y value is negative because clip y points up while rows count down: the
    // shift goes right and down.
    EXPECT_FLOAT_EQ(gl.GetPositionAdjust()[0], 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(gl.GetPositionAdjust()[1], -1.0f / 48.0f);
    DeviceCaps caps;
    ASSERT_TRUE(Sys->GetDeviceCaps(0, DeviceType::Hardware, caps));
    EXPECT_EQ(caps.VertexShaderVersion, 0x300u);
}

TEST_F(GlFixture, ResetResizesTheBackBufferAndRestoresDefaults)
{
    CreateDevice(64, 48);
    ASSERT_NO_FATAL_FAILURE();
    // Moved off its default first, otherwise the check after the reset would pass even if Reset
    // left the states alone.
    Dev->SetRenderState(RenderState::ZFunc, Value(CompareFunc::Greater));
    PresentParameters params;
    params.BackBufferWidth = 32;
    params.BackBufferHeight = 16;
    params.BackBufferFormat = Format::A8R8G8B8;
    params.Windowed = true;
    ASSERT_EQ(Dev->Reset(params), Result::Ok);
    EXPECT_EQ(Dev->GetRenderState(RenderState::ZFunc), Value(CompareFunc::LessEqual));
    Dev->Clear(CLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(Dev->Present(), Result::Ok);
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> pixels = Read(w, h);
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(h, 16u);
    // The bottom-right pixel, filled only if the clear reaches the far corner of the new size.
    EXPECT_EQ(pixels.back(), 0xFF00FF00u);
}

TEST_F(GlFixture, DepthSurfacesAndQueries)
{
    CreateDevice(64, 48);
    ASSERT_NO_FATAL_FAILURE();
    Surface* depth = nullptr;
    ASSERT_EQ(Dev->CreateDepthStencilSurface(64, 48, Format::D24S8, false, &depth), Result::Ok);
    EXPECT_EQ(depth->GetDesc().Width, 64u);
    Dev->SetDepthStencilSurface(depth);
    Dev->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF101010, 1.0f, 0);
    // Unbound before it is released, so that the device does not keep a surface the test has let
    // go.
    Dev->SetDepthStencilSurface(nullptr);
    depth->Release();

    Query* q = nullptr;
    ASSERT_EQ(Dev->CreateQuery(QueryKind::Occlusion, &q), Result::Ok);
    // Neither 0 nor a likely count, so the 0 expected later must come from the query.
    uint32_t samples = 7;
    EXPECT_EQ(q->GetData(&samples, true), Result::InvalidCall); // never issued
    q->Issue(QueryIssue::Begin);
    q->Issue(QueryIssue::End);
    Result r = Result::NotReady;
    // The result arrives some time after the End. Up to 2000 tries with a pause of 1 ms give the
    // driver about two seconds, after which the test fails instead of hanging.
    for (int i = 0; i < 2000 && r == Result::NotReady; ++i)
    {
        r = q->GetData(&samples, true);
        if (r == Result::NotReady)
            SDL_Delay(1);
    }
    EXPECT_EQ(r, Result::Ok);
    EXPECT_EQ(samples, 0u); // nothing drawn
    q->Release();

    Surface* back = nullptr;
    ASSERT_EQ(Dev->GetBackBuffer(&back), Result::Ok);
    EXPECT_EQ(back->GetDesc().PixelFormat, Format::A8R8G8B8);
    back->Release();
}

TEST_F(GlFixture, WindowWithoutGlIsRefused)
{
    // Lacks SDL_WINDOW_OPENGL, the one flag the fixture's own window has beyond hidden. The
    // refusal must leave the output pointer null.
    SDL_Window* plain = SDL_CreateWindow("plain", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr);
    PresentParameters params;
    params.Windowed = true;
    Device* d = nullptr;
    EXPECT_EQ(Sys->CreateDevice(0, DeviceType::Hardware, plain, 0x46, params, &d), Result::NotAvailable);
    EXPECT_EQ(d, nullptr);
    SDL_DestroyWindow(plain);
}

namespace
{
// Draws one triangle given in clip space, straight through GL, to see how culling treats it.
bool DrawsTriangle(Device& device, CullMode cull)
{
    // Entry points come from SDL and need a current context, so the device must exist before this
    // function is called.
    auto load = [](const char* name) { return SDL_GL_GetProcAddress(name); };
    auto createShader = reinterpret_cast<PFNGLCREATESHADERPROC>(load("glCreateShader"));
    auto shaderSource = reinterpret_cast<PFNGLSHADERSOURCEPROC>(load("glShaderSource"));
    auto compileShader = reinterpret_cast<PFNGLCOMPILESHADERPROC>(load("glCompileShader"));
    auto createProgram = reinterpret_cast<PFNGLCREATEPROGRAMPROC>(load("glCreateProgram"));
    auto attachShader = reinterpret_cast<PFNGLATTACHSHADERPROC>(load("glAttachShader"));
    auto linkProgram = reinterpret_cast<PFNGLLINKPROGRAMPROC>(load("glLinkProgram"));
    auto useProgram = reinterpret_cast<PFNGLUSEPROGRAMPROC>(load("glUseProgram"));
    auto drawArrays = reinterpret_cast<PFNGLDRAWARRAYSPROC>(load("glDrawArrays"));
    auto deleteProgram = reinterpret_cast<PFNGLDELETEPROGRAMPROC>(load("glDeleteProgram"));
    auto deleteShader = reinterpret_cast<PFNGLDELETESHADERPROC>(load("glDeleteShader"));
    // Top left, top right, bottom middle: clockwise on screen, a front face.
    const char* vs = "#version 330 core\n"
                     "const vec2 P[3] = vec2[3](vec2(-0.5, 0.5), vec2(0.5, 0.5), vec2(0.0, -0.5));\n"
                     "void main() { gl_Position = vec4(P[gl_VertexID], 0.5, 1.0); }\n";
    const char* fs = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const GLuint v = createShader(GL_VERTEX_SHADER);
    const GLuint f = createShader(GL_FRAGMENT_SHADER);
    shaderSource(v, 1, &vs, nullptr);
    shaderSource(f, 1, &fs, nullptr);
    compileShader(v);
    compileShader(f);
    const GLuint program = createProgram();
    attachShader(program, v);
    attachShader(program, f);
    linkProgram(program);
    device.Clear(CLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Depth is switched off so that culling alone decides whether the triangle appears.
    device.SetRenderState(RenderState::ZEnable, 0);
    // The draw below bypasses the device's own draw calls, so the cull mode shows only because
    // SetRenderState passes it on to GL straight away.
    device.SetRenderState(RenderState::CullMode, Value(cull));
    useProgram(program);
    // No vertex buffer is needed, as the shader picks its corners by gl_VertexID. A core context
    // still wants a vertex array object bound; none is bound here, so the draw relies on the one
    // the device leaves bound.
    drawArrays(GL_TRIANGLES, 0, 3);
    // GL keeps a deleted program alive while it is current, so it is taken out of use first.
    useProgram(0);
    deleteProgram(program);
    deleteShader(v);
    deleteShader(f);
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    // On 64 by 48 the triangle covers rows 12 to 36. The first pixel tested, row 16 and column 32,
    // lies inside it; the second, row 46, lies below it and must still be black. A culled triangle
    // fails the first test.
    device.ReadBackBuffer(pixels, w, h);
    // The triangle's upper part lies in the upper half of the picture.
    return pixels[(h / 3) * w + w / 2] == 0xFFFFFFFFu && pixels[(h - 2) * w + w / 2] == 0xFF000000u;
}
} // namespace

TEST_F(GlFixture, FrontFacesAreClockwiseOnScreen)
{
    CreateDevice(64, 48);
    ASSERT_NO_FATAL_FAILURE();
    // Without culling the triangle must show, which proves that the shaders and the draw work.
    // Only then does the false for CW mean that it was culled.
    EXPECT_TRUE(DrawsTriangle(*Dev, CullMode::None));
    EXPECT_TRUE(DrawsTriangle(*Dev, CullMode::CCW));
    EXPECT_FALSE(DrawsTriangle(*Dev, CullMode::CW));
}

namespace
{
// The sources declare none of the names they use and have no version line, so they compile only
// with what the device puts in front of them.
const char* const PASS_VS = "void main() { zvPosition(aPosition); vColor0 = aColor0; }\n";
const char* const PASS_PS = "void main() { zvOutput(vColor0); }\n";

// The layout must agree with the elements in Make: three floats, then the colour at byte 12.
// DrawQuad passes the struct's size as the stride.
struct ColourVertex
{
    float X, Y, Z;
    uint32_t Argb;
};

// Shaders and a declaration that draw vertices given in clip space with their colour.
struct PassThrough
{
    VertexShader* Vs = nullptr;
    PixelShader* Ps = nullptr;
    VertexDeclaration* Decl = nullptr;

    // Stops at the first failure, so the device's shader error, which the tests print, belongs to
    // the shader that failed.
    bool Make(Device& d)
    {
        const VertexElement elements[2] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                                           {0, 12, DeclType::D3DColor, DeclUsage::Color, 0}};
        return d.CreateVertexShader(PASS_VS, std::strlen(PASS_VS), &Vs) == Result::Ok &&
               d.CreatePixelShader(PASS_PS, std::strlen(PASS_PS), &Ps) == Result::Ok &&
               d.CreateVertexDeclaration(elements, 2, &Decl) == Result::Ok;
    }
    void Bind(Device& d) const
    {
        d.SetVertexShader(Vs);
        d.SetPixelShader(Ps);
        d.SetVertexDeclaration(Decl);
    }
    // Two triangles over the whole target in one colour.
    Result DrawQuad(Device& d, uint32_t argb, float z = 0.5f) const
    {
        // Both triangles run clockwise on screen, which makes them front faces: top left, top
        // right, bottom left, then top right, bottom right, bottom left. Turning one round would
        // let culling remove half of the quad.
        const ColourVertex v[6] = {{-1, 1, z, argb}, {1, 1, z, argb},  {-1, -1, z, argb},
                                   {1, 1, z, argb},  {1, -1, z, argb}, {-1, -1, z, argb}};
        return d.DrawPrimitiveUP(PrimitiveType::TriangleList, 2, v, sizeof(ColourVertex));
    }
    void Release(Device& d)
    {
        // Everything is unbound before the references go, so the device is not left with a
        // released shader as its current one.
        d.SetVertexShader(nullptr);
        d.SetPixelShader(nullptr);
        d.SetVertexDeclaration(nullptr);
        SafeRelease(Vs);
        SafeRelease(Ps);
        SafeRelease(Decl);
    }
};
} // namespace

TEST_F(GlFixture, ReleasedShadersTakeTheirLinkedProgramsAlong)
{
    CreateDevice(16, 16);
    ASSERT_NO_FATAL_FAILURE();
    auto isProgram = reinterpret_cast<PFNGLISPROGRAMPROC>(SDL_GL_GetProcAddress("glIsProgram"));
    auto getProgramiv = reinterpret_cast<PFNGLGETPROGRAMIVPROC>(SDL_GL_GetProcAddress("glGetProgramiv"));
    auto& gl = static_cast<GlDevice&>(*Dev);
    // Shaders are made again at every display creation; the old pairs must not pile up.
    for (int round = 0; round < 3; ++round)
    {
        PassThrough p;
        ASSERT_TRUE(p.Make(*Dev)) << Dev->GetShaderError();
        p.Bind(*Dev);
        ASSERT_EQ(p.DrawQuad(*Dev, 0xFFFFFFFF), Result::Ok);
        GLint program = 0;
        // Asked after the draw, when the program linked from this pair has to be the current one.
        // The device does not hand out its name here, so GL is queried.
        gl.Gl().GetIntegerv(GL_CURRENT_PROGRAM, &program);
        ASSERT_NE(program, 0);
        p.Release(*Dev);
        EXPECT_EQ(Dev->Present(), Result::Ok);
        // GL drops a deleted program at once if it is unused, or only flags it while it is
        // current. Both count as released. The name is tested first because glGetProgramiv on a
        // dead name is an error and would leave this at GL_FALSE.
        GLint flagged = GL_FALSE;
        if (isProgram(GLuint(program)))
            getProgramiv(GLuint(program), GL_DELETE_STATUS, &flagged);
        else
            flagged = GL_TRUE;
        EXPECT_EQ(flagged, GL_TRUE) << "round " << round;
    }
}

TEST_F(GlFixture, ConstantBlendFactorIsWhiteAsOnANewDevice)
{
    CreateDevice(16, 16);
    ASSERT_NO_FATAL_FAILURE();
    PassThrough p;
    ASSERT_TRUE(p.Make(*Dev)) << Dev->GetShaderError();
    p.Bind(*Dev);
    struct Case
    {
        BlendFactor Src, Dest;
        uint32_t Expected;
    };
    // The factor no state sets stays white: Constant acts as One, InvConstant as Zero.
    const Case cases[] = {{BlendFactor::Constant, BlendFactor::Zero, 0xFF804020u},
                          {BlendFactor::One, BlendFactor::InvConstant, 0xFF804020u},
                          {BlendFactor::Zero, BlendFactor::Constant, 0xFF102030u}};
    for (const Case& c : cases)
    {
        // Lays down the destination colour again, as the quad of the case before has blended over
        // it.
        Dev->Clear(CLEAR_TARGET, 0xFF102030, 1.0f, 0);
        Dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
        Dev->SetRenderState(RenderState::SrcBlend, Value(c.Src));
        Dev->SetRenderState(RenderState::DestBlend, Value(c.Dest));
        ASSERT_EQ(p.DrawQuad(*Dev, 0xFF804020), Result::Ok);
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> pixels = Read(w, h);
        EXPECT_EQ(pixels[(h / 2) * w + w / 2], c.Expected)
            << std::hex << Value(c.Src) << " " << Value(c.Dest);
    }
    p.Release(*Dev);
}

TEST_F(GlFixture, AlphaTestComparesWholeSteps)
{
    CreateDevice(16, 16);
    ASSERT_NO_FATAL_FAILURE();
    PassThrough p;
    ASSERT_TRUE(p.Make(*Dev)) << Dev->GetShaderError();
    p.Bind(*Dev);
    struct Case
    {
        CompareFunc Func;
        uint32_t Alpha, Ref;
        bool Drawn;
    };
    // Reads as alpha, function, reference, all in steps of 255. The pairs sit on the borders: 127
    // is not greater than 127, 128 is. 51 / 255 is 0.2, which has no exact binary form, so Equal
    // holds only if the comparison is made on whole steps and not on raw fractions.
    const Case cases[] = {
        {CompareFunc::Greater, 127, 127, false},     {CompareFunc::Greater, 128, 127, true},
        {CompareFunc::GreaterEqual, 127, 127, true}, {CompareFunc::Equal, 127, 127, true},
        {CompareFunc::Equal, 51, 51, true},          {CompareFunc::Less, 51, 51, false},
        {CompareFunc::LessEqual, 51, 51, true},      {CompareFunc::NotEqual, 200, 200, false},
        {CompareFunc::Never, 255, 0, false},         {CompareFunc::Always, 0, 255, true},
    };
    Dev->SetRenderState(RenderState::AlphaTestEnable, 1);
    for (const Case& c : cases)
    {
        Dev->Clear(CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Dev->SetRenderState(RenderState::AlphaFunc, Value(c.Func));
        Dev->SetRenderState(RenderState::AlphaRef, c.Ref);
        ASSERT_EQ(p.DrawQuad(*Dev, (c.Alpha << 24) | 0xFFFFFF), Result::Ok);
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> pixels = Read(w, h);
        // The alpha byte is masked off because a drawn pixel stores its own alpha, which is 0 in
        // the Always case. White over black then shows in the other three bytes.
        EXPECT_EQ((pixels[(h / 2) * w + w / 2] & 0xFFFFFF) != 0, c.Drawn)
            << Value(c.Func) << " alpha " << c.Alpha << " ref " << c.Ref;
    }
    p.Release(*Dev);
}

// The renderer's bias is a share of the depth range (its 2000 is 0.0019):
// a surface that much nearer wins, one a little further does not, in a
// 24-bit and in a 16-bit depth buffer alike.
TEST_F(GlFixture, DepthBiasMovesBySoMuchOfTheDepthRange)
{
    CreateDevice(16, 16);
    ASSERT_NO_FATAL_FAILURE();
    PassThrough p;
    ASSERT_TRUE(p.Make(*Dev)) << Dev->GetShaderError();
    p.Bind(*Dev);
    Dev->SetRenderState(RenderState::ZEnable, 1);
    Dev->SetRenderState(RenderState::ZWriteEnable, 1);
    Dev->SetRenderState(RenderState::ZFunc, Value(CompareFunc::LessEqual));
    // GL's polygon offset counts in the smallest steps of the depth format. This share is about
    // 32000 steps in 24 bits but only 125 in 16 bits, so the device has to scale it to the surface
    // in use.
    constexpr float BIAS = 2000.0f / 1048575.0f;
    struct Case
    {
        Format Depth;
        float Behind; // how far behind the first quad the biased one lies
        bool Shows;
    };
    // At 0.8 the second quad lies 0.0015 behind and is pulled 0.0019 forward, ending about 0.0004
    // in front, so it shows. At 1.3 it lies 0.0025 behind and stays about 0.0006 too far, so
    // LessEqual rejects it.
    const Case cases[] = {{Format::D24S8, 0.0f, true},
                          {Format::D24S8, BIAS * 0.8f, true},
                          {Format::D24S8, BIAS * 1.3f, false},
                          {Format::D16, BIAS * 0.8f, true},
                          {Format::D16, BIAS * 1.3f, false}};
    for (const Case& c : cases)
    {
        Surface* depth = nullptr;
        ASSERT_EQ(Dev->CreateDepthStencilSurface(16, 16, c.Depth, false, &depth), Result::Ok);
        Dev->SetDepthStencilSurface(depth);
        Dev->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // Render states are whole numbers, so the float travels as its bit pattern. The bias of
        // the case before is still set at this point; kept, it would move both quads alike and
        // cancel out.
        Dev->SetRenderState(RenderState::DepthBias, FloatBits(0.0f));
        ASSERT_EQ(p.DrawQuad(*Dev, 0xFFFF0000, 0.5f), Result::Ok);
        // A negative bias pulls the quad towards the viewer.
        Dev->SetRenderState(RenderState::DepthBias, FloatBits(-BIAS));
        ASSERT_EQ(p.DrawQuad(*Dev, 0xFF00FF00, 0.5f + c.Behind), Result::Ok);
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> pixels = Read(w, h);
        EXPECT_EQ(pixels[(h / 2) * w + w / 2], c.Shows ? 0xFF00FF00u : 0xFFFF0000u)
            << Value(c.Depth) << " behind " << c.Behind;
        // Each case has its own depth surface because the format changes; it is unbound before its
        // reference goes.
        Dev->SetDepthStencilSurface(nullptr);
        depth->Release();
    }
    Dev->SetRenderState(RenderState::DepthBias, FloatBits(0.0f));
    p.Release(*Dev);
}
