#pragma once
// Track files written by the test into a data folder of its own, and what
// an empty level looks like.
#include "engine/kernel/Kernel.h"
#include "game/level/Level.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "support/TestSupport.h"
#include "tools/TrackFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvtest
{

// A straight cubic path of stride 4 from a to b (x, z), its handles at
// thirds.
inline zvtools::STrackSplineDesc StraightSpline(const std::string& name, float ax, float az, float bx,
                                                float bz)
{
    zvtools::STrackSplineDesc s;
    s.Name = name;
    for (int i = 0; i < 4; ++i)
    {
        const float t = float(i) / 3.0f;
        s.Points.insert(s.Points.end(), {ax + (bx - ax) * t, 0.0f, az + (bz - az) * t, 0.0f});
    }
    return s;
}

// A starting grid along a straight: slot count and lateral spacing in record 0.
inline zvtools::STrackSplineDesc GridSpline(float ax, float bx, uint32_t slots, float spacing)
{
    zvtools::STrackSplineDesc s = StraightSpline("STARTING_GRID", ax, 0.0f, bx, 0.0f);
    s.Records.resize(4);
    s.Records[0].WordA = slots;
    s.Records[0].ValueA = spacing;
    return s;
}

// Every member UnloadLevel empties is empty.
inline void ExpectEmptyLevel(const CLevel& level)
{
    EXPECT_EQ(level.NamedSplines.GetCount(), 0u);
    EXPECT_EQ(level.CollisionRecords.GetCount(), 0u);
    EXPECT_EQ(level.PlacedObjects.GetCount(), 0u);
    EXPECT_EQ(level.SpawnedObjects.GetCount(), 0u);
    EXPECT_EQ(level.TrackObjectTypes.GetCount(), 0u);
    EXPECT_EQ(level.CrowdAtlases.GetCount(), 0u);
    EXPECT_EQ(level.StripGroups.GetCount(), 0u);
    EXPECT_EQ(level.Lamps.GetCount(), 0u);
    EXPECT_EQ(level.GridSlots, nullptr);
    EXPECT_EQ(level.GridSlotCount, 0);
    EXPECT_EQ(level.FilledGridSlotCount, 0);
    EXPECT_EQ(level.RaceOrder, nullptr);
    EXPECT_EQ(level.ResultsOrder, nullptr);
    EXPECT_EQ(level.RacingLine, nullptr);
    EXPECT_EQ(level.ReplayCamera, nullptr);
    EXPECT_EQ(level.HelicopterCamera, nullptr);
    EXPECT_EQ(level.SlalomSpline, nullptr);
    EXPECT_EQ(level.RoadCenter, nullptr);
    EXPECT_EQ(level.RacingLineSamples, nullptr);
    EXPECT_EQ(level.RacingLineLength, 0.0f);
}

// A data folder with the game's named paths, on a fresh kernel.
class TrackFolder
{
public:
    TrackFolder()
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
    }
    ~TrackFolder() { DeleteKernel(); }

    // Writes the bytes as "Tracks/<name>.trk" and loads them.
    bool Load(const std::vector<uint8_t>& bytes, CLevel& level, const std::string& name = "Test")
    {
        Dir.Write("Tracks/" + name + ".trk", bytes);
        return LoadTrackFile(("Tracks\\" + name + ".trk").c_str(), level);
    }
    bool Load(const zvtools::STrackFileDesc& track, CLevel& level, const std::string& name = "Test")
    {
        return Load(zvtools::WriteTrackFile(track), level, name);
    }

    TempDir Dir;
    ScopedChdir Chdir{Dir.Path()};
};

} // namespace zvtest
