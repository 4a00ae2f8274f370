#pragma once
#include <cstdint>

#include "engine/kernel/MathTypes.h"
#include "engine/kernel/SortedMap.h"
#include "platform/audio/Channel.h"

namespace VELMOR
{
struct SModel;
struct SModelNode;
} // namespace VELMOR
struct SLevelSpline;
struct SSoundRecord;
struct lua_State;
class CLevel;
class ILevelRace;

constexpr uint32_t TRAFFIC_MODEL_MAX = 32;
constexpr uint32_t TRAFFIC_NAME_SIZE = 32;
// A script's MaxVehicles above this is taken as this: every vehicle record
// is made with the source, so the bound keeps a bad value from asking for
// the whole memory.
constexpr int32_t TRAFFIC_VEHICLE_MAX = 64;

constexpr int32_t TRAFFIC_TRAIN = 0;
constexpr int32_t TRAFFIC_HELICOPTER = 1;
constexpr int32_t TRAFFIC_CAR = 3;
constexpr int32_t TRAFFIC_BOAT = 4;

constexpr float TRAFFIC_NO_HEADING = -100.0f;

struct STrafficSource;

struct STrafficVehicle
{
    STrafficSource* Source = nullptr;
    VELMOR::SModel* Model = nullptr;
    int32_t ModelIndex = -1;
    VELMOR::SModelNode* BladeNode = nullptr;
    VELMOR::SModelNode* RotorNode = nullptr;
    uint8_t Finished = 0;
    uint8_t InUse = 0; // the record belongs to a live vehicle
    SSoundRecord* Sound = nullptr;
    plat::audio::Channel Channel;
    float Distance = 0.0f;
    float RotorAngle = 0.0f;
    float Speed = 0.0f;
    float YawOffset = 0.0f;
    float PreviousHeading = TRAFFIC_NO_HEADING;
    float LateralFactor = 0.0f;
    SMatrix44 Matrix = {}; // the root's matrix, which the model designates
};

// One traffic definition of a track script. Vehicles are keyed by spawn
// order, so every run walks them in the same order.
struct STrafficSource
{
    VELMOR::SModel* Models[TRAFFIC_MODEL_MAX] = {};
    char BladeNames[TRAFFIC_MODEL_MAX][TRAFFIC_NAME_SIZE] = {};
    float Lengths[TRAFFIC_MODEL_MAX] = {};
    int32_t ModelCount = 0;
    int32_t MaxVehicles = 0;
    float SpawnTime = 0.0f;
    float SpawnTimeMax = 0.0f;
    float StartTime = 0.0f;
    SLevelSpline* Path = nullptr;
    int32_t Kind = TRAFFIC_TRAIN;
    float Height = 0.0f;
    float Speed = 0.0f;
    float MaxDisplacement = 2.0f;
    int32_t SoundIndex = -1;
    float SoundMaxDistance = 200.0f;
    uint32_t ParticleId = 0;
    float ParticleScale = 0.0f;
    float SpawnTimer = 0.0f;
    CSortedMap Vehicles; // spawn sequence -> STrafficVehicle (from Pool)
    uint32_t NextVehicleKey = 0;
    int32_t PoolSize = 0;
    STrafficVehicle* Pool = nullptr; // owned, PoolSize records
    // Instances of left vehicles, hidden, PoolSize per model: a spawn takes
    // one before it makes one, so steps stop allocating once each is made.
    VELMOR::SModel** SpareInstances = nullptr; // owned, TRAFFIC_MODEL_MAX x PoolSize
    int32_t SpareCounts[TRAFFIC_MODEL_MAX] = {};
    ILevelRace* Race = nullptr; // the race that defined it
};

// Script functions; each makes one source in the race's level.
int DefineHelicopterSource(lua_State* L);
int DefineTrainSource(lua_State* L);
int DefineCarSource(lua_State* L);
int DefineBoatSource(lua_State* L);
// Fills the four traffic slots of the script host.
void RegisterTrafficFunctions();

// A source as the definitions make it, before its keys are read.
void InitTrafficSource(STrafficSource& source, int32_t kind);
// Makes the vehicle records for MaxVehicles (bounded); call once the keys are read.
void PrepareTrafficPool(STrafficSource& source);

void UpdateTrafficSource(STrafficSource& source, float dt);
// False when no vehicle could be made (no record free, no model, no world).
bool CreateTrafficVehicle(STrafficSource& source, STrafficVehicle& vehicle, int32_t modelIndex,
                          float distance);
void MoveTrafficVehicle(STrafficVehicle& vehicle, float dt);
void DestroyTrafficVehicle(STrafficVehicle& vehicle);
void ClearTrafficVehicles(STrafficSource& source);
// Destroys the models and the vehicles; the caller frees the record.
void DestroyTrafficSource(STrafficSource& source);
// DestroyTrafficSource on every source of the level, freed and removed.
void FreeTrafficSources(CLevel& level);
// ClearTrafficVehicles on every source of the level (a race restart).
void ClearLevelTraffic(CLevel& level);
// UpdateTrafficSource on every source of the level in definition order.
void UpdateLevelTraffic(CLevel& level, float dt);
