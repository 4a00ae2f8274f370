#include "engine/kernel/Kernel.h"

#include "engine/kernel/HashName.h"

#include <cstring>

namespace VMRKERNEL
{

CKernel::CKernel() = default;

CKernel::~CKernel()
{
    // The maps' arrays only: the entities are ended by RemoveAllEntities first.
    Entities.Clear();
    PathMap.Clear();
}

bool CKernel::LoadFile(const char*, void**, uint32_t*)
{
    return false;
}

void CKernel::ReleaseBuffer(void* buffer)
{
    delete[] static_cast<uint8_t*>(buffer);
}

bool CKernel::SetPath(const char* name, const char* value)
{
    if (!value)
        value = "";
    const uint32_t key = HashName(name);
    // A name already set keeps its first value and spends no pool space.
    if (PathMap.Contains(key))
        return false;
    const size_t length = std::strlen(value);
    if (length + PathPoolUsed > PATH_POOL_SIZE - 1)
        return false;
    char* copy = PathPool + PathPoolUsed;
    std::memcpy(copy, value, length + 1);
    PathMap.Insert(key, copy);
    PathPoolUsed += static_cast<uint32_t>(length + 1);
    return true;
}

const char* CKernel::GetPath(const char* name) const
{
    return static_cast<const char*>(PathMap.Find(HashName(name)));
}

} // namespace VMRKERNEL

namespace
{
VMRKERNEL::CKernel* s_Kernel = nullptr;
}

VMRKERNEL::CKernel* GetKernel()
{
    if (!s_Kernel)
        s_Kernel = new VMRKERNEL::CKernelPC();
    return s_Kernel;
}

void DeleteKernel()
{
    delete s_Kernel;
    s_Kernel = nullptr;
}
