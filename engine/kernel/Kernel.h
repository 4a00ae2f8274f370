#pragma once
#include <cstdint>

#include "engine/kernel/SortedMap.h"

namespace VMRKERNEL
{

class CEntity;

// The platform-neutral kernel: settings, entity map, named paths, random
// numbers, log. One kernel per process, reached through GetKernel().
class CKernel
{
public:
    CKernel();
    virtual ~CKernel();
    CKernel(const CKernel&) = delete;
    CKernel& operator=(const CKernel&) = delete;

    // Whole-file loading; the base kernel cannot open files.
    virtual bool LoadFile(const char* path, void** outBuffer, uint32_t* outLength);
    virtual void ReleaseBuffer(void* buffer);

    // Named paths: the first value of a name stays; false when the pool is full.
    virtual bool SetPath(const char* name, const char* value);
    virtual const char* GetPath(const char* name) const;

    static constexpr uint32_t PATH_POOL_SIZE = 2048;

    // Fields other subsystems read and write directly.
    CSortedMap Entities;     // entity key -> CEntity*, owned by the kernel
    bool EntityMode = false;
    bool GamePaused = false;
    float FixedStep = 1.0f / 60.0f; // seconds per update step
    uint32_t StepIndex = 0;         // 0 in a frame's first fixed step, 1 in the second
    uint32_t SubSteps = 1;

protected:
    CSortedMap PathMap;                 // HashName(name) -> pointer into PathPool
    char PathPool[PATH_POOL_SIZE] = {};
    uint32_t PathPoolUsed = 0;
};

// The Linux kernel (window, timing, renderer start-up, data-file loading).
class CKernelPC : public CKernel
{
public:
    CKernelPC();
    ~CKernelPC() override;

    bool LoadFile(const char* path, void** outBuffer, uint32_t* outLength) override;
};

// XOR of a trailer's check word and four key words that marks an enciphered
// data file. Whatever writes data files uses the same value.
constexpr uint32_t DATA_TRAILER_CHECK = 0x5A4F5256u;
constexpr uint32_t DATA_TRAILER_SIZE = 24;

// Deciphers one 8-byte TEA block in place (two little-endian words).
void TeaDecipherBlock(uint8_t* block, const uint32_t key[4]);

} // namespace VMRKERNEL

VMRKERNEL::CKernel* GetKernel();
// Deletes the kernel made by GetKernel; the next GetKernel makes a new one.
void DeleteKernel();
