// The frame's composite on the GL device, read back and saved as pictures:
// the identity setting leaves the scene as it is, the default bloom glows
// around a bright square and leaves black black, the blur follows its
// weights and a screenshot keeps the scene's quadrants.
#include "engine/render/PostProcess.h"
#include "support/GlRender.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace VELMOR;

namespace
{
constexpr uint32_t W = 1280, H = 720;

struct PostProcessGl : testing::Test
{
    zvtest::GlRender Gl;
    CRenderPC* Render = nullptr;

    void SetUp() override
    {
        Gl.Open("post-processing test", W, H, true);
        Render = Gl.Render.get();
        ASSERT_NE(Render, nullptr);
        ASSERT_TRUE(Render->IsPostProcessEnabled());
    }
    void TearDown() override { Gl.Close(); }

    // A rectangle of colour into the current target, through the viewport's clear.
    void Fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t argb)
    {
        plat::gfx::Device* d = Render->GetDevice();
        const plat::gfx::Viewport full = d->GetViewport();
        d->SetViewport(plat::gfx::Viewport{x, y, w, h, 0.0f, 1.0f});
        d->Clear(plat::gfx::CLEAR_TARGET, argb, 1.0f, 0);
        d->SetViewport(full);
    }
    // One frame: the clear into the scene target, the scene, the composite into the back buffer.
    std::vector<uint32_t> Frame(const std::function<void()>& scene, const char* png)
    {
        Render->ClearBackBuffer(0xFF000000, true, true);
        scene();
        EXPECT_TRUE(Render->PrepareForSwap());
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels = Gl.Read(w, h);
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        zvtest::GlRender::SavePng(png, pixels, w, h);
        EXPECT_TRUE(Render->SwapBuffer());
        return pixels;
    }
    void Identity() { zvtest::IdentityComposite(*Render); }
    static uint32_t Red(const std::vector<uint32_t>& p, uint32_t x, uint32_t y)
    {
        return (p[y * W + x] >> 16) & 0xFF;
    }
};

// The square's pixels: 16 x 16 at (632, 352).
constexpr uint32_t SX = 632, SY = 352, SS = 16;

bool InSquare(uint32_t x, uint32_t y)
{
    return x >= SX && x < SX + SS && y >= SY && y < SY + SS;
}
} // namespace

TEST_F(PostProcessGl, TheIdentitySettingLeavesTheSceneAsItIs)
{
    Identity();
    // The second frame starts from the first's end; the stale colour left in
    // the back buffer before its clear does not show. Its scene leaves a depth
    // bias behind, as the debug lines do: the screen quads are not clipped.
    Frame([&] { Fill(0, 0, W, H, 0xFF808080); }, "post_identity_first.png");
    Render->GetDevice()->Clear(plat::gfx::CLEAR_TARGET, 0xFFC02010, 1.0f, 0);
    const auto pixels = Frame(
        [&]
        {
            Fill(SX, SY, SS, SS, 0xFFFFFFFF);
            Render->SetDepthBias(10);
        },
        "post_identity.png");
    size_t wrong = 0;
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
        {
            const uint32_t want = InSquare(x, y) ? 0xFFFFFF : 0;
            const uint32_t got = pixels[y * W + x] & 0xFFFFFF;
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 1)
                {
                    if (wrong++ < 5)
                        ADD_FAILURE() << x << "," << y << " " << std::hex << got;
                    break;
                }
        }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(PostProcessGl, TheDefaultBloomGlowsAroundABrightSquareAndBlackStaysBlack)
{
    const auto pixels = Frame([&] { Fill(SX, SY, SS, SS, 0xFFFFFFFF); }, "post_bloom.png");
    // Beside the square, 4 pixels out on each side, against 40 out.
    const uint32_t cx = SX + SS / 2, cy = SY + SS / 2;
    const uint32_t nearLeft = Red(pixels, SX - 4, cy), nearRight = Red(pixels, SX + SS - 1 + 4, cy);
    const uint32_t nearUp = Red(pixels, cx, SY - 4), nearDown = Red(pixels, cx, SY + SS - 1 + 4);
    const uint32_t farLeft = Red(pixels, SX - 40, cy), farRight = Red(pixels, SX + SS - 1 + 40, cy);
    EXPECT_GT(nearLeft, farLeft);
    EXPECT_GT(nearRight, farRight);
    EXPECT_GT(nearUp, Red(pixels, cx, SY - 40));
    EXPECT_GT(nearDown, Red(pixels, cx, SY + SS - 1 + 40));
    EXPECT_GT(nearLeft, 0u);
    // The glow is the same on opposite sides.
    EXPECT_LE(std::abs(int(nearLeft) - int(nearRight)), 2);
    EXPECT_LE(std::abs(int(nearUp) - int(nearDown)), 2);
    EXPECT_GT(Red(pixels, cx, cy), 200u);
    // Far from the square the picture stays black.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {W - 1, 0u}, {0u, H - 1}, {W - 1, H - 1}, {100u, 360u}})
        EXPECT_EQ(pixels[y * W + x] & 0xFFFFFF, 0u) << x << "," << y;
}

TEST_F(PostProcessGl, AnAllBlackSceneStaysBlackUnderEverySetting)
{
    Render->SetBloomParams(0.5f, 5.0f, 3.0f, 4.0f, 4.0f);
    Render->SetTintParams(2.0f, 3.0f, 1.0f, 0.5f, 0.0f);
    Render->SetGradeParams(2, 2, 2, 0.5f);
    Render->SetGradeGain(2, 2, 2);
    Render->SetGrainParams(0, 4, 1, 3);
    const auto pixels = Frame([] {}, "post_black.png");
    size_t lit = 0;
    for (uint32_t p : pixels)
        lit += (p & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 0u);
}

TEST_F(PostProcessGl, AScreenShotKeepsTheScenesQuadrantsAndTheFrameThatScalesItLooksLikeItsNeighbours)
{
    Identity();
    const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    auto quadrants = [&]
    {
        Fill(0, 0, W / 2, H / 2, colours[0]);
        Fill(W / 2, 0, W / 2, H / 2, colours[1]);
        Fill(0, H / 2, W / 2, H / 2, colours[2]);
        Fill(W / 2, H / 2, W / 2, H / 2, colours[3]);
    };
    const auto before = Frame(quadrants, "post_shot_before.png");
    Render->RequestScreenShot(2);
    const auto staging = Frame(quadrants, "post_shot_staging.png");
    // The scaling frame: the screenshot is drawn over the whole back buffer before its present.
    Render->ClearBackBuffer(0xFF000000, true, true);
    quadrants();
    ASSERT_TRUE(Render->PrepareForSwap());
    uint32_t w = 0, h = 0;
    const auto scaling = Gl.Read(w, h);
    zvtest::GlRender::SavePng("post_shot_scaling.png", scaling, w, h);
    EXPECT_EQ(scaling, before);
    EXPECT_EQ(staging, before);
    ASSERT_NE(Render->GetScreenShotTexture(2), nullptr);
    STextureCopy shot;
    shot.Source = Render->GetScreenShotTexture(2);
    Render->GetPostProcess().DrawTextureToTarget(shot);
    const auto shown = Gl.Read(w, h);
    zvtest::GlRender::SavePng("post_shot.png", shown, w, h);
    const uint32_t centres[4][2] = {
        {W / 4, H / 4}, {3 * W / 4, H / 4}, {W / 4, 3 * H / 4}, {3 * W / 4, 3 * H / 4}};
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(shown[centres[q][1] * W + centres[q][0]] & 0xFFFFFF, colours[q] & 0xFFFFFF) << q;
    EXPECT_TRUE(Render->SwapBuffer());
}

namespace
{
// A row of a target sampled at a texel coordinate (texel j's centre at j),
// linearly between neighbours and clamped at the ends, as the device filters.
float Linear(const std::vector<float>& row, float x)
{
    const float f = x - std::floor(x);
    auto at = [&](int i) { return row[size_t(std::clamp(i, 0, int(row.size()) - 1))]; };
    const int i = int(std::floor(x));
    return at(i) * (1.0f - f) + at(i + 1) * f;
}
float Byte(float v)
{
    return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
}
} // namespace

TEST_F(PostProcessGl, TheBlurOfAWhiteLineFollowsItsWeights)
{
    constexpr uint32_t LINE = 640;
    Render->ClearBackBuffer(0xFF000000, true, true);
    Fill(LINE, 0, 1, H, 0xFFFFFFFF);
    CPostProcess& post = Render->GetPostProcess();
    plat::gfx::Texture* final = Render->GetGlowBlurTexture(); // a quarter-size target
    post.BlurTexture(Render->GetSceneTexture(), 2, 1.0f, final, 0, nullptr);
    // The result 1:1 into the top left quarter of the back buffer.
    Render->RestoreRenderTarget();
    STextureCopy copy;
    copy.Source = final;
    copy.CentreX = -0.75f, copy.CentreY = 0.75f;
    copy.HalfWidth = 0.25f, copy.HalfHeight = 0.25f;
    post.DrawTextureToTarget(copy);
    uint32_t w = 0, h = 0;
    const auto pixels = Gl.Read(w, h);
    zvtest::GlRender::SavePng("post_blur.png", pixels, w, h);

    // The same steps on one row: the down-sample (taps one and three texels
    // each side, weighing 0.6 and 0.4 in all), then the 13 taps of the
    // weights half a quarter-size texel apart; the second pass, down the
    // columns, keeps a row that is the same in every column.
    std::vector<float> scene(W, 0.0f);
    scene[LINE] = 1.0f;
    std::vector<float> down(W / 4), blurred(W / 4);
    for (uint32_t i = 0; i < W / 4; ++i)
    {
        const float c = 4.0f * float(i) + 1.5f;
        down[i] = Byte(0.3f * (Linear(scene, c + 1) + Linear(scene, c - 1)) +
                       0.2f * (Linear(scene, c + 3) + Linear(scene, c - 3)));
    }
    float weights[8];
    CPostProcess::BlurWeights(20.0f, 1.0f, weights);
    for (uint32_t i = 0; i < W / 4; ++i)
    {
        float sum = weights[6] * down[i];
        for (int k = 0; k < 6; ++k)
        {
            const float o = float(6 - k) * 0.5f;
            sum += weights[k] * (Linear(down, float(i) + o) + Linear(down, float(i) - o));
        }
        blurred[i] = Byte(sum);
    }
    int worst = 0;
    uint32_t lit = 0;
    for (uint32_t i = 0; i < W / 4; ++i)
    {
        const int got = int((pixels[90 * W + i] >> 16) & 0xFF);
        const int want = int(std::lround(blurred[i] * 255.0f));
        worst = std::max(worst, std::abs(got - want));
        lit += got > 0;
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(lit, 4u) << "the line spreads";
    EXPECT_GT((pixels[90 * W + 160] >> 16) & 0xFF, (pixels[90 * W + 166] >> 16) & 0xFF);
}
