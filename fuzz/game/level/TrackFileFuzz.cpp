// Track files: the input is written as the track file of a data folder of
// the target's own and loaded into a level (with a sound manager running,
// so reverb zones are made); every grid slot is then filled and the level
// unloaded; a loaded level also builds its collision into a fresh physics
// world, the racing-line analysis with it. The engine root has a world on
// the null device, so every strip becomes a strip effect with its group's
// textures, and the unload removes them. The seeds are the mutation tests' valid files: the test track
// of every record in both layouts and the sample tracks.
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/FuzzWorld.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "platform/audio/System.h"
#include "support/RaceStandIn.h"
#include "support/ValidFiles.h"

#include <unistd.h>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("full-current", zvtools::WriteTrackFile(zvtest::FullTrack(0x4000)));
    seeds.Add("full-old", zvtools::WriteTrackFile(zvtest::FullTrack(0x3000)));
    for (const auto& path : SampleFiles("Tracks", {".trk"}))
        seeds.Add("sample-" + path.stem().string(), ReadBytes(path));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        if (chdir(zvfuzz::WorkFolder().c_str()) != 0)
            return false;
        GetKernel()->SetPath("PATH_DATA", ".");
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        GetSoundManager()->Init();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        return zvfuzz::RootWorld() != nullptr;
    }();
    if (!ready)
        return 0;
    zvfuzz::Run run;
    zvfuzz::WriteFile(zvfuzz::WorkFolder() / "Tracks" / "F.trk", data, size);
    zvtest::RaceStandIn race;
    CLevel& level = race.Level;
    if (LoadTrackFile("Tracks\\F.trk", level))
    {
        for (int32_t i = -1; i <= level.GridSlotCount; ++i)
            SetGridSlot(level, i, "Sparrow", 2, 0, nullptr, "CPU");
        // A placement of a type no script defines ends the program by design,
        // and no script runs here: the placements are left out of the build.
        for (uint32_t i = 0; i < level.PlacedObjects.GetCount(); ++i)
            delete level.PlacedObjects.ValueAtAs<STrackObject>(i);
        level.PlacedObjects.Clear();
        race.NewWorld();
        BuildLevelCollision(level);
    }
    UnloadLevel(level);
    // The zones of one run go with it, as a race's go when it ends.
    GetSoundManager()->UnloadAll();
    return 0;
}
