#pragma once
#include <cstdint>

#include "engine/kernel/Entity.h"
#include "game/level/Level.h"

class b2Body;
class b2Shape;
struct b2FixtureDef;
struct SCollisionRecord;
struct SLevelSpline;

// The user data of a Box2D body that stands for a game object, so that the
// contact code finds the object behind a body. Never registered with the
// kernel; made with new and deleted through the virtual destructor.
struct CLevel::SGenericProxy : public VMRKERNEL::CEntity
{
    SGenericProxy() : CEntity("SGenericProxy") {}
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override;

    void* Object = nullptr; // STrackObject or SCrowdMember
    uint8_t SlalomGate = 0;
    uint8_t Spectator = 0;
    uint8_t Down = 0;
    float DownTimer = -1.0f;
    uint32_t GateIndex = 0;
};

constexpr uint32_t GENERIC_PROXY_TYPE_ID = 0x797A9D0D;
constexpr uint32_t WALL_EDGES_PER_BODY = 50;
constexpr float LEVEL_CELL_SIZE = 200.0f;
// Longer walls are left out: far beyond any track, they would only exhaust memory.
constexpr float WALL_CHAIN_LENGTH_MAX = 100000.0f;
// Collision corners farther out than this (m) are refused.
constexpr float COLLISION_COORDINATE_MAX = 1.0e7f;
constexpr uint32_t CROWD_MIX_ROWS = 10;
constexpr uint32_t CROWD_MIX_VARIANTS = 10;

// Row r: the share in percent of spectator appearance variants 0 to 9.
extern const uint8_t CrowdMixTable[CROWD_MIX_ROWS][CROWD_MIX_VARIANTS];

// Every fixture the level makes: friction 0.2, no restitution, no density,
// category 1 colliding with everything.
b2FixtureDef LevelFixtureDef(const b2Shape* shape);

// Fills the level's physics world (the owner race's) from the track file:
// walls, collision triangles, the dynamic crowd's bodies, the placements'
// physics, the checkpoint table and, once per loaded track, the racing-line
// analysis. Nothing without a world or without named splines.
void BuildLevelCollision(CLevel& level);
// Wall edges of the given step along the spline, 50 to a static body.
void AddSplineEdgeChain(CLevel& level, SLevelSpline& spline, float step);
// Registers the record; with build also makes its physics or its spectator.
void AddCollisionPolygons(CLevel& level, SCollisionRecord& record, bool build);
// The physics or spectator of a record already in the map.
void BuildCollisionPolygon(CLevel& level, SCollisionRecord& record);
// The 200-unit grid cell of a physics point: |z| / 200 in the low half,
// |x| / 200 in the high half, each held to 0xFFFF.
uint32_t GetCollisionCellKey(float x, float z);
// Deletes the spectators' proxies and forgets their bodies (the world
// owns those); touches no body, so it is safe after the world is gone.
void DestroyLevelProxies(CLevel& level);
// Whether the three points can make a Box2D polygon: finite, apart by more
// than its welding distance, not collinear.
bool IsUsableCollisionTriangle(const float corners[6]);
