// The crowd on the OpenGL device: a patch of spectators by the road shows
// its sheet's texels where the spectators project, lit across each quad by
// its facing against the sun; a built crowd draws the same picture each run.
#include "engine/kernel/CrtRand.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/CrowdManager.h"
#include "support/GlRender.h"
#include "tools/SampleCrowd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 256;
constexpr uint32_t HEIGHT = 192;
constexpr uint32_t BACKGROUND = 0xFF202020;

plat::gfx::Texture* SolidTexture(plat::gfx::Device* device, uint32_t argb)
{
    plat::gfx::Texture* texture = nullptr;
    EXPECT_EQ(
        device->CreateTexture(4, 4, 1, 0, plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed, &texture),
        plat::gfx::Result::Ok);
    if (!texture)
        return nullptr;
    plat::gfx::LockedRect rect;
    EXPECT_EQ(texture->LockRect(0, 0, rect, 0), plat::gfx::Result::Ok);
    for (uint32_t y = 0; y < 4; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(rect.Bits + y * rect.Pitch), 4, argb);
    texture->UnlockRect(0, 0);
    return texture;
}

// A texture holding the sample picture of that name.
plat::gfx::Texture* SampleTexture(plat::gfx::Device* device, const char* name)
{
    for (const zvtools::SSampleCrowdPicture& p : zvtools::SampleCrowdPictures())
    {
        if (p.Name != name)
            continue;
        plat::gfx::Texture* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(p.Image.Width, p.Image.Height, 1, 0, plat::gfx::Format::A8R8G8B8,
                                        plat::gfx::Pool::Managed, &texture),
                  plat::gfx::Result::Ok);
        if (!texture)
            return nullptr;
        plat::gfx::LockedRect rect;
        EXPECT_EQ(texture->LockRect(0, 0, rect, 0), plat::gfx::Result::Ok);
        for (uint32_t y = 0; y < p.Image.Height; ++y)
            for (uint32_t x = 0; x < p.Image.Width; ++x)
            {
                const zvtools::SPixel& px = p.Image.At(x, y);
                reinterpret_cast<uint32_t*>(rect.Bits + y * rect.Pitch)[x] =
                    uint32_t(px.A) << 24 | uint32_t(px.R) << 16 | uint32_t(px.G) << 8 | px.B;
            }
        texture->UnlockRect(0, 0);
        return texture;
    }
    return nullptr;
}

int Channel(uint32_t argb, int shift)
{
    return int((argb >> shift) & 0xFF);
}

struct CrowdGl : ::testing::Test
{
    zvtest::GlRender Gl;
    std::unique_ptr<CCrowdManager> Crowd;
    CRenderView* View = nullptr;
    plat::gfx::Texture* SheetTexture = nullptr;
    plat::gfx::Texture* GradientTexture = nullptr;
    STextureRecord SheetRecord, GradientRecord;

    void SetUp() override
    {
        Gl.Open("crowd test", WIDTH, HEIGHT);
        ASSERT_NE(Gl.Render, nullptr);
        // Looking down at the stand beside the road from above and behind.
        View = Gl.Render->CreateView(nullptr, 0);
        const float eye[4] = {0.0f, 14.0f, -10.0f, 1.0f}, target[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int k = 0; k < 4; ++k)
            View->Position[k] = eye[k], View->Target[k] = target[k];
        View->CameraMode = CAMERA_MODE_LOOK_AT;
        UpdateViewCamera(*View);
        float* sun = Gl.Render->SceneLight.Direction;
        sun[0] = 0.7f, sun[1] = -0.7f, sun[2] = 0.0f, sun[3] = -0.7f;
        SheetTexture = SolidTexture(Gl.Render->GetDevice(), 0xFF60E040);
        GradientTexture = SolidTexture(Gl.Render->GetDevice(), 0xFFFFFFFF);
        SheetRecord.Texture = SheetTexture;
        GradientRecord.Texture = GradientTexture;
        MakeCrowd();
    }
    void MakeCrowd(uint16_t rows = 1, uint16_t columns = 1)
    {
        Crowd = std::make_unique<CCrowdManager>();
        Crowd->Renderer = Gl.Render.get();
        SCrowdSpriteSheet* sheet = CreateCrowdSheet(Crowd.get(), "Sheet", rows, columns,
                                                    uint16_t(rows * columns), 1, 30, 0.6f, 0.6f);
        ASSERT_NE(sheet, nullptr);
        sheet->Texture = &SheetRecord;
        Crowd->Gradient = &GradientRecord;
        const float t[3][4] = {{-6, 0, -3, 0}, {6, 0, -3, 0}, {0, 0, 5, 0}};
        AddCrowdMember(Crowd.get(), t, 0.4f);
    }
    // The records are the test's own: the crowd has no library to give them to.
    void TearDownCrowd()
    {
        for (uint32_t i = 0; Crowd && i < Crowd->SheetCount; ++i)
            Crowd->Sheets[i].Texture = nullptr;
        if (Crowd)
            Crowd->Gradient = nullptr;
        Crowd.reset();
    }
    void TearDown() override
    {
        TearDownCrowd();
        for (plat::gfx::Texture* t : {SheetTexture, GradientTexture})
            if (t)
                t->Release();
        Gl.Close();
    }
    std::vector<uint32_t> Frame()
    {
        BuildCrowdQuads(Crowd.get(), *View);
        Gl.Render->ClearBackBuffer(BACKGROUND, true, true);
        Gl.Render->BeginScene();
        DrawCrowdBuffer(*View, Crowd.get(), false);
        Gl.Render->EndScene();
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Gl.Read(w, h);
        EXPECT_EQ(w, WIDTH);
        EXPECT_EQ(h, HEIGHT);
        return pixels;
    }
    uint32_t At(const std::vector<uint32_t>& pixels, float x, float y, float z)
    {
        float sx = 0.0f, sy = 0.0f;
        EXPECT_TRUE(ProjectToScreen(*View, x, y, z, sx, sy));
        const uint32_t px = std::min(uint32_t(std::max(sx, 0.0f)), WIDTH - 1);
        const uint32_t py = std::min(uint32_t(std::max(sy, 0.0f)), HEIGHT - 1);
        return pixels[size_t(py) * WIDTH + px];
    }
};
} // namespace

TEST_F(CrowdGl, SpectatorsShowTheirTexelsLitByFacing)
{
    const std::vector<uint32_t> pixels = Frame();
    zvtest::GlRender::SavePng("crowd_patch.png", pixels, WIDTH, HEIGHT);
    ASSERT_GT(Crowd->SpectatorCount, 10u);
    uint32_t shown = 0, litApart = 0;
    const SCrowdMember* patch = Crowd->Active[0];
    ASSERT_NE(patch, nullptr);
    for (uint32_t k = 0; k < patch->SpectatorCount; ++k)
    {
        const SCrowdSpectator& s = Crowd->WorkBlocks[patch->Blocks[k / 32]][k % 32];
        const uint32_t c = At(pixels, s.Position[0], s.Position[1], s.Position[2]);
        // The sheet's green leads its red, which leads its blue.
        if (c != BACKGROUND && Channel(c, 8) > Channel(c, 16) && Channel(c, 16) > Channel(c, 0))
            ++shown;
        // Corner 0 faces away from the sun when P = cos + sin is large, corner 2 towards it.
        const float P = std::cos(s.Angle) + std::sin(s.Angle);
        if (P > 1.2f)
        {
            const float c0 = std::cos(s.Angle), s0 = std::sin(s.Angle);
            const float A = 0.6f * P * 0.6f, B = 0.6f * (c0 - s0) * 0.6f;
            const uint32_t dark = At(pixels, s.Position[0] - A, s.Position[1], s.Position[2] - B);
            const uint32_t lit = At(pixels, s.Position[0] + A, s.Position[1], s.Position[2] + B);
            litApart += Channel(lit, 8) > Channel(dark, 8) + 20;
        }
    }
    // Neighbours overlap, so not every centre shows its own quad.
    EXPECT_GT(shown, patch->SpectatorCount / 2);
    EXPECT_GT(litApart, 0u);
}

TEST_F(CrowdGl, BuiltCrowdLooksTheSameEachRun)
{
    std::vector<std::vector<uint32_t>> runs;
    for (int run = 0; run < 2; ++run)
    {
        TearDownCrowd();
        MakeCrowd();
        CrtSrand(uint32_t(run + 3));
        BuildCrowd(Crowd.get());
        ASSERT_EQ(Crowd->Built, 1);
        runs.push_back(Frame());
    }
    zvtest::GlRender::SavePng("crowd_built.png", runs[0], WIDTH, HEIGHT);
    EXPECT_EQ(runs[0], runs[1]);
    const size_t drawn =
        size_t(std::count_if(runs[0].begin(), runs[0].end(), [](uint32_t c) { return c != BACKGROUND; }));
    EXPECT_GT(drawn, size_t(WIDTH * HEIGHT / 50));
}

TEST_F(CrowdGl, FigureSheetShowsFiguresTintedByTheGradient)
{
    const size_t solid = [&]
    {
        const auto pixels = Frame();
        return size_t(
            std::count_if(pixels.begin(), pixels.end(), [](uint32_t c) { return c != BACKGROUND; }));
    }();
    // Our own figures (4 x 4 frames, grey and opaque on a clear ground)
    // through a white gradient turned green: the figures show green where
    // their quads' middles (their bodies) project, the clear ground not at all.
    TearDownCrowd();
    SheetTexture->Release();
    GradientTexture->Release();
    SheetTexture = SampleTexture(Gl.Render->GetDevice(), "CrowdPeople");
    GradientTexture = SolidTexture(Gl.Render->GetDevice(), 0xFF50F050);
    ASSERT_NE(SheetTexture, nullptr);
    SheetRecord.Texture = SheetTexture;
    GradientRecord.Texture = GradientTexture;
    CrtSrand(1234);
    MakeCrowd(4, 4);
    const auto pixels = Frame();
    zvtest::GlRender::SavePng("crowd_figures.png", pixels, WIDTH, HEIGHT);
    const SCrowdMember* patch = Crowd->Active[0];
    ASSERT_NE(patch, nullptr);
    uint32_t shown = 0;
    for (uint32_t k = 0; k < patch->SpectatorCount; ++k)
    {
        const SCrowdSpectator& s = Crowd->WorkBlocks[patch->Blocks[k / 32]][k % 32];
        const uint32_t c = At(pixels, s.Position[0], s.Position[1], s.Position[2]);
        shown += c != BACKGROUND && Channel(c, 8) > Channel(c, 16) + 20 && Channel(c, 8) > Channel(c, 0) + 20;
    }
    EXPECT_GT(shown, patch->SpectatorCount / 2);
    const size_t covered =
        size_t(std::count_if(pixels.begin(), pixels.end(), [](uint32_t c) { return c != BACKGROUND; }));
    EXPECT_LT(covered, solid * 8 / 10);
    EXPECT_GT(covered, 0u);
}
