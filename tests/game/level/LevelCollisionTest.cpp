/*
 * Turns track descriptions into Box2D collision and checks the bodies, fixtures, rays,
 * checkpoints, spectators and racing-line limits that result. A test fills in a track description,
 * loads it into a level, gives the race a fresh world and builds the collision into it, then reads
 * the level's tables or casts rays. Those tests share one race and its level through their
 * fixture, so one that loads several tracks unloads the level between them. World and build come
 * in that order, because without a world the build leaves the tables empty. The tests of cell keys
 * and of the proxy's type id need neither.
 */
#include "game/level/LevelCollision.h"

#include "engine/kernel/HashName.h"
#include "game/level/RacingLineAnalysis.h"
#include "game/level/RecordingCrowd.h"
#include "game/level/TrackFixture.h"
#include "game/level/TrackObjectType.h"
#include "tools/SampleTracks.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

using zvtest::StraightSpline;
using zvtools::STrackCollisionDesc;
using zvtools::STrackFileDesc;

namespace
{

using zvtest::RecordingCrowd;

// A right-angled triangle with legs of 2 along x and z. Corners holds x, z pairs, so the centroid
// lies 2/3 beyond (x, z) on both axes, which the checkpoint test counts on.
STrackCollisionDesc Triangle(uint32_t kind, float x, float z, float mark = 0.0f, uint32_t value = 0)
{
    STrackCollisionDesc c;
    c.Kind = kind;
    c.Corners = {x, z, x + 2.0f, z, x, z + 2.0f};
    c.Mark = mark;
    c.Value = value;
    return c;
}

class LevelCollisionTest : public ::testing::Test
{
protected:
    // Registered, so the track scripts define their object types in its level.
    LevelCollisionTest() { EXPECT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, &Race)); }
    // Level is a member of Race, which belongs to the kernel, so it has to be unloaded while the
    // kernel still holds its entities.
    ~LevelCollisionTest() override
    {
        UnloadLevel(Level);
        GetKernel()->RemoveAllEntities();
    }

    // Loads the track and builds its collision into a fresh world.
    void Build(const STrackFileDesc& track)
    {
        // A failed assertion returns from Build alone: no world or collision is made, and the
        // calling test carries on with its next line.
        ASSERT_TRUE(Folder.Load(track, Level));
        Race.NewWorld();
        BuildLevelCollision(Level);
    }

    // Returns the fixtures in the order they were created. The tests index into this list, for
    // example to pair the first fixture with the first triangle of the track, so the reversal
    // matters.
    std::vector<b2Fixture*> Fixtures(b2Body* body)
    {
        std::vector<b2Fixture*> out;
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
            out.insert(out.begin(), f); // Box2D lists the newest first
        return out;
    }

    // Wall fixtures in creation order: front and back of each edge.
    std::vector<b2Fixture*> WallFixtures()
    {
        std::vector<b2Fixture*> out;
        // Bodies are visited in table order and their fixtures in creation order, so edge e of a
        // single wall has its front at 2 * e and its back at 2 * e + 1, also across body
        // boundaries.
        for (uint32_t i = 0; i < Level.WallBodies.GetCount(); ++i)
            for (b2Fixture* f : Fixtures(Level.WallBodies.ValueAtAs<b2Body>(i)))
                out.push_back(f);
        return out;
    }

    // Returns the distance from the start to the hit, or -1 when nothing stopped the ray. The
    // level is itself the ray callback: mode and layer go in through its fields, and the hit comes
    // back the same way. RayHit and RaySensor are cleared first, since a ray that meets nothing
    // would otherwise show the result of the cast before it. RaySensor stays readable for the
    // caller afterwards.
    float Cast(const b2Vec2& from, const b2Vec2& to, uint8_t mode, uint8_t layer)
    {
        Level.RayProbeMode = mode;
        Level.RayLayer = layer;
        Level.RayHit = 0;
        Level.RaySensor = nullptr;
        Race.World->RayCast(&Level, from, to);
        return Level.RayHit ? b2Distance(from, b2Vec2(Level.RayHitPoint[0], Level.RayHitPoint[1])) : -1.0f;
    }

    zvtest::TrackFolder Folder;
    zvtest::RaceStandIn& Race = *new zvtest::RaceStandIn; // the kernel owns it
    // Binds to a member of Race, so it must stay declared after it: members are initialised in
    // order of declaration.
    CLevel& Level = Race.Level;
};

// What wall edges and cell triangles have in common. Friction, restitution and density are Box2D's
// defaults, and the radius is its polygon skin of twice the linear slop. Fixtures that share a
// negative group never collide with each other, so group -1 keeps level fixtures apart from others
// in that group.
void ExpectLevelFixture(b2Fixture* f, bool sensor, const void* userData)
{
    EXPECT_FLOAT_EQ(f->GetFriction(), 0.2f);
    EXPECT_EQ(f->GetRestitution(), 0.0f);
    EXPECT_EQ(f->GetDensity(), 0.0f);
    EXPECT_EQ(f->IsSensor(), sensor);
    EXPECT_EQ(f->GetFilterData().categoryBits, 1);
    EXPECT_EQ(f->GetFilterData().maskBits, 0xFFFF);
    EXPECT_EQ(f->GetFilterData().groupIndex, -1);
    EXPECT_EQ(f->GetUserData().pointer, reinterpret_cast<uintptr_t>(userData));
    EXPECT_FLOAT_EQ(f->GetShape()->m_radius, 0.01f);
    EXPECT_EQ(f->GetBody()->GetType(), b2_staticBody);
    // With the body at the origin, the shapes' vertices are world coordinates, and the tests
    // compare them directly with track positions.
    EXPECT_EQ(f->GetBody()->GetPosition(), b2Vec2_zero);
}

} // namespace

TEST_F(LevelCollisionTest, WallEdgesFollowEachCollisionSplineFiftyToABody)
{
    // Edges are 5 long and start at 0, 5, 10 and so on, as long as the start lies below the length
    // minus 5. A length of 12 gives starts 0 and 5 and so two edges, ending at 10; a length of 5
    // gives none. A body takes 50 edges, so 255 fills one exactly and 256 opens a second.
    struct Case
    {
        float Length;
        uint32_t Edges;
        uint32_t Bodies;
    } cases[] = {{5.0f, 0, 0},    {6.0f, 1, 1},    {12.0f, 2, 1},   {250.0f, 49, 1},
                 {255.0f, 50, 1}, {256.0f, 51, 2}, {503.0f, 100, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Length);
        STrackFileDesc t;
        // The second spline is long enough to give edges of its own, so the counts below also show
        // that a name without the COLLISION prefix makes no wall.
        t.Splines = {StraightSpline("COLLISION_LEFT", 0, 0, c.Length, 0),
                     StraightSpline("OTHER", 0, 0, 100, 0)};
        Build(t);
        EXPECT_EQ(Level.WallBodies.GetCount(), c.Bodies);
        const std::vector<b2Fixture*> walls = WallFixtures();
        ASSERT_EQ(walls.size(), 2 * c.Edges);
        for (uint32_t e = 0; e < c.Edges; ++e)
        {
            const auto* front = static_cast<const b2EdgeShape*>(walls[2 * e]->GetShape());
            const auto* back = static_cast<const b2EdgeShape*>(walls[2 * e + 1]->GetShape());
            ExpectLevelFixture(walls[2 * e], false, nullptr);
            ExpectLevelFixture(walls[2 * e + 1], false, nullptr);
            EXPECT_EQ(walls[2 * e]->GetBody(), Level.WallBodies.ValueAtAs<b2Body>(e / 50));
            // For a length of 12 the second edge has x = 5: it runs from 5 to 10, with its ghosts
            // at 0 and at 12, because 15 would lie beyond the spline's end.
            const float x = 5.0f * float(e);
            EXPECT_NEAR(front->m_vertex1.x, x, 1e-2);
            EXPECT_NEAR(front->m_vertex2.x, x + 5.0f, 1e-2);
            // The ghost after is one step further on, the one before one step back
            // (none before the first edge: its own line carried on).
            EXPECT_NEAR(front->m_vertex3.x, std::min(x + 10.0f, c.Length), 1e-2);
            EXPECT_NEAR(front->m_vertex0.x, x - 5.0f, 1e-2);
            // A one-sided edge collides from one side only, so the wall needs the second edge with
            // its vertices swapped to hold from the other side as well.
            EXPECT_TRUE(front->m_oneSided);
            EXPECT_EQ(back->m_vertex1, front->m_vertex2);
            EXPECT_EQ(back->m_vertex2, front->m_vertex1);
            EXPECT_EQ(back->m_vertex0, front->m_vertex3);
        }
        UnloadLevel(Level);
    }
}

TEST_F(LevelCollisionTest, RaysAndBoxesMeetAWallFromBothSides)
{
    STrackFileDesc t;
    // A length of 300 makes 59 edges, (300 - 5 + 4) / 5, so the last one runs from 290 to 295 and
    // x = 292 still meets it.
    t.Splines = {StraightSpline("COLLISION_A", 0, 0, 300, 0)};
    Build(t);
    for (float x : {2.5f, 150.0f, 292.0f}) // first, a middle and the last edge
        for (float side : {-1.0f, 1.0f})
        {
            SCOPED_TRACE(x * side);
            EXPECT_NEAR(Cast({x, 4.0f * side}, {x, -4.0f * side}, 1, 1), 4.0f, 0.02f);
            EXPECT_NEAR(Cast({x, 4.0f * side}, {x, -4.0f * side}, 0, 0), 4.0f, 0.02f);

            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.bullet = true;
            def.position.Set(x, 3.0f * side);
            def.linearVelocity.Set(0.0f, -30.0f * side);
            b2Body* box = Race.World->CreateBody(&def);
            b2PolygonShape shape;
            shape.SetAsBox(1.0f, 1.0f);
            box->CreateFixture(&shape, 1.0f);
            for (int i = 0; i < 60; ++i)
                Race.World->Step(1.0f / 60.0f, 8, 3);
            // Unhindered, the box would cover 30 units in these 60 steps and end far beyond the
            // wall. Held by it, the centre stays about its half size of 1 away, and 0.9 leaves
            // room for a slight overlap. Multiplying by side lets one check serve both directions.
            EXPECT_GT(box->GetPosition().y * side, 0.9f);
            Race.World->DestroyBody(box);
        }
}

TEST_F(LevelCollisionTest, ABoxSlidesAlongACurvedWallAcrossItsJunctions)
{
    STrackFileDesc t;
    zvtools::STrackSplineDesc arc;
    arc.Name = "COLLISION_ARC";
    // A quarter circle of radius 100 round (0, 100): a Bezier of four points.
    const float k = 0.5523f * 100.0f;
    // Four numbers make a point, with x first and z third: (0, 0), (55.23, 0), (100, 44.77) and
    // (100, 100). The handle length of 0.5523 times the radius is the usual one for drawing a
    // quarter circle as a cubic Bezier.
    arc.Points = {0, 0, 0, 0, k, 0, 0, 0, 100, 0, 100 - k, 0, 100, 0, 100, 0};
    t.Splines = {arc};
    Build(t);
    ASSERT_GT(Level.WallBodies.GetCount(), 0u);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(5.0f, 1.2f); // inside the curve
    def.linearVelocity.Set(20.0f, 0.0f);
    b2Body* box = Race.World->CreateBody(&def);
    b2PolygonShape shape;
    shape.SetAsBox(1.0f, 1.0f);
    b2FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = 1.0f;
    // Box2D mixes two frictions as the root of their product, so 0 here cancels the wall's 0.2 and
    // leaves friction out of any loss of speed at the junctions.
    fixture.friction = 0.0f;
    box->CreateFixture(&fixture);
    for (int i = 0; i < 240; ++i)
    {
        // Pressed against the wall, towards the curve's centre.
        const b2Vec2 toCentre = b2Vec2(0.0f, 100.0f) - box->GetPosition();
        box->ApplyForceToCenter((20.0f / toCentre.Length()) * toCentre, true);
        Race.World->Step(1.0f / 60.0f, 8, 3);
    }
    // Well round the curve, still inside it.
    EXPECT_GT(box->GetPosition().x, 40.0f);
    // The arc lies 100 from this centre, so a smaller distance means the middle of the box has not
    // gone through the wall.
    EXPECT_LT(b2Distance(box->GetPosition(), b2Vec2(0.0f, 100.0f)), 100.0f);
}

TEST_F(LevelCollisionTest, TrianglesGoToTheBodyOfTheirCell)
{
    STrackFileDesc t;
    t.Splines = {StraightSpline("OTHER", 0, 0, 100, 0)};
    // The first two share a cell although they lie on opposite sides of the origin, because the
    // key uses absolute coordinates. The third is one cell further in x. That makes two bodies,
    // the first with a solid fixture and a sensor, while the five shapes after them are skipped.
    t.Collisions = {Triangle(0, 150, 10), Triangle(3, -150, -10), Triangle(0, 250, 10),
                    // Degenerate: collinear, and corners Box2D would weld.
                    STrackCollisionDesc{0, {0, 0, 1, 1, 2, 2}},
                    STrackCollisionDesc{0, {0, 0, 0.001f, 0, 0, 0.001f}},
                    STrackCollisionDesc{0, {NAN, 0, 1, 0, 0, 1}},
                    // A corner so far off that, measured from it, the other
                    // two fall together in float (Box2D asserted on it).
                    STrackCollisionDesc{0, {0, 0, 0.4f, 0, 9.0e6f, 4.0e4f}},
                    // Corners whose products overflow Box2D's hull.
                    STrackCollisionDesc{0, {0, 410, 60, 4.2e21f, 1.7e19f, 7.0e22f}}};
    Build(t);
    // A rebuild into a new world (a restart) makes the same bodies afresh.
    Race.NewWorld();
    // Build has already gone through the same shapes, so the counter starts again from 0 and the
    // five expected below are those of this build alone.
    Level.SkippedCollisionShapes = 0;
    BuildLevelCollision(Level);
    ASSERT_EQ(Race.World->GetBodyCount(), 2);
    ASSERT_EQ(Level.CellBodies.GetCount(), 2u);
    EXPECT_EQ(Level.SkippedCollisionShapes, 5u);
    b2Body* first = Level.CellBodies.FindAs<b2Body>(GetCollisionCellKey(150, 10));
    ASSERT_NE(first, nullptr);
    const std::vector<b2Fixture*> fixtures = Fixtures(first);
    ASSERT_EQ(fixtures.size(), 2u);
    // Records follow the order of the triangles in the track, and a fixture's user data points at
    // its record. Kind 0 becomes a solid fixture and kind 3 a sensor.
    auto* solid = Level.CollisionRecords.ValueAtAs<SCollisionRecord>(0);
    auto* sensor = Level.CollisionRecords.ValueAtAs<SCollisionRecord>(1);
    ExpectLevelFixture(fixtures[0], false, solid);
    ExpectLevelFixture(fixtures[1], true, sensor);
    const auto* polygon = static_cast<const b2PolygonShape*>(fixtures[1]->GetShape());
    EXPECT_EQ(polygon->m_count, 3);
    EXPECT_NE(Level.CellBodies.Find(GetCollisionCellKey(250, 10)), nullptr);
}

TEST(LevelCollision, CellKeysTakeAbsoluteCellsAndSaturate)
{
    // The x cell sits in the upper 16 bits and the z cell in the lower 16. Cells 200 wide give
    // these keys: 250 is cell 1, 450 is cell 2 and 199.9 is still cell 0. A cell too large for 16
    // bits becomes 0xFFFF, and so does NaN, each in its own half of the key.
    struct Case
    {
        float X, Z;
        uint32_t Key;
    } cases[] = {{150, 10, 0},        {-150, -10, 0},           {250, 10, 0x10000},
                 {10, -450, 2},       {1e9f, 1e9f, 0xFFFFFFFF}, {NAN, 10, 0xFFFF0000},
                 {-199.9f, 399.9f, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(GetCollisionCellKey(c.X, c.Z), c.Key) << c.X << " " << c.Z;
}

TEST_F(LevelCollisionTest, CheckpointTableFromTheKindFourTriangles)
{
    // The count is the highest stored index plus one, not the number of triangles: 0, 1 and 4 give
    // 5. In the last case only 2 is stored, which gives 3; index 32 is already off the table.
    // Without a racing line the count stays 0.
    struct Case
    {
        bool RacingLine;
        std::vector<float> Indices;
        int32_t Count;
    } cases[] = {{true, {0, 1, 4}, 5},
                 {false, {0, 1, 4}, 0},
                 {true, {}, 0},
                 {true, {2, 40, -1, NAN, 32}, 3}}; // indices off the table are not stored
    for (const Case& c : cases)
    {
        STrackFileDesc t;
        t.Splines = {StraightSpline(c.RacingLine ? "RACING_LINE" : "OTHER", 0, 0, 400, 0)};
        for (float index : c.Indices)
            t.Collisions.push_back(Triangle(4, 10.0f * index, 1.0f, index, uint32_t(7 + index)));
        Build(t);
        EXPECT_EQ(Level.CheckpointCount, c.Count);
        if (c.Count == 5)
        {
            // The centre is the mean of the corners. Index 4 puts them at x = 40, 42, 40 and z =
            // 1, 1, 3, so the means are 40.67 and 1.67.
            EXPECT_NEAR(Level.CheckpointCentres[4][0], 40.0f + 2.0f / 3.0f, 1e-4);
            EXPECT_NEAR(Level.CheckpointCentres[4][2], 1.0f + 2.0f / 3.0f, 1e-4);
            EXPECT_EQ(Level.CheckpointValues[4], 11.0f);
            // The nearest racing-line parameter: 40.67 m along 400 m of one segment.
            EXPECT_NEAR(Level.CheckpointParams[4], 40.67f / 400.0f, 1e-3);
            EXPECT_EQ(Level.CheckpointMarkerCounts[4], 0);
        }
        UnloadLevel(Level);
    }
}

TEST_F(LevelCollisionTest, SpectatorsTakeTheirMixRowAndTheDynamicCrowdItsBodies)
{
    RecordingCrowd crowd;
    Race.Crowd = &crowd;
    STrackFileDesc t;
    t.Splines = {StraightSpline("OTHER", 0, 0, 100, 0)};
    t.Collisions = {Triangle(100, 30, 30, 1.5f, 18), Triangle(100, 60, 30, 1.0f, 3)};
    for (bool dynamic : {false, true})
    {
        Build(t);
        Level.EnableDynamicCrowd = dynamic;
        Race.NewWorld();
        BuildLevelCollision(Level);
        // The collision has been built twice by now, once inside Build and once with the flag set,
        // yet two members are expected: a rebuild must not add the spectators again.
        ASSERT_EQ(crowd.Members.size(), 2u);
        EXPECT_EQ(crowd.Members[0].Scale, 1.5f);
        EXPECT_EQ(crowd.Members[0].Y, 0.4f);
        ASSERT_EQ(crowd.Members[0].Pairs.size(), 10u);
        // The triangle's Mark of 1.5 arrives as the scale, and its value of 18 selects row 8 of
        // the mix table, whose ten entries are paired with the indexes 0 to 9.
        for (uint8_t v = 0; v < 10; ++v)
            EXPECT_EQ(crowd.Members[0].Pairs[v], std::make_pair(v, CrowdMixTable[8][v]));
        EXPECT_EQ(crowd.Members[0].Pairs[2].second, 80);
        EXPECT_EQ(crowd.Members[1].Pairs[4].second, 20);
        // No crowd triangle makes a cell body.
        EXPECT_EQ(Level.CellBodies.GetCount(), 0u);
        EXPECT_EQ(Race.World->GetBodyCount(), dynamic ? 2 : 0);
        ASSERT_EQ(Level.SpectatorBodies.GetCount(), dynamic ? 2u : 0u);
        for (uint32_t i = 0; i < Level.SpectatorBodies.GetCount(); ++i)
        {
            b2Body* body = Level.SpectatorBodies.FindAs<b2Body>(i);
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->GetType(), b2_dynamicBody);
            EXPECT_FALSE(body->IsAwake());
            EXPECT_EQ(body->GetLinearDamping(), 5.0f);
            EXPECT_EQ(body->GetAngle(), 0.25f);
            EXPECT_NEAR(body->GetPosition().x, crowd.Members[i].X, 1e-5);
            auto* proxy = reinterpret_cast<CLevel::SGenericProxy*>(body->GetUserData().pointer);
            ASSERT_NE(proxy, nullptr);
            EXPECT_EQ(proxy->GetTypeId(), GENERIC_PROXY_TYPE_ID);
            EXPECT_EQ(proxy->Spectator, 1);
            EXPECT_EQ(proxy->DownTimer, -1.0f);
            EXPECT_EQ(proxy->Object, crowd.GetSpectator(i));
            const b2Fixture* f = body->GetFixtureList();
            EXPECT_EQ(f->GetShape()->m_type, b2Shape::e_circle);
            EXPECT_FLOAT_EQ(f->GetShape()->m_radius, 0.3f);
            EXPECT_EQ(f->GetDensity(), 70.0f);
            // Unlike the walls and cell triangles in group -1, a spectator is in group 0, so Box2D
            // decides its contacts by category and mask bits.
            EXPECT_EQ(f->GetFilterData().groupIndex, 0);
        }
        EXPECT_EQ(crowd.Builds, dynamic ? 1 : 0);
        if (dynamic)
        {
            // The table's body pointers belong to the old world, so it is emptied before that
            // world is replaced.
            DestroyLevelProxies(Level);
            EXPECT_EQ(Level.SpectatorBodies.GetCount(), 0u);
            Race.NewWorld();
            BuildLevelCollision(Level); // a restart: the same spectators, new bodies
            EXPECT_EQ(crowd.Members.size(), 2u);
            EXPECT_EQ(Level.SpectatorBodies.GetCount(), 2u);
        }
        UnloadLevel(Level); // deletes the proxies
        zvtest::ExpectEmptyLevel(Level);
        // The crowd outlives the pass of the loop, while the counts expected above are those of a
        // single pass.
        crowd.Members.clear();
        crowd.Builds = 0;
    }
}

TEST_F(LevelCollisionTest, ProbesTellWallsLayersAndSensorsApart)
{
    STrackFileDesc t;
    // The ray's second coordinate is the track's z, so casts towards positive z meet lower,
    // layerSwitch and the wall, and casts towards negative z meet upper and other.
    t.Splines = {StraightSpline("COLLISION_A", 0, 20, 100, 20)};
    // Along x = 50, from z = 0: a lower-layer triangle at 5, a sensor at 10,
    // the wall at 20.
    STrackCollisionDesc lower{0, {49, 5, 51, 5, 50, 7}, 1.0f};
    STrackCollisionDesc upper{0, {49, -5, 51, -5, 50, -7}, 0.0f};
    STrackCollisionDesc layerSwitch{5, {48, 10, 52, 10, 50, 12}, 0.0f, 0, 0};
    STrackCollisionDesc other{6, {48, -10, 52, -10, 50, -12}, 0.0f};
    t.Collisions = {lower, upper, layerSwitch, other};
    Build(t);
    // In mode 0 a ray passes a solid triangle whose Mark equals its layer and stops at the other;
    // in mode 1 it stops at both. Sensors never stop it. Kind 5 is noted in RaySensor, but kind 6
    // is not: the cast to -30 on layer 0 goes through upper and other and ends with no hit and no
    // sensor.
    struct Case
    {
        float ToZ;
        uint8_t Mode, Layer;
        float Distance;
        bool Sensor;
    } cases[] = {
        {30, 0, 1, 20, true}, // layer 1 passes the lower triangle, the wall stops
        {30, 0, 0, 5, false}, // layer 0 stops at it; the sensor lies behind
        {-30, 0, 1, 5, false}, {-30, 0, 0, -1, false}, {30, 1, 1, 5, false},
        {-30, 1, 0, 5, false}, {8, 0, 1, -1, false}, // the sensor is not reached
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ToZ << " mode " << int(c.Mode) << " layer " << int(c.Layer));
        EXPECT_NEAR(Cast({50, 0}, {50, c.ToZ}, c.Mode, c.Layer), c.Distance, 0.02f);
        if (c.Mode == 0)
            EXPECT_EQ(Level.RaySensor != nullptr, c.Sensor);
    }

    // A fixture without a record (an object, a car) is solid to the outer
    // probe; a proxy of a type that is not collidable is not.
    STrackObjectType type{};
    STrackObject object{};
    object.Type = &type;
    CLevel::SGenericProxy proxy;
    proxy.Object = &object;
    b2BodyDef def;
    def.position.Set(20.0f, 0.0f);
    def.userData.pointer = reinterpret_cast<uintptr_t>(&proxy);
    b2Body* body = Race.World->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(1.0f, 1.0f);
    body->CreateFixture(&box, 0.0f);
    EXPECT_EQ(Cast({10, 0}, {30, 0}, 1, 1), -1.0f);
    EXPECT_EQ(Cast({10, 0}, {30, 0}, 0, 1), -1.0f);
    type.Collidable = true;
    // The box spans 19 to 21, which is 9 from the start at 10. Only the flag has changed since the
    // casts that missed, so the probe must read it through the proxy and its object at the time of
    // the cast.
    EXPECT_NEAR(Cast({10, 0}, {30, 0}, 1, 1), 9.0f, 0.02f);
    body->GetUserData().pointer = 0;
    EXPECT_NEAR(Cast({10, 0}, {30, 0}, 1, 1), 9.0f, 0.02f);
    Race.World->DestroyBody(body);
}

TEST_F(LevelCollisionTest, NothingWithoutNamedSplinesOrAWorld)
{
    STrackFileDesc t;
    t.Collisions = {Triangle(0, 1, 1), Triangle(4, 1, 1)};
    Build(t);
    EXPECT_EQ(Race.World->GetBodyCount(), 0);
    t.Splines = {StraightSpline("COLLISION", 0, 0, 100, 0)};
    UnloadLevel(Level);
    // Loaded directly, because Build would make a world and this half needs the race to have none.
    ASSERT_TRUE(Folder.Load(t, Level));
    Race.World.reset();
    BuildLevelCollision(Level);
    EXPECT_EQ(Level.WallBodies.GetCount(), 0u);
    EXPECT_EQ(Level.CellBodies.GetCount(), 0u);
}

TEST(LevelCollision, ProxyTypeIdIsItsNameHash)
{
    CLevel::SGenericProxy proxy;
    // The constant is tied to the class name's hash, so renaming the class means changing the
    // constant with it.
    EXPECT_EQ(HashName("SGenericProxy"), GENERIC_PROXY_TYPE_ID);
    EXPECT_EQ(proxy.GetTypeId(), GENERIC_PROXY_TYPE_ID);
    EXPECT_STREQ(proxy.GetClassName(), "SGenericProxy");
    EXPECT_EQ(proxy.GetTypeId(), GENERIC_PROXY_TYPE_ID);
}

// The sample tracks as their writer describes them: the bodies built from
// each match the description, and the racing line is analysed inside its walls.
TEST_F(LevelCollisionTest, SampleTracksBuildWhatTheirWriterDescribes)
{
    const std::string root = zvtest::SourceDir().string();
    for (const std::string& track : zvtools::SampleTracks())
    {
        SCOPED_TRACE(track);
        STrackFileDesc desc;
        std::string error;
        ASSERT_TRUE(zvtools::BuildSampleTrack(root, track, desc, error)) << error;
        // The object types every sample track shares.
        Folder.Dir.Write(
            "Scripts/Tracks/Autorun/Objects.def",
            zvtest::ReadFileBytes(zvtest::SourceDir() / "content/sample/Scripts/Tracks/Autorun/Objects.def"));
        Build(desc);

        uint32_t edges = 0, bodies = 0;
        for (const zvtools::STrackSplineDesc& s : desc.Splines)
        {
            // With 0 as the start position, rfind can match only at the beginning, which makes
            // this a prefix test.
            if (s.Name.rfind("COLLISION", 0) != 0)
                continue;
            const auto* spline = Level.NamedSplines.FindAs<SLevelSpline>(HashName(s.Name.c_str()));
            ASSERT_NE(spline, nullptr);
            const int32_t n = int32_t(spline->Length);
            // A closed wall gets one more edge, to its end.
            const size_t last = s.Points.size() - s.Stride;
            const bool closed =
                std::hypot(s.Points[0] - s.Points[last], s.Points[2] - s.Points[last + 2]) < 1.0f;
            EXPECT_TRUE(closed);
            // The division rounds up, so an open wall of length 503 gets (503 - 5 + 4) / 5 = 100
            // edges, and a closed one gets 101. The test for n > 5 keeps short walls at 0 edges.
            const uint32_t chain = (n > 5 ? uint32_t((n - 5 + 4) / 5) : 0) + (closed ? 1 : 0);
            edges += chain;
            // Rounded up for each wall on its own, because a new wall starts a new body: two walls
            // of 30 edges take two bodies, not the two-fifths left over in one.
            bodies += (chain + WALL_EDGES_PER_BODY - 1) / WALL_EDGES_PER_BODY;
        }
        EXPECT_GT(edges, 100u);
        EXPECT_EQ(Level.WallBodies.GetCount(), bodies);
        EXPECT_EQ(WallFixtures().size(), 2 * edges);

        // key -> (solid, sensors, placement boxes)
        std::map<uint32_t, std::array<uint32_t, 3>> cells;
        uint32_t dynamicPlacements = 0;
        for (const zvtools::STrackPlacementDesc& p : desc.Placements)
        {
            const auto* type = Level.TrackObjectTypes.FindAs<STrackObjectType>(HashName(p.Type.c_str()));
            ASSERT_NE(type, nullptr) << p.Type;
            if (type->Dynamic)
                ++dynamicPlacements;
            else
                cells[GetCollisionCellKey(p.X, p.Z)][2] += 1;
        }
        int32_t checkpoints = 0;
        for (const STrackCollisionDesc& c : desc.Collisions)
        {
            if (c.Kind == 100)
                continue;
            // The first corner alone decides the cell, even if the triangle reaches into the next
            // one. Indexing the map creates missing cells, so its size is the number of bodies
            // expected.
            auto& cell = cells[GetCollisionCellKey(c.Corners[0], c.Corners[1])];
            cell[c.Kind == 0 ? 0 : 1] += 1;
            if (c.Kind == 4)
                checkpoints = std::max(checkpoints, int32_t(c.Mark) + 1);
        }
        EXPECT_EQ(Level.SkippedCollisionShapes, 0u);
        ASSERT_EQ(Level.CellBodies.GetCount(), cells.size());
        for (const auto& [key, counts] : cells)
        {
            b2Body* body = Level.CellBodies.FindAs<b2Body>(key);
            ASSERT_NE(body, nullptr);
            uint32_t solid = 0, sensors = 0, boxes = 0;
            for (b2Fixture* f : Fixtures(body))
            {
                const auto* record = reinterpret_cast<const SCollisionRecord*>(f->GetUserData().pointer);
                if (!record)
                {
                    // A static placement's box: its own density, group 0.
                    EXPECT_EQ(f->GetShape()->GetType(), b2Shape::e_polygon);
                    EXPECT_EQ(static_cast<b2PolygonShape*>(f->GetShape())->m_count, 4);
                    EXPECT_EQ(f->GetFilterData().groupIndex, 0);
                    ++boxes;
                    continue;
                }
                EXPECT_EQ(f->IsSensor(), record->Kind != 0);
                (f->IsSensor() ? sensors : solid) += 1;
            }
            EXPECT_EQ(solid, counts[0]);
            EXPECT_EQ(sensors, counts[1]);
            EXPECT_EQ(boxes, counts[2]);
        }
        // A body and a proxy for each dynamic placement, asleep, its box or circle in group -1.
        ASSERT_EQ(Level.DynamicObjectBodies.GetCount(), dynamicPlacements);
        EXPECT_GT(dynamicPlacements, 0u);
        for (uint32_t i = 0; i < dynamicPlacements; ++i)
        {
            const STrackObject* object = Level.DynamicObjectBodies.ValueAtAs<STrackObject>(i);
            ASSERT_NE(object->Body, nullptr);
            EXPECT_FALSE(object->Body->IsAwake());
            // Body, proxy and object form a ring: the body's user data leads to the proxy, the
            // proxy to the object, and the object back to its body and fixture.
            EXPECT_EQ(object->Body->GetUserData().pointer, reinterpret_cast<uintptr_t>(object->Proxy));
            EXPECT_EQ(object->Proxy->Object, object);
            ASSERT_NE(object->Fixture, nullptr);
            // The same group as the walls and cell triangles, so a dynamic placement does not
            // collide with them while it stays in this group. Static placement boxes are in group
            // 0 and are not excluded that way.
            EXPECT_EQ(object->Fixture->GetFilterData().groupIndex, -1);
            EXPECT_FLOAT_EQ(object->Fixture->GetDensity(), object->Type->Mass);
        }
        EXPECT_EQ(Level.CheckpointCount, checkpoints);
        EXPECT_EQ(checkpoints, int32_t(zvtools::SampleCheckpointCount(track)));

        ASSERT_EQ(Level.RacingLineAnalysed, 1);
        const uint32_t n = uint32_t(Level.RacingLineLength);
        uint32_t atTheMargin = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            // Walls and limits are signed offsets from the racing line, negative to the left and
            // positive to the right. With LeftWall at -7 the left limit may not go below -5, give
            // or take 0.05, which keeps 2 units free. Walls 20 or more away are not held to this
            // margin.
            const SRacingLineSample& s = Level.RacingLineSamples[i];
            ASSERT_LT(s.LeftWall, 0.0f) << i;
            ASSERT_GT(s.RightWall, 0.0f) << i;
            ASSERT_LT(s.LeftLimit, s.RightLimit) << i;
            if (s.LeftWall > -20.0f)
            {
                EXPECT_GE(s.LeftLimit, s.LeftWall + 2.0f - 0.05f) << i;
                atTheMargin += std::fabs(s.LeftLimit - (s.LeftWall + 2.0f)) < 0.05f;
            }
            if (s.RightWall < 20.0f)
            {
                EXPECT_LE(s.RightLimit, s.RightWall - 2.0f + 0.05f) << i;
                atTheMargin += std::fabs(s.RightLimit - (s.RightWall - 2.0f)) < 0.05f;
            }
        }
        // The margin checks alone would also pass if the limits hugged the racing line. This asks
        // that enough of them reach right up to the margin; a sample can count twice, once for
        // each side.
        EXPECT_GT(atTheMargin, n / 4);
        EXPECT_GT(Level.CornerIndicators.GetCount(), 0u);
        UnloadLevel(Level);
    }
}
