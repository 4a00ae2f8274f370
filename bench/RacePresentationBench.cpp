// The presentation of one frame of a sixteen-car race under way: the scene
// update (the cars' post-update, the camera's progress and distance, the
// racing-line colours) and the in-race display drawn into the recording 2D
// device with the sample HUD pictures and fonts, on the null device. The race steps between
// frames outside the timing. The goal is 1 ms (6 % of a 60 Hz frame).
#include "SampleCarGrid.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "tests/engine/render/HgeTestLayer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void BM_RacePresentation(benchmark::State& state)
{
    // The layer and the data outlive the race, whose exit frees its pictures.
    zvtest::HgeTestLayer layer;
    CGameData data;
    data.Session.RaceType = RACE_STANDARD;
    zvbench::CSixteenCarRace race;
    if (!race.Loaded)
    {
        state.SkipWithError("the sample cars or the racing line did not load");
        return;
    }
    GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, 1280);
    GetKernel()->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, 720);
    std::unique_ptr<HGE_Font> fonts[3];
    const char* const files[] = {"Graphics\\Interface\\lizzy.fnt",
                                 "Graphics\\Interface\\ProximaNova_BoldCnd.fnt",
                                 "Graphics\\Interface\\ProximaNova_ThinCndSmallMonospDgt.fnt"};
    const int32_t slots[] = {FONT_LIZZY, FONT_PROXIMABOLD, FONT_DIGITS};
    for (int32_t i = 0; i < 3; ++i)
    {
        fonts[i] = std::make_unique<HGE_Font>(files[i]);
        g_InterfaceFonts[slots[i]] = fonts[i].get();
    }
    CGameControl& r = *race.Race;
    r.GameData = &data;
    r.DisplayHge = layer.Hge;
    r.RaceDefined = 1;
    r.Laps = 3;
    r.LoadHudPictures();
    r.MakeHudSprites();
    size_t draws = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        r.Update();
        layer.Device.Draws.clear();
        state.ResumeTiming();
        r.PostUpdate();
        r.Draw();
        draws = layer.Device.Draws.size();
    }
    // What the last frame drew: batches, their triangles, and the HUD
    // pictures the race found.
    uint32_t triangles = 0;
    for (const SHgeDrawRecord& d : layer.Device.Draws)
        triangles += d.Primitives;
    int32_t pictures = 0;
    for (HTEXTURE t : r.HudTextures)
        pictures += t != 0;
    state.counters["draws"] = float(draws);
    state.counters["triangles"] = float(triangles);
    state.counters["pictures"] = float(pictures);
    r.DisplayHge = nullptr;
    for (int32_t slot : slots)
        g_InterfaceFonts[slot] = nullptr;
}
BENCHMARK(BM_RacePresentation)->Unit(benchmark::kMicrosecond);

} // namespace
