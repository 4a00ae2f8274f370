#pragma once
#include <cstdint>

#include "engine/render/Strips.h"

namespace VELMOR
{

class CRender;
class CRenderView;
class CResourceLibrary;
class CSkidMarks;
class CWorld;
struct SSkidSegment;
struct STextureRecord;

constexpr uint32_t SKID_STRIP_COUNT = 256;
constexpr uint32_t SKID_STRIPS_ALLOCATED = 258;
constexpr uint32_t SKID_SEGMENT_COUNT = 512;
constexpr uint32_t SKID_SEGMENTS_ALLOCATED = 514;
constexpr uint32_t SKID_POINTS_PER_SEGMENT = 128;
constexpr uint32_t SKID_POINT_ROOM = 130;
constexpr uint32_t SKID_VERTEX_PAIRS = 129; // the points and the tentative end
constexpr uint32_t SKID_TEXTURE_SLOTS = 8;
constexpr uint32_t SKID_STRIP_UNSTARTED = 0xBAADF00Du;
constexpr uint32_t SKID_FADE_MS = 5000;
constexpr uint32_t SKID_KEEP_MS = 300000; // before a strip fades, with full pools
// The smoothing of the slip: a step of dt leaves SKID_SLIP_KEEP^dt of the old value.
constexpr float SKID_SLIP_KEEP = 839.0f / 8388608.0f;
constexpr float SKID_DRAW_INTENSITY = 0.09f;

struct SSkidPoint
{
    float Position[4];
    float Width;
    uint8_t Packed; // low 4 bits alpha >> 4, high 4 bits shade x 15
};

// Position, uv and colour (vertex format 4), as the renderer's strips.
using SSkidVertex = SStripVertex;

struct SSkidStrip
{
    SSkidSegment* FirstSegment = nullptr;
    SSkidSegment* CurrentSegment = nullptr;
    CSkidMarks* Owner = nullptr;
    float LastPoint[4] = {};
    float Side[4] = {};
    float Direction[4] = {};
    float LastLeft[4] = {};
    float LastRight[4] = {};
    float TentativePoint[4] = {};
    float TentativeLeft[4] = {};
    float TentativeRight[4] = {};
    uint32_t Time = SKID_STRIP_UNSTARTED;
    float Fade = 0.0f;
    float TextureV = 0.0f;
    float Shade = 0.0f; // copied from the trail; not read
    uint32_t Colour = 0;
    // Counts every start and every freeing, so a trail can tell that the
    // record it holds went to another owner meanwhile.
    uint32_t Generation = 0;
    uint8_t InUse = 0;
    uint8_t Layer = 0; // 1 under the bridge layer
    uint8_t Fading = 0;
    uint8_t TentativeValid = 0;
    uint8_t PointState = 0; // 0 no point, 1 one point, 2 drawing
    uint8_t TextureHalf = 0;
    uint8_t TextureSlot = 0;
    uint8_t HasLastPoint = 0;
};

struct SSkidSegment
{
    SSkidSegment();
    ~SSkidSegment();
    SSkidSegment(const SSkidSegment&) = delete;
    SSkidSegment& operator=(const SSkidSegment&) = delete;

    float BoundsMin[4] = {};
    float BoundsMax[4] = {};
    SSkidStrip* Strip = nullptr;
    SSkidPoint* Points = nullptr; // SKID_POINT_ROOM
    SSkidSegment* Next = nullptr;
    SSkidVertex* Vertices = nullptr; // SKID_VERTEX_PAIRS x 2
    uint32_t PointCount = 0;
    uint8_t InUse = 0;
    uint8_t Layer = 0;
};

// One wheel's mark: owned by the car, which fills the inputs.
struct SSkidTrail
{
    SSkidStrip* Strip = nullptr;
    uint32_t StripGeneration = 0; // of Strip when the trail took it
    CSkidMarks* Manager = nullptr;
    float Width = 0.0f;
    float Intensity = 0.0f;
    uint8_t TextureHalf = 0;
    uint8_t TextureSlot = 0;
    uint8_t Drawing = 0;
    uint8_t Layer = 0;
    float Shade = 0.0f;
    float AlphaFactor = 0.0f;
    uint32_t Colour = 0;
};

class CSkidMarks
{
public:
    CSkidMarks();
    ~CSkidMarks();
    CSkidMarks(const CSkidMarks&) = delete;
    CSkidMarks& operator=(const CSkidMarks&) = delete;

    uint32_t Reserved = 0;
    SSkidStrip* Strips = nullptr;     // SKID_STRIPS_ALLOCATED
    SSkidSegment* Segments = nullptr; // SKID_SEGMENTS_ALLOCATED
    STextureRecord* Textures[SKID_TEXTURE_SLOTS] = {};
    uint32_t StripsDrawn = 0;
    uint32_t SegmentsDrawn = 0;
    uint32_t Time = 0; // ms
    // Where the textures come from and go: the world's renderer and library.
    CRender* Renderer = nullptr;
    CResourceLibrary* Library = nullptr;
};

// The world's skid marks (made with it).
CSkidMarks* GetSkidMarks(CWorld* world);

// Loads the slot's texture unless the slot already holds one.
void SetSkidTexture(CSkidMarks* manager, const char* folder, const char* name, uint32_t slot);
// One simulation step of a wheel; true while it leaves a mark.
bool UpdateSkidTrail(SSkidTrail* trail, const float* position, const float* reference, const float* up,
                     float slip, float dt, uint8_t layer);
// Ages the strips: with full pools, strips older than 300 s fade out over 5 s.
void UpdateSkidMarks(CSkidMarks* manager, float seconds);
// The strips' segments of one layer (1 under the bridge layer, 0 over it).
void DrawSkidMarks(CSkidMarks* manager, CRenderView* view, uint8_t layer);
// Frees every strip (race restart).
void ClearSkidMarks(CSkidMarks* manager);
// Releases the textures the slots hold.
void ReleaseSkidTextures(CSkidMarks* manager);

SSkidStrip* AllocateSkidStrip(CSkidMarks* manager);
void StartSkidStrip(SSkidStrip* strip);
void AddSkidPoint(SSkidStrip* strip, const float* position, const float* reference, const float* up,
                  float alpha, float width, float shade, uint32_t colour, float alphaFactor);
void DrawSkidStrip(SSkidStrip* strip, uint8_t layer);
SSkidSegment* FindFreeSkidSegment(CSkidMarks* manager);
void ResetSkidSegment(SSkidSegment* segment);

} // namespace VELMOR
