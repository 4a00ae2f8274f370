// The committed sample tracks, loaded as a race loads them.
#include "tools/SampleTracks.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/PostProcess.h"
#include "engine/render/RenderPC.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "game/data/GameData.h"
#include "game/level/Environment.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelGraphics.h"
#include "game/level/LevelSpline.h"
#include "game/level/LevelUpdate.h"
#include "game/level/RacingLineAnalysis.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackFixture.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"
#include "game/level/Traffic.h"
#include "platform/store/Store.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "tools/SampleGridLayers.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

using Point = std::array<float, 2>;

float DistanceToLoop(const std::vector<Point>& loop, float x, float z)
{
    // Each point is joined to the next and the last to the first, and the shortest distance to
    // these segments wins. An empty loop leaves the starting value of 1e30.
    float best = 1e30f;
    for (size_t i = 0; i < loop.size(); ++i)
    {
        const Point a = loop[i], b = loop[(i + 1) % loop.size()];
        const float dx = b[0] - a[0], dz = b[1] - a[1];
        const float len2 = dx * dx + dz * dz;
        // The clamp holds the nearest point on the segment: from (0, 0) to (10, 0) the point (12,
        // 3) gives t = 1.2, held to 1, and a distance of about 3.6. Two equal points have no
        // length to divide by and use t = 0.
        const float t = std::clamp(len2 > 0 ? ((x - a[0]) * dx + (z - a[1]) * dz) / len2 : 0.0f, 0.0f, 1.0f);
        best = std::min(best, std::hypot(a[0] + dx * t - x, a[1] + dz * t - z));
    }
    return best;
}

// LapLengthKm of the track's standard race script.
float LapLengthKm(const std::string& track)
{
    std::ifstream in(zvtest::SourceDir() / "content/sample/Scripts/Races" / (track + "_Race.def"));
    std::string line;
    // The key has to begin the line, so an indented or commented entry is passed over. The number
    // is whatever follows the first equals sign.
    while (std::getline(in, line))
        if (line.rfind("LapLengthKm", 0) == 0)
            return std::strtof(line.substr(line.find('=') + 1).c_str(), nullptr);
    // A missing file or key ends up here. The caller uses the value for its tolerance too, so 0
    // allows no deviation and a track of real length fails the comparison.
    return 0.0f;
}

// The sample content as the program's data folder, with its catalogue.
class SampleTracksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // XDG_DATA_HOME is the standard variable for a user's data folder. It is pointed at the
        // temporary folder before the store starts, so the test does not depend on the data of the
        // user running it.
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        // A kernel left from earlier is dropped first, so the paths and entities set below belong
        // to this test.
        DeleteKernel();
        ASSERT_TRUE(plat::store::Init());
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
    }
    void TearDown() override
    {
        // Level is a reference into Race, which the kernel owns. It has to be unloaded before the
        // entities are removed, or the reference would point into a destroyed object.
        UnloadLevel(Level);
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        plat::store::Shutdown();
        unsetenv("XDG_DATA_HOME");
    }

    zvtest::TempDir Home;
    // The working folder is the sample content for the whole test, which is why the tests can use
    // relative names such as Tracks and Cars.
    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    zvtest::MessageBoxCapture Boxes;
    zvtest::RaceStandIn* Race = new zvtest::RaceStandIn; // the kernel owns it
    // Bound to the object created for Race just above, so it must stay declared after it.
    CLevel& Level = Race->Level;
};

TEST_F(SampleTracksTest, EachTrackLoadsAsAClosedCircuitWithinItsWalls)
{
    for (const std::string& track : zvtools::SampleTracks())
    {
        SCOPED_TRACE(track);
        ASSERT_TRUE(LoadTrackFile(("Tracks\\" + track + ".trk").c_str(), Level));
        std::vector<Point> centre;
        std::string error;
        // The centre line comes from the text file the tools keep, not from the loaded track, so
        // the checks below compare the track with an independent source.
        ASSERT_TRUE(zvtools::ReadCentreLine(
            (zvtest::SourceDir() / "tools/tracks" / (track + ".centre.txt")).string(), centre, error))
            << error;

        EXPECT_EQ(Level.GridSlotCount, 16);
        EXPECT_EQ(Level.ClosedLoop, 1);
        ASSERT_NE(Level.RacingLine, nullptr);
        ASSERT_NE(Level.RoadCenter, nullptr);
        ASSERT_NE(Level.ReplayCamera, nullptr);
        EXPECT_NE(Level.NamedSplines.Find(HashName("COLLISION_LEFT")), nullptr);
        EXPECT_NE(Level.NamedSplines.Find(HashName("COLLISION_RIGHT")), nullptr);
        // Samples are about a metre apart, so the length over 1000 is in kilometres. It may differ
        // from the script by 5 percent: 0.2 km on a lap of 4 km.
        EXPECT_NEAR(Level.RacingLineLength / 1000.0f, LapLengthKm(track), 0.05f * LapLengthKm(track));

        const uint32_t n = uint32_t(Level.RacingLineLength);
        // Both counters must end above zero, which shows that the radii vary round the lap: bends
        // below 80 and stretches at or above it.
        uint32_t tight = 0, wide = 0;
        float farthest = 0.0f;
        for (uint32_t i = 0; i < n; ++i)
        {
            const SRacingLineSample& s = Level.RacingLineSamples[i];
            farthest = std::max(farthest, DistanceToLoop(centre, s.Position[0], s.Position[2]));
            (s.Radius < 80.0f ? tight : wide) += 1;
            ASSERT_TRUE(std::isfinite(s.SpeedLimit)) << i;
        }
        // Well inside the walls, on the road (its half width is 7 m).
        EXPECT_LT(farthest, zvtools::SAMPLE_ROAD_HALF_WIDTH - 2.0f);
        EXPECT_GT(tight, 0u);
        EXPECT_GT(wide, 0u);
        // Grid slots may stand a metre nearer to the road's edge than the racing line, 6 m from
        // the centre against 5.
        for (int32_t i = 0; i < Level.GridSlotCount; ++i)
            EXPECT_LT(DistanceToLoop(centre, Level.GridSlots[i].X, Level.GridSlots[i].Z),
                      zvtools::SAMPLE_ROAD_HALF_WIDTH - 1.0f)
                << i;

        EXPECT_STREQ(Level.Settings.GridLayers[0].Name, (track + "_Ground").c_str());
        EXPECT_STREQ(Level.Settings.GridLayers[1].Name, (track + "_Marks").c_str());
        EXPECT_STREQ(Level.Settings.GridLayers[2].Name, (track + "_Shadow").c_str());
        EXPECT_EQ(Level.Settings.GridLayers[0].Shown, 1);
        EXPECT_GE(Level.StripGroups.GetCount(), 2u);
        EXPECT_GT(Level.PlacedObjects.GetCount(), 20u);

        // Records are sorted into kind 0, kind 100 and the rest. Only the first two are required,
        // as walls and stands are expected on each track.
        uint32_t kinds[3] = {};
        for (uint32_t i = 0; i < Level.CollisionRecords.GetCount(); ++i)
        {
            const uint32_t kind = Level.CollisionRecords.ValueAtAs<SCollisionRecord>(i)->Kind;
            kinds[kind == 0 ? 0 : kind == 100 ? 1 : 2] += 1;
        }
        EXPECT_GT(kinds[0], 0u);
        EXPECT_GT(kinds[1], 0u);

        if (track == "Canyon01")
            EXPECT_GE(Level.TrackDiagonal, 800.0f);
        if (track == "Harbour01")
        {
            EXPECT_STREQ(Level.Settings.GridLayers[4].Name, "Harbour01_Bridge");
            ASSERT_NE(Level.SlalomSpline, nullptr);
            EXPECT_EQ(GetSplinePointCount(Level.SlalomSpline->Spline), 24u);
            EXPECT_EQ(Level.StripGroups.GetCount(), 3u);
        }
        else
            EXPECT_EQ(Level.SlalomSpline, nullptr);
        if (track == "Harbour02")
        {
            ASSERT_NE(Level.HelicopterCamera, nullptr);
            // Knots are every third point, so record 3 is the second knot of the path.
            const SSplinePointRecord& knot = Level.HelicopterCamera->Records[3];
            EXPECT_EQ(int32_t(knot.WordA), 20);
            EXPECT_EQ(knot.ValueA, 200.0f);
        }
        else
            EXPECT_EQ(Level.HelicopterCamera, nullptr);
        // The same Level serves the next track, so it is emptied at the end of each round.
        UnloadLevel(Level);
    }
}

// The autorun and track scripts give every placed type, each a model of a
// sample library, the crowd sheets and the level globals.
TEST_F(SampleTracksTest, ScriptsDefineEveryPlacedTypeAndTheLevelGlobals)
{
    // Maps each sample library to the names of its models' root nodes. The placed types are looked
    // up here, so a type naming a model that no library holds is caught without loading any model.
    std::map<std::string, std::set<std::string>> libraries;
    for (const zvtools::SSampleModelLibrary& library : zvtools::SampleModelLibraries())
        for (const zvtools::SModelDef& model : library.File.Models)
            libraries[library.Name].insert(model.Nodes[0].Name);
    struct SCase
    {
        std::string Track;
        const char* City;
        uint32_t Dirt;
        uint8_t DayTimeChange;
        float ColourR; // target lighting field 9
    };
    // The two Harbour tracks share city and dirt colour but differ in the day time change and in
    // the target colour, 230 / 255 or about 0.902 for Harbour02. Values left over from the track
    // before would therefore show up.
    for (const SCase& c : std::vector<SCase>{{"Canyon01", "Canyon", 0xC8906A, 0, 1.0f},
                                             {"Harbour01", "Harbour", 0x8C8478, 1, 1.0f},
                                             {"Harbour02", "Harbour", 0x8C8478, 0, 230.0f / 255.0f}})
    {
        SCOPED_TRACE(c.Track);
        ASSERT_TRUE(LoadTrackFile(("Tracks\\" + c.Track + ".trk").c_str(), Level));
        // A script error would be reported in a message box, so none may have been captured during
        // loading.
        EXPECT_TRUE(Boxes.Take().empty());
        ASSERT_GT(Level.PlacedObjects.GetCount(), 0u);
        for (uint32_t i = 0; i < Level.PlacedObjects.GetCount(); ++i)
            EXPECT_TRUE(
                Level.TrackObjectTypes.Contains(Level.PlacedObjects.ValueAtAs<STrackObject>(i)->TypeId))
                << i;
        for (uint32_t i = 0; i < Level.TrackObjectTypes.GetCount(); ++i)
        {
            const STrackObjectType* type = Level.TrackObjectTypes.ValueAtAs<STrackObjectType>(i);
            SCOPED_TRACE(type->TypeName);
            // Checked before the lookup below, because the map's index operator would add an empty
            // set for an unknown library.
            ASSERT_TRUE(libraries.count(type->LibraryName));
            EXPECT_TRUE(libraries[type->LibraryName].count(type->ModelName));
        }
        const STrackObjectType* crate =
            Level.TrackObjectTypes.FindAs<STrackObjectType>(zvtools::SAMPLE_BREAKABLE_TYPE_ID);
        ASSERT_NE(crate, nullptr);
        // The spawn ids are hashes of type names, so they can be compared without the types being
        // loaded, and the two lookups that follow show that such types exist.
        EXPECT_EQ(crate->SpawnId1, HashName("crate_pieceA"));
        EXPECT_EQ(crate->SpawnId2, HashName("crate_pieceB"));
        // The pieces' types are named after their models, as a broken crate finds them.
        EXPECT_TRUE(Level.TrackObjectTypes.Contains(crate->SpawnId1));
        EXPECT_TRUE(Level.TrackObjectTypes.Contains(crate->SpawnId2));
        ASSERT_EQ(Level.CrowdAtlases.GetCount(), 2u);
        const SCrowdAtlas* people = Level.CrowdAtlases.FindAs<SCrowdAtlas>(0);
        const SCrowdAtlas* zombies = Level.CrowdAtlases.FindAs<SCrowdAtlas>(1);
        EXPECT_STREQ(people->FileName, "CrowdPeople");
        // Packs both dimensions into one number: 4 rows by 4 columns give 44, and the second
        // sheet's 2 by 4 gives 24. This reads clearly as long as there are fewer than ten columns.
        EXPECT_EQ(people->Rows * 10 + people->Columns, 44);
        EXPECT_STREQ(zombies->FileName, "z_CrowdZombies");
        EXPECT_EQ(zombies->Rows * 10 + zombies->Columns, 24);
        EXPECT_STREQ(Level.CityName, c.City);
        EXPECT_EQ(Level.DirtColour, c.Dirt);
        EXPECT_EQ(Level.EnableDayTimeChange, c.DayTimeChange);
        EXPECT_EQ(Level.LimitCameraHigh, 50000.0f);
        EXPECT_FLOAT_EQ(Level.TargetLighting.Values[9], c.ColourR);
        UnloadLevel(Level);
    }
}

// With a world, the crate's pieces load from the Common library as hidden
// instances, and go with the level.
TEST_F(SampleTracksTest, TheCrateSpawnsLoadFromTheCommonLibrary)
{
    // Declared before the track is loaded, because the spawn models can only be made when a world
    // exists.
    zvtest::NullDeviceWorld nullDevice;
    VELMOR::CWorld* world = nullDevice.World;
    ASSERT_TRUE(LoadTrackFile("Tracks\\Harbour01.trk", Level));
    EXPECT_TRUE(Boxes.Take().empty());
    const STrackObjectType* crate =
        Level.TrackObjectTypes.FindAs<STrackObjectType>(zvtools::SAMPLE_BREAKABLE_TYPE_ID);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(crate->SpawnModel1, nullptr);
    ASSERT_NE(crate->SpawnModel2, nullptr);
    // Compares the name of the model's root node, which shows that the right model was taken and
    // not merely that some model was loaded.
    EXPECT_STREQ(VELMOR::GetNodeName(crate->SpawnModel1, VELMOR::GetModelRoot(crate->SpawnModel1)),
                 "crate_pieceA");
    EXPECT_STREQ(VELMOR::GetNodeName(crate->SpawnModel2, VELMOR::GetModelRoot(crate->SpawnModel2)),
                 "crate_pieceB");
    // The spawn models serve as patterns for the pieces of a broken crate, so they stay hidden
    // themselves, unlike the placed objects, which must be visible.
    EXPECT_TRUE(crate->SpawnModel1->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    EXPECT_TRUE(crate->SpawnModel2->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    UnloadLevel(Level);
    // Each slot of the world's library list must be null again, so no library outlives the level
    // that loaded it.
    for (const VELMOR::SModelLibrary* library : world->Libraries)
        EXPECT_EQ(library, nullptr);
}

struct STrafficCase
{
    const char* Track;
    std::vector<int32_t> Kinds; // in definition order
};

// Each track's traffic has its path and its models, and vehicles move
// along the path within a few minutes of racing.
TEST_F(SampleTracksTest, TrafficRunsOnEveryTrack)
{
    zvtest::NullDeviceWorld nullDevice;
    // The expected kinds are compared by index, so their order here has to follow the order of the
    // definitions in the track's script.
    const std::vector<STrafficCase> cases = {
        {"Canyon01", {TRAFFIC_CAR, TRAFFIC_TRAIN}},
        {"Harbour01", {TRAFFIC_BOAT}},
        {"Harbour02", {TRAFFIC_HELICOPTER}},
    };
    for (const STrafficCase& c : cases)
    {
        SCOPED_TRACE(c.Track);
        ASSERT_TRUE(LoadTrackFile((std::string("Tracks\\") + c.Track + ".trk").c_str(), Level));
        ASSERT_EQ(Level.TrafficSources.GetCount(), c.Kinds.size());
        for (uint32_t i = 0; i < c.Kinds.size(); ++i)
        {
            // Taken by reference, as the update below changes the source held by the level and a
            // copy would leave its vehicles out.
            STrafficSource& source = *Level.TrafficSources.ValueAtAs<STrafficSource>(i);
            EXPECT_EQ(source.Kind, c.Kinds[i]);
            ASSERT_NE(source.Path, nullptr);
            EXPECT_GT(source.Path->Length, 100.0f);
            EXPECT_GE(source.ModelCount, 1);
            for (int32_t m = 0; m < source.ModelCount; ++m)
                EXPECT_NE(source.Models[m], nullptr) << m;
            // Vehicles can come and go during the run, so the peak is kept instead of the final
            // count. A source that has just emptied at the last step still passes.
            uint32_t most = 0;
            // 120 * 60 = 7200 steps of 1/120 s make one minute of simulated time for each source.
            for (int step = 0; step < 120 * 60; ++step)
            {
                UpdateTrafficSource(source, 1.0f / 120.0f);
                most = std::max(most, source.Vehicles.GetCount());
            }
            EXPECT_GT(most, 0u);
            // The peak may reach the source's own limit but not exceed it, whatever the number of
            // steps.
            EXPECT_LE(int32_t(most), source.MaxVehicles);
        }
        UnloadLevel(Level);
    }
}

// The sample races' environment as the catalogue reads it: the survival
// race in real rain with its wet look, the streak at night, the forced
// racing lines; the credits run on Harbour01 drives into the evening, so its
// lamps go on early in the run.
TEST_F(SampleTracksTest, TheSampleRacesSetTheirEnvironment)
{
    zvtest::NullDeviceWorld nullDevice;
    // Handed to the kernel like Race, so the test does not delete it.
    auto* data = new CGameData();
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    data->Catalogue.LoadTracks();
    data->Catalogue.LoadRaces();
    auto* render = static_cast<VELMOR::CRenderPC*>(VELMOR::FindEngineRoot()->GetRootRenderer());
    // A reference to the renderer's own parameters, so each check below reads what the latest
    // environment update wrote.
    const VELMOR::SPostParams& post = render->GetPostProcess().GetParams();
    struct SCase
    {
        const char* Race;
        const char* Track;
        int32_t Weather, DayTime;
        float Grade;
        float ShadowQuad[2];
        float Wet[3]; // colour attenuator, specular power, opacity
        bool Option;  // the player's racing-line option
        bool Shown;
    };
    // The last two rows set the player's option against the result: the licence race shows the
    // line with the option off, and the trial hides it with the option on. In CANYON01_RACE the
    // option is off and the line is hidden.
    const SCase cases[] = {
        {"HARBOUR01_SURVIVAL", "Harbour01", 1, 0, 0, {0.6f, 0.3f}, {0.55f, 0.7f, 0.45f}, true, true},
        {"CANYON01_STREAK", "Canyon01", 0, 3, 2, {0.25f, 1.0f}, {0.65f, 0.5f, 0.3f}, true, true},
        {"CANYON01_RACE", "Canyon01", 0, 0, 0, {1.0f, 0.0f}, {0.65f, 0.5f, 0.3f}, false, false},
        {"HARBOUR02_LICENSE", "Harbour02", 0, 0, 0, {1.0f, 0.0f}, {0.65f, 0.5f, 0.3f}, false, true},
        {"CANYON01_TRIAL", "Canyon01", 0, 0, 0, {1.0f, 0.0f}, {0.65f, 0.5f, 0.3f}, true, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Race);
        const SRaceInfo* race = data->SetCurrentRace(c.Race);
        ASSERT_NE(race, nullptr);
        EXPECT_EQ(race->Weather, c.Weather);
        EXPECT_EQ(race->DayTime, c.DayTime);
        // Comparing whole vectors prints all three numbers when one is wrong.
        EXPECT_EQ((std::vector<float>{race->WetReflectionColorAttenuator, race->WetSpecularPower,
                                      race->WetReflectionOpacity}),
                  (std::vector<float>(c.Wet, c.Wet + 3)));
        // The session's race type and the player's option are set before the track is loaded and
        // the environment updated, since the result for the racing line depends on both.
        data->Session.RaceType = race->RaceType;
        data->Profile.block.racingLine = c.Option ? 1 : 0;
        ASSERT_TRUE(LoadTrackFile((std::string("Tracks\\") + c.Track + ".trk").c_str(), Level));
        // Called once per case with the level freshly loaded, and the renderer keeps its values
        // between cases, so each expectation has to be written anew by this call.
        UpdateEnvironment(Level);
        EXPECT_EQ(post.Grade[3], c.Grade);
        EXPECT_FLOAT_EQ(post.ShadowQuad[0], c.ShadowQuad[0]);
        EXPECT_FLOAT_EQ(post.ShadowQuad[1], c.ShadowQuad[1]);
        EXPECT_EQ(render->IsRacingLineShown(), c.Shown);
        UnloadLevel(Level);
    }

    // The credits run: the file's lighting until the offset, then towards the
    // script's evening; the day factor 4.4 t passes 0.5 at t = 0.114.
    ASSERT_NE(data->SetCurrentRace("CREDITS"), nullptr);
    data->Session.RaceType = data->Session.CurrentRace->RaceType;
    ASSERT_TRUE(LoadTrackFile("Tracks\\Harbour01.trk", Level));
    ASSERT_EQ(Level.EnableDayTimeChange, 1);
    // Both times are taken from the loaded level, so the three moments tested below move along if
    // the script is changed.
    const float offset = Level.DayTimeChangeOffset, duration = Level.DayTimeChangeDuration;
    // One second before the change begins, the colour still has to be the one from the track file.
    Race->ElapsedRaceTime = offset - 1.0f;
    UpdateEnvironment(Level);
    EXPECT_EQ(Level.LampState, 1.0f);
    EXPECT_FLOAT_EQ(post.PostColor[2], Level.Settings.Lighting.Values[11]);
    // A tenth of the way in, the day factor is 4.4 * 0.1 = 0.44, just short of the 0.5 it passes
    // at 0.114.
    Race->ElapsedRaceTime = offset + 0.1f * duration;
    UpdateEnvironment(Level);
    EXPECT_NEAR(Level.LampState, 0.44f, 1e-4f); // lit
    // At the end of the duration the colour equals the target exactly, and the lamp state is back
    // at 1.
    Race->ElapsedRaceTime = offset + duration;
    UpdateEnvironment(Level);
    EXPECT_EQ(Level.LampState, 1.0f);
    EXPECT_FLOAT_EQ(post.PostColor[2], Level.TargetLighting.Values[11]);
    // Keeps the two colour checks meaningful: if the file's value and the target were equal, both
    // would pass without any change of light.
    EXPECT_NE(Level.TargetLighting.Values[11], Level.Settings.Lighting.Values[11]);
}

// Built in a checkpoint race with a world: every placement has its model
// (the smoke source its emitter, which the level graphics' particle script
// makes), the lamps and the neon sign are lamps, each checkpoint has its
// marker, the beacon flashes, Harbour01's cones roll,
// and a crate hit hard leaves its four pieces.
TEST_F(SampleTracksTest, TheSampleObjectsBuildWithTheirSetUp)
{
    zvtest::NullDeviceWorld nullDevice;
    auto* data = new CGameData();
    // Set before the tracks are loaded and built, because the markers counted further down belong
    // to a checkpoint race.
    data->Session.RaceType = RACE_CHECKPOINT;
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    for (const std::string& track : zvtools::SampleTracks())
    {
        SCOPED_TRACE(track);
        ASSERT_TRUE(LoadTrackFile(("Tracks\\" + track + ".trk").c_str(), Level));
        // A new world for each track keeps the bodies of the last one out of this build.
        Race->NewWorld();
        BuildLevelCollision(Level);
        EXPECT_EQ(Level.SkippedCollisionShapes, 0u);
        uint32_t lamps = 0, beacons = 0, cones = 0, crates = 0;
        STrackObject* crate = nullptr;
        for (uint32_t i = 0; i < Level.PlacedObjects.GetCount(); ++i)
        {
            STrackObject& o = *Level.PlacedObjects.ValueAtAs<STrackObject>(i);
            ASSERT_NE(o.Type, nullptr);
            SCOPED_TRACE(o.Type->TypeName);
            // A particle type has an emitter in place of a model, so the model checks below would
            // not fit it.
            if (o.Type->IsParticle)
                continue;
            ASSERT_NE(o.Model, nullptr);
            EXPECT_FALSE(o.Model->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
            const std::string model = o.Type->ModelName;
            // The test gives 0 or 1, so each lamp post and each neon sign adds one.
            lamps += model == "lampione" || model == "neonDIFFUSO";
            beacons += o.Type->IsFlashing;
            if (model == "cone")
            {
                ++cones;
                EXPECT_TRUE(o.Type->AllowRotation);
                ASSERT_NE(o.Body, nullptr);
                // Only a dynamic body is moved by contact in Box2D, which a cone needs in order to
                // roll.
                EXPECT_EQ(o.Body->GetType(), b2_dynamicBody);
            }
            if (o.TypeId == zvtools::SAMPLE_BREAKABLE_TYPE_ID)
            {
                ++crates;
                // Overwritten on each find, so the last crate of the three is the one broken
                // below.
                crate = &o;
            }
        }
        EXPECT_EQ(Level.Lamps.GetCount(), lamps);
        // The level's own list must match the count made from the model names, and that count is
        // the same on each sample track.
        EXPECT_EQ(lamps, 13u);
        EXPECT_EQ(beacons, 1u);
        EXPECT_EQ(cones, track == "Harbour01" ? 24u : 0u);
        EXPECT_EQ(crates, 3u);
        for (int32_t c = 0; c < Level.CheckpointCount; ++c)
            EXPECT_EQ(Level.CheckpointMarkerCounts[c], 1) << c;
        EXPECT_EQ(Level.CheckpointCount, int32_t(zvtools::SampleCheckpointCount(track)));
        ASSERT_NE(crate, nullptr);
        // Sets the pending hit by hand, so no car has to be driven into the crate; the single
        // update that follows handles it and makes the pieces.
        crate->HitPending = 1;
        UpdateLevel(Level, 1.0f / 120.0f);
        ASSERT_EQ(Level.SpawnedObjects.GetCount(), 4u);
        for (uint32_t i = 0; i < 4; ++i)
        {
            const STrackObject& piece = *Level.SpawnedObjects.ValueAtAs<STrackObject>(i);
            ASSERT_NE(piece.Model, nullptr);
            // The pieces alternate, A at 0 and 2 and B at 1 and 3, so both spawn models are used
            // twice.
            EXPECT_STREQ(VELMOR::GetNodeName(piece.Model, VELMOR::GetModelRoot(piece.Model)),
                         i % 2 ? "crate_pieceB" : "crate_pieceA");
        }
        UnloadLevel(Level);
    }
}

// The race zones as a race builds them: sensors of their kinds and marks
// where the writer put them, the checkpoint table round the lap from the
// line just past the grid, Harbour01's bridge seen by the racing-line
// analysis as the lower layer under its deck, and no dynamic crowd.
TEST_F(SampleTracksTest, RaceZonesBuildWithTheirKindsAndMarks)
{
    zvtest::NullDeviceWorld nullDevice;
    using Key = std::pair<uint32_t, float>; // kind, mark
    // The kind alone does not tell zones apart: kind 5 appears with four different marks, and a
    // pier is kind 0 like a plain wall but has mark 1. The pair is therefore used as the key.
    const Key dirt{1, 0.0f}, bump{3, 0.0f}, gravel{6, 0.0f}, layerSwitch{5, 0.0f}, lost{5, 2.0f},
        target{5, 3.0f}, boundary{5, 4.0f}, pier{0, 1.0f};
    struct SCase
    {
        std::string Track;
        int32_t Checkpoints;
        float Cue;
        std::map<Key, uint32_t> Triangles; // besides the checkpoints and the cue zone
    };
    // The numbers count triangles, not zones, which is why they are even: the simplest zones here
    // consist of two.
    const SCase cases[] = {
        {"Canyon01", 4, 30.0f, {{dirt, 2}, {gravel, 2}, {bump, 2}}},
        {"Harbour01", 4, 31.0f, {{dirt, 2}, {gravel, 2}, {bump, 2}, {layerSwitch, 16}, {pier, 4}, {lost, 2}}},
        {"Harbour02", 8, 32.0f, {{dirt, 2}, {gravel, 2}, {bump, 2}, {lost, 2}, {target, 2}, {boundary, 16}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Track);
        ASSERT_TRUE(LoadTrackFile(("Tracks\\" + c.Track + ".trk").c_str(), Level));
        // Must come before the collision build, since the racing-line analysis started there looks
        // for raised ground above the samples.
        ASSERT_TRUE(LoadLevelGraphics(Level)); // the bridge's raised ground
        b2World& world = Race->NewWorld();
        BuildLevelCollision(Level);
        EXPECT_EQ(Level.EnableDynamicCrowd, 0);
        EXPECT_EQ(Level.SpectatorBodies.GetCount(), 0u);

        std::map<Key, uint32_t> found;
        for (uint32_t i = 0; i < Level.CollisionRecords.GetCount(); ++i)
        {
            const SCollisionRecord& r = *Level.CollisionRecords.ValueAtAs<SCollisionRecord>(i);
            // Stands and plain walls are left out, as their number depends on the track's shape
            // and not on the zones.
            if (r.Kind != 100 && !(r.Kind == 0 && r.Mark == 0.0f))
                found[{r.Kind, r.Mark}] += 1;
        }
        // Adds the cue zone and one pair of triangles for each checkpoint, marked by its number,
        // so four checkpoints give the marks 0 to 3. The maps must match exactly, so a zone too
        // many fails as well as a missing one. Small whole numbers are exact as floats and can
        // serve as keys.
        std::map<Key, uint32_t> want = c.Triangles;
        want[{7, c.Cue}] = 2;
        for (int32_t k = 0; k < c.Checkpoints; ++k)
            want[{4, float(k)}] = 2;
        EXPECT_EQ(found, want);

        // Each zone's sensor (the piers: solid) holds a point inside it.
        std::vector<zvtools::SSampleZone> zones;
        std::string error;
        ASSERT_TRUE(zvtools::SampleTrackZones(zvtest::SourceDir().string(), c.Track, zones, error)) << error;
        for (const zvtools::SSampleZone& z : zones)
        {
            SCOPED_TRACE(z.What);
            const b2Vec2 p(z.Probe[0], z.Probe[1]);
            struct SQuery : b2QueryCallback
            {
                std::vector<b2Fixture*> Hits;
                bool ReportFixture(b2Fixture* f) override
                {
                    Hits.push_back(f);
                    // Returning true lets the query go on, so overlapping zones are all collected
                    // and the right one can be picked afterwards.
                    return true;
                }
            } query;
            b2AABB box;
            // A box of 0.02 on each side is enough to find the fixtures around the probe.
            box.lowerBound = p - b2Vec2(0.01f, 0.01f);
            box.upperBound = p + b2Vec2(0.01f, 0.01f);
            world.QueryAABB(&query, box);
            const SCollisionRecord* hit = nullptr;
            for (b2Fixture* f : query.Hits)
            {
                const auto* r = reinterpret_cast<const SCollisionRecord*>(f->GetUserData().pointer);
                // The query works on bounding boxes, and a triangle fills only part of its box, so
                // the exact point test is still needed. Kind and mark then choose between zones
                // that overlap, and a fixture without a record is skipped.
                if (r && r->Kind == z.Kind && r->Mark == z.Mark && f->TestPoint(p))
                {
                    hit = r;
                    EXPECT_EQ(f->IsSensor(), z.Kind != 0);
                }
            }
            // Stops here when no fixture matched, because the lines below read through the
            // pointer.
            ASSERT_NE(hit, nullptr) << z.Probe[0] << " " << z.Probe[1];
            EXPECT_EQ(hit->Value, z.Value);
            EXPECT_EQ(hit->Layer, z.Layer);
            EXPECT_EQ(hit->Link, 0u);
        }

        // Checkpoints in driving order round the lap, worth 15 + c seconds,
        // the line a few metres ahead of the first grid slot (so the whole
        // grid starts behind it).
        ASSERT_EQ(Level.CheckpointCount, c.Checkpoints);
        for (int32_t k = 0; k < c.Checkpoints; ++k)
        {
            // Checkpoint 0 is worth 15 and checkpoint 3 is worth 18, so a table in the wrong order
            // shows up in the values too.
            EXPECT_EQ(Level.CheckpointValues[k], float(15 + k)) << k;
            if (k > 0)
                EXPECT_GT(Level.CheckpointParams[k], Level.CheckpointParams[k - 1]) << k;
        }
        // Measured on the ground plane, x and z, leaving the height out.
        const float ahead = std::hypot(Level.CheckpointCentres[0][0] - Level.GridSlots[0].X,
                                       Level.CheckpointCentres[0][2] - Level.GridSlots[0].Z);
        EXPECT_GT(ahead, 4.0f);
        EXPECT_LT(ahead, 10.0f);

        if (c.Track == "Harbour01")
        {
            // The analysis: the lower layer from the near switch before the
            // deck to the far one after it, under the deck's raised ground.
            std::vector<Point> centre;
            ASSERT_TRUE(zvtools::ReadCentreLine(
                (zvtest::SourceDir() / "tools/tracks/Harbour01.centre.txt").string(), centre, error));
            // The deck is known as a point of the centre line, and the racing line has its own
            // spacing, so the sample closest to it has to be searched for.
            const Point bridge = centre[zvtools::SAMPLE_BRIDGE_POINT];
            const int32_t n = int32_t(Level.RacingLineLength);
            int32_t under = 0;
            for (int32_t i = 0; i < n; ++i)
                if (std::hypot(Level.RacingLineSamples[i].Position[0] - bridge[0],
                               Level.RacingLineSamples[i].Position[2] - bridge[1]) <
                    std::hypot(Level.RacingLineSamples[under].Position[0] - bridge[0],
                               Level.RacingLineSamples[under].Position[2] - bridge[1]))
                    under = i;
            // Offsets count samples from the one under the deck. They are not wrapped round the
            // lap, so the bridge has to lie at least 40 samples from either end of the line.
            for (const int32_t d : {-2, 0, 2, 15})
            {
                SCOPED_TRACE(d);
                EXPECT_EQ(Level.RacingLineSamples[under + d].LayerFlag, 0);
            }
            EXPECT_EQ(Level.RacingLineSamples[under].UnderRaised, 1);
            // Layer and raised ground are separate: 15 samples on, the line is still on the lower
            // layer but no longer under the deck.
            EXPECT_EQ(Level.RacingLineSamples[under + 15].UnderRaised, 0);
            // The zone is not symmetrical. At 15 samples before the deck the line is still on
            // layer 1, while 15 after it the layer is still 0 and has returned to 1 only by 40.
            for (const int32_t d : {-40, -15, 40})
            {
                SCOPED_TRACE(d);
                EXPECT_EQ(Level.RacingLineSamples[under + d].LayerFlag, 1);
                EXPECT_EQ(Level.RacingLineSamples[under + d].UnderRaised, 0);
            }
        }
        UnloadLevel(Level);
    }
}

// What the race's camera, crowd cues and bend signs read from each track:
// the camera paths' knot records, the stands' spectators and the corner
// indicators the racing line's analysis and the file's codes give.
TEST_F(SampleTracksTest, CameraPathsCrowdAndBendSignsForThePresentation)
{
    zvtest::NullDeviceWorld nullDevice;
    struct SCase
    {
        std::string Track;
        bool Helicopter;
        bool BigCrowd; // over 600 spectators, the roar's threshold
    };
    const SCase cases[] = {
        {"Canyon01", false, true}, {"Harbour01", false, false}, {"Harbour02", true, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Track);
        ASSERT_TRUE(LoadTrackFile(("Tracks\\" + c.Track + ".trk").c_str(), Level));
        ASSERT_TRUE(LoadLevelGraphics(Level));
        Race->NewWorld();
        BuildLevelCollision(Level);

        // Every knot (point 3k) faces somewhere and scales the distance (the
        // replay path's alternately 1 and 1.25); the helicopter's look steeply
        // down from 200 m and fly forward at 20.
        const SLevelSpline* paths[] = {Level.ReplayCamera, Level.HelicopterCamera};
        for (const SLevelSpline* path : paths)
        {
            // Tracks without a helicopter must have no such path, and the null pointer is dealt
            // with here before anything is read through it.
            if (path == Level.HelicopterCamera && !c.Helicopter)
            {
                EXPECT_EQ(path, nullptr);
                continue;
            }
            ASSERT_NE(path, nullptr);
            ASSERT_NE(path->Records, nullptr);
            const uint32_t points = GetSplinePointCount(path->Spline);
            // A path of cubic pieces has three points for each piece and one to finish, so counts
            // such as 7 or 13 leave a remainder of 1. More than 4 means at least two pieces.
            ASSERT_EQ(points % 3, 1u);
            ASSERT_GT(points, 4u);
            // With 13 points k runs from 0 to 4, and knot 4 closes the path on knot 0. Taking k
            // modulo 4 treats it as knot 0 again, so the replay scales read 1, 1.25, 1, 1.25, 1.
            for (uint32_t k = 0; 3 * k < points; ++k)
            {
                const SSplinePointRecord& r = path->Records[3 * k];
                const float* q = r.Orientation;
                // The orientation must be a unit quaternion, or the axis computed from it below
                // would not have length 1.
                EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-4f) << k;
                // The closing knot is the first again.
                const bool far = path == Level.ReplayCamera && (k % ((points - 1) / 3)) % 2 == 1;
                const bool helicopter = path == Level.HelicopterCamera;
                EXPECT_EQ(r.ValueA, helicopter ? 200.0f : far ? 1.25f : 1.0f) << k;
                EXPECT_EQ(int32_t(r.WordA), helicopter ? 20 : 0) << k;
                // The forward axis (the rotation's third row) looks down.
                const float down = 2.0f * (q[1] * q[2] - q[0] * q[3]);
                // Below -0.95 the view is within about 18 degrees of straight down. The replay
                // camera's knots have to be level.
                if (helicopter)
                    EXPECT_LT(down, -0.95f) << k;
                else
                    EXPECT_NEAR(down, 0.0f, 1e-6f) << k;
            }
        }

        EXPECT_EQ(Level.EnableDynamicCrowd, 0);
        float spectators = 0.0f;
        for (uint32_t i = 0; i < Level.CollisionRecords.GetCount(); ++i)
        {
            const SCollisionRecord& r = *Level.CollisionRecords.ValueAtAs<SCollisionRecord>(i);
            if (r.Kind == 100)
                spectators += r.Mark;
        }
        if (c.BigCrowd)
            EXPECT_GT(spectators, 600.0f);
        else
            EXPECT_LT(spectators, 50.0f);

        // Signs of several kinds, the danger sign (code 8000) among them.
        std::set<uint32_t> kinds;
        // A set keeps each kind once, so its size is the number of different signs and not of
        // signs.
        for (uint32_t i = 0; i < Level.CornerIndicators.GetCount(); ++i)
            kinds.insert(Level.CornerIndicators.ValueAtAs<SCornerIndicator>(i)->Kind);
        EXPECT_EQ(kinds.count(11), 1u);
        EXPECT_GE(kinds.size(), 3u);
        // A code without a sign of its own is kept as the kind, as 5500 would be, so the bound
        // shows that the sample tracks use none of these.
        for (uint32_t kind : kinds)
            EXPECT_LT(kind, 12u);
        UnloadLevel(Level);
    }
}

TEST_F(SampleTracksTest, SetGridSlotFindsEverySampleCar)
{
    auto* data = new CGameData();
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    // The car catalogue has to be filled before SetGridSlot can find an entry by name.
    data->Catalogue.LoadCars();
    ASSERT_TRUE(LoadTrackFile("Tracks\\Canyon01.trk", Level));
    int32_t slot = 0;
    for (const auto& entry : fs::directory_iterator("Cars"))
    {
        const std::string stem = entry.path().stem().string();
        std::string lower = stem;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const SCarInfo* first = nullptr;
        // Each car is asked for by its file's stem, in lower case and with its extension, and the
        // three must lead to the same entry. The first result is the reference for the other two,
        // so the order of the directory listing does not matter.
        for (const std::string& name : {stem, lower, stem + ".def"})
        {
            SCOPED_TRACE(name);
            SetGridSlot(Level, slot, name.c_str(), 2, 0, nullptr, nullptr);
            const SGridSlot& s = Level.GridSlots[slot];
            ASSERT_NE(s.CarInfo, nullptr);
            if (!first)
                first = s.CarInfo;
            EXPECT_EQ(s.CarInfo, first);
            EXPECT_STREQ(s.CarFileName, name.c_str()); // kept as given
            ++slot;
        }
    }
    // Five cars under three names each fill 15 slots, which still fits the 16 of the sample grid.
    // A sixth car would need 18.
    EXPECT_EQ(slot, 15);
    EXPECT_EQ(Level.FilledGridSlotCount, 15);
}

// Damaged copies of every sample track: never a crash or a leak; refused
// ones leave an empty level.
TEST_F(SampleTracksTest, MutantsOfEachSampleTrack)
{
    zvtest::TempDir work;
    for (const std::string& track : zvtools::SampleTracks())
    {
        SCOPED_TRACE(track);
        // Read before the folder is changed below, since the name is relative to the sample
        // content.
        const std::vector<uint8_t> valid = zvtest::ReadFileBytes(fs::path("Tracks") / (track + ".trk"));
        ASSERT_FALSE(valid.empty());
        zvtest::SMutationPlan plan;
        plan.RandomCount = 150;
        plan.SampledTruncations = 60;
        // Moves into the temporary folder for this track only; at the end of the round the former
        // folder is back and the next track can be read.
        zvtest::ScopedChdir into(work.Path());
        zvtest::ForEachMutant(valid, plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  // Each mutant replaces the one before under the same name, so a
                                  // single file is enough.
                                  work.Write("Tracks/M.trk", m.Bytes);
                                  // A mutant may still load, as some damage leaves a readable
                                  // track, so success is no error. Only a refusal is checked, for
                                  // splines, grid or samples left behind.
                                  if (!LoadTrackFile("Tracks\\M.trk", Level))
                                  {
                                      EXPECT_EQ(Level.NamedSplines.GetCount(), 0u) << m.Label;
                                      EXPECT_EQ(Level.GridSlots, nullptr) << m.Label;
                                      EXPECT_EQ(Level.RacingLineSamples, nullptr) << m.Label;
                                  }
                                  // Called after a refusal as well, so unloading has to cope with
                                  // a level that is already empty.
                                  UnloadLevel(Level);
                              });
    }
}

} // namespace
