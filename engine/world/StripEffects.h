#pragma once
#include <cstdint>

#include "engine/render/Strips.h"

namespace VELMOR
{

class CRender;
class CRenderView;
class CResourceLibrary;
class CWorld;
struct SOutlineEdge;
struct STextureRecord;

constexpr uint32_t STRIP_EFFECT_CAPACITY = 256;
constexpr uint32_t STRIP_VERTEX_CAPACITY = 8192;
constexpr uint32_t STRIP_VERTEX_BYTES = 24;
// Strip group g uses entries 2g and 2g + 1, for groups 0 to 15.
constexpr uint32_t STRIP_TEXTURE_SLOTS = 32;
constexpr uint32_t STRIP_BLEND_CAPACITY = 32;
constexpr uint32_t STRIP_KIND_WET = 3;

// Strip vertices are the renderer's (position, uv, colour: vertex format 4).
static_assert(sizeof(SStripVertex) == STRIP_VERTEX_BYTES, "strip vertices are 24 bytes");

// One strip, followed in its allocation by the edge keys, the index list
// and the outline chain its pointers name.
struct SStripEffect
{
    float Centre[4];
    float Direction[4];
    float FlowDirection[4];
    float FirstU, FirstV, Third, SecondU, SecondV; // scroll offsets
    uint32_t FirstVertex;
    float Radius;
    float FlowSpeed;
    float ShaderValues[3];
    float FadeStart, FadeEnd;
    float OutlineWidth;
    float InnerAlpha;
    float TextureScaleU, TextureScaleV;
    float Further[2];
    uint32_t Kind; // 0 to 3; 3 is wet ground
    uint32_t Colour;
    float Rotation; // turns
    float TextureU;
    uint16_t TriangleCount; // N
    uint8_t One;
    uint8_t TextureSlots[2]; // second-table entry (sampler 0), first-table entry (sampler 1)
    uint16_t Index;
    uint16_t OutlineCount;  // E
    SOutlineEdge* Edges;    // 3 N
    uint16_t* Indices;      // 3 N + 6 E: the triangles, then the skirt
    uint16_t* OutlineChain; // E vertex indices in chain order (room for 6 N)
};

// A blend of a strip's texture scales toward targets; nothing fills it.
struct SStripBlend
{
    SStripEffect* Strip;
    float Values[10];
};

class CStripEffectManager
{
public:
    CStripEffectManager();
    ~CStripEffectManager();
    CStripEffectManager(const CStripEffectManager&) = delete;
    CStripEffectManager& operator=(const CStripEffectManager&) = delete;

    SStripVertex* Vertices = nullptr; // STRIP_VERTEX_CAPACITY
    uint32_t VerticesUsed = 0;
    STextureRecord* FirstTextures[STRIP_TEXTURE_SLOTS] = {};
    STextureRecord* SecondTextures[STRIP_TEXTURE_SLOTS] = {};
    SStripEffect* Strips[STRIP_EFFECT_CAPACITY] = {};
    uint32_t StripCount = 0; // one past the highest entry used
    uint32_t Holes = 0;
    int64_t LastDrawTime = -1; // ms of engine time
    SStripBlend Blends[STRIP_BLEND_CAPACITY] = {};
    uint32_t BlendCount = 0;
    CWorld* World = nullptr;
};

// The world's manager, made on first use.
CStripEffectManager* GetStripEffectManager(CWorld* world);
// Clears the manager and deletes it; the next GetStripEffectManager makes a new one.
void FreeStripEffectManager(CWorld* world);

// table 1: the first table, else the second. Slots past the tables are refused.
bool SetStripEffectTexture(CStripEffectManager* manager, uint32_t slot, const char* path, uint32_t table);
// points: 3 N records of x, y, z and w (an angle in radians plus 10).
// Null for no triangles, past 256 strips or past 8192 vertices in all.
SStripEffect* AddStripEffect(const float* direction, CStripEffectManager* manager, const float* points,
                             uint32_t triangleCount, float flowSpeed, float fadeStart, float fadeEnd,
                             uint32_t textureSlotA, uint32_t textureSlotB, float textureU);
void BuildStripEffect(CStripEffectManager* manager, SStripEffect* strip);
bool RemoveStripEffect(CStripEffectManager* manager, SStripEffect* strip);
void ClearStripEffects(CStripEffectManager* manager);
// How far inside a wet strip the point lies: 1 at its centre, 0 at its
// radius, 0 off its triangles. out strip: the strip found, or null.
float GetStripEffectFactor(const CStripEffectManager* manager, const float* point, SStripEffect** outStrip);
void DrawStripEffects(CStripEffectManager* manager, CRenderView* view);

} // namespace VELMOR
