// Particles on the OpenGL device: a code-made emitter shooting along +x at a
// fixed speed shows its quads where speed x age puts them, fading as its
// colour table says; the blend effects over a grey or a black background.
#include "WorldPictureFixture.h"
#include "engine/kernel/CrtRand.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/World.h"
#include "engine/world/WorldKernelSeam.h"
#include "support/GlRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 256;
constexpr uint32_t HEIGHT = 128;
constexpr float SPEED = 5.0f;
constexpr float LIFE = 2.0f;

struct ParticleGl : ::testing::Test
{
    zvtest::GlRender Gl;
    std::unique_ptr<CParticleManager> Manager;
    CRenderView* View = nullptr;
    plat::gfx::Texture* Texture = nullptr;
    STextureRecord Record;

    void SetUp() override
    {
        Gl.Open("particle test", WIDTH, HEIGHT);
        ASSERT_NE(Gl.Render, nullptr);
        Manager = std::make_unique<CParticleManager>();
        InitParticleBuffers(Manager.get(), Gl.Render.get());
        View = Gl.Render->CreateView(nullptr, 0);
        const float eye[4] = {2.5f, 0.0f, -6.0f, 1.0f}, target[4] = {2.5f, 0.0f, 0.0f, 1.0f};
        for (int k = 0; k < 4; ++k)
            View->Position[k] = eye[k], View->Target[k] = target[k];
        View->CameraMode = CAMERA_MODE_LOOK_AT;
        UpdateViewCamera(*View);
        CrtSrand(5);
    }
    void TearDown() override
    {
        Manager.reset();
        if (Texture)
            Texture->Release();
        Gl.Close();
    }
    STextureRecord* SolidTexture(uint32_t argb)
    {
        Texture = ::SolidTexture(Gl.Render->GetDevice(), argb);
        Record.Texture = Texture;
        return &Record;
    }
    // Ten particles a second along +x at SPEED, no spread, fading over LIFE.
    SParticleEmitter* Shooter(uint32_t blend, uint32_t texel)
    {
        SParticleEmitter* e = CreateParticleEmitter(Manager.get(), "shooter", nullptr);
        const float x[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        SetEmitterDirection(e, x);
        e->Offset[2] = 0.0f;
        SParticleSettings* s = e->Settings;
        s->EmissionFlags = PARTICLE_COLOUR_SEQUENCE | PARTICLE_COLOUR_FADE;
        s->RenderFlags = blend;
        s->ConeAngle = 0.0f;
        s->SpeedMin = s->SpeedMax = SPEED;
        s->RateMin = s->RateMax = 10.0f;
        s->Life = LIFE;
        s->LifeReciprocal = 1.0f / LIFE;
        s->SizeTable[0] = s->SizeTable[1] = 0.08f;
        s->Texture = SolidTexture(texel);
        SetEmitterSettings(e, s);
        SetEmitterShootRate(e, 1.0f);
        return e;
    }
    // A second of 1/60 s frames; the last one drawn over the background.
    std::vector<uint32_t> Run(uint32_t background)
    {
        for (int f = 0; f < 60; ++f)
        {
            Manager->FrameTime = 1.0f / 60.0f;
            Manager->Simulated = 0;
            Gl.Render->ClearBackBuffer(background, true, true);
            Gl.Render->BeginScene();
            UpdateParticles(Manager.get(), View, true, false);
            UpdateParticles(Manager.get(), View, false, false);
            Gl.Render->EndScene();
        }
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Gl.Read(w, h);
        EXPECT_EQ(w, WIDTH);
        EXPECT_EQ(h, HEIGHT);
        return pixels;
    }
    struct SSeen
    {
        float Age;
        uint32_t Pixel;
        uint32_t Between; // halfway to the next older particle
    };
    // Each live particle's age and the pixel where speed x age puts it.
    std::vector<SSeen> Sample(SParticleEmitter* e, const std::vector<uint32_t>& pixels)
    {
        std::vector<SSeen> out;
        auto at = [&](float x)
        {
            float sx = 0.0f, sy = 0.0f;
            EXPECT_TRUE(ProjectToScreen(*View, x, 0.0f, 0.0f, sx, sy));
            return pixels[size_t(sy) * WIDTH + size_t(sx)];
        };
        for (uint32_t b = 0; b < e->Blocks; ++b)
            for (uint32_t i = 0; i < e->BlockList[b]->Used; ++i)
            {
                const SParticle& p = e->BlockList[b]->Particles[i];
                if (!p.Life)
                    continue;
                const float age = float(65535 - p.Life) / 65535.0f * LIFE;
                out.push_back({age, at(SPEED * age), at(SPEED * (age + 0.05f))});
            }
        return out;
    }
};

uint32_t Channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFF;
}
} // namespace

TEST_F(ParticleGl, QuadsSitAtSpeedTimesAgeAndFadeByTheirColourTable)
{
    SParticleEmitter* e = Shooter(PARTICLE_BLEND_BLEND, 0xFFFFFFFF);
    const std::vector<uint32_t> pixels = Run(0xFF000000);
    zvtest::GlRender::SavePng("particles_shooter.png", pixels, WIDTH, HEIGHT);
    const std::vector<SSeen> seen = Sample(e, pixels);
    ASSERT_GE(seen.size(), 9u);
    for (const SSeen& s : seen)
    {
        // Opaque white fading to transparent white over the life, over black.
        const double expected = 255.0 * (1.0 - s.Age / LIFE);
        EXPECT_NEAR(double(Channel(s.Pixel, 16)), expected, 8.0) << "age " << s.Age;
        EXPECT_NEAR(double(Channel(s.Pixel, 0)), expected, 8.0) << "age " << s.Age;
        EXPECT_EQ(s.Between & 0xFFFFFF, 0u) << "nothing between the particles, age " << s.Age;
    }
}

TEST_F(ParticleGl, AdditiveBrightensGreyAndBlendNeverPassesTheTexel)
{
    {
        SParticleEmitter* e = Shooter(PARTICLE_BLEND_ADDITIVE, 0xFF404040);
        const std::vector<uint32_t> pixels = Run(0xFF808080);
        zvtest::GlRender::SavePng("particles_additive.png", pixels, WIDTH, HEIGHT);
        for (const SSeen& s : Sample(e, pixels))
            if (s.Age < 1.5f)
                EXPECT_GT(Channel(s.Pixel, 8), 0x84u) << "age " << s.Age;
        for (uint32_t p : pixels)
            ASSERT_GE(Channel(p, 8), 0x7Fu) << "additive never darkens";
        RemoveParticleEmitter(Manager.get(), e);
        Texture->Release();
        Texture = nullptr;
    }
    SParticleEmitter* e = Shooter(PARTICLE_BLEND_BLEND, 0xFFC06030);
    const std::vector<uint32_t> pixels = Run(0xFF000000);
    zvtest::GlRender::SavePng("particles_blend.png", pixels, WIDTH, HEIGHT);
    for (uint32_t p : pixels)
    {
        ASSERT_LE(Channel(p, 16), 0xC1u);
        ASSERT_LE(Channel(p, 8), 0x61u);
        ASSERT_LE(Channel(p, 0), 0x31u);
    }
    const std::vector<SSeen> seen = Sample(e, pixels);
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(Channel(seen.front().Pixel, 16), 0x20u) << "the particles show";
}

namespace
{
// The program's frame on the GL device: the kernel's seam hands out the
// frame time and renders the main view through its passes.
struct ParticlePassesGl : WorldPictureFixture
{
    void SetUp() override
    {
        Open(zvtest::SourceDir() / "content" / "sample", "particle passes", WIDTH, HEIGHT);
        ASSERT_FALSE(HasFatalFailure());
        // Through the frame's composite, as the program shows it.
        Render->SetPostProcessEnabled(true);
        // Eight units before the origin, looking at it along +z.
        const float eye[3] = {0.0f, 0.0f, -8.0f}, ahead[3] = {0.0f, 0.0f, 0.0f};
        PlaceCamera(eye, ahead);
    }
    // Frames of 1/60 s as the kernel runs them; the last one's pixels that are not the clear colour.
    uint32_t LitPixels(int frames, const char* picture)
    {
        std::vector<uint32_t> pixels;
        for (int f = 0; f < frames; ++f)
        {
            pixels = Frame(0, f + 1 == frames ? picture : nullptr);
            Seam.AdvanceParticles(1.0f / 60.0f);
        }
        return uint32_t(
            std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; }));
    }
    // Additive puffs, sixty a second, out of a disc round the emitter at the origin.
    static SParticleEmitter* Puffs(CParticleManager* m, const char* name, float disc, float speed, float size,
                                   STextureRecord* texture)
    {
        SParticleEmitter* e = CreateParticleEmitter(m, name, nullptr);
        SParticleSettings* s = e->Settings;
        s->EmissionFlags |= PARTICLE_PLANE_DISC;
        s->ShapeSize = disc;
        s->SpeedMin = s->SpeedMax = speed;
        s->SizeTable[0] = s->SizeTable[1] = size;
        s->RateMin = s->RateMax = 60.0f;
        s->RenderFlags = PARTICLE_BLEND_ADDITIVE;
        s->Texture = texture;
        e->Offset[2] = 0.0f;
        SetEmitterShootRate(e, 1.0f);
        return e;
    }
};
} // namespace

TEST_F(ParticlePassesGl, TheViewPassesDrawParticlesUnlessTheCameraSkipsThem)
{
    CParticleManager* m = GetParticleManager(Root->World);
    plat::gfx::Texture* texture = SolidTexture(Render->GetDevice(), 0xFFFFFFFFu);
    ASSERT_NE(texture, nullptr);
    STextureRecord record;
    record.Texture = texture;
    SParticleEmitter* e = Puffs(m, "puffs", 2.0f, 0.2f, 0.2f, &record);
    View->Camera.Flags |= 0x01000000u;
    EXPECT_EQ(LitPixels(30, "particles_camera_skipped.png"), 0u);
    EXPECT_EQ(e->Emitted, 0u) << "no simulating pass ran for this camera";
    View->Camera.Flags &= ~0xFF000000u;
    EXPECT_GT(LitPixels(30, "particles_camera_drawn.png"), 100u);
    EXPECT_GT(e->Live, 20u);
    RemoveParticleEmitter(m, e);
    Render->SetTexture(nullptr, 0, 0, 0);
    texture->Release();
}

// The "Particles glow" pass draws a glow emitter again into the glow target,
// and only it. With no glowing model in view the emitter alone must keep the
// pass running frame after frame, not only in the first one.
TEST_F(ParticlePassesGl, AGlowEmitterAppearsInTheGlowTarget)
{
    plat::gfx::Texture* glow = Render->GetGlowTexture();
    ASSERT_NE(glow, nullptr);
    CParticleManager* m = GetParticleManager(Root->World);
    plat::gfx::Texture* texture = SolidTexture(Render->GetDevice(), 0xFFFFFFFFu);
    ASSERT_NE(texture, nullptr);
    STextureRecord record;
    record.Texture = texture;
    SParticleEmitter* puffs[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        puffs[i] = Puffs(m, i == 0 ? "glowing" : "plain", 0.5f, 0.1f, 0.3f, &record);
        puffs[i]->Settings->Glow = i == 0 ? 1 : 0;
        puffs[i]->Position[0] = i == 0 ? -2.0f : 2.0f;
    }
    LitPixels(30, "particles_glow_frame.png");
    EXPECT_GT(puffs[0]->Live, 10u);
    EXPECT_GT(puffs[1]->Live, 10u);

    // The glow target as it is, opaque, over the whole of a black back buffer.
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> pixels;
    auto readGlow = [&](const char* picture)
    {
        Render->RestoreRenderTarget();
        Render->BeginScene();
        STextureCopy copy;
        copy.Source = glow;
        copy.Clear = true;
        copy.CopyMode = 0;
        Render->GetPostProcess().DrawTextureToTarget(copy);
        Render->EndScene();
        ASSERT_TRUE(Render->GetDevice()->ReadBackBuffer(pixels, w, h));
        zvtest::GlRender::SavePng(picture, pixels, w, h);
    };
    // Lit pixels within 12 of where the emitter at x projects.
    auto litAround = [&](float x)
    {
        float sx = 0.0f, sy = 0.0f;
        EXPECT_TRUE(ProjectToScreen(*View, x, 0.0f, 0.0f, sx, sy));
        int n = 0;
        for (int y = int(sy) - 12; y <= int(sy) + 12; ++y)
            for (int px = int(sx) - 12; px <= int(sx) + 12; ++px)
                if (px >= 0 && y >= 0 && px < int(w) && y < int(h) &&
                    (pixels[size_t(y) * w + size_t(px)] & 0xFFFFFF))
                    ++n;
        return n;
    };
    readGlow("particles_glow_target.png");
    EXPECT_GT(litAround(-2.0f), 100) << "the glowing puffs are in the glow target";
    EXPECT_EQ(litAround(2.0f), 0) << "the plain puffs are not";

    // Once the glowing emitter is gone, the next frame still clears the target.
    RemoveParticleEmitter(m, puffs[0]);
    puffs[0] = nullptr;
    LitPixels(2, nullptr);
    readGlow("particles_glow_target_after.png");
    EXPECT_EQ(litAround(-2.0f), 0) << "no glow is left behind";
    RemoveParticleEmitter(m, puffs[1]);
    Render->SetTexture(nullptr, 0, 0, 0);
    texture->Release();
}
