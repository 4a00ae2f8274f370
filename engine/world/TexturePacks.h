#pragma once
#include <cstdint>
#include <cstddef>

namespace plat::gfx
{
class Texture;
}

namespace VMRKERNEL
{
struct SEntityMessage;
}

namespace VELMOR
{

class CWorld;
struct SModelLoadRequest;
struct SPendingLoad;
struct STextureRecord;

constexpr uint32_t TEXTURE_PACK_MAGIC = 13449;
constexpr uint32_t TEXTURE_PACK_HEADER_BYTES = 8;
constexpr uint32_t TEXTURE_PACK_ENTRY_HEADER_BYTES = 8; // size S, texture id
constexpr const char* TEXTURE_PACK_FILE = "pic.xpr";
constexpr int32_t TEXTURE_PACK_READ_FAILED = int32_t(0x80004005);
constexpr const char* TEXTURE_PACK_ENTRY_FAILED = "D3DXCreateTextureFromFileInMemoryEx Failed!\n";
// The pack index of a record bound from a pack that has no slot of the world.
constexpr uint8_t TEXTURE_PACK_UNKEPT = 0xFF;
// Pending-load flag of an asynchronous texture list.
constexpr uint32_t PENDING_TEXTURES_ASYNC = 0x4;

// One texture of a pack. The colour is the one the renderer computed for the
// texture's first block; it goes to every record that takes the texture.
struct STexturePackEntry
{
    uint32_t Id = 0;                       // HashName of the upper-cased texture name
    plat::gfx::Texture* Texture = nullptr; // null when the entry's texture could not be made
    uint32_t Colour = 0;
    uint8_t HasColour = 0;
};

// The textures of one "pic.xpr", kept in one of the world's 64 pack slots.
struct STexturePack
{
    STexturePackEntry* Entries = nullptr; // as many as the data holds
    uint32_t EntryCount = 0;              // entries parsed (at most the header's count)
    uint32_t HeaderCount = 0;             // the file header's entry count
    uint32_t Key = 0;                     // HashName of the pack's path
    uint8_t* Data = nullptr;              // the file while it is being parsed
    uint32_t DataBytes = 0;               // its size as the file system gave it
};

constexpr uint32_t TEXTURE_PATH_BYTES = 260;

// Loads the listed textures (16-bit name-pool slots of the resource library)
// from the folder: its pack first, then the textures' own files. Returns true.
bool LoadTexturePack(const uint16_t* list, CWorld* world, const char* folder, uint32_t count,
                     uint8_t lowResolution, uint8_t asynchronous);
// Binds the pending list's textures from its next index on; true when the
// list is complete. ok is false when an asynchronous read could not start.
bool LoadTextureFile(VMRKERNEL::SEntityMessage* message, bool* ok, CWorld* world, SPendingLoad* load);
// The texture of the first pack, in slot order, with an entry of that id
// whose texture was made; null when none. The pack index is that of the
// last pack looked at.
plat::gfx::Texture* FindPackedTexture(CWorld* world, uint32_t id, uint32_t* packIndex);
// A texture path's folder (drive and directory without the trailing
// separator, '\\' or '/') and its file name without the extension.
void SplitTexturePath(const char* path, char* folder, size_t folderBytes, char* name, size_t nameBytes);
// A model file's drive and directory (keeping the last separator, '\\', '/'
// or ':'), which keys its library, and its file name without the extension.
void SplitModelPath(const char* path, char* folder, size_t folderBytes, char* name, size_t nameBytes);
// The slot holding the folder (compared without regard to case), else the
// last empty one of the 16 takes a copy; -1 when all are used.
int32_t AddTextureFolder(CWorld* world, const char* folder);
// The folder of a texture record's folder index, or null for an index that
// names no slot (a record loaded while all 16 were used holds 0xFF).
const char* GetTextureFolder(const CWorld* world, uint32_t folderIndex);
// Reads the whole pack file into the record's data (completing through the
// world when asynchronous). 0, or TEXTURE_PACK_READ_FAILED when the file is
// missing or cannot be opened or read.
int32_t ReadTexturePackFile(STexturePack* pack, CWorld* world, const char* path, SPendingLoad* load,
                            uint8_t asynchronous);
// Parses the data into the entry array and releases the data. With a
// message (a completed read) the file is closed first and the bytes read
// bound the data. The world's renderer makes the textures. Returns true.
bool ParseTexturePack(VMRKERNEL::SEntityMessage* message, STexturePack* pack, bool* ok, CWorld* world);
// Registers the request in the first empty of the 128 texture-list slots
// with a copy of the list, then completes what can be; the slot, or -1.
int32_t AddTextureList(uint32_t count, SModelLoadRequest* request, CWorld* world, const uint16_t* list);
// Publishes every registered request whose listed records all have a
// texture or are marked missing.
void CompleteTextureLists(CWorld* world);

// A model file's textures, once its body is read: the folder "%spic" of
// the load's model folder is registered and the list (the load's texture
// count of name-pool slots) loaded from it; on completion a request waits
// for them (AddTextureList).
void LoadModelFileTextures(CWorld* world, SPendingLoad* load, const uint16_t* list, uint8_t completion);

// A completed read of a texture list (kind 4) or of its pack (kind 5): the
// world's completion handler hands it here. True when the list is complete.
bool ContinueTextureLoad(CWorld* world, SPendingLoad* load, VMRKERNEL::SEntityMessage* message);
// A pack that no world slot keeps goes with its pending load.
void FreeUnkeptTexturePack(SPendingLoad* load, CWorld* world);
// At the world's end: every pack with its textures.
void FreeTexturePacks(CWorld* world);

} // namespace VELMOR
