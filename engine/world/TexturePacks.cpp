/*
 * Loads a folder's textures into library records, from the folder's pack file where it has one and
 * otherwise from loose .dds files. LoadTexturePack sets up a pending load: an immediate one runs
 * to its end inside the call, an asynchronous one goes on through ContinueTextureLoad as the
 * message of each read arrives. A pack that finds a slot belongs to the world and serves later
 * loads too, while one that finds none belongs to the load that made it. CompleteTextureLists lets
 * waiting model requests go once their textures are settled.
 */
#include "engine/world/TexturePacks.h"

#include "engine/kernel/FileSystem.h"
#include "engine/kernel/HashName.h"
#include "engine/render/DdsLoader.h"
#include "engine/render/Render.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"
#include "platform/gfx/Resource.h"
#include "platform/os/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace VELMOR
{
namespace
{
// Either flag makes LoadTextureFile pass over the record, so a file once found unreadable is not
// tried again.
constexpr uint16_t TEXTURE_BUSY = TEXTURE_STATE_PENDING | TEXTURE_STATE_UNREADABLE;
constexpr uint32_t PATH_BYTES = 1100;

CRender* WorldRenderer(CWorld* world)
{
    if (!world->Renderer && world->Root)
        world->Renderer = GetRender(world->Root);
    return world->Renderer;
}

// Completions reach the world's OnMessage through its entity slot.
constexpr VMRFILESYSTEM::FileReadCallback WORLD_READ_CALLBACK = &VMRKERNEL::CEntity::OnMessage;

// The folders "pic" and "pic\" lead to the same path and so to the same pack key. An empty folder
// gives a path that begins with the backslash.
void PackPath(const char* folder, char (&out)[PATH_BYTES])
{
    const size_t length = std::strlen(folder);
    const bool separated = length && (folder[length - 1] == '\\' || folder[length - 1] == '/');
    std::snprintf(out, sizeof out, "%s%s%s", folder, separated ? "" : "\\", TEXTURE_PACK_FILE);
}

// Null stands for an entry with nothing to load: LoadTextureFile skips it and CompleteTextureLists
// counts it as settled.
STextureRecord* ListRecord(CWorld* world, uint16_t slot)
{
    if (IsPartTextureNone(slot) || !world->Library)
        return nullptr;
    return world->Library->Names.ItemAs<STextureRecord>(slot);
}

// Decides who frees a pack: FreeTexturePacks if the world keeps it, otherwise
// FreeUnkeptTexturePack on behalf of its load.
bool IsPackKept(const CWorld* world, const STexturePack* pack)
{
    return std::find(std::begin(world->TexturePacks), std::end(world->TexturePacks), pack) !=
           std::end(world->TexturePacks);
}

// Entries whose texture could not be created are passed over, so the search goes on to other packs
// and in the end to the loose file.
const STexturePackEntry* FindPackEntry(const STexturePack* pack, uint32_t id)
{
    for (uint32_t i = 0; i < pack->EntryCount; ++i)
        if (pack->Entries[i].Id == id && pack->Entries[i].Texture)
            return &pack->Entries[i];
    return nullptr;
}

// The entry of the first kept pack with a texture for the id; a pack that
// found no slot still serves the load that made it.
const STexturePackEntry* FindEntryForLoad(CWorld* world, const SPendingLoad* load, uint32_t id,
                                          uint32_t* packIndex)
{
    // The index is written for each pack looked at, so it has a meaning only when an entry is
    // returned.
    for (uint32_t i = 0; i < TEXTURE_PACK_SLOTS; ++i)
        if (const STexturePack* pack = world->TexturePacks[i])
        {
            *packIndex = i;
            if (const STexturePackEntry* e = FindPackEntry(pack, id))
                return e;
        }
    if (load->TexturePack && !IsPackKept(world, load->TexturePack))
    {
        *packIndex = TEXTURE_PACK_UNKEPT;
        return FindPackEntry(load->TexturePack, id);
    }
    return nullptr;
}

void BindPackedTexture(CWorld* world, STextureRecord* record, const STexturePackEntry* entry,
                       uint32_t packIndex)
{
    // The record holds a reference of its own: releasing the record must
    // leave the pack's texture to the pack and to the other records.
    entry->Texture->AddRef();
    record->Texture = entry->Texture;
    plat::gfx::SurfaceDesc desc;
    entry->Texture->GetLevelDesc(0, desc);
    // The top byte is kept; width goes to bits 12 to 23 and height to bits 0 to 11. A texture of
    // 256 by 128 gives 0x100080.
    record->SizeWord = (record->SizeWord & 0xFF000000u) | (desc.Width & 0xFFF) << 12 | (desc.Height & 0xFFF);
    record->StateFlags |= TEXTURE_STATE_FROM_PACK;
    record->PackIndex = uint8_t(packIndex);
    if (entry->HasColour && world->Library)
        BindLibraryTexture(world->Library, entry->Colour, record);
}

// Creates one entry's texture from its bytes. The renderer hands the
// average colour of the scratch record to the library; the entry keeps it
// and the table forgets the scratch record, which is gone after this call.
void CreateEntryTexture(CRender* render, CResourceLibrary* library, const uint8_t* bytes, uint32_t size,
                        STexturePackEntry& entry)
{
    SDdsInfo info;
    // The header is checked before the renderer sees the bytes. After either failure the entry
    // keeps its null texture, which FindPackEntry skips.
    if (ReadDdsHeader(bytes, size, info) != EDdsError::None)
    {
        plat::os::ShowMessageBox("Status", TEXTURE_PACK_ENTRY_FAILED, plat::os::MB_ICON_NONE);
        return;
    }
    STextureRecord scratch{};
    if (!render->LoadTexture("", &scratch, const_cast<uint8_t*>(bytes), size, nullptr, false, -1))
    {
        plat::os::ShowMessageBox("Status", TEXTURE_PACK_ENTRY_FAILED, plat::os::MB_ICON_NONE);
        return;
    }
    // The entry takes over the texture the scratch record received, and FreePack releases it
    // later.
    entry.Texture = scratch.Texture;
    entry.HasColour = TakeLibraryTextureColour(library, &scratch, &entry.Colour) ? 1 : 0;
}

void FreePack(STexturePack* pack, CRender* render)
{
    for (uint32_t i = 0; i < pack->EntryCount; ++i)
        if (pack->Entries[i].Texture && render)
        {
            // The renderer releases textures through a record, so a temporary one carries the
            // pack's texture. Records bound to the same texture hold references of their own and
            // keep it alive.
            STextureRecord holder{};
            holder.Texture = pack->Entries[i].Texture;
            render->ReleaseTexture(&holder);
        }
    delete[] pack->Entries;
    delete[] pack->Data;
    delete pack;
}

// The next texture of an asynchronous list: its file is read into a buffer
// of the pending load. False when there is no file (the record is marked
// missing) or the read could not start (ok is cleared).
bool StartTextureRead(CWorld* world, SPendingLoad* load, STextureRecord* record, uint32_t index, bool* ok)
{
    VMRFILESYSTEM::CFileSystem* fs = GetFileSystem();
    char path[PATH_BYTES];
    // For a record without a name, TextureFolder is itself the path of the file.
    if (record->Name)
        std::snprintf(path, sizeof path, "%s\\%s.dds", load->TextureFolder, record->Name);
    else
        std::snprintf(path, sizeof path, "%s", load->TextureFolder);
    uint32_t size = 0;
    if (fs->GetFileSize(path, &size) != VMRFILESYSTEM::FS_OK)
    {
        record->StateFlags |= TEXTURE_STATE_UNREADABLE;
        return false;
    }
    if (load->LowResolution)
    {
        const size_t length = std::strlen(path);
        // "wall.dds" becomes "wall_lRes.dds", five characters longer, hence the length test. If
        // that file is absent or empty, the full one is read.
        if (length >= 4 && strcasecmp(path + length - 4, ".dds") == 0 && length + 5 < sizeof path)
        {
            char low[PATH_BYTES];
            std::snprintf(low, sizeof low, "%.*s_lRes.dds", int(length - 4), path);
            uint32_t lowSize = 0;
            // The buffer is sized by the file that is read.
            if (fs->GetFileSize(low, &lowSize) == VMRFILESYSTEM::FS_OK && lowSize)
            {
                std::memcpy(path, low, sizeof low);
                size = lowSize;
            }
        }
    }
    int32_t handle = 0;
    // Rounded up to a multiple of 16, so 100 bytes get a buffer of 112. The read still asks for
    // the file's own size.
    uint8_t* buffer = new uint8_t[(size + 15) / 16 * 16]();
    if (fs->Open(0, path, &handle, true) != VMRFILESYSTEM::FS_OK ||
        fs->Read(handle, buffer, size, 0, WORLD_READ_CALLBACK, world, &load->File) != VMRFILESYSTEM::FS_OK)
    {
        if (handle > 0)
            fs->Close(handle);
        delete[] buffer;
        record->StateFlags |= TEXTURE_STATE_UNREADABLE;
        *ok = false;
        return false;
    }
    // Reached once the read has been accepted. LoadTextureFile picks up TextureInFlight and Data
    // when the message arrives, and NextTexture already points past this entry: reading entry 2
    // leaves 3, where the walk resumes.
    record->StateFlags |= TEXTURE_STATE_PENDING;
    load->TextureInFlight = record;
    if (load->OwnsData)
        delete[] load->Data;
    load->Data = buffer;
    load->DataBytes = size;
    load->OwnsData = 1;
    load->NextTexture = uint16_t(index + 1);
    return true;
}

// The bytes an asynchronous read delivered, taken before its file closes.
uint32_t DeliveredBytes(const VMRKERNEL::SEntityMessage* message, uint32_t capacity)
{
    // The file's position after the read tells how many bytes came; without an open file the full
    // capacity is assumed. The cap keeps the count within the buffer.
    const uint32_t read = message->OpenFile ? message->OpenFile->Position : capacity;
    return std::min(read, capacity);
}
} // namespace

// Returns the slot of a folder already listed, ignoring case. A new one takes the highest free
// slot, as a copy of the caller's string; -1 means that the table is full.
int32_t AddTextureFolder(CWorld* world, const char* folder)
{
    if (!world || !folder)
        return -1;
    for (uint32_t i = 0; i < TEXTURE_FOLDER_SLOTS; ++i)
        if (world->TextureFolders[i] && strcasecmp(world->TextureFolders[i], folder) == 0)
            return int32_t(i);
    for (uint32_t i = TEXTURE_FOLDER_SLOTS; i-- > 0;)
        if (!world->TextureFolders[i])
        {
            const size_t length = std::strlen(folder);
            world->TextureFolders[i] = new char[length + 1];
            std::memcpy(world->TextureFolders[i], folder, length + 1);
            return int32_t(i);
        }
    return -1;
}

const char* GetTextureFolder(const CWorld* world, uint32_t folderIndex)
{
    return world && folderIndex < TEXTURE_FOLDER_SLOTS ? world->TextureFolders[folderIndex] : nullptr;
}

// The texture is lent: no reference is added, so a caller that keeps it must take one, as
// BindPackedTexture does. The index is meaningful only when a texture is returned.
plat::gfx::Texture* FindPackedTexture(CWorld* world, uint32_t id, uint32_t* packIndex)
{
    for (uint32_t i = 0; i < TEXTURE_PACK_SLOTS; ++i)
        if (const STexturePack* pack = world->TexturePacks[i])
        {
            if (packIndex)
                *packIndex = i;
            if (const STexturePackEntry* e = FindPackEntry(pack, id))
                return e->Texture;
        }
    return nullptr;
}

// After a successful asynchronous start the file stays open for ParseTexturePack to close when the
// message arrives; otherwise an opened file is closed here. The read writes into pack->Data, so
// that buffer must stay in place until then.
int32_t ReadTexturePackFile(STexturePack* pack, CWorld* world, const char* path, SPendingLoad* load,
                            uint8_t asynchronous)
{
    VMRFILESYSTEM::CFileSystem* fs = GetFileSystem();
    uint32_t size = 0;
    int32_t handle = 0;
    if (fs->GetFileSize(path, &size) != VMRFILESYSTEM::FS_OK ||
        fs->Open(0, path, &handle, asynchronous != 0) != VMRFILESYSTEM::FS_OK)
        return TEXTURE_PACK_READ_FAILED;
    delete[] pack->Data;
    pack->Data = new uint8_t[size ? size : 1]();
    pack->DataBytes = size;
    const int32_t read = fs->Read(handle, pack->Data, size, 0, asynchronous ? WORLD_READ_CALLBACK : nullptr,
                                  asynchronous ? world : nullptr, asynchronous ? &load->File : nullptr);
    if (!asynchronous || read != VMRFILESYSTEM::FS_OK)
        fs->Close(handle);
    return read == VMRFILESYSTEM::FS_OK ? 0 : TEXTURE_PACK_READ_FAILED;
}

// A null message means an immediate read has already filled the data and closed the file. The
// result is true even when the data is not a pack: no entries are made from it, and the list falls
// back on the loose files. The raw bytes are dropped at the end, since the textures have been
// created from them.
bool ParseTexturePack(VMRKERNEL::SEntityMessage* message, STexturePack* pack, bool* ok, CWorld* world)
{
    if (ok)
        *ok = true;
    uint32_t bytes = pack->DataBytes;
    if (message)
    {
        bytes = DeliveredBytes(message, pack->DataBytes);
        GetFileSystem()->Close(message->File);
    }
    const uint8_t* data = pack->Data;
    if (data && bytes >= TEXTURE_PACK_HEADER_BYTES && LoadWord32(data) == TEXTURE_PACK_MAGIC)
    {
        pack->HeaderCount = LoadWord32(data + 4);
        // The array holds the entries that lie whole inside the data, never
        // more than the header counts.
        uint32_t fit = 0;
        // This pass only counts. Positions are 64-bit so that a huge size word cannot wrap round
        // to a small offset. If the header promises 5 entries and the third runs past the data,
        // fit ends at 2.
        for (uint64_t at = TEXTURE_PACK_HEADER_BYTES;
             fit < pack->HeaderCount && at + TEXTURE_PACK_ENTRY_HEADER_BYTES <= bytes; ++fit)
        {
            const uint64_t end = at + TEXTURE_PACK_ENTRY_HEADER_BYTES + LoadWord32(data + at);
            if (end > bytes)
                break;
            at = end;
        }
        delete[] pack->Entries;
        pack->Entries = new STexturePackEntry[fit ? fit : 1]();
        pack->EntryCount = fit;
        CRender* render = world ? WorldRenderer(world) : nullptr;
        CResourceLibrary* library = world ? world->Library : nullptr;
        // A 32-bit offset is enough here, because the first pass showed that these entries end
        // inside the data.
        uint32_t at = TEXTURE_PACK_HEADER_BYTES;
        for (uint32_t i = 0; i < fit; ++i)
        {
            const uint32_t size = LoadWord32(data + at);
            STexturePackEntry& entry = pack->Entries[i];
            entry.Id = LoadWord32(data + at + 4);
            if (render)
                CreateEntryTexture(render, library, data + at + TEXTURE_PACK_ENTRY_HEADER_BYTES, size, entry);
            at += TEXTURE_PACK_ENTRY_HEADER_BYTES + size;
        }
    }
    delete[] pack->Data;
    pack->Data = nullptr;
    return true;
}

// Finishes the texture whose read the message reports, if there is one, then walks on from
// NextTexture. True means the list is through. False means a read is in flight or, with ok
// cleared, that one could not be started.
bool LoadTextureFile(VMRKERNEL::SEntityMessage* message, bool* ok, CWorld* world, SPendingLoad* load)
{
    *ok = true;
    CRender* render = WorldRenderer(world);
    if (message && load->TextureInFlight)
    {
        STextureRecord* record = load->TextureInFlight;
        const uint32_t bytes = DeliveredBytes(message, load->DataBytes);
        GetFileSystem()->Close(message->File);
        load->File = nullptr;
        record->StateFlags &= uint16_t(~TEXTURE_STATE_PENDING);
        if (render)
            render->LoadTexture(load->TextureFolder, record, load->Data, bytes, nullptr, false, -1);
        if (load->OwnsData)
            delete[] load->Data;
        load->Data = nullptr;
        load->OwnsData = 0;
    }
    load->TextureInFlight = nullptr;
    const bool asynchronous = (load->Flags & PENDING_TEXTURES_ASYNC) != 0;
    for (uint32_t i = load->NextTexture; i < load->TextureCount; ++i)
    {
        STextureRecord* record = ListRecord(world, load->Textures[i]);
        if (!record)
            continue;
        record->FolderIndex = load->FolderIndex;
        if (record->Texture || (record->StateFlags & TEXTURE_BUSY))
            continue;
        // The load's own pack only switches this search on. FindEntryForLoad goes through all the
        // kept packs first, so a texture may come from the pack of another folder.
        if (load->TexturePack)
        {
            uint32_t packIndex = 0;
            if (const STexturePackEntry* entry = FindEntryForLoad(world, load, record->Id, &packIndex))
            {
                BindPackedTexture(world, record, entry, packIndex);
                continue;
            }
        }
        if (!asynchronous)
        {
            if (render)
                render->LoadTexture(load->TextureFolder, record, nullptr, 0, nullptr, false, -1);
            continue;
        }
        // Starting a read ends the walk until its message comes. For a file that does not exist
        // the call returns false with ok still true, and the loop moves on to the next entry.
        if (StartTextureRead(world, load, record, i, ok))
            break;
        if (!*ok)
            return false;
    }
    if (!load->TextureInFlight)
        load->NextTexture = load->TextureCount;
    // Runs after each step and not just at the end of the list, because a texture bound a moment
    // ago may be the last one a waiting model needs.
    CompleteTextureLists(world);
    if (load->TextureInFlight)
        return false;
    load->OwnsData = 0;
    return true;
}

// Returns true on every path, so the result says nothing about whether the textures came in; the
// records show that. The caller's list must outlive an immediate call, while an asynchronous one
// copies it.
bool LoadTexturePack(const uint16_t* list, CWorld* world, const char* folder, uint32_t count,
                     uint8_t lowResolution, uint8_t asynchronous)
{
    if (!world || !folder)
        return true;
    const uint32_t folderHash = HashName(folder);
    SPendingLoad* found = FindPendingLoadByPath(world, folderHash);
    const int32_t folderIndex = AddTextureFolder(world, folder);

    // An asynchronous request joins a pending load of the same folder. An immediate one never
    // does, because its textures have to be dealt with before the call returns.
    const bool joins = asynchronous && found &&
                       (found->Kind == PENDING_TEXTURE_LIST || found->Kind == PENDING_TEXTURE_PACK) &&
                       (found->Flags & PENDING_TEXTURES_ASYNC);
    SPendingLoad* load = joins ? found : AllocPendingLoad(world);
    if (!joins)
    {
        load->Kind = PENDING_TEXTURE_LIST;
        load->TextureCount = uint16_t(count);
        load->NextTexture = 0;
        std::snprintf(load->TextureFolder, sizeof load->TextureFolder, "%s", folder);
        // When the folder table is full, the -1 is stored as 255.
        load->FolderIndex = uint8_t(folderIndex);
        load->Data = nullptr;
        load->DataBytes = 0;
        load->OwnsData = 0;
        load->Flags = 0;
        load->PathHash = folderHash;
        load->TexturePack = nullptr;
        load->TextureInFlight = nullptr;
        // A free record may still name a request it once served.
        if (load->Request && load->Request->Pending == load)
            load->Request->Pending = nullptr;
        load->Request = nullptr;
        // An immediate load works on the caller's list.
        load->Textures = const_cast<uint16_t*>(list);
    }
    if (asynchronous)
    {
        // What the pending list still has to do, then the new entries, from 0.
        const uint32_t left = joins ? load->TextureCount - load->NextTexture : 0;
        // The entries go through a vector because the old list may be the inline array about to be
        // overwritten, or heap memory freed just below. With 5 entries, NextTexture at 3 and 2 new
        // ones, the merged list has 2 + 2 = 4. The texture being read, entry 2, is not lost:
        // TextureInFlight still names it.
        std::vector<uint16_t> merged(load->Textures + (joins ? load->NextTexture : 0),
                                     load->Textures + (joins ? load->NextTexture : 0) + left);
        merged.insert(merged.end(), list, list + count);
        if (joins && load->Textures != load->InlineTextures)
            delete[] load->Textures;
        load->Textures =
            merged.size() <= PENDING_INLINE_TEXTURES ? load->InlineTextures : new uint16_t[merged.size()];
        std::copy(merged.begin(), merged.end(), load->Textures);
        load->TextureCount = uint16_t(merged.size());
        load->NextTexture = 0;
        load->Flags |= PENDING_TEXTURES_ASYNC;
    }
    // In a joined load the latest call's setting also governs the entries still waiting.
    load->LowResolution = lowResolution;

    char packPath[PATH_BYTES];
    PackPath(folder, packPath);
    if (!load->TexturePack)
    {
        const uint32_t key = HashName(packPath);
        // A pack kept from an earlier load is used again without touching the file.
        for (STexturePack* pack : world->TexturePacks)
            if (pack && pack->Key == key)
            {
                load->TexturePack = pack;
                break;
            }
        uint32_t size = 0;
        if (!load->TexturePack && GetFileSystem()->GetFileSize(packPath, &size) == VMRFILESYSTEM::FS_OK &&
            size > 0)
        {
            auto* pack = new STexturePack();
            pack->Key = key;
            load->TexturePack = pack;
            load->Kind = PENDING_TEXTURE_PACK;
            const int32_t read = ReadTexturePackFile(pack, world, packPath, load, asynchronous);
            // Past 64 packs the pack serves this load only and goes with it.
            for (STexturePack*& slot : world->TexturePacks)
                if (!slot)
                {
                    slot = pack;
                    break;
                }
            // A pack whose read failed keeps its slot with no entries, so later loads of the
            // folder find it by key and go to the loose files without trying it again. After a
            // good asynchronous start the function returns here, and the textures wait until
            // ContinueTextureLoad has parsed the pack.
            if (read != 0)
            {
                // Nothing was read: the list falls back on the loose files.
                delete[] pack->Data;
                pack->Data = nullptr;
                pack->DataBytes = 0;
                load->Kind = PENDING_TEXTURE_LIST;
            }
            else if (asynchronous)
                return true;
            else
            {
                bool parsed = true;
                ParseTexturePack(nullptr, pack, &parsed, world);
                load->Kind = PENDING_TEXTURE_LIST;
            }
        }
    }
    // A joined load is carried on by the message of the read it already waits for, so its list is
    // not walked here.
    if (!joins)
    {
        bool ok = true;
        const bool complete = LoadTextureFile(nullptr, &ok, world, load);
        // An immediate load lets go of the caller's list before its record is freed, since the
        // record does not own that memory. An asynchronous load with nothing in flight would get
        // no message to end it, so it is freed here as well.
        if (!asynchronous)
        {
            load->Textures = nullptr;
            FreePendingLoad(load, world);
        }
        else if (complete || !load->TextureInFlight)
            FreePendingLoad(load, world);
    }
    return true;
}

// Holds a model request back until the textures in its list are settled. The list is copied, so
// the caller may drop its own. If they are settled already, CompleteTextureLists lets the request
// go before this returns, and the index then names a slot that is free again. With -1 the request
// was not held.
int32_t AddTextureList(uint32_t count, SModelLoadRequest* request, CWorld* world, const uint16_t* list)
{
    if (!world || !request)
        return -1;
    for (uint32_t i = 0; i < TEXTURE_LIST_SLOTS; ++i)
    {
        if (world->TextureLists[i])
            continue;
        world->TextureLists[i] = request;
        request->Hold = 1;
        delete[] request->TextureList;
        request->TextureList = new uint16_t[count ? count : 1];
        if (count)
            std::memcpy(request->TextureList, list, count * sizeof(uint16_t));
        request->TextureCount = uint16_t(count);
        CompleteTextureLists(world);
        return int32_t(i);
    }
    return -1;
}

void CompleteTextureLists(CWorld* world)
{
    if (!world || !world->TextureLists)
        return;
    for (uint32_t i = 0; i < TEXTURE_LIST_SLOTS; ++i)
    {
        SModelLoadRequest* request = world->TextureLists[i];
        if (!request)
            continue;
        bool complete = true;
        for (uint32_t k = 0; k < request->TextureCount && complete; ++k)
        {
            const STextureRecord* record = ListRecord(world, request->TextureList[k]);
            // An unreadable texture counts as settled, or one absent file would hold the model
            // back for good.
            complete = !record || record->Texture || (record->StateFlags & TEXTURE_STATE_UNREADABLE);
        }
        if (!complete)
            continue;
        // Publishes the model that was waiting in Result, then frees the copied list and the slot.
        request->Instance = static_cast<SModel*>(request->Result);
        request->Hold = 0;
        delete[] request->TextureList;
        request->TextureList = nullptr;
        request->TextureCount = 0;
        world->TextureLists[i] = nullptr;
    }
}

// ModelFolder has to end in its separator, the form SplitModelPath produces: "models\tank\" gives
// "models\tank\pic".
void LoadModelFileTextures(CWorld* world, SPendingLoad* load, const uint16_t* list, uint8_t completion)
{
    if (!world || !load)
        return;
    char folder[PATH_BYTES];
    std::snprintf(folder, sizeof folder, "%spic", load->ModelFolder);
    AddTextureFolder(world, folder);
    LoadTexturePack(list, world, folder, load->TextureCount, load->LowResolution, completion);
    // Registered after the load has begun, so textures already bound from a kept pack count at
    // once. An immediate load needs no list, having tried each texture before it returned.
    if (completion && load->Request)
        AddTextureList(load->TextureCount, load->Request, world, list);
}

// Called with the message of a finished read. True means that no further read is in flight and the
// load is over; false means that another message will follow.
bool ContinueTextureLoad(CWorld* world, SPendingLoad* load, VMRKERNEL::SEntityMessage* message)
{
    bool ok = true;
    if (load->Kind == PENDING_TEXTURE_PACK)
    {
        // The pack came in: its entries first, then the list from the start.
        if (load->TexturePack)
            ParseTexturePack(message, load->TexturePack, &ok, world);
        load->File = nullptr;
        load->Kind = PENDING_TEXTURE_LIST;
        // The message belonged to the pack's read, so LoadTextureFile gets null; passing it on
        // would close the same file twice if a texture were in flight.
        return LoadTextureFile(nullptr, &ok, world, load) || !load->TextureInFlight;
    }
    // A read that could not start leaves nothing to wait for.
    return LoadTextureFile(message, &ok, world, load) || !load->TextureInFlight;
}

// Lets go of a load's pack, freeing it only if the world does not keep it. The pointer is cleared
// either way, so a second call does nothing.
void FreeUnkeptTexturePack(SPendingLoad* load, CWorld* world)
{
    if (!load || !load->TexturePack)
        return;
    if (!IsPackKept(world, load->TexturePack))
        FreePack(load->TexturePack, world->Renderer);
    load->TexturePack = nullptr;
}

void FreeTexturePacks(CWorld* world)
{
    for (STexturePack*& pack : world->TexturePacks)
    {
        if (!pack)
            continue;
        // Pending loads must forget the pack first. Its slot is about to be emptied, so
        // FreeUnkeptTexturePack would take a pointer left behind for an unkept pack and free it a
        // second time.
        for (uint32_t i = 0; i < PENDING_LOAD_COUNT && world->PendingLoads; ++i)
            if (world->PendingLoads[i].TexturePack == pack)
                world->PendingLoads[i].TexturePack = nullptr;
        FreePack(pack, world->Renderer);
        pack = nullptr;
    }
}

// Drops the last separator and the extension: "tex\water\foam.dds" gives the folder "tex\water"
// and the name "foam". Without a separator the folder is empty. Just the last dot counts, so
// "foam.a.dds" gives "foam.a".
void SplitTexturePath(const char* path, char* folder, size_t folderBytes, char* name, size_t nameBytes)
{
    const char* slash = std::strrchr(path, '\\');
    if (const char* forward = std::strrchr(path, '/'); forward && (!slash || forward > slash))
        slash = forward;
    const char* file = slash ? slash + 1 : path;
    std::snprintf(folder, folderBytes, "%.*s", slash ? int(slash - path) : 0, path);
    std::snprintf(name, nameBytes, "%s", file);
    if (char* dot = std::strrchr(name, '.'))
        *dot = 0;
}

// Unlike SplitTexturePath, keeps the separator at the end of the folder and accepts a colon as
// one: "models\tank.mdl" gives "models\" and "tank". The dot is looked for after the last
// separator, so one in a folder name does no harm.
void SplitModelPath(const char* path, char* folder, size_t folderBytes, char* name, size_t nameBytes)
{
    const char* file = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            file = p + 1;
    std::snprintf(folder, folderBytes, "%.*s", int(file - path), path);
    const char* dot = std::strrchr(file, '.');
    const size_t length = dot ? size_t(dot - file) : std::strlen(file);
    std::snprintf(name, nameBytes, "%.*s", int(length), file);
}

} // namespace VELMOR
