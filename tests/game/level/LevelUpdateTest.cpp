// The level's step and its restart over tracks and scripts the tests
// write: weather, dynamic objects and their breaking, the dynamic crowd,
// the sound cues, and a restart back to the first state.
#include "game/level/LevelUpdate.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/CameraManager.h"
#include "engine/world/ModelRecords.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelCollision.h"
#include "game/level/RecordingCrowd.h"
#include "game/level/SoundCue.h"
#include "game/level/TrackFixture.h"
#include "game/level/TrackObject.h"
#include "game/level/TrackObjectType.h"
#include "platform/audio/System.h"
#include "support/AllocationCounter.h"
#include "tools/FsbWriter.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// One step of the level, and of the physics world where a test steps it. The sound tests lean on
// the same value: 48000 Hz / 120 gives the 400 frames they mix per step.
constexpr float DT = 1.0f / 120.0f;

// Crates that break into a half and a plank; the pieces' types are named
// after their models, as the spawn ids name them.
const std::string OBJECTS =
    "LibraryName = 'Lib' Dynamic = true AllowRotation = false Inertia = 0.5\n"
    "ModelName = 'half' CollisionX = 0.5 CollisionY = 0.25 Mass = 5\n"
    "DefineTrackObject('half')\n"
    "ModelName = 'plank' CollisionX = 0.45 CollisionY = 0.12 Mass = 1.5\n"
    "DefineTrackObject('plank')\n"
    "ModelName = 'crate' CollisionX = 0.5 CollisionY = 0.5 Mass = 12\n"
    "SpawnObj1 = 'half' SpawnObj2 = 'plank'\n"
    "DefineTrackObject('Cratey4BbDaa')\n"
    "SpawnObj1 = '' SpawnObj2 = ''\n"
    "ModelName = 'cone' AllowRotation = true CircleCollision = true CollisionX = 0.25 "
    "Mass = 2 Inertia = 0.1\nDefineTrackObject('Cone')\n";

// The race with an ambient bank of its own.
class AmbientRace : public zvtest::RaceStandIn
{
public:
    // The level asks the race for the bank its cues play from. With the default of -1 a cue finds
    // no sound and stays without a channel, so tests can switch audio on and off through this one
    // field.
    int32_t GetAmbientBank() const override { return Bank; }
    int32_t Bank = -1;
};

// Tests first fill Track through Place and AddSpectators, then call Load, which turns it into a
// level with a physics world. Whatever is added to Track after Load does not reach the level.
// RaceInfo is read through the session pointer, so the weather can still change between steps.
class LevelUpdate : public ::testing::Test
{
protected:
    // Makes everything Load and UpdateLevel look up: the race and the game data in the kernel, the
    // model library on disk, and a fixed generator seed so that draws repeat from test to test.
    void SetUp() override
    {
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        Data = new CGameData();
        // The game data gets a pointer to a member of the fixture, not a copy; TearDown clears it
        // before the data goes.
        Data->Session.CurrentRace = &RaceInfo;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Folder.Dir.Write("Graphics/Objects/Lib.mdl",
                         zvtest::ObjectLibrary({"half", "plank", "crate", "cone"}));
        // A straight racing line along x, 400 units long, which gives the track its one spline.
        Track.Splines = {zvtest::StraightSpline("RACING_LINE", 0, 0, 400, 0)};
        RaceInfo.Weather = 0;
        // The two bounds make the formula the rain tests check: 0.2 + draw * (0.6 - 0.2).
        RaceInfo.MinWeatherIntensity = 0.2f;
        RaceInfo.MaxWeatherIntensity = 0.6f;
        BRand::Seed(BRand::START_SEED);
    }
    // The order matters: the level lives inside the race, so it is unloaded while the kernel still
    // holds the race, and the session lets go of RaceInfo before the entities are removed.
    void TearDown() override
    {
        UnloadLevel(Level);
        Data->Session.CurrentRace = nullptr;
        GetKernel()->RemoveAllEntities();
    }
    // The script must be on disk before the folder loads, and the new world must exist before the
    // collision build, which creates the bodies in it.
    void Load(const std::string& script = OBJECTS)
    {
        Folder.Dir.Write("Scripts/Tracks/Test.def", script);
        ASSERT_TRUE(Folder.Load(Track, Level));
        Race->NewWorld();
        BuildLevelCollision(Level);
    }
    // Heading is in radians: a crate placed at 0.5 gets a body whose angle is 0.5.
    void Place(const char* type, float x, float z, float heading = 0.0f)
    {
        Track.Placements.push_back({type, x, z, heading, 0, 0});
    }
    // Crowd triangles in a row along x, one spectator each.
    void AddSpectators(int count, float spacing, float z)
    {
        for (int i = 0; i < count; ++i)
        {
            zvtools::STrackCollisionDesc c;
            c.Kind = 100;
            const float x = spacing * float(i);
            // A right triangle with legs of one unit. With a spacing of 10 the first corners lie
            // at x = 0, 10 and 20, so the triangles do not overlap.
            c.Corners = {x, z, x + 1.0f, z, x, z + 1.0f};
            c.Mark = 1.0f;
            Track.Collisions.push_back(c);
        }
    }
    // Tests count on placement order here: the first Place call is Placed(0). The reference stays
    // usable after the object left the step, since its record remains in PlacedObjects.
    STrackObject& Placed(uint32_t i) { return *Level.PlacedObjects.ValueAtAs<STrackObject>(i); }
    STrackObject& Spawned(uint32_t i) { return *Level.SpawnedObjects.ValueAtAs<STrackObject>(i); }
    // The race's step: its world, then the level.
    void Step(int steps = 1)
    {
        for (int i = 0; i < steps; ++i)
        {
            // Physics goes first, so a force or a drag that UpdateLevel sets acts in the following
            // step. Tests that call UpdateLevel alone leave the bodies where they are and can
            // compare exact positions.
            Race->World->Step(DT, 8, 3);
            UpdateLevel(Level, DT);
        }
    }

    zvtest::TrackFolder Folder;
    zvtest::NullDeviceWorld NullDevice;
    AmbientRace* Race = new AmbientRace; // the kernel owns it
    // A reference into the race, so Race must stay declared above it: members are initialised in
    // order of declaration.
    CLevel& Level = Race->Level;
    CGameData* Data = nullptr; // the kernel owns it
    SRaceInfo RaceInfo{};
    zvtools::STrackFileDesc Track;
};

// The level compares type ids, not names. If the hash changed, the crates in these scripts would
// no longer count as breakable and the breaking tests would lose their subject.
TEST_F(LevelUpdate, TheBreakableTypeIdIsTheSampleCratesName)
{
    EXPECT_EQ(HashName("Cratey4BbDaa"), BREAKABLE_OBJECT_TYPE_ID) << "the name the tests use";
}

TEST_F(LevelUpdate, OutsideRainRacesTheWeatherStaysAsTheResetLeftIt)
{
    Load();
    // Weather 1 is the rain race; these are values on either side of it.
    for (int weather : {0, 2})
    {
        RaceInfo.Weather = weather;
        ResetLevelForRestart(Level);
        // Set after the reset, which may write the rain level itself. A value other than zero
        // shows a drift in either direction over the 600 steps, which make 5 seconds.
        Level.RainLevel = 0.3f;
        const float lightning = Level.LightningTimer;
        Step(600);
        EXPECT_EQ(Level.RainLevel, 0.3f);
        EXPECT_EQ(Level.RainIntensity, -1.0f);
        EXPECT_EQ(Level.LightningTimer, lightning);
        EXPECT_EQ(Level.ThunderCountdown, -1.0f);
        EXPECT_TRUE(Race->Cues.empty());
    }
}

// Works by peeking: the test seeds, takes the draws itself, seeds again and lets the level take
// the same ones. That fixes the order of draws as well as their ranges.
TEST_F(LevelUpdate, RainDrawsItsIntensityFromTheRaceSequenceAndMovesTowardsIt)
{
    RaceInfo.Weather = 1;
    Load();
    ResetLevelForRestart(Level);
    BRand::Seed(77);
    const float u = BRand::NextFloat(), v = BRand::NextFloat();
    BRand::Seed(77);
    Step();
    // The first draw is the intensity, the second the hold time. A draw of 0.5 would give 0.2 +
    // 0.2 = 0.4 and 10 + 25 = 35 seconds.
    EXPECT_FLOAT_EQ(Level.RainIntensity, 0.2f + u * 0.4f);
    EXPECT_FLOAT_EQ(Level.RainHoldTime, 10.0f + 50.0f * v);
    EXPECT_EQ(Level.RainIntensityTarget, Level.RainIntensity);
    // The level does not jump to the intensity: after one step it is at a hundredth of it, for
    // example 0.004 for an intensity of 0.4.
    EXPECT_FLOAT_EQ(Level.RainLevel, 0.01f * Level.RainIntensity);
    // A new target when the hold time runs out.
    Level.RainHoldTime = DT / 2.0f;
    // The third and fourth numbers of the sequence. This holds only if the step above took exactly
    // two; a further draw in it would shift these and fail the checks below.
    const float w = BRand::NextFloat(), x = BRand::NextFloat();
    BRand::Seed(77);
    BRand::NextFloat();
    BRand::NextFloat();
    Step();
    // Now the target changes, not the intensity itself, which has been chosen once and follows
    // from there.
    EXPECT_FLOAT_EQ(Level.RainIntensityTarget, 0.2f + w * 0.4f);
    EXPECT_FLOAT_EQ(Level.RainHoldTime, 10.0f + 50.0f * x);
    // The restart picks a rain level for a rain track.
    Level.RainFlag = 1;
    // The restart's rain level comes from the first draw after the seed, so nothing else in the
    // restart may draw before it.
    BRand::Seed(5);
    const float r = BRand::NextFloat();
    BRand::Seed(5);
    ResetLevelForRestart(Level);
    EXPECT_FLOAT_EQ(Level.RainLevel, 0.2f + r * 0.4f);
    // -1 means not chosen yet: the next step in a rain race draws the intensity again.
    EXPECT_EQ(Level.RainIntensity, -1.0f);
}

TEST_F(LevelUpdate, HeavyRainFlashesAndThundersAtTheViewedCar)
{
    RaceInfo.Weather = 1;
    // Equal bounds make the intensity 0.9 whatever the draw, heavy enough for lightning.
    RaceInfo.MinWeatherIntensity = RaceInfo.MaxWeatherIntensity = 0.9f;
    Load();
    ResetLevelForRestart(Level);
    // The thunder takes its height from the camera but its place from the viewed car, so the three
    // coordinates get different values.
    VELMOR::GetCameraManager()->Position[1] = 12.0f;
    Race->ViewedCar[0] = 40.0f;
    Race->ViewedCar[1] = -3.0f;
    // A timer that has run out lets the lightning strike as soon as there is an intensity to
    // judge.
    Level.LightningTimer = 0.0f;
    Step(2); // the intensity is chosen, then the lightning strikes
    EXPECT_EQ(Level.FlashBrightness, 1.0f);
    EXPECT_GE(Level.LightningTimer, 4.0f);
    EXPECT_LT(Level.LightningTimer, 20.0f);
    // The delay is drawn from 1 to 3 seconds, and the step that draws it may already count it down
    // once, hence the DT below the lower bound.
    EXPECT_GE(Level.ThunderCountdown, 1.0f - DT);
    EXPECT_LT(Level.ThunderCountdown, 3.0f);
    EXPECT_GE(Level.FlashDecay, 0.02f);
    EXPECT_LT(Level.FlashDecay, 0.04f);
    int steps = 0;
    // 400 steps are 3.3 seconds, longer than the longest delay, so the loop ends even when no
    // thunder comes.
    while (Race->Cues.empty() && steps++ < 400)
        Step();
    ASSERT_EQ(Race->Cues.size(), 1u);
    const zvtest::RaceStandIn::SCueCall& thunder = Race->Cues[0];
    EXPECT_GE(thunder.Sound, 28);
    EXPECT_LE(thunder.Sound, 30);
    // The cue's id is its sound number, which is how the lookup further down finds the record.
    EXPECT_EQ(thunder.Id, uint32_t(thunder.Sound));
    EXPECT_EQ(thunder.Height, 12.0f);
    EXPECT_EQ(thunder.RandomLow, 3.0f);
    EXPECT_EQ(thunder.TargetVolume, 1.0f);
    // The countdown goes back to its idle value, so one flash gives one thunder.
    EXPECT_EQ(Level.ThunderCountdown, -1.0f);
    const SSoundCue* cue = Level.SoundCues.FindAs<SSoundCue>(thunder.Id);
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->X, 40.0f);
    EXPECT_EQ(cue->Z, -3.0f);
}

TEST_F(LevelUpdate, ASecondFlashRunsAtFullBrightnessAndDecaysFaster)
{
    RaceInfo.Weather = 1;
    Load();
    ResetLevelForRestart(Level);
    // Less brightness than one step's decay takes away: the first flash ends in the next step,
    // which is when the waiting second one starts.
    Level.FlashBrightness = 0.01f;
    Level.FlashDecay = 0.02f;
    Level.SecondFlash = 1;
    Step();
    EXPECT_EQ(Level.FlashBrightness, 1.0f);
    // The decay grows by half, 0.02 * 1.5. Brightness 1 at 0.03 a step is used up after 34 steps,
    // so 40 are enough and the result must stop at zero.
    EXPECT_FLOAT_EQ(Level.FlashDecay, 0.03f);
    EXPECT_EQ(Level.SecondFlash, 0);
    Step(40);
    EXPECT_EQ(Level.FlashBrightness, 0.0f);
}

TEST_F(LevelUpdate, ABreakableObjectBreaksIntoTwoPairsThatSinkToTheGround)
{
    Place("Cratey4BbDaa", 20.0f, 5.0f, 0.5f);
    Place("Cone", 40.0f, 5.0f);
    Load();
    // The crate is not flagged for removal, so it stays in the step next to its pieces and can be
    // checked again after the restart.
    STrackObject& crate = Placed(0);
    ASSERT_NE(crate.Body, nullptr);
    crate.HitPending = 1;
    crate.ThrownVelocity[0] = 3.0f;
    crate.ThrownVelocity[1] = -1.0f;
    Placed(1).HitPending = 1; // a cone is no breakable type: only the flag clears
    // No physics step here: the pieces have their velocity but have not moved, and their positions
    // can be compared closely.
    UpdateLevel(Level, DT);
    EXPECT_EQ(crate.HitPending, 0);
    EXPECT_EQ(Placed(1).HitPending, 0);
    ASSERT_EQ(Level.SpawnedObjects.GetCount(), 4u);
    EXPECT_EQ(Level.SpawnedObjectCount, 4u);
    // The crate, the cone and four pieces.
    ASSERT_EQ(Level.DynamicObjectBodies.GetCount(), 6u);
    // Each piece sits half a unit from the crate's centre along its heading. At 0.5 rad the offset
    // is about (0.44, 0.24), so the halves are at (20.44, 5.24) and the planks at (19.56, 4.76).
    const float c = 0.5f * std::cos(0.5f), s = 0.5f * std::sin(0.5f);
    struct
    {
        const char* Type;
        float X, Z, Lift;
    } expected[] = {{"half", 20.0f + c, 5.0f + s, 0.1f},
                    {"plank", 20.0f - c, 5.0f - s, 0.1f},
                    {"half", 20.0f + c, 5.0f + s, 0.6f},
                    {"plank", 20.0f - c, 5.0f - s, 0.6f}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        STrackObject& piece = Spawned(i);
        EXPECT_EQ(piece.TypeId, HashName(expected[i].Type));
        ASSERT_NE(piece.Body, nullptr);
        EXPECT_NEAR(piece.Body->GetPosition().x, expected[i].X, 1e-5f);
        EXPECT_NEAR(piece.Body->GetPosition().y, expected[i].Z, 1e-5f);
        EXPECT_FLOAT_EQ(piece.Body->GetAngle(), 0.5f);
        EXPECT_EQ(piece.Body->GetLinearVelocity(), b2Vec2(3.0f, -1.0f));
        EXPECT_TRUE(piece.Body->IsAwake());
        EXPECT_EQ(piece.Fixture->GetFilterData().groupIndex, 0);
        // The step's second pass already let it sink once.
        EXPECT_NEAR(piece.Lift, expected[i].Lift - 9.81f * DT, 1e-6f);
        // The matrix was written before the lift went down, so it shows the height of one step
        // earlier: 0.1 while the lift is already 0.1 - 0.08175 = 0.01825.
        EXPECT_NEAR(piece.Matrix.m[13], piece.Lift + 9.81f * DT, 1e-6f);
        EXPECT_FALSE(piece.Model->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    }
    // 0.6 units at 9.81 per second: on the ground after 8 steps of 1/120 s.
    Step(6);
    // Seven falls of 0.08175 leave 0.028 of the 0.6. The eighth would go below the ground, so the
    // lift has to be cut off at exactly zero.
    EXPECT_GT(Spawned(2).Lift, 0.0f);
    Step();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Spawned(i).Lift, 0.0f);
    // The restart takes the pieces away and gives the crate back its state.
    const int32_t bodies = Race->World->GetBodyCount();
    ResetLevelForRestart(Level);
    EXPECT_EQ(Level.SpawnedObjects.GetCount(), 0u);
    // The restart destroys the pieces' bodies. The placed objects' bodies are still in the world,
    // although the step's list is empty; they go when the race makes its new world.
    EXPECT_EQ(Race->World->GetBodyCount(), bodies - 4);
    EXPECT_EQ(Level.DynamicObjectBodies.GetCount(), 0u);
    EXPECT_EQ(crate.Proxy, nullptr);
    EXPECT_EQ(crate.ThrownVelocity[0], 0.0f);
}

// The pieces are made with the crate: a break mid-race takes no memory,
// and a crate's pieces that never broke go with the restart.
TEST_F(LevelUpdate, BreakingTakesNoMemory)
{
    Place("Cratey4BbDaa", 20.0f, 5.0f);
    Place("Cratey4BbDaa", 40.0f, 5.0f);
    Load();
    const int32_t bodies = Race->World->GetBodyCount();
    // Two crates with two pairs of pieces each.
    EXPECT_EQ(Level.PreparedPieceCount, 8u);
    // One crate breaks before the counting starts, so that the measured break is not the first of
    // its kind.
    Placed(0).HitPending = 1;
    Step(10);
    zvtest::allocs::Start();
    Placed(1).HitPending = 1;
    UpdateLevel(Level, DT);
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u) << counted.Bytes << " bytes";
    EXPECT_EQ(Level.SpawnedObjects.GetCount(), 8u);
    EXPECT_EQ(Level.PreparedPieceCount, 0u);
    // The pieces had their bodies from the build on, already part of the first count; breaking
    // moves them from prepared to spawned and adds none.
    EXPECT_EQ(Race->World->GetBodyCount(), bodies);
    // The restart: the pieces go; the rebuild makes the crates' pieces anew.
    ResetLevelForRestart(Level);
    EXPECT_EQ(Race->World->GetBodyCount(), bodies - 8);
    // A rebuild needs a new world first, as in Load; otherwise the new bodies would join the old
    // placed ones and the count below would be too high.
    Race->NewWorld();
    BuildLevelCollision(Level);
    EXPECT_EQ(Level.PreparedPieceCount, 8u);
    EXPECT_EQ(Level.SpawnedObjects.GetCount(), 0u);
    EXPECT_EQ(Race->World->GetBodyCount(), bodies);
}

TEST_F(LevelUpdate, APieceWhoseTypeIsMissingIsNotMade)
{
    const std::string script = "LibraryName = 'Lib' Dynamic = true ModelName = 'crate' CollisionX = 0.5 "
                               "CollisionY = 0.5 Mass = 12 SpawnObj1 = 'nothing'\n"
                               "DefineTrackObject('Cratey4BbDaa')\n";
    Place("Cratey4BbDaa", 20.0f, 5.0f);
    Load(script);
    auto* type = Level.TrackObjectTypes.FindAs<STrackObjectType>(BREAKABLE_OBJECT_TYPE_ID);
    // The script names no second piece, so the id is written into the loaded type. With both ids
    // leading to no type the break makes nothing, yet it still has to clear the hit flag.
    type->SpawnId2 = HashName("crate_piece_never_defined");
    Placed(0).HitPending = 1;
    UpdateLevel(Level, DT);
    EXPECT_EQ(Level.SpawnedObjects.GetCount(), 0u);
    EXPECT_EQ(Placed(0).HitPending, 0);
}

TEST_F(LevelUpdate, RemovedObjectsLeaveTheStepOneAfterAnother)
{
    Place("Cone", 10.0f, 0.0f);
    Place("Cone", 12.0f, 0.0f);
    Place("Cone", 14.0f, 0.0f);
    Load();
    const int32_t bodies = Race->World->GetBodyCount();
    // Two neighbours on purpose: removing the first moves the second into its place in the list,
    // and a walk that then went on to the next index would skip it.
    Placed(0).RemoveFlag = 1;
    Placed(1).RemoveFlag = 1;
    UpdateLevel(Level, DT);
    ASSERT_EQ(Level.DynamicObjectBodies.GetCount(), 1u);
    EXPECT_EQ(Level.DynamicObjectBodies.ValueAt(0), &Placed(2));
    EXPECT_EQ(Race->World->GetBodyCount(), bodies - 2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Cleared pointers are what tells the unload that these bodies are gone already.
        EXPECT_EQ(Placed(i).Body, nullptr);
        EXPECT_EQ(Placed(i).Fixture, nullptr);
        EXPECT_EQ(Placed(i).RemoveFlag, 0);
        EXPECT_TRUE(Placed(i).Model->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    }
    // Unloading does not destroy those bodies again.
    UnloadLevel(Level);
    // The one body left went with the unload. TearDown unloads the same level once more, so a
    // second call has to find nothing to destroy.
    EXPECT_EQ(Race->World->GetBodyCount(), bodies - 3);
}

TEST_F(LevelUpdate, MovingObjectsSlowDownAndARollingConeTurnsOnlyWhileItMoves)
{
    Place("Cone", 10.0f, 0.0f);
    Place("Cratey4BbDaa", 30.0f, 0.0f, 0.3f);
    Load();
    STrackObject& cone = Placed(0);
    STrackObject& crate = Placed(1);
    // At rest the cone keeps its orientation.
    const SMatrix44 before = cone.Matrix;
    Step(10);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(cone.Matrix.m[i], before.m[i]) << i;
    cone.Body->SetLinearVelocity(b2Vec2(4.0f, 0.0f));
    crate.Body->SetLinearVelocity(b2Vec2(0.0f, 2.0f));
    crate.Body->SetAngularVelocity(1.0f);
    Step(2); // the drag of the first step acts in the second
    EXPECT_LT(cone.Body->GetLinearVelocity().x, 4.0f);
    EXPECT_LT(crate.Body->GetLinearVelocity().y, 2.0f);
    EXPECT_LT(crate.Body->GetAngularVelocity(), 1.0f);
    // The cone has AllowRotation, so the way it travels is summed up and turned into a roll.
    EXPECT_GT(cone.RolledDistance, 0.0f);
    EXPECT_NE(cone.Matrix.m[5], before.m[5]); // tipped about the axis across its motion
    EXPECT_FLOAT_EQ(cone.Matrix.m[12], cone.Body->GetPosition().x);
    // Without AllowRotation the crate turns with its body about the vertical only.
    const float a = crate.Body->GetAngle();
    EXPECT_NEAR(crate.Matrix.m[0], std::cos(a), 1e-5f);
    EXPECT_NEAR(crate.Matrix.m[2], std::sin(a), 1e-5f);
    // Element 5 is the up axis' own component; a crate that tipped would have less than 1 here.
    EXPECT_EQ(crate.Matrix.m[5], 1.0f);
}

TEST_F(LevelUpdate, AZeroScaleGivesAFiniteHeight)
{
    Place("Cone", 10.0f, 0.0f);
    // A second definition of the cone follows the first in the same script, now with a scale of
    // zero.
    Load(OBJECTS + "Scale = 0 Offset = 2 ModelName = 'cone'\nDefineTrackObject('Cone')\n");
    // The cone has to move, so that its matrix is worked out again. An infinite or undefined
    // height would then show in element 13.
    Placed(0).Body->SetLinearVelocity(b2Vec2(1.0f, 1.0f));
    Step(3);
    EXPECT_TRUE(std::isfinite(Placed(0).Matrix.m[13]));
}

class DynamicCrowd : public LevelUpdate
{
protected:
    void SetUp() override
    {
        LevelUpdate::SetUp();
        Race->Crowd = &Crowd;
        AddSpectators(3, 10.0f, 0.0f);
        Load("EnableDynamicCrowd = 1\n" + OBJECTS);
        ASSERT_EQ(Level.SpectatorBodies.GetCount(), 3u);
    }
    // Looks up by the spectator's number, not by position in the list: once a spectator is gone
    // its number gives null and the others keep theirs.
    b2Body* Body(uint32_t index) { return Level.SpectatorBodies.FindAs<b2Body>(index); }

    zvtest::RecordingCrowd Crowd;
};

// A spectator's sheet before and after a step in which no crowd point is near enough.
struct SNoTargetCase
{
    int32_t Sheet;
    int32_t After;
};

TEST_F(DynamicCrowd, WithNoPointNearASpectatorStopsAndOnlyTheLaterSheetsReturnToSheetZero)
{
    // The only point is some 700 units away, too far to draw anyone.
    Crowd.Points = {{500.0f, 500.0f}};
    for (const SNoTargetCase& c : {SNoTargetCase{2, 2}, SNoTargetCase{3, 0}, SNoTargetCase{8, 0}})
    {
        SCOPED_TRACE(c.Sheet);
        Crowd.Members[1].Sheet = c.Sheet;
        Body(1)->SetLinearVelocity(b2Vec2(1.0f, 0.0f));
        UpdateLevel(Level, DT);
        EXPECT_EQ(Crowd.Members[1].Sheet, c.After);
        EXPECT_EQ(Crowd.Members[1].Moves, 0u);
        // Sheet 2 is left as it is; from 3 on the spectator is also brought to rest, so the
        // velocity given above must be gone and the body asleep.
        if (c.Sheet >= 3)
        {
            EXPECT_FALSE(Body(1)->IsAwake());
            EXPECT_EQ(Body(1)->GetLinearVelocity(), b2Vec2_zero);
        }
    }
}

TEST_F(DynamicCrowd, SpectatorsWalkTowardsTheNearestPointAndTakeANewSheet)
{
    // The second point is nearer for all three: from x = 0 it is about 42 units away against 67,
    // and from x = 20 about 41 against 50.
    Crowd.Points = {{60.0f, 30.0f}, {12.0f, 40.0f}};
    BRand::Seed(9);
    UpdateLevel(Level, DT);
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const int32_t sheet = Crowd.Members[i].Sheet;
        EXPECT_TRUE(sheet == 5 || sheet == 7 || sheet == 8) << sheet;
        EXPECT_EQ(Crowd.Members[i].Moves, 1u);
        EXPECT_TRUE(Body(i)->IsAwake());
    }
    // The level pushes with a force, which turns into velocity only when the world steps.
    Race->World->Step(DT, 8, 3);
    EXPECT_GT(Body(0)->GetLinearVelocity().Length(), 0.0f);
    // A frozen crowd and sheets 1 and 2 get no push.
    Race->CrowdFrozen = true;
    Crowd.Members[0].Sheet = 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Leftover motion from the first push would hide whether a new one came.
        Body(i)->SetLinearVelocity(b2Vec2_zero);
        Body(i)->SetAngularVelocity(0.0f);
    }
    UpdateLevel(Level, DT);
    Race->World->Step(DT, 8, 3);
    EXPECT_EQ(Crowd.Members[0].Sheet, 0);
    EXPECT_EQ(Body(0)->GetLinearVelocity(), b2Vec2_zero);
    // Frozen spectators are still moved along with their bodies; only the push and the new sheet
    // are left out.
    EXPECT_EQ(Crowd.Members[0].Moves, 2u);
}

TEST_F(DynamicCrowd, AKnockedDownSpectatorFollowsItsBodyThenSplattersAndLeaves)
{
    auto* proxy = Level.SpectatorProxies.FindAs<CLevel::SGenericProxy>(1);
    ASSERT_NE(proxy, nullptr);
    proxy->Down = 1;
    // Two and a half steps: after two updates half a step remains, so the third one ends the fall
    // whatever the rounding.
    proxy->DownTimer = 2.5f * DT;
    const int32_t bodies = Race->World->GetBodyCount();
    UpdateLevel(Level, DT);
    UpdateLevel(Level, DT);
    EXPECT_EQ(Crowd.Members[1].Moves, 2u);
    EXPECT_EQ(Level.SpectatorBodies.GetCount(), 3u);
    // Spectator 2 comes right after the one that leaves in this step. With no point to walk to,
    // its sheet goes from 3 to 0 only if the walk does not skip it when the list shrinks.
    Crowd.Members[2].Sheet = 3;
    UpdateLevel(Level, DT);
    EXPECT_EQ(Level.SpectatorBodies.GetCount(), 2u);
    EXPECT_EQ(Level.SpectatorProxies.GetCount(), 2u);
    EXPECT_EQ(Body(1), nullptr);
    EXPECT_FALSE(Crowd.Members[1].Walking);
    EXPECT_EQ(Race->World->GetBodyCount(), bodies - 1);
    // The spectator after it was still served in that step.
    EXPECT_EQ(Crowd.Members[2].Sheet, 0);
}

// Cues on the recording audio backend, with a bank of short sounds.
class SoundCues : public LevelUpdate
{
protected:
    // The backend is chosen before the sound manager starts, and the bank file is written before
    // it is loaded. In manual mode sound time passes only when Play mixes.
    void SetUp() override
    {
        LevelUpdate::SetUp();
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
        // Enough samples for the sound numbers the tests use, thunder at 29 included.
        std::vector<zvtools::FsbSample> samples(32);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            samples[i].Name = "s" + std::to_string(i);
            samples[i].Frequency = 48000;
            samples[i].Pcm = std::vector<int16_t>(4800, 1000); // 0.1 s
        }
        Folder.Dir.Write("Sound/Sfx/ambient.fsb", zvtools::WriteFsb4(samples));
        Sounds = GetSoundManager();
        ASSERT_TRUE(Sounds->Init());
        Race->Bank = Sounds->LoadBank("ambient.fsb");
        ASSERT_GE(Race->Bank, 0);
        for (uint32_t i = 0; i < samples.size(); ++i)
            Sounds->DefineSound(i, true, false, Race->Bank, 10.0f, 200.0f);
        Load();
    }
    // Unloading the level lets go of the cues and their channels, so it has to come before the
    // sound manager is released.
    void TearDown() override
    {
        LevelUpdate::TearDown();
        Sounds->Release();
    }
    // Makes a cue as the level would. The record belongs to the level, which frees it once the cue
    // ends, so tests must not use the pointer after that.
    SSoundCue* Cue(uint32_t id, int32_t sound, float randomTime = -1.0f)
    {
        SSoundCue* cue = NewSoundCue(Level, id);
        cue->Sound = sound;
        cue->X = 5.0f;
        cue->Z = 6.0f;
        cue->RandomTime = randomTime;
        return cue;
    }
    // Steps of the level with the mix running alongside.
    void Play(float seconds)
    {
        // Two channels of 400 frames: 1/120 second of sound for each step, which keeps the mix and
        // the level's timers together.
        std::vector<float> mix(2 * 400);
        for (float t = 0.0f; t < seconds; t += DT)
        {
            Sounds->AudioSystem->Mix(mix.data(), 400);
            UpdateLevel(Level, DT);
        }
    }
    // A handle whose sound has ended may answer with an error instead of false; both count as not
    // playing.
    static bool Playing(const plat::audio::Channel& channel)
    {
        bool playing = false;
        return channel.IsPlaying(&playing) == plat::audio::Result::Ok && playing;
    }

    CSoundManagerPC* Sounds = nullptr;
};

TEST_F(SoundCues, AOneShotStartsAgainOnceItEndedAndItsTimerRanOut)
{
    SSoundCue* cue = Cue(1, 7);
    UpdateLevel(Level, DT);
    ASSERT_TRUE(HasChannel(cue->Channel));
    EXPECT_GE(cue->Timer, 3.0f);
    EXPECT_LT(cue->Timer, 8.0f);
    EXPECT_TRUE(Playing(cue->Channel));
    // Kept as a copy, because the cue drops this channel and later takes another one.
    const plat::audio::Channel first = cue->Channel;
    const float timer = cue->Timer;
    Play(0.5f); // the sound has ended; its timer runs on
    EXPECT_FALSE(Playing(first));
    EXPECT_TRUE(HasChannel(cue->Channel));
    float waited = 0.5f;
    // Waits for a channel that differs from the first; in between the cue has none. The limit of
    // 10 seconds lies above the longest timer of 8.
    while (!(HasChannel(cue->Channel) && !(cue->Channel == first)) && waited < 10.0f)
    {
        Play(DT);
        waited += DT;
    }
    // Dropped when the timer ran out, started at the next step.
    EXPECT_NEAR(waited, timer + DT, 3.0f * DT);
    EXPECT_TRUE(Playing(cue->Channel));
}

TEST_F(SoundCues, ALoopingCueLastsUntilItsStopFlagHasFadedItOut)
{
    SSoundCue* cue = Cue(2, 0);
    cue->TargetVolume = 0.8f;
    Play(3.0f);
    ASSERT_TRUE(Playing(cue->Channel));
    // A looping sound has no restart timer, unlike the one-shot above.
    EXPECT_EQ(cue->Timer, -1.0f);
    EXPECT_FLOAT_EQ(cue->Volume, 0.8f);
    float volume = 0.0f;
    cue->Channel.GetVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.8f);
    EXPECT_EQ(cue->StopFlag, 0); // random time -1: never ends by itself
    const plat::audio::Channel channel = cue->Channel;
    cue->StopFlag = 1;
    // The fade from 0.8 is still running after 1.5 seconds and over by 1.7, so the volume falls by
    // about 0.5 per second.
    Play(1.5f);
    EXPECT_EQ(Level.SoundCues.GetCount(), 1u);
    Play(0.2f);
    EXPECT_EQ(Level.SoundCues.GetCount(), 0u);
    EXPECT_FALSE(Playing(channel));
    // Its record went back to the pool, not to the heap.
    EXPECT_EQ(Level.SoundCuePool.GetFreeCount(), SOUND_CUE_POOL_SIZE);
}

TEST_F(SoundCues, ARandomTimeEndsTheCueAndThunderPlaysLoud)
{
    SSoundCue* cue = Cue(3, 2, 0.25f);
    SSoundCue* thunder = Cue(29, 29);
    Play(0.2f);
    // 0.2 seconds are short of the random time of 0.25; the further 0.1 takes the cue past it and
    // sets the same stop flag a test can set by hand.
    EXPECT_EQ(cue->StopFlag, 0);
    float volume = 0.0f;
    thunder->Channel.GetVolume(&volume);
    EXPECT_EQ(volume, 2.0f);
    Play(0.1f);
    EXPECT_EQ(cue->StopFlag, 1);
    // Moving with the viewed car: the offset is kept.
    Race->ViewedCar[0] = 100.0f;
    Play(DT);
    plat::audio::Vector position, velocity;
    thunder->Channel.Get3DAttributes(&position, &velocity);
    EXPECT_FLOAT_EQ(position.x, 105.0f);
    EXPECT_FLOAT_EQ(position.z, 6.0f);
}

// Sounds 6 and 9 starting while the player's car is almost at rest unlock
// achievement 40; at speed they do not.
TEST_F(SoundCues, AQuietAmbienceAtRestUnlocksItsAchievement)
{
    SAchievementState state{40, 0, 0, 0, 0};
    // The profile keeps a pointer to this local state, which is how the result can be read from
    // it; the entry has to be removed before the test ends.
    Data->Profile.achievements.Insert(40, &state);
    Race->PlayerCarSpeed = 5.0f;
    Cue(5, 9);
    UpdateLevel(Level, DT);
    EXPECT_EQ(state.unlocked, 0);
    Race->PlayerCarSpeed = 0.5f;
    // The car is slow enough from here on, and cue 5 with sound 9 is already playing: only the
    // start of a sound counts, so nothing may unlock yet.
    Cue(6, 7); // another one-shot, not one of the two
    UpdateLevel(Level, DT);
    EXPECT_EQ(state.unlocked, 0);
    Cue(7, 6);
    UpdateLevel(Level, DT);
    EXPECT_EQ(state.unlocked, 1);
    Data->Profile.achievements.Remove(40);
}

TEST_F(SoundCues, ACueThatCannotStartTriesAgainAndARestartFreesThemAll)
{
    const int32_t bank = Race->Bank;
    // Without a bank the start fails, but the cue stays in the list and is tried again in the next
    // update.
    Race->Bank = -1;
    SSoundCue* cue = Cue(4, 3);
    UpdateLevel(Level, DT);
    EXPECT_FALSE(HasChannel(cue->Channel));
    Race->Bank = bank;
    UpdateLevel(Level, DT);
    ASSERT_TRUE(HasChannel(cue->Channel));
    const plat::audio::Channel channel = cue->Channel;
    ResetLevelForRestart(Level);
    EXPECT_EQ(Level.SoundCues.GetCount(), 0u);
    // The channel was copied before the restart freed the cue, so it can still be asked whether
    // the sound stopped.
    EXPECT_FALSE(Playing(channel));
}

} // namespace

namespace
{

// A race of 2000 steps over cones, crates and a dynamic crowd in the rain,
// with hits scripted from the race's generator: every step's state as one
// number, so that runs compare step by step.
class Determinism : public LevelUpdate
{
protected:
    static constexpr int STEPS = 2000;

    void SetUp() override
    {
        LevelUpdate::SetUp();
        RaceInfo.Weather = 1;
        RaceInfo.MinWeatherIntensity = 0.7f;
        RaceInfo.MaxWeatherIntensity = 1.0f;
        Race->Crowd = &Crowd;
        AddSpectators(6, 8.0f, 10.0f);
        // Placed in turns, so crates have the even indices and cones the odd ones; Run finds them
        // by that.
        for (int i = 0; i < 4; ++i)
        {
            Place("Cratey4BbDaa", 15.0f * float(i), -4.0f, 0.2f * float(i));
            Place("Cone", 15.0f * float(i) + 5.0f, 3.0f);
        }
        Load("EnableDynamicCrowd = 1\n" + OBJECTS);
        Level.RainFlag = 1;
        Crowd.Points = {{20.0f, 30.0f}, {-10.0f, 5.0f}};
    }

    // Every byte is mixed in by xor and multiply, so the order of the data counts too. Floats go
    // in as their bits: the smallest rounding difference changes the result.
    static void Mix(uint64_t& h, const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    static void Mix(uint64_t& h, float v) { Mix(h, &v, sizeof v); }

    // Takes in values and counts but no pointers, since addresses differ from heap to heap while
    // the race must not. The counts come along so that an object more or less shows by itself.
    uint64_t Digest()
    {
        uint64_t h = 14695981039346656037ull;
        const uint32_t objects = Level.DynamicObjectBodies.GetCount();
        Mix(h, &objects, sizeof objects);
        for (uint32_t i = 0; i < objects; ++i)
        {
            const STrackObject& o = *Level.DynamicObjectBodies.ValueAtAs<STrackObject>(i);
            Mix(h, &o.TypeId, sizeof o.TypeId);
            Mix(h, o.Body->GetPosition().x);
            Mix(h, o.Body->GetPosition().y);
            Mix(h, o.Body->GetAngle());
            Mix(h, o.Lift);
            Mix(h, o.Matrix.m, sizeof o.Matrix.m);
        }
        const uint32_t pieces = Level.SpawnedObjects.GetCount();
        Mix(h, &pieces, sizeof pieces);
        for (uint32_t i = 0; i < Level.SpectatorBodies.GetCount(); ++i)
        {
            const uint32_t key = Level.SpectatorBodies.KeyAt(i);
            const b2Body* body = Level.SpectatorBodies.ValueAtAs<b2Body>(i);
            Mix(h, &key, sizeof key);
            Mix(h, body->GetPosition().x);
            Mix(h, body->GetPosition().y);
            // The key in the body list is also the spectator's index in the crowd.
            Mix(h, &Crowd.Members[key].Sheet, sizeof(int32_t));
        }
        for (float v : {Level.RainLevel, Level.RainIntensity, Level.RainIntensityTarget,
                        Level.FlashBrightness, Level.LightningTimer})
            Mix(h, v);
        return h;
    }

    // From the restart: the race's reseeded generators, a new world, the rebuild.
    std::vector<uint64_t> Run()
    {
        // Both generators are seeded before the restart, because the restart already draws the
        // rain level from one of them.
        BRand::Seed(20260);
        GetKernel()->SetRandomSeed(77);
        ResetLevelForRestart(Level);
        Race->NewWorld();
        BuildLevelCollision(Level);
        for (zvtest::RecordingCrowd::Member& m : Crowd.Members)
        {
            m.Walking = true;
            m.Sheet = 0;
        }
        std::vector<uint64_t> digests;
        for (int step = 0; step < STEPS; ++step)
        {
            // Steps 100, 400, 700 and so on, one crate after another. The first four hits break
            // all four crates; from step 1300 on the crates come round again without a body and
            // are passed over.
            if (step % 300 == 100)
            {
                // A crate hit hard, thrown along the race's draws.
                STrackObject& crate = Placed(2 * uint32_t((step / 300) % 4));
                if (crate.Body)
                {
                    crate.HitPending = 1;
                    crate.ThrownVelocity[0] = BRand::Range(0.0f, 1.0f) * 4.0f;
                    crate.ThrownVelocity[1] = BRand::Range(0.0f, 1.0f) * -3.0f;
                    // Hit and removal in the same step: the pieces have to come out before the
                    // crate's body goes.
                    crate.RemoveFlag = 1;
                }
            }
            // Eight kicks, at steps 50, 300 and on to 1800, two for each cone. Cones are not
            // removed in this race, so their bodies need no check.
            if (step % 250 == 50)
                Placed(2 * uint32_t((step / 250) % 4) + 1)
                    .Body->SetLinearVelocity(b2Vec2(BRand::Range(-5.0f, 5.0f), BRand::Range(-5.0f, 5.0f)));
            // Spectator 2 goes down here. The longest fall of 0.6 seconds is 72 steps, so it is
            // gone long before the end.
            if (step == 700)
                if (auto* proxy = Level.SpectatorProxies.FindAs<CLevel::SGenericProxy>(2))
                {
                    proxy->Down = 1;
                    proxy->DownTimer = BRand::Range(0.1f, 0.6f);
                }
            Race->World->Step(DT, 8, 3);
            UpdateLevel(Level, DT);
            digests.push_back(Digest());
        }
        return digests;
    }

    zvtest::RecordingCrowd Crowd;
};

// Compares three runs: the first, one after a restart in the same process, and one in a forked
// child. A step that depended on leftover state or on the order of addresses would differ in one
// of them.
TEST_F(Determinism, TheSameSeedGivesTheSameStepsAfterARestartAndInAnotherHeap)
{
    const std::vector<uint64_t> first = Run();
    ASSERT_EQ(first.size(), size_t(STEPS));
    // Things happened: pieces, a spectator gone, rain.
    EXPECT_GE(Level.SpawnedObjects.GetCount(), 12u);
    // Six spectators less the one knocked down; without such events equal runs would prove little.
    EXPECT_EQ(Level.SpectatorBodies.GetCount(), 5u);
    EXPECT_GT(Level.RainLevel, 0.3f);

    // The restart gives the first state again, step for step.
    const std::vector<uint64_t> again = Run();
    // Stops at the first step that differs, which is where the cause lies; later ones merely
    // follow from it.
    for (int i = 0; i < STEPS; ++i)
        ASSERT_EQ(again[size_t(i)], first[size_t(i)]) << "step " << i;

    // A child whose heap is laid out otherwise.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The child starts with a copy of everything loaded so far, so only its heap needs to be
    // changed before it runs the race again.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(pipeFds[0]);
        std::vector<void*> shifted;
        // Block sizes spread from 16 to 4015 bytes. Freeing every third one leaves holes, so the
        // rebuild's allocations land elsewhere and in another order than in the parent.
        for (int i = 0; i < 3000; ++i)
            shifted.push_back(std::malloc(size_t(16 + (i * 7919) % 4000)));
        for (int i = 0; i < 3000; i += 3)
            std::free(shifted[size_t(i)]);
        const std::vector<uint64_t> digests = Run();
        const size_t bytes = digests.size() * sizeof(uint64_t);
        const bool written = write(pipeFds[1], digests.data(), bytes) == ssize_t(bytes);
        // Leaves at once, without the test framework's end or the destructors, which belong to the
        // parent.
        _exit(written ? 0 : 1);
    }
    // The parent has to close its own writing end, or read would wait for ever if the child died
    // early.
    close(pipeFds[1]);
    std::vector<uint64_t> fromChild(STEPS);
    size_t got = 0;
    auto* out = reinterpret_cast<uint8_t*>(fromChild.data());
    // A pipe may hand over the 16000 bytes in parts, so reading goes on until all are there or the
    // child's end is closed. It comes before waitpid, so a child blocked on a full pipe can
    // finish.
    while (got < fromChild.size() * sizeof(uint64_t))
    {
        const ssize_t n = read(pipeFds[0], out + got, fromChild.size() * sizeof(uint64_t) - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, fromChild.size() * sizeof(uint64_t));
    for (int i = 0; i < STEPS; ++i)
        ASSERT_EQ(fromChild[size_t(i)], first[size_t(i)]) << "step " << i;
}

} // namespace
