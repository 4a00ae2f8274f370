// The level's physics on the sample tracks: a restart's rebuild (the level
// put back, a new world, walls, triangles, objects; goal 5 ms on Canyon01),
// the first build with the racing-line analysis (goal 10 µs per metre), and
// one level step in a rain race with its dynamic objects moving (goal
// 0.05 ms, a tenth of the step budget of 16 cars).
#include "bench/SampleTrackFolder.h"
#include "engine/kernel/BRand.h"
#include "engine/kernel/Kernel.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelUpdate.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <functional>
#include <string>

namespace
{
constexpr float STEP = 1.0f / 120.0f;

// The sample content as the data folder, a race and game data in the
// kernel, the track loaded and built; the body runs on that level.
void WithSampleTrack(benchmark::State& state, const std::string& track,
                     const std::function<void(zvtest::RaceStandIn&)>& body)
{
    zvbench::SampleTrackFolder folder("zv_level_update_bench");
    zvtest::RaceStandIn* race = folder.Race;
    SRaceInfo rain{};
    rain.Weather = 1;
    rain.MinWeatherIntensity = 0.6f;
    rain.MaxWeatherIntensity = 0.9f;
    auto* data = new CGameData; // the kernel owns it
    data->Session.CurrentRace = &rain;
    GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data);
    {
        zvtest::NullDeviceEngine engine;
        CLevel& level = race->Level;
        if (!engine.DisplayMade)
            state.SkipWithError("no null-device display");
        else if (!LoadTrackFile(("Tracks\\" + track + ".trk").c_str(), level))
            state.SkipWithError("track refused");
        else
        {
            BRand::Seed(BRand::START_SEED);
            race->NewWorld();
            BuildLevelCollision(level);
            body(*race);
        }
        UnloadLevel(level);
    }
    data->Session.CurrentRace = nullptr;
}

void RestartBuild(benchmark::State& state, const std::string& track)
{
    WithSampleTrack(state, track,
                    [&](zvtest::RaceStandIn& race)
                    {
                        for (auto _ : state)
                        {
                            ResetLevelForRestart(race.Level);
                            race.NewWorld();
                            BuildLevelCollision(race.Level);
                        }
                        state.counters["bodies"] = double(race.World->GetBodyCount());
                    });
}

void FirstBuild(benchmark::State& state, const std::string& track)
{
    WithSampleTrack(state, track,
                    [&](zvtest::RaceStandIn& race)
                    {
                        for (auto _ : state)
                        {
                            ResetLevelForRestart(race.Level);
                            race.Level.RacingLineAnalysed = 0; // as for a newly loaded track
                            race.NewWorld();
                            BuildLevelCollision(race.Level);
                        }
                        // Seconds per metre of racing line, shown per iteration.
                        state.counters["per_metre"] = benchmark::Counter(
                            double(race.Level.RacingLineLength),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
                    });
}

void UpdateLevelStep(benchmark::State& state, const std::string& track)
{
    WithSampleTrack(
        state, track,
        [&](zvtest::RaceStandIn& race)
        {
            CLevel& level = race.Level;
            const uint32_t objects = level.DynamicObjectBodies.GetCount();
            uint32_t steps = 0;
            double awake = 0.0;
            for (auto _ : state)
            {
                // The physics world's step is the race's; a push now and then keeps
                // objects rolling, as cars knock them about.
                state.PauseTiming();
                if (objects && ++steps % 60 == 0)
                    if (b2Body* body =
                            level.DynamicObjectBodies.ValueAtAs<STrackObject>(steps / 60 % objects)->Body)
                        body->SetLinearVelocity(b2Vec2(4.0f, 2.0f));
                race.World->Step(STEP, 8, 3);
                state.ResumeTiming();
                UpdateLevel(level, STEP);
                for (uint32_t i = 0; i < objects; ++i)
                    if (b2Body* body = level.DynamicObjectBodies.ValueAtAs<STrackObject>(i)->Body)
                        awake += body->IsAwake();
            }
            state.counters["objects"] = double(objects);
            state.counters["awake"] = benchmark::Counter(awake, benchmark::Counter::kAvgIterations);
        });
}

} // namespace

BENCHMARK_CAPTURE(RestartBuild, Canyon01, std::string("Canyon01"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstBuild, Canyon01, std::string("Canyon01"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UpdateLevelStep, Canyon01, std::string("Canyon01"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UpdateLevelStep, Harbour01, std::string("Harbour01"))->Unit(benchmark::kMicrosecond);
