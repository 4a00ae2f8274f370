#pragma once
#include "engine/world/World.h"

#include <cstdint>

namespace VELMOR
{

class CWorld;
struct SModel;
struct SModelLibrary;
struct SModelLoadRequest;
struct SPendingLoad;

constexpr uint32_t SPRITE_PART_COUNT = 3;
constexpr uint32_t PROCEDURAL_VERTEX_BYTES = 28;
constexpr uint32_t SPRITE_VERTEX_COUNT = 4; // per part
constexpr uint32_t SPRITE_INDEX_COUNT = 6;  // per part
constexpr uint32_t STRIP_SHADER_KIND = 29;

// The strip's alpha modes: every vertex opaque, or alternating from a
// transparent (mode 1) or an opaque (mode 2) first vertex.
enum EStripAlphaMode : uint32_t
{
    STRIP_ALPHA_OPAQUE = 0,
    STRIP_ALPHA_EVEN_CLEAR = 1,
    STRIP_ALPHA_ODD_CLEAR = 2,
};

// The library with the key among the 256, else a new empty one with an
// empty key map. All 256 taken: an "ERROR" box naming the path.
SModelLibrary* FindOrMakeModelLibrary(CWorld* world, uint32_t key, const char* path);
// What a load request answers before any work (the rules of a model load):
// true with the result in *out when the load goes no further.
bool AnswerLoadRequest(CWorld* world, uint32_t pathHash, SModelLoadRequest* request, SModel** out);
// A pending load for the request, linked both ways (the record keeps the
// request only when it does not share).
SPendingLoad* TakeRequestPendingLoad(CWorld* world, SModelLoadRequest* request);

// A textured billboard of three quads in the plane y = 0, in the library of
// its texture's folder. request may be null.
SModel* CreateSpriteModel(CWorld* world, const char* texturePath, SModelLoadRequest* request, uint32_t kind,
                          float width, float height, float depth);
// A strip of triangles through the points (16 bytes apart: x, y, z and a
// float not read) with per-vertex alpha, in the strip library.
SModel* CreateStripModel(CWorld* world, const char* name, uint32_t triangleCount, const float* points,
                         uint32_t vertexCount, uint32_t alphaMode);

} // namespace VELMOR
