// Traffic sources over track files and scripts the tests write: spawn
// timing, movement per kind, the helicopter's speed, removal and the
// definitions' keys.
#include "game/level/Traffic.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"
#include "game/level/TrackFixture.h"
#include "platform/audio/System.h"
#include "support/AllocationCounter.h"
#include "tools/FsbWriter.h"
#include "tools/ModelWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// The race with an ambient bank of its own.
class RaceStandIn : public zvtest::RaceStandIn
{
public:
    // Handing out Bank lets a test choose which ambient bank the traffic sees. It stays -1 except
    // in the sound test, which stores the bank it loaded.
    int32_t GetAmbientBank() const override { return Bank; }
    int32_t Bank = -1;
};

// The script snippets are global keys that a Define call reads at the moment it runs, so they must
// stand before that call. Model entries count from 0.
const std::string CAR = "Models = 1 Model = { [0] = { LibraryName = 'Lib', ModelName = 'car' } }\n";
// The order matters: the seeded test takes index 0 as the car and index 1 as the van.
const std::string TWO_CARS = "Models = 2 Model = { [0] = { LibraryName = 'Lib', ModelName = 'car' },"
                             " [1] = { LibraryName = 'Lib', ModelName = 'van' } }\n";
// The lengths 4 and 3 are what the train test works out its starting distance from.
const std::string TRAIN =
    "TractorLibraryName = 'Lib' TractorModelName = 'car' TractorLength = 4 WagonLength = 3\n"
    "WagonLibraryName_00 = 'Lib' WagonModelName_00 = 'van'\n";

// Each test writes a track and a script, loads them into the level held by Race, then steps the
// sources by hand with a fixed time step, so no clock is involved.
class Traffic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Race = new RaceStandIn;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        Folder.Dir.Write("Graphics/Objects/Lib.mdl", zvtest::ObjectLibrary({"car", "van", "heli"}));
        // ROAD runs 300 m along +z; SKY 90 m along +x with speed factors 1.0 and 0.5.
        Track.Splines = {zvtest::StraightSpline("RACING_LINE", 0, 0, 100, 0),
                         zvtest::StraightSpline("ROAD", 0, 0, 0, 300),
                         zvtest::StraightSpline("SKY", 0, 0, 90, 0)};
        // The speed factor is read between records 0 and 3, so halfway along SKY it is (1.0 + 0.5)
        // / 2 = 0.75. The helicopter test relies on that.
        Track.Splines[2].Records.resize(4);
        Track.Splines[2].Records[0].ValueA = 1.0f;
        Track.Splines[2].Records[3].ValueA = 0.5f;
        Track.Splines[2].Records[0].ValueB = 0.4f;
        Track.Splines[2].Records[3].ValueB = 0.4f;
        Track.Splines.push_back(zvtest::StraightSpline("LINE", 0, 0, 0, 300));
        // LINE has the same shape as ROAD. Step = 1 alone makes it a polyline, on which no vehicle
        // may spawn.
        Track.Splines.back().Step = 1;
        // Seeding before each test gives the random models, offsets and waits the same sequence
        // whatever ran earlier.
        BRand::Seed(BRand::START_SEED);
    }
    void TearDown() override
    {
        // The level lives inside Race, so it has to be unloaded before the kernel drops its
        // entities. Several tests have unloaded it already, so this also runs on an emptied level.
        UnloadLevel(Race->Level);
        EXPECT_EQ(Instances(), 0u);
        GetKernel()->RemoveAllEntities();
    }
    // Loads the track with this track script; the first source it defined.
    STrafficSource* Load(const std::string& script)
    {
        Folder.Dir.Write("Scripts/Tracks/Test.def", script);
        // The load has to succeed even when the script stops with an error, as the last malformed
        // script does; definitions made before the error do not turn it into a failure.
        EXPECT_TRUE(Folder.Load(Track, Race->Level));
        return Race->Level.TrafficSources.ValueAtAs<STrafficSource>(0);
    }
    // Counts the model instances in all libraries of the world, skipping empty library slots.
    // After an unload it must be 0, or a source has left copies behind.
    uint32_t Instances() const
    {
        uint32_t n = 0;
        for (const VELMOR::SModelLibrary* library : NullDevice.World->Libraries)
            n += library ? library->Pool.GetCount() : 0;
        return n;
    }
    static STrafficVehicle& Vehicle(STrafficSource& s, uint32_t i)
    {
        return *s.Vehicles.ValueAtAs<STrafficVehicle>(i);
    }

    zvtest::TrackFolder Folder;
    zvtest::NullDeviceWorld NullDevice;
    RaceStandIn* Race = nullptr; // the kernel owns it
    zvtools::STrackFileDesc Track;
};

struct SSpawnCase
{
    const char* Label;
    std::string Keys;
    int FirstSpawnStep; // 0: none within 1000 steps
    const char* Spline = "ROAD";
};

TEST_F(Traffic, FirstSpawnStep)
{
    // StartTime presets the timer and each update adds its step to it. Summing 1/120 in floats
    // leaves 240 steps just under 2.0, hence 241, while a timer preset to 2.0 is due in the first
    // update.
    const std::vector<SSpawnCase> cases = {
        {"2 s from a timer at 0: 240 steps of 1/120 fall just short", "SpawnTime = 2.0 StartTime = 0.0", 241},
        {"a timer starting at the spawn time spawns at once", "SpawnTime = 2.0 StartTime = 2.0", 1},
        {"spawn time 0 never spawns", "SpawnTime = 0 StartTime = 5", 0},
        {"a negative spawn time never spawns", "SpawnTime = -1 StartTime = 0", 0},
        {"a spawn time that is no number never spawns", "SpawnTime = 'soon'", 0},
        {"no spline of that name, no path", "SpawnTime = 0.5", 0, "NOWHERE"},
        {"a polyline has no arc lengths to place vehicles by", "SpawnTime = 0.5", 0, "LINE"},
    };
    for (const SSpawnCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        STrafficSource* s = Load(c.Keys + " Speed = 0.01 MaxVehicles = 4 AttachToSpline = '" + c.Spline +
                                 "'\n" + CAR + "DefineCarSource()\n");
        ASSERT_NE(s, nullptr);
        int first = 0;
        for (int step = 1; step <= 1000 && !first; ++step)
        {
            UpdateTrafficSource(*s, 1.0f / 120.0f);
            // A key such as 'soon' must not reach the timer as a NaN, which would make every later
            // comparison with the spawn time false.
            EXPECT_FALSE(std::isnan(s->SpawnTimer));
            if (s->Vehicles.GetCount())
                first = step;
        }
        EXPECT_EQ(first, c.FirstSpawnStep);
        // Load returns the source at index 0, so the previous case's source has to be gone before
        // the next script is loaded.
        UnloadLevel(Race->Level);
    }
}

TEST_F(Traffic, CarsStayWithinMaxVehiclesAndLeaveAtTheEnd)
{
    // A run over 300 m at 30 m/s takes 10 s and a new car is due after at most 1 s, so it is
    // MaxVehicles that holds the count at 3.
    STrafficSource* s =
        Load("SpawnTime = 0.5 SpawnTimeMax = 1.0 Speed = 30 MaxVehicles = 3 AttachToSpline = 'ROAD'\n" +
             TWO_CARS + "DefineCarSource()\n");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->ModelCount, 2);
    uint32_t most = 0;
    bool removed = false;
    for (int step = 0; step < 120 * 60; ++step)
    {
        const uint32_t before = s->Vehicles.GetCount();
        // Notes whether a car entered this update already marked as finished, which shows that the
        // simulated minute was long enough for cars to reach the end.
        bool finishedBefore = false;
        for (uint32_t i = 0; i < before; ++i)
            finishedBefore |= Vehicle(*s, i).Finished != 0;
        UpdateTrafficSource(*s, 1.0f / 120.0f);
        most = std::max(most, s->Vehicles.GetCount());
        for (uint32_t i = 0; i < s->Vehicles.GetCount(); ++i)
        {
            const STrafficVehicle& v = Vehicle(*s, i);
            // A car is marked only after it has passed the end, so it may overshoot by one step:
            // 30 / 120 = 0.25 m.
            EXPECT_LE(v.Distance, 300.0f + 30.0f / 120.0f);
            // The factor is 2u - 1 with u from 0 up to but not including 1, so -1 can occur and 1
            // cannot.
            EXPECT_GE(v.LateralFactor, -1.0f);
            EXPECT_LT(v.LateralFactor, 1.0f);
        }
        removed |= finishedBefore;
    }
    EXPECT_EQ(most, 3u);
    EXPECT_TRUE(removed);
    // A restart empties the source and puts the timer back.
    ClearLevelTraffic(Race->Level);
    // Clearing removes the vehicles but keeps the source, so the pointer still holds. Without a
    // StartTime the timer goes back to 0.
    EXPECT_EQ(s->Vehicles.GetCount(), 0u);
    EXPECT_EQ(s->SpawnTimer, 0.0f);
}

TEST_F(Traffic, AFinishedVehicleIsRemovedAtTheNextUpdate)
{
    // With both times at 1000 the first update spawns the only car, and no second one can come due
    // in the few hundredths of a second that follow.
    STrafficSource* s =
        Load("SpawnTime = 1000 StartTime = 1000 Speed = 10 MaxVehicles = 1 AttachToSpline = 'ROAD'\n" + CAR +
             "DefineCarSource()\n");
    UpdateTrafficSource(*s, 0.01f);
    ASSERT_EQ(s->Vehicles.GetCount(), 1u);
    // Kept apart from the vehicle record, because the instance is looked at again after that
    // record has left the list.
    VELMOR::SModel* car = Vehicle(*s, 0).Model;
    EXPECT_FALSE(car->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    // One step adds 10 x 0.01 = 0.1 m, giving 300.05, just past the end. That update only sets
    // Finished; the one after it takes the vehicle out.
    Vehicle(*s, 0).Distance = 299.95f;
    UpdateTrafficSource(*s, 0.01f);
    ASSERT_EQ(s->Vehicles.GetCount(), 1u);
    EXPECT_TRUE(Vehicle(*s, 0).Finished);
    UpdateTrafficSource(*s, 0.01f);
    EXPECT_EQ(s->Vehicles.GetCount(), 0u);
    // Its instance is hidden and kept for the next car.
    EXPECT_TRUE(car->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    // Each instance made for model 0 is spare again, so the removal returned the car's copy to the
    // pool.
    EXPECT_EQ(s->SpareCounts[0], s->PoolSize);
}

struct SLateralCase
{
    float Factor;
    // The offset is minus the factor times MaxDisplacement: with the default of 2 m, factor -1
    // gives x = 2 and factor 0.5 gives x = -1.
    float X; // of the path running along +z at x = 0
};

TEST_F(Traffic, CarsRunBesideThePathByTheirLateralFactor)
{
    STrafficSource* s =
        Load("SpawnTime = 1 StartTime = 1 Speed = 10 MaxVehicles = 1 AttachToSpline = 'ROAD'\n" + CAR +
             "DefineCarSource()\n");
    ASSERT_EQ(s->MaxDisplacement, 2.0f);
    UpdateTrafficSource(*s, 0.01f);
    ASSERT_EQ(s->Vehicles.GetCount(), 1u);
    STrafficVehicle& v = Vehicle(*s, 0);
    for (const SLateralCase& c :
         {SLateralCase{-1.0f, 2.0f}, SLateralCase{0.5f, -1.0f}, SLateralCase{0.0f, 0.0f}})
    {
        v.LateralFactor = c.Factor;
        // The matrix is built from the distance before the step is added, so z is 50 and not 50.1.
        // Distance is set again for each case because the move advances it.
        v.Distance = 50.0f;
        MoveTrafficVehicle(v, 0.01f);
        EXPECT_NEAR(v.Matrix.m[12], c.X, 1e-4f) << c.Factor;
        EXPECT_NEAR(v.Matrix.m[13], 0.1f, 1e-6f); // the default height
        EXPECT_NEAR(v.Matrix.m[14], 50.0f, 1e-3f);
        EXPECT_NEAR(v.Speed, 10.0f, 1e-4f); // a straight path keeps the full speed
    }
}

TEST_F(Traffic, ATrainHasFewerWagonsThanMaxVehiclesAndWaitsForTheLastCar)
{
    // A train needs 300 / 50 = 6 s for the path and the next is due 0.1 s later, so a minute gives
    // enough trains to compare.
    STrafficSource* s =
        Load("SpawnTime = 0.1 StartTime = 0.1 Speed = 50 MaxVehicles = 3 AttachToSpline = 'ROAD'\n" + TRAIN +
             "DefineTrainSource()\n");
    ASSERT_EQ(s->ModelCount, 2);
    std::vector<uint32_t> sizes;
    uint32_t previous = 0;
    for (int step = 0; step < 120 * 60; ++step)
    {
        UpdateTrafficSource(*s, 1.0f / 120.0f);
        const uint32_t count = s->Vehicles.GetCount();
        // A train only appears on an empty path.
        if (count > previous)
        {
            EXPECT_EQ(previous, 0u);
            sizes.push_back(count);
            // The tractor leads: n wagon lengths plus half its own.
            const float n = float(count - 1);
            // With two wagons the tractor starts at 3 x 2 + 2 = 8 m, which leaves 6 m behind it
            // for them. The spawning update also moves it once, by 50 / 120 m, to about 8.42.
            EXPECT_NEAR(Vehicle(*s, 0).Distance, 3.0f * n + 2.0f + 50.0f / 120.0f, 1e-3f);
        }
        previous = count;
    }
    ASSERT_GT(sizes.size(), 3u);
    for (uint32_t size : sizes)
    {
        EXPECT_GE(size, 1u);
        EXPECT_LE(size, 3u);
    }
}

TEST_F(Traffic, ATrainWithoutWagonModelsRunsAlone)
{
    STrafficSource* s =
        Load("SpawnTime = 0.1 StartTime = 0.1 Speed = 50 MaxVehicles = 3 AttachToSpline = 'ROAD'\n"
             "TractorLibraryName = 'Lib' TractorModelName = 'car'\nDefineTrainSource()\n");
    // Only the tractor counts as a model here. Without wagon models each train is one vehicle,
    // even though MaxVehicles would allow three.
    ASSERT_EQ(s->ModelCount, 1);
    for (int step = 0; step < 120 * 20; ++step)
    {
        UpdateTrafficSource(*s, 1.0f / 120.0f);
        EXPECT_LE(s->Vehicles.GetCount(), 1u);
    }
}

TEST_F(Traffic, HelicopterSpeedFollowsThePointRecords)
{
    STrafficSource* s = Load("SpawnTime = 1 StartTime = 1 Speed = 20 MaxVehicles = 1 AttachToSpline = 'SKY'\n"
                             "LibraryName = 'Lib' ModelName = 'heli'\nDefineHelicopterSource()\n");
    ASSERT_NE(s->Path, nullptr);
    // A step of zero length still spawns, since the timer already stands at the spawn time, and it
    // moves the new helicopter once without advancing it.
    UpdateTrafficSource(*s, 0.0f);
    ASSERT_EQ(s->Vehicles.GetCount(), 1u);
    STrafficVehicle& v = Vehicle(*s, 0);
    // Halfway along SKY the factor is 0.75, so the target speed is 15 and the result after one
    // second is 13.5.
    v.Distance = 45.0f;
    v.Speed = 0.0f;
    MoveTrafficVehicle(v, 1.0f);
    // From rest one second closes 0.9 of the gap to 0.75 x Speed.
    EXPECT_NEAR(v.Speed, 0.9f * 0.75f * 20.0f, 1e-3f);
    EXPECT_GT(v.YawOffset, 0.0f);
    EXPECT_EQ(v.RotorAngle, 5.0f); // 2.5 per step: the spawning update moved it once
    // At the end of the path it starts over.
    v.Distance = 89.99f;
    // At roughly 13.5 m/s this step adds about 0.13 m and crosses the end at 90 m. A helicopter
    // wraps round there, where a car would be marked as finished.
    MoveTrafficVehicle(v, 0.01f);
    EXPECT_LT(v.Distance, 1.0f);
}

TEST_F(Traffic, SeededSpawnsFollowTheOrderOfDraws)
{
    // SpawnTimeMax equal to SpawnTime makes the extra wait zero, so each one-second update spawns
    // one car. After four seconds at 10 m/s none has neared the end.
    STrafficSource* s = Load("SpawnTime = 1 SpawnTimeMax = 1 StartTime = 1 Speed = 10 MaxVehicles = 4 "
                             "AttachToSpline = 'ROAD'\n" +
                             TWO_CARS + "DefineCarSource()\n");
    // Expected: per spawn one draw for the model, one for the lateral
    // factor, one for the extra wait.
    BRand::Seed(77);
    std::vector<std::pair<int32_t, float>> expected;
    for (int i = 0; i < 4; ++i)
    {
        // A draw of 0.3 picks model 0 and 0.7 picks model 1.
        const int32_t model = int32_t(BRand::NextFloat() * 2.0f);
        const float lateral = 2.0f * BRand::NextFloat() - 1.0f;
        // The wait is drawn even though it comes to nothing here. Leaving this draw out would
        // shift every later model and factor by one.
        BRand::NextFloat();
        expected.emplace_back(model, lateral);
    }
    BRand::Seed(77);
    for (int i = 0; i < 4; ++i)
        UpdateTrafficSource(*s, 1.0f);
    ASSERT_EQ(s->Vehicles.GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        const STrafficVehicle& v = Vehicle(*s, i);
        // Exact equality is intended: both sides do the same arithmetic on the same draw.
        EXPECT_EQ(v.LateralFactor, expected[i].second) << i;
        EXPECT_EQ(VELMOR::GetModelRoot(v.Model)->NameHash, HashName(expected[i].first == 0 ? "car" : "van"))
            << i;
    }
}

TEST_F(Traffic, MalformedDefinitionsNeverCrash)
{
    // In turn: no keys at all, huge counts, negative counts, a string in place of the model table,
    // a missing entry 0, a library name leading out of its folder, an unknown model, a sound index
    // with no bank loaded, and wrongly typed keys followed by a script error.
    const std::vector<std::string> scripts = {
        "DefineCarSource()\nDefineBoatSource()\nDefineTrainSource()\nDefineHelicopterSource()\n",
        "Models = 1e9 MaxVehicles = 1e9 SpawnTime = 0.01 AttachToSpline = 'ROAD'\nDefineCarSource()\n",
        "Models = -4 MaxVehicles = -4 SpawnTime = 0.01 AttachToSpline = 'ROAD'\nDefineBoatSource()\n",
        "Models = 3 Model = 'x' SpawnTime = 0.01 MaxVehicles = 2 AttachToSpline = "
        "'ROAD'\nDefineCarSource()\n",
        "Models = 2 Model = { [1] = { LibraryName = 'Lib', ModelName = 'van' } } SpawnTime = 0.01 "
        "MaxVehicles = 9 "
        "AttachToSpline = 'ROAD'\nDefineCarSource()\n",
        "Models = 1 Model = { [0] = { LibraryName = '../x', ModelName = 'car' } } SpawnTime = 0.01 "
        "MaxVehicles = 2 "
        "AttachToSpline = 'ROAD'\nDefineBoatSource()\n",
        "Models = 1 Model = { [0] = { LibraryName = 'Lib', ModelName = 'none' } } SpawnTime = 0.01 "
        "MaxVehicles = 2 "
        "AttachToSpline = 'ROAD' Particle = 'wake' ParticleScale = 3\nDefineBoatSource()\n",
        "SpawnTime = 0.01 MaxVehicles = 5 AttachToSpline = 'RACING_LINE' LibraryName = 'Lib' ModelName = "
        "'heli' "
        "SoundIndex = 3\nDefineHelicopterSource()\n",
        "SpawnTime = 0.01 AttachToSpline = {} MaxVehicles = 'many'\nDefineTrainSource() local x = nil + 1\n",
    };
    for (const std::string& script : scripts)
    {
        SCOPED_TRACE(script);
        Load(script);
        // Five seconds with a spawn time of 0.01 make a spawn due about every second step, so a
        // source that was accepted is used heavily.
        for (int step = 0; step < 600; ++step)
            UpdateLevelTraffic(Race->Level, 1.0f / 120.0f);
        for (uint32_t i = 0; i < Race->Level.TrafficSources.GetCount(); ++i)
        {
            const STrafficSource* s = Race->Level.TrafficSources.ValueAtAs<STrafficSource>(i);
            // PoolSize is signed, so a negative one is taken as 0: such a source may have no
            // vehicles out.
            EXPECT_LE(int32_t(s->Vehicles.GetCount()), std::max(s->PoolSize, 0));
        }
        UnloadLevel(Race->Level);
        EXPECT_EQ(Instances(), 0u);
    }
}

TEST_F(Traffic, StepsWithSpawnsAndRemovalsAllocateNothing)
{
    // Keys are not reset by a Define call, so those not written again, such as SpawnTimeMax, carry
    // over into the train and helicopter definitions.
    Load("SpawnTime = 0.3 SpawnTimeMax = 0.6 Speed = 60 MaxVehicles = 4 AttachToSpline = 'ROAD'\n" +
         TWO_CARS +
         "DefineCarSource()\nSpawnTime = 0.2 Speed = 80 MaxVehicles = 3 AttachToSpline = 'ROAD'\n" + TRAIN +
         "DefineTrainSource()\nSpawnTime = 0.5 Speed = 30 MaxVehicles = 2 AttachToSpline = 'SKY'"
         " LibraryName = 'Lib' ModelName = 'heli'\nDefineHelicopterSource()\n");
    ASSERT_EQ(Race->Level.TrafficSources.GetCount(), 3u);
    // Every vehicle record and every model's first copy has been used once.
    for (int step = 0; step < 120 * 20; ++step)
        UpdateLevelTraffic(Race->Level, 1.0f / 120.0f);
    // The key grows as vehicles spawn, so the difference over the measured stretch shows that
    // spawning went on. Without it, zero allocations could just mean that nothing happened.
    const uint32_t spawnsBefore = Race->Level.TrafficSources.ValueAtAs<STrafficSource>(0)->NextVehicleKey;
    zvtest::allocs::Start();
    for (int step = 0; step < 120 * 20; ++step)
        UpdateLevelTraffic(Race->Level, 1.0f / 120.0f);
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_GT(Race->Level.TrafficSources.ValueAtAs<STrafficSource>(0)->NextVehicleKey, spawnsBefore + 10);
    EXPECT_EQ(counted.Allocations, 0u) << counted.Bytes << " bytes";
}

// A vehicle sounds from its spawn to its removal; SoundIndex -1 is silent.
TEST_F(Traffic, VehiclesSoundUntilTheyAreRemoved)
{
    // The backend has to be chosen before Init brings up the sound manager.
    plat::audio::SetBackend(plat::audio::Backend::Manual);
    GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
    zvtools::FsbSample engine;
    engine.Name = "engine";
    engine.Frequency = 22050;
    engine.Pcm = std::vector<int16_t>(48000, 3000);
    Folder.Dir.Write("Sound/Sfx/ambient.fsb", zvtools::WriteFsb4({engine}));
    CSoundManagerPC* sounds = GetSoundManager();
    ASSERT_TRUE(sounds->Init());
    Race->Bank = sounds->LoadBank("ambient.fsb");
    ASSERT_GE(Race->Bank, 0);
    // The race defines the bank's sounds as it loads it.
    sounds->DefineSound(0, true, true, Race->Bank, 10.0f, 200.0f);
    // The second definition changes only SoundIndex, so both sources spawn the same car in the
    // same update and differ in sound alone.
    STrafficSource* s = Load("SpawnTime = 1 StartTime = 1 Speed = 50 MaxVehicles = 2 AttachToSpline = 'ROAD' "
                             "SoundIndex = 0 SoundMaxDistance = 80\n" +
                             CAR + "DefineCarSource()\n" + "SoundIndex = -1\nDefineCarSource()\n");
    STrafficSource* silent = Race->Level.TrafficSources.ValueAtAs<STrafficSource>(1);
    UpdateLevelTraffic(Race->Level, 0.01f);
    ASSERT_EQ(s->Vehicles.GetCount(), 1u);
    ASSERT_EQ(silent->Vehicles.GetCount(), 1u);
    EXPECT_EQ(Vehicle(*silent, 0).Sound, nullptr);
    STrafficVehicle& v = Vehicle(*s, 0);
    ASSERT_NE(v.Sound, nullptr);
    // A copy of the channel, so that it can still be asked about its state once the vehicle has
    // been removed.
    const plat::audio::Channel channel = v.Channel;
    // Both start at the opposite of what is expected, so a query that writes nothing fails the
    // test.
    bool playing = false, paused = true;
    EXPECT_EQ(channel.IsPlaying(&playing), plat::audio::Result::Ok);
    EXPECT_TRUE(playing);
    channel.GetPaused(&paused);
    EXPECT_FALSE(paused);
    float frequency = 0.0f;
    channel.GetFrequency(&frequency);
    // The pitch rises with speed: 1 + 0.1 x 50 / 100 = 1.05, giving 23152.5 Hz.
    EXPECT_NEAR(frequency, 22050.0f * (1.0f + 0.1f * 50.0f / 100.0f), 0.5f);
    plat::audio::Vector position, velocity;
    channel.Get3DAttributes(&position, &velocity);
    EXPECT_NEAR(position.z, v.Matrix.m[14], 1e-4f);
    // The next step adds 0.5 m and passes the end. The first update marks the car and the second
    // removes it, while the next spawn is still almost a second away.
    v.Distance = 299.9f;
    UpdateLevelTraffic(Race->Level, 0.01f);
    UpdateLevelTraffic(Race->Level, 0.01f);
    EXPECT_EQ(s->Vehicles.GetCount(), 0u);
    EXPECT_NE(channel.IsPlaying(&playing), plat::audio::Result::Ok);
    // Vehicles can hold playing sounds, so they are unloaded before the manager is released.
    UnloadLevel(Race->Level);
    sounds->Release();
}

TEST_F(Traffic, WithoutARaceNothingIsDefined)
{
    // This also destroys the race made in SetUp. The new one stays unregistered during the load,
    // so the Define calls find no race and add no source, yet the load itself succeeds.
    GetKernel()->RemoveAllEntities();
    Race = new RaceStandIn;
    Folder.Dir.Write("Scripts/Tracks/Test.def",
                     "SpawnTime = 1 AttachToSpline = 'ROAD'\n" + CAR + "DefineCarSource()\n");
    CLevel level;
    EXPECT_TRUE(Folder.Load(Track, level));
    EXPECT_EQ(level.TrafficSources.GetCount(), 0u);
    UnloadLevel(level);
    // Registered only now, so that TearDown has a level to unload and the kernel again owns the
    // race.
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
}

} // namespace
