// The GL device's emulation of the fixed-function drawing: the three vertex
// layouts, texture stage 0's operations, the alpha test, colours in the
// device's ARGB byte order and pixel centres on whole coordinates.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/gfx/Device.h"
#include "platform/gfx/System.h"

using namespace plat::gfx;

namespace
{

// The device gets these as raw bytes with sizeof as the stride, so field order and size are the
// layout: four floats and a 32-bit colour, 20 bytes, matching FVF_XYZRHW_DIFFUSE.
struct SXyzrhwVertex
{
    float x, y, z, rhw;
    uint32_t colour;
};

struct SXyzVertex
{
    float x, y, z;
    uint32_t colour;
};

// The colour sits between position and texture coordinates, 24 bytes in all, to agree with
// FVF_XYZ_DIFFUSE_TEX1.
struct STexturedVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Pixels map one to one: a projection that takes target pixels (pixel
// centres on whole coordinates) to clip space for a W x H target.
void PixelProjection(float w, float h, float out[16])
{
    // Laid out for row vectors, translation last: x becomes 2x/w - 1 and y becomes 1 - 2y/h, which
    // makes y run downwards. For 64 x 32, (0, 0) goes to (-1, 1) and (32, 16) to (0, 0). No
    // half-pixel shift is added here: the device has to supply it, and the tests' edges on .5
    // depend on that.
    const float m[16] = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    std::memcpy(out, m, sizeof m);
}

// Gives each test a hidden 64 x 32 window and a device on it, cleared to opaque black, so a pixel
// no draw touched reads 0xFF000000. Sys and Dev own what the create calls return as raw pointers.
struct FixedGl : ::testing::Test
{
    SDL_Window* Window = nullptr;
    std::unique_ptr<System> Sys;
    std::unique_ptr<Device> Dev;

    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow("fixed", 0, 0, 64, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Sys.reset(CreateSystem(Backend::OpenGL));
        ASSERT_NE(Sys, nullptr);
        PresentParameters params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 32;
        params.BackBufferFormat = Format::A8R8G8B8;
        params.Windowed = true;
        Device* d = nullptr;
        ASSERT_EQ(Sys->CreateDevice(0, DeviceType::Hardware, Window, 0x46, params, &d), Result::Ok);
        Dev.reset(d);
        // Culling off makes the result independent of the winding, and lighting off lets the
        // vertex colours through, since the vertices carry no normals.
        Dev->SetRenderState(RenderState::CullMode, Value(CullMode::None));
        Dev->SetRenderState(RenderState::Lighting, 0);
        Dev->Clear(CLEAR_TARGET, 0xFF000000, 1, 0);
        float p[16];
        PixelProjection(64, 32, p);
        Dev->SetTransform(TransformState::Projection, p);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Dev->SetTransform(TransformState::View, identity);
    }
    void TearDown() override
    {
        // The device goes before the system that made it, and both before their window. TearDown
        // also runs when an ASSERT ends SetUp early, so Window may still be null.
        Dev.reset();
        Sys.reset();
        if (Window)
            SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Reads the whole back buffer at each call and picks one ARGB word, rows from the top. An
    // empty read gives 0, a colour no test expects.
    uint32_t Pixel(uint32_t x, uint32_t y)
    {
        std::vector<uint32_t> pixels;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(Dev->ReadBackBuffer(pixels, w, h));
        return pixels.empty() ? 0 : pixels[size_t(y) * w + x];
    }
    // A texture of one colour per texel row (top row first).
    Texture* MakeTexture(Format format, uint32_t top, uint32_t bottom)
    {
        Texture* t = nullptr;
        EXPECT_EQ(Dev->CreateTexture(2, 2, 1, 0, format, &t), Result::Ok);
        LockedRect locked;
        EXPECT_EQ(t->LockRect(0, locked, nullptr, 0), Result::Ok);
        // The four texels are written as one run, which relies on a pitch of 8 bytes, two 32-bit
        // texels. The caller owns the returned texture and must Release it.
        auto* texels = static_cast<uint32_t*>(locked.Bits);
        texels[0] = texels[1] = top;
        texels[2] = texels[3] = bottom;
        t->UnlockRect(0);
        return t;
    }
    // The quad shows the whole texture, v running from 0 at y0 to 1 at y1. With y from -0.5 to
    // 15.5, pixel row 3 samples at v = 3.5 / 16, about 0.22, in the top texel row, and row 12 at
    // 12.5 / 16, about 0.78, in the bottom one.
    void TexturedQuad(float x0, float y0, float x1, float y1, uint32_t colour)
    {
        const STexturedVertex v[4] = {{x0, y0, 0.5f, colour, 0, 0},
                                      {x1, y0, 0.5f, colour, 1, 0},
                                      {x1, y1, 0.5f, colour, 1, 1},
                                      {x0, y1, 0.5f, colour, 0, 1}};
        const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
        Dev->SetFVF(FVF_XYZ_DIFFUSE_TEX1);
        EXPECT_EQ(Dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, indices, v, sizeof v[0]),
                  Result::Ok);
    }
};

} // namespace

TEST_F(FixedGl, PretransformedAndTransformedLayoutsLandOnTheirPixels)
{
    // 0x44: target pixels as they stand; covers pixels 4..11 across, 2..5 down.
    const SXyzrhwVertex quad[6] = {{3.5f, 1.5f, 0, 1, 0xFFFF0000},  {11.5f, 1.5f, 0, 1, 0xFFFF0000},
                                   {11.5f, 5.5f, 0, 1, 0xFFFF0000}, {3.5f, 1.5f, 0, 1, 0xFFFF0000},
                                   {11.5f, 5.5f, 0, 1, 0xFFFF0000}, {3.5f, 5.5f, 0, 1, 0xFFFF0000}};
    Dev->SetFVF(FVF_XYZRHW_DIFFUSE);
    ASSERT_EQ(Dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, quad, sizeof quad[0]), Result::Ok);
    // 0x42: through the transforms, moved 20 pixels right by the view.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1};
    // The left edge 3.5 becomes 23.5, so the first covered column is 24. The first quad stays in
    // the same frame, and both are read after the second draw.
    Dev->SetTransform(TransformState::View, view);
    const SXyzVertex tri[6] = {{3.5f, 1.5f, 0.5f, 0x8000FF00},  {11.5f, 1.5f, 0.5f, 0x8000FF00},
                               {11.5f, 5.5f, 0.5f, 0x8000FF00}, {3.5f, 1.5f, 0.5f, 0x8000FF00},
                               {11.5f, 5.5f, 0.5f, 0x8000FF00}, {3.5f, 5.5f, 0.5f, 0x8000FF00}};
    Dev->SetFVF(FVF_XYZ_DIFFUSE);
    ASSERT_EQ(Dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, tri, sizeof tri[0]), Result::Ok);

    EXPECT_EQ(Pixel(4, 2), 0xFFFF0000u);
    EXPECT_EQ(Pixel(11, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(3, 2), 0xFF000000u);
    EXPECT_EQ(Pixel(12, 2), 0xFF000000u);
    EXPECT_EQ(Pixel(4, 6), 0xFF000000u);
    // The stage's defaults take alpha from the texture argument, and no
    // texture reads as opaque white: the colour is the diffuse one, alpha 1.
    EXPECT_EQ(Pixel(24, 2), 0xFF00FF00u);
    Dev->SetTextureStageState(0, TextureStageState::AlphaArg1, Value(TextureArg::Diffuse));
    const float further[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 40, 0, 0, 1};
    Dev->SetTransform(TransformState::View, further);
    ASSERT_EQ(Dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, tri, sizeof tri[0]), Result::Ok);
    EXPECT_EQ(Pixel(44, 2), 0x8000FF00u); // blending off: alpha goes in as it is
    EXPECT_EQ(Pixel(23, 2), 0xFF000000u);
}

TEST_F(FixedGl, TextureStageOperationsAndTheAlphaTest)
{
    Texture* t = MakeTexture(Format::A8R8G8B8, 0xFF404040, 0x00404040);
    Dev->SetTexture(0, t);
    Dev->SetSamplerState(0, SamplerState::MagFilter, Value(TextureFilter::Point));
    Dev->SetSamplerState(0, SamplerState::MinFilter, Value(TextureFilter::Point));
    Dev->SetSamplerState(0, SamplerState::MipFilter, Value(TextureFilter::None));
    Dev->SetTextureStageState(0, TextureStageState::ColorArg1, Value(TextureArg::Texture));
    Dev->SetTextureStageState(0, TextureStageState::ColorArg2, Value(TextureArg::Diffuse));
    Dev->SetTextureStageState(0, TextureStageState::AlphaArg1, Value(TextureArg::Texture));
    Dev->SetTextureStageState(0, TextureStageState::AlphaArg2, Value(TextureArg::Diffuse));
    Dev->SetTextureStageState(0, TextureStageState::AlphaOp, Value(TextureOp::Modulate));
    // With a reference of 1 and GreaterEqual, only an alpha of 0 is dropped.
    Dev->SetRenderState(RenderState::AlphaTestEnable, 1);
    Dev->SetRenderState(RenderState::AlphaRef, 1);
    Dev->SetRenderState(RenderState::AlphaFunc, Value(CompareFunc::GreaterEqual));

    struct Case
    {
        TextureOp op;
        uint32_t diffuse;
        uint32_t expectTop;
    };
    // Per channel, Modulate gives 0x40 * 0x80 / 0xFF = 0x20 and 0x40 * 0xFF / 0xFF = 0x40, Add
    // gives 0x40 + 0x10 = 0x50, and SelectArg2 takes the diffuse colour alone. Alpha is modulated
    // in each case, and 0xFF by 0xFF stays full.
    const Case cases[] = {
        {TextureOp::Modulate, 0xFF8080FF, 0xFF202040},
        {TextureOp::Add, 0xFF102030, 0xFF506070},
        {TextureOp::SelectArg2, 0xFF102030, 0xFF102030},
    };
    float x = 0;
    for (const Case& c : cases)
    {
        Dev->SetTextureStageState(0, TextureStageState::ColorOp, Value(c.op));
        TexturedQuad(x - 0.5f, -0.5f, x + 7.5f, 15.5f, c.diffuse);
        const uint32_t top = Pixel(uint32_t(x) + 4, 3);
        // One step of tolerance per byte leaves room for rounding in the GPU's arithmetic.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(top >> shift & 0xFF), int(c.expectTop >> shift & 0xFF), 1) << Value(c.op);
        // The lower texel row has alpha 0: the alpha test drops it.
        EXPECT_EQ(Pixel(uint32_t(x) + 4, 12), 0xFF000000u) << Value(c.op);
        // Quads are 8 pixels wide, so a step of 10 keeps each case clear of the one before.
        x += 10;
    }
    Dev->SetTexture(0, nullptr);
    t->Release();

    // X8R8G8B8 reads alpha 1 whatever the byte holds.
    Texture* opaque = MakeTexture(Format::X8R8G8B8, 0x00FFFFFF, 0x00FFFFFF);
    Dev->SetTexture(0, opaque);
    Dev->SetTextureStageState(0, TextureStageState::ColorOp, Value(TextureOp::SelectArg1));
    Dev->SetTextureStageState(0, TextureStageState::AlphaOp, Value(TextureOp::SelectArg1));
    // The alpha test is still on, so a stored 0 taken as alpha would drop the quad, and the black
    // diffuse would show if SelectArg1 chose the wrong argument.
    TexturedQuad(39.5f, -0.5f, 47.5f, 15.5f, 0xFF000000);
    EXPECT_EQ(Pixel(44, 12), 0xFFFFFFFFu);
    // A texture changed after a draw is given to GL again at the next.
    LockedRect locked;
    ASSERT_EQ(opaque->LockRect(0, locked, nullptr, 0), Result::Ok);
    std::fill_n(static_cast<uint32_t*>(locked.Bits), 4, 0x000000FFu);
    opaque->UnlockRect(0);
    TexturedQuad(49.5f, -0.5f, 57.5f, 15.5f, 0xFF000000);
    EXPECT_EQ(Pixel(54, 12), 0xFF0000FFu);
    Dev->SetTexture(0, nullptr);
    opaque->Release();
}
