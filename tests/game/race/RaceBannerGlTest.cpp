// The intro banner on the GL device at 1280 x 720, read back and saved as a
// PNG in the test's output folder: the race-type box, and the racing line
// traced white at its head and orange behind it.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "RacePresentationFixture.h"
#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeSprite.h"
#include "game/data/InterfaceFonts.h"
#include "game/level/TrackRecords.h"
#include "platform/gfx/Device.h"
#include "support/GlDevice.h"
#include "support/GlHge.h"
#include "support/GlRender.h"
#include "support/TestSupport.h"

namespace gfx = plat::gfx;

namespace
{

constexpr uint32_t W = 1280, H = 720;
constexpr int32_t LAP = 1000;
constexpr float RADIUS = 1000.0f / 6.2831853f;
constexpr uint32_t BACKGROUND = 0xFF102040;

class RaceBannerGl : public zvtest::RacePresentation, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("banner", W, H);
        if (HasFailure())
            return;
        RacePresentation::SetUp();
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        Font = std::make_unique<HGE_Font>("Graphics\\Interface\\lizzy.fnt");
        g_InterfaceFonts[FONT_LIZZY] = Font.get();

        // The race-type box: a plain white picture of 300 by 100.
        Box = Hge->Texture_Create(64, 64);
        uint32_t* texels = Hge->Texture_Lock(Box, false);
        ASSERT_NE(texels, nullptr);
        for (int i = 0; i < 64 * 64; ++i)
            texels[i] = 0xFFFFFFFFu;
        Hge->Texture_Unlock(Box);
        Race->IntroSprites[1] = new HGE_Sprite(Box, 0.0f, 0.0f, 300.0f, 100.0f);

        Race->IntroBannerShown = 1;
        Race->IntroCameraHeight = 280.0f;
        Race->Level.ClosedLoop = 1;
        std::strcpy(Race->Level.CityName, "Harbourton");
        std::strcpy(Race->RaceName, "Docklands");
        // A round lap of 1000 m about (0, 500), seen from 280 above its middle.
        CLevel& level = Race->Level;
        level.RacingLineLength = float(LAP);
        level.RacingLineSamples = new SRacingLineSample[LAP]{};
        for (int32_t i = 0; i < LAP; ++i)
        {
            const float a = 6.2831853f * float(i) / float(LAP);
            SRacingLineSample& s = level.RacingLineSamples[i];
            s.Position[0] = RADIUS * std::sin(a);
            s.Position[2] = 500.0f + RADIUS * std::cos(a);
            s.Side[0] = std::sin(a);
            s.Side[2] = std::cos(a);
        }
        LookDownFrom(280.0f, 500.0f);
    }
    void TearDown() override
    {
        if (Race)
        {
            delete Race->IntroSprites[1];
            Race->IntroSprites[1] = nullptr;
        }
        if (Box)
            Hge->Texture_Free(Box);
        g_InterfaceFonts[FONT_LIZZY] = nullptr;
        Font.reset();
        if (Race)
            RacePresentation::TearDown();
        Chdir.reset();
        CloseStage();
    }

    void Frame(float t, const char* png)
    {
        Race->IntroBannerTimer = t;
        StageFrame(BACKGROUND, png,
                   [&]
                   {
                       Hge->Gfx_BeginScene(0, -1.0f);
                       Race->DrawRaceTypeBanner();
                       Hge->Gfx_EndScene();
                   });
    }
    // The colour on the trace's middle at sample i.
    uint32_t TraceAt(int32_t i) const
    {
        const float* p = Race->Level.RacingLineSamples[i].Position;
        float x = 0.0f, y = 0.0f;
        EXPECT_TRUE(VELMOR::ProjectToScreen(View, p[0], p[1], p[2], x, y));
        return Pixels[size_t(y) * W + size_t(x)] & 0xFFFFFFu;
    }

    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<HGE_Font> Font;
    HTEXTURE Box = 0;
};

TEST_F(RaceBannerGl, TheBoxAndTheTraceWhiteAtItsHeadOrangeBehind)
{
    // At 1.0 s two thirds of the lap are traced and the box's flash is over.
    Frame(1.0f, "banner_trace.png");
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(zvtest::ColourWithin(At(1150.0f, 200.0f), 0xFFFFFF, 8)) << "inside the box";
    EXPECT_TRUE(zvtest::ColourWithin(At(1000.0f, 170.0f), BACKGROUND & 0xFFFFFF, 8)) << "left of the box";
    // The head (sample 666) white; 400 samples behind it orange.
    const uint32_t head = TraceAt(655);
    EXPECT_EQ(head >> 16, 0xFFu);
    EXPECT_GE((head >> 8) & 0xFF, 0xF0u);
    EXPECT_GE(head & 0xFF, 0xE0u);
    for (int32_t i : {20, 100, 200})
        EXPECT_TRUE(zvtest::ColourWithin(TraceAt(i), 0xFF5600, 4)) << i;
    // Not yet traced.
    EXPECT_TRUE(zvtest::ColourWithin(TraceAt(800), BACKGROUND & 0xFFFFFF, 8));
}

} // namespace
