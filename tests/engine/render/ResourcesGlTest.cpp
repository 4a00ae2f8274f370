/*
 * Loads small DDS pictures through the renderer's own loader on a GL device, draws them into a 64
 * x 64 target and compares the pixels read back with the source texels. A test builds the file
 * bytes in memory, passes them through LoadImage into a texture record, draws with DrawQuad or
 * CopyTextureToTarget, calls Read and then releases the record. The fixture opens a new renderer
 * for each test, so no texture or render state carries over. The comparisons are exact, which is
 * why filter, colour constant and picture size are chosen so that no texel is blended or rounded.
 */
#include "GlQuads.h"
#include "engine/kernel/FileSystem.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/DdsLoader.h"
#include "engine/render/RenderPC.h"
#include "engine/render/TextureRecord.h"
#include "support/GlRender.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace VELMOR;
using zvtools::SImage;
using zvtools::SPixel;

namespace
{
// Divides evenly by the picture sizes used: a 4 x 4 picture gets 16 pixels a texel, an 8 x 8 one
// gets 8 and a 64 x 64 one exactly 1.
constexpr uint32_t SIZE = 64;

struct ResourcesGl : ::testing::Test
{
    zvtest::GlRender Gl;
    // Borrowed from Gl, which owns the renderer; use it only between SetUp and TearDown.
    CRenderPC* Render = nullptr;

    void SetUp() override
    {
        Gl.Open("resources test", SIZE, SIZE);
        Render = Gl.Render.get();
        // A fatal failure in SetUp keeps the test body from running, so the tests use Render
        // unchecked.
        ASSERT_NE(Render, nullptr);
    }
    void TearDown() override { Gl.Close(); }
    std::vector<uint32_t> Read()
    {
        // Both start at 0, so a read that does not set them fails the size checks below.
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Gl.Read(w, h);
        EXPECT_EQ(w, SIZE);
        EXPECT_EQ(h, SIZE);
        return pixels;
    }
    // A full-screen quad of format 4 from a vertex buffer, drawn with vertex
    // shader 5 ("PassThrough_P_t1") and pixel shader 39 ("SimpleTex_s1").
    void DrawQuad(plat::gfx::Texture* texture)
    {
        // Five floats and a colour, 24 bytes with no padding; the order of the members has to stay
        // that of format 4.
        struct V
        {
            float X, Y, Z, U, Vt;
            uint32_t Colour;
        };
        // Corners in clip space: top left, top right, bottom left, bottom right. V grows downwards
        // while Y falls, so texel row 0 lands on pixel row 0.
        const V quad[4] = {{-1, 1, 0.5f, 0, 0, 0xFFFFFFFF},
                           {1, 1, 0.5f, 1, 0, 0xFFFFFFFF},
                           {-1, -1, 0.5f, 0, 1, 0xFFFFFFFF},
                           {1, -1, 0.5f, 1, 1, 0xFFFFFFFF}};
        // Both triangles run clockwise on the screen and share the edge from corner 1 to corner 2,
        // so one cull mode treats them alike.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        plat::gfx::VertexBuffer* vb = Render->CreateVertexBuffer(sizeof quad, false);
        plat::gfx::IndexBuffer* ib = Render->CreateIndexBuffer(sizeof indices);
        ASSERT_NE(vb, nullptr);
        ASSERT_NE(ib, nullptr);
        std::memcpy(Render->LockVertexBuffer(vb, false), quad, sizeof quad);
        Render->UnlockVertexBuffer(vb);
        std::memcpy(Render->LockIndexBuffer(ib), indices, sizeof indices);
        Render->UnlockIndexBuffer(ib);

        Render->ClearBackBuffer(0xFF000000, true, true);
        Render->SetViewProjection(zvtest::IDENTITY_MATRIX); // screen quads
        const SVertexStream stream{4, 0, vb, 5, 0, 0, nullptr};
        Render->SetVertexSource(1, &stream, false, 0);
        Render->SetIndexBuffer(ib, 0);
        EXPECT_TRUE(Render->SetPixelShader(39));
        Render->SetColorConstant(0xFF404040); // the model colour that leaves the texels
        Render->SetTexture(texture, 0, 0, 0);
        // With point sampling a texel's block keeps one colour right up to its edge, which lets
        // the tests probe a pixel or two inside it.
        Render->SetSamplerAddress(1u << SamplerWord::FILTER_SHIFT, 0); // point filter
        Render->SetDepthState(0);
        Render->SetCullMode(2u << DepthWord::CULL_SHIFT);
        EXPECT_EQ(Render->DrawIndexedTriangles(4, 2, 0, 0), plat::gfx::Result::Ok);
        // Unbind everything before the release, so that the renderer keeps no pointer to the
        // buffers, nor to the texture that the caller releases later.
        Render->SetVertexSource(0, nullptr, true, 0);
        Render->SetIndexBuffer(nullptr, 0);
        Render->SetTexture(nullptr, 0, 0, 0);
        Render->ReleaseVertexBuffer(vb);
        Render->ReleaseIndexBuffer(ib);
    }
    bool LoadImage(const std::vector<uint8_t>& file, STextureRecord& r)
    {
        // The bytes are kept in the fixture, so they outlive this call even when the argument is a
        // temporary. The next load replaces them. The caller gives the record back with
        // ReleaseTexture.
        Image = file;
        return Render->LoadTexture("mem", &r, Image.data(), uint32_t(Image.size()), nullptr, false, -1);
    }
    std::vector<uint8_t> Image;
};

uint32_t Argb(const SPixel& p)
{
    // Packs into the form of the pixels read back: R 10, G 5, B 200, A 255 gives 0xFF0A05C8. The
    // casts come before the shifts because a byte would otherwise be promoted to a signed int,
    // which 255 << 24 overflows.
    return uint32_t(p.A) << 24 | uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
}

SImage Checker()
{
    SImage img(4, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            img.At(x, y) = SPixel{uint8_t(60 * x + 10), uint8_t(60 * y + 5), uint8_t(200 - 40 * x), 255};
    return img;
}
} // namespace

TEST_F(ResourcesGl, OurProgramsLoadFromTheSampleShaderFolder)
{
    size_t count = 0;
    GetBuiltinShaders(count);
    // The fixture's Open has already loaded the shaders; a built-in program that did not load
    // would leave the two counts apart.
    EXPECT_EQ(Render->GetResources().ShadersLoaded, count);
}

TEST_F(ResourcesGl, TexturedQuadFromAVertexBuffer)
{
    const SImage img = Checker();
    STextureRecord r;
    ASSERT_TRUE(LoadImage(zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, img), r));
    DrawQuad(r.Texture);
    const std::vector<uint32_t> px = Read();
    for (uint32_t ty = 0; ty < 4; ++ty)
        for (uint32_t tx = 0; tx < 4; ++tx)
            for (uint32_t oy : {1u, 8u, 14u})
                for (uint32_t ox : {1u, 8u, 14u})
                {
                    // A texel covers 16 x 16 pixels, probed at nine points near its edges and
                    // middle. Texel (2, 1) with offsets 14 and 8 is pixel (46, 24).
                    const uint32_t x = tx * 16 + ox, y = ty * 16 + oy;
                    ASSERT_EQ(px[y * SIZE + x], Argb(img.At(tx, ty))) << x << "," << y;
                }
    Render->ReleaseTexture(&r);
}

TEST_F(ResourcesGl, Dxt1TextureDecodesOnTheDevice)
{
    // 8 x 8: four blocks of one colour each (colour 0 > colour 1, every index 0).
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    // Every channel is all ones or all zeros in 5:6:5, so widening to 8 bits is exact and no
    // tolerance is needed.
    const uint32_t want[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    std::vector<uint8_t> payload;
    for (uint16_t c : colours)
    {
        // Colour 0 in little-endian order, colour 1 as zero, then four bytes of 2-bit indices.
        // 0x001F is stored as 1F 00.
        const uint8_t block[8] = {uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0, 0, 0};
        payload.insert(payload.end(), block, block + 8);
    }
    STextureRecord r;
    ASSERT_TRUE(LoadImage(
        zvtools::SerializeDds(zvtools::MakeDdsHeader(zvtools::DdsFormat::Dxt1, 8, 8, 1), payload), r));
    DrawQuad(r.Texture);
    const std::vector<uint32_t> px = Read();
    for (uint32_t b = 0; b < 4; ++b)
    {
        // Blocks are stored row by row, and a block's 4 texels cover 32 pixels. Block 2 starts at
        // (0, 32); the three probes walk down its diagonal.
        const uint32_t x0 = (b % 2) * 32, y0 = (b / 2) * 32;
        for (uint32_t o : {2u, 16u, 30u})
            ASSERT_EQ(px[(y0 + o) * SIZE + x0 + o], want[b]) << b;
    }
    Render->ReleaseTexture(&r);
}

TEST_F(ResourcesGl, X8R8G8B8SamplesWithAlphaOne)
{
    // File bytes (70, 80, 90) become texel bytes (90, 80, 70, 0), read as
    // blue 90, green 80, red 70, and alpha 1 in place of the stored 0.
    SImage img(4, 4, SPixel{90, 80, 70, 255});
    STextureRecord r;
    ASSERT_TRUE(LoadImage(zvtools::WriteDds(zvtools::DdsFormat::R8G8B8, img), r));
    DrawQuad(r.Texture);
    // 0x46, 0x50 and 0x5A are 70, 80 and 90, so red and blue come out exchanged against the source
    // picture. All texels are equal, so one pixel is enough.
    EXPECT_EQ(Read()[20 * SIZE + 20], 0xFF46505Au);
    Render->ReleaseTexture(&r);
}

TEST_F(ResourcesGl, CopyTextureToTheBackBufferMapsTexelsToPixels)
{
    SImage img(SIZE, SIZE);
    for (uint32_t y = 0; y < SIZE; ++y)
        for (uint32_t x = 0; x < SIZE; ++x)
            img.At(x, y) = SPixel{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x * 7 + y * 13) & 0xFF), 255};
    STextureRecord r;
    ASSERT_TRUE(LoadImage(zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, img), r));
    Render->ClearBackBuffer(0xFF000000, true, true);
    plat::gfx::Surface* back = nullptr;
    ASSERT_EQ(Render->GetDevice()->GetBackBuffer(&back), plat::gfx::Result::Ok);
    // Linear filtering at one texel a pixel: only an exact half-pixel mapping
    // gives every pixel its own texel, unblended.
    Render->SetColorConstant(0xFF404040); // the model colour that leaves the texels
    Render->CopyTextureToTarget(r.Texture, back, 39, true, 0, -1, -1, 0);
    // The reference obtained from GetBackBuffer is given back as soon as the copy is done.
    back->Release();
    const std::vector<uint32_t> px = Read();
    // Mismatches are counted and reported once, since a shifted mapping could otherwise produce up
    // to 4096 failures.
    size_t wrong = 0;
    for (uint32_t y = 0; y < SIZE; ++y)
        for (uint32_t x = 0; x < SIZE; ++x)
            wrong += px[y * SIZE + x] != Argb(img.At(x, y));
    EXPECT_EQ(wrong, 0u) << std::hex << px[0] << " " << px[SIZE + 1];
    Render->ReleaseTexture(&r);
}
