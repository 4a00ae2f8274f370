// The sample particle script and the sample effect textures on the OpenGL
// device: the script's emitters draw with their textures from
// Graphics\Effects, and the four cells of the Smoke4 atlas show their own
// tints when a particle picks them.
#include "engine/kernel/CrtRand.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleScript.h"
#include "engine/world/ParticleSettings.h"
#include "engine/world/World.h"
#include "support/GlRender.h"
#include "tools/SampleEffects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 320;
constexpr uint32_t HEIGHT = 160;
constexpr uint32_t BACKGROUND = 0xFF202020;

struct ParticleScriptGl : ::testing::Test
{
    zvtest::GlRender Gl;
    SEngineRoot Root; // reaches the world; the renderer stays the test's
    std::unique_ptr<CWorld> World;
    CParticleManager* Manager = nullptr;
    CRenderView* View = nullptr;

    void SetUp() override
    {
        Gl.Open("particle script test", WIDTH, HEIGHT);
        ASSERT_NE(Gl.Render, nullptr);
        World = std::make_unique<CWorld>();
        World->Renderer = Gl.Render.get();
        World->Root = &Root;
        Root.World = World.get();
        Manager = GetParticleManager(World.get());
        View = Gl.Render->CreateView(nullptr, 0);
        const float eye[4] = {0.0f, 1.0f, -14.0f, 1.0f}, target[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        for (int k = 0; k < 4; ++k)
            View->Position[k] = eye[k], View->Target[k] = target[k];
        View->CameraMode = CAMERA_MODE_LOOK_AT;
        UpdateViewCamera(*View);
        CrtSrand(7);
    }
    void TearDown() override
    {
        FreeParticleManager(World.get());
        World.reset();
        Root.World = nullptr;
        Gl.Close();
    }
    // Frames of 1/60 s through the three passes; the last one read back.
    std::vector<uint32_t> Run(int frames)
    {
        for (int f = 0; f < frames; ++f)
        {
            Manager->FrameTime = 1.0f / 60.0f;
            Manager->Simulated = 0;
            Gl.Render->ClearBackBuffer(BACKGROUND, true, true);
            Gl.Render->BeginScene();
            UpdateParticles(Manager, View, true, false);
            UpdateParticles(Manager, View, false, true);
            UpdateParticles(Manager, View, false, false);
            Gl.Render->EndScene();
        }
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Gl.Read(w, h);
        EXPECT_EQ(w, WIDTH);
        EXPECT_EQ(h, HEIGHT);
        return pixels;
    }
    // The screen point of a world point.
    std::pair<int, int> Screen(float x, float y, float z)
    {
        float sx = 0, sy = 0;
        EXPECT_TRUE(ProjectToScreen(*View, x, y, z, sx, sy));
        return {int(sx), int(sy)};
    }
    static int Channel(uint32_t argb, int shift) { return int(argb >> shift & 0xFF); }
};

// The pixels of a box around a screen point that differ from the background.
int Changed(const std::vector<uint32_t>& pixels, std::pair<int, int> at, int half)
{
    int n = 0;
    for (int y = at.second - half; y <= at.second + half; ++y)
        for (int x = at.first - half; x <= at.first + half; ++x)
            if (x >= 0 && y >= 0 && x < int(WIDTH) && y < int(HEIGHT) &&
                (pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFF) != (BACKGROUND & 0xFFFFFF))
                ++n;
    return n;
}

} // namespace

TEST_F(ParticleScriptGl, TheSampleScriptsEmittersDrawWithTheirTextures)
{
    ASSERT_EQ(LoadParticleScript("Scripts\\Particles\\TrackEffects.lua", Manager), 5u);
    const char* names[] = {"TrackSpray", "BrazierEmbers", "CanyonDust", "CanyonRockFall", "z_blood"};
    const float xs[] = {-6.0f, -3.0f, 0.0f, 3.0f, 6.0f};
    for (int i = 0; i < 5; ++i)
    {
        SParticleEmitter* e = FindParticleEmitterByName(Manager, names[i]);
        ASSERT_NE(e, nullptr) << names[i];
        ASSERT_NE(e->Settings->Texture, nullptr) << names[i];
        ASSERT_NE(e->Settings->Texture->Texture, nullptr) << names[i];
        e->Position[0] = xs[i];
        SetEmitterShootRate(e, 1.0f);
    }
    const std::vector<uint32_t> pixels = Run(45);
    zvtest::GlRender::SavePng("particle_script_sample.png", pixels, WIDTH, HEIGHT);
    for (int i = 0; i < 5; ++i)
    {
        SParticleEmitter* e = FindParticleEmitterByName(Manager, names[i]);
        EXPECT_GT(e->Live, 0u) << names[i];
        EXPECT_GT(Changed(pixels, Screen(xs[i], 0.5f, 0.0f), 22), 8) << names[i] << " shows near its emitter";
    }
    // Nothing drawn far from the five emitters (the left and right edges).
    EXPECT_EQ(Changed(pixels, {4, int(HEIGHT) - 5}, 3), 0);
}

TEST_F(ParticleScriptGl, EachCellOfTheSmokeAtlasShowsItsTint)
{
    // One still, white particle per atlas cell: the cell is the first frame,
    // kept for the life (frames in sequence, but no switch time).
    const float xs[] = {-4.5f, -1.5f, 1.5f, 4.5f};
    for (uint16_t cell = 0; cell < 4; ++cell)
    {
        SParticleEmitter* e = CreateParticleEmitter(Manager, "cell", "Graphics\\Effects\\Smoke4.dds");
        ASSERT_NE(e->Settings->Texture, nullptr);
        ASSERT_NE(e->Settings->Texture->Texture, nullptr);
        SParticleSettings* s = e->Settings;
        const uint32_t white[] = {0xFFFFFFFF, 0xFFFFFFFF};
        SetEmitterColorTable(s, 2, white, int32_t(PARTICLE_COLOUR_SEQUENCE));
        const float size[] = {2.0f};
        SetEmitterSizeTable(s, 1, size);
        SetEmitterTextureInfo(s, 2, 2, 4, cell);
        SetEmitterTextureSwitchTime(s, 0, PARTICLE_FRAME_SEQUENCE);
        s->EmissionFlags &= ~(PARTICLE_SHAPES | PARTICLE_ROTATE_PARTICLES);
        s->SpeedMin = s->SpeedMax = 0;
        s->RateMin = s->RateMax = 60;
        s->AliveLimit = 1;
        SetParticleSettingsLife(s, 10);
        e->Offset[2] = 0;
        e->Position[0] = xs[cell];
        e->Position[1] = 1.0f;
        SetEmitterShootRate(e, 1.0f);
    }
    const std::vector<uint32_t> pixels = Run(10);
    zvtest::GlRender::SavePng("particle_smoke_cells.png", pixels, WIDTH, HEIGHT);
    for (int cell = 0; cell < 4; ++cell)
    {
        SCOPED_TRACE(cell);
        // The tint of the cell leads at the puff's middle: red, green, blue, yellow.
        const auto [x, y] = Screen(xs[cell], 1.0f, 0.0f);
        const uint32_t p = pixels[size_t(y) * WIDTH + size_t(x)];
        const int r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0);
        EXPECT_GT(std::max({r, g, b}), 120);
        EXPECT_EQ(zvtools::CellOfTint(float(r), float(g), float(b), 25), cell);
    }
}
