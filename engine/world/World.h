#pragma once
#include <cstdint>
#include <mutex>

#include "engine/kernel/Entity.h"
#include "engine/world/HandlePool.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/ModelLibrary.h"

class CSortedMap;

namespace VELMOR
{

class CBufferManager;
class CCrowdManager;
class CGridCellCache;
class CInterfaceManager;
class CParticleManager;
class CRender;
class CResourceLibrary;
class CSkidMarks;
class CStripEffectManager;
class CWorldViewEffects;
class IViewListEffects;
struct SEngineRoot;
struct SGridLayer;
struct SModel;
struct SPvsMap;
struct SScene;
struct STexturePack;

constexpr uint32_t MODEL_VERTEX_BUFFER_BYTES = 0x2000000;
constexpr uint32_t MODEL_INDEX_BUFFER_BYTES = 0x500000;
constexpr uint32_t READ_SCRATCH_BYTES = 0x10000;
constexpr uint32_t TEXTURE_LIST_SLOTS = 128;
constexpr uint32_t TEXTURE_PACK_SLOTS = 64;
constexpr uint32_t TEXTURE_FOLDER_SLOTS = 16;
constexpr uint32_t SPECIAL_MODEL_SLOTS = 16;
constexpr uint32_t GRID_LAYER_SLOTS = 8;

// Everything loaded for drawing. Not an entry of the kernel's entity list:
// the kernel prepares its frame through the engine root.
class CWorld final : public VMRKERNEL::CEntity
{
public:
    CWorld();
    // Frees what it holds in its fixed order (see World.cpp).
    ~CWorld() override;
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;

    // Completion of an asynchronous file read.
    bool OnMessage(VMRKERNEL::SEntityMessage* message) override;
    const char* GetClassName() override;

    SEngineRoot* Root = nullptr;     // set by GetWorld
    CRender* Renderer = nullptr;     // set by GetWorld
    SPvsMap* VisibilityMaps[2] = {}; // never filled by the program; freed with the world
    float BoundsMin[3] = {1e6f, 1e6f, 1e6f};
    float BoundsMax[3] = {-1e6f, -1e6f, -1e6f};
    SScene* SceneList = nullptr;                   // doubly linked
    CInterfaceManager* InterfaceManager = nullptr; // made on first use
    CHandlePool AnimationPool;                     // keyed by name hash, key map made on first use
    CResourceLibrary* Library = nullptr;           // made with the world
    CBufferManager* ModelVertexBuffer = nullptr;   // made by the first model, sprite or strip
    CBufferManager* DynamicVertexBuffers[2] = {};
    CBufferManager* ModelIndexBuffer = nullptr; // made with the model vertex buffer
    uint8_t LittleEndian = 1;                   // the file being read is "LEND"
    CSkidMarks* SkidMarks = nullptr;
    CParticleManager* Particles = nullptr; // through GetParticleManager, under ParticlesLock
    std::mutex ParticlesLock;              // a loader thread and the main thread both make it
    CCrowdManager* Crowd = nullptr;
    CStripEffectManager* StripEffects = nullptr;
    SModelLibrary* Libraries[MODEL_LIBRARY_COUNT] = {};
    uint8_t* ReadScratch = nullptr;             // READ_SCRATCH_BYTES
    SPendingLoad* PendingLoads = nullptr;       // PENDING_LOAD_COUNT, zeroed
    SModelLoadRequest** TextureLists = nullptr; // TEXTURE_LIST_SLOTS
    STexturePack* TexturePacks[TEXTURE_PACK_SLOTS] = {};
    char* TextureFolders[TEXTURE_FOLDER_SLOTS] = {};
    SModel* SpecialModels[SPECIAL_MODEL_SLOTS] = {};
    CHandlePool GridLayerInstances; // initial capacity 16
    CGridCellCache* GridCellCache = nullptr;
    uint32_t GridBytesInUse = 0;
    SGridLayer* GridLayers[GRID_LAYER_SLOTS] = {};
    uint32_t GridLayerCount = 0;
    // The cells the views want this frame, level << 24 | cell index
    // (GRID_VISIBLE_CAPACITY, made on first use): the first GridVisibleCount
    // are drawn, GridLookAheadCount more lie ahead of a moving camera.
    uint32_t* GridVisibleCells = nullptr;
    uint32_t GridVisibleCount = 0;
    uint32_t GridLookAheadCount = 0;
    // Grid layers, crowd and strip effects in the views' lists: the world's
    // own unless a caller connects another (not owned then).
    IViewListEffects* ViewEffects = nullptr;
    CWorldViewEffects* OwnViewEffects = nullptr;
    CBufferManager* MeshVertexBuffer = nullptr;     // 16 MB of cell vertices
    CBufferManager* MeshIndexBuffer = nullptr;      // 512 KB of cell indices
    SMeshBufferRecord* MeshBufferRecords = nullptr; // MESH_BUFFER_RECORD_CAPACITY, in creation order
    uint32_t MeshBufferRecordCount = 0;
    SMeshBufferSlot MeshBufferSlots[MESH_BUFFER_SLOT_COUNT] = {};
    uint32_t MeshBufferSlotCount = 0;

private:
    void FreeModelLibraries();
    void ReturnBufferManager(CBufferManager*& manager);
};

// The completion of a loader's read: the world's OnMessage.
bool WorldReadCallback(CWorld* world, VMRKERNEL::SEntityMessage* message);

// The world's interface manager goes (its textures while the renderer is
// there); a later GetInterfaceManager makes a new one.
void FreeInterfaceManager(CWorld* world);

// The world's particle manager, made and bound to the renderer on first use.
// Safe against a loader thread asking at the same time: one is ever made.
CParticleManager* GetParticleManager(CWorld* world);
// Releases and deletes the manager; the next GetParticleManager makes a new one.
void FreeParticleManager(CWorld* world);

// The world's model vertex and index buffers, made on first use and linked
// to each other.
void EnsureModelBuffers(CWorld* world);

} // namespace VELMOR
