/*
 * Puts cars, walls, zones, objects and spectators as boxes into the race's Box2D world and checks
 * what its contact rules do to them and to the race's counters. Some tests step the world and move
 * bodies with SetTransform, so that contacts begin, end and are solved as in a race. Others fetch
 * one contact and call PreSolve or PostSolve on it with a state or an impulse of their choice. The
 * race under test records its sparks and sounds instead of making them, so neither particles nor a
 * sound bank are needed. Every test runs twice, because a rule must hold whichever body of a pair
 * is fixture A.
 */
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/kernel/BRand.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelCollision.h"
#include "game/level/RecordingCrowd.h"
#include "game/level/SoundCue.h"
#include "game/level/TrackObject.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "support/AllocationCounter.h"

namespace
{

constexpr float DT = 1.0f / 120.0f;

// The race with its effects recorded and a crowd of the test's own.
class RecordingRace : public CGameControl
{
public:
    // The fields stand in the order of PlayImpactSound's parameters, which the recorder relies on
    // when it fills them from a braced list.
    struct SSound
    {
        int32_t SubSound;
        float X, Z, MinDistance, MaxDistance, Volume, Spread;
        bool Tunnel;
    };
    struct SCrash
    {
        CVehicle* Car;
        float Strength;
        bool Movable, Breakable;
    };

    // Sparks and stops are only counted, so a test can tell that the call was made but not for
    // which contact.
    void EmitImpactSparks(b2Contact*) override { ++Sparks; }
    void StopImpactEmitters(b2Contact*) override { ++Stops; }
    void PlayImpactSound(int32_t subSound, float x, float z, float minDistance, float maxDistance,
                         float volume, float pitchSpread, bool tunnel) override
    {
        Sounds.push_back({subSound, x, z, minDistance, maxDistance, volume, pitchSpread, tunnel});
    }
    void PlayCrashSound(CVehicle* car, float strength, bool movable, bool breakable) override
    {
        Crashes.push_back({car, strength, movable, breakable});
    }
    ILevelCrowd* GetLevelCrowd() override { return Crowd; }

    int Sparks = 0;
    int Stops = 0;
    std::vector<SSound> Sounds;
    std::vector<SCrash> Crashes;
    ILevelCrowd* Crowd = nullptr;
};

// A race world built by hand: cars, walls, zones, objects and spectators
// as boxes, made in the order the case gives or, with the parameter set,
// the other way round, so that both fixture orders of a pair are seen.
class PhysicsContacts : public ::testing::TestWithParam<bool>
{
protected:
    // The race reads its data through raw pointers, so these are set before the physics world is
    // created. RaceRunning has to be 1, since before the start PreSolve switches contacts off and
    // most rules could not be seen.
    void SetUp() override
    {
        Race.GameData = &Data;
        Data.Session.RaceType = RACE_STANDARD;
        Data.Session.CurrentRace = &Info;
        Race.CreatePhysicsWorld();
        Race.RaceRunning = 1;
        Race.Crowd = &Crowd;
        Race.CarCount = 4;
        // The race holds the cars and their wheels by raw pointer. The fixture has no delete of
        // its own for them and only calls Race.Exit in TearDown.
        Race.Vehicles = new CVehicle[4];
        for (int32_t i = 0; i < 4; ++i)
        {
            CVehicle& car = Race.Vehicles[i];
            car.Race = &Race;
            car.GridIndex = i;
            // Car 0 is the player's and 1 to 3 are computers'. Many rules treat the two
            // differently, so the car number a test picks is part of what it checks.
            car.DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER;
            car.DrawLevel = 1;
            for (SWheel*& wheel : car.Wheels)
                wheel = new SWheel;
        }
        Race.ViewedCar = 0;
    }
    void TearDown() override
    {
        Race.Exit();
        GetSoundManager()->Release();
        DeleteKernel();
    }

    b2World& World() { return *Race.PhysicsWorld; }
    CVehicle& Car(int32_t i) { return Race.Vehicles[i]; }

    // What a body is can be read from its two user data values: a car or a proxy sits on the body,
    // a zone's collision record on the fixture, and a plain wall has zero in both.
    static b2Body* Box(b2World& world, b2BodyType type, float x, float z, float hx, float hz,
                       uintptr_t bodyData, uintptr_t fixtureData, bool sensor)
    {
        b2BodyDef def;
        def.type = type;
        def.position.Set(x, z);
        def.userData.pointer = bodyData;
        b2Body* body = world.CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(hx, hz);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 1.0f;
        fixture.isSensor = sensor;
        fixture.userData.pointer = fixtureData;
        body->CreateFixture(&fixture);
        return body;
    }
    // Returns the making of the body instead of doing it, so that Make can choose the order. Where
    // the order does not matter the tests call the result at once, which is the second pair of
    // brackets. Car i has no body until then.
    std::function<void()> PlaceCar(int32_t i, float x, float z)
    {
        return [this, i, x, z]
        {
            CVehicle& car = Car(i);
            car.Body =
                Box(World(), b2_dynamicBody, x, z, 2.0f, 1.0f, reinterpret_cast<uintptr_t>(&car), 0, false);
        };
    }
    // The wall is 10 long and 1 deep, so its face is 0.5 from z; a car centred 1.4 away overlaps
    // it by 0.1, and at 1.5 the two just meet.
    std::function<void()> PlaceWall(float x, float z)
    {
        return [this, x, z] { Box(World(), b2_staticBody, x, z, 5.0f, 0.5f, 0, 0, false); };
    }
    std::function<void()> PlaceZone(uint32_t kind, float mark, float x = 0.0f, float z = 0.0f)
    {
        // The returned function and the fixture keep the record's address, so the records live in
        // a deque, where adding at the end leaves earlier ones in place. A vector could move them.
        Records.push_back({});
        SCollisionRecord& r = Records.back();
        r.Kind = kind;
        r.Mark = mark;
        // The triangle only feeds rules that read the corners; the body itself is the full 10 by
        // 10 square. The corner sums are 3x and 3z - 5, which the cue test uses.
        const float corners[6] = {x - 5.0f, z - 5.0f, x + 5.0f, z - 5.0f, x, z + 5.0f};
        for (int k = 0; k < 6; ++k)
            r.Corners[k] = corners[k];
        // Kind 0 becomes a solid wall and all other kinds a sensor, which reports begin and end
        // but is never solved. The kind is read when the function runs.
        return [this, &r, x, z]
        { Box(World(), b2_staticBody, x, z, 5.0f, 5.0f, 0, reinterpret_cast<uintptr_t>(&r), r.Kind != 0); };
    }
    // Every object shares the fixture's one Type, so changing it changes them all. Object and
    // proxy point at each other, and both are held by unique_ptr so that the references handed out
    // stay valid as more are added.
    STrackObject& NewObject(uint32_t typeId = 0x1234)
    {
        Objects.push_back(std::make_unique<STrackObject>());
        STrackObject& o = *Objects.back();
        o.TypeId = typeId;
        o.Type = &Type;
        Proxies.push_back(std::make_unique<CLevel::SGenericProxy>());
        o.Proxy = Proxies.back().get();
        o.Proxy->Object = &o;
        return o;
    }
    std::function<void()> PlaceObject(STrackObject& o, float x, float z)
    {
        return [this, &o, x, z]
        {
            o.Body = Box(World(), b2_dynamicBody, x, z, 0.5f, 0.5f, reinterpret_cast<uintptr_t>(o.Proxy), 0,
                         false);
            o.Fixture = o.Body->GetFixtureList();
            // Box2D never collides fixtures that share a negative group, so objects not yet hit
            // ignore each other. The filter is changed as a copy and has to be set back to take
            // effect.
            b2Filter filter = o.Fixture->GetFilterData();
            filter.groupIndex = -1;
            o.Fixture->SetFilterData(filter);
        };
    }
    // Spectator i of the dynamic crowd: its proxy and body in the level's maps.
    std::function<void()> PlaceSpectator(uint32_t i, float x, float z)
    {
        return [this, i, x, z]
        {
            // The crowd's list is filled up to i first, so that the index is valid in whatever
            // order spectators are placed.
            while (Crowd.Members.size() <= i)
                Crowd.Members.push_back({});
            auto* proxy = new CLevel::SGenericProxy; // the level's maps own it
            proxy->Spectator = 1;
            proxy->Object = zvtest::RecordingCrowd::Handle(i);
            b2Body* body =
                Box(World(), b2_dynamicBody, x, z, 0.3f, 0.3f, reinterpret_cast<uintptr_t>(proxy), 0, false);
            // Body and proxy are entered under the same index i, which is how the tests find them
            // again.
            Race.Level.SpectatorBodies.Insert(i, body);
            Race.Level.SpectatorProxies.Insert(i, proxy);
        };
    }
    // Makes the two in the case's order, or the other way round.
    void Make(const std::function<void()>& first, const std::function<void()>& second)
    {
        // Only these two bodies swap places; anything a test places afterwards keeps its order. Of
        // two boxes the one made first becomes fixture A, which the draw-level test checks.
        if (GetParam())
        {
            second();
            first();
        }
        else
        {
            first();
            second();
        }
    }
    void Step(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            World().Step(DT, 8, 3);
    }
    // The contact between the two bodies, touching or not.
    static b2Contact* ContactOf(b2Body* a, b2Body* b)
    {
        // A car can touch several bodies at once, so tests with more than one neighbour search by
        // partner and don't take the head of the list.
        for (b2ContactEdge* e = a->GetContactList(); e; e = e->next)
            if (e->other == b)
                return e->contact;
        return nullptr;
    }
    // PreSolve as Box2D runs it: the contact enabled first.
    bool Acts(b2Contact* contact)
    {
        // A contact switched off by an earlier call would stay off and make the next answer false
        // whatever the rule said. Each call also runs the rule's side effects, such as adding to
        // LapHits, so tests reset those between cases.
        contact->SetEnabled(true);
        Race.PreSolve(contact, nullptr);
        return contact->IsEnabled();
    }
    static b2ContactImpulse Impulse(std::initializer_list<float> normals)
    {
        b2ContactImpulse impulse{};
        impulse.count = 0;
        // The array holds two values, the most points a Box2D manifold has, so at most two may be
        // passed. An empty list gives a count of zero.
        for (float n : normals)
            impulse.normalImpulses[impulse.count++] = n;
        return impulse;
    }

    // Data and Info come before Race, which points to them, and so are still there when Race is
    // destroyed.
    CGameData Data;
    SRaceInfo Info{};
    RecordingRace Race;
    zvtest::RecordingCrowd Crowd;
    STrackObjectType Type{};
    std::deque<SCollisionRecord> Records;
    std::vector<std::unique_ptr<STrackObject>> Objects;
    std::vector<std::unique_ptr<CLevel::SGenericProxy>> Proxies;
};

INSTANTIATE_TEST_SUITE_P(BothFixtureOrders, PhysicsContacts, ::testing::Bool());

TEST_P(PhysicsContacts, OnlyThePlayersCarTouchingAnotherSetsThePlayerFlagAndTheHitTotal)
{
    struct SCase
    {
        int32_t A, B;
        bool Player;
    };
    for (const SCase& c : {SCase{1, 2, false}, SCase{0, 3, true}})
    {
        SCOPED_TRACE(c.A);
        Race.PlayerTouchedCar = 0;
        Race.LapHits = 0.0f;
        // The first pair stays in the world, so the second is put 50 away to keep the two from
        // meeting.
        const float x = c.Player ? 50.0f : 0.0f;
        // Cars are 4 long, so centres 3.5 apart overlap by 0.5.
        Make(PlaceCar(c.A, x, 0.0f), PlaceCar(c.B, x + 3.5f, 0.0f));
        Step();
        EXPECT_EQ(Car(c.A).InContact, 1);
        EXPECT_EQ(Car(c.B).InContact, 1);
        EXPECT_EQ(Car(c.A).TouchingCar, &Car(c.B));
        EXPECT_EQ(Car(c.B).TouchingCar, &Car(c.A));
        EXPECT_EQ(Race.PlayerTouchedCar, c.Player ? 1 : 0);
        EXPECT_FLOAT_EQ(Car(c.A).CarContactTimer, c.Player ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(Car(c.B).CarContactTimer, c.Player ? 1.0f : 0.0f);
        // One step with the player in it costs 0.1, however many cars are involved; the computers'
        // pair costs nothing.
        EXPECT_FLOAT_EQ(Race.LapHits, c.Player ? 0.1f : 0.0f);
        EXPECT_GE(Race.Sparks, 1); // every post-solve ends with the sparks
    }
}

TEST_P(PhysicsContacts, ThePlayerScrapingAWallForTenStepsAddsOneToTheLapHitsAndAComputerNothing)
{
    // Resting on the wall's face (the shapes' skins touch), driving along it.
    Make(PlaceCar(0, 0.0f, 1.5f), PlaceWall(0.0f, 0.0f));
    Make(PlaceCar(1, 30.0f, 1.5f), PlaceWall(30.0f, 0.0f));
    for (int i = 0; i < 10; ++i)
    {
        // Set again before each step, because friction on the wall would otherwise slow the cars.
        Car(0).Body->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
        Car(1).Body->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
        Step();
    }
    // Box2D may solve a contact twice in a step (a time-of-impact pass).
    EXPECT_GE(Race.LapHits, 1.0f - 1e-5f); // the lap's judge at the line takes it as imperfect
    // Ten steps make 1.0, and the bound leaves room for two extra solves.
    EXPECT_LE(Race.LapHits, 1.2f + 1e-5f);
    EXPECT_EQ(Car(0).InContact, 1);
    EXPECT_FLOAT_EQ(Car(0).WallContactTimer, 0.1f);
    // Step by step: 0.1 each for the player, nothing for the computer.
    Race.LapHits = 0.0f;
    // Each of these cars touches only its wall, so the head of the list is the contact wanted.
    b2Contact* player = Car(0).Body->GetContactList()->contact;
    b2Contact* computer = Car(1).Body->GetContactList()->contact;
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE(Acts(player));
        EXPECT_TRUE(Acts(computer));
    }
    EXPECT_NEAR(Race.LapHits, 1.0f, 1e-5f);
}

// Before the start nothing acts; in a rolling start, where the cars already
// drive, the walls and the layer walls of the car's level hold (at no cost
// to the lap) and the cars still pass through each other.
TEST_P(PhysicsContacts, BeforeTheStartOnlyTheWallsOfARollingStartAct)
{
    Make(PlaceCar(0, 0.0f, 1.4f), PlaceWall(0.0f, 0.0f));
    // Car 1 overlaps car 0 and also lies on the wall, so car 0 ends up with two contacts, which
    // have to be told apart below.
    PlaceCar(1, 3.5f, 1.4f)();
    PlaceZone(0, 1.0f, 0.0f, 20.0f)();
    // The layer wall's square ends at z = 25 and the car reaches down to 24.9. This pair is far
    // enough from the others to have a contact of its own.
    PlaceCar(2, 0.0f, 25.9f)();
    Step();
    b2Contact* wall = nullptr;
    // The wall is the partner without user data on its body.
    for (b2ContactEdge* e = Car(0).Body->GetContactList(); e; e = e->next)
        if (!e->other->GetUserData().pointer)
            wall = e->contact;
    b2Contact* cars = ContactOf(Car(0).Body, Car(1).Body);
    b2Contact* layerWall = Car(2).Body->GetContactList() ? Car(2).Body->GetContactList()->contact : nullptr;
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(cars, nullptr);
    ASSERT_NE(layerWall, nullptr);
    Race.RaceRunning = 0;
    for (uint8_t rolling : {0, 1})
    {
        SCOPED_TRACE(int(rolling));
        Race.RollingStart = rolling;
        Race.LapHits = 0.0f;
        EXPECT_EQ(Acts(wall), rolling != 0);
        EXPECT_FALSE(Acts(cars));
        // Car 2 is on draw level 1, whose layer walls carry mark 1, so this is the wall that ought
        // to hold it.
        Records.back().Mark = 1.0f;
        EXPECT_EQ(Acts(layerWall), rolling != 0);
        Records.back().Mark = 0.0f; // the other level's
        EXPECT_FALSE(Acts(layerWall));
        EXPECT_EQ(Race.LapHits, 0.0f);
    }
    // The same two contacts act once the race runs, which shows that the start alone held them
    // back.
    Race.RaceRunning = 1;
    EXPECT_TRUE(Acts(wall));
    EXPECT_TRUE(Acts(cars));
}

struct SNearCase
{
    int32_t LevelA, LevelB;
    float DistanceA, DistanceB, LineLength;
    bool Collide;
};

TEST_P(PhysicsContacts, CarsOfDifferentDrawLevelsMeetOnlyWithinThirtyMetresOfLine)
{
    Make(PlaceCar(1, 0.0f, 0.0f), PlaceCar(2, 3.5f, 0.0f));
    Step();
    b2Contact* contact = ContactOf(Car(1).Body, Car(2).Body);
    ASSERT_NE(contact, nullptr);
    const b2Body* first = contact->GetFixtureA()->GetBody();
    EXPECT_EQ(first, GetParam() ? Car(2).Body : Car(1).Body); // the order did flip
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The gap is the shorter way round the line. For 990 and 15 on a line of 1000 the direct way
    // is 975 and the way across the start 10 + 15 = 25, so the cars collide; with a length of zero
    // only the 975 counts. A NaN fails the comparison and the cars pass through.
    for (const SNearCase& c : {
             SNearCase{1, 1, 0.0f, 500.0f, 1000.0f, true},    // one level
             SNearCase{1, 2, 100.0f, 131.0f, 1000.0f, false}, // a bridge over the road
             SNearCase{1, 2, 100.0f, 130.0f, 1000.0f, true},  // exactly 30
             SNearCase{2, 1, 990.0f, 15.0f, 1000.0f, true},   // 25 across the line
             SNearCase{2, 1, 980.0f, 15.0f, 1000.0f, false},  // 35 across the line
             SNearCase{1, 2, 500.0f, 0.0f, 1000.0f, false},   // half the lap
             SNearCase{1, 2, 990.0f, 15.0f, 0.0f, false},     // no racing line: no wrap
             SNearCase{1, 2, nan, 15.0f, 1000.0f, false},
         })
    {
        SCOPED_TRACE(testing::Message() << c.DistanceA << " " << c.DistanceB << " L " << c.LineLength);
        Car(1).DrawLevel = c.LevelA;
        Car(2).DrawLevel = c.LevelB;
        Car(1).LineDistance = c.DistanceA;
        Car(2).LineDistance = c.DistanceB;
        Race.Level.RacingLineLength = c.LineLength;
        // Zeroed so that the 0.2 checked below can only come from this PreSolve.
        contact->SetRestitution(0.0f);
        EXPECT_EQ(Acts(contact), c.Collide);
        if (c.Collide)
        {
            EXPECT_FLOAT_EQ(contact->GetRestitution(), 0.2f);
        }
    }
    // On one level the distances no longer matter, so it is the retirement alone that lets the
    // cars through.
    Car(1).DrawLevel = Car(2).DrawLevel = 1;
    Car(2).Retired = 1;
    EXPECT_FALSE(Acts(contact));
    EXPECT_FLOAT_EQ(Race.LapHits, 0.0f); // two computer cars
}

struct SLayerCase
{
    int32_t DrawLevel;
    float Mark;
    bool Acts;
};

TEST_P(PhysicsContacts, ACarMeetsOnlyTheLayerWallsOfItsDrawLevelAndOnlyThoseCostHits)
{
    // Built ahead of Make so that its record exists first; the cases then change that record's
    // mark in place and the contact stays the same.
    auto zone = PlaceZone(0, 0.0f);
    Make(PlaceCar(0, 0.0f, 5.9f), zone);
    Step();
    b2Contact* contact = Car(0).Body->GetContactList()->contact;
    // Mark 1 belongs to draw level 1 and mark 0 to level 2. The four cases are all the pairings,
    // so a rule that ignored either value would fail two of them.
    for (const SLayerCase& c : {SLayerCase{1, 0.0f, false}, SLayerCase{1, 1.0f, true},
                                SLayerCase{2, 0.0f, true}, SLayerCase{2, 1.0f, false}})
    {
        SCOPED_TRACE(testing::Message() << c.DrawLevel << " " << c.Mark);
        Car(0).DrawLevel = c.DrawLevel;
        Records.back().Mark = c.Mark;
        Race.LapHits = 0.0f;
        EXPECT_EQ(Acts(contact), c.Acts);
        // Passing under a bridge's wall is no hit.
        EXPECT_FLOAT_EQ(Race.LapHits, c.Acts ? 0.1f : 0.0f);
    }
    // A finished car off a circuit passes through everything.
    Car(0).DrawLevel = 2;
    Records.back().Mark = 0.0f;
    Car(0).Finished = 1;
    Race.Level.ClosedLoop = 0;
    EXPECT_FALSE(Acts(contact));
    Race.Level.ClosedLoop = 1;
    EXPECT_TRUE(Acts(contact));
}

TEST_P(PhysicsContacts, RacesWithoutEdgeCollisionsLetCarsThroughEdgeWallsOnly)
{
    b2Body* edgeBody = nullptr;
    // The edge lies at z = 0 and the car reaches to -0.1. edgeBody is filled in when Make runs the
    // function, so it may only be read after that.
    Make(PlaceCar(0, 0.0f, 0.9f),
         [&]
         {
             b2BodyDef def;
             edgeBody = World().CreateBody(&def);
             b2EdgeShape edge;
             edge.SetTwoSided(b2Vec2(-10.0f, 0.0f), b2Vec2(10.0f, 0.0f));
             edgeBody->CreateFixture(&edge, 0.0f);
         });
    Make(PlaceCar(1, 30.0f, 1.4f), PlaceWall(30.0f, 0.0f));
    Step();
    b2Contact* edge = ContactOf(Car(0).Body, edgeBody);
    b2Contact* box = Car(1).Body->GetContactList()->contact;
    ASSERT_NE(edge, nullptr);
    EXPECT_TRUE(Acts(edge));
    // The session points at Info, so the flag applies at once to contacts that already exist. Car
    // 1 on its box wall is the control that must go on colliding.
    Info.Flags = RACE_FLAG_NO_EDGE_COLLISIONS;
    EXPECT_FALSE(Acts(edge));
    EXPECT_TRUE(Acts(box));
}

struct SConeCase
{
    uint32_t Gate;
    int32_t LastGatePassed;
    float Cooldown;
    bool Penalty;
};

TEST_P(PhysicsContacts, AConeCostsFiveSecondsOnlyBeforeItsGateAndOutsideTheCooldown)
{
    Data.Session.RaceType = RACE_SLALOM;
    // A cone costs time while its gate is still ahead: gate 3 after gate 1 does, gate 1 after gate
    // 1 does not. -1 means no gate passed yet, so gate 0 counts as ahead; the gate is unsigned,
    // and a comparison done unsigned would get this case wrong. The cooldown protects from 0.5
    // upwards.
    for (const SConeCase& c :
         {SConeCase{3, 1, 0.0f, true}, SConeCase{3, 1, 0.49f, true}, SConeCase{3, 1, 0.5f, false},
          SConeCase{1, 1, 0.0f, false}, SConeCase{0, -1, 0.0f, true}})
    {
        SCOPED_TRACE(testing::Message() << c.Gate << " " << c.LastGatePassed << " " << c.Cooldown);
        STrackObject& cone = NewObject();
        cone.Proxy->SlalomGate = 1;
        cone.Proxy->GateIndex = c.Gate;
        Race.LastSlalomGate = c.LastGatePassed;
        Race.ConeHitCooldown = c.Cooldown;
        Race.ConesHit = 0;
        Race.RemainingTime = 12.0f;
        Race.SlalomStreak = 4;
        Race.BonusPopup.Active = 0;
        Data.Session.Statistics.FailedSlalomObstacles = 0;
        // Objects has grown by one since the last case, so each case gets a fresh spot 20 further
        // on, away from the cones left behind.
        const float x = 20.0f * float(Objects.size());
        // Half a car and half an object make 2.5, so at 2.3 they overlap by 0.2.
        Make(PlaceCar(0, x, 0.0f), PlaceObject(cone, x + 2.3f, 0.0f));
        Step();
        EXPECT_EQ(Race.ConesHit, c.Penalty ? 1 : 0);
        EXPECT_FLOAT_EQ(Race.RemainingTime, c.Penalty ? 7.0f : 12.0f);
        EXPECT_EQ(Race.SlalomStreak, c.Penalty ? 0 : 4);
        // A penalty restarts the cooldown at 1 even from 0.49. Otherwise it is unchanged, since
        // the contact rules do not run it down.
        EXPECT_FLOAT_EQ(Race.ConeHitCooldown, c.Penalty ? 1.0f : c.Cooldown);
        EXPECT_EQ(Data.Session.Statistics.FailedSlalomObstacles, c.Penalty ? 1 : 0);
        if (c.Penalty)
        {
            EXPECT_EQ(Race.BonusPopup.Active, 1);
            EXPECT_EQ(Race.BonusPopup.Short, 1);
            EXPECT_EQ(Race.BonusPopup.Kind, BONUS_PENALTY);
            EXPECT_EQ(Race.BonusPopup.Value, 5);
        }
        // Hit, it meets the walls from now on.
        EXPECT_EQ(cone.Fixture->GetFilterData().groupIndex, 0);
        EXPECT_FLOAT_EQ(Car(0).WallContactTimer, 0.1f);
        // The next case places the same car again, so its old body is removed and the pointer
        // cleared instead of being left on a destroyed body.
        World().DestroyBody(Car(0).Body);
        Car(0).Body = nullptr;
    }
}

TEST_P(PhysicsContacts, APenaltyNeverTakesTheTimeBelowZeroAndAReplayCountsNoStatistic)
{
    STrackObject& cone = NewObject();
    cone.Proxy->SlalomGate = 1;
    cone.Proxy->GateIndex = 2;
    // Less than the five seconds a cone costs: 3 - 5 would be -2, and the time has to stop at
    // zero.
    Race.RemainingTime = 3.0f;
    Race.ReplayPlayback = 1;
    Make(PlaceCar(0, 0.0f, 0.0f), PlaceObject(cone, 2.3f, 0.0f));
    Step();
    EXPECT_EQ(Race.ConesHit, 1);
    EXPECT_FLOAT_EQ(Race.RemainingTime, 0.0f);
    EXPECT_EQ(Data.Session.Statistics.FailedSlalomObstacles, 0);
}

TEST_P(PhysicsContacts, HitObjectsOfASpawnTypeLeaveAndDynamicOnesMarkThePlayer)
{
    struct SCase
    {
        uint32_t TypeId;
        uint32_t SpawnId;
        bool Dynamic;
        int32_t Car;
        bool Leaves, PlayerFlag;
    };
    // The first object has a type to spawn and leaves. The second has one too but is of the
    // breakable type and stays, and the third has none and stays. The third is also dynamic but
    // hit by a computer, so the player's flag stays clear.
    for (const SCase& c : {SCase{0x1234, 0x99, true, 0, true, true},
                           SCase{BREAKABLE_OBJECT_TYPE_ID, 0x99, false, 0, false, false},
                           SCase{0x1234, 0, true, 1, false, false}})
    {
        SCOPED_TRACE(c.TypeId);
        // The type is shared by all objects, which does no harm here because the car's next hit is
        // on the new object only.
        Type.SpawnId1 = c.SpawnId;
        Type.Dynamic = c.Dynamic;
        Race.PlayerHitDynamicObject = 0;
        STrackObject& object = NewObject(c.TypeId);
        const float x = 20.0f * float(Objects.size());
        Make(PlaceCar(c.Car, x, 0.0f), PlaceObject(object, x + 2.3f, 0.0f));
        Step();
        EXPECT_EQ(object.RemoveFlag, c.Leaves ? 1 : 0);
        EXPECT_EQ(object.HitPending, c.Leaves ? 1 : 0);
        EXPECT_EQ(Race.PlayerHitDynamicObject, c.PlayerFlag ? 1 : 0);
        // The world is locked in the step: the level update removes it later.
        EXPECT_NE(object.Body->GetFixtureList(), nullptr);
        World().DestroyBody(Car(c.Car).Body);
        Car(c.Car).Body = nullptr;
    }
}

TEST_P(PhysicsContacts, ObjectsMeetCarsOfTheirOwnLayerAndASwitchMovesThem)
{
    STrackObject& object = NewObject();
    Make(PlaceCar(1, 0.0f, 0.0f), PlaceObject(object, 2.3f, 0.0f));
    Step();
    b2Contact* contact = ContactOf(Car(1).Body, object.Body);
    ASSERT_NE(contact, nullptr);
    struct SCase
    {
        uint8_t Flags;
        int32_t DrawLevel;
        bool Acts;
    };
    // With flag 1 the object is met from draw level 1, without it from level 2, so exactly one of
    // the two levels acts for each flag value.
    for (const SCase& c : {SCase{1, 1, true}, SCase{1, 2, false}, SCase{0, 1, false}, SCase{0, 2, true}})
    {
        object.Flags = c.Flags;
        Car(1).DrawLevel = c.DrawLevel;
        EXPECT_EQ(Acts(contact), c.Acts) << int(c.Flags) << " " << c.DrawLevel;
    }
    // A layer switch with target 0 puts the object under the bridge.
    auto zone = PlaceZone(5, 0.0f, 40.0f, 0.0f);
    Records.back().Layer = 0;
    // Cleared first, so that the flag found at the end must have been set by the zone.
    object.Flags = 0;
    zone();
    // Moving a body this way begins no contact by itself; the next step finds the overlap and
    // calls the begin rule.
    object.Body->SetTransform(b2Vec2(40.0f, 0.0f), 0.0f);
    Step();
    EXPECT_EQ(object.Flags & TRACK_OBJECT_FLAG_HIDDEN_PASS, TRACK_OBJECT_FLAG_HIDDEN_PASS);
}

TEST_P(PhysicsContacts, DirtAndGravelGripsReturnOnlyWhenTheLastOfTheirZonesIsLeft)
{
    for (SWheel* wheel : Car(0).Wheels)
        wheel->GripFactor = 1.0f;
    // One wheel is wet so that the formula is checked for both: a wet wheel loses another 0.2
    // times its wetness, which is 0.1 here.
    Car(0).Wheels[2]->Wetness = 0.5f;
    // The dirt zones cover x from -5 to 5 and from 1 to 11, the gravel -2 to 8. A car at 0 reaches
    // from -2 to 2 and is in all three at once.
    Make(PlaceCar(0, 0.0f, 0.0f), PlaceZone(1, 0.0f, 0.0f, 0.0f));
    PlaceZone(1, 0.0f, 6.0f, 0.0f)();
    PlaceZone(6, 0.0f, 3.0f, 0.0f)();
    Step();
    EXPECT_EQ(Car(0).DirtContacts, 2);
    EXPECT_EQ(Car(0).GravelContacts, 1);
    EXPECT_EQ(Car(0).ShakeDecaying, 0);
    EXPECT_FLOAT_EQ(Car(0).BodyShake, 0.04f);
    auto grips = [&](float expected, float wet)
    {
        EXPECT_FLOAT_EQ(Car(0).Wheels[0]->GripFactor, expected);
        EXPECT_FLOAT_EQ(Car(0).Wheels[2]->GripFactor, expected - 0.2f * wet);
    };
    // The car drives on through them, out of the first dirt and the gravel.
    Car(0).Body->SetTransform(b2Vec2(12.0f, 0.0f), 0.0f);
    // The car now covers 10 to 14, which only the second dirt zone still reaches. The grip must
    // therefore stay at 0.5 although two zones were just left; a rule that restored it on every
    // exit would fail here.
    Step();
    EXPECT_EQ(Car(0).DirtContacts, 1);
    EXPECT_EQ(Car(0).GravelContacts, 0);
    grips(0.5f, 0.5f); // still in dirt
    EXPECT_EQ(Car(0).ShakeDecaying, 0);
    Car(0).Body->SetTransform(b2Vec2(30.0f, 0.0f), 0.0f);
    Step();
    EXPECT_EQ(Car(0).DirtContacts, 0);
    grips(1.0f, 0.5f);
    // The shake only starts to die down once the car is out of every one of these zones.
    EXPECT_EQ(Car(0).ShakeDecaying, 1);
    // Gravel alone: 0.95 while in it.
    PlaceZone(6, 0.0f, 60.0f, 0.0f)();
    Car(0).Body->SetTransform(b2Vec2(60.0f, 0.0f), 0.0f);
    Step();
    grips(0.95f, 0.5f);
}

TEST_P(PhysicsContacts, ACueZoneEnteredTwiceCountsAnOverlapAndLeavingBothStopsIt)
{
    // The mark of a kind 7 zone is its sound, so both zones ask for sound 17 and must share one
    // cue.
    Make(PlaceCar(0, 0.0f, 0.0f), PlaceZone(7, 17.0f, 0.0f, 0.0f));
    PlaceZone(7, 17.0f, 0.0f, 3.0f)();
    const uint32_t free = Race.Level.SoundCuePool.GetFreeCount();
    Step();
    SSoundCue* cue = Race.Level.SoundCues.FindAs<SSoundCue>(17);
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(Race.Level.SoundCues.GetCount(), 1u);
    EXPECT_EQ(Race.Level.SoundCuePool.GetFreeCount(), free - 1);
    // The count is of zones beyond the first: two zones entered make 1, and 0 still means that one
    // is holding the cue.
    EXPECT_EQ(cue->OverlapCount, 1);
    EXPECT_EQ(cue->Sound, 17);
    // The corners of the zone entered first: 0.33 of their sums.
    EXPECT_FLOAT_EQ(cue->X, 0.0f);
    // The z corners add up to -5 for the zone at 0 and to 4 for the one at 3. Either may be
    // reported first, so both results are accepted.
    EXPECT_TRUE(cue->Z == 0.33f * -5.0f || cue->Z == 0.33f * 4.0f) << cue->Z;
    Car(0).Body->SetTransform(b2Vec2(0.0f, 7.5f), 0.0f); // out of the first
    Step();
    // At 7.5 the car covers 6.5 to 8.5: beyond the first zone, which ends at 5, but still inside
    // the second, which ends at 8. Leaving one zone lowers the count and must not stop the sound.
    EXPECT_EQ(cue->OverlapCount, 0);
    EXPECT_EQ(cue->StopFlag, 0);
    Car(0).Body->SetTransform(b2Vec2(40.0f, 0.0f), 0.0f);
    Step();
    EXPECT_EQ(cue->StopFlag, 1);
    EXPECT_GE(Race.Stops, 2); // every end stops the contact's emitters
    // Back in before it has faded out: the same cue plays on.
    Car(0).Body->SetTransform(b2Vec2(0.0f, 7.5f), 0.0f);
    Step();
    EXPECT_EQ(Race.Level.SoundCues.FindAs<SSoundCue>(17), cue);
    EXPECT_EQ(cue->StopFlag, 0);
    EXPECT_EQ(cue->OverlapCount, 0);
}

TEST_P(PhysicsContacts, CueZonesStartNothingForOtherCarsOnAFullPoolOrWithAMarkOfNoInteger)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // This computer's car sits in a valid cue zone from the start, so the zero counts below also
    // show that only the player's car starts cues.
    Make(PlaceCar(1, 0.0f, 0.0f), PlaceZone(7, 3.0f, 0.0f, 0.0f));
    PlaceZone(7, nan, 40.0f, 0.0f)();
    // Beyond what a 32-bit signed integer can hold, so turning the mark into a sound number has no
    // defined result and must be refused, like the NaN.
    PlaceZone(7, 3.0e9f, 80.0f, 0.0f)();
    PlaceZone(7, 5.0f, 120.0f, 0.0f)();
    PlaceCar(0, 40.0f, 0.0f)();
    Step();
    Car(0).Body->SetTransform(b2Vec2(80.0f, 0.0f), 0.0f);
    Step();
    EXPECT_EQ(Race.Level.SoundCues.GetCount(), 0u);
    // Every record of the pool in use: the zone starts no cue.
    std::vector<SSoundCue*> taken;
    // Acquire returns null once the pool is empty, which ends the loop. The records taken are kept
    // so that they can all be given back at the end.
    while (SSoundCue* cue = Race.Level.SoundCuePool.Acquire())
        taken.push_back(cue);
    Car(0).Body->SetTransform(b2Vec2(120.0f, 0.0f), 0.0f);
    Step();
    EXPECT_EQ(Race.Level.SoundCues.GetCount(), 0u);
    for (SSoundCue* cue : taken)
        Race.Level.SoundCuePool.Release(cue);
}

TEST_P(PhysicsContacts, ZoneCountersRiseOnEntryAndFallOnExit)
{
    Data.Session.RaceType = RACE_LICENSE;
    // Among kind 5 zones, mark 1 counts tunnels and marks 3 and 4 the two license areas. Mark 9
    // must change none of the counters. The zones overlap, so one step enters all four, and a
    // computer's car is counted like the player's.
    Make(PlaceCar(2, 0.0f, 0.0f), PlaceZone(5, 1.0f, 0.0f, 0.0f));
    PlaceZone(5, 3.0f, 1.0f, 0.0f)();
    PlaceZone(5, 4.0f, 2.0f, 0.0f)();
    PlaceZone(5, 9.0f, 3.0f, 0.0f)();
    Step();
    EXPECT_EQ(Car(2).TunnelContacts, 1);
    EXPECT_EQ(Car(2).LicenseAreaContacts[0], 1);
    EXPECT_EQ(Car(2).LicenseAreaContacts[1], 1);
    Car(2).Body->SetTransform(b2Vec2(50.0f, 0.0f), 0.0f);
    Step();
    EXPECT_EQ(Car(2).TunnelContacts, 0);
    EXPECT_EQ(Car(2).LicenseAreaContacts[0], 0);
    EXPECT_EQ(Car(2).LicenseAreaContacts[1], 0);
}

TEST_P(PhysicsContacts, LayerSwitchesSetTheDrawLevelOrTheHalos)
{
    struct SCase
    {
        uint32_t Layer;
        uint32_t Link;
        int32_t DrawLevel;
    };
    for (const SCase& c :
         {SCase{0, 0, 1}, SCase{1, 0, 2}, SCase{1, 7, 5}, SCase{3, 0, 5}, SCase{0xFFFFFFFFu, 0, 5}})
    {
        SCOPED_TRACE(c.Layer);
        Car(1).DrawLevel = 5; // marks "left alone"
        // Read before PlaceZone adds its record, so the cases lie at 0, 30, 60 and so on and never
        // meet an earlier zone.
        const float x = 30.0f * float(Records.size());
        Make(PlaceCar(1, x, 0.0f), PlaceZone(5, 0.0f, x, 0.0f));
        // Setting the record after the body is made is early enough: the fixture carries the
        // record's address, and the rule reads it when the contact begins in the step.
        Records.back().Layer = c.Layer;
        Records.back().Link = c.Link;
        Step();
        // Layer 0 gives level 1 and layer 1 gives level 2, but not with a link set. Other layers,
        // including the one with all bits set, leave the 5 in place.
        EXPECT_EQ(Car(1).DrawLevel, c.DrawLevel);
        World().DestroyBody(Car(1).Body);
        Car(1).Body = nullptr;
    }
}

TEST_P(PhysicsContacts, ARaceLostZoneLosesOnlyThePlayersOwnRunningRace)
{
    Make(PlaceCar(1, 0.0f, 0.0f), PlaceZone(5, 2.0f, 0.0f, 0.0f));
    Step();
    EXPECT_EQ(Race.PlayerLost, 0);
    EXPECT_EQ(Car(1).Retired, 0);
    // The player's car arrives in the zone where the computer's has already been for a step
    // without any effect.
    PlaceCar(0, 0.0f, 0.0f)();
    Step();
    EXPECT_EQ(Race.PlayerLost, 1);
    EXPECT_EQ(Car(0).Retired, 1);
}

TEST_P(PhysicsContacts, ABumpKnocksFromBRandWithTheSignRuleAndPlaysItsSound)
{
    BRand::Seed(77);
    const float s = 1.5f;
    // The race's two draws are made here first, in the same order. With s at 1.5 each lies between
    // 3.75 and 11.25 and the sign limit is 7.5.
    float x = BRand::Range(2.5f * s, 7.5f * s);
    float y = BRand::Range(2.5f * s, 7.5f * s);
    if (x > 5.0f * s)
        y = -y;
    // y may already be negative by now, so at most one of the two signs flips: a large x turns y,
    // and only with a small x can a large y turn x.
    if (y > 5.0f * s)
        x = -x;
    const float length = std::sqrt(x * x + y * y);
    // Back to the same seed, so that the bump draws the numbers predicted above. Nothing may draw
    // from BRand between here and the step.
    BRand::Seed(77);
    Car(0).BumpScale = s;
    Car(0).KnockAmplitude = 0.3f; // a running knock: the bump forces its own
    Make(PlaceCar(0, 0.0f, 0.0f), PlaceZone(3, 0.0f, 0.0f, 0.0f));
    Step();
    EXPECT_NEAR(Car(0).KnockDirection[0], x / length, 1e-4f);
    EXPECT_NEAR(Car(0).KnockDirection[1], y / length, 1e-4f);
    // 0.045, smaller than the running 0.3: the bump replaces a stronger knock and does not wait
    // for it.
    EXPECT_FLOAT_EQ(Car(0).KnockAmplitude, 0.06f * 0.75f);
    EXPECT_FLOAT_EQ(Car(0).KnockPhaseSpeed, 0.25f);
    EXPECT_FLOAT_EQ(Car(0).KnockDecay, 0.001f);
    EXPECT_FLOAT_EQ(Car(0).ImpactStrength, 1000.0f);
    ASSERT_EQ(Race.Sounds.size(), 1u);
    const RecordingRace::SSound& sound = Race.Sounds[0];
    EXPECT_TRUE(sound.SubSound == 72 || sound.SubSound == 73);
    EXPECT_FLOAT_EQ(sound.MaxDistance, 250.0f);
    EXPECT_FLOAT_EQ(sound.Volume, 0.7f);
    // The next draw follows the bump's two.
    const float next = BRand::NextFloat();
    BRand::Seed(77);
    BRand::NextFloat();
    BRand::NextFloat();
    // The generator stands exactly two draws on, so the choice between 72 and 73 must not come
    // from BRand.
    EXPECT_EQ(BRand::NextFloat(), next);
}

TEST_P(PhysicsContacts, CarCrashesKnockBothCarsAndPlayTheirLevelWhenLoudEnough)
{
    Make(PlaceCar(1, 0.0f, 0.0f), PlaceCar(2, 3.9f, 0.0f));
    Step();
    b2Contact* contact = ContactOf(Car(1).Body, Car(2).Body);
    ASSERT_NE(contact, nullptr);
    // Which car comes first depends on the order they were made in, and only that one's cooldown
    // is looked at below.
    CVehicle& first = *static_cast<CVehicle*>(
        reinterpret_cast<VMRKERNEL::CEntity*>(contact->GetFixtureA()->GetBody()->GetUserData().pointer));
    struct SCase
    {
        float Impulse;
        int32_t Player;   // which car is the player's, -1 none
        int32_t SubSound; // -1 none
    };
    // The limit depends on who is involved: between computers 10000 is still silent and 11000
    // plays, while with the player 2000 is silent and 4000 plays. With the player the sound also
    // carries further, 450 against 250.
    for (const SCase& c : {SCase{2000.0f, 1, -1}, SCase{10000.0f, -1, -1}, SCase{11000.0f, -1, 11},
                           SCase{4000.0f, 2, 8}, SCase{70000.0f, -1, 18}})
    {
        SCOPED_TRACE(c.Impulse);
        Car(1).DriverKind = c.Player == 1 ? DRIVER_LOCAL : DRIVER_COMPUTER;
        Car(2).DriverKind = c.Player == 2 ? DRIVER_LOCAL : DRIVER_COMPUTER;
        Car(1).ImpactSoundCooldown = Car(2).ImpactSoundCooldown = 0.0f;
        Race.Sounds.clear();
        // Two equal points have the given impulse as their mean and twice that as their sum, so
        // the amounts below show that the rule takes the mean.
        const b2ContactImpulse impulse = Impulse({c.Impulse, c.Impulse});
        Race.PostSolve(contact, &impulse);
        // 2000 gives 0.05 x 0.75 = 0.0375, and from 4800 up the cap of 0.12 leaves it at 0.09.
        EXPECT_FLOAT_EQ(Car(1).KnockAmplitude, std::min(c.Impulse / 40000.0f, 0.12f) * 0.75f);
        EXPECT_FLOAT_EQ(Car(2).KnockAmplitude, Car(1).KnockAmplitude); // forced over the last one
        if (c.SubSound < 0)
            EXPECT_TRUE(Race.Sounds.empty());
        else
        {
            ASSERT_EQ(Race.Sounds.size(), 1u);
            EXPECT_EQ(Race.Sounds[0].SubSound, c.SubSound);
            EXPECT_FLOAT_EQ(Race.Sounds[0].MaxDistance, c.Player >= 0 ? 450.0f : 250.0f);
        }
        // Above 2000 the first car's cooldown starts, played or not.
        EXPECT_EQ(first.ImpactSoundCooldown != 0.0f, c.Impulse > 2000.0f);
    }
    // The mean over no points is no impulse: no NaN reaches the knocks.
    const b2ContactImpulse none = Impulse({});
    // Dividing by a count of zero would give NaN here, and it would stay in the knock values.
    Race.PostSolve(contact, &none);
    EXPECT_FLOAT_EQ(Car(1).KnockAmplitude, 0.0f);
    EXPECT_FALSE(std::isnan(Car(1).KnockDirection[0]));
}

TEST_P(PhysicsContacts, WallsGiveTheImpactStrengthAndTheCrashAboveAThousand)
{
    Make(PlaceCar(1, 0.0f, 1.4f), PlaceWall(0.0f, 0.0f));
    Step();
    b2Contact* contact = Car(1).Body->GetContactList()->contact;
    // Drops what the step above recorded, so that only the calls made by hand are counted.
    Race.Crashes.clear();
    const b2ContactImpulse soft = Impulse({400.0f, 500.0f});
    Race.PostSolve(contact, &soft);
    // On a wall the points are added, 400 + 500, unlike the mean between cars. 900 is stored as
    // the strength but is under the 1000 that a crash and a knock need.
    EXPECT_FLOAT_EQ(Car(1).ImpactStrength, 900.0f);
    EXPECT_TRUE(Race.Crashes.empty());
    EXPECT_FLOAT_EQ(Car(1).KnockAmplitude, 0.0f);
    const b2ContactImpulse hard = Impulse({5000.0f, 5000.0f});
    Race.PostSolve(contact, &hard);
    EXPECT_FLOAT_EQ(Car(1).ImpactStrength, 10000.0f);
    ASSERT_EQ(Race.Crashes.size(), 1u);
    EXPECT_EQ(Race.Crashes[0].Car, &Car(1));
    EXPECT_FLOAT_EQ(Car(1).KnockAmplitude, 0.1f * 0.75f);
    EXPECT_FLOAT_EQ(Car(1).KnockPhaseSpeed, 0.1f);
}

TEST_P(PhysicsContacts, ASpectatorHitAtAHundredStartsNoBloodAndNoCarnageAboveItTheDrawsDecide)
{
    Race.Level.EnableDynamicCrowd = 1;
    // The car's half length and the spectator's 0.3 make 2.3, so at 2.2 the two overlap by 0.1.
    Make(PlaceCar(0, 0.0f, 0.0f), PlaceSpectator(0, 2.2f, 0.0f));
    Step();
    b2Body* body = Race.Level.SpectatorBodies.FindAs<b2Body>(0);
    b2Contact* contact = ContactOf(Car(0).Body, body);
    ASSERT_NE(contact, nullptr);
    auto* proxy = Race.Level.SpectatorProxies.FindAs<CLevel::SGenericProxy>(0);
    Race.Crashes.clear();
    Race.Sounds.clear();
    const b2ContactImpulse hundred = Impulse({100.0f});
    Race.PostSolve(contact, &hundred);
    EXPECT_EQ(proxy->Down, 0);
    EXPECT_EQ(Race.BloodEffects, 0);
    EXPECT_EQ(Race.CarnageCount, 0);
    EXPECT_FLOAT_EQ(Car(0).TyreTint, 0.0f);
    EXPECT_TRUE(Race.Sounds.empty());
    EXPECT_TRUE(Race.Crashes.empty());
    // Even the light touch has one effect, on the spectator's sheet, and leaves the body standing.
    EXPECT_EQ(Crowd.Members[0].Sheet, 1); // only startled

    // Above 1000: the draws decide between knocked aside and run over.
    VMRKERNEL::CKernel* kernel = GetKernel();
    const uint32_t seed = kernel->GetRandomSeed();
    const bool blood = kernel->RandomInt(0, 100) < 50;
    // The draw was only a look ahead: with the seed put back, the race gets the same number and
    // the test knows whether there will be blood.
    kernel->SetRandomSeed(seed);
    BRand::Seed(5);
    // This works only if the first BRand draw of the hit is the one that decides. Below 20 the
    // spectator is knocked aside and stays active, otherwise it is run over and counted.
    const bool aside = int32_t(BRand::NextFloat() * 100.0f) < 20;
    BRand::Seed(5);
    const b2ContactImpulse hard = Impulse({1500.0f});
    Race.PostSolve(contact, &hard);
    EXPECT_EQ(proxy->Down, 1);
    EXPECT_EQ(Race.BloodEffects, blood ? 1 : 0);
    EXPECT_FLOAT_EQ(Car(0).TyreTint, blood ? 1.0f : 0.0f);
    EXPECT_EQ(Race.CarnageCount, aside ? 0 : 1);
    EXPECT_EQ(Crowd.Members[0].Active, aside);
    ASSERT_GE(Race.Sounds.size(), 1u);
    EXPECT_GE(Race.Sounds[0].SubSound, 79);
    EXPECT_LE(Race.Sounds[0].SubSound, 83);
    ASSERT_EQ(Race.Crashes.size(), 1u);
    EXPECT_FLOAT_EQ(Race.Crashes[0].Strength, 1500.0f);
    // Down, it takes no more rules but the crash.
    Race.PostSolve(contact, &hard);
    // Only the crash is repeated for a spectator already down.
    EXPECT_EQ(Race.Crashes.size(), 2u);
}

TEST_P(PhysicsContacts, FourSpectatorsRunOverInTheWindowMakeACombo)
{
    Race.Level.EnableDynamicCrowd = 1;
    Make(PlaceCar(0, 0.0f, 0.0f), PlaceSpectator(0, 2.2f, 0.0f));
    // Eight stand on the same spot because the draws only knock some aside; the loop needs four
    // that are run over and stops as soon as it has them.
    for (uint32_t i = 1; i < 8; ++i)
        PlaceSpectator(i, 2.2f, 0.0f)();
    Step();
    // Strong enough to bring a spectator down, which the loop asserts for each one.
    const b2ContactImpulse hard = Impulse({500.0f});
    uint32_t runOver = 0;
    BRand::Seed(11);
    for (uint32_t i = 0; i < 8 && runOver < 4; ++i)
    {
        auto* proxy = Race.Level.SpectatorProxies.FindAs<CLevel::SGenericProxy>(i);
        b2Contact* contact = ContactOf(Car(0).Body, Race.Level.SpectatorBodies.FindAs<b2Body>(i));
        ASSERT_NE(contact, nullptr);
        Race.PostSolve(contact, &hard);
        ASSERT_EQ(proxy->Down, 1);
        if (!Crowd.Members[i].Active)
            ++runOver;
        Race.CarnageWindowTimer -= 0.5f; // the window runs between them
    }
    ASSERT_EQ(runOver, 4u);
    EXPECT_EQ(Race.CarnageCount, 4);
    // The loop takes off its half second after the fourth one too, so the window stood at 3.5 when
    // the combo was made.
    EXPECT_FLOAT_EQ(Race.CarnageWindowTimer, 3.0f);
}

TEST_P(PhysicsContacts, DrivingThroughZonesAndAlongWallsAllocatesNothingOnceWarm)
{
    Make(PlaceCar(0, 0.0f, 0.0f), PlaceZone(1, 0.0f, 15.0f, 0.0f));
    PlaceZone(6, 0.0f, 30.0f, 0.0f)();
    PlaceZone(7, 21.0f, 45.0f, 0.0f)();
    PlaceZone(7, 21.0f, 50.0f, 0.0f)();
    PlaceZone(5, 1.0f, 65.0f, 0.0f)();
    PlaceZone(3, 0.0f, 80.0f, 0.0f)();
    // The wall overlaps the car's path by 0.1, so the car grazes it in passing.
    PlaceWall(95.0f, -1.4f)();
    auto lap = [&]
    {
        for (int i = 0; i <= 200; ++i)
        {
            // Out to 100 in steps of one metre and back again, so every zone is entered and left
            // twice in a lap and none is jumped over.
            const float x = i <= 100 ? float(i) : float(200 - i);
            Car(0).Body->SetTransform(b2Vec2(x, 0.0f), 0.0f);
            Car(0).Body->SetLinearVelocity(b2Vec2(30.0f, -0.5f));
            Step();
        }
    };
    lap(); // Box2D's block allocator takes its chunks for the contacts
    // The recording vectors would otherwise grow during the count and be taken for allocations of
    // the race.
    Race.Sounds.reserve(Race.Sounds.size() + 1000); // the recorder's own room
    Race.Crashes.reserve(Race.Crashes.size() + 1000);
    zvtest::allocs::Start();
    lap();
    lap();
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u);
    // A lap ends at x = 0, outside every zone, so each counter has to be back at zero after three
    // laps of entering and leaving.
    EXPECT_EQ(Car(0).DirtContacts, 0);
    EXPECT_EQ(Car(0).GravelContacts, 0);
    EXPECT_EQ(Car(0).TunnelContacts, 0);
    // Both cue zones use sound 21 and share one cue. Leaving them only marks it to stop, so it is
    // still in the map.
    EXPECT_EQ(Race.Level.SoundCues.GetCount(), 1u);
    EXPECT_GT(Race.LapHits, 0.0f);
}

} // namespace
