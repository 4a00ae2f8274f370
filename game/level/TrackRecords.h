#pragma once
#include <cstdint>

#include "engine/kernel/MathTypes.h"
#include "game/level/Level.h"

namespace VELMOR
{
struct SModel;
struct SParticleEmitter;
struct SStripEffect;
struct SCrowdMember;
} // namespace VELMOR
class b2Body;
class b2Fixture;
struct SCarInfo;
struct STrackObjectType;
class CVehicle;

// One metre of the racing line.
struct SRacingLineSample
{
    float Side[4];     // (tz, 0, -tx, 0): horizontal unit vector across the line
    float Position[4]; // the line's point
    float SpeedLimit;  // m/s
    float Radius;      // curvature radius, m; 2e30 on a straight
    float LeftWall;    // lateral distance of the wall on the left (negative)
    float RightWall;
    // Filled by the racing-line analysis.
    uint8_t LayerFlag;
    uint8_t UnderRaised; // under a raised triangle of the ground layer
    float LeftEdge[4];
    float RightEdge[4];
    float LeftLimit; // signed lateral offsets of the driving corridor
    float RightLimit;
};

// A collision triangle of the track file (44 bytes there). The file's link
// slot is kept as read; the spectator it stands for is the native link.
struct SCollisionRecord
{
    uint32_t Kind;           // 0 solid, 100 crowd, other values sensors (4 checkpoint, 5 layer switch)
    float Corners[6];        // three (x, z) pairs
    float Mark;              // kind 0: layer mark; 4: checkpoint index; 5: 0 to switch; 100: spectator scale
    uint32_t Value;          // kind 4: checkpoint value; kind 100: crowd mix row
    uint32_t Layer;          // kind 5: layer after the switch
    uint32_t Link;           // the file's word: kind 5 switches only when it is 0; 0 for kind 100
    VELMOR::SCrowdMember* Spectator; // kind 100, once the crowd is built
};

// A record's mark (a float of the track file) truncated to an integer;
// false when it is not finite or lies outside the 32-bit range, where a
// float has no integer.
bool GetMarkInteger(float mark, int32_t& value);

constexpr uint32_t TRACK_OBJECT_FLAG_HIDDEN_PASS = 1;

// A placed or spawned track object: the track file's 28-byte placement,
// then the run-time state.
struct STrackObject
{
    uint32_t TypeId; // HashName of the type's name
    float X;
    float Z;
    float Heading;         // radians
    uint32_t MaterialSlot; // given to the model's parts
    uint8_t Flags;         // bit 0: hidden draw pass
    uint8_t Reserved[7];
    VELMOR::SModel* Model;
    VELMOR::SParticleEmitter* Emitter;
    b2Fixture* Fixture;
    float RolledDistance;
    STrackObjectType* Type;
    float Orientation[4];         // the model's rotation as a quaternion
    CLevel::SGenericProxy* Proxy; // a dynamic object's body link
    uint8_t RemoveFlag;
    uint8_t HitPending;
    float Lift; // a spawned piece's height above the ground
    float RemovalTimer;
    float ThrownVelocity[2];
    // The model designates this matrix (SetModelMatrix keeps the pointer).
    SMatrix44 Matrix;
    b2Body* Body; // a dynamic type's own body (it may have no fixture)
    // A breakable object's pieces, made with it and kept out of the race
    // (hidden, their bodies disabled) until it breaks; owned until then.
    STrackObject* Pieces[4];
    uint8_t Registered; // in its map, so a rebuild does not register it twice
};

// One strip of a strip group: its 88-byte header, then 3 N points.
struct SStrip
{
    float Direction1[2]; // first scroll direction (x, z)
    float Reserved1[2];
    float Direction2[2];
    float Reserved2[2];
    float Shading[3];
    float Speed;
    float Values[5]; // strip values 1 to 5
    float Rotation;  // of the second layer, in turns
    float RotatedScale[2];
    uint32_t Kind; // 0..3, 3 = wet area
    uint32_t TriangleCount;
    float (*Points)[4];           // 3 N points (x, y, z, w), owned
    VELMOR::SStripEffect* Effect; // made from the strip by the level graphics
};

constexpr uint32_t STRIP_TEXTURE_NAME_SIZE = 64;

struct SStripGroup
{
    char SecondTexture[STRIP_TEXTURE_NAME_SIZE]; // strip-effect texture slot 2 g + 1
    char FirstTexture[STRIP_TEXTURE_NAME_SIZE];  // slot 2 g
    uint32_t StripCount;
    SStrip* Strips; // owned
};

// Removes the strips' effects (FreeStripEffects), frees the strips with
// their points and the group; null does nothing.
void FreeStripGroup(SStripGroup* group);

// The online player of a grid slot: our own plain id until online play.
struct SNetworkId
{
    uint64_t Value;
};
constexpr uint64_t NETWORK_ID_UNASSIGNED = ~uint64_t(0);

constexpr uint32_t GRID_SLOT_NAME_SIZE = 64;

// One participant of a race, in grid order.
struct SGridSlot
{
    char CarFileName[GRID_SLOT_NAME_SIZE];
    SNetworkId NetworkId;
    char DriverName[GRID_SLOT_NAME_SIZE]; // empty by default
    int32_t DriverKind;                   // 0 local player, 1 remote player, 2.. computer level
    int32_t Livery;
    float X;
    float Z;
    float Heading; // radians
    CVehicle* Car;
    SCarInfo* CarInfo;
};
