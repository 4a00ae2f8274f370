/*
 * Hands each file read to the loader that waits for it. The message's file is matched against the
 * world's table of pending loads, and the slot's kind picks the animation, model, scene or texture
 * code. The result then goes to the load's request, if it has one, before the slot is freed,
 * because the slot is where the result is kept.
 */
#include "engine/kernel/Entity.h"
#include "engine/kernel/FileSystem.h"
#include "engine/world/AnimationFile.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/SceneFile.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

namespace VELMOR
{

bool CWorld::OnMessage(VMRKERNEL::SEntityMessage* message)
{
    if (!message || message->Kind != VMRKERNEL::SEntityMessage::KIND_FILE_READ || !PendingLoads)
        return true;
    SPendingLoad* load = nullptr;
    // Free slots are skipped, so a file value left in one cannot match.
    for (uint32_t i = 0; i < PENDING_LOAD_COUNT && !load; ++i)
        if (PendingLoads[i].Kind != PENDING_FREE && PendingLoads[i].File == message->OpenFile)
            load = &PendingLoads[i];
    if (!load)
        return true;
    // The message lives in the open-file record, which goes with the file.
    VMRKERNEL::SEntityMessage copy = *message;
    // Only a texture load can clear this; its slot then stays pending for the next read.
    bool complete = true;
    switch (load->Kind)
    {
    case PENDING_ANIMATION:
        ProcessAnimationFile(&copy, this, load);
        break;
    case PENDING_MODEL:
        ProcessModelFile(load, this, &copy, 1);
        break;
    case PENDING_SCENE:
        // A load without a scene skips the parsing, but its file is still closed and its slot
        // freed.
        if (load->Scene)
            ProcessSceneFile(&copy, static_cast<SScene*>(load->Scene), load);
        break;
    case PENDING_TEXTURE_PACK:
    case PENDING_TEXTURE_LIST:
        complete = ContinueTextureLoad(this, load, &copy);
        break;
    default:
        break;
    }
    if (SModelLoadRequest* request = load->Request)
    {
        request->Result = load->Result;
        if (!request->Hold)
            request->Instance = static_cast<SModel*>(load->Result);
    }
    if (complete)
    {
        // A texture list's reads close their own files.
        if (load->Kind == PENDING_MODEL || load->Kind == PENDING_SCENE || load->Kind == PENDING_ANIMATION)
            GetFileSystem()->Close(copy.File);
        FreePendingLoad(load, this);
    }
    return true;
}

bool WorldReadCallback(CWorld* world, VMRKERNEL::SEntityMessage* message)
{
    // OnMessage returns true on every path, so false here means a null world.
    return world && world->OnMessage(message);
}

} // namespace VELMOR
