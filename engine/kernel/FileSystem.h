#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "engine/kernel/Entity.h"
#include "engine/kernel/Pack.h"
#include "engine/kernel/SortedMap.h"

// HashName over a path with 'A' to 'Z' taken as lower case and '/' as '\':
// paths that differ only in letter case or slash direction share a key.
uint32_t HashPathName(const char* path);

namespace VMRFILESYSTEM
{

// Status codes of every operation.
constexpr int32_t FS_OK = 1;
constexpr int32_t FS_BAD_ARGUMENT = -2; // empty or too long
constexpr int32_t FS_FAILURE = -3;      // no such file or handle, null argument, short read

constexpr uint32_t FS_PATH_MAX = 511; // characters of a path handed to Open or GetFileSize
constexpr uint32_t FS_ROOT_MAX = 511;
constexpr uint32_t FS_VOLUME_MAX = 8;

// Called when an asynchronous read has completed: a member function of the
// owner, which the file system calls with the handle's message.
using FileReadCallback = bool (VMRKERNEL::CEntity::*)(VMRKERNEL::SEntityMessage* message);

// One open handle.
struct SOpenFile
{
    SFileNode* Entry = nullptr;  // pack entry; null for a loose file
    uint8_t* Data = nullptr;     // compressed pack entries: the unpacked data
    std::FILE* Stream = nullptr; // loose files only
    uint32_t Size = 0;           // loose files: the size when opened (0 when it could not be determined)
    uint32_t Position = 0;       // running read position: bytes read so far
    bool Async = false;
    bool Finished = false; // the running position reached the size
    FileReadCallback Callback = nullptr;
    VMRKERNEL::CEntity* Owner = nullptr;
    VMRKERNEL::SEntityMessage Message; // passed to the call-back; kind 4 once delivered
    SPack* Pack = nullptr;             // uncompressed pack entries: the archive they are read from
    uint64_t DataStart = 0;            // uncompressed pack entries: where their data starts in the archive
};

// The engine's file interface. Handles are small positive numbers handed out
// in increasing order; completions of asynchronous reads are delivered by
// Poll on the thread that calls it.
class CFileSystem
{
public:
    CFileSystem();
    virtual ~CFileSystem();
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;

    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    // Delivers each finished asynchronous read once; returns the number of open files.
    virtual uint32_t Poll(uint32_t unused);
    virtual int32_t GetOpenFileSize(int32_t handle, uint32_t* outSize) = 0;
    virtual int32_t GetFileSize(const char* path, uint32_t* outSize) = 0;
    virtual int32_t Open(uint32_t reserved, const char* path, int32_t* outHandle, bool async) = 0;
    virtual void Close(int32_t handle) = 0;
    // Reads length bytes at (running position + position) and advances the
    // running position by what was read. FS_FAILURE when fewer bytes than
    // asked were there; the rest of the destination is then zeroed.
    virtual int32_t Read(int32_t handle, void* destination, uint32_t length, uint32_t position,
                         FileReadCallback callback, VMRKERNEL::CEntity* owner, SOpenFile** outRecord) = 0;
    virtual int32_t SetRoot(const char* root) = 0;
    virtual int32_t SetVolume(const char* volume) = 0;
    virtual void BuildTree(SFileNode* root, const uint8_t* index, uint32_t byteCount);
    virtual void MountPack(const char* path, uint32_t value) = 0;
    // The node of a path below the root in the mounted packs, or null.
    virtual SFileNode* FindEntry(const char* path, SPack** outPack);

    const char* GetRoot() const { return Root; }
    const char* GetVolume() const { return Volume; }

protected:
    CSortedMap Packs;     // HashPathName(pack path) -> SPack*
    CSortedMap OpenFiles; // handle -> SOpenFile*
    char Root[FS_ROOT_MAX + 1];
    char Volume[FS_VOLUME_MAX + 1];
    // Loader threads and the main thread take turns; the lock keeps the maps
    // whole should they ever overlap. Recursive: call-backs close handles.
    std::recursive_mutex Lock;
    int32_t NextHandle = 1;
};

// The implementation over stdio streams and the platform's path layer.
class CFileSystemPlatform : public CFileSystem
{
public:
    CFileSystemPlatform() = default;
    // Closes what is still open and releases the packs.
    ~CFileSystemPlatform() override;

    int32_t GetOpenFileSize(int32_t handle, uint32_t* outSize) override;
    int32_t GetFileSize(const char* path, uint32_t* outSize) override;
    int32_t Open(uint32_t reserved, const char* path, int32_t* outHandle, bool async) override;
    void Close(int32_t handle) override;
    int32_t Read(int32_t handle, void* destination, uint32_t length, uint32_t position,
                 FileReadCallback callback, VMRKERNEL::CEntity* owner, SOpenFile** outRecord) override;
    int32_t SetRoot(const char* root) override;
    int32_t SetVolume(const char* volume) override;
    void MountPack(const char* path, uint32_t value) override;

private:
    bool OpenPackEntry(SOpenFile& file, SFileNode* node, SPack* pack);
    bool OpenLooseFile(SOpenFile& file, const char* path);
    size_t ReadAt(SOpenFile& file, uint64_t at, uint8_t* destination, uint32_t length);
    int32_t AllocateHandle();
};

} // namespace VMRFILESYSTEM

// The one file system, created on first use.
VMRFILESYSTEM::CFileSystem* GetFileSystem();
// Deletes it at shutdown; the next GetFileSystem makes a new one.
void DeleteFileSystem();
