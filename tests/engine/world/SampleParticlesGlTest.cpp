// Particles drawn over the sample track: Canyon01's grid layers seen from
// above through the view passes, the sample particle script's emitters and
// two "Smoke" templates drawn with the shadowed particle program (kind 30)
// as the level makes them, one under the screen-space shadow buffer and one
// beside it. The frames go to the test's output folder.
#include "WorldPictureFixture.h"

#include "engine/kernel/CrtRand.h"
#include "engine/render/RenderHooks.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticlePresets.h"
#include "engine/world/ParticleScript.h"
#include "engine/world/ParticleSettings.h"

#include <algorithm>
#include <cstdlib>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 320;
constexpr uint32_t HEIGHT = 240;
constexpr float FRAME = 1.0f / 60.0f;
constexpr uint32_t SHADOW_SIDE = 16;

// The post-processing stage as far as the particles reach it: a
// screen-space shadow buffer whose left half lies in shadow (alpha 1) and
// whose right half does not. Everything else does nothing.
struct ShadowBufferOnly final : IPassHooks
{
    plat::gfx::Texture* Shadow = nullptr;

    bool GetHighQualityEffects() override { return false; }
    plat::gfx::Texture* GetSceneTexture() override { return nullptr; }
    plat::gfx::Texture* GetBackBufferCopyTexture() override { return nullptr; }
    plat::gfx::Texture* GetGlowTexture() override { return nullptr; }
    plat::gfx::Texture* GetGlowBlurTexture() override { return nullptr; }
    plat::gfx::Texture* GetShadowBufferTexture() override { return Shadow; }
    plat::gfx::Texture* GetBlurredShadowTexture() override { return nullptr; }
    void BlurTexture(plat::gfx::Texture*, plat::gfx::Texture*, uint32_t) override {}
    void DrawTextureToTarget(plat::gfx::Texture*, plat::gfx::Texture*, const float*, float) override {}
    void SetSceneTarget(uint32_t, uint32_t) override {}
    void SetGlowTarget(bool) override {}
    void SetShadowBufferTarget(bool) override {}
    void SetAuxFloat(float) override {}
};

// Where an emitter stands from the road's point under the camera (+x runs
// to the right of the screen, +z up it).
struct SPlacedEmitter
{
    const char* Name;
    float Dx, Dz;
};
// The script's four emitters in a row across the top of the screen, the two
// smokes low on either half.
constexpr SPlacedEmitter SCRIPT[] = {
    {"TrackSpray", -5.0f, 2.5f},
    {"BrazierEmbers", -1.7f, 2.5f},
    {"CanyonDust", 1.7f, 2.5f},
    {"CanyonRockFall", 5.0f, 2.5f},
    {"z_blood", 0.0f, 0.8f}, // in front of the row, clear of the smokes
};
constexpr float SMOKE_DX = 4.0f, SMOKE_DZ = -2.5f;
constexpr float EMITTER_HEIGHT = 1.5f;

struct SampleParticlesGl : CanyonRoadFixture
{
    ShadowBufferOnly Passes;
    SRenderHooks Original;
    CParticleManager* Manager = nullptr;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenCanyon("particles drawn", WIDTH, HEIGHT));
        ASSERT_NO_FATAL_FAILURE(MakeShadowBuffer());
        Original = Render->GetHooks();
        SRenderHooks hooks = Original;
        hooks.Passes = &Passes;
        Render->SetHooks(hooks);
        Manager = GetParticleManager(World);
        ASSERT_NE(Manager, nullptr);
        CrtSrand(11);
    }
    void TearDown() override
    {
        if (Render)
        {
            Render->SetTexture(nullptr, 1, 0, 0);
            Render->SetHooks(Original);
        }
        if (Passes.Shadow)
            Passes.Shadow->Release();
        WorldPictureFixture::TearDown();
    }
    void MakeShadowBuffer()
    {
        ASSERT_EQ(Render->GetDevice()->CreateTexture(SHADOW_SIDE, SHADOW_SIDE, 1, 0,
                                                     plat::gfx::Format::A8R8G8B8, plat::gfx::Pool::Managed,
                                                     &Passes.Shadow),
                  plat::gfx::Result::Ok);
        plat::gfx::LockedRect rect;
        ASSERT_EQ(Passes.Shadow->LockRect(0, 0, rect, 0), plat::gfx::Result::Ok);
        for (uint32_t y = 0; y < SHADOW_SIDE; ++y)
        {
            uint32_t* row = reinterpret_cast<uint32_t*>(rect.Bits + y * rect.Pitch);
            for (uint32_t x = 0; x < SHADOW_SIDE; ++x)
                row[x] = x < SHADOW_SIDE / 2 ? 0xFF000000u : 0x00000000u;
        }
        Passes.Shadow->UnlockRect(0, 0);
    }

    // One frame as the kernel runs it, straight down on the road's first
    // point, after handing the particles their frame time.
    std::vector<uint32_t> Frame(const char* picture = nullptr)
    {
        LookDown();
        Seam.AdvanceParticles(FRAME);
        return WorldPictureFixture::Frame(CLEAR, picture);
    }
    bool Settle()
    {
        return SettleCells([this] { Frame(); }, 30);
    }
    // Two "Smoke" templates as the level makes them (the preset over a new
    // template, then its own shader kind), low on either half of the screen.
    void MakeSmokes(SParticleEmitter* (&smoke)[2])
    {
        for (int i = 0; i < 2; ++i)
        {
            smoke[i] = CreateParticleEmitter(Manager, "Smoke", "Graphics\\Effects\\Smoke4.dds");
            ASSERT_NE(smoke[i], nullptr);
            ASSERT_NE(smoke[i]->Settings->Texture, nullptr);
            InitSmokeEmitter(smoke[i]->Settings);
            smoke[i]->Settings->ShaderKind = PARTICLE_SHADER_SHADOWED;
            smoke[i]->Position[0] = Road.X + (i == 0 ? -SMOKE_DX : SMOKE_DX);
            smoke[i]->Position[1] = EMITTER_HEIGHT;
            smoke[i]->Position[2] = Road.Z + SMOKE_DZ;
            SetEmitterShootRate(smoke[i], 1.0f);
        }
    }
    // How the smokes changed the road: the one on the left half of the
    // screen, then the one on the right.
    void SeeSmokes(SParticleEmitter* const (&smoke)[2], const std::vector<uint32_t>& road,
                   const std::vector<uint32_t>& drawn, SChange& left, SChange& right) const
    {
        bool onLeft[2] = {};
        SChange seen[2];
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_GT(smoke[i]->Live, 20u);
            const std::pair<int, int> at =
                Screen(smoke[i]->Position[0], EMITTER_HEIGHT, smoke[i]->Position[2]);
            onLeft[i] = at.first < int(WIDTH) / 2;
            seen[i] = Compare(road, drawn, WIDTH, HEIGHT, at, 24);
            EXPECT_GT(seen[i].Changed, 50) << "smoke " << i;
        }
        ASSERT_NE(onLeft[0], onLeft[1]) << "one smoke on each half of the screen";
        left = onLeft[0] ? seen[0] : seen[1];
        right = onLeft[0] ? seen[1] : seen[0];
    }
};

} // namespace

TEST_F(SampleParticlesGl, TheSampleScriptAndTheShadowedSmokeAreDrawnOverCanyon01)
{
    ASSERT_TRUE(Settle()) << "the cells never settled";
    const std::vector<uint32_t> road = Frame("particles_canyon_road.png");

    ASSERT_EQ(LoadParticleScript("Scripts\\Particles\\TrackEffects.lua", Manager), 5u);
    for (const SPlacedEmitter& p : SCRIPT)
    {
        SParticleEmitter* e = FindParticleEmitterByName(Manager, p.Name);
        ASSERT_NE(e, nullptr) << p.Name;
        ASSERT_NE(e->Settings->Texture, nullptr) << p.Name;
        ASSERT_NE(e->Settings->Texture->Texture, nullptr) << p.Name;
        e->Position[0] = Road.X + p.Dx;
        e->Position[1] = EMITTER_HEIGHT;
        e->Position[2] = Road.Z + p.Dz;
        SetEmitterShootRate(e, 1.0f);
    }
    SParticleEmitter* smoke[2] = {};
    ASSERT_NO_FATAL_FAILURE(MakeSmokes(smoke));
    for (int f = 0; f < 44; ++f)
        Frame();
    const std::vector<uint32_t> drawn = Frame("particles_drawn.png");

    for (const SPlacedEmitter& p : SCRIPT)
    {
        SCOPED_TRACE(p.Name);
        SParticleEmitter* e = FindParticleEmitterByName(Manager, p.Name);
        EXPECT_GT(e->Live, 0u);
        const SChange c =
            Compare(road, drawn, WIDTH, HEIGHT, Screen(e->Position[0], EMITTER_HEIGHT, e->Position[2]), 18);
        EXPECT_GT(c.Changed, 8) << "drawn near its emitter";
    }

    // The smokes: the one on the shadowed half of the screen is darkened by
    // the shadow buffer, so it darkens the road where its twin lightens it.
    // (Halved, the smoke's grey is darker than the asphalt.)
    SChange shadowed, lit;
    ASSERT_NO_FATAL_FAILURE(SeeSmokes(smoke, road, drawn, shadowed, lit));
    EXPECT_GT(shadowed.Darker, 4 * shadowed.Brighter) << shadowed.Darker << " against " << shadowed.Brighter;
    EXPECT_GT(lit.Brighter, 4 * lit.Darker) << lit.Brighter << " against " << lit.Darker;
    EXPECT_LT(shadowed.Brighter * 2, lit.Brighter) << shadowed.Brighter << " against " << lit.Brighter;

    // The road between the script's emitters and the smokes, away from all of them, is left as it was.
    const SChange between = Compare(road, drawn, WIDTH, HEIGHT, Screen(Road.X, 0.0f, Road.Z - 2.5f), 4);
    EXPECT_EQ(between.Changed, 0);
}

TEST_F(SampleParticlesGl, WithoutAShadowBufferTheShadowedSmokeIsNotDarkened)
{
    // A post-processing stage without a shadow buffer to read.
    static ShadowBufferOnly none; // outlives the test body: the hooks point at it until TearDown
    SRenderHooks hooks = Original;
    hooks.Passes = &none;
    Render->SetHooks(hooks);
    ASSERT_EQ(Render->GetShadowBufferTexture(), nullptr);
    ASSERT_TRUE(Settle()) << "the cells never settled";
    const std::vector<uint32_t> road = Frame();
    SParticleEmitter* smoke[2] = {};
    ASSERT_NO_FATAL_FAILURE(MakeSmokes(smoke));
    for (int f = 0; f < 44; ++f)
        Frame();
    const std::vector<uint32_t> drawn = Frame("particles_smoke_unshadowed.png");
    SChange left, right;
    ASSERT_NO_FATAL_FAILURE(SeeSmokes(smoke, road, drawn, left, right));
    for (const SChange* c : {&left, &right})
        EXPECT_GT(c->Brighter, 4 * c->Darker) << c->Brighter << " against " << c->Darker;
}
