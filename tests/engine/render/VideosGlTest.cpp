// Sample movies drawn on the GL device, read back and saved as PNGs: a frame
// drawn 1:1 is the colour formula of the writer's planes, and the countdown's
// transparent part shows what is under it.
#include "engine/render/Videos.h"

#include "platform/os/Clock.h"
#include "support/FakeOs.h"
#include "support/GlRender.h"
#include "support/VideoColour.h"
#include "tools/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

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

using zvtest::VideoColour;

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

    // Opens a sample movie at (x, y) (on a loader thread of its own, as the
    // menus' start opens its first page's movie, when told) and decodes up
    // to frame k, one frame a call.
    SVideo* PlayTo(const char* name, uint32_t k, float x, float y, bool onLoader = false)
    {
        const std::string path = std::string("Graphics\\Movies\\") + name + ".bik";
        SVideo* v = nullptr;
        if (onLoader)
            std::thread([&] { v = Gl.Render->OpenVideo(path.c_str(), 0, 1.0f); }).join();
        else
            v = Gl.Render->OpenVideo(path.c_str(), 0, 1.0f);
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

// The first movie may be opened on a loader thread, where no GL work can
// be done: it is drawn all the same.
class VideosGlOpened : public VideosGl, public ::testing::WithParamInterface<bool>
{
};

TEST_P(VideosGlOpened, AMenuMovieFrameDrawnOneToOneIsTheColourOfTheWritersPlanes)
{
    const uint32_t k = 7;
    ASSERT_NE(PlayTo("movie_01", k, 0.0f, 0.0f, GetParam()), nullptr);
    uint32_t w = 0, h = 0;
    const auto pixels = DrawOver(0xFF000000, w, h);
    ASSERT_EQ(w, 1280u);
    ASSERT_EQ(h, 720u);
    zvtest::GlRender::SavePng(GetParam() ? "movie_01_frame7_loader.png" : "movie_01_frame7.png", pixels, w,
                              h);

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

INSTANTIATE_TEST_SUITE_P(Thread, VideosGlOpened, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "OnALoaderThread" : "OnTheMainThread"); });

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
