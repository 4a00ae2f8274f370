// Sample movies drawn on the GL device, read back and saved as PNGs: a frame
// drawn 1:1 is the colour formula of the writer's planes, and the countdown's
// transparent part shows what is under it.
#include "engine/render/Videos.h"

#include "platform/os/Clock.h"
#include "support/FakeOs.h"
#include "support/GlRender.h"
#include "tools/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace VELMOR;

namespace
{

constexpr uint64_t TICKS = 15000; // 1000 ticks a frame at 15 frames a second

const zvtools::SSampleMovie& Sample(const char* name)
{
    for (const auto& m : zvtools::SampleMovies())
        if (std::strcmp(m.Name, name) == 0)
            return m;
    throw std::runtime_error(name);
}

// The video programs' formula on 8-bit planes, as 0xRRGGBB.
uint32_t VideoColour(uint8_t y8, uint8_t cr8, uint8_t cb8)
{
    const double y = y8 / 255.0, cr = cr8 / 255.0, cb = cb8 / 255.0;
    const double c[3] = {1.164123535 * y + 1.595794678 * cr - 0.87065506,
                         1.164123535 * y - 0.813476563 * cr - 0.391448975 * cb + 0.529705048,
                         1.164123535 * y + 2.017822266 * cb - 1.081668854};
    uint32_t out = 0;
    for (double v : c)
        out = out << 8 | uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
    return out;
}

uint32_t Distance(uint32_t a, uint32_t b)
{
    uint32_t d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, uint32_t(std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF))));
    return d;
}

struct VideosGl : ::testing::Test
{
    void SetUp() override
    {
        plat::os::SetClock(&Clock);
        Gl.Open("videos", 1280, 720);
        Player.Plug(Gl.Render.get());
    }
    void TearDown() override
    {
        Gl.Close();
        plat::os::SetClock(nullptr);
    }

    // Opens a sample movie at (x, y) and decodes up to frame k, one frame a call.
    SVideo* PlayTo(const char* name, uint32_t k, float x, float y)
    {
        const std::string path = std::string("Graphics\\Movies\\") + name + ".bik";
        SVideo* v = Gl.Render->OpenVideo(path.c_str(), 0, 1.0f);
        EXPECT_NE(v, nullptr) << path;
        if (!v)
            return nullptr;
        v->X = x;
        v->Y = y;
        ResumeVideo(v);
        Player.DrawVideos(0, true); // two steps a frame: every update decodes
        for (uint32_t i = 0; i < k; ++i)
        {
            Clock.Advance(1000);
            Gl.Render->UpdateVideos();
        }
        return v;
    }
    std::vector<uint32_t> DrawOver(uint32_t background, uint32_t& w, uint32_t& h)
    {
        Gl.Render->ClearBackBuffer(background, true, true);
        Gl.Render->DrawVideos(0, true);
        EXPECT_TRUE(Gl.Render->SwapBuffer());
        return Gl.Read(w, h);
    }

    zvtest::FakeClock Clock{TICKS};
    zvtest::GlRender Gl;
    CVideos Player;
};

TEST_F(VideosGl, AMenuMovieFrameDrawnOneToOneIsTheColourOfTheWritersPlanes)
{
    const uint32_t k = 7;
    ASSERT_NE(PlayTo("movie_01", k, 0.0f, 0.0f), nullptr);
    uint32_t w = 0, h = 0;
    const auto pixels = DrawOver(0xFF000000, w, h);
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 720u);
    zvtest::GlRender::SavePng("movie_01_frame7.png", pixels, w, h);

    zvtools::SMoviePlanes planes;
    zvtools::DrawSampleMovieFrame(Sample("movie_01"), k, planes);
    uint32_t wrong = 0, worst = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const size_t c = size_t(y / 2) * planes.ChromaWidth() + x / 2;
            const uint32_t want = VideoColour(planes.Y[size_t(y) * w + x], planes.Cr[c], planes.Cb[c]);
            const uint32_t d = Distance(pixels[size_t(y) * w + x] & 0xFFFFFF, want);
            worst = std::max(worst, d);
            wrong += d > 2;
        }
    EXPECT_EQ(wrong, 0u) << "worst " << worst;
}

TEST_F(VideosGl, TheCountdownsTransparentPartShowsTheBackground)
{
    const zvtools::SSampleMovie& countdown = Sample("countdown");
    const float x0 = 384.0f, y0 = 232.0f; // centred on the 1280 x 720 canvas
    ASSERT_NE(PlayTo("countdown", 3, x0, y0), nullptr);
    uint32_t w = 0, h = 0;
    const uint32_t background = 0xFF2050A0;
    const auto pixels = DrawOver(background, w, h);
    zvtest::GlRender::SavePng("countdown_over_blue.png", pixels, w, h);

    zvtools::SMoviePlanes planes;
    zvtools::DrawSampleMovieFrame(countdown, 3, planes);
    uint32_t wrongOutside = 0, wrongInside = 0;
    for (uint32_t y = 0; y < countdown.Height; ++y)
        for (uint32_t x = 0; x < countdown.Width; ++x)
        {
            const uint32_t got = pixels[size_t(y + uint32_t(y0)) * w + x + uint32_t(x0)] & 0xFFFFFF;
            const size_t at = size_t(y) * countdown.Width + x;
            const size_t c = size_t(y / 2) * planes.ChromaWidth() + x / 2;
            // Along the edge the half-size chroma planes are filtered across it.
            const auto alphaAt = [&](uint32_t xx, uint32_t yy)
            {
                return xx < countdown.Width && yy < countdown.Height
                           ? planes.Alpha[size_t(yy) * countdown.Width + xx]
                           : planes.Alpha[at];
            };
            if (alphaAt(x - 1, y) != planes.Alpha[at] || alphaAt(x + 1, y) != planes.Alpha[at] ||
                alphaAt(x, y - 1) != planes.Alpha[at] || alphaAt(x, y + 1) != planes.Alpha[at])
                continue;
            if (planes.Alpha[at] == 0)
                wrongOutside += Distance(got, background & 0xFFFFFF) > 2;
            else
                wrongInside += Distance(got, VideoColour(planes.Y[at], planes.Cr[c], planes.Cb[c])) > 2;
        }
    EXPECT_EQ(wrongOutside, 0u);
    EXPECT_EQ(wrongInside, 0u);
    // Beside the movie the background is untouched.
    EXPECT_EQ(pixels[size_t(100) * w + 100] & 0xFFFFFF, background & 0xFFFFFF);
}

} // namespace
