#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <vector>

#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/DebugShapeTables.h"
#include "engine/render/HgeSprite.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/race/RaceNetwork.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/System.h"
#include "support/KernelRace.h"
#include "support/NullDeviceEngine.h"
#include "support/RaceFakes.h"

namespace
{

using RecordingNetwork = zvtest::RecordingRaceNetwork;

// The kernel with the game data under 256 and a race under 1024, both owned
// by the kernel as in the program; sounds on the manual backend.
class GameControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Chosen before the entities exist, so that nothing they do with sound can run on another
        // backend.
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        // A fatal failure in the helper ends SetUp here, before Race and Data are used.
        ASSERT_NO_FATAL_FAILURE(zvtest::RegisterDataAndRace(Data, Race));
        Race->SetInput(&Input);
        Record.FileName[0] = 0;
        Data->Session.CurrentRace = &Record;
    }
    void TearDown() override
    {
        // The kernel's shutdown runs the race's Exit once more.
        GetKernel()->RemoveAllEntities();
        // The entities are gone by now, so the race's last Exit ran while the kernel and the sound
        // manager were still there.
        DeleteKernel();
        GetSoundManager()->Release();
    }

    // What the loader makes, as far as the entity owns it.
    void LoadAsTheLoaderWould(int32_t cars)
    {
        // Makes the world together with its contact listener and debug drawer, which Exit takes
        // down again.
        Race->CreatePhysicsWorld();
        Race->CarCount = cars;
        // The race owns these allocations from here on. Tests must not delete them, as Exit does
        // so and sets the pointers to null.
        Race->Vehicles = new CVehicle[size_t(cars)];
        Race->ControlSamples = new SControlSample[size_t(cars)];
        Race->ReplayBuffer = new CReplayBuffer;
        Race->Loaded = 1;
        Race->Busy = 0;
    }

    // The race and the session keep pointers to Input and Record. Both outlive the race, because
    // TearDown removes the entities before the members are destroyed.
    CInputManager Input;
    SRaceInfo Record{};
    CGameData* Data = nullptr;
    CGameControl* Race = nullptr;
};

TEST_F(GameControlTest, IsTheRaceEntityTheLevelFindsAndInitPreparesARace)
{
    EXPECT_EQ(Race->GetTypeId(), HashName("CGameControl"));
    EXPECT_STREQ(Race->GetClassName(), "CGameControl");
    // Compared as the interface: with several bases, the ILevelRace part may lie at another
    // address than the race object.
    EXPECT_EQ(FindLevelRace(), static_cast<ILevelRace*>(Race));
    EXPECT_EQ(FindRaceLevel(), &Race->Level);
    EXPECT_EQ(Race->Level.OwnerRace, static_cast<ILevelRace*>(Race));

    // The defaults come first, or they would overwrite the two volumes chosen below.
    SetDefaultProfileBlock(Data->Profile.block, 0);
    Data->Profile.block.musicVolume = 0.5f;
    Data->Profile.block.effectsVolume = 0.8f;
    // Flags as an earlier race could leave them; Init has to clear all four.
    Race->Stopped = Race->ReplayPlayback = Race->Paused = Race->RestartRequested = 1;
    Data->InputContext = INPUT_CONTEXT_MENU; // the front end's, as a race is entered
    ASSERT_TRUE(Race->Init());
    EXPECT_EQ(Race->GameData, Data);
    EXPECT_TRUE(Race->Busy);
    EXPECT_FALSE(Race->Stopped || Race->ReplayPlayback || Race->Paused || Race->RestartRequested);
    EXPECT_FALSE(Race->Loaded || Race->LoadingStarted || Race->RaceDefined);
    // -1 is no car's index, so no car is viewed until one is chosen.
    EXPECT_EQ(Race->ViewedCar, -1);
    EXPECT_TRUE(Race->CameraResetRequest);
    EXPECT_FLOAT_EQ(GetSoundManager()->MusicVolume, 0.5f);
    // Music passes through unchanged, while effects are turned down on the way: 0.8 in the profile
    // arrives as 0.6.
    EXPECT_FLOAT_EQ(GetSoundManager()->EffectsVolume, 0.6f);
    const VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();
    EXPECT_FLOAT_EQ(camera->TargetPosition[0], 66.0f);
    EXPECT_FLOAT_EQ(camera->Position[1], 160.0f);
    EXPECT_FLOAT_EQ(camera->TargetPosition[2], -160.0f);
    // A quarter turn in radians, whereas the field of view is in degrees.
    EXPECT_FLOAT_EQ(camera->TargetAngles[0], 1.57079633f);
    EXPECT_FLOAT_EQ(camera->FieldOfViewDegrees, 37.0f);
    // The driving actions are bound from the profile's sets, and the game
    // data knows: leaving a race that never loaded binds the menus again.
    EXPECT_NE(Input.FindAction(HashName("LEFT")), nullptr);
    EXPECT_EQ(Data->InputContext, INPUT_CONTEXT_DRIVING);
}

TEST_F(GameControlTest, TheIntroBannerShowsForLongStandardStreakAndSurvivalRaces)
{
    struct Case
    {
        int32_t RaceType;
        float Diagonal;
        bool Banner;
        float Distance;
    };
    // The length limit is inclusive: a diagonal of 800 shows the banner and 799 does not. The time
    // trial and checkpoint rows go without it even at 2000. The banner also decides the starting
    // camera distance, 150 with it and 70 without.
    const Case cases[] = {
        {RACE_STANDARD, 800.0f, true, 150.0f},   {RACE_STREAK, 1200.0f, true, 150.0f},
        {RACE_SURVIVAL, 900.0f, true, 150.0f},   {RACE_STANDARD, 799.0f, false, 70.0f},
        {RACE_TIMETRIAL, 2000.0f, false, 70.0f}, {RACE_CHECKPOINT, 2000.0f, false, 70.0f},
    };
    for (const Case& c : cases)
    {
        Data->Session.RaceType = c.RaceType;
        Race->Level.TrackDiagonal = c.Diagonal;
        // Both flags start at the opposite of what is expected, so a case passes only if Init
        // writes them.
        Race->IntroBannerShown = Race->IntroBannerForReplay = !c.Banner;
        ASSERT_TRUE(Race->Init());
        EXPECT_EQ(bool(Race->IntroBannerShown), c.Banner) << c.RaceType << " " << c.Diagonal;
        EXPECT_EQ(bool(Race->IntroBannerForReplay), c.Banner);
        EXPECT_FLOAT_EQ(Race->CameraDistance, c.Distance);
        // The crowd stands still exactly in the cases that show the banner.
        EXPECT_EQ(Race->IsCrowdFrozen(), c.Banner);
        Race->Exit();
    }
}

TEST_F(GameControlTest, ExitTwiceFreesOnceAndASecondRaceStartsClean)
{
    // The second round shows that Init works on a race that has been exited, with no pointer left
    // from the first.
    for (int race = 0; race < 2; ++race)
    {
        ASSERT_TRUE(Race->Init());
        EXPECT_EQ(Race->PhysicsWorld, nullptr);
        EXPECT_EQ(Race->Vehicles, nullptr);
        EXPECT_EQ(Race->ReplayBuffer, nullptr);
        LoadAsTheLoaderWould(3);
        // Bank 0 is a valid index, so a released bank must read -1 and not 0.
        Race->AmbientBank = 0;
        Race->GameSoundBank = 1;
        Race->EffectsBank = 2;
        // Handed over to the race, which clears the slot in Exit.
        Race->HudSprites[4] = new HGE_Sprite(0, 0, 0, 8, 8);
        Race->RaceDefined = 1;

        ASSERT_TRUE(Race->Exit());
        EXPECT_TRUE(Race->Stopped);
        EXPECT_FALSE(Race->Loaded || Race->RaceDefined);
        EXPECT_EQ(Race->Vehicles, nullptr);
        EXPECT_EQ(Race->CarCount, 0);
        EXPECT_EQ(Race->ControlSamples, nullptr);
        EXPECT_EQ(Race->ReplayBuffer, nullptr);
        EXPECT_EQ(Race->PhysicsWorld, nullptr);
        EXPECT_EQ(Race->ContactListener, nullptr);
        EXPECT_EQ(Race->DebugDraw, nullptr);
        EXPECT_EQ(Race->HudSprites[4], nullptr);
        EXPECT_EQ(Race->GetEffectsBank(), -1);
        // Everything is null by now, the state in which the kernel's shutdown calls Exit again.
        ASSERT_TRUE(Race->Exit());
    }
}

TEST_F(GameControlTest, ExitBeforeTheLoaderFinishedFreesWhatExists)
{
    ASSERT_TRUE(Race->Init());
    LoadAsTheLoaderWould(2);
    Race->Loaded = 0; // the loader has not finished
    ASSERT_TRUE(Race->Exit());
    // Exit has to go by the pointers and not by Loaded, or what a loader had made before it was
    // interrupted would leak.
    EXPECT_EQ(Race->Vehicles, nullptr);
    EXPECT_EQ(Race->ReplayBuffer, nullptr);
    EXPECT_EQ(Race->ControlSamples, nullptr);
    EXPECT_EQ(Race->PhysicsWorld, nullptr);
    EXPECT_TRUE(Race->Stopped);
}

TEST_F(GameControlTest, ExitPutsTheGearboxBackOnceAlsoWhenCalledTwice)
{
    ASSERT_TRUE(Race->Init());
    // As if the race had forced another gearbox: the player's own choice is 1, and the profile
    // holds 0 for the time of the race.
    Race->GearboxOverridden = 1;
    Race->SavedGearboxOption = 1;
    Data->Profile.block.automaticGearbox = 0;
    ASSERT_TRUE(Race->Exit());
    EXPECT_EQ(Data->Profile.block.automaticGearbox, 1);
    // The second Exit (the shutdown) leaves a later change alone.
    Data->Profile.block.automaticGearbox = 0;
    // This works only because the first Exit dropped the override; with the flag still up, the
    // saved 1 would be written again.
    ASSERT_TRUE(Race->Exit());
    EXPECT_EQ(Data->Profile.block.automaticGearbox, 0);
}

TEST_F(GameControlTest, LeavingAnOnlineEventRaceTellsThePeersOnceAndShutsTheNetworkDown)
{
    RecordingNetwork network;
    Race->SetRaceNetwork(&network);
    // Online and Event are both set, and before Init, so the whole race runs as an online event.
    Data->Session.Online = true;
    Data->Session.Event = true;
    Data->Session.Experience = 100;
    Data->Session.ChallengeMoneyWon = 250;
    ASSERT_TRUE(Race->Init());
    LoadAsTheLoaderWould(2);
    Race->RaceClock = 12.5f;
    Race->PlayerIndex = 1;
    // Two calls in a row; the counts below must come out as if there had been one.
    ASSERT_TRUE(Race->Exit());
    ASSERT_TRUE(Race->Exit());

    ASSERT_EQ(network.Sent.size(), 1u);
    // The clock follows the leading byte: 12.5 is 0x41480000 as a 32-bit float, so its low byte
    // goes first as 00 00 48 41. The last byte is the player's index, 1.
    const std::vector<uint8_t> want = {146, 0x00, 0x00, 0x48, 0x41, 1}; // 12.5f little-endian
    EXPECT_EQ(network.Sent[0], want);
    EXPECT_EQ(network.Priority, ERacePacketPriority::Medium);
    EXPECT_EQ(network.Reliability, ERacePacketReliability::Reliable);
    EXPECT_EQ(network.Channel, 0);
    EXPECT_EQ(network.Shutdowns, 1);
    // 100 + 250 = 350. A second payout would make it 600.
    EXPECT_EQ(Data->Session.Experience, 350);
    // The network is a local object and the fixture's shutdown calls Exit once more, so the race
    // must forget it before this scope ends.
    Race->SetRaceNetwork(nullptr);
}

TEST_F(GameControlTest, TheInterfacesAnswerFromTheMembers)
{
    ASSERT_TRUE(Race->Init());
    LoadAsTheLoaderWould(3);
    // The viewed car and the player's car differ, and so do their speeds, so an answer taken from
    // the wrong one shows.
    Race->ViewedCar = 1;
    Race->PlayerIndex = 2;
    Race->Vehicles[1].Speed = 88.0f;
    Race->Vehicles[2].Speed = 42.0f;
    b2BodyDef def;
    def.position.Set(5.0f, -7.0f);
    // Only car 1 gets a body; car 0 stays without one for the checks at the end. The world owns
    // the body and frees it with itself.
    Race->Vehicles[1].Body = Race->PhysicsWorld->CreateBody(&def);
    Race->RaceClock = 3.5f;
    Race->ElapsedRaceTime = 1.25f;
    Race->RaceRunning = Race->RollingStart = Race->StepParity = Race->Paused = Race->PlayerLost = 1;
    Race->ReplayPlayback = 1;
    Race->HelicopterFrameOffset = 0.3f;
    Race->AmbientBank = 4;
    Race->GameSoundBank = 5;
    Race->EffectsBank = 6;

    // The race serves two interfaces that share several questions, and both have to answer from
    // the same members.
    ILevelRace& level = *Race;
    IVehicleRace& car = *Race;
    EXPECT_EQ(&level.GetRaceLevel(), &Race->Level);
    EXPECT_EQ(&car.GetRaceLevel(), &Race->Level);
    EXPECT_EQ(level.GetPhysicsWorld(), Race->PhysicsWorld);
    EXPECT_EQ(car.GetPhysicsWorld(), Race->PhysicsWorld);
    EXPECT_TRUE(level.IsRaceLoaded());
    EXPECT_EQ(level.GetLevelCrowd(), nullptr);
    float x = 0.0f, z = 0.0f, speed = 0.0f;
    ASSERT_TRUE(level.GetViewedCarPosition(x, z));
    EXPECT_FLOAT_EQ(x, 5.0f);
    // The body's y in the physics plane is the z of the level.
    EXPECT_FLOAT_EQ(z, -7.0f);
    EXPECT_FLOAT_EQ(level.GetViewedCarSpeed(), 88.0f);
    ASSERT_TRUE(level.GetPlayerCarSpeed(speed));
    EXPECT_FLOAT_EQ(speed, 42.0f);
    EXPECT_FLOAT_EQ(level.GetRaceClock(), 3.5f);
    EXPECT_FLOAT_EQ(car.GetRaceClock(), 3.5f);
    EXPECT_FLOAT_EQ(level.GetElapsedRaceTime(), 1.25f);
    EXPECT_TRUE(level.IsReplayPlayback());
    EXPECT_TRUE(car.IsReplay());
    EXPECT_TRUE(level.IsRacePaused());
    EXPECT_TRUE(level.HasPlayerLost());
    EXPECT_FLOAT_EQ(level.GetHelicopterFrameOffset(), 0.3f);
    EXPECT_EQ(level.GetAmbientBank(), 4);
    EXPECT_EQ(car.GetGameSoundBank(), 5);
    EXPECT_EQ(level.GetEffectsBank(), 6);
    EXPECT_TRUE(car.IsRaceRunning());
    EXPECT_TRUE(car.HasRollingStart());
    EXPECT_TRUE(car.GetStepParity());
    EXPECT_EQ(car.GetCars(), Race->Vehicles);
    EXPECT_EQ(car.GetCarCount(), 3);
    EXPECT_EQ(&car.GetDriftBonus(), &Race->DriftBonus);
    EXPECT_FLOAT_EQ(car.GetXpMultiplier(), 1.0f); // no grid slot, no car class
    Data->Session.RaceType = RACE_STANDARD;
    EXPECT_EQ(car.GetStreakPerfectDrifts(), nullptr);
    Data->Session.RaceType = RACE_STREAK;
    // Each race of the streak counts its own; past the block's 16, none.
    Race->StreakRaceIndex = 2;
    // The caller gets the address of the counter itself, so an index outside the block has to give
    // null and not a pointer past the array.
    EXPECT_EQ(car.GetStreakPerfectDrifts(), &Race->StreakResults[2].PerfectDrifts);
    Race->StreakRaceIndex = RACE_STREAK_RESULTS;
    EXPECT_EQ(car.GetStreakPerfectDrifts(), nullptr);
    Race->StreakRaceIndex = -1;
    EXPECT_EQ(car.GetStreakPerfectDrifts(), nullptr);
    Race->StreakRaceIndex = 0;
    const float at[3] = {};
    // The level's cues go into its own map (RaceSoundCuesTest has the rules).
    const SSoundCue* cue = level.PlaySoundCue(at, 1, 2, 0.0f, -1.0f, -1.0f, 1.0f);
    EXPECT_NE(cue, nullptr);
    // The second argument, 1, is the key the cue is filed under, and the call returns the stored
    // entry.
    EXPECT_EQ(cue, Race->Level.SoundCues.Find(1));

    // Views past the cars, or a car without a body, answer nothing.
    Race->ViewedCar = 0;
    EXPECT_FALSE(level.GetViewedCarPosition(x, z));
    // With three cars, 3 is the first index past the end. The position call reports failure, while
    // the speed call has no way to do so and returns 0.
    Race->ViewedCar = 3;
    EXPECT_FALSE(level.GetViewedCarPosition(x, z));
    EXPECT_FLOAT_EQ(level.GetViewedCarSpeed(), 0.0f);
    Race->PlayerIndex = -1;
    EXPECT_FALSE(level.GetPlayerCarSpeed(speed));
}

// A race whose contact operations record what reaches them.
class RecordingRace : public CGameControl
{
public:
    struct SCall
    {
        // B for begin, P for pre-solve, S for post-solve and E for end.
        char Operation;
        // Box2D owns the contact and destroys it when the bodies part, so it may be followed only
        // while they still touch.
        b2Contact* Contact;
    };
    void BeginContact(b2Contact* c) override { Calls.push_back({'B', c}); }
    void PreSolve(b2Contact* c, const b2Manifold*) override { Calls.push_back({'P', c}); }
    void PostSolve(b2Contact* c, const b2ContactImpulse*) override { Calls.push_back({'S', c}); }
    void EndContact(b2Contact* c) override { Calls.push_back({'E', c}); }

    bool Saw(char operation) const
    {
        for (const SCall& call : Calls)
            if (call.Operation == operation)
                return true;
        return false;
    }
    std::vector<SCall> Calls;
};

// Makes a square of 2 by 2, as SetAsBox takes half sizes. Box2D copies the shape into the fixture,
// so the local one may go out of scope.
b2Body* Box(b2World& world, float x, b2BodyType type)
{
    b2BodyDef def;
    def.type = type;
    def.position.Set(x, 0.0f);
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape shape;
    shape.SetAsBox(1.0f, 1.0f);
    body->CreateFixture(&shape, 1.0f);
    return body;
}

TEST(GameControlWorldTest, TheWorldIsFlatContinuousAndReportsToTheRacesFourOperations)
{
    DeleteKernel();
    std::vector<bool> movingIsA;
    // Run with either body created first, because the side a body takes in a contact depends on
    // that order, and the race must cope with both.
    for (const bool movingFirst : {true, false})
    {
        RecordingRace race;
        race.CreatePhysicsWorld();
        b2World* world = race.PhysicsWorld;
        ASSERT_NE(world, nullptr);
        // The plane is the ground seen from above, so gravity in it would push the cars sideways.
        EXPECT_EQ(world->GetGravity(), b2Vec2(0.0f, 0.0f));
        EXPECT_TRUE(world->GetContinuousPhysics());
        ASSERT_NE(race.DebugDraw, nullptr);
        // Bits 1 and 2 of b2Draw: shapes and joints.
        EXPECT_EQ(race.DebugDraw->GetFlags(), 3u);

        // Both orders of the two fixtures in the contact.
        b2Body* moving = nullptr;
        b2Body* wall = nullptr;
        if (movingFirst)
        {
            // The boxes span -1.5 to 0.5 and -0.5 to 1.5. They overlap from the start, so a single
            // step is enough to begin and solve the contact.
            moving = Box(*world, -0.5f, b2_dynamicBody);
            wall = Box(*world, 0.5f, b2_staticBody);
        }
        else
        {
            wall = Box(*world, 0.5f, b2_staticBody);
            moving = Box(*world, -0.5f, b2_dynamicBody);
        }
        world->Step(1.0f / 120.0f, 8, 3);
        ASSERT_TRUE(race.Saw('B')) << movingFirst;
        EXPECT_TRUE(race.Saw('P'));
        EXPECT_TRUE(race.Saw('S'));
        // Read before the bodies are moved apart, while the contact is still alive.
        b2Contact* contact = race.Calls.front().Contact;
        const b2Body* a = contact->GetFixtureA()->GetBody();
        const b2Body* b = contact->GetFixtureB()->GetBody();
        EXPECT_TRUE((a == moving && b == wall) || (a == wall && b == moving));
        movingIsA.push_back(a == moving);

        // Far out of reach of the wall. Box2D ends the contact during a later step and not in this
        // call, hence the steps that follow.
        moving->SetTransform(b2Vec2(-50.0f, 0.0f), 0.0f);
        for (int step = 0; step < 3; ++step)
            world->Step(1.0f / 120.0f, 8, 3);
        EXPECT_TRUE(race.Saw('E'));

        // A fresh world replaces the old one and its listener.
        race.CreatePhysicsWorld();
        // The old world took its bodies and contacts with it: world, moving, wall and contact must
        // not be used from here on.
        EXPECT_NE(race.ContactListener, nullptr);
        race.Exit();
        EXPECT_EQ(race.PhysicsWorld, nullptr);
    }
    // The two runs put the car-like body on either side of the contact.
    ASSERT_EQ(movingIsA.size(), 2u);
    EXPECT_NE(movingIsA[0], movingIsA[1]);
    // There is no fixture to clean up after this test, so it releases the sound manager and the
    // kernel itself.
    GetSoundManager()->Release();
    DeleteKernel();
}

TEST(GameControlWorldTest, AListenerWithoutAnOwnerIgnoresContacts)
{
    b2World world(b2Vec2(0.0f, 0.0f));
    // The null owner is the case under test: a callback has no race to pass the contact to.
    CContactListener listener(nullptr);
    world.SetContactListener(&listener);
    // The same overlapping pair as above, so the step is certain to produce contacts.
    Box(world, -0.5f, b2_dynamicBody);
    Box(world, 0.5f, b2_staticBody);
    world.Step(1.0f / 120.0f, 8, 3); // reaches the listener, which does nothing
    SUCCEED();
}

} // namespace

namespace
{

TEST(DebugDraw2DTest, ColoursPackAsOpaqueRgbAndAViewlessDrawDrawsNothing)
{
    // The channels go in as alpha, red, green and blue, with alpha full. 0.5 * 255 = 127.5 is cut
    // to 127, which is 7F.
    EXPECT_EQ(vmrDebugDraw2D::PackColor(b2Color(1.0f, 0.5f, 0.0f)), 0xFFFF7F00u);
    EXPECT_EQ(vmrDebugDraw2D::PackColor(b2Color(0.0f, 0.0f, 1.0f)), 0xFF0000FFu);
    // Without a view, the calls below must return before they reach for a renderer; getting
    // through them is the whole check.
    vmrDebugDraw2D draw(nullptr, RACE_DEBUG_DRAW_FLAGS);
    const b2Vec2 square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    draw.DrawPolygon(square, 4, b2Color(1, 1, 1));
    draw.DrawSolidCircle(b2Vec2(0, 0), 1.0f, b2Vec2(1, 0), b2Color(1, 1, 1));
    draw.DrawPoint(b2Vec2(0, 0), 1.0f, b2Color(1, 1, 1));
}

TEST(DebugDraw2DTest, ShapesBecomeLinesInThePhysicsPlane)
{
    zvtest::NullDeviceEngine engine;
    // Checked before the renderer is fetched, as the lines below use it without a test for null.
    ASSERT_TRUE(engine.DisplayMade);
    VELMOR::CRender* render = VELMOR::FindEngineRoot()->GetRootRenderer();
    VELMOR::CRenderView* view = render->CreateView(nullptr, 0);
    vmrDebugDraw2D draw(view, RACE_DEBUG_DRAW_FLAGS);
    const VELMOR::SDebugLineQueue& q = render->DebugLineQueue;
    // Lines are counted from here, so the test does not depend on the queue being empty.
    const uint32_t start = q.Count;

    const b2Vec2 triangle[3] = {{1, 2}, {3, 2}, {3, 5}};
    draw.DrawSolidPolygon(triangle, 3, b2Color(1.0f, 0.0f, 0.0f));
    ASSERT_EQ(q.Count - start, 3u); // closed: the last edge back to the first corner
    // A line takes two vertices, so line n begins at vertex 2 * n and ends at 2 * n + 1.
    EXPECT_EQ(q.Vertices[2 * start].X, 1.0f);
    EXPECT_EQ(q.Vertices[2 * start].Y, 0.0f);
    EXPECT_EQ(q.Vertices[2 * start].Z, 2.0f); // the plane's y is the world's z
    // The end of the third line is back at the corner (1, 2).
    EXPECT_EQ(q.Vertices[2 * (start + 2) + 1].Z, 2.0f);
    EXPECT_EQ(q.Vertices[2 * start].Color, 0xFFFF0000u);

    draw.DrawSolidCircle(b2Vec2(0, 0), 2.0f, b2Vec2(1, 0), b2Color(0, 1, 0));
    // A circle is 16 lines, and the axis of a solid one adds none.
    ASSERT_EQ(q.Count - start, 3u + 16u);
    // Solid circles are raised slightly above the plane; the plain circle checked at the end lies
    // at height 0.
    EXPECT_FLOAT_EQ(q.Vertices[2 * (start + 3)].Y, 0.05f);
    EXPECT_NEAR(q.Vertices[2 * (start + 18) + 1].X, 2.0f, 1e-5f); // round to where it began
    draw.DrawCircle(b2Vec2(0, 0), 1.0f, b2Color(0, 0, 1));
    draw.DrawSegment(b2Vec2(0, 0), b2Vec2(1, 1), b2Color(0, 0, 1));
    draw.DrawTransform(b2Transform());
    // The plain circle gives 16 lines and the segment 1, which leaves none for the transform: 36
    // in all.
    EXPECT_EQ(q.Count - start, 3u + 16u + 16u + 1u);
    EXPECT_EQ(q.Vertices[2 * (start + 19)].Y, 0.0f);
}

} // namespace
