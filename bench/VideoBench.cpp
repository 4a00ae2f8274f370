// One frame of a menu movie (the sample main menu's, 1280 x 720): decoded
// into the decode set and copied into the drawing textures, on the null device.
#include "engine/render/RenderPC.h"
#include "engine/render/Videos.h"
#include "platform/gfx/NullSystem.h"
#include "platform/os/Clock.h"
#include "tools/MovieWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace VELMOR;

namespace
{

SDL_Window* FakeWindow()
{
    static int dummy;
    return reinterpret_cast<SDL_Window*>(&dummy);
}

// A clock that moves a frame of the movie at each step, so every update decodes.
struct SStepClock : plat::os::IClock
{
    uint64_t Now = 1000000;
    uint64_t GetCounter() override { return Now; }
    uint64_t GetFrequency() override { return 15000; }
};

void BM_MenuMovieFrame(benchmark::State& state)
{
    const zvtools::SSampleMovie* menu = nullptr;
    for (const auto& m : zvtools::SampleMovies())
        if (std::strcmp(m.Name, "ZVN_Main_menu") == 0)
            menu = &m;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!menu || !zvtools::WriteMovie(zvtools::SampleMovieDef(*menu), bytes, error))
    {
        state.SkipWithError("the menu movie could not be written");
        return;
    }
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "zv_bench_menu.bik";
    if (std::FILE* f = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    SStepClock clock;
    plat::os::SetClock(&clock);
    {
        auto render = std::make_unique<CRenderPC>(plat::gfx::Backend::Null);
        render->Init("Shaders", FakeWindow());
        render->CreateDisplay(1280, 720, 32, 32, false, false);
        static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem())->Log->Enabled = false;
        CVideos videos;
        videos.Plug(render.get());
        SVideo* video = render->OpenVideo(path.c_str(), 0, 1.0f);
        if (!video)
            state.SkipWithError("the menu movie does not open");
        else
        {
            video->Loops = -1;
            ResumeVideo(video);
            render->DrawVideos(0, true); // two steps a frame: every update decodes
            for (auto _ : state)
            {
                clock.Now += 1000;
                render->UpdateVideos();
            }
        }
    }
    plat::os::SetClock(nullptr);
    std::filesystem::remove(path);
}
BENCHMARK(BM_MenuMovieFrame)->Unit(benchmark::kMillisecond);

} // namespace
