#pragma once
// Track files written by the test into a data folder of its own, and what
// an empty level looks like.
#include "engine/kernel/Kernel.h"
#include "engine/render/Render.h"
#include "engine/render/RenderSeams.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"
#include "game/level/Level.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "support/NullDeviceEngine.h"
#include "support/RaceStandIn.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"
#include "tools/ModelWriter.h"
#include "tools/TrackFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvtest
{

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
    EXPECT_EQ(level.CornerIndicators.GetCount(), 0u);
    EXPECT_EQ(level.SpectatorBodies.GetCount(), 0u);
    EXPECT_EQ(level.SpectatorProxies.GetCount(), 0u);
    EXPECT_EQ(level.WallBodies.GetCount(), 0u);
    EXPECT_EQ(level.CellBodies.GetCount(), 0u);
    EXPECT_EQ(level.RacingLineAnalysed, 0);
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

// An object library of one-node models with these names, one triangle
// each, without textures.
inline std::vector<uint8_t> ObjectLibrary(const std::vector<const char*>& names)
{
    zvtools::SModelFileDef file;
    file.Materials.resize(1);
    for (const char* name : names)
    {
        zvtools::SModelPartDef part;
        for (int i = 0; i < 3; ++i)
        {
            zvtools::SModelVertex v;
            v.Position = {float(i), 0, float(i % 2)};
            part.Vertices.push_back(v);
        }
        part.Indices = {0, 1, 2};
        zvtools::SModelNodeDef root;
        root.Name = name;
        root.Type = zvtools::NODE_MESH;
        zvtools::SModelLevelDef level;
        level.Parts = {part};
        root.Levels = {level};
        zvtools::SModelDef model;
        model.Nodes = {root};
        file.Models.push_back(model);
    }
    return zvtools::WriteModelFile(file, zvtools::ModelByteOrder::Little);
}

// The null-device engine for the spawn models; its display must be made.
class NullDeviceWorld : public NullDeviceEngine
{
public:
    NullDeviceWorld() { EXPECT_TRUE(DisplayMade); }
};

// A data folder with the game's named paths, on a fresh kernel.
class TrackFolder
{
public:
    TrackFolder()
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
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
