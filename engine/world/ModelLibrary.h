#pragma once
#include <cstdint>

#include "engine/world/HandlePool.h"

namespace VMRFILESYSTEM
{
struct SOpenFile;
}

namespace VELMOR
{

class CWorld;
struct SModel;
struct SPendingLoad;
struct STexturePack;
struct STextureRecord;

constexpr uint32_t MODEL_LIBRARY_COUNT = 256;
constexpr uint32_t PENDING_LOAD_COUNT = 128;
constexpr uint32_t STRIP_LIBRARY_KEY = 0x124D4A03;

// The models and instances of one model file (or of the sprites of a
// folder, or the strips).
struct SModelLibrary
{
    CHandlePool Pool; // models and instances; key map: root name hash -> model
    float BoundsMin[3] = {1e6f, 1e6f, 1e6f};
    float BoundsMax[3] = {-1e6f, -1e6f, -1e6f};
    uint16_t Slot = 0;  // own slot among the world's 256
    uint32_t Key = 0;   // HashName of the file path (or the fixed strip key)
    uint8_t Hidden = 0; // left out of the world-model walk (a scene's library: its cells file it)
};

// Owned by the caller, zeroed then filled.
struct SModelLoadRequest
{
    uint8_t Asynchronous = 0; // finish when the read completes
    uint8_t Share = 0;        // an asynchronous load of a pending file returns that load's result
    uint8_t Hold = 0;         // the completion fills only Result; Instance waits for the textures
    uint8_t Mark = 0;         // every model made for it gets bit 0 of word 0
    SPendingLoad* Pending = nullptr;
    SModel* Instance = nullptr;      // the result once complete
    void* Result = nullptr;          // the result as soon as the model is read
    uint16_t* TextureList = nullptr; // texture slots waited for
    uint16_t TextureCount = 0;
};

enum EPendingKind : uint16_t
{
    PENDING_FREE = 0,
    PENDING_MODEL = 1,
    PENDING_SCENE = 2,
    PENDING_ANIMATION = 3,
    PENDING_TEXTURE_LIST = 4,
    PENDING_TEXTURE_PACK = 5,
};

constexpr uint32_t PENDING_INLINE_HASHES = 8;
constexpr uint32_t PENDING_INLINE_TEXTURES = 32;
constexpr uint32_t PENDING_TEXT_BYTES = 260;

// One of the world's 128 file loads; free while its kind is 0.
struct SPendingLoad
{
    VMRFILESYSTEM::SOpenFile* File = nullptr; // the read's open-file record: completions find the load by it
    uint16_t Kind = PENDING_FREE;
    uint16_t OwnsData = 0; // 1: Data belongs to the record
    SModelLoadRequest* Request = nullptr;
    uint8_t NamesOnly = 0; // the read only lists the file's model names
    uint8_t LowResolution = 0;
    uint16_t TextureCount = 0;
    uint16_t NextTexture = 0;
    uint32_t Flags = 0; // 3 for a model load (bit 0: textures carry the folder), +12 async
    STexturePack* TexturePack = nullptr;
    void* Result = nullptr; // library model, scene or texture record
    void* Scene = nullptr;
    SModelLibrary* Library = nullptr;
    uint8_t* Data = nullptr;            // the file's bytes (new[]), rounded up to 16
    uint32_t DataBytes = 0;             // bytes of the file in Data
    char Path[PENDING_TEXT_BYTES] = {}; // the file, named by the reader's boxes
    uint32_t InlineHashes[PENDING_INLINE_HASHES] = {};
    uint32_t* WantedHashes = nullptr; // InlineHashes, or a new[] list for more than 8 names
    uint16_t InlineTextures[PENDING_INLINE_TEXTURES] = {};
    uint16_t* Textures = nullptr;              // InlineTextures, or a new[] list
    char ModelFolder[PENDING_TEXT_BYTES] = {}; // drive and directory of the file
    char ModelName[PENDING_TEXT_BYTES] = {};   // the first wanted model name
    uint32_t PathHash = 0;
    char TextureSet[PENDING_TEXT_BYTES] = {};
    uint8_t FolderIndex = 0;
    uint32_t* NameCount = nullptr; // count of wanted names (InlineNameCount, or the caller's)
    uint32_t InlineNameCount = 0;
    char** Names = nullptr;                      // wanted names, or the file's names in names-only mode
    uint32_t NameCapacity = 0;                   // entries of Names
    char TextureFolder[PENDING_TEXT_BYTES] = {}; // a texture list's folder
    STextureRecord* TextureInFlight = nullptr;   // a texture list's record whose file is being read
};

// The chain of a library model and its instances: header words 24 and 28
// hold pool slots of the library (NO_OFFSET for none).
SModel* GetChainNext(const SModelLibrary* library, const SModel* model);
SModel* GetChainPrev(const SModelLibrary* library, const SModel* model);
// Takes the model out of its chain, joining its neighbours; a shape block it
// owns passes to the neighbour that follows it (else the one before).
void UnchainModel(SModelLibrary* library, SModel* model);
// The library a model names by its library-slot byte, or null.
SModelLibrary* GetModelLibrary(const CWorld* world, const SModel* model);

// The first empty of the 256 library slots, filled with a new empty library
// knowing its slot; -1 when all are used.
int32_t AllocModelLibrary(CWorld* world);
// The first free pending load. None free: "Pending load overflow" box and
// the program stops. Makes sure g_FatalScratch exists.
SPendingLoad* AllocPendingLoad(CWorld* world);
// Frees the load (the record itself, or the one of the same kind and file):
// its kind becomes 0, the request forgets it, and the heap lists and owned
// data go.
void FreePendingLoad(SPendingLoad* load, CWorld* world);
// The first of the 128 pending loads whose path hash is the key, or null.
SPendingLoad* FindPendingLoadByPath(CWorld* world, uint32_t pathHash);

} // namespace VELMOR
