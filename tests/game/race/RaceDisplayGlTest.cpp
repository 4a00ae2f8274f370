// The race's head-up display on the GL device at 1280 x 720: the loading
// picture, and a standard race's frame drawn with the sample HUD atlases and
// fonts, read back, saved as PNGs in the test's output folder and checked
// where each panel stands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "StandingsFixture.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/Hge2DSeam.h"
#include "engine/render/HgeFont.h"
#include "game/data/InterfaceFonts.h"
#include "game/race/RaceLoading.h"
#include "platform/gfx/Device.h"
#include "support/GlDevice.h"
#include "support/GlHge.h"
#include "support/GlRender.h"
#include "support/TestSupport.h"

namespace gfx = plat::gfx;

namespace
{

constexpr uint32_t W = 1280, H = 720;
constexpr int32_t LAP = 628; // samples of the map's ring, one a metre
constexpr float RADIUS = 100.0f;

class RaceDisplayGl : public zvtest::StandingsFixture, protected zvtest::GlHgeStage
{
protected:
    void SetUp() override
    {
        OpenStage("race display", W, H);
        if (HasFailure())
            return;
        Chdir = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content" / "sample");
        StandingsFixture::SetUp();
        if (HasFatalFailure())
            return;
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Race->DisplayHge = Hge;
        const char* const fonts[][2] = {{"lizzy.fnt", nullptr},
                                        {"ProximaNova_BoldCnd.fnt", nullptr},
                                        {"ProximaNova_ThinCndSmallMonospDgt.fnt", nullptr}};
        const int32_t slots[] = {FONT_LIZZY, FONT_PROXIMABOLD, FONT_DIGITS};
        for (int32_t i = 0; i < 3; ++i)
        {
            char path[128];
            std::snprintf(path, sizeof path, "Graphics\\Interface\\%s", fonts[i][0]);
            Fonts[i] = std::make_unique<HGE_Font>(path);
            g_InterfaceFonts[slots[i]] = Fonts[i].get();
        }
    }
    void TearDown() override
    {
        if (Race)
        {
            Race->Loaded = 1; // as the loader leaves them, for the exit to free
            Race->Exit();
        }
        g_InterfaceFonts[FONT_LIZZY] = g_InterfaceFonts[FONT_PROXIMABOLD] = g_InterfaceFonts[FONT_DIGITS] =
            nullptr;
        for (auto& f : Fonts)
            f.reset();
        StandingsFixture::TearDown();
        Chdir.reset();
        CloseStage();
    }
    void DrawFrame(const char* png)
    {
        StageFrame(0xFF000000, png, [&] { Race->Draw(); });
    }
    // How many pixels of the box are not black.
    int Lit(float x, float y, float w, float h) const
    {
        int n = 0;
        for (float j = y; j < y + h; ++j)
            for (float i = x; i < x + w; ++i)
                n += At(i, j) != 0;
        return n;
    }
    // A ring of road around the origin, the car on sample s facing along it.
    void MakeRing()
    {
        CLevel& level = Race->Level;
        level.RacingLineSamples = new SRacingLineSample[LAP]{};
        level.RacingLineLength = float(LAP);
        level.ClosedLoop = 1;
        for (int32_t i = 0; i < LAP; ++i)
        {
            SRacingLineSample& s = level.RacingLineSamples[i];
            const float a = float(i) / RADIUS;
            const float px = RADIUS * std::cos(a), pz = RADIUS * std::sin(a);
            const float tx = -std::sin(a), tz = std::cos(a);
            s.Position[0] = px, s.Position[2] = pz;
            s.Side[0] = tz, s.Side[2] = -tx;
            for (int32_t k : {0, 2})
            {
                s.LeftEdge[k] = s.Position[k] - 6.0f * s.Side[k];
                s.RightEdge[k] = s.Position[k] + 6.0f * s.Side[k];
            }
        }
    }
    void PlaceCar(int32_t car, int32_t sample)
    {
        CVehicle& v = Race->Vehicles[car];
        const SRacingLineSample& s = Race->Level.RacingLineSamples[sample];
        v.LineDistance = float(sample);
        v.ModelMatrix.m[12] = s.Position[0];
        v.ModelMatrix.m[14] = s.Position[2];
    }

    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    std::unique_ptr<HGE_Font> Fonts[3];
};

TEST_F(RaceDisplayGl, LoadingPictureCoversTheVirtualScreen)
{
    Race->LoadingPicture = Hge->Texture_Load("Graphics\\Interface\\Loading\\ZVN.jpg");
    ASSERT_NE(Race->LoadingPicture, 0u);
    Race->Busy = 1;
    Race->LoadingPictureFade = 1.0f;
    DrawFrame("race_loading_picture.png");
    Race->Busy = 0;
    // Lit to every edge of the screen.
    for (float x : {0.0f, 1.0f, 640.0f, 1278.0f, 1279.0f})
        for (float y : {0.0f, 1.0f, 360.0f, 718.0f, 719.0f})
            EXPECT_NE(At(x, y), 0u) << x << ", " << y;
    Hge->Texture_Free(Race->LoadingPicture);
    Race->LoadingPicture = 0;
}

TEST_F(RaceDisplayGl, AStandardRaceFrameShowsItsPanelsAndTheMap)
{
    Race->LoadHudPictures();
    Race->MakeHudSprites();
    MakeRace(4, 0, float(LAP));
    MakeRing();
    Race->RaceDefined = 1;
    Race->RaceRunning = 1;
    Race->ElapsedRaceTime = 12.0f; // past the map's slide and the name tags
    Race->LapTimeCurrent = 12.0f;
    Race->Laps = 3;
    Race->ViewedCar = 0;
    Race->PlayerIndex = 0;
    CVehicle& player = Race->Vehicles[0];
    player.Speed = 142.0f;
    player.SelectedGear = 3;
    player.EngineSpeed = 400.0f;
    player.TopEngineSpeed = 700.0f;
    player.Position = 2;
    player.BodyColour = 0xFFFFFFFFu;
    PlaceCar(0, 0);
    const uint32_t colours[] = {0, 0xFF00FF00u, 0xFF0000FFu, 0xFFFF0000u};
    const int32_t ahead[] = {0, 30, -40, 60};
    for (int32_t i = 1; i < 4; ++i)
    {
        Race->Vehicles[i].BodyColour = colours[i];
        PlaceCar(i, (ahead[i] + LAP) % LAP);
    }
    for (int i = 0; i < 30; ++i) // the needle settles
        DrawFrame("race_standard_frame.png");
    const std::vector<uint32_t> frame = Pixels;
    // The sample atlas paints the dots' outline opaque: without it the dots
    // show their own picture tinted by the body colours.
    HGE_Sprite*& outline = *Race->RaceSpriteSlot(19);
    outline->Delete();
    outline = nullptr;
    DrawFrame("race_map_dots.png");
    const std::vector<uint32_t> dots = Pixels;
    Pixels = frame;

    // Dial and needle bottom right, the speed's digits on it.
    EXPECT_GT(Lit(1080, 505, 200, 215), 200 * 215 / 2);
    // Position panel top left, lap panel top centre, time panel top right.
    EXPECT_GT(Lit(0, 0, 160, 90), 160 * 90 / 2);
    EXPECT_GT(Lit(440, 55, 200, 80), 200 * 80 / 2);
    EXPECT_GT(Lit(1070, 0, 200, 100), 200 * 100 / 2);
    // Nothing in the middle of the screen.
    EXPECT_EQ(Lit(500, 300, 280, 150), 0);

    // The map bottom left: road under the car, in the road's colour as blended.
    const float cx = 150.0f, cy = 600.0f;
    // The ring runs through the car across the map's x axis (z forward at yaw 0).
    // Colour added and alpha blended over the map's picture: the quad's own
    // colour saturates, so the road shows 0xFF5700 whatever lies below.
    EXPECT_EQ(At(cx, cy - 20.0f), 0xFF5700u) << std::hex << At(cx, cy - 20.0f);
    // Its border, and the map's picture beside the road.
    EXPECT_NE(At(cx + 6.0f, cy - 20.0f), 0xFF5700u);
    EXPECT_NE(At(cx - 40.0f, cy - 20.0f), 0u);
    // Every other car a dot in its body colour, where the map places it.
    for (int32_t i = 1; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const SRacingLineSample& s = Race->Level.RacingLineSamples[(ahead[i] + LAP) % LAP];
        const float sx = cx + (s.Position[0] - RADIUS) * 1.1f, sy = cy - s.Position[2] * 1.1f;
        const uint32_t p = dots[size_t(sy) * W + size_t(sx)] & 0xFFFFFFu;
        EXPECT_NE(At(sx, sy), 0u); // the outline over it in the whole frame
        const uint32_t body = colours[i] & 0xFFFFFFu;
        // The channel of its body colour leads.
        const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        if (body == 0x00FF00u)
            EXPECT_GT(g, std::max(r, b)) << std::hex << p;
        else if (body == 0x0000FFu)
            EXPECT_GT(b, std::max(r, g)) << std::hex << p;
        else
            EXPECT_GT(r, std::max(g, b)) << std::hex << p;
    }
}

} // namespace
