/*
 * Answers a completed-read message by closing its file through the file system; a null message or
 * another kind changes nothing and still returns true.
 */
#include "engine/world/PvsLoader.h"

#include "engine/kernel/FileSystem.h"

namespace VELMOR
{

CPvsLoader g_PvsLoader;

bool CPvsLoader::OnMessage(VMRKERNEL::SEntityMessage* message)
{
    if (message && message->Kind == VMRKERNEL::SEntityMessage::KIND_FILE_READ)
        if (VMRFILESYSTEM::CFileSystem* files = GetFileSystem())
            files->Close(message->File);
    return true;
}

const char* CPvsLoader::GetClassName()
{
    SetTypeIdFromName("CPvsLoader");
    return "CPvsLoader";
}

} // namespace VELMOR
