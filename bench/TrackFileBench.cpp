// Reading each sample track's file, as a race's definition does: the whole
// file through the file layer, the settings, splines with the racing line
// and its braking pass, grid, records, placements and strip groups. The
// goal is 10 µs per metre of racing line ("s_per_m").
#include "engine/kernel/Kernel.h"
#include "game/level/Level.h"
#include "game/level/TrackFile.h"
#include "tools/SampleTracks.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace
{

void LoadSampleTrack(benchmark::State& state, const std::string& track)
{
    zvtools::STrackFileDesc desc;
    std::string error;
    if (!zvtools::BuildSampleTrack(ZV_SOURCE_DIR, track, desc, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<uint8_t> bytes = zvtools::WriteTrackFile(desc);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zv_track_bench";
    std::filesystem::create_directories(folder / "Tracks");
    std::ofstream(folder / "Tracks" / "Bench.trk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    GetKernel()->SetPath("PATH_DATA", ".");
    CLevel level;
    float metres = 0.0f;
    for (auto _ : state)
    {
        if (!LoadTrackFile("Tracks\\Bench.trk", level))
        {
            state.SkipWithError("track refused");
            break;
        }
        metres = level.RacingLineLength;
        UnloadLevel(level);
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    state.counters["metres"] = metres;
    state.counters["s_per_m"] = benchmark::Counter(metres, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(LoadSampleTrack, Canyon01, std::string("Canyon01"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadSampleTrack, Harbour01, std::string("Harbour01"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadSampleTrack, Harbour02, std::string("Harbour02"))->Unit(benchmark::kMicrosecond);
