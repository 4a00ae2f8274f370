/*
 * Turns the globals of track scripts into records that the race's level keeps: object types under
 * the hash of their name and crowd atlases under a running number. A definition fills a plain
 * record on the stack, resolves its spawned types against those already in the level, loads hidden
 * models for them and then hands a heap copy to the map. FreeTrackObjectType gives such a type
 * back together with its models. A type must therefore be defined before another one names it as a
 * spawn.
 */
#include "game/level/TrackObjectType.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Script.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "game/level/Level.h"
#include "platform/os/Path.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// The argument as text (a number as its text), cut to the buffer; the
// stack is emptied. Other values give an empty name.
void TakeNameArgument(lua_State* L, char* out, size_t capacity)
{
    // The text belongs to Lua and may be collected once it leaves the stack, so it is copied
    // before the stack is emptied.
    const char* text = lua_gettop(L) >= 1 && lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
    std::snprintf(out, capacity, "%s", text);
    lua_settop(L, 0);
}

} // namespace

VELMOR::SModel* LoadTrackObjectModel(const STrackObjectType& spawned)
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    char path[512];
    if (!world || !ObjectLibraryPath(spawned.LibraryName, path))
        return nullptr;
    VELMOR::SModel* model = VELMOR::LoadModel(spawned.ModelName, nullptr, world, path, nullptr);
    if (model)
        model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
    return model;
}

namespace
{

void SetSpawn(const CLevel& level, const char* name, uint32_t& id, VELMOR::SModel*& model)
{
    // A name not defined so far leaves the id 0 and the model null, as the zeroed record has them.
    const STrackObjectType* spawned = level.TrackObjectTypes.FindAs<STrackObjectType>(HashName(name));
    if (!spawned)
        return;
    id = HashName(spawned->ModelName);
    model = LoadTrackObjectModel(*spawned);
}

} // namespace

bool ObjectLibraryPath(const char* libraryName, char (&path)[512])
{
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    // A path of 512 characters or more would be cut and could name another file, so it is refused;
    // 511 still fit.
    if (!graphics ||
        std::snprintf(path, sizeof path, "%s\\Objects\\%s.mdl", graphics, libraryName) >= int(sizeof path))
        return false;
    if (plat::os::IsSafeDataPath(std::string(path)))
        return true;
    std::fprintf(stderr, "%s: object library refused: path\n", path);
    return false;
}

void FreeTrackObjectType(STrackObjectType* type)
{
    if (!type)
        return;
    // Without a world only the record is freed.
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    for (VELMOR::SModel* model : {type->SpawnModel1, type->SpawnModel2})
        if (model && world)
            VELMOR::DestroyModelInstance(world, model);
    delete type;
}

// Lua errors unwind this function with longjmp: everything Lua is asked for
// is read into plain locals first, and the record is made after.
int DefineTrackObject(lua_State* L)
{
    char name[TRACK_OBJECT_NAME_SIZE];
    TakeNameArgument(L, name, sizeof name);
    CLevel* level = FindRaceLevel();
    if (!level)
        return 0;

    // Defaults go in before the reads; what is not set here starts at zero, false or null.
    STrackObjectType type{};
    type.Collidable = true;
    type.DropShadow = true;
    type.Inertia = 0.5f;
    type.Scale = 1.0f;
    GetScriptString(L, "LibraryName", type.LibraryName, sizeof type.LibraryName);
    GetScriptString(L, "ModelName", type.ModelName, sizeof type.ModelName);
    GetScriptFloat(L, "CollisionX", type.CollisionX);
    GetScriptFloat(L, "CollisionY", type.CollisionY);
    GetScriptBool(L, "Dynamic", type.Dynamic);
    GetScriptBool(L, "AllowRotation", type.AllowRotation);
    GetScriptFloat(L, "Mass", type.Mass);
    GetScriptFloat(L, "Scale", type.Scale);
    GetScriptFloat(L, "Offset", type.Offset);
    GetScriptFloat(L, "Inertia", type.Inertia);
    GetScriptBool(L, "Collidable", type.Collidable);
    GetScriptBool(L, "DropShadow", type.DropShadow);
    GetScriptBool(L, "IsCheckpoint", type.IsCheckpoint);
    GetScriptBool(L, "CircleCollision", type.CircleCollision);
    GetScriptBool(L, "IsFlashing", type.IsFlashing);
    GetScriptBool(L, "IsParticle", type.IsParticle);
    // One buffer for both spawns: without SpawnObj2 the second spawn is the
    // first one's type.
    char spawn[TRACK_OBJECT_SPAWN_NAME_SIZE] = {};
    GetScriptString(L, "SpawnObj1", spawn, sizeof spawn);
    char spawn1[TRACK_OBJECT_SPAWN_NAME_SIZE];
    std::memcpy(spawn1, spawn, sizeof spawn);
    GetScriptString(L, "SpawnObj2", spawn, sizeof spawn);

    // Both lookups come before an earlier definition of this name is dropped, so a type that names
    // itself spawns the model of its previous definition.
    SetSpawn(*level, spawn1, type.SpawnId1, type.SpawnModel1);
    SetSpawn(*level, spawn, type.SpawnId2, type.SpawnModel2);
    if (!type.Dynamic)
        type.Mass = 0.0f;
    std::memcpy(type.TypeName, name, sizeof type.TypeName);

    // The name was cut to 31 characters, so two longer names that agree in those share one key and
    // the later replaces the earlier.
    const uint32_t key = HashName(name);
    if (STrackObjectType* old = level->TrackObjectTypes.FindAs<STrackObjectType>(key))
    {
        // Out of the map first, so that it never holds a freed record.
        level->TrackObjectTypes.Remove(key);
        FreeTrackObjectType(old);
    }
    STrackObjectType* record = new STrackObjectType(type);
    if (!level->TrackObjectTypes.Insert(key, record))
        FreeTrackObjectType(record);
    return 0;
}

// As DefineTrackObject, nothing with a destructor lives here.
int AddCrowdAtlas(lua_State* L)
{
    lua_settop(L, 0);
    CLevel* level = FindRaceLevel();
    if (!level)
        return 0;
    SCrowdAtlas atlas{};
    atlas.Scale = 1.0f;
    atlas.Fps = CROWD_ATLAS_DEFAULT_FPS;
    GetScriptString(L, "FileName", atlas.FileName, sizeof atlas.FileName);
    GetScriptFloat(L, "Scale", atlas.Scale);
    GetScriptInt(L, "Rows", atlas.Rows);
    GetScriptInt(L, "Columns", atlas.Columns);
    GetScriptInt(L, "Frames", atlas.Frames);
    GetScriptBool(L, "Loop", atlas.Loop);
    GetScriptInt(L, "FPS", atlas.Fps);
    // Keys run 0, 1, 2 as atlases are added. If key 0 of three is removed, the count is 2 while
    // key 2 is still held, and the new atlas is dropped rather than put in its place.
    const uint32_t key = level->CrowdAtlases.GetCount();
    // After atlases were removed the count may name a key still held.
    if (level->CrowdAtlases.Contains(key))
        return 0;
    SCrowdAtlas* record = new SCrowdAtlas(atlas);
    if (!level->CrowdAtlases.Insert(key, record))
        delete record;
    return 0;
}
