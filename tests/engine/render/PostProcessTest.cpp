// Post-processing and the render targets on the null device: the
// parameters' clamps, the target table, the frame's composite steps as the
// device sees them, and a screenshot's way over two frames.
#include "engine/render/PostProcess.h"
#include "NullRenderFixture.h"
#include "engine/render/RenderView.h"

#include <cmath>
#include <string>

using Lines = std::vector<std::string>;
using namespace VELMOR;

namespace
{
// Opens a 1280 x 720 window on the null device and empties the call log, so that a test's first
// Take holds just the calls the test caused itself.
struct PostProcess : NullRenderFixture
{
    void SetUp() override
    {
        NullRenderFixture::SetUp();
        ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
        Take();
    }
    CPostProcess& Post() { return Render->GetPostProcess(); }
    // One frame as the kernel runs it around the views: clear, then the swap preparation.
    Lines Frame()
    {
        // The clear comes first because it saves the back buffer and puts the scene target in its
        // place; PrepareForSwap then composites and gives the saved one back. Take returns the
        // frame's log and leaves it empty for the next frame.
        Render->ClearBackBuffer(0xFF102030, true, true);
        EXPECT_TRUE(Render->PrepareForSwap());
        return Take();
    }
    static bool Has(const Lines& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The first line after the first one that starts with after, starting with prefix.
    static std::string FirstAfter(const Lines& lines, const std::string& after, const std::string& prefix)
    {
        auto i = std::find_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.rfind(after, 0) == 0; });
        // The search begins on the marker line itself, so a prefix that also fits the marker would
        // return the marker.
        for (; i != lines.end(); ++i)
            if (i->rfind(prefix, 0) == 0)
                return *i;
        return {};
    }
};
} // namespace

TEST_F(PostProcess, ParametersKeepTheirClamps)
{
    struct Case
    {
        float Deviation, Stored;
    };
    // The deviation has a floor of 0.01: 0 and -3 are both stored as 0.01, while 0.01 and 0.5 pass
    // unchanged. The blur weights divide by the deviation, so 0 would divide by zero and a
    // negative one would make the weights grow away from the centre.
    for (const Case c : {Case{0.0f, 0.01f}, Case{0.01f, 0.01f}, Case{0.5f, 0.5f}, Case{-3.0f, 0.01f}})
    {
        Render->SetBloomParams(c.Deviation, 0.4f, 1.0f, 1.0f, 1.0f);
        EXPECT_FLOAT_EQ(Post().GetParams().BloomDeviation, c.Stored) << c.Deviation;
    }
    float q1 = 0, q2 = 0, opacity = 0;
    // An opacity of 0 is read back as 0.6, whereas the 0.3 further down comes back as given.
    Render->SetShadowQuadParams(2.0f, 3.0f, 0.0f);
    Render->GetShadowQuadParams(q1, q2, &opacity);
    EXPECT_EQ(q1, 2.0f);
    EXPECT_EQ(q2, 3.0f);
    EXPECT_FLOAT_EQ(opacity, 0.6f);
    Render->SetShadowQuadParams(1.0f, 0.0f, 0.3f);
    Render->GetShadowQuadParams(q1, q2, nullptr);
    Render->GetShadowQuadParams(q1, q2, &opacity);
    EXPECT_FLOAT_EQ(opacity, 0.3f);

    float t0, t1, m1, m2;
    Render->SetTintParams(0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
    Render->GetTintParams(t0, t1, m1, m2);
    EXPECT_EQ((std::vector<float>{t0, t1, m1, m2}), (std::vector<float>{0.1f, 0.2f, 0.4f, 0.5f}));
    const float vector[3] = {1, 2, 3};
    float outVector[3], outFloats[2];
    Render->SetEnvironmentParams(vector, 4, 5);
    Render->GetEnvironmentParams(outVector, outFloats);
    EXPECT_EQ((std::vector<float>{outVector[0], outVector[1], outVector[2], outFloats[0], outFloats[1]}),
              (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST_F(PostProcess, WeightsOfTheDownSampleAndTheBlur)
{
    float w[4];
    // With spread 1 the three weights are equal at 1/16; with spread 0 the first is 1/4 and the
    // others vanish. The fourth float has to be written too, since w starts uninitialised.
    CPostProcess::DownSampleWeights(1.0f, w);
    EXPECT_EQ((std::vector<float>{w[0], w[1], w[2], w[3]}),
              (std::vector<float>{0.0625f, 0.0625f, 0.0625f, 0}));
    CPostProcess::DownSampleWeights(0.0f, w);
    EXPECT_EQ((std::vector<float>{w[0], w[1], w[2], w[3]}), (std::vector<float>{0.25f, 0, 0, 0}));

    float b[8];
    // b holds one half of a symmetric kernel, from its outer end to its centre: entry k lies 6 - k
    // steps out, so b[6] is the peak.
    CPostProcess::BlurWeights(6.0f, 1.0f, b);
    float sum = 0;
    // The six off-centre terms count twice, once for each side, and the centre adds exp(0) = 1.
    // Dividing by 1 + 2 * sum makes the full thirteen-tap kernel add up to 1, so the blur keeps
    // the brightness.
    for (int k = 0; k < 6; ++k)
        sum += std::exp(-float((6 - k) * (6 - k)) / 6.0f);
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(b[k], std::exp(-float((6 - k) * (6 - k)) / 6.0f) / (1 + 2 * sum), 1e-7f) << k;
    EXPECT_EQ(b[7], 0.0f);

    // The frame loads them: spread 1, then spread 0.
    EXPECT_EQ(FirstAfter(Frame(), "BeginEvent PrepareForSwap", "SetPixelShaderConstantF 11"),
              "SetPixelShaderConstantF 11 1 [0.0625 0.0625 0.0625 0]");
    Render->SetBloomParams(6.0f, 0.4f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(FirstAfter(Frame(), "BeginEvent PrepareForSwap", "SetPixelShaderConstantF 11"),
              "SetPixelShaderConstantF 11 1 [0.25 0 0 0]");
}

TEST_F(PostProcess, TargetsOfTheTableAndTheirSizes)
{
    struct Case
    {
        uint32_t Index, Width, Height;
    };
    const Case cases[] = {{0, 320, 180},  {1, 320, 180},  {2, 1280, 720}, {3, 640, 360}, {4, 320, 180},
                          {5, 1280, 720}, {6, 1280, 720}, {7, 1280, 720}, {8, 640, 360}, {9, 256, 144},
                          {10, 256, 144}, {11, 256, 144}, {12, 640, 360}, {13, 640, 360}};
    for (const Case& c : cases)
    {
        plat::gfx::Texture* t = Render->GetTargetTexture(c.Index);
        ASSERT_NE(t, nullptr) << c.Index;
        plat::gfx::SurfaceDesc d;
        ASSERT_EQ(t->GetLevelDesc(0, d), plat::gfx::Result::Ok);
        EXPECT_EQ(d.Width, c.Width) << c.Index;
        EXPECT_EQ(d.Height, c.Height) << c.Index;
        EXPECT_TRUE(t->GetUsage() & plat::gfx::USAGE_RENDER_TARGET);
    }
    // The ping-pong slots stay empty; past the table is null, not a read beyond it.
    for (uint32_t i : {14u, 15u, 16u, 1000u})
        EXPECT_EQ(Render->GetTargetTexture(i), nullptr) << i;
    EXPECT_EQ(Render->GetSlotTexture(9), nullptr);
    // As a signed number this index is -1, which a signed comparison with an upper limit would let
    // through.
    EXPECT_EQ(Render->GetSlotTexture(0xFFFFFFFF), nullptr);
    EXPECT_EQ(Render->GetSceneTexture(), Render->GetTargetTexture(5));
    EXPECT_EQ(Render->GetBackBufferCopyTexture(), Render->GetTargetTexture(7));
    EXPECT_EQ(Render->GetShadowBufferTexture(), Render->GetTargetTexture(2));
    EXPECT_EQ(Render->GetBlurredShadowTexture(), Render->GetTargetTexture(3));
    Render->SetHighQualityEffects(0);
    EXPECT_FALSE(Render->GetHighQualityEffects());
    EXPECT_EQ(Render->GetBlurredShadowTexture(), Render->GetTargetTexture(4));
    EXPECT_EQ(Render->GetScreenShotTexture(2), Render->GetTargetTexture(11));
    // Screenshot n lies in slot 9 + n. Number 3 would be slot 12, which exists but is no
    // screenshot target, so the limit has to be the number of screenshots and not the table's end.
    EXPECT_EQ(Render->GetScreenShotTexture(3), nullptr);
    ASSERT_NE(Render->GetGlowTexture(), nullptr);
    ASSERT_NE(Render->GetGlowBlurTexture(), nullptr);

    EXPECT_EQ(Render->GetAuxTargetSize(), 0u);
    Render->CreateAuxTarget();
    EXPECT_EQ(Render->GetAuxTargetSize(), 128u);
    EXPECT_NE(Post().GetAuxTexture(), nullptr);

    // The ping-pong operations only flip their index.
    Render->SwapPingPongTarget(true);
    EXPECT_EQ(Post().GetPingPongIndex(), 1);
    Render->BlendPingPong(0, 0, 1);
    EXPECT_EQ(Post().GetPingPongIndex(), 0);
}

TEST_F(PostProcess, EveryFrameGoesThroughTheCompositeUntilItIsTurnedOff)
{
    EXPECT_TRUE(Render->IsPostProcessEnabled());
    Render->ClearBackBuffer(0xFF102030, true, true);
    Lines clear = Take();
    // The scene target replaces the back buffer, cleared with the frame's colour.
    EXPECT_TRUE(Has(clear, "SetRenderTarget 0 1280x720"));
    EXPECT_TRUE(Has(clear, "Clear 7 0xFF102030 1 0"));
    EXPECT_TRUE(Render->GetPostProcess().HasSavedRenderTarget());
    EXPECT_TRUE(Render->PrepareForSwap());
    // Take keeps the lines that start with one of these prefixes, in their order. What remains is
    // the event, five pairs of target and draw, and a last target without a draw, which puts the
    // back buffer back.
    const Lines swap = Take({"BeginEvent PrepareForSwap", "SetRenderTarget", "DrawPrimitiveUP"});
    const Lines expected = {"BeginEvent PrepareForSwap",
                            "SetRenderTarget 0 640x360", // down-sample into the bloom
                            "DrawPrimitiveUP TriangleList 2 stride=24",
                            "SetRenderTarget 0 640x360", // two blur passes
                            "DrawPrimitiveUP TriangleList 2 stride=24",
                            "SetRenderTarget 0 640x360",
                            "DrawPrimitiveUP TriangleList 2 stride=24",
                            "SetRenderTarget 0 1280x720", // the combine
                            "DrawPrimitiveUP TriangleList 2 stride=24",
                            "SetRenderTarget 0 1280x720", // the final copy into the back buffer
                            "DrawPrimitiveUP TriangleList 2 stride=24",
                            "SetRenderTarget 0 1280x720"}; // restored
    EXPECT_EQ(swap, expected);
    EXPECT_FALSE(Render->GetPostProcess().HasSavedRenderTarget());

    Render->SetPostProcessEnabled(false);
    EXPECT_FALSE(Render->IsPostProcessEnabled());
    const Lines off = Frame();
    // The scene target and the back buffer have the same size, so this text would show a switch to
    // either. With post-processing off the clear goes to the target already bound.
    EXPECT_FALSE(Has(off, "SetRenderTarget 0 1280x720"));
    EXPECT_TRUE(Has(off, "Clear 7 0xFF102030 1 0"));
    EXPECT_EQ(Filter(off, {"DrawPrimitiveUP"}), Lines{});
}

TEST_F(PostProcess, AScreenShotIsRequestedStagedAndScaledOverTwoFrames)
{
    Render->RequestScreenShot(3); // no such screenshot
    EXPECT_FALSE(Post().IsScreenShotRequested());
    Frame();

    Render->RequestScreenShot(1);
    EXPECT_TRUE(Post().IsScreenShotRequested());
    const Lines first = Frame();
    EXPECT_TRUE(Has(first, "BeginEvent ScreenShot"));
    EXPECT_FALSE(Has(first, "BeginEvent ScaleScreenShot"));
    // The request outlives the first frame because the scaling is still to come; the second frame
    // does it and then clears both flags.
    EXPECT_TRUE(Post().IsScreenShotRequested());
    EXPECT_TRUE(Post().IsScreenShotStaged());

    const Lines second = Frame();
    EXPECT_TRUE(Has(second, "BeginEvent ScaleScreenShot"));
    EXPECT_FALSE(Has(second, "BeginEvent ScreenShot"));
    EXPECT_FALSE(Post().IsScreenShotRequested());
    EXPECT_FALSE(Post().IsScreenShotStaged());
    // The scaling draws the staged half-size composite into the 256 x 144 target
    // through the 2 x filter, and the frame still ends with its copy into the
    // saved back buffer, which is given back once, after it.
    const Lines targets = Filter(second, {"SetRenderTarget", "BeginEvent ScaleScreenShot"});
    const auto scale = std::find(targets.begin(), targets.end(), "BeginEvent ScaleScreenShot");
    ASSERT_NE(scale, targets.end());
    EXPECT_EQ(*(scale + 1), "SetRenderTarget 0 256x144");
    EXPECT_EQ(targets.back(), "SetRenderTarget 0 1280x720");
    EXPECT_FALSE(Post().HasSavedRenderTarget());
    // These are the spread 0 weights, while the bloom's down-sample loads 0.0625 under the default
    // spread. Finding 0.25 first after the event shows that the scaling loads its own.
    EXPECT_EQ(FirstAfter(second, "BeginEvent ScaleScreenShot", "SetPixelShaderConstantF 11"),
              "SetPixelShaderConstantF 11 1 [0.25 0 0 0]");

    // Nothing more happens without a new request.
    const Lines third = Frame();
    EXPECT_FALSE(Has(third, "BeginEvent ScreenShot"));
    EXPECT_FALSE(Has(third, "BeginEvent ScaleScreenShot"));
}

TEST_F(PostProcess, EqualEndsOfADepthRangePutNoInfinityIntoTheCombine)
{
    const float values[4] = {0, 0, 0, 1};
    // Range A has equal ends, so its length of 0 must not be divided by; range B has length 1 as a
    // contrast. The last two values of c4 fit B, 1 / (3 - 2) = 1 and its start 2, and the first
    // two stay finite.
    Render->SetDepthRangeA(1.0f, 1.0f, values);
    Render->SetDepthRangeB(2.0f, 3.0f);
    Frame();
    const float* c4 = Dev().GetPixelConstant(4);
    EXPECT_EQ((std::vector<float>{c4[0], c4[1], c4[2], c4[3]}), (std::vector<float>{0.5f, 0.0f, 1.0f, 2.0f}));
    Render->SetDepthRangeB(2.0f, 2.0f);
    Frame();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::isfinite(Dev().GetPixelConstant(4)[i])) << i;
}

TEST_F(PostProcess, TheCombineTakesItsConstantsFromTheSetters)
{
    Render->SetTintParams(0.5f, 1.5f, 0.05f, 0.25f, 1.0f);
    Render->SetBloomParams(6.0f, 0.4f, 1.0f, 0.7f, 0.8f);
    Render->SetGradeGain(0.6f, 0.5f, 0.4f);
    Render->SetGrainParams(0, 4, 0.3f, 2.0f);
    Render->SetPostColor(0.1f, 0.2f, 0.3f, 0.4f);
    Frame();
    auto reg = [&](uint32_t r)
    {
        const float* c = Dev().GetPixelConstant(r);
        return std::vector<float>{c[0], c[1], c[2], c[3]};
    };
    // The fourth places of c21, c13 and c14 carry bloom arguments, 0.4, 0.7 and 0.8; the first
    // three places of each belong to the tint.
    EXPECT_EQ(reg(21), (std::vector<float>{0.5f, 1.5f, 0.05f, 0.4f}));
    // c13 is the tint triple moved by 0.25 towards 0, 1, 0: 0.5 * 0.75 = 0.375, 1.5 * 0.75 + 0.25
    // = 1.375 and 0.05 * 0.75 = 0.0375. c14 is moved by 1.0 and so arrives at 0, 1, 0.
    EXPECT_EQ(reg(13), (std::vector<float>{0.375f, 1.375f, 0.0375f, 0.7f}));
    EXPECT_EQ(reg(14), (std::vector<float>{0.0f, 1.0f, 0.0f, 0.8f}));
    EXPECT_EQ(reg(9)[0], 1.2f);
    EXPECT_EQ(reg(9)[2], 0.8f);
    EXPECT_EQ(reg(30), (std::vector<float>{0.3f, 0, 0, 2.0f}));
    EXPECT_EQ(reg(31), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(reg(29), (std::vector<float>{1, 1, 1, 0}));
    EXPECT_EQ(reg(28), (std::vector<float>{0, 0, 0, 1}));
}

TEST_F(PostProcess, ACopyWithNeitherTargetNorSourceLeavesTheSceneAlone)
{
    STextureCopy band;
    band.CentreY = 0.9f;
    band.HalfHeight = 0.1f;
    Post().DrawTextureToTarget(band);
    const Lines lines =
        Take({"BeginScene", "EndScene", "SetRenderTarget", "SetPixelShaderConstantF 23", "DrawPrimitiveUP"});
    // Black, over the colour constant every screen pass sets.
    EXPECT_EQ(lines,
              (Lines{"SetPixelShaderConstantF 23 1 [0.25098 0.25098 0.25098 1]",
                     "SetPixelShaderConstantF 23 1 [0 0 0 1]", "DrawPrimitiveUP TriangleList 2 stride=24"}));
}

TEST_F(PostProcess, AResetGivesEveryTargetBackAndMakesThemAgain)
{
    Render->ClearBackBuffer(0, true, true); // a saved back buffer and depth surface
    Render->CreateAuxTarget();
    // The next cooperative level query answers DeviceNotReset, which sends CreateDisplay down its
    // reset path.
    Dev().CooperativeLevel.Queue.assign({plat::gfx::Result::DeviceNotReset});
    ASSERT_TRUE(Render->CreateDisplay(0, 0, 0, 0, false, false));
    // The aux target is dropped by the reset and waits for another CreateAuxTarget, whereas the
    // table's targets are made again at once.
    EXPECT_EQ(Render->GetAuxTargetSize(), 0u);
    EXPECT_NE(Render->GetTargetTexture(5), nullptr);
    // The display's first clear saved the new back buffer; the frames go on through the new targets.
    EXPECT_EQ(Filter(Frame(), {"DrawPrimitiveUP"}).size(), 5u);
}

TEST_F(PostProcess, OnAWideScreenTheCompositeIsLetterboxedBetweenBlackBands)
{
    // 1280 x 720 shown full screen on 2560 x 1080: 1920 columns from x 320 to 2239.
    Sys->ScreenWidth = 2560;
    Sys->ScreenHeight = 1080;
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, true, false));
    Take();
    Frame();
    const STextureCopy& copy = Post().GetFinalCopy();
    EXPECT_EQ(copy.Source, Render->GetTargetTexture(5 + 1));
    EXPECT_EQ(copy.CentreX, 0.0f);
    // At the picture's scale of 720 lines the screen is 720 * 2560 / 1080 = 1706.7 columns wide,
    // rounded to 1707, and the picture fills 1280 of them.
    EXPECT_FLOAT_EQ(copy.HalfWidth, 1280.0f / 1707.0f);
    EXPECT_EQ(copy.HalfHeight, 1.0f);
    // Clip coordinates run from -1 to 1, so (1 + x) / 2 times the width gives the column. The
    // rounded 1707 yields about 320.2 and 2239.8, hence the tolerance of one pixel.
    const float left = (1.0f - copy.HalfWidth) * 0.5f * 2560.0f;
    const float right = (1.0f + copy.HalfWidth) * 0.5f * 2560.0f;
    EXPECT_NEAR(left, 320.0f, 1.0f);
    EXPECT_NEAR(right, 2240.0f, 1.0f);
    // The present's bands: two black quads, one each side.
    EXPECT_TRUE(Render->SwapBuffer());
    const Lines swap = Take();
    EXPECT_EQ(Filter(swap, {"DrawPrimitiveUP", "Present"}),
              (Lines{"DrawPrimitiveUP TriangleList 2 stride=24", "DrawPrimitiveUP TriangleList 2 stride=24",
                     "Present -> Ok"}));
    EXPECT_EQ(Filter(swap, {"SetPixelShaderConstantF 23 1 [0 0 0 1]"}).size(), 2u);
}
