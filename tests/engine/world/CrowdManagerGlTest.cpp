// The crowd on the OpenGL device: a patch of spectators by the road shows
// its sheet's texels where the spectators project, lit across each quad by
// its facing against the sun; a built crowd draws the same picture each run.
// Last, the sample sheet's crowd by Canyon01's road through the view passes.
#include "WorldPictureFixture.h"

#include "engine/kernel/CrtRand.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/NodeTransforms.h"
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

namespace
{
// A patch beside Canyon01's road at its first point, seen from straight
// above through the world's frame and the view passes; a crate across the
// road when a test places it (the opaque pass draws the crowd before the
// first model, or after the ground when no model is in sight).
struct CanyonCrowdGl : WorldPictureFixture
{
    SMatrix44 CratePlace;
    static constexpr uint32_t CLEAR = 0x000000;
    static constexpr float SCALE = 0.6f;
    SCanyonRoad Road;
    CCrowdManager* Crowd = nullptr;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ReadCanyonRoad(Road));
        Open(zvtest::SourceDir() / "content" / "sample", "crowd over canyon", 320, 240);
        ASSERT_FALSE(HasFatalFailure());
        LightAsTexels(Render->SceneLight);
        float* sun = Render->SceneLight.Direction;
        sun[0] = 0.7f, sun[1] = -0.7f, sun[2] = 0.0f;
        View->Camera.FogAtStart = View->Camera.FogAtEnd = 0.0f;
        ASSERT_NO_FATAL_FAILURE(LoadCanyonLayers(World));
        CrtSrand(21);
    }
    void PlaceCrate()
    {
        SModelLoadRequest request{};
        SModel* crate = LoadModel("crate", nullptr, World, "Graphics\\Objects\\Common.mdl", &request);
        ASSERT_NE(crate, nullptr);
        UpdateNodeTransforms(crate, GetModelRoot(crate), nullptr, nullptr, 0, nullptr);
        CratePlace = MatrixTranslation(Road.X - 2.5f * Road.Tx - 1.5f * Road.Nx, 0.0f,
                                       Road.Z - 2.5f * Road.Tz - 1.5f * Road.Nz);
        SetModelMatrix(crate, &CratePlace);
    }
    std::vector<uint32_t> Frame(const char* picture = nullptr)
    {
        const float eye[3] = {Road.X, 16.0f, Road.Z}, down[3] = {1.5707963f, 0.0f, 0.0f};
        PlaceCamera(eye, down);
        return WorldPictureFixture::Frame(CLEAR, picture);
    }
    // The sample sheet and a patch 3 units off the road, a little above the
    // ground so the ground's depth does not hide it.
    void MakeCrowd()
    {
        Crowd = GetCrowdManager(World);
        ASSERT_NE(Crowd, nullptr);
        SCrowdSpriteSheet* sheet =
            CreateCrowdSheet(Crowd, "Graphics\\Crowd\\CrowdPeople", 4, 4, 16, 1, 30, SCALE, SCALE);
        ASSERT_NE(sheet, nullptr);
        ASSERT_NE(sheet->Texture, nullptr);
        ASSERT_NE(sheet->Texture->Texture, nullptr) << "CrowdPeople.dds did not load";
        ASSERT_NE(Crowd->Gradient, nullptr);
        ASSERT_NE(Crowd->Gradient->Texture, nullptr) << "CrowdGradient.dds did not load";
        const float cx = Road.X + 3.0f * Road.Nx, cz = Road.Z + 3.0f * Road.Nz, y = 0.05f;
        const float t[3][4] = {{cx - 3.0f * Road.Tx, y, cz - 3.0f * Road.Tz, 0},
                               {cx + 3.0f * Road.Tx, y, cz + 3.0f * Road.Tz, 0},
                               {cx + 2.0f * Road.Nx, y, cz + 2.0f * Road.Nz, 0}};
        ASSERT_NE(AddCrowdMember(Crowd, t, 2.0f), nullptr);
    }
    // Spectators whose projected centre shows something other than the road.
    uint32_t Shown(const std::vector<uint32_t>& road, const std::vector<uint32_t>& drawn) const
    {
        uint32_t shown = 0;
        for (const SCrowdSpectator* s : Spectators())
        {
            const float* p = s->Position;
            shown += AtPoint(drawn, p[0], p[1], p[2]) != AtPoint(road, p[0], p[1], p[2]);
        }
        return shown;
    }
    std::vector<const SCrowdSpectator*> Spectators() const
    {
        std::vector<const SCrowdSpectator*> all;
        const SCrowdMember* patch = Crowd->Active[0];
        if (patch)
            for (uint32_t k = 0; k < patch->SpectatorCount; ++k)
                all.push_back(&Crowd->WorkBlocks[patch->Blocks[k / 32]][k % 32]);
        return all;
    }
};
} // namespace

TEST_F(CanyonCrowdGl, APatchByTheRoadShowsItsFiguresLitByFacing)
{
    ASSERT_NO_FATAL_FAILURE(PlaceCrate());
    ASSERT_TRUE(SettleCells([this] { Frame(); }, 30)) << "the cells never settled";
    const std::vector<uint32_t> road = Frame("crowd_canyon_road.png");
    ASSERT_NO_FATAL_FAILURE(MakeCrowd());
    const std::vector<uint32_t> drawn = Frame("crowd_canyon.png");
    const std::vector<const SCrowdSpectator*> people = Spectators();
    ASSERT_GT(people.size(), 10u);

    // The figures' bodies (the middles of their frames) cover the road where
    // the spectators project; their frames' clear borders leave it be.
    uint32_t borderKept = 0;
    for (const SCrowdSpectator* s : people)
    {
        const float* p = s->Position;
        // Corner 0, just inside the quad: a frame's top-left border.
        const float c = std::cos(s->Angle), n = std::sin(s->Angle), size = 0.95f * SCALE;
        const float x = p[0] - size * (c + n), z = p[2] - size * (c - n);
        borderKept += AtPoint(drawn, x, p[1], z) == AtPoint(road, x, p[1], z);
    }
    EXPECT_GT(Shown(road, drawn), uint32_t(people.size()) / 2);
    EXPECT_GT(borderKept, uint32_t(people.size()) / 4);
    // Far across the road nothing changed.
    const float fx = Road.X - 4.0f * Road.Nx, fz = Road.Z - 4.0f * Road.Nz;
    EXPECT_EQ(AtPoint(drawn, fx, 0.0f, fz), AtPoint(road, fx, 0.0f, fz));

    // The same quads with a solid white sheet: the corner turned to the sun
    // is brighter than the one turned away.
    plat::gfx::Texture* white = SolidTexture(Render->GetDevice(), 0xFFFFFFFFu);
    ASSERT_NE(white, nullptr);
    STextureRecord* sheet = Crowd->Sheets[0].Texture;
    plat::gfx::Texture* figures = sheet->Texture;
    sheet->Texture = white;
    const std::vector<uint32_t> solid = Frame("crowd_canyon_solid.png");
    Render->SetTexture(nullptr, 0, 0, 0);
    sheet->Texture = figures;
    white->Release();
    uint32_t facing = 0, turned = 0;
    for (const SCrowdSpectator* s : Spectators())
    {
        const float P = std::cos(s->Angle) + std::sin(s->Angle);
        const float M = std::cos(s->Angle) - std::sin(s->Angle);
        if (P < 1.2f)
            continue;
        ++turned;
        const float A = 0.6f * P * SCALE, B = 0.6f * M * SCALE, *p = s->Position;
        const uint32_t away = AtPoint(solid, p[0] - A, p[1], p[2] - B);
        const uint32_t toward = AtPoint(solid, p[0] + A, p[1], p[2] + B);
        facing += Luma(toward) > Luma(away) + 30;
    }
    ASSERT_GT(turned, 0u);
    EXPECT_GT(facing, 0u);
}

TEST_F(CanyonCrowdGl, GroundAloneStillShowsTheCrowd)
{
    ASSERT_TRUE(SettleCells([this] { Frame(); }, 30)) << "the cells never settled";
    const std::vector<uint32_t> road = Frame();
    ASSERT_NO_FATAL_FAILURE(MakeCrowd());
    const std::vector<uint32_t> drawn = Frame("crowd_canyon_ground_alone.png");
    ASSERT_GT(Spectators().size(), 10u);
    EXPECT_GT(Shown(road, drawn), uint32_t(Spectators().size()) / 2);
}
