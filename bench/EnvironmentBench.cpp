// One displayed frame of a race's environment on the null device, on a
// sample track as the race loads it (track file, level graphics): the
// lighting with a day-time change under way into the renderer, the wet
// look, the grading, the racing line, the grid layers, the flash sprites
// and the two rain copies falling round the camera; the helicopter race
// adds its pulse and flickers. The goal is 10 µs a frame.
#include "bench/SampleTrackFolder.h"
#include "engine/kernel/Kernel.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/Environment.h"
#include "game/level/Level.h"
#include "game/level/LevelGraphics.h"
#include "game/level/TrackFile.h"
#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void UpdateEnvironmentFrame(benchmark::State& state, const std::string& race, const std::string& track)
{
    zvbench::SampleTrackFolder folder("zv_environment_bench");
    zvtest::RaceStandIn* stand = folder.Race;
    auto* data = new CGameData; // the kernel owns it
    GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data);
    data->Catalogue.LoadTracks();
    data->Catalogue.LoadRaces();

    zvtest::NullDeviceEngine engine;
    CLevel& level = stand->Level;
    const SRaceInfo* record = data->SetCurrentRace(race.c_str());
    if (!engine.DisplayMade)
        state.SkipWithError("no null-device display");
    else if (!record)
        state.SkipWithError("race not in the catalogue");
    else if (data->Session.RaceType = record->RaceType;
             !LoadTrackFile(("Tracks\\" + track + ".trk").c_str(), level) || !LoadLevelGraphics(level))
        state.SkipWithError("track refused");
    else
    {
        // The level graphics made the "RainDrop" template; the helicopter
        // race rains here too, so both frames run the rain copies.
        level.RainFlag = 1;
        level.RainLevel = 0.8f;
        level.RainIntensity = 0.7f;
        level.EnableDayTimeChange = 1;
        level.DayTimeChangeOffset = 0.0f;
        level.DayTimeChangeDuration = 1e9f;
        stand->HelicopterFrameOffset = 0.9f;
        for (int i = 0; i < 60; ++i)
            UpdateEnvironment(level);
        for (auto _ : state)
        {
            stand->ElapsedRaceTime += 1.0f / 60.0f;
            stand->RaceClock = stand->ElapsedRaceTime;
            UpdateEnvironment(level);
        }
    }

    UnloadLevel(level);
}

} // namespace

BENCHMARK_CAPTURE(UpdateEnvironmentFrame, Harbour01_Survival, std::string("HARBOUR01_SURVIVAL"),
                  std::string("Harbour01"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(UpdateEnvironmentFrame, Harbour02_Heli, std::string("HARBOUR02_HELI"),
                  std::string("Harbour02"))
    ->Unit(benchmark::kMicrosecond);
