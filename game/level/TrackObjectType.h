#pragma once
#include <cstdint>

namespace VELMOR
{
struct SModel;
}

constexpr uint32_t TRACK_OBJECT_NAME_SIZE = 32;

// An object type that the track scripts define; placements and spawned
// objects name it by HashName of its name.
struct STrackObjectType
{
    char LibraryName[TRACK_OBJECT_NAME_SIZE];
    char ModelName[TRACK_OBJECT_NAME_SIZE];
    char TypeName[TRACK_OBJECT_NAME_SIZE];
    float CollisionX; // half extent, or the radius with CircleCollision
    float CollisionY;
    bool Dynamic;
    bool Collidable;
    bool AllowRotation;
    bool DropShadow;
    bool IsCheckpoint;
    bool CircleCollision;
    bool IsFlashing;
    bool IsParticle;
    float Mass; // 0 unless Dynamic
    float Inertia;
    float Scale;
    float Offset;
    uint32_t SpawnId1; // HashName of the spawned type's model name
    uint32_t SpawnId2;
    VELMOR::SModel* SpawnModel1; // hidden instances, owned
    VELMOR::SModel* SpawnModel2;
};

// A crowd sprite sheet the track scripts declare.
struct SCrowdAtlas
{
    char FileName[TRACK_OBJECT_NAME_SIZE];
    float Scale;
    int32_t Rows;
    int32_t Columns;
    int32_t Frames;
    bool Loop;
    int32_t Fps;
};

// A hidden instance of the type's model from its library; null without a
// world or when the library has no such model. A missing library file is
// fatal (the model loader's box).
VELMOR::SModel* LoadTrackObjectModel(const STrackObjectType& type);

// Destroys the type's spawn models (when the world holds them) and frees
// the record; null does nothing.
void FreeTrackObjectType(STrackObjectType* type);

struct lua_State;

constexpr uint32_t TRACK_OBJECT_SPAWN_NAME_SIZE = 128;
constexpr int32_t CROWD_ATLAS_DEFAULT_FPS = 30;

// Script function DefineTrackObject(name): defines the type of that name in
// the race's level from the script's globals, which keep their values from
// one definition to the next in a state. The last definition of a name wins
// (the earlier one is freed with its spawn models). Nothing without a race.
int DefineTrackObject(lua_State* L);
// Script function AddCrowdAtlas(ignored): adds a crowd atlas from the
// script's globals to the race's level under the atlas count. Nothing
// without a race.
int AddCrowdAtlas(lua_State* L);

// The path of an object library, "<PATH_GRAPHICS>\Objects\<library>.mdl";
// false when the library name (a script's text) would leave the data folder.
bool ObjectLibraryPath(const char* libraryName, char (&path)[512]);
