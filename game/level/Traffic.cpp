/*
 * Runs a level's ambient traffic: helicopters, trains, cars and boats that follow named splines. A
 * script call reads its keys into plain locals, then builds a source with its models, a fixed pool
 * of vehicle records and spare model instances, and gives it to the level. Each step advances the
 * source's spawn timer, takes records and instances for new vehicles, moves the live ones and puts
 * back those that reached the path's end. Spawning and the trains' motion draw from the shared
 * BRand sequence, so the number and order of draws matter.
 */
#include "game/level/Traffic.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Matrix.h"
#include "engine/kernel/Script.h"
#include "engine/kernel/SoundManager.h"
#include "engine/kernel/Spline.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleSettings.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/World.h"
#include "game/level/Level.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackObjectType.h"
#include "platform/audio/Sound.h"
#include "platform/os/Path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr uint32_t NAME_SIZE = 128;
// The tractor takes entry 0 of the key array and the wagons entries 1 to 3, so TRAFFIC_MODEL_MAX
// has to be at least 4.
constexpr uint32_t WAGON_MAX = 3;

// What a definition reads of one model before anything is loaded.
struct SModelKeys
{
    char Library[NAME_SIZE];
    char Model[NAME_SIZE];
    char Color[NAME_SIZE];
    float Length;
};

VELMOR::SModel* LoadTrafficModel(const SModelKeys& keys)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    char path[512];
    // An empty library name means the script asked for no model here, so no path is built and the
    // loader is not called.
    if (!world || !keys.Library[0] || !ObjectLibraryPath(keys.Library, path))
        return nullptr;
    VELMOR::SModel* model =
        VELMOR::LoadModel(keys.Model, keys.Color[0] ? keys.Color : nullptr, world, path, nullptr);
    if (model)
        model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
    return model;
}

// The part flags every kind but the helicopter gives all its parts.
void PrepareAllParts(VELMOR::SModel* model, int32_t bit21, int32_t mode22)
{
    VELMOR::SetNodeShadowFlags(model, VELMOR::NODE_ANY, 1, 1);
    VELMOR::SetNodePartFlags(model, -1, -1, 5, -1, 0, 27, bit21, -1, mode22, VELMOR::NODE_ANY);
}

void PrepareModel(const STrafficSource& source, VELMOR::SModel* model, bool underLayer1)
{
    if (!model)
        return;
    switch (source.Kind)
    {
    case TRAFFIC_HELICOPTER:
    {
        // The helicopter's nodes are addressed by name, as its body and blades get different part
        // flags; a model with other node names does not get them.
        for (const char* name : {"Bell206", "SideBlade", "Blade"})
            VELMOR::SetNodeShadowFlags(model, HashName(name), 1, -1);
        VELMOR::SetNodePassAndVisibility(model, 5, true, VELMOR::NODE_ANY);
        VELMOR::SetNodePartFlags(model, -1, -1, 5, -1, 0, 27, 1, -1, 2, HashName("Bell206"));
        VELMOR::SetNodePartFlags(model, -1, -1, 5, -1, 0, 20, 1, -1, 2, HashName("SideBlade"));
        for (const char* name : {"roto_blade", "Blade"})
            VELMOR::SetNodePartFlags(model, -1, -1, 250, -1, 0, 20, 1, -1, 2, HashName(name));
        break;
    }
    case TRAFFIC_TRAIN:
        PrepareAllParts(model, 1, 2);
        // The pass and the flag after it change together: 2 with false for a train under layer 1,
        // 5 with true otherwise.
        VELMOR::SetNodePassAndVisibility(model, underLayer1 ? 2 : 5, !underLayer1, VELMOR::NODE_ANY);
        break;
    case TRAFFIC_CAR:
        PrepareAllParts(model, 1, 2);
        VELMOR::SetNodePassAndVisibility(model, 5, true, VELMOR::NODE_ANY);
        // Comes after the calls for all nodes, which cover the chassis too and would otherwise
        // undo its own values.
        VELMOR::SetNodePartFlags(model, 1, -1, 6, -1, 0, 27, 1, -1, -1, HashName("Chassis"));
        break;
    case TRAFFIC_BOAT:
        PrepareAllParts(model, 0, 2);
        VELMOR::SetNodePassAndVisibility(model, 2, false, VELMOR::NODE_ANY);
        break;
    default:
        break;
    }
}

// Returns the first record not in use, or null when the whole pool is on the road. It does not
// claim the record: SpawnVehicle sets InUse once the vehicle has been made.
STrafficVehicle* FreeVehicleRecord(STrafficSource& source)
{
    for (int32_t i = 0; i < source.PoolSize; ++i)
        if (!source.Pool[i].InUse)
            return &source.Pool[i];
    return nullptr;
}

// One vehicle from a pool record; the lateral factor is drawn whether or
// not the vehicle could be made, so the draws keep their order.
void SpawnVehicle(STrafficSource& source, int32_t modelIndex, float distance)
{
    STrafficVehicle* record = FreeVehicleRecord(source);
    // On success CreateTrafficVehicle makes the lateral draw itself; the other branch makes it in
    // its place, so each call costs exactly one draw.
    if (record && CreateTrafficVehicle(source, *record, modelIndex, distance))
    {
        // Set after the creation, which resets the whole record and would clear the mark.
        record->InUse = 1;
        source.Vehicles.Insert(source.NextVehicleKey++, record);
    }
    else
        BRand::NextFloat();
}

float Lerp(float a, float b, float w)
{
    return a + (b - a) * w;
}

// Sets the helicopter's speed and yaw offset from the values stored at the path's points, mixed
// between the two points around it. It may move Distance back to the start, so MoveTrafficVehicle
// calls it before it places the vehicle.
void MoveHelicopter(STrafficVehicle& v, const STrafficSource& source, float dt)
{
    const SSpline& spline = source.Path->Spline;
    const float length = source.Path->Length;
    // A helicopter that begins a step in the last 0.05 of the path starts over: at length 100, a
    // distance of 99.97 becomes -0.03 and is then raised to 0.
    if (v.Distance >= length - 0.05f)
        v.Distance -= length;
    v.Distance = std::max(v.Distance, 0.0f);
    const uint32_t segments = GetSplineSegmentCount(spline);
    const float* table = spline.LengthTable;
    uint32_t k = 0;
    // Finds the segment whose table entries enclose the distance. k stops at the last segment, so
    // entry k + 1 can be read; this needs at least one segment, which UpdateTrafficSource checks
    // before it spawns.
    while (k + 1 < segments && table[k + 1] <= v.Distance)
        ++k;
    const float span = table[k + 1] - table[k];
    const float t = GetSplineParamAtDistance(spline, v.Distance);
    // The share of the segment already flown: between entries 20 and 30, a distance of 25 gives
    // 0.5. A segment without length gives 0 instead of a division by zero.
    const float w = span > 0.0f ? (GetSplineDistanceAtParam(spline, t) - table[k]) / span : 0.0f;
    const uint32_t step = GetSplineStep(spline);
    // Segments share their end points and lie step records apart: with a step of 3, segment 2 runs
    // from record 6 to record 9.
    const SSplinePointRecord& r0 = source.Path->Records[k * step];
    const SSplinePointRecord& r1 = source.Path->Records[(k + 1) * step];
    const float target = Lerp(r0.ValueA, r1.ValueA, w) * source.Speed;
    // Closes 90 percent of the gap to the target in one second, whatever the step length: from 0
    // towards a steady 10 the speed is 9 after a second, be it one step or sixty.
    v.Speed += (1.0f - std::pow(0.1f, dt)) * (target - v.Speed);
    v.YawOffset = VELMOR::SmoothApproachAngle(v.YawOffset, Lerp(r0.ValueB, r1.ValueB, w), dt, 0.9f);
}

// Places and tunes the boat's wake, each step anew. The emitter is spawned with the vehicle's
// address as its owner; DestroyTrafficVehicle finds it by the same address, which works because
// pool records do not move.
void SteerWake(STrafficVehicle& v, const STrafficSource& source, const SVec3& p, float h)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    VELMOR::CParticleManager* manager = world ? VELMOR::GetParticleManager(world) : nullptr;
    if (!manager)
        return;
    VELMOR::SParticleEmitter* wake = VELMOR::SpawnParticleEmitter(
        manager, VELMOR::FindParticleEmitterByKey(manager, source.ParticleId, nullptr, true), true, &v);
    if (!wake || !wake->Settings)
        return;
    VELMOR::SParticleSettings* s = wake->Settings;
    const float scale = source.ParticleScale;
    s->PostDraw = 0;
    wake->Position[0] = p.x, wake->Position[1] = 0.0f, wake->Position[2] = p.z;
    s->Gravity = -0.5f;
    VELMOR::SetParticleSettingsLife(s, 2.0f * scale);
    VELMOR::SetEmitterLife(s, 2.0f * scale);
    // Points astern. For a boat going along +x the heading h is 0, and the vector comes out as
    // (-1, 0, 0).
    const float direction[4] = {std::sin(h - float(M_PI) / 2.0f), 0.0f, std::cos(h - float(M_PI) / 2.0f),
                                0.0f};
    VELMOR::SetEmitterDirection(wake, direction);
    VELMOR::SetEmitterShootRate(wake, 1.8f);
    s->ConeAngle = 35.0f;
    // The sizes grow with the scale: at scale 1 they run from 0.2 to 2.4. The particles get a
    // speed of their own only above scale 1.
    s->SizeScalerMin = (scale + 1.0f) * 0.1f;
    s->SizeScalerMax = (scale + 1.0f) * 1.2f;
    s->SpeedMin = 0.0f;
    s->SpeedMax = scale > 1.0f ? scale : 0.0f;
}

// Starts the vehicle's looped sound on its first step with a free channel and keeps it at the
// vehicle's place afterwards. A negative sound index means a silent source.
void SoundVehicle(STrafficVehicle& v, const STrafficSource& source, const SVec3& p)
{
    if (source.SoundIndex < 0)
        return;
    CSoundManagerPC* sounds = GetSoundManager();
    if (!v.Sound && sounds)
    {
        const int32_t bank = source.Race ? source.Race->GetAmbientBank() : -1;
        // No free channel: silent this step, tried again the next.
        if (SSoundRecord* record = sounds->PlaySound(uint32_t(source.SoundIndex), true, false, bank))
        {
            v.Sound = record;
            v.Channel = record->Channel;
        }
    }
    if (!v.Sound)
        return;
    float frequency = 0.0f, volume = 0.0f, pan = 0.0f;
    int32_t priority = 0;
    if (v.Sound->Sound)
        v.Sound->Sound->GetDefaults(&frequency, &volume, &pan, &priority);
    const plat::audio::Vector position{p.x, p.y, p.z};
    // The channel is told that the vehicle stands still; the pitch follows the speed through the
    // frequency below instead, 2 percent higher at a speed of 20.
    const plat::audio::Vector still{};
    v.Channel.Set3DAttributes(&position, &still);
    v.Channel.Set3DMinMaxDistance(10.0f, source.SoundMaxDistance);
    v.Channel.SetFrequency(frequency * (1.0f + 0.1f * v.Speed / 100.0f));
    // Comes last, when place, range and pitch are already set for this step.
    v.Channel.SetPaused(false);
}

// The scalar keys of a definition, read before the record is made.
struct SSourceKeys
{
    float SpawnTime = 0.0f, SpawnTimeMax = 0.0f, StartTime = 0.0f, Speed = 0.0f, Height = 0.0f;
    float MaxDisplacement = 2.0f, SoundMaxDistance = 200.0f, ParticleScale = 0.0f;
    float Lengths[2] = {};
    int32_t MaxVehicles = 0, SoundIndex = -1;
};

// Reads the keys shared by every kind; Lua may raise, so only plain values.
void ReadCommonKeys(lua_State* L, SSourceKeys& s)
{
    GetScriptFloat(L, "SpawnTime", s.SpawnTime);
    GetScriptFloat(L, "StartTime", s.StartTime);
    GetScriptFloat(L, "Speed", s.Speed);
    GetScriptFloat(L, "Height", s.Height);
    GetScriptInt(L, "MaxVehicles", s.MaxVehicles);
    GetScriptInt(L, "SoundIndex", s.SoundIndex);
    GetScriptFloat(L, "SoundMaxDistance", s.SoundMaxDistance);
}

void ReadSpawnWindow(lua_State* L, SSourceKeys& s)
{
    // Without SpawnTimeMax the window has no width and vehicles come at the plain SpawnTime. This
    // relies on ReadCommonKeys having read SpawnTime before.
    s.SpawnTimeMax = s.SpawnTime;
    GetScriptFloat(L, "SpawnTimeMax", s.SpawnTimeMax);
    GetScriptFloat(L, "MaxDisplacement", s.MaxDisplacement);
}

// The Model table's entries 0 .. Models - 1 (at most the model bound).
int32_t ReadModelTable(lua_State* L, SModelKeys (&keys)[TRAFFIC_MODEL_MAX], bool colour)
{
    int32_t count = 0;
    GetScriptInt(L, "Models", count);
    // The count is the script's word: a negative one reads nothing, and one too large would run
    // past the key array.
    count = std::clamp(count, 0, int32_t(TRAFFIC_MODEL_MAX));
    for (int32_t i = 0; i < count; ++i)
    {
        GetScriptString(L, "LibraryName", keys[i].Library, NAME_SIZE, i, "Model");
        GetScriptString(L, "ModelName", keys[i].Model, NAME_SIZE, i, "Model");
        if (colour)
        {
            GetScriptString(L, "Color", keys[i].Color, NAME_SIZE, i, "Model");
            GetScriptFloat(L, "Length", keys[i].Length, i, "Model");
        }
    }
    return count;
}

// Every vehicle record's instance of every model, made with the source so
// that spawns take them and no step allocates. A train's tractor is only
// ever one.
void MakeSpareInstances(STrafficSource& source)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    // A source without a path never spawns, so it needs no instances.
    if (!world || !source.Path)
        return;
    for (int32_t m = 0; m < source.ModelCount; ++m)
    {
        const int32_t wanted = source.Kind == TRAFFIC_TRAIN && m == 0 ? 1 : source.PoolSize;
        // The array has one row of PoolSize places for each model, filled from the left: with a
        // pool of 4, the third spare of model 2 is at 2 * 4 + 2 = 10. If an instance cannot be
        // made the row stays short, and CreateTrafficVehicle makes the instance when it is needed.
        while (source.Models[m] && source.SpareCounts[m] < wanted)
        {
            VELMOR::SModel* instance = VELMOR::CreateModelInstance(world, source.Models[m], nullptr, nullptr);
            if (!instance)
                break;
            instance->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
            source.SpareInstances[m * source.PoolSize + source.SpareCounts[m]++] = instance;
        }
    }
}

// After every Lua read: loads and prepares the models, looks the path up
// and hands the source to the level.
void FinishSource(CLevel& level, STrafficSource* source, const SModelKeys* keys, int32_t count,
                  const char* spline, bool underLayer1, bool packEmpty)
{
    // slot runs behind i when entries are skipped: a train with a tractor and wagons 00 and 02
    // fills slots 0, 1 and 2.
    int32_t slot = 0;
    for (int32_t i = 0; i < count && slot < int32_t(TRAFFIC_MODEL_MAX); ++i)
    {
        // A train's missing wagon gives its place to the next one; a car's
        // or boat's leaves its slot empty.
        if (packEmpty && !keys[i].Library[0])
            continue;
        source->Models[slot] = LoadTrafficModel(keys[i]);
        PrepareModel(*source, source->Models[slot], underLayer1);
        if (source->Kind == TRAFFIC_CAR)
            source->Lengths[slot] = keys[i].Length;
        ++slot;
    }
    // Counts the empty slots of cars and boats as well; a spawn that draws one of them makes no
    // vehicle.
    source->ModelCount = slot;
    // An unknown spline name gives null, and the source then stays in the level without spawning.
    source->Path = level.NamedSplines.FindAs<SLevelSpline>(HashName(spline));
    source->Race = FindLevelRace();
    // The pool comes before the spares, as the rows of the spare array are PoolSize wide; both
    // need what was filled in above.
    PrepareTrafficPool(*source);
    MakeSpareInstances(*source);
    const uint32_t key = level.TrafficSources.GetCount();
    // If the key is taken or the map refuses the source, nobody else owns it, so it is taken apart
    // and freed here.
    if (level.TrafficSources.Contains(key) || !level.TrafficSources.Insert(key, source))
    {
        DestroyTrafficSource(*source);
        delete source;
        return;
    }
    // A new source has no vehicles yet; the call is there to set the spawn timer to StartTime and
    // the vehicle keys to 0.
    ClearTrafficVehicles(*source);
}

// Lua errors unwind the definitions with longjmp: every key is read into
// plain locals first; the record is made after the last Lua call.
int DefineSource(lua_State* L, int32_t kind)
{
    lua_settop(L, 0);
    CLevel* level = FindRaceLevel();
    if (!level)
        return 0;
    SSourceKeys keysOnly;
    ReadCommonKeys(L, keysOnly);
    // Helicopters default to height 0 and the other kinds to 0.1, so these read the key again over
    // their own default.
    if (kind != TRAFFIC_HELICOPTER)
        keysOnly.Height = 0.1f, GetScriptFloat(L, "Height", keysOnly.Height);
    SModelKeys keys[TRAFFIC_MODEL_MAX] = {};
    int32_t count = 0;
    bool underLayer1 = false;
    char blade[TRAFFIC_NAME_SIZE] = {};
    char particle[NAME_SIZE] = {};
    switch (kind)
    {
    case TRAFFIC_HELICOPTER:
        GetScriptString(L, "BladeName", blade, sizeof blade);
        GetScriptString(L, "LibraryName", keys[0].Library, NAME_SIZE);
        GetScriptString(L, "ModelName", keys[0].Model, NAME_SIZE);
        count = 1;
        break;
    case TRAFFIC_TRAIN:
    {
        GetScriptBool(L, "UnderLayer1", underLayer1);
        float tractor = 0.0f, wagon = 0.0f;
        GetScriptFloat(L, "TractorLength", tractor);
        GetScriptFloat(L, "WagonLength", wagon);
        keysOnly.Lengths[0] = tractor, keysOnly.Lengths[1] = wagon;
        GetScriptString(L, "TractorLibraryName", keys[0].Library, NAME_SIZE);
        GetScriptString(L, "TractorModelName", keys[0].Model, NAME_SIZE);
        for (uint32_t i = 0; i < WAGON_MAX; ++i)
        {
            char name[32];
            // The wagon keys end in _00, _01 and _02.
            std::snprintf(name, sizeof name, "WagonLibraryName_%02u", i);
            GetScriptString(L, name, keys[1 + i].Library, NAME_SIZE);
            std::snprintf(name, sizeof name, "WagonModelName_%02u", i);
            GetScriptString(L, name, keys[1 + i].Model, NAME_SIZE);
        }
        count = 1 + WAGON_MAX;
        break;
    }
    case TRAFFIC_CAR:
        ReadSpawnWindow(L, keysOnly);
        count = ReadModelTable(L, keys, true);
        break;
    case TRAFFIC_BOAT:
        ReadSpawnWindow(L, keysOnly);
        GetScriptString(L, "Particle", particle, sizeof particle);
        GetScriptFloat(L, "ParticleScale", keysOnly.ParticleScale);
        count = ReadModelTable(L, keys, false);
        break;
    default:
        break;
    }
    // Read last for every kind; without the key the name is empty.
    char spline[NAME_SIZE] = {};
    GetScriptString(L, "AttachToSpline", spline, sizeof spline);

    // No Lua call below.
    STrafficSource* source = new STrafficSource;
    InitTrafficSource(*source, kind);
    source->SpawnTime = keysOnly.SpawnTime;
    // The two kinds that call ReadSpawnWindow are the ones with an upper spawn time.
    source->SpawnTimeMax = kind == TRAFFIC_CAR || kind == TRAFFIC_BOAT ? keysOnly.SpawnTimeMax : 0.0f;
    source->StartTime = keysOnly.StartTime;
    source->Speed = keysOnly.Speed;
    source->Height = keysOnly.Height;
    source->MaxDisplacement = keysOnly.MaxDisplacement;
    source->MaxVehicles = keysOnly.MaxVehicles;
    source->SoundIndex = keysOnly.SoundIndex;
    source->SoundMaxDistance = keysOnly.SoundMaxDistance;
    source->ParticleScale = keysOnly.ParticleScale;
    // 0 stands for no wake; the move and the destruction of a boat both test for it.
    source->ParticleId = particle[0] ? HashName(particle) : 0;
    std::memcpy(source->BladeNames[0], blade, sizeof blade);
    source->BladeNames[0][TRAFFIC_NAME_SIZE - 1] = 0;
    if (kind == TRAFFIC_TRAIN)
        source->Lengths[0] = keysOnly.Lengths[0], source->Lengths[1] = keysOnly.Lengths[1];
    FinishSource(*level, source, keys, count, spline, underLayer1, kind == TRAFFIC_TRAIN);
    return 0;
}

} // namespace

void InitTrafficSource(STrafficSource& source, int32_t kind)
{
    source.Kind = kind;
    source.SpawnTimer = 0.0f;
    source.MaxDisplacement = 2.0f;
    source.SoundIndex = -1;
    source.SoundMaxDistance = 200.0f;
}

// Makes the vehicle records and the zeroed table of spare instances. MaxVehicles has to be set
// before, since it decides the size; a second call changes nothing.
void PrepareTrafficPool(STrafficSource& source)
{
    if (source.Pool)
        return;
    // There is at least one record even for a MaxVehicles of 0 or less, and the upper bound also
    // caps how many vehicles can be alive, as a spawn without a free record fails.
    source.PoolSize = std::clamp(source.MaxVehicles, 1, TRAFFIC_VEHICLE_MAX);
    source.Pool = new STrafficVehicle[source.PoolSize];
    source.SpareInstances = new VELMOR::SModel*[TRAFFIC_MODEL_MAX * uint32_t(source.PoolSize)]();
    // The map grows to its full size once here, so no spawn allocates.
    for (int32_t i = 0; i < source.PoolSize; ++i)
        source.Vehicles.Insert(uint32_t(i), &source.Pool[i]);
    for (int32_t i = 0; i < source.PoolSize; ++i)
        source.Vehicles.Remove(uint32_t(i));
}

int DefineHelicopterSource(lua_State* L)
{
    return DefineSource(L, TRAFFIC_HELICOPTER);
}
int DefineTrainSource(lua_State* L)
{
    return DefineSource(L, TRAFFIC_TRAIN);
}
int DefineCarSource(lua_State* L)
{
    return DefineSource(L, TRAFFIC_CAR);
}
int DefineBoatSource(lua_State* L)
{
    return DefineSource(L, TRAFFIC_BOAT);
}

void RegisterTrafficFunctions()
{
    SetScriptFunction("DefineHelicopterSource", DefineHelicopterSource);
    SetScriptFunction("DefineTrainSource", DefineTrainSource);
    SetScriptFunction("DefineCarSource", DefineCarSource);
    SetScriptFunction("DefineBoatSource", DefineBoatSource);
}

// One step of a source: at most one spawn event, then every vehicle is either removed or moved. A
// vehicle spawned in this step is also moved in it, which gives it its first matrix.
void UpdateTrafficSource(STrafficSource& source, float dt)
{
    const SLevelSpline* path = source.Path;
    // Without a path to place vehicles by distance, or a spawn time to
    // divide the timer by, nothing spawns.
    const bool canSpawn = path && path->Spline.Points && path->Spline.LengthTable && path->Records &&
                          GetSplineSegmentCount(path->Spline) > 0 && source.SpawnTime > 0.0f;
    if (canSpawn)
    {
        source.SpawnTimer += dt;
        if (source.SpawnTimer >= source.SpawnTime)
        {
            // Keeps the time beyond the spawn moment, so the rhythm does not drift: a timer of 4.1
            // with a SpawnTime of 4 goes on from 0.1. After a long step of several periods there
            // is still one event.
            source.SpawnTimer = std::fmod(source.SpawnTimer, source.SpawnTime);
            const int32_t alive = int32_t(source.Vehicles.GetCount());
            switch (source.Kind)
            {
            case TRAFFIC_TRAIN:
                // The next train waits until the tractor and every wagon of the last one are gone.
                if (alive == 0)
                {
                    // The number of wagons: with MaxVehicles 5, a draw of 0.7 gives 3. The tractor
                    // takes one more record of the pool.
                    const int32_t n = std::max(int32_t(BRand::NextFloat() * float(source.MaxVehicles)), 0);
                    const float wagon = source.Lengths[1];
                    // Distances are those of the vehicles' middles, with the tail of the train at
                    // the path's start. For 3 wagons of length 10 and a tractor of 16 the wagons
                    // stand at 5, 15 and 25 and the tractor at 30 + 8 = 38.
                    SpawnVehicle(source, 0, wagon * float(n) + source.Lengths[0] * 0.5f);
                    // Without wagon models the train runs alone.
                    for (int32_t i = 0; i < n && source.ModelCount > 1; ++i)
                    {
                        // Model 0 is the tractor, so the draw covers the rest: with 4 models, 0.5
                        // gives int(1.5) + 1 = 2.
                        const int32_t model = int32_t(BRand::NextFloat() * float(source.ModelCount - 1)) + 1;
                        SpawnVehicle(source, model, float(i) * wagon + wagon * 0.5f);
                    }
                }
                break;
            case TRAFFIC_CAR:
            case TRAFFIC_BOAT:
                if (alive < source.MaxVehicles)
                {
                    SpawnVehicle(source, int32_t(BRand::NextFloat() * float(source.ModelCount)), 0.0f);
                    // Sets the timer back, below zero if need be, to stretch the next gap: with
                    // SpawnTime 4, SpawnTimeMax 10 and a draw of 0.5 it loses 3, so the next
                    // vehicle comes about 7 seconds later.
                    const float window = source.SpawnTimeMax - source.SpawnTime;
                    source.SpawnTimer -=
                        source.Kind == TRAFFIC_CAR ? BRand::NextFloat() * window : BRand::Range(0.0f, window);
                }
                break;
            default:
                if (alive < source.MaxVehicles)
                    SpawnVehicle(source, 0, 0.0f);
                break;
            }
        }
    }
    for (uint32_t pos = 0; pos < source.Vehicles.GetCount();)
    {
        STrafficVehicle* vehicle = source.Vehicles.ValueAtAs<STrafficVehicle>(pos);
        // A vehicle is removed in the step after it reached the end. The position stays where it
        // is, as the next vehicle moves into the gap.
        if (vehicle->Finished)
        {
            DestroyTrafficVehicle(*vehicle);
            source.Vehicles.Remove(source.Vehicles.KeyAt(pos));
            continue;
        }
        MoveTrafficVehicle(*vehicle, dt);
        ++pos;
    }
}

// Fills a pool record with a fresh vehicle of the given model. False when the index has no model
// or no instance can be had; the record is then untouched and no random number was drawn.
bool CreateTrafficVehicle(STrafficSource& source, STrafficVehicle& vehicle, int32_t modelIndex,
                          float distance)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    VELMOR::SModel* model =
        modelIndex >= 0 && modelIndex < source.ModelCount ? source.Models[modelIndex] : nullptr;
    VELMOR::SModel* instance = nullptr;
    // Takes the last spare of the model's row; a new instance is made just when the row is empty.
    if (model && source.SpareInstances && source.SpareCounts[modelIndex] > 0)
        instance = source.SpareInstances[modelIndex * source.PoolSize + --source.SpareCounts[modelIndex]];
    else if (world && model)
        instance = VELMOR::CreateModelInstance(world, model, nullptr, nullptr);
    if (!instance)
        return false;
    instance->Word0 &= ~VELMOR::MODEL_WORD0_HIDDEN;
    // Wipes what the record's previous vehicle left behind, such as its finished mark.
    vehicle = STrafficVehicle{};
    vehicle.Source = &source;
    vehicle.Model = instance;
    vehicle.ModelIndex = modelIndex;
    vehicle.Distance = distance;
    // Maps a draw to -1 to 1: 0.75 becomes 0.5. Every kind makes the draw, though cars and boats
    // alone are shifted by it.
    vehicle.LateralFactor = 2.0f * BRand::NextFloat() - 1.0f;
    if (source.Kind == TRAFFIC_HELICOPTER)
    {
        // Looked up in this instance, as each one turns its own blades; a node that is not found
        // is skipped when they turn.
        vehicle.BladeNode = VELMOR::FindNodeByHash(instance, HashName(source.BladeNames[0]));
        vehicle.RotorNode = VELMOR::FindNodeByHash(instance, HashName("roto_blade"));
    }
    return true;
}

// Places the vehicle at its current distance, then advances the distance for the next step. The
// source must have a path; UpdateTrafficSource spawns nothing without one.
void MoveTrafficVehicle(STrafficVehicle& v, float dt)
{
    STrafficSource& source = *v.Source;
    const SSpline& spline = source.Path->Spline;
    if (source.Kind == TRAFFIC_HELICOPTER)
        MoveHelicopter(v, source, dt);
    const float t = GetSplineParamAtDistance(spline, v.Distance);
    SVec3 p{}, tangent{};
    EvaluateSpline(nullptr, spline, t, p);
    GetSplineTangent(spline, t, tangent);
    // A tangent along +x gives heading 0, one along +z gives minus a quarter turn.
    const float h = -std::atan2(tangent.z, tangent.x);
    if (source.Kind == TRAFFIC_CAR || source.Kind == TRAFFIC_BOAT)
    {
        const float norm = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
        if (norm > 0.0f)
            tangent.x /= norm, tangent.z /= norm;
        // Shifts the vehicle sideways, at right angles to its course: going along +x with factor
        // 0.5 and a MaxDisplacement of 2, it runs 1 further along z.
        p.x -= v.LateralFactor * tangent.z * source.MaxDisplacement;
        p.z += v.LateralFactor * tangent.x * source.MaxDisplacement;
        v.Speed = source.Speed;
        // Slows down in bends by the heading change since the last step: 0.003 leaves 70 percent
        // of the speed, 0.005 or more leaves half. The first step has no earlier heading and runs
        // at full speed.
        if (v.PreviousHeading != TRAFFIC_NO_HEADING)
            v.Speed = source.Speed * std::max(1.0f - std::fabs(v.PreviousHeading - h) / 0.01f, 0.5f);
    }
    else if (source.Kind != TRAFFIC_HELICOPTER)
        v.Speed = source.Speed;
    if (source.Kind == TRAFFIC_BOAT && source.ParticleId)
        SteerWake(v, source, p, h);

    v.Distance += v.Speed * dt;
    if (v.Distance >= source.Path->Length)
        v.Finished = 1;
    // The height comes from the source, not from the spline; the wake above does not use it.
    p.y = source.Height;
    // A slight rattle: with draws from 0 to 1 the train stays within 0.008 of its height. Each
    // tractor and wagon uses up one draw a step.
    if (source.Kind == TRAFFIC_TRAIN)
        p.y += 0.1f * (0.03f * std::sin(4.0f * (p.x + p.z)) + 0.1f * BRand::NextFloat() - 0.05f);
    // Stored after the bend test, which needs the heading of the step before.
    v.PreviousHeading = h;

    SMatrix44 rotation = MatrixRotationY(h);
    if (source.Kind == TRAFFIC_HELICOPTER)
    {
        // The helicopter leans with its speed, by 0.2 at speed 4 and by 0.5 from speed 10 on.
        const SMatrix44 tilt = MatrixRotationZ(-0.5f * std::min(v.Speed / 10.0f, 1.0f));
        MultiplyMatrix4(rotation, tilt, MatrixRotationY(h + v.YawOffset));
        // The second node turns at twice the angle of the first.
        for (auto [node, angle] :
             {std::pair{v.BladeNode, v.RotorAngle}, std::pair{v.RotorNode, 2.0f * v.RotorAngle}})
            if (node)
            {
                node->Transform[VELMOR::NODE_ANGLES] = 0.0f;
                node->Transform[VELMOR::NODE_ANGLES + 1] = angle;
                node->Transform[VELMOR::NODE_ANGLES + 2] = 0.0f;
                node->Transform[VELMOR::NODE_ANGLES + 3] = 0.0f;
            }
        v.RotorAngle += 2.5f;
    }
    rotation.m[12] = p.x, rotation.m[13] = p.y, rotation.m[14] = p.z;
    // The model keeps the pointer it is given, so the matrix has to live in the pool record; the
    // local one is gone when this returns.
    v.Matrix = rotation;
    VELMOR::SetModelMatrix(v.Model, &v.Matrix);
    SoundVehicle(v, source, p);
}

// Silences the vehicle, stops its wake and returns its model and record. The entry in the source's
// vehicle map is left to the caller, which must remove it.
void DestroyTrafficVehicle(STrafficVehicle& v)
{
    if (v.Sound)
        v.Channel.Stop();
    v.Sound = nullptr;
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    const STrafficSource* source = v.Source;
    // The wake is not removed, it just shoots no more particles.
    if (source && source->Kind == TRAFFIC_BOAT && source->ParticleId && world)
        if (VELMOR::CParticleManager* manager = VELMOR::GetParticleManager(world))
            if (VELMOR::SParticleEmitter* wake =
                    VELMOR::FindParticleEmitterByKey(manager, source->ParticleId, &v, true))
                VELMOR::SetEmitterShootRate(wake, 0.0f);
    if (v.Model)
    {
        v.Model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
        // Kept for the next vehicle of its model; a spare that has no room
        // (never: one per vehicle record) goes.
        STrafficSource* owner = v.Source;
        // Back on the end of its model's row, where CreateTrafficVehicle takes it from.
        if (owner && owner->SpareInstances && v.ModelIndex >= 0 &&
            owner->SpareCounts[v.ModelIndex] < owner->PoolSize)
            owner->SpareInstances[v.ModelIndex * owner->PoolSize + owner->SpareCounts[v.ModelIndex]++] =
                v.Model;
        else if (world)
            VELMOR::DestroyModelInstance(world, v.Model);
    }
    v.Model = nullptr;
    // From here on FreeVehicleRecord can hand the record out again.
    v.InUse = 0;
}

void ClearTrafficVehicles(STrafficSource& source)
{
    while (source.Vehicles.GetCount())
    {
        DestroyTrafficVehicle(*source.Vehicles.ValueAtAs<STrafficVehicle>(0));
        source.Vehicles.Remove(source.Vehicles.KeyAt(0));
    }
    // A restart or a replay numbers its vehicles from the first again, as
    // the race's first run did: the same spawns, the same keys.
    source.NextVehicleKey = 0;
    // StartTime is a head start: with SpawnTime 10 and StartTime 8 the first vehicle comes after 2
    // seconds.
    source.SpawnTimer = source.StartTime;
}

void DestroyTrafficSource(STrafficSource& source)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    // Goes first, as it puts the instances of live vehicles back among the spares, which are
    // destroyed next.
    ClearTrafficVehicles(source);
    // The copies before the library models they copy.
    for (int32_t m = 0; m < int32_t(TRAFFIC_MODEL_MAX) && source.SpareInstances; ++m)
        for (int32_t i = source.SpareCounts[m]; i-- > 0;)
            if (world)
                VELMOR::DestroyModelInstance(world, source.SpareInstances[m * source.PoolSize + i]);
    std::fill(std::begin(source.SpareCounts), std::end(source.SpareCounts), 0);
    delete[] source.SpareInstances;
    source.SpareInstances = nullptr;
    for (int32_t i = 0; i < source.ModelCount; ++i)
    {
        if (source.Models[i] && world)
            VELMOR::DestroyModelInstance(world, source.Models[i]);
        source.Models[i] = nullptr;
    }
    source.ModelCount = 0;
    source.Vehicles.Clear();
    // The records go after the map that points to them has been cleared.
    delete[] source.Pool;
    source.Pool = nullptr;
    source.PoolSize = 0;
}

// Frees the sources themselves, unlike ClearLevelTraffic, which takes the vehicles off and leaves
// each source ready to start over.
void FreeTrafficSources(CLevel& level)
{
    for (uint32_t i = 0; i < level.TrafficSources.GetCount(); ++i)
    {
        STrafficSource* source = level.TrafficSources.ValueAtAs<STrafficSource>(i);
        DestroyTrafficSource(*source);
        delete source;
    }
    level.TrafficSources.Clear();
}

void ClearLevelTraffic(CLevel& level)
{
    for (uint32_t i = 0; i < level.TrafficSources.GetCount(); ++i)
        ClearTrafficVehicles(*level.TrafficSources.ValueAtAs<STrafficSource>(i));
}

void UpdateLevelTraffic(CLevel& level, float dt)
{
    for (uint32_t i = 0; i < level.TrafficSources.GetCount(); ++i)
        UpdateTrafficSource(*level.TrafficSources.ValueAtAs<STrafficSource>(i), dt);
}
