#include "game/level/LevelCollision.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Spline.h"
#include "game/level/LevelSpline.h"
#include "game/level/RacingLineAnalysis.h"
#include "game/level/TrackObject.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

const uint8_t CrowdMixTable[CROWD_MIX_ROWS][CROWD_MIX_VARIANTS] = {
    {40, 40, 5, 0, 5, 10, 0, 0, 0, 0},    {20, 10, 10, 20, 15, 10, 0, 10, 0, 5},
    {30, 20, 10, 20, 0, 10, 0, 10, 0, 0}, {10, 10, 5, 10, 20, 20, 20, 5, 0, 0},
    {5, 5, 5, 15, 15, 20, 15, 10, 5, 5},  {5, 0, 5, 15, 30, 10, 10, 10, 0, 5},
    {0, 0, 0, 0, 30, 20, 20, 20, 5, 5},   {10, 10, 10, 10, 20, 10, 10, 10, 5, 5},
    {5, 5, 80, 0, 0, 10, 0, 0, 0, 0},     {5, 0, 70, 5, 0, 0, 10, 10, 0, 0},
};

const char* CLevel::SGenericProxy::GetClassName()
{
    SetTypeIdFromName("SGenericProxy");
    return "SGenericProxy";
}

namespace
{

constexpr float FIXTURE_FRICTION = 0.2f;
constexpr float FIXTURE_RADIUS = 0.01f;
constexpr float SPECTATOR_RADIUS = 0.3f;
constexpr float SPECTATOR_DENSITY = 70.0f;
constexpr float SPECTATOR_DAMPING = 5.0f;

b2World* LevelWorld(CLevel& level)
{
    return level.OwnerRace ? level.OwnerRace->GetPhysicsWorld() : nullptr;
}

} // namespace

b2FixtureDef LevelFixtureDef(const b2Shape* shape)
{
    b2FixtureDef def;
    def.shape = shape;
    def.friction = FIXTURE_FRICTION;
    def.restitution = 0.0f;
    def.density = 0.0f;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    return def;
}

namespace
{

void SetGroupIndex(b2Fixture* fixture, int16_t group)
{
    b2Filter filter = fixture->GetFilterData();
    filter.groupIndex = group;
    fixture->SetFilterData(filter);
}

b2Vec2 SplinePointAt(const SLevelSpline& spline, float distance)
{
    SVec3 p;
    EvaluateSpline(nullptr, spline.Spline, GetSplineParamAtDistance(spline.Spline, distance), p);
    return b2Vec2(p.x, p.z);
}

bool IsFinitePoint(const b2Vec2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Each wall edge is two one-sided edges back to back, each with the
// neighbours as ghosts: Box2D's two-sided edges have no ghosts, so a car
// sliding along a curved wall would catch on every junction, and its
// one-sided ones stop bodies and rays from their front only.
void AddWallEdge(b2Body& body, const b2Vec2& ghostBefore, const b2Vec2& from, const b2Vec2& to,
                 const b2Vec2& ghostAfter)
{
    b2EdgeShape front;
    front.SetOneSided(ghostBefore, from, to, ghostAfter);
    b2EdgeShape back;
    back.SetOneSided(ghostAfter, to, from, ghostBefore);
    for (b2EdgeShape* shape : {&front, &back})
    {
        shape->m_radius = FIXTURE_RADIUS;
        b2FixtureDef def = LevelFixtureDef(shape);
        SetGroupIndex(body.CreateFixture(&def), -1);
    }
}

// Wall edges, 50 to a static body; edges Box2D would refuse (too short,
// not finite) are left out and counted.
struct SWallChain
{
    CLevel& Level;
    b2World& World;
    b2Body* Body = nullptr;
    uint32_t EdgesOnBody = 0;

    void Add(const b2Vec2& before, const b2Vec2& from, const b2Vec2& to, const b2Vec2& after)
    {
        if (!IsFinitePoint(from) || !IsFinitePoint(to) || !IsFinitePoint(before) || !IsFinitePoint(after) ||
            b2DistanceSquared(from, to) <= b2_linearSlop * b2_linearSlop)
        {
            ++Level.SkippedCollisionShapes;
            return;
        }
        if (!Body || EdgesOnBody == WALL_EDGES_PER_BODY)
        {
            b2BodyDef def;
            Body = World.CreateBody(&def);
            EdgesOnBody = 0;
            // Keyed by creation order, so walks do not follow the heap.
            Level.WallBodies.Insert(Level.WallBodies.GetCount(), Body);
        }
        AddWallEdge(*Body, before, from, to, after);
        ++EdgesOnBody;
    }
};

void StoreCheckpoint(CLevel& level, const SCollisionRecord& record)
{
    const float mark = record.Mark;
    if (!std::isfinite(mark) || mark < 0.0f || mark >= float(LEVEL_CHECKPOINT_MAX))
    {
        std::fprintf(stderr, "Checkpoint index %g lies outside 0 to %u: not stored\n", double(mark),
                     LEVEL_CHECKPOINT_MAX - 1);
        return;
    }
    const int32_t index = int32_t(mark);
    const float* c = record.Corners;
    const float x = (c[0] + c[2] + c[4]) / 3.0f;
    const float z = (c[1] + c[3] + c[5]) / 3.0f;
    level.CheckpointCentres[index][0] = x;
    level.CheckpointCentres[index][1] = 0.0f;
    level.CheckpointCentres[index][2] = z;
    level.CheckpointCentres[index][3] = 0.0f;
    level.CheckpointValues[index] = float(record.Value);
    level.CheckpointParams[index] = FindNearestSplineParam(SVec3{x, 0.0f, z}, level.RacingLine->Spline, -1.0f,
                                                           nullptr, level.ClosedLoop != 0);
    level.CheckpointMarkerCounts[index] = 0;
    if (index > level.CheckpointCount)
        level.CheckpointCount = index;
}

void BuildDynamicCrowd(CLevel& level, b2World& world, ILevelCrowd& crowd)
{
    crowd.BuildCrowd();
    const uint32_t count = crowd.GetSpectatorCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        VELMOR::SCrowdMember* member = crowd.GetSpectator(i);
        float x = 0.0f, z = 0.0f, angle = 0.0f;
        crowd.GetSpectatorPlacement(i, x, z, angle);
        if (!member || !std::isfinite(x) || !std::isfinite(z) || !std::isfinite(angle))
            continue;
        auto* proxy = new CLevel::SGenericProxy;
        proxy->Object = member;
        proxy->Spectator = 1;
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, z);
        def.angle = angle;
        def.linearDamping = SPECTATOR_DAMPING;
        def.angularDamping = SPECTATOR_DAMPING;
        def.userData.pointer = reinterpret_cast<uintptr_t>(proxy);
        b2Body* body = world.CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = SPECTATOR_RADIUS;
        b2FixtureDef fixture = LevelFixtureDef(&circle);
        fixture.density = SPECTATOR_DENSITY;
        SetGroupIndex(body->CreateFixture(&fixture), 0);
        body->SetLinearVelocity(b2Vec2_zero);
        body->SetAngularVelocity(0.0f);
        body->SetSleepingAllowed(true);
        body->SetAwake(false); // clears the sleep time, forces and velocities
        // Keyed by the crowd index, so body order does not follow the heap.
        level.SpectatorBodies.Insert(i, body);
        level.SpectatorProxies.Insert(i, proxy);
    }
}

} // namespace

uint32_t GetCollisionCellKey(float x, float z)
{
    auto half = [](float v) -> uint32_t
    {
        const float cells = std::fabs(v / LEVEL_CELL_SIZE);
        if (!(cells < float(0xFFFF)))
            return 0xFFFF; // also NaN
        return uint32_t(cells);
    };
    return half(z) | (half(x) << 16);
}

bool IsUsableCollisionTriangle(const float c[6])
{
    // Box2D's hull multiplies coordinate differences: far corners overflow
    // float there. No track reaches anywhere near this far.
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(c[i]) <= COLLISION_COORDINATE_MAX))
            return false;
    // Box2D welds corners within half its linear slop and asserts on what
    // is left; keep a margin over both its welding and its area limit.
    const float weld = b2_linearSlop * b2_linearSlop;
    for (int i = 0; i < 3; ++i)
    {
        const int j = (i + 1) % 3;
        const float dx = c[2 * j] - c[2 * i], dz = c[2 * j + 1] - c[2 * i + 1];
        if (dx * dx + dz * dz <= weld)
            return false;
    }
    // Box2D measures the area from the corner its hull starts at; far from
    // the other two, their difference is lost in float (the area comes out
    // 0 there). Every corner as the reference must leave an area.
    float area = 1e30f;
    for (int i = 0; i < 3; ++i)
    {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float ax = c[2 * j] - c[2 * i], az = c[2 * j + 1] - c[2 * i + 1];
        const float bx = c[2 * k] - c[2 * i], bz = c[2 * k + 1] - c[2 * i + 1];
        area = std::min(area, 0.5f * std::fabs(ax * bz - az * bx));
    }
    return area > 100.0f * b2_epsilon;
}

void AddSplineEdgeChain(CLevel& level, SLevelSpline& spline, float step)
{
    b2World* world = LevelWorld(level);
    if (!world || !std::isfinite(spline.Length) || !(step >= 1.0f) || spline.Length > WALL_CHAIN_LENGTH_MAX)
        return;
    const int32_t n = int32_t(spline.Length);
    if (float(n) - step <= 0.0f)
        return;
    const int32_t advance = int32_t(step);
    SWallChain chain{level, *world};
    int32_t i = 0;
    float d = 0.0f;
    const b2Vec2 start = SplinePointAt(spline, 0.0f);
    b2Vec2 previous = start;
    b2Vec2 before = start;
    do
    {
        const b2Vec2 to = SplinePointAt(spline, d + step);
        const b2Vec2 after = SplinePointAt(spline, d + 2.0f * step);
        // No neighbour before the first edge: its own line carried on.
        before = i > 0 ? SplinePointAt(spline, d - step) : previous - (to - previous);
        chain.Add(before, previous, to, after);
        before = previous;
        previous = to;
        i += advance;
        d = float(i);
    } while (d < float(n) - step);
    // The chain stops up to a step and a metre short of the spline's end:
    // a closed wall would keep a gap a car drives through, so it is closed.
    const b2Vec2 end = SplinePointAt(spline, spline.Length);
    if (IsFinitePoint(end) && b2Distance(start, end) < step && b2Distance(previous, end) > b2_linearSlop)
        chain.Add(before, previous, end, SplinePointAt(spline, step));
}

void AddCollisionPolygons(CLevel& level, SCollisionRecord& record, bool build)
{
    // Keyed by file index (then by arrival), so the walk does not follow the heap.
    bool known = false;
    for (uint32_t i = 0; i < level.CollisionRecords.GetCount() && !known; ++i)
        known = level.CollisionRecords.ValueAt(i) == &record;
    if (!known)
    {
        const uint32_t count = level.CollisionRecords.GetCount();
        level.CollisionRecords.Insert(count ? level.CollisionRecords.KeyAt(count - 1) + 1 : 0, &record);
    }
    if (build)
        BuildCollisionPolygon(level, record);
}

void BuildCollisionPolygon(CLevel& level, SCollisionRecord& record)
{
    if (record.Kind == 100)
    {
        ILevelCrowd* crowd = level.OwnerRace ? level.OwnerRace->GetLevelCrowd() : nullptr;
        if (record.Spectator || !crowd)
            return;
        const float* c = record.Corners;
        const float corners[3][3] = {{c[0], 0.4f, c[1]}, {c[2], 0.4f, c[3]}, {c[4], 0.4f, c[5]}};
        record.Spectator = crowd->AddSpectator(corners, record.Mark);
        if (!record.Spectator)
            return;
        const uint8_t* row = CrowdMixTable[record.Value % CROWD_MIX_ROWS];
        for (uint32_t v = 0; v < CROWD_MIX_VARIANTS; ++v)
            crowd->AddSpectatorVariant(record.Spectator, uint8_t(v), row[v] > 100 ? 100 : row[v]);
        return;
    }
    b2World* world = LevelWorld(level);
    if (!world)
        return;
    if (!IsUsableCollisionTriangle(record.Corners))
    {
        ++level.SkippedCollisionShapes;
        return;
    }
    const uint32_t cell = GetCollisionCellKey(record.Corners[0], record.Corners[1]);
    b2Body* body = level.CellBodies.FindAs<b2Body>(cell);
    if (!body)
    {
        b2BodyDef def;
        body = world->CreateBody(&def);
        level.CellBodies.Insert(cell, body);
    }
    const b2Vec2 points[3] = {{record.Corners[0], record.Corners[1]},
                              {record.Corners[2], record.Corners[3]},
                              {record.Corners[4], record.Corners[5]}};
    b2PolygonShape polygon;
    polygon.Set(points, 3);
    polygon.m_radius = FIXTURE_RADIUS;
    b2FixtureDef def = LevelFixtureDef(&polygon);
    def.isSensor = record.Kind != 0;
    def.userData.pointer = reinterpret_cast<uintptr_t>(&record);
    SetGroupIndex(body->CreateFixture(&def), -1);
}

void DestroyLevelProxies(CLevel& level)
{
    for (uint32_t i = 0; i < level.SpectatorProxies.GetCount(); ++i)
        delete level.SpectatorProxies.ValueAtAs<CLevel::SGenericProxy>(i);
    level.SpectatorProxies.Clear();
    level.SpectatorBodies.Clear();
}

void BuildLevelCollision(CLevel& level)
{
    b2World* world = LevelWorld(level);
    if (!world || level.Settings.SplineCount == 0)
        return;
    // What an earlier build made went with its world: never look it up again.
    level.WallBodies.Clear();
    level.CellBodies.Clear();
    DestroyLevelProxies(level);
    for (uint32_t i = 0; i < level.NamedSplines.GetCount(); ++i)
    {
        SLevelSpline* spline = level.NamedSplines.ValueAtAs<SLevelSpline>(i);
        if (spline && std::strncmp(spline->Spline.Name, "COLLISION", 9) == 0)
            AddSplineEdgeChain(level, *spline, 5.0f);
    }

    level.CheckpointCount = -1;
    const uint32_t records = level.CollisionRecords.GetCount();
    for (uint32_t i = 0; i < records; ++i)
    {
        SCollisionRecord* record = level.CollisionRecords.ValueAtAs<SCollisionRecord>(i);
        if (!record)
            continue;
        // Already in the map: the track file put it there.
        BuildCollisionPolygon(level, *record);
        if (record->Kind == 4 && level.RacingLine)
            StoreCheckpoint(level, *record);
    }
    level.CheckpointCount += 1;

    ILevelCrowd* crowd = level.OwnerRace->GetLevelCrowd();
    if (level.EnableDynamicCrowd && crowd)
        BuildDynamicCrowd(level, *world, *crowd);

    for (uint32_t i = 0; i < level.PlacedObjects.GetCount(); ++i)
        SpawnTrackObject(level.PlacedObjects.ValueAtAs<STrackObject>(i), level, true, false, nullptr);
    MakeRoomForPieces(level);

    if (!level.RacingLineAnalysed && level.RacingLineSamples && uint32_t(level.RacingLineLength) > 0)
        AnalyseRacingLine(level, *world);
}

float CLevel::ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction)
{
    (void)normal;
    // Walls, objects and cars carry no record: only the triangles do.
    const auto* record = reinterpret_cast<const SCollisionRecord*>(fixture->GetUserData().pointer);
    if (fixture->IsSensor())
    {
        if (record && record->Kind == 5 && record->Mark == 0.0f)
        {
            RaySensor = const_cast<SCollisionRecord*>(record);
            RaySensorFraction = fraction;
        }
        return -1.0f;
    }
    if (RayProbeMode == 1)
    {
        if (record && record->Kind != 0)
            return -1.0f;
        // Every body's user data is an entity or nothing.
        auto* owner = reinterpret_cast<VMRKERNEL::CEntity*>(fixture->GetBody()->GetUserData().pointer);
        if (owner && owner->GetTypeId() == GENERIC_PROXY_TYPE_ID)
        {
            const auto* proxy = static_cast<const SGenericProxy*>(owner);
            const auto* object = static_cast<const STrackObject*>(proxy->Object);
            if (!proxy->Spectator && object && object->Type && !object->Type->Collidable)
                return -1.0f;
        }
    }
    else if (fixture->GetType() != b2Shape::e_edge)
    {
        if (!record || record->Kind != 0)
            return -1.0f;
        const bool lowerLayer = record->Mark != 0.0f;
        if (lowerLayer != (RayLayer == 0))
            return -1.0f;
    }
    RayHit = 1;
    RayHitPoint[0] = point.x;
    RayHitPoint[1] = point.y;
    if (RayProbeMode != 1 && RaySensor && RaySensorFraction > fraction)
        RaySensor = nullptr; // behind the wall
    return fraction;
}
