#pragma once
#include <cstdint>

namespace VELMOR
{

class CRenderView;
class CWorld;
struct SGridLayer;
struct STextureRecord;

constexpr uint32_t GRID_JOB_CAPACITY = 256;
constexpr uint32_t GRID_VISIBLE_CAPACITY = 65536;

// Decode budgets per frame, in bytes of decoded output.
constexpr uint32_t GRID_BUDGET_DEFAULT = 0x80000;   // two 256 x 256 colour textures
constexpr uint32_t GRID_BUDGET_B = 0x180000;        // while the root's grid budget flag B is set
constexpr uint32_t GRID_BUDGET_A = 0x800000;        // while its flag A is set
constexpr uint32_t GRID_BUDGET_ONE_OFF = 0x8000000; // a single render decodes nearly all it queues
// Past this many bytes of cell textures alive, new cells take the coarsest level.
constexpr uint32_t GRID_BYTES_COARSE_ONLY = 0x8000000;
// A cell unused for more frames than this may be trimmed.
constexpr uint32_t GRID_TRIM_AGE = 150;
constexpr uint32_t GRID_TRIM_JOB_BASE = 128; // target (128 - jobs) MiB
constexpr uint32_t GRID_RENDER_NOW_RESERVE = 0x1000000;

// STextureRecord::StateFlags of a cell texture while a decode job for it is
// queued (cell textures are the cache's own: no pack or list marks them).
constexpr uint16_t TEXTURE_STATE_GRID_QUEUED = 0x0800;

// Visible-list entries of the world: level << 24 | cell index.
inline uint32_t GridVisibleCell(uint32_t entry)
{
    return entry & 0xFFFFFF;
}
inline uint32_t GridVisibleLevel(uint32_t entry)
{
    return entry >> 24;
}

// One texture to fill: the colour image of its level from Layer's chain
// and, with Alpha set, the alpha byte of every texel from AlphaLayer's
// alpha image of that level (a kind-1 layer's own second entry, or the
// kind-3 companion's entry for the main layer).
struct SGridDecodeJob
{
    STextureRecord* Texture = nullptr;
    uint8_t* Texels = nullptr; // the locked level, null until locked
    SGridLayer* Layer = nullptr;
    SGridLayer* AlphaLayer = nullptr;
    uint16_t Column = 0;
    uint16_t Row = 0;
    uint8_t Level = 0;
    uint8_t Alpha = 0;
};

struct SGridJpeg; // the libjpeg decompressor and its error manager

// A ground corner of the cell grid through a pass's matrix: x/w, y/w and its outcode.
struct SGridCorner
{
    float X, Y;
    uint8_t Code;
};

// The decode queue and its per-frame budget, and the camera tracking of the
// look-ahead. One per world.
class CGridCellCache
{
public:
    explicit CGridCellCache(CWorld* world);
    // Removes every job (the one in progress unlocked, its stream aborted).
    ~CGridCellCache();
    CGridCellCache(const CGridCellCache&) = delete;
    CGridCellCache& operator=(const CGridCellCache&) = delete;

    CWorld* World;
    float CameraPosition[4] = {};
    float CameraVelocity[4] = {};
    SGridDecodeJob Jobs[GRID_JOB_CAPACITY];
    uint32_t BytesThisFrame = 0;
    uint32_t Budget = GRID_BUDGET_ONE_OFF;
    uint32_t StableFrame = 0xFFFFFFFF;
    uint32_t LastFrame = 0xFFFFFFFF;
    int32_t StreamOffset = -1; // of the entry in progress within its layer's data; -1 none
    uint16_t JobCount = 0;
    uint8_t CameraMoved = 0;
    uint8_t InProgress = 0;
    uint8_t DecoderOpen = 0;
    uint8_t StreamIndex = 0; // 0 colour, 1 alpha
    uint8_t LevelIndex = 0;
    SGridJpeg* Jpeg = nullptr; // kept across frames, so that a stream can be decoded over several
    uint8_t AlphaRow[4096];    // one row of an alpha image
    // Two rows of projected grid corners, shared by neighbouring cells; made
    // on first use for the widest range seen.
    SGridCorner* Corners = nullptr;
    uint32_t CornerCapacity = 0;
};

// Per view and frame from the draw-list build: picks the cells in view (and
// those ahead of a moving camera) and their levels into the world's visible
// list, makes the textures they lack and queues their decode jobs.
void DrawGridCells(CWorld* world, CRenderView& view);

// The cells under the view's frustum seen from position: ends exclusive,
// everything clamped to the layer's grid.
struct SGridCellRange
{
    uint32_t FirstColumn, FirstRow, EndRow, EndColumn;
};
SGridCellRange GetVisibleGridCellRange(const SGridLayer* layer, const CRenderView& view,
                                       const float position[3]);

// One decode step within the frame's budget: jobs are decoded first to last
// until the budget is spent (the job then resumes next time) or the queue is
// empty. oneOff lends a fresh budget for this call.
void UpdateGridCellCache(CGridCellCache* cache, bool oneOff);

// Decodes the job at the given texels until it ends a stream or the budget
// is spent; the cache's InProgress tells whether it is under way. A bad
// stream ends the job, the rows decoded so far kept.
enum class EGridDecodeStep : uint8_t
{
    Nothing,     // no chain, or a kind without texels: the job ends at once
    StreamEnded, // one stream done; StreamIndex is the next
    BudgetSpent, // rows remain, the decoder stays open
    Error,       // the job ends
};
EGridDecodeStep DecodeGridCellTexture(CGridCellCache* cache, uint8_t* texels, const SGridDecodeJob& job);

// A layer that goes stops lending its alpha images: jobs that take their
// alpha from it keep their colour only (one decoding that alpha ends there).
void DetachGridAlphaLayer(CGridCellCache* cache, const SGridLayer* layer);

// Appends a job; false when the queue is full.
bool QueueGridDecodeJob(CGridCellCache* cache, const SGridDecodeJob& job);

// Frees cell textures of the slot-0 layer not wanted for more than 150
// frames while the bytes in use exceed (128 - jobs) MiB - reserve.
void TrimGridCellCache(CWorld* world, uint32_t reserve);

// True when a job for the texture is queued: such a cell is not drawn yet.
bool HasGridDecodeJob(const CGridCellCache* cache, const STextureRecord* texture);

// The main layer: the first filled slot among the first GridLayerCount.
SGridLayer* GetMainGridLayer(const CWorld* world);

} // namespace VELMOR
