/*
 * Gets a model by file path and name, from a library already in memory when possible and from disk
 * otherwise. A request that can be answered at once ends the call early; otherwise a pending load
 * record carries the buffer, names and flags through the read. A synchronous call processes the
 * file, closes it and frees the record before returning, while an asynchronous one returns null
 * and leaves both to the completion.
 */
#include "engine/world/ModelLoad.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/FatalError.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/HashName.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeRig.h"
#include "engine/world/ProceduralModels.h"
#include "engine/world/World.h"

#include <cstdio>
#include <cstring>

namespace VELMOR
{

const char* const MODEL_FILE_CANNOT_OPEN = "Cannot open model File";

namespace
{

// The drive and directory of the path, separator kept.
void CopyModelFolder(char (&folder)[PENDING_TEXT_BYTES], const char* path)
{
    // "models\tree.x" gives "models\", and a path without any separator gives an empty folder.
    // Folders longer than 259 characters are cut to leave room for the terminator.
    size_t end = std::strlen(path);
    while (end > 0 && path[end - 1] != '\\' && path[end - 1] != '/' && path[end - 1] != ':')
        --end;
    if (end >= PENDING_TEXT_BYTES)
        end = PENDING_TEXT_BYTES - 1;
    std::memcpy(folder, path, end);
    folder[end] = 0;
}

// A found instance of the wanted model: its constraints are bound afresh to
// its own nodes, rigs prepared again.
void ReadyInstance(SModel* instance)
{
    // The instance began as a byte copy of its model, so old bindings are undone before new ones
    // are made.
    UnbindNodeConstraints(instance);
    if (instance->Flags & MODEL_RIG)
        PrepareModelNodes(instance);
    else
        BindNodeConstraints(instance);
}

} // namespace

SModel* LoadModel(const char* modelName, const char* textureSet, CWorld* world, const char* path,
                  SModelLoadRequest* request)
{
    EnsureFatalScratch();
    if (!world || !path)
        return nullptr;
    const uint32_t pathHash = HashName(path);
    SModel* answered = nullptr;
    if (AnswerLoadRequest(world, pathHash, request, &answered))
        return answered;
    SPendingLoad* pending = TakeRequestPendingLoad(world, request);
    // Kind 0 means free, so the record is marked before anything else can claim it.
    pending->Kind = PENDING_MODEL;
    const bool named = modelName && *modelName;
    pending->InlineNameCount = named ? 1 : 0;
    pending->NameCount = &pending->InlineNameCount;

    SModelLibrary* library = nullptr;
    // The loop runs on after a match but keeps the first: with matches in slots 3 and 9, slot 3
    // stays.
    for (SModelLibrary* l : world->Libraries)
        library = !library && l && l->Key == pathHash ? l : library;
    if (library && named)
    {
        if (SModel* model = FindModelInLibrary(library, HashName(modelName)))
        {
            // World, model and library are all non-null here, so an instance always comes back and
            // ReadyInstance can use it unchecked.
            SModel* instance = CreateModelInstance(world, model, library, textureSet);
            ReadyInstance(instance);
            if (request)
                request->Instance = instance;
            FreePendingLoad(pending, world);
            return instance;
        }
    }
    // A library that lacks the wanted name is kept, and the file is read again into it.
    if (!library)
        library = FindOrMakeModelLibrary(world, pathHash, path);

    VMRFILESYSTEM::CFileSystem* fs = GetFileSystem();
    const bool async = request && request->Asynchronous;
    uint32_t size = 0;
    int32_t handle = -1;
    // An empty file is treated like one that cannot be opened.
    if (fs->GetFileSize(path, &size) != VMRFILESYSTEM::FS_OK || size == 0 ||
        fs->Open(0, path, &handle, async) != VMRFILESYSTEM::FS_OK)
        FatalErrorWithPath(MODEL_FILE_CANNOT_OPEN, path);

    pending->OwnsData = 1;
    pending->Library = library;
    // Rounded up to 16 and zeroed: 100 bytes get a buffer of 112 with a zero tail, while DataBytes
    // stays 100.
    pending->Data = new uint8_t[(size + 15) / 16 * 16]();
    pending->DataBytes = size;
    pending->PathHash = pathHash;
    pending->Result = nullptr;
    pending->NamesOnly = 0;
    pending->Flags = 3 | (async ? 12u : 0u);
    std::snprintf(pending->Path, sizeof pending->Path, "%s", path);
    CopyModelFolder(pending->ModelFolder, path);
    std::snprintf(pending->ModelName, sizeof pending->ModelName, "%s", named ? modelName : "");
    // One name fits the inline list, so FreePendingLoad has no hash list to delete.
    pending->WantedHashes = pending->InlineHashes;
    pending->InlineHashes[0] = named ? HashName(modelName) : 0;

    // The read fills in pending->File, by which its completion finds this record.
    const int32_t read =
        fs->Read(handle, pending->Data, size, 0, &VMRKERNEL::CEntity::OnMessage, world, &pending->File);
    std::snprintf(pending->TextureSet, sizeof pending->TextureSet, "%s", textureSet ? textureSet : "");
    if (read != VMRFILESYSTEM::FS_OK)
    {
        fs->Close(handle);
        FatalErrorWithPath(MODEL_FILE_CANNOT_OPEN, path);
    }
    // The read may still be using the buffer and handle, so neither is released here.
    if (async)
        return nullptr;
    ProcessModelFile(pending, world, nullptr, 0);
    fs->Close(handle);
    // Without a name the file is still processed, but caller and request get null.
    SModel* result = named ? static_cast<SModel*>(pending->Result) : nullptr;
    if (request)
        request->Instance = result;
    FreePendingLoad(pending, world);
    return result;
}

} // namespace VELMOR
