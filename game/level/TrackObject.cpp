/*
 * Turns a track object's type and placement into a live object with a Box2D body or fixture, a
 * model or particle emitter, and a matrix, and takes it apart again. SpawnTrackObject registers
 * the object in one of the level's maps, finds its type and has BuildTrackObject do the rest in a
 * fixed order: physics, model, checkpoint marker, matrix. A placed breakable object also gets its
 * pieces built in advance, hidden and disabled; TakeBrokenPiece later hands them out one at a
 * time. The level's lamp, marker, body and piece records are shared by these steps, so building
 * and removal must keep them in line.
 */
#include "game/level/TrackObject.h"

#include "engine/kernel/FatalError.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Quaternion.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/LevelCollision.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

const char* const TRACK_OBJECT_TYPE_MISSING =
    "Something very bad happened, an object positioned in the track can't be found on the script.";

namespace
{

using VELMOR::NODE_ANY;
constexpr int32_t KEEP = -1;
// Has the value of KEEP but stands in the part position, where it selects every part instead of
// leaving a field as it is.
constexpr int32_t ALL_PARTS = -1;

// Null while there is no engine root. DropVisual and SpawnEmitter test for that themselves.
VELMOR::CWorld* FindWorld()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    return root ? root->World : nullptr;
}

// Null for a level without an owning race; BuildTrackObject then makes the object without body or
// fixture.
b2World* LevelWorld(CLevel& level)
{
    return level.OwnerRace ? level.OwnerRace->GetPhysicsWorld() : nullptr;
}

// The cast gives null for a missing entity as well as for one of another class, and both count as
// RACE_NONE, which keeps checkpoint markers hidden.
int32_t SessionRaceType()
{
    const auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
    return data ? data->Session.RaceType : RACE_NONE;
}

// In these two race types markers are attached to checkpoints and stay visible; in others they are
// built but hidden.
bool IsCheckpointRace(int32_t raceType)
{
    return raceType == RACE_CHECKPOINT || raceType == RACE_TIMETRIAL;
}

// Case matters here, unlike in Is: "neonUP" is found inside a longer name, "neonup" is not.
bool Contains(const char* name, const char* part)
{
    return std::strstr(name, part) != nullptr;
}

bool Is(const char* name, const char* exact)
{
    return strcasecmp(name, exact) == 0;
}

// Edits on every part's flag words (the renderer's meaning): A dims a
// neon's glass, B is the generic lit object in pass 5.
void EditA(VELMOR::SModel* m, int32_t part)
{
    // Bits 12-19 := 2 clears 12 and 14-19 and sets 13.
    VELMOR::SetNodePartFlags(m, part, 2, KEEP, KEEP, KEEP, KEEP, 0, KEEP, KEEP, NODE_ANY);
}

void EditB(VELMOR::SModel* m, int32_t part, int32_t bit2 = KEEP)
{
    VELMOR::SetNodePartFlags(m, part, KEEP, 5, KEEP, bit2, 27, 1, KEEP, 2, NODE_ANY);
}

void SetUpGridBlackWhite(VELMOR::SModel* m)
{
    VELMOR::ClearPartsLit(m);
    VELMOR::SetNodePartFlags(m, ALL_PARTS, KEEP, KEEP, 1, 0, 27, 0, KEEP, 2, NODE_ANY);
    constexpr uint32_t LIST = 64;
    VELMOR::SMeshPart* first[LIST];
    VELMOR::SMeshPart* second[LIST];
    // Both lists use the mask 0xF80000 and differ in the value sought: 0x380000 is 7 in bits 19 to
    // 23, 0x300000 is 6. The first list goes to pass 48, the second to pass 49, and each holds 64
    // parts at most.
    const uint32_t n1 = VELMOR::CollectMeshParts(m, first, LIST, 0xF80000, 0x380000);
    const uint32_t n2 = VELMOR::CollectMeshParts(m, second, LIST, 0xF80000, 0x300000);
    VELMOR::SetPartsPassAndVisibility(m, n1, first, 48, false);
    VELMOR::SetPartsPassAndVisibility(m, n2, second, 49, false);
}

void SetUpPolice(VELMOR::CWorld* world, VELMOR::SModel* m)
{
    VELMOR::SetNodeShadowFlags(m, NODE_ANY, 1, 1);
    EditB(m, ALL_PARTS, 0); // the grid-layer nodes get pass 5 with it
    const uint32_t chassis = HashName("Chassis");
    VELMOR::SetNodeMaterialParams(world, m, 0.5f, 0.6f, 0.6f, chassis);
    // Drawn once and used for both calls, so parts 0 and 1 of a chassis agree while two police
    // cars can differ.
    const int32_t r = GetKernel()->RandomInt(0, 63);
    VELMOR::SetNodePartMaterialMode(world, m, 0, r, chassis);
    VELMOR::SetNodePartMaterialMode(world, m, 1, r, chassis);
}

// Compares whole names without regard to case. A model with another name gets the same set-up
// through its type's IsFlashing.
bool IsPoliceModel(const char* name)
{
    for (const char* police : {"policeCARABINIERI", "policeCOPENHAGEN", "policeFRENCH", "policeGERMANIA",
                               "policeLONDON", "policePRAGUE", "Ambulance"})
        if (Is(name, police))
            return true;
    return false;
}

void RegisterLamp(CLevel& level, VELMOR::SModel* m)
{
    // Keyed by registration order: walks then never follow the heap.
    const uint32_t count = level.Lamps.GetCount();
    // One past the last key, not the count, because ForgetModel can leave gaps: with keys 0 and 2
    // left, the count 2 would collide, while 2 + 1 = 3 is free.
    level.Lamps.Insert(count ? level.Lamps.KeyAt(count - 1) + 1 : 0, m);
}

// The render set-up of the model by its name; the first matching row applies.
void SetUpModel(CLevel& level, const STrackObject& object, const STrackObjectType& type, VELMOR::SModel* m)
{
    VELMOR::CWorld* world = FindWorld();
    const char* name = type.ModelName;
    const uint32_t dropShadow = type.DropShadow ? 1 : 0;
    bool police = false;
    // The order of the rows matters: this one matches part of a name and comes before the exact
    // names, and IsFlashing only counts for models that no earlier row took.
    if (Contains(name, "grid_blackwhite"))
        SetUpGridBlackWhite(m);
    else if (Is(name, "lampione"))
    {
        VELMOR::SetNodePassAndVisibility(m, 6, true, NODE_ANY);
        for (int32_t part = 0; part < 3; ++part)
            EditA(m, part);
        VELMOR::SetNodePartShader(m, 0, 20, 1, 0, 2);
        VELMOR::SetNodePartShader(m, 1, 23, 5, KEEP, KEEP);
        VELMOR::SetNodePartShader(m, 2, 23, 5, KEEP, KEEP);
        EditB(m, 3);
    }
    else if (Is(name, "spalti"))
    {
        VELMOR::SetNodePartFlags(m, ALL_PARTS, KEEP, KEEP, KEEP, KEEP, 27, 1, KEEP, 2, NODE_ANY);
        VELMOR::SetNodePassAndVisibility(m, 1, false, NODE_ANY);
        VELMOR::SetNodeShadowFlags(m, NODE_ANY, int32_t(dropShadow), 1);
    }
    else if (Is(name, "MEGAneonDIFFUSO"))
    {
        EditA(m, ALL_PARTS);
        VELMOR::SetNodePartShader(m, 1, 20, 1, 0, 2);
        VELMOR::SetNodePartShader(m, 0, 23, 5, KEEP, KEEP);
        RegisterLamp(level, m);
    }
    else if (Is(name, "tutorialARRIVO") || Is(name, "tutorialARRIVO2"))
        VELMOR::SetNodePartMaterialMode(world, m, 0, 0, NODE_ANY);
    else if (IsPoliceModel(name) || type.IsFlashing)
    {
        SetUpPolice(world, m);
        police = true;
    }
    else if (Is(name, "neonDIFFUSO"))
    {
        EditA(m, ALL_PARTS);
        VELMOR::SetNodePartShader(m, 0, 20, 1, 0, 2);
        VELMOR::SetNodePartShader(m, 1, 23, 5, KEEP, KEEP);
        VELMOR::SetNodePartShader(m, 2, 23, 5, KEEP, KEEP);
        RegisterLamp(level, m);
    }
    else
    {
        EditB(m, ALL_PARTS);
        // The flag swaps visible pass 5 for pass 2 with visibility off. A "neonUP" model is put
        // back into visible pass 5 further down, whatever the flag says.
        if (object.Flags & TRACK_OBJECT_FLAG_HIDDEN_PASS)
            VELMOR::SetNodePassAndVisibility(m, 2, false, NODE_ANY);
        else
            VELMOR::SetNodePassAndVisibility(m, 5, true, NODE_ANY);
        VELMOR::SetNodeShadowFlags(m, NODE_ANY, int32_t(dropShadow), 1);
    }
    // The police set-up has given the chassis its own material values, which zeros on all nodes
    // would wipe out.
    if (!police)
        VELMOR::SetNodeMaterialParams(world, m, 0.0f, 0.0f, 0.0f, NODE_ANY);

    if (Is(name, "lampione"))
        RegisterLamp(level, m);
    if (Contains(name, "neonUP"))
        VELMOR::SetNodePassAndVisibility(m, 5, true, NODE_ANY);
    // Runs after the chain because it overrides what the row chose: pass 200 replaces the earlier
    // pass, and the last shadow argument becomes 0 instead of 1.
    if (Contains(name, "Aerostato"))
    {
        VELMOR::SetNodePassAndVisibility(m, 200, true, NODE_ANY);
        VELMOR::SetNodeShadowFlags(m, NODE_ANY, int32_t(dropShadow), 0);
    }
    VELMOR::SetNodeMaterialSlot(world, m, int32_t(object.MaterialSlot), true, KEEP, KEEP);
}

// A checkpoint's markers light up with it; a checkpoint holds 16 at most.
void AttachCheckpointMarker(CLevel& level, const STrackObject& object, VELMOR::SModel* m)
{
    // Finds the nearest centre on the ground plane by squared distance; height plays no part. For
    // a centre at (10, 0) and a marker at (13, 4), d is 9 + 16 = 25. The start value 1000000
    // limits the reach to less than 1000 units, and on a tie the lower index wins.
    int32_t nearest = -1;
    float best = 1000000.0f;
    for (int32_t i = 0; i < level.CheckpointCount && i < int32_t(LEVEL_CHECKPOINT_MAX); ++i)
    {
        const float dx = level.CheckpointCentres[i][0] - object.X;
        const float dz = level.CheckpointCentres[i][2] - object.Z;
        const float d = dx * dx + dz * dz;
        if (d < best)
        {
            best = d;
            nearest = i;
        }
    }
    // No checkpoints, or none within reach: the model stays but belongs to no checkpoint.
    if (nearest < 0)
        return;
    int32_t& count = level.CheckpointMarkerCounts[nearest];
    if (count >= int32_t(LEVEL_CHECKPOINT_MARKER_MAX))
    {
        std::fprintf(stderr, "Checkpoint %d has %u markers already: marker at (%g, %g) not attached\n",
                     nearest, LEVEL_CHECKPOINT_MARKER_MAX, double(object.X), double(object.Z));
        return;
    }
    level.CheckpointMarkers[nearest][count++] = m;
}

void SetUpCheckpointMarker(VELMOR::SModel* m, int32_t raceType)
{
    VELMOR::CWorld* world = FindWorld();
    const VELMOR::SModelNode* root = VELMOR::GetModelRoot(m);
    const char* rootName = root ? VELMOR::GetNodeName(m, root) : nullptr;
    // A model can lack a root or a root name, so the name is tested before the search; without one
    // it is not a gate.
    const bool gate = rootName && (Contains(rootName, "culunin") || Contains(rootName, "tutorialARRIVO"));
    VELMOR::SetNodePartFlags(m, ALL_PARTS, KEEP, KEEP, KEEP, 0, 20, 0, gate ? 0 : KEEP, KEEP, NODE_ANY);
    VELMOR::SetNodePassAndVisibility(m, KEEP, true, NODE_ANY);
    const int32_t c = raceType == RACE_TIMETRIAL ? 8 : 4;
    VELMOR::ChangeNodeMaterials(world, m, 0, 7, c, 4, 0, 0, true);
    VELMOR::ChangeNodeMaterials(world, m, 0, 7, c, 4, 0, 1, true);
    VELMOR::SetNodeMaterialSlot(world, m, 0, false, 0, 0);
    VELMOR::SetInstanceRGB(m, 0.5f, 0.5f, 0.5f);
    // Must follow the clearing of this bit in BuildTrackObject, which would otherwise show the
    // marker again.
    if (!IsCheckpointRace(raceType))
        m->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
}

// The level keeps the model in its lamp and marker lists; they must not
// hold it once it is destroyed.
void ForgetModel(CLevel& level, const VELMOR::SModel* m)
{
    level.Lamps.RemoveValue(m);
    for (uint32_t c = 0; c < LEVEL_CHECKPOINT_MAX; ++c)
    {
        int32_t& count = level.CheckpointMarkerCounts[c];
        // The index stays put after a removal, since the next marker has slid into its slot.
        // Removing B from A, B, C moves C to slot 1, clears slot 2 and leaves a count of 2.
        for (int32_t i = 0; i < count && i < int32_t(LEVEL_CHECKPOINT_MARKER_MAX);)
        {
            if (level.CheckpointMarkers[c][i] != m)
            {
                ++i;
                continue;
            }
            for (int32_t j = i + 1; j < count; ++j)
                level.CheckpointMarkers[c][j - 1] = level.CheckpointMarkers[c][j];
            level.CheckpointMarkers[c][--count] = nullptr;
        }
    }
}

// Harmless on an object that has neither emitter nor model. Without a world the pointers are just
// cleared, but the level's lists still forget the model.
void DropVisual(CLevel& level, STrackObject& object)
{
    VELMOR::CWorld* world = FindWorld();
    if (object.Emitter)
    {
        if (world)
            VELMOR::RemoveParticleEmitter(VELMOR::GetParticleManager(world), object.Emitter);
        object.Emitter = nullptr;
    }
    if (object.Model)
    {
        ForgetModel(level, object.Model);
        if (world)
            VELMOR::DestroyModelInstance(world, object.Model);
        object.Model = nullptr;
    }
}

// Shapes Box2D asserts on make no fixture: negative or non-finite sizes or
// mass, and a shape without area on a body with mass. The object keeps its
// model without a fixture.
bool UsableShape(const STrackObjectType& type, bool circle, bool bodyHasMass)
{
    // A circle takes its radius from CollisionX alone, so that value stands in for y and a bad
    // CollisionY does not refuse it.
    const float x = type.CollisionX, y = circle ? type.CollisionX : type.CollisionY;
    if (!std::isfinite(type.Mass) || type.Mass < 0.0f || !std::isfinite(x) || !std::isfinite(y) || x < 0.0f ||
        y < 0.0f)
        return false;
    // A body without mass needs no area, so a size of zero passes here.
    if (!bodyHasMass)
        return true;
    // The sizes are half extents, so the area is 2x times 2y: 0.5 by 0.25 gives 4 * 0.125 = 0.5.
    // The margin over b2_epsilon keeps the area clear of the limit that Box2D asserts when it
    // works out the mass.
    return circle ? x > 0.0f : 4.0f * x * y > 10.0f * b2_epsilon;
}

// Static objects share one body per collision cell and own only their fixture; object.Body stays
// null. The shape is a box even if the type asks for a circle.
void BuildStaticPhysics(CLevel& level, b2World& world, STrackObject& object, const STrackObjectType& type)
{
    if (!UsableShape(type, false, false) || !std::isfinite(object.X) || !std::isfinite(object.Z) ||
        !std::isfinite(object.Heading))
    {
        ++level.SkippedCollisionShapes;
        return;
    }
    const uint32_t cell = GetCollisionCellKey(object.X, object.Z);
    b2Body* body = level.CellBodies.FindAs<b2Body>(cell);
    if (!body)
    {
        b2BodyDef def;
        body = world.CreateBody(&def);
        level.CellBodies.Insert(cell, body);
    }
    b2PolygonShape box;
    // The cell body stands at the origin without rotation, so the object's world position and
    // heading serve directly as the box's local centre and angle.
    box.SetAsBox(type.CollisionX, type.CollisionY, b2Vec2(object.X, object.Z), object.Heading);
    b2FixtureDef def = LevelFixtureDef(&box);
    def.density = type.Mass;
    // A sensor reports contacts but pushes nothing back, so the object can be noticed and driven
    // through.
    def.isSensor = !type.Collidable;
    object.Fixture = body->CreateFixture(&def);
}

void BuildDynamicPhysics(CLevel& level, b2World& world, STrackObject& object, const STrackObjectType& type,
                         CLevel::SGenericProxy* proxy)
{
    // A rebuild replaces the proxy of the earlier build.
    if (object.Proxy != proxy)
        delete object.Proxy;
    if (!proxy)
        proxy = new CLevel::SGenericProxy;
    proxy->Object = &object;
    object.Proxy = proxy;
    // The proxy is already tied to the object at this point, so an object with a bad position
    // keeps its proxy but has no body.
    if (!std::isfinite(object.X) || !std::isfinite(object.Z) || !std::isfinite(object.Heading))
    {
        ++level.SkippedCollisionShapes;
        return;
    }
    // Zero mass makes a static body that still belongs to this object alone. A NaN mass counts as
    // mass here, but UsableShape then refuses the shape.
    const bool hasMass = type.Mass != 0.0f;
    b2BodyDef def;
    def.type = hasMass ? b2_dynamicBody : b2_staticBody;
    def.position.Set(object.X, object.Z);
    def.angle = object.Heading;
    def.userData.pointer = reinterpret_cast<uintptr_t>(proxy);
    b2Body* body = world.CreateBody(&def);
    // The key comes from a running counter, not the map's count. PreparePieces relies on this
    // insertion being the latest one when it removes NextDynamicBodyKey - 1.
    level.DynamicObjectBodies.Insert(level.NextDynamicBodyKey++, &object);
    b2PolygonShape box;
    b2CircleShape circle;
    b2Shape* shape = nullptr;
    if (UsableShape(type, type.CircleCollision, hasMass))
    {
        if (type.CircleCollision)
        {
            circle.m_radius = type.CollisionX;
            shape = &circle;
        }
        else
        {
            box.SetAsBox(type.CollisionX, type.CollisionY);
            shape = &box;
        }
    }
    if (shape)
    {
        b2FixtureDef fixture = LevelFixtureDef(shape);
        // Mass is used as a density, so the body's mass grows with its area: with Mass 10, half
        // extents of 0.5 by 0.5 give 10, and 1 by 1 give 40.
        fixture.density = type.Mass;
        object.Fixture = body->CreateFixture(&fixture);
        b2Filter filter = object.Fixture->GetFilterData();
        // Under Box2D's default filter, fixtures sharing a negative group never collide, so
        // dynamic objects pass through one another.
        filter.groupIndex = -1;
        object.Fixture->SetFilterData(filter);
    }
    else
        ++level.SkippedCollisionShapes; // the body stays, without a shape
    body->SetLinearVelocity(b2Vec2_zero);
    body->SetAngularVelocity(0.0f);
    body->SetSleepingAllowed(true);
    body->SetAwake(false); // clears the sleep time, forces and velocities
    object.Body = body;
}

void MakeObjectMatrix(STrackObject& object, const STrackObjectType& type)
{
    // The rows are the object's axes and row 3 is its position. At a heading of a quarter turn c
    // is 0 and s is 1, so the local x axis points along world z, which matches Box2D's angle with
    // its y laid on world z.
    SMatrix44& m = object.Matrix;
    std::memset(&m, 0, sizeof m);
    const float c = std::cos(object.Heading), s = std::sin(object.Heading);
    // The rotation about the vertical by minus the heading.
    m.m[0] = c;
    m.m[2] = s;
    m.m[5] = 1.0f;
    m.m[8] = -s;
    m.m[10] = c;
    SQuat q;
    // Taken before the scale goes in, because the conversion needs a pure rotation.
    MakeQuaternionFromMatrix(q, m);
    object.Orientation[0] = q.x;
    object.Orientation[1] = q.y;
    object.Orientation[2] = q.z;
    object.Orientation[3] = q.w;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m.m[4 * row + col] *= type.Scale;
    m.m[12] = object.X;
    // A dynamic object's matrix starts at height 0; the type's Offset applies to static objects
    // only.
    m.m[13] = type.Dynamic ? 0.0f : type.Offset;
    m.m[14] = object.Z;
    m.m[15] = 1.0f;
}

// Needs the finished matrix, whose last row gives the emitter its position. For a particle type,
// ModelName names the emitter to copy; if none is found, the object has no visual.
void SpawnEmitter(STrackObject& object, const STrackObjectType& type)
{
    VELMOR::CWorld* world = FindWorld();
    if (!world)
        return;
    VELMOR::CParticleManager* particles = VELMOR::GetParticleManager(world);
    VELMOR::SParticleEmitter* source = VELMOR::FindParticleEmitterByName(particles, type.ModelName);
    object.Emitter = source ? VELMOR::SpawnParticleEmitter(particles, source, false, &object) : nullptr;
    if (object.Emitter)
        for (int i = 0; i < 4; ++i)
            object.Emitter->Position[i] = object.Matrix.m[12 + i];
}

void FreePieces(CLevel& level, STrackObject& object, bool bodiesStand)
{
    // The count is lowered first, for each piece still held, and stops at zero.
    for (const STrackObject* piece : object.Pieces)
        if (piece && level.PreparedPieceCount)
            --level.PreparedPieceCount;
    for (STrackObject*& piece : object.Pieces)
    {
        if (!piece)
            continue;
        if (!bodiesStand)
            piece->Body = nullptr; // gone with its world
        // Goes no deeper than one level: pieces are made through BuildTrackObject, which prepares
        // none of its own.
        RemoveTrackObject(level, *piece);
        delete piece;
        piece = nullptr;
    }
}

// Physics, model, set-up, markers and matrix of a registered object.
void BuildTrackObject(CLevel& level, STrackObject& object, STrackObjectType& type,
                      CLevel::SGenericProxy* proxy)
{
    // A rebuild after a restart: the earlier bodies went with their world.
    FreePieces(level, object, false);
    // Cleared first because a refused shape or a missing world sets neither, and pointers from the
    // earlier build would remain.
    object.Fixture = nullptr;
    object.Body = nullptr;
    if (b2World* world = LevelWorld(level))
    {
        if (type.Dynamic)
            BuildDynamicPhysics(level, *world, object, type, proxy);
        else
            BuildStaticPhysics(level, *world, object, type);
    }

    // The old visual goes before the new model is loaded, so a rebuild leaves no stale lamp or
    // marker entry.
    DropVisual(level, object);
    if (!type.IsParticle)
    {
        object.Model = LoadTrackObjectModel(type);
        if (object.Model)
            SetUpModel(level, object, type, object.Model);
    }

    const int32_t raceType = SessionRaceType();
    if (type.IsCheckpoint && object.Model && IsCheckpointRace(raceType))
        AttachCheckpointMarker(level, object, object.Model);

    if (VELMOR::SModel* m = object.Model)
    {
        m->Word0 &= ~VELMOR::MODEL_WORD0_HIDDEN;
        if (type.IsCheckpoint)
            SetUpCheckpointMarker(m, raceType);
    }

    // Has to come before both the model's matrix and the emitter, which read object.Matrix.
    MakeObjectMatrix(object, type);
    if (object.Model)
        VELMOR::SetModelMatrix(object.Model, &object.Matrix);
    else if (type.IsParticle)
        SpawnEmitter(object, type);
    // Set at the end of a build; RemoveTrackObject takes a null Type to mean that nothing was
    // built.
    object.Type = &type;
}

// The pieces a break hands out are made with the object, so that breaking
// mid-race takes no memory: built, hidden, their bodies disabled (which
// leaves their room in the broad-phase) and out of the body map (whose
// room is reserved with the build).
void PreparePieces(CLevel& level, STrackObject& object, const STrackObjectType& type)
{
    for (uint32_t k = 0; k < BREAKABLE_OBJECT_PIECES; ++k)
    {
        // The two ids alternate: pieces 0 and 2 take SpawnId1, piece 1 takes SpawnId2. An id of 0
        // means no piece.
        const uint32_t id = k % 2 ? type.SpawnId2 : type.SpawnId1;
        STrackObjectType* pieceType = id ? level.TrackObjectTypes.FindAs<STrackObjectType>(id) : nullptr;
        // A piece of no defined type is not made (it would be fatal mid-race).
        if (!pieceType)
            continue;
        auto* piece = new STrackObject{};
        piece->TypeId = id;
        piece->X = object.X;
        piece->Z = object.Z;
        piece->Heading = object.Heading;
        piece->Flags = object.Flags;
        BuildTrackObject(level, *piece, *pieceType, nullptr);
        if (piece->Body)
        {
            // A body exists only if BuildDynamicPhysics has just inserted it, so the last key
            // given out is this piece's.
            level.DynamicObjectBodies.Remove(level.NextDynamicBodyKey - 1);
            piece->Body->SetEnabled(false);
        }
        if (piece->Model)
            piece->Model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
        object.Pieces[k] = piece;
    }
}

// Works only on a built piece, since the matrix needs its Type.
void PlacePiece(STrackObject& piece, float x, float z, float angle)
{
    piece.X = x;
    piece.Z = z;
    piece.Heading = angle;
    MakeObjectMatrix(piece, *piece.Type);
}

} // namespace

void SpawnTrackObject(STrackObject* object, CLevel& level, bool build, bool spawned,
                      CLevel::SGenericProxy* proxy)
{
    if (!object)
        return;
    // A rebuild passes through here again with the flag set and keeps its first key.
    if (!object->Registered)
    {
        // Objects leave their map only at a restart or unload, so the count
        // is a key no other object holds.
        CSortedMap& map = spawned ? level.SpawnedObjects : level.PlacedObjects;
        map.Insert(map.GetCount(), object);
        object->Registered = 1;
    }
    if (!build)
        return;
    STrackObjectType* type = level.TrackObjectTypes.FindAs<STrackObjectType>(object->TypeId);
    if (!type)
        FatalError("Critical Error", TRACK_OBJECT_TYPE_MISSING);
    if (spawned)
        ++level.SpawnedObjectCount;
    BuildTrackObject(level, *object, *type, proxy);
    // Spawned objects get no pieces, even when they are of the breakable type.
    if (object->TypeId == BREAKABLE_OBJECT_TYPE_ID && !spawned)
    {
        PreparePieces(level, *object, *type);
        uint32_t pieces = 0;
        for (const STrackObject* piece : object->Pieces)
            pieces += piece != nullptr;
        level.PreparedPieceCount += pieces;
        // Room for the case that every prepared piece is handed out: 3 spawned objects and 8
        // waiting pieces reserve 11. The body map needs the same, because the pieces were taken
        // out of it.
        level.SpawnedObjects.Reserve(level.SpawnedObjects.GetCount() + level.PreparedPieceCount);
        level.DynamicObjectBodies.Reserve(level.DynamicObjectBodies.GetCount() + level.PreparedPieceCount);
    }
}

// For a world that still stands, so the pieces' bodies are destroyed along with them.
void FreeUnbrokenPieces(CLevel& level, STrackObject& object)
{
    FreePieces(level, object, true);
}

// Enabling all prepared bodies drives the broad-phase to its largest need; the second round
// disables them again, so the pieces end as they began. Box2D does not allow this during a world
// step.
void MakeRoomForPieces(CLevel& level)
{
    // All at once: a disabled body gives back its broad-phase room, which
    // the next piece would take again.
    for (bool enabled : {true, false})
        for (uint32_t i = 0; i < level.PlacedObjects.GetCount(); ++i)
            for (STrackObject* piece : level.PlacedObjects.ValueAtAs<STrackObject>(i)->Pieces)
                if (piece && piece->Body)
                    piece->Body->SetEnabled(enabled);
}

// Gives null for an index past the last slot and for a slot that is empty or already taken. It
// moves and enables a body, so it must run outside the world step and its contact callbacks.
STrackObject* TakeBrokenPiece(CLevel& level, STrackObject& broken, uint32_t k, float x, float z, float angle,
                              float lift)
{
    STrackObject* piece = k < BREAKABLE_OBJECT_PIECES ? broken.Pieces[k] : nullptr;
    if (!piece)
        return nullptr;
    // The slot gives up the piece, which from here on is held by SpawnedObjects; otherwise
    // FreePieces would delete it with the broken object.
    broken.Pieces[k] = nullptr;
    if (level.PreparedPieceCount)
        --level.PreparedPieceCount;
    piece->Lift = lift;
    piece->Flags = broken.Flags;
    PlacePiece(*piece, x, z, angle);
    if (piece->Body)
    {
        // Moved before it is enabled, because enabling enters the shape into the broad-phase where
        // the body then stands, and the old spot could yield false contacts.
        piece->Body->SetTransform(b2Vec2(x, z), angle);
        piece->Body->SetEnabled(true);
        level.DynamicObjectBodies.Insert(level.NextDynamicBodyKey++, piece);
    }
    if (piece->Model)
        piece->Model->Word0 &= ~VELMOR::MODEL_WORD0_HIDDEN;
    level.SpawnedObjects.Insert(level.SpawnedObjects.GetCount(), piece);
    // Marks the insertion above as done, so a later SpawnTrackObject does not enter the piece
    // twice.
    piece->Registered = 1;
    ++level.SpawnedObjectCount;
    return piece;
}

// Frees what the object holds but neither the object itself nor its entries in the level's object
// and body maps. A second call finds null pointers and does nothing more.
void RemoveTrackObject(CLevel& level, STrackObject& object)
{
    if (!object.Type)
        return;
    FreePieces(level, object, true);
    DropVisual(level, object);
    // A dynamic object owns its body, and destroying that takes the fixture along. A static one
    // shares its cell's body with its neighbours, so only its own fixture may go.
    if (object.Type->Dynamic)
    {
        b2World* world = LevelWorld(level);
        if (object.Body && world)
            world->DestroyBody(object.Body);
    }
    else if (object.Fixture)
        object.Fixture->GetBody()->DestroyFixture(object.Fixture);
    object.Fixture = nullptr;
    object.Body = nullptr;
    // Deleted after the body, whose user data points to it.
    delete object.Proxy;
    object.Proxy = nullptr;
}
