#pragma once
#include <cstdint>

namespace VMRKERNEL
{
struct SEntityMessage;
}

namespace VELMOR
{

class CBufferManager;
class CRender;
class CRenderView;
class CWorld;
struct SModel;
struct SModelLibrary;
struct SPendingLoad;

constexpr uint32_t SCENE_PROXY_TAG = 0x5052585F; // 'PRX_'
constexpr uint32_t SCENE_MAP_TAG = 0x4D41505F;   // 'MAP_'
constexpr uint32_t SCENE_PROXY_BYTES = 12;
constexpr uint32_t SCENE_MAP_HEADER_BYTES = 80;
constexpr uint32_t SCENE_LIST_END = 0xFFFFFFFF; // ends an item list
constexpr uint32_t SCENE_CELL_WINDOW_MARGIN = 12;
constexpr uint32_t SCENE_DEFERRED_CAPACITY = 1024;
// The scene's own buffers: as big as the world's model buffers, since a
// device buffer cannot grow after its first range.
constexpr uint32_t SCENE_VERTEX_BUFFER_BYTES = 0x2000000;
constexpr uint32_t SCENE_INDEX_BUFFER_BYTES = 0x500000;

// Row table entry: bits 0-9 z cell index, 10-19 cell count, 20-29 first cell.
constexpr uint32_t SCENE_FIELD_MASK = 0x3FF;
constexpr uint32_t SCENE_ROW_COUNT_SHIFT = 10, SCENE_ROW_FIRST_SHIFT = 20;
// Cell entry: bits 0-9 column, 10-29 item-list index, 30-31 size class.
constexpr uint32_t SCENE_CELL_LIST_SHIFT = 10, SCENE_CELL_LIST_MASK = 0xFFFFF;
constexpr uint32_t SCENE_CELL_CLASS_SHIFT = 30;
constexpr float SCENE_CELL_RADIUS_FACTORS[4] = {1.0f, 1.5f, 3.0f, 4.5f};

// Models of a scene stood in for by a proxy (MODEL_OCCLUDER): the proxy's
// index in bits 2-11 of the first word.
constexpr uint32_t MODEL_WORD0_PROXY_SHIFT = 2, MODEL_WORD0_PROXY_MASK = 0x3FF;
// A skinned model with active layers is culled with this radius.
constexpr float SCENE_ANIMATED_RADIUS = 50.0f;

extern const char* const SCENE_FILE_INVALID;     // "Invalid scene format file"
extern const char* const SCENE_FILE_VERSION_BOX; // "Invalid scene file version"
extern const char* const SCENE_FILE_NO_MAP;      // "Cannot find map in scene file"

// The 80-byte map header as the file holds it; the four pointer words are
// the scene's native fields, these keep their stored bytes.
struct SSceneMapHeader
{
    float OriginX;
    uint32_t Word4; // not read
    float OriginZ;
    uint32_t Words12[5]; // not read
    float CellSize;
    uint32_t Columns;
    uint32_t Rows;        // entries of the row table
    uint32_t ArrayBytes;  // bytes of the map arrays
    uint32_t ItemEntries; // of the item lists
    uint32_t CellEntries; // of the cell table
    uint32_t PointerWords[4];
    uint32_t Unread[2];
};
static_assert(sizeof(SSceneMapHeader) == SCENE_MAP_HEADER_BYTES);

// A proxy: the first byte of its first word, its frame word and the root
// name hash of the model it stands for, resolved to the model once.
struct SSceneProxy
{
    uint8_t Visible;
    uint32_t Frame;
    uint32_t NameHash;
    SModel* Model;
};

// A model held back by its proxy until the cells are done.
struct SSceneDeferred
{
    SModel* Model;
    uint32_t Depth;
    uint32_t Proxy;
};

// One loaded scene of the world's scene list.
struct SScene
{
    CWorld* World = nullptr;
    CRender* Renderer = nullptr;
    SScene* Next = nullptr;
    SScene* Prev = nullptr;
    SModelLibrary* Library = nullptr; // in a slot of the world, hidden from its model walk
    CBufferManager* VertexBuffer = nullptr;
    CBufferManager* IndexBuffer = nullptr;
    uint32_t Frame = 0; // raised before each submission of its cells
    SSceneProxy* Proxies = nullptr;
    uint32_t ProxyCount = 0;
    uint8_t ProxiesResolved = 0;
    SSceneMapHeader Map = {};
    uint32_t* MapArrays = nullptr; // the row table, the cell table, then the item lists
    uint32_t* RowTable = nullptr;
    uint32_t* ItemLists = nullptr; // entries are slots of the scene's library after loading
    uint32_t* CellTable = nullptr;
    uint8_t Loaded = 0;
    SSceneDeferred Deferred[SCENE_DEFERRED_CAPACITY] = {};
    uint32_t DeferredCount = 0;
};

// A new empty scene at the head of the world's scene list, with a library in
// a slot of the world; null when all 256 slots are used.
SScene* CreateScene(CWorld* world);
// Reads a scene file held in the message's data (else the pending load's)
// into the scene: body, proxies, map, textures. True when the header was
// valid; a bad file stops the program with its box.
bool ProcessSceneFile(VMRKERNEL::SEntityMessage* message, SScene* scene, SPendingLoad* pending);
// Once per scene: each proxy's name hash becomes the scene model with that
// root name hash (null when none).
void ResolveSceneProxies(SScene* scene);
// Words 0-7, then 8-13, into host order.
void SwapSceneMapHeader(SSceneMapHeader* header, uint8_t littleEndian);
// Queues the models of the scene's cells near the view; mask is the draw
// mask of the build.
void SubmitSceneCells(CRenderView& view, SScene& scene, uint32_t mask);
// The scene whose library holds the model's library slot, or null.
SScene* FindSceneOfModel(const SModel* model, const CWorld* world);
// Unlinks the scene and frees it: proxies, its library and the library's
// slot in the world, its two buffers and its map arrays.
void DestroyScene(SScene* scene);

} // namespace VELMOR
