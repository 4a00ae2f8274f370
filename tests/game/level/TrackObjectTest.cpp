// Track object instances over object types the test's track script
// defines: physics by type, the render set-up by model name, lamps,
// checkpoint markers, particle sources, the transform and removal.
#include "game/level/TrackObject.h"

#include "engine/kernel/HashName.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/LevelCollision.h"
#include "game/level/TrackFixture.h"
#include "game/level/TrackObjectType.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// The render cases compare part 0 with part PART_COUNT - 1. For 'lampione' parts 0 to 2 get one
// set-up and part 3 another, so with fewer parts the last one compared would no longer be the
// differing one.
constexpr uint32_t PART_COUNT = 4;

// Models of four parts each, so part-indexed set-ups show.
std::vector<uint8_t> FourPartLibrary(const std::vector<std::string>& names)
{
    // One material serves the whole library. Each name becomes a model with a single mesh node,
    // and that node has one level that holds all the parts, which is where Part() looks them up by
    // index.
    zvtools::SModelFileDef file;
    file.Materials.resize(1);
    for (const std::string& name : names)
    {
        zvtools::SModelLevelDef level;
        for (uint32_t p = 0; p < PART_COUNT; ++p)
        {
            zvtools::SModelPartDef part;
            for (int i = 0; i < 3; ++i)
            {
                zvtools::SModelVertex v;
                // For part p the three corners are (0, p, 0), (1, p, 1) and (2, p, 0): a triangle
                // with an area, and each part at a height of its own.
                v.Position = {float(i), float(p), float(i % 2)};
                part.Vertices.push_back(v);
            }
            part.Indices = {0, 1, 2};
            level.Parts.push_back(part);
        }
        zvtools::SModelNodeDef root;
        root.Name = name;
        root.Type = zvtools::NODE_MESH;
        root.Levels = {level};
        zvtools::SModelDef model;
        model.Nodes = {root};
        file.Models.push_back(model);
    }
    return zvtools::WriteModelFile(file, zvtools::ModelByteOrder::Little);
}

// Every model name for which a test expects a model has to be in this list. The spellings that
// differ only in case or by one character are deliberate neighbours: 'lampione2' must not be taken
// for 'lampione', while 'LAMPIONE' must be set up like it.
const std::vector<std::string> MODELS = {"barrier",     "lampione",          "LAMPIONE",      "lampione2",
                                         "neonDIFFUSO", "MEGAneonDIFFUSO",   "signneonUPbig", "spalti",
                                         "beacon",      "grid_blackwhite01", "Aerostato_red", "arch",
                                         "cone"};

// The state of one mesh part, unpacked by Part() from its packed words so that a case can state
// plain numbers. Word0 stays whole, because the cases choose the bits to compare with a mask.
struct SPart
{
    uint32_t Word0, Pass, PassCode, Kind;
};

// Each test describes a type in a track script, lets Spawn() load the track and build one object
// of it, and then looks at the level, the physics world and the model pools. Race, which the
// kernel finds by key, holds the level that the scripts fill, so nothing can be loaded before
// SetUp has registered it.
class TrackObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scripts' DefineTrackObject reaches the level through the race registered here.
        // Without it a load would define no types, and spawning would end in the fatal error for a
        // missing type.
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        Folder.Dir.Write("Graphics/Objects/Lib.mdl", FourPartLibrary(MODELS));
        Track.Splines = {zvtest::StraightSpline("RACING_LINE", 0, 0, 400, 0)};
        Race->NewWorld();
    }
    // The level is emptied while the race, the physics world and the engine still exist, since
    // removing objects touches all of them. The instance count then shows a model that some
    // removal forgot. Level refers into Race, so it must not be used once the entities are gone.
    void TearDown() override
    {
        UnloadLevel(Level);
        EXPECT_EQ(Instances(), 0u);
        GetKernel()->RemoveAllEntities();
    }
    // Loads the track with the script's types and builds the object.
    STrackObject* Spawn(const std::string& script, const std::string& type, float x = 10.0f, float z = 20.0f,
                        float heading = 0.0f, uint8_t flags = 0)
    {
        // The script must be called Test.def because it is found by the base name of the track,
        // which Folder.Load writes as Test.trk. The line put in front makes the library from SetUp
        // the one every type of the script takes its model from.
        Folder.Dir.Write("Scripts/Tracks/Test.def", "LibraryName = 'Lib'\n" + script);
        EXPECT_TRUE(Folder.Load(Track, Level));
        // The new world follows the load and not the other way round: loading removes the objects
        // of an earlier load, and their bodies belong to the world that was current until then.
        Race->NewWorld();
        auto* object = new STrackObject{};
        object->TypeId = HashName(type.c_str());
        object->X = x;
        object->Z = z;
        object->Heading = heading;
        object->Flags = flags;
        object->MaterialSlot = 2;
        // The object ends up in Level.PlacedObjects and goes with the level, so callers hold a
        // borrowed pointer that the next UnloadLevel or load makes stale. RemoveTrackObject alone
        // leaves the object itself readable.
        SpawnTrackObject(object, Level, true, false, nullptr);
        return object;
    }
    uint32_t Instances() const
    {
        // Slots of the library list can be null and count as zero. The sum covers all libraries,
        // so a test can compare it before and after a rebuild or expect zero after an unload.
        uint32_t n = 0;
        for (const VELMOR::SModelLibrary* library : NullDevice.World->Libraries)
            n += library ? library->Pool.GetCount() : 0;
        return n;
    }
    static SPart Part(VELMOR::SModel* model, uint32_t index)
    {
        const VELMOR::SModelNode* root = VELMOR::GetModelRoot(model);
        const VELMOR::SMeshPart* p = VELMOR::GetLevelPart(model, VELMOR::GetNodeMeshData(model, root), index);
        // Pass is bits 7 to 14 of Word1, PassCode the low byte of Word2 and Kind the six bits
        // above that byte. A Word2 of 0x1B08 gives PassCode 8 and Kind 27. The index is not
        // checked here and must be below PART_COUNT.
        return {p->Word0, (p->Word1 >> 7) & 0xFF, p->Word2 & 0xFF, (p->Word2 >> 8) & 0x3F};
    }
    static b2Body* OnlyCellBody(CLevel& level)
    {
        // No cell body and several cell bodies both give null, so one null check in the caller
        // covers both.
        return level.CellBodies.GetCount() == 1 ? level.CellBodies.ValueAtAs<b2Body>(0) : nullptr;
    }
    void SetRaceType(int32_t raceType)
    {
        // The key has to be free, so a test that sets the race type repeatedly calls DropGameData
        // between the rounds. A test that sets it once leaves the object to RemoveAllEntities in
        // TearDown.
        auto* data = new CGameData();
        data->Session.RaceType = raceType;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    }

    void DropGameData()
    {
        // Taking the entry out of the kernel does not delete the object, hence the pointer is
        // fetched first and deleted last.
        auto* data = GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA);
        GetKernel()->Entities.Remove(ENTITY_KEY_GAMEDATA);
        delete data;
    }
    // A checkpoint line across the road at x.
    static zvtools::STrackCollisionDesc Checkpoint(float x, float index)
    {
        // The three corners form a small triangle around x: for 200 they are (199, -1), (201, -1)
        // and (200, 1). Mark carries the checkpoint's index as a float, and BuildLevelCollision
        // counts records of this kind into CheckpointCount.
        zvtools::STrackCollisionDesc c;
        c.Kind = 4;
        c.Corners = {x - 1.0f, -1.0f, x + 1.0f, -1.0f, x, 1.0f};
        c.Mark = index;
        return c;
    }

    // The declaration order matters. Folder comes first because its constructor replaces the
    // kernel that the later members work with, and being destroyed last it deletes that kernel
    // after the engine has gone. Level must follow Race, into which it refers.
    zvtest::TrackFolder Folder;
    zvtest::NullDeviceWorld NullDevice;
    zvtest::RaceStandIn* Race = new zvtest::RaceStandIn; // the kernel owns it
    CLevel& Level = Race->Level;
    zvtools::STrackFileDesc Track;
};

constexpr uint32_t BIT2 = 1u << 2, BIT13 = 1u << 13, BIT20 = 1u << 20, BIT21 = 1u << 21, BIT22 = 1u << 22;
// The eight bits from 12 to 19 of Word0, read as one value. BIT13 lies inside them, so a part that
// is expected to show BIT13 under this mask has the value 2 there.
constexpr uint32_t VALUE12 = 0xFFu << 12;

struct SSetUpCase
{
    const char* Model;
    const char* Keys; // extra type keys
    uint8_t Flags;
    bool Lamp;
    // Part 0 and part 3 after the set-up.
    SPart First;
    SPart Last;
    // An expected Word0 may only contain bits that are also in this mask. A bit in the mask but
    // not in the expected value must be clear: for 'beacon' the mask adds BIT2 to the expected
    // bits, which checks that bit 2 is off.
    uint32_t Word0Mask; // the bits of Word0 compared
};

TEST_F(TrackObjects, RenderSetUpByModelName)
{
    constexpr uint32_t B = BIT21 | BIT22;
    constexpr uint32_t A_MASK = VALUE12 | BIT21;
    // Each row gives part 0 and then part 3 as Word0, Pass, PassCode, Kind. The two 'lampione2'
    // rows show what Flags does in the generic set-up: 0 gives pass 5 with code 8, 1 gives pass 2
    // with code 0. 'signneonUPbig' has Flags 1 and still expects pass 5. The neon rows leave bit
    // 22 out of their mask, so it is not compared.
    const std::vector<SSetUpCase> cases = {
        // lampione: pass 6, parts 0-2 dimmed glass (A), part 3 the lit pole (B).
        {"lampione", "", 0, true, {BIT13, 6, 8, 20}, {B, 5, 8, 27}, A_MASK | B},
        {"LAMPIONE", "", 0, true, {BIT13, 6, 8, 20}, {B, 5, 8, 27}, A_MASK | B},
        // A longer name takes the generic set-up and is no lamp.
        {"lampione2", "", 0, false, {B, 5, 8, 27}, {B, 5, 8, 27}, B},
        {"lampione2", "", 1, false, {B, 2, 0, 27}, {B, 2, 0, 27}, B},
        {"neonDIFFUSO", "", 0, true, {BIT13, 0, 0, 20}, {BIT13, 0, 0, 0}, A_MASK},
        {"MEGAneonDIFFUSO", "", 0, true, {BIT13, 0, 0, 23}, {BIT13, 0, 0, 0}, A_MASK},
        // Generic, then pass 5 visible whatever the flags.
        {"signneonUPbig", "", 1, false, {B, 5, 8, 27}, {B, 5, 8, 27}, B},
        {"spalti", "", 0, false, {B, 1, 0, 27}, {B, 1, 0, 27}, B},
        // A flashing type: the police set-up, bit 2 cleared.
        {"beacon", "IsFlashing = true\n", 0, false, {B, 5, 0, 27}, {B, 5, 0, 27}, B | BIT2},
        {"grid_blackwhite01",
         "",
         0,
         false,
         {BIT20 | BIT22, 0, 0, 27},
         {BIT20 | BIT22, 0, 0, 27},
         BIT2 | BIT20 | BIT21 | BIT22},
        {"Aerostato_red", "", 0, false, {B, 200, 8, 27}, {B, 200, 8, 27}, B},
    };
    for (const SSetUpCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.Model) + " flags " + std::to_string(c.Flags));
        STrackObject* object =
            Spawn(std::string("ModelName = '") + c.Model + "'\n" + c.Keys + "DefineTrackObject('T')\n", "T",
                  10, 20, 0, c.Flags);
        ASSERT_NE(object->Model, nullptr);
        EXPECT_FALSE(object->Model->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
        // The level was unloaded after the previous case, so this count belongs to the current
        // model alone. The list holds the very instance the object draws with, not a copy.
        EXPECT_EQ(Level.Lamps.GetCount(), c.Lamp ? 1u : 0u);
        if (c.Lamp)
            EXPECT_EQ(Level.Lamps.ValueAt(0), object->Model);
        const SPart first = Part(object->Model, 0), last = Part(object->Model, PART_COUNT - 1);
        EXPECT_EQ(first.Word0 & c.Word0Mask, c.First.Word0);
        EXPECT_EQ(first.Pass, c.First.Pass);
        EXPECT_EQ(first.PassCode, c.First.PassCode);
        EXPECT_EQ(first.Kind, c.First.Kind);
        EXPECT_EQ(last.Word0 & c.Word0Mask, c.Last.Word0);
        EXPECT_EQ(last.Pass, c.Last.Pass);
        EXPECT_EQ(last.PassCode, c.Last.PassCode);
        EXPECT_EQ(last.Kind, c.Last.Kind);
        UnloadLevel(Level);
    }
}

TEST_F(TrackObjects, StaticTypesGetABoxOnTheirCellBodyRotatedAtTheirPlace)
{
    for (bool collidable : {true, false})
    {
        SCOPED_TRACE(collidable);
        // Scale is 2 to show that it enlarges the matrix but not the collision box, whose half
        // extents stay 2 and 0.5. The second round has the same type with Collidable off: the
        // fixture is still made, but as a sensor.
        STrackObject* object = Spawn(
            std::string("ModelName = 'barrier' CollisionX = 2 CollisionY = 0.5 Scale = 2 Offset = 3\n") +
                "Collidable = " + (collidable ? "true" : "false") + "\nDefineTrackObject('Barrier')\n",
            "Barrier", 250.0f, 30.0f, 0.5f);
        b2Body* cell = OnlyCellBody(Level);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(Level.CellBodies.KeyAt(0), GetCollisionCellKey(250.0f, 30.0f));
        ASSERT_NE(object->Fixture, nullptr);
        EXPECT_EQ(object->Fixture->GetBody(), cell);
        EXPECT_EQ(object->Fixture->IsSensor(), !collidable);
        // A static object shares its cell's body and has no proxy, so neither user data nor a
        // filter group marks the fixture. Dynamic types differ in both body data and group.
        EXPECT_EQ(object->Fixture->GetUserData().pointer, 0u);
        EXPECT_FLOAT_EQ(object->Fixture->GetFriction(), 0.2f);
        EXPECT_EQ(object->Fixture->GetFilterData().groupIndex, 0);
        // The box's corner (2, 0.5) turned by 0.5 about (250, 30).
        const auto* box = static_cast<const b2PolygonShape*>(object->Fixture->GetShape());
        ASSERT_EQ(box->m_count, 4);
        // Box2D keeps box corners in the order of SetAsBox, which makes index 2 the one at plus X,
        // plus Y. With a cosine of 0.8776 and a sine of 0.4794 it lies near (251.515, 31.398).
        // Vertices are local to the body, so the object's whole place is in the shape and not in
        // the shared body.
        const b2Vec2 corner = box->m_vertices[2];
        const float c = std::cos(0.5f), s = std::sin(0.5f);
        EXPECT_NEAR(corner.x, 250.0f + 2.0f * c - 0.5f * s, 1e-3f);
        EXPECT_NEAR(corner.y, 30.0f + 2.0f * s + 0.5f * c, 1e-3f);
        EXPECT_EQ(Level.DynamicObjectBodies.GetCount(), 0u);
        // The matrix: rotation by minus the heading, scaled, at the type's offset.
        const SMatrix44& m = object->Matrix;
        // With a scale of 2 and a heading of 0.5 the entries are about 1.755 on the diagonal and
        // 0.959 with opposite signs off it. The translation in 12 to 14 takes X and Z from the
        // object and the height from the type's Offset.
        EXPECT_NEAR(m.m[0], 2.0f * c, 1e-5f);
        EXPECT_NEAR(m.m[2], 2.0f * s, 1e-5f);
        EXPECT_NEAR(m.m[8], -2.0f * s, 1e-5f);
        EXPECT_NEAR(m.m[5], 2.0f, 1e-5f);
        EXPECT_EQ(m.m[12], 250.0f);
        EXPECT_EQ(m.m[13], 3.0f);
        EXPECT_EQ(m.m[14], 30.0f);
        EXPECT_EQ(object->Type, Level.TrackObjectTypes.FindAs<STrackObjectType>(HashName("Barrier")));
        EXPECT_EQ(Level.PlacedObjects.GetCount(), 1u);
        // Only the fixture is destroyed. The cell body stays because other objects of the cell may
        // hang on it, and it is read right after this call. The removal also clears the object's
        // pointers, which is what makes a second call harmless.
        RemoveTrackObject(Level, *object);
        EXPECT_EQ(cell->GetFixtureList(), nullptr);
        EXPECT_EQ(object->Fixture, nullptr);
        EXPECT_EQ(object->Model, nullptr);
        RemoveTrackObject(Level, *object); // twice does nothing more
        UnloadLevel(Level);
    }
}

struct SDynamicCase
{
    const char* Label;
    const char* Keys;
    b2BodyType Body;
    b2Shape::Type Shape; // e_typeCount: no fixture
    float Radius;        // circle only
    // The expected Level.SkippedCollisionShapes: 1 where the type's shape is refused, while the
    // object still gets its body and proxy.
    uint32_t Skipped;
};

TEST_F(TrackObjects, DynamicTypesGetABodyOfTheirOwnWithAProxy)
{
    // Mass decides the body and the extents decide the shape, each on its own. Zero mass gives a
    // static body with a normal box, a negative mass a dynamic body without a fixture. The circle
    // row has 7 as CollisionY so that a radius taken from the wrong key would show.
    const std::vector<SDynamicCase> cases = {
        {"mass gives a dynamic body", "Mass = 2 CollisionX = 0.5 CollisionY = 0.4", b2_dynamicBody,
         b2Shape::e_polygon, 0, 0},
        {"mass 0 a static body of its own", "Mass = 0 CollisionX = 0.5 CollisionY = 0.4", b2_staticBody,
         b2Shape::e_polygon, 0, 0},
        {"a circle of CollisionX whatever CollisionY is",
         "Mass = 2 CircleCollision = true CollisionX = 1.5 CollisionY = 7", b2_dynamicBody, b2Shape::e_circle,
         1.5f, 0},
        {"a box without area on a body with mass: no fixture", "Mass = 2", b2_dynamicBody,
         b2Shape::e_typeCount, 0, 1},
        {"a negative mass: no fixture", "Mass = -1 CollisionX = 1 CollisionY = 1", b2_dynamicBody,
         b2Shape::e_typeCount, 0, 1},
        {"a negative extent: no fixture", "Mass = 1 CollisionX = -1 CollisionY = 1", b2_dynamicBody,
         b2Shape::e_typeCount, 0, 1},
    };
    for (const SDynamicCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        STrackObject* object = Spawn(std::string("ModelName = 'cone' Dynamic = true ") + c.Keys +
                                         "\nDefineTrackObject('Cone')\n",
                                     "Cone", 5.0f, -6.0f, 1.0f);
        EXPECT_EQ(Level.SkippedCollisionShapes, c.Skipped);
        ASSERT_NE(object->Body, nullptr);
        ASSERT_NE(object->Proxy, nullptr);
        EXPECT_EQ(object->Proxy->Object, object);
        EXPECT_EQ(object->Proxy->GetTypeId(), GENERIC_PROXY_TYPE_ID);
        b2Body* body = object->Body;
        EXPECT_EQ(body->GetType(), c.Body);
        // The way from a contact back to the object runs through the body: its user data is the
        // proxy, and the proxy points to the object. The fixture's own user data stays 0.
        EXPECT_EQ(body->GetUserData().pointer, reinterpret_cast<uintptr_t>(object->Proxy));
        EXPECT_EQ(body->GetPosition(), b2Vec2(5.0f, -6.0f));
        EXPECT_FLOAT_EQ(body->GetAngle(), 1.0f);
        EXPECT_FALSE(body->IsAwake());
        ASSERT_EQ(Level.DynamicObjectBodies.GetCount(), 1u);
        EXPECT_EQ(Level.DynamicObjectBodies.ValueAt(0), object);
        EXPECT_EQ(Level.CellBodies.GetCount(), 0u);
        if (c.Shape == b2Shape::e_typeCount)
            EXPECT_EQ(object->Fixture, nullptr);
        else
        {
            ASSERT_NE(object->Fixture, nullptr);
            EXPECT_EQ(object->Fixture->GetType(), c.Shape);
            // Fixtures that share a negative group never collide with each other in Box2D, so two
            // dynamic objects with this filter pass through one another.
            EXPECT_EQ(object->Fixture->GetFilterData().groupIndex, -1);
            EXPECT_EQ(object->Fixture->GetUserData().pointer, 0u);
            if (c.Shape == b2Shape::e_circle)
                EXPECT_FLOAT_EQ(object->Fixture->GetShape()->m_radius, c.Radius);
        }
        EXPECT_EQ(object->Matrix.m[13], 0.0f); // a dynamic type stands on the ground
        // Unlike a shared cell body, this body belongs to the one object, so the removal must
        // lower the world's count by exactly one.
        const int32_t bodies = Race->World->GetBodyCount();
        RemoveTrackObject(Level, *object);
        EXPECT_EQ(Race->World->GetBodyCount(), bodies - 1);
        EXPECT_EQ(object->Proxy, nullptr);
        UnloadLevel(Level);
        // Each case expects its own count of 0 or 1 and not a running total, so the counter starts
        // from zero again for the next one.
        Level.SkippedCollisionShapes = 0;
    }
}

TEST_F(TrackObjects, BuildingTwiceReplacesTheModelAndTheProxy)
{
    STrackObject* object = Spawn("ModelName = 'lampione' Dynamic = true Mass = 1 CollisionX = 0.3 "
                                 "CollisionY = 0.3\nDefineTrackObject('Lamp')\n",
                                 "Lamp");
    // Taken after the first build. The rebuild has to free the old model as it makes the new one,
    // otherwise the count would grow with each restart.
    const uint32_t instances = Instances();
    // A restart's rebuild into a new world.
    Race->NewWorld();
    // The list still names the object for its body in the former world. It is emptied by hand
    // here, as the level is not unloaded between the two builds.
    Level.DynamicObjectBodies.Clear();
    SpawnTrackObject(object, Level, true, false, nullptr);
    EXPECT_EQ(Instances(), instances);
    EXPECT_EQ(Level.PlacedObjects.GetCount(), 1u);
    EXPECT_EQ(Level.Lamps.GetCount(), 1u);
    EXPECT_EQ(Level.Lamps.ValueAt(0), object->Model);
    EXPECT_EQ(Race->World->GetBodyCount(), 1);
    EXPECT_EQ(object->Body->GetUserData().pointer, reinterpret_cast<uintptr_t>(object->Proxy));
}

// A second load of the level redefines the types: the objects built over
// the first definitions go before those are freed (ASan sees a use after
// free otherwise, at the removal).
TEST_F(TrackObjects, LoadingAgainRemovesTheObjectsBeforeTheirTypesAreRedefined)
{
    // Script globals stay set from one definition to the next. Without 'Dynamic = false' the
    // barrier would inherit the cone's value and get a body of its own instead of a fixture on the
    // cell body.
    const std::string script =
        "ModelName = 'cone' Dynamic = true Mass = 1 CollisionX = 0.3 CollisionY = 0.3\n"
        "DefineTrackObject('Cone')\n"
        "ModelName = 'barrier' Dynamic = false CollisionX = 1 CollisionY = 1\n"
        "DefineTrackObject('Barrier')\n";
    Spawn(script, "Cone");
    Spawn(script, "Barrier", 30.0f, 0.0f); // the first load again, over the cone
    ASSERT_EQ(Level.PlacedObjects.GetCount(), 1u);
    EXPECT_EQ(Level.DynamicObjectBodies.GetCount(), 0u);
    EXPECT_EQ(Level.PlacedObjects.ValueAtAs<STrackObject>(0)->Type,
              Level.TrackObjectTypes.FindAs<STrackObjectType>(HashName("Barrier")));

    // The file's own placements, built as the collision build does, and
    // the file loaded again over them.
    zvtools::STrackPlacementDesc cone;
    cone.Type = "Cone";
    cone.X = 4.0f;
    // Two equal placements must stay two objects. The loader only lists them, and the loop below
    // builds their bodies.
    Track.Placements = {cone, cone};
    const int32_t bodies = Race->World->GetBodyCount(); // the barrier's cell body stays with the world
    // The second round loads over two built cones. The world is the same throughout, so the body
    // count stays at two above the start only if the load destroyed the first pair; otherwise it
    // would be four.
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE(load);
        ASSERT_TRUE(Folder.Load(Track, Level));
        ASSERT_EQ(Level.PlacedObjects.GetCount(), 2u);
        for (uint32_t i = 0; i < 2; ++i)
            SpawnTrackObject(Level.PlacedObjects.ValueAtAs<STrackObject>(i), Level, true, false, nullptr);
        EXPECT_EQ(Level.DynamicObjectBodies.GetCount(), 2u);
        EXPECT_EQ(Race->World->GetBodyCount(), bodies + 2);
    }
}

TEST_F(TrackObjects, APlacementOfATypeTheScriptsDoNotDefineIsFatal)
{
    // While this object lives, a fatal error arrives as an exception instead of ending the
    // process, which lets the test read its caption and text.
    zvtest::FatalErrorsThrow fatal;
    try
    {
        Spawn("", "Nowhere");
        FAIL() << "no fatal error";
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Caption, "Critical Error");
        EXPECT_EQ(e.Text, TRACK_OBJECT_TYPE_MISSING);
    }
}

struct SMarkerCase
{
    const char* Label;
    int32_t RaceType;
    float X;       // marker position along the line; checkpoints at 0 and 200
    int32_t Count; // markers attached to the checkpoint at 200, -1: none at all
    bool Hidden;
};

TEST_F(TrackObjects, CheckpointMarkersJoinTheNearestCheckpointInCheckpointRaces)
{
    const std::vector<SMarkerCase> cases = {
        {"a checkpoint race", RACE_CHECKPOINT, 250.0f, 1, false},
        {"a time trial", RACE_TIMETRIAL, 250.0f, 1, false},
        {"a standard race hides it", RACE_STANDARD, 250.0f, -1, true},
        {"1100 units from every checkpoint", RACE_CHECKPOINT, 1300.0f, -1, false},
    };
    // A marker at 250 is 50 from the checkpoint at 200 and 250 from the one at 0, so it joins
    // index 1. At 1300 the nearer one is 1100 away and neither takes it. The cases show a limit
    // between 50 and 1100 but do not fix its value.
    Track.Collisions = {Checkpoint(0.0f, 0.0f), Checkpoint(200.0f, 1.0f)};
    for (const SMarkerCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        SetRaceType(c.RaceType);
        Folder.Dir.Write("Scripts/Tracks/Test.def",
                         "LibraryName = 'Lib' ModelName = 'arch' IsCheckpoint = true Collidable = false "
                         "CollisionX = 6 CollisionY = 0.5\nDefineTrackObject('Marker')\n");
        ASSERT_TRUE(Folder.Load(Track, Level));
        auto* object = new STrackObject{};
        object->TypeId = HashName("Marker");
        object->X = c.X;
        // Spawned before the collision build, with the third argument false. The checkpoints come
        // out of the collision records, so the marker lists are only looked at after
        // BuildLevelCollision.
        SpawnTrackObject(object, Level, false, false, nullptr);
        Race->NewWorld();
        BuildLevelCollision(Level);
        ASSERT_EQ(Level.CheckpointCount, 2);
        ASSERT_NE(object->Model, nullptr);
        EXPECT_EQ(bool(object->Model->Word0 & VELMOR::MODEL_WORD0_HIDDEN), c.Hidden);
        EXPECT_EQ(Level.CheckpointMarkerCounts[0], 0);
        EXPECT_EQ(Level.CheckpointMarkerCounts[1], std::max(c.Count, 0));
        if (c.Count > 0)
            EXPECT_EQ(Level.CheckpointMarkers[1][0], object->Model);
        // Kind 20 and bit 21 clear on every part.
        EXPECT_EQ(Part(object->Model, 2).Kind, 20u);
        EXPECT_EQ(Part(object->Model, 2).Word0 & (BIT2 | BIT21), 0u);
        UnloadLevel(Level);
        DropGameData();
    }
}

TEST_F(TrackObjects, ACheckpointHoldsSixteenMarkers)
{
    SetRaceType(RACE_CHECKPOINT);
    Track.Collisions = {Checkpoint(0.0f, 0.0f)};
    Folder.Dir.Write("Scripts/Tracks/Test.def",
                     "LibraryName = 'Lib' ModelName = 'arch' IsCheckpoint = true "
                     "CollisionX = 1 CollisionY = 1\nDefineTrackObject('Marker')\n");
    ASSERT_TRUE(Folder.Load(Track, Level));
    std::vector<STrackObject*> markers;
    // Seventeen markers at 0 to 16 along the line, all near enough to join the one checkpoint, so
    // that only the capacity of its list can turn one away. They are taken in spawn order and the
    // last is left out.
    for (int i = 0; i < 17; ++i)
    {
        markers.push_back(new STrackObject{});
        markers.back()->TypeId = HashName("Marker");
        markers.back()->X = float(i);
        SpawnTrackObject(markers.back(), Level, false, false, nullptr);
    }
    BuildLevelCollision(Level);
    EXPECT_EQ(Level.CheckpointMarkerCounts[0], 16);
    EXPECT_EQ(Level.CheckpointMarkers[0][15], markers[15]->Model);
    // Removing a marker's model takes it off the list.
    RemoveTrackObject(Level, *markers[3]);
    // The list closes the gap: entry 4 moves down to 3. The marker that found no room before does
    // not move in, or the count would be 16 again.
    EXPECT_EQ(Level.CheckpointMarkerCounts[0], 15);
    EXPECT_EQ(Level.CheckpointMarkers[0][3], markers[4]->Model);
}

TEST_F(TrackObjects, AParticleTypeSpawnsACopyOfItsEmitterTemplate)
{
    VELMOR::CParticleManager* particles = VELMOR::GetParticleManager(NullDevice.World);
    // The manager's buffers are set up before the first emitter is created, and once for both
    // rounds.
    VELMOR::InitParticleBuffers(particles, VELMOR::FindEngineRoot()->GetRootRenderer());
    for (bool withTemplate : {true, false})
    {
        SCOPED_TRACE(withTemplate);
        if (withTemplate)
        {
            // A template as a particle script makes it (not one the code made).
            VELMOR::SParticleEmitter* source =
                VELMOR::CreateParticleEmitter(particles, "smoke_vent", nullptr);
            ASSERT_NE(source, nullptr);
            source->Settings->RenderFlags &= ~VELMOR::PARTICLE_RENDER_MADE_BY_CODE;
        }
        // For a particle type ModelName is the name of an emitter template and not of a model in
        // the library. The second round asks for a name that no template has, and the object then
        // has neither model nor emitter.
        const std::string name = withTemplate ? "smoke_vent" : "no_such_emitter";
        STrackObject* object = Spawn("ModelName = '" + name +
                                         "' IsParticle = true Offset = 2 CollisionX = 0.3 CollisionY = 0.3\n"
                                         "DefineTrackObject('Smoke')\n",
                                     "Smoke", 7.0f, 8.0f);
        EXPECT_EQ(object->Model, nullptr);
        if (!withTemplate)
        {
            EXPECT_EQ(object->Emitter, nullptr);
            continue;
        }
        ASSERT_NE(object->Emitter, nullptr);
        // The copy belongs to the object and names it as its user. Its position is the object's X
        // and Z with the type's Offset as height, here (7, 2, 8), and 1 as the fourth component.
        EXPECT_EQ(object->Emitter->User, object);
        EXPECT_EQ(object->Emitter->Position[0], 7.0f);
        EXPECT_EQ(object->Emitter->Position[1], 2.0f);
        EXPECT_EQ(object->Emitter->Position[2], 8.0f);
        EXPECT_EQ(object->Emitter->Position[3], 1.0f);
        RemoveTrackObject(Level, *object);
        EXPECT_EQ(object->Emitter, nullptr);
        UnloadLevel(Level);
    }
}

} // namespace
