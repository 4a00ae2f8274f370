#pragma once
#include <cstdint>

#include "engine/world/ParticleTypes.h"

namespace VELMOR
{

class CBufferManager;
class CRender;
class CRenderView;
class CWorld;
struct STextureRecord;
class CCrowdManager;

constexpr uint32_t CROWD_BLOCK_COUNT = 256;
constexpr uint32_t CROWD_BLOCK_SPECTATORS = 32;
constexpr uint32_t CROWD_SHEET_CAPACITY = 128;
constexpr uint32_t CROWD_PATCH_CAPACITY = 2048;
constexpr uint32_t CROWD_ACTIVE_CAPACITY = 128;
constexpr uint32_t CROWD_PATCH_BLOCKS = 15;
constexpr uint32_t CROWD_DISTRIBUTION_CAPACITY = 15;
constexpr uint32_t CROWD_SHEET_CHUNKS = 64;
constexpr uint32_t CROWD_CHUNK_VERTICES = 256;
constexpr uint32_t CROWD_VERTEX_BUFFER_BYTES = 0x180000;
constexpr uint32_t CROWD_INDEX_BUFFER_BYTES = 0xC00; // 256 quads of six 16-bit indices
constexpr uint32_t CROWD_HIT_POINT_CAPACITY = 32;
constexpr uint32_t CROWD_CHEER_RING = 10;
constexpr uint32_t CROWD_VISIBLE_FIGURES = 4096;
// A built crowd holds at most this many figures (96 bytes of vertices each,
// 24 MB in all); track data asking for more places the first ones only.
constexpr uint32_t CROWD_FIGURE_LIMIT = 0x40000;
constexpr uint16_t CROWD_NOT_ACTIVE = 0xFFFF;
constexpr uint8_t CROWD_NO_DISTRIBUTION = 0xFF;

// One sprite sheet of spectator frames, numbered row by row from the top left.
struct SCrowdSpriteSheet
{
    STextureRecord* Texture;
    float SmallScale;
    float LargeScale;
    uint16_t Rows;
    uint16_t Columns;
    uint16_t Frames;
    uint8_t FramesPerSecond; // 30 when given as 0
    uint8_t Index;
    uint32_t ChunkStarts[CROWD_SHEET_CHUNKS]; // per build: first vertex of each chunk
    uint32_t ChunkCount;
    uint32_t ChunkFill;
    uint32_t Vertices;
    uint32_t Capacity;
    uint8_t Loop;
};

// A patch of ground holding spectators; allocated with its triangle after it.
struct SCrowdMember
{
    float Centre[4];
    float* Triangle; // three points of four floats; w of 0: expected count, of 1: its truncation
    float Radius;
    float Density;
    uint8_t TriangleCount;
    uint16_t ActiveSlot;
    uint8_t Blocks[CROWD_PATCH_BLOCKS];
    uint8_t BlockCount;
    uint16_t SpectatorCount;
    uint16_t ListIndex;
    uint8_t DistributionSheets[CROWD_DISTRIBUTION_CAPACITY];
    uint8_t DistributionShares[CROWD_DISTRIBUTION_CAPACITY]; // percent
    uint8_t DistributionCount;                               // CROWD_NO_DISTRIBUTION: none
};

// A patch-mode spectator in a work block.
struct SCrowdSpectator
{
    float Position[3];
    float Home[3];
    float HomeAngle;
    float Spare;
    float Angle;
    uint8_t Sheet;
    uint8_t Size;
    uint16_t Frame;
    uint8_t R0, R1, R2;
    uint8_t MoveTimer;
    uint8_t TurnTimer;
};

struct SCrowdHitPoint
{
    float Position[4];
    float Direction[4]; // unit length
    float Strength;
    float Radius;
    uint32_t Unused[2];
};

// A built-mode figure with its own quad in the static buffer.
struct SCrowdFigure
{
    float Position[3];
    float Cleared[5];
    float Angle;
    uint8_t ClearedByte;
    uint8_t Marker;
    uint16_t Frame;
    uint8_t Green, Blue, Red;
    uint32_t Index;
    uint8_t Alive;
    float Width;
    uint8_t GeometryDirty;
    uint8_t Animating;
    // Its first vertex in the static buffer (CROWD_NO_VERTICES until placed):
    // an index, not a pointer, since the buffer is only locked while written.
    uint32_t Vertex;
    SCrowdSpriteSheet* Sheet;
    CCrowdManager* Owner;
    // Colours or texture coordinates changed outside a build; the next build
    // writes them under its lock.
    uint8_t ColoursDirty;
    uint8_t UvDirty;
};
constexpr uint32_t CROWD_NO_VERTICES = 0xFFFFFFFF;

class CCrowdManager
{
public:
    CCrowdManager();
    // Frees what ClearCrowd did not (it may run first; nothing twice).
    ~CCrowdManager();
    CCrowdManager(const CCrowdManager&) = delete;
    CCrowdManager& operator=(const CCrowdManager&) = delete;

    CWorld* World = nullptr; // set by GetCrowdManager
    SCrowdFigure** FigureList = nullptr;
    SCrowdFigure* VisibleFigures[CROWD_VISIBLE_FIGURES] = {};
    SCrowdSpectator* WorkBlocks[CROWD_BLOCK_COUNT] = {};
    uint8_t BlockUsed[CROWD_BLOCK_COUNT] = {};
    SCrowdSpriteSheet Sheets[CROWD_SHEET_CAPACITY] = {};
    uint32_t SheetCount = 0;
    SCrowdMember* Patches[CROWD_PATCH_CAPACITY] = {};
    uint32_t PatchCount = 0;
    uint32_t FreeSlotCount = 0;
    SCrowdMember* Active[CROWD_ACTIVE_CAPACITY] = {};
    uint32_t HighestActive = 0;
    uint8_t BuffersMade = 0;
    CRender* Renderer = nullptr; // bound by InitCrowdBuffers
    CBufferManager* VertexBuffers[2] = {};
    CBufferManager* IndexBuffer = nullptr;
    uint32_t CurrentBuffer = 0;
    SParticleVertex* VertexPointer = nullptr;
    uint32_t VertexCount = 0;
    STextureRecord* Gradient = nullptr;
    SCrowdHitPoint HitPoints[CROWD_HIT_POINT_CAPACITY] = {};
    uint32_t HitPointCount = 0;
    float CheerRing[CROWD_CHEER_RING][4] = {};
    uint32_t CheerNext = 0;
    float Centroid[4] = {};
    uint32_t SpectatorCount = 0; // figures in built mode
    uint32_t AliveCount = 0;
    uint8_t Built = 0; // also the view passes' late-draw flag
    CBufferManager* StaticBuffer = nullptr;
    float PhaseTable[16] = {};
    // Built mode: vertices reserved in the static buffer.
    uint32_t StaticVertexCount = 0;
    // A figure's sheet changed since the last build (see SCrowdFigure).
    uint8_t FiguresDirty = 0;
    SParticleVertex* StaticPointer = nullptr; // while the static buffer is locked
    uint32_t VisibleCount = 0;
};

// The world's crowd, made on first use; FreeCrowdManager clears and deletes it.
CCrowdManager* GetCrowdManager(CWorld* world);
void FreeCrowdManager(CWorld* world);

void InitCrowdBuffers(CCrowdManager* crowd);
void SetCrowdGradient(CCrowdManager* crowd, const char* path);
// Null when all 128 sheets are taken.
SCrowdSpriteSheet* CreateCrowdSheet(CCrowdManager* crowd, const char* path, uint16_t rows, uint16_t columns,
                                    uint16_t frames, uint8_t loop, uint8_t framesPerSecond, float largeScale,
                                    float smallScale);
SCrowdSpriteSheet* FindCrowdSheet(CCrowdManager* crowd, const char* fileName);
// Null when all 2048 patch entries are taken.
SCrowdMember* AddCrowdMember(CCrowdManager* crowd, const float triangle[3][4], float density);
void BuildCrowdQuads(CCrowdManager* crowd, CRenderView& view);
void DrawCrowdBuffer(CRenderView& view, CCrowdManager* crowd, bool shadow);
void AddCrowdHitPoint(CCrowdManager* crowd, const float position[4], const float direction[4], float strength,
                      float radius);
bool IsCrowdMemberVisible(const SCrowdMember* patch, const CRenderView& view);
void ClearCrowd(CCrowdManager* crowd);

// Built mode.
void BuildCrowd(CCrowdManager* crowd);
void SetCrowdMemberSheet(SCrowdSpriteSheet* sheet, SCrowdFigure* figure);
void SetCrowdQuadGeometry(SCrowdFigure* figure);
void AdvanceCrowdFrame(SCrowdFigure* figure);
bool IsCrowdSpectatorVisible(const SCrowdFigure* figure, const CRenderView& view);
// Where a figure with the random numbers a and b lands in the triangle (x, z).
void PlaceInCrowdTriangle(const float (*triangle)[4], float a, float b, float q[2]);

// Sheet rows, columns and frames as divisors: 0 from track data counts as 1.
inline uint32_t CrowdDivisor(uint16_t v)
{
    return v ? v : 1u;
}

} // namespace VELMOR
