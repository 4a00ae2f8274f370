// Track scripts: the input runs as an autorun script (bit 0 of its first
// byte) and as the track's own script (bit 1; with neither bit, the track's
// own) while a small track file loads into the level of a race registered
// under key 1024, so that DefineTrackObject, AddCrowdAtlas and the traffic
// definitions fill it; the traffic runs a few steps. There is no world
// then: the spawn and traffic models are not loaded. With bit 2, a world on
// the null device is made next and the level graphics load what the script
// named (crowd sheets from its atlases, its particle script: the work
// folder has one, "Scripts/Particles/P.lua"). Then the level is unloaded.
// The seeds are the sample autorun and track scripts.
#include "engine/kernel/Kernel.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/level/Level.h"
#include "game/level/LevelGraphics.h"
#include "game/level/TrackFile.h"
#include "game/level/Traffic.h"
#include "support/NullDeviceEngine.h"
#include "support/RaceStandIn.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"
#include "tools/TrackFileWriter.h"

#include <filesystem>
#include <unistd.h>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    int n = 0;
    for (const auto& path : SampleFiles("Scripts/Tracks", {".def"}))
    {
        std::vector<uint8_t> bytes = ReadBytes(path);
        const bool autorun = path.parent_path().filename() == "Autorun";
        bytes.insert(bytes.begin(), uint8_t(autorun ? 1 : 2));
        seeds.Add("sample-" + std::to_string(n++) + "-" + path.stem().string(), bytes);
        bytes[0] |= 4;
        seeds.Add("sample-" + std::to_string(n++) + "-" + path.stem().string() + "-graphics", bytes);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static zvtest::RaceStandIn* race = nullptr;
    static const bool ready = []
    {
        if (chdir(zvfuzz::WorkFolder().c_str()) != 0)
            return false;
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        zvtools::STrackFileDesc track;
        track.Splines = {zvtest::StraightSpline("RACING_LINE", 0, 0, 100, 0),
                         zvtest::StraightSpline("TRAFFIC_ROAD", 0, 0, 0, 100)};
        const std::vector<uint8_t> bytes = zvtools::WriteTrackFile(track);
        zvfuzz::WriteFile(zvfuzz::WorkFolder() / "Tracks" / "F.trk", bytes.data(), bytes.size());
        static const char particles[] = "EMITTER_TEXTURE_PATH = \"Graphics\\Effects\"\n"
                                        "Puff = CParticle(\"Puff\", \"Smoke4.tga\")\nPuff:SetLife(0.5)\n";
        zvfuzz::WriteFile(zvfuzz::WorkFolder() / "Scripts" / "Particles" / "P.lua",
                          reinterpret_cast<const uint8_t*>(particles), sizeof particles - 1);
        race = new zvtest::RaceStandIn;
        race->Loaded = true;
        return GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, race);
    }();
    if (!ready || size < 1)
        return 0;
    zvfuzz::Run run;
    const std::filesystem::path scripts = zvfuzz::WorkFolder() / "Scripts" / "Tracks";
    std::filesystem::remove_all(scripts);
    const bool autorun = (data[0] & 1) != 0;
    const bool own = (data[0] & 2) != 0 || !autorun;
    if (autorun)
        zvfuzz::WriteFile(scripts / "Autorun" / "F.def", data + 1, size - 1);
    if (own)
        zvfuzz::WriteFile(scripts / "F.def", data + 1, size - 1);
    LoadTrackFile("Tracks\\F.trk", race->Level);
    // The traffic the script defined runs a few steps (no world: no models).
    for (int step = 0; step < 8; ++step)
        UpdateLevelTraffic(race->Level, 0.5f);
    if (data[0] & 4)
    {
        zvtest::NullDeviceEngine engine;
        try
        {
            LoadLevelGraphics(race->Level);
        }
        catch (const zvtest::FatalErrorThrown&)
        {
            // A particle script the path names that is none stops the program.
        }
        UnloadLevel(race->Level);
    }
    UnloadLevel(race->Level);
    return 0;
}
