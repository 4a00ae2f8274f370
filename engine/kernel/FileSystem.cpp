/*
 * Opens, reads and closes files by handle, looking in mounted pack archives first and on disk only
 * when no pack has the path. Mounting a pack turns its index into a tree of folders and files,
 * which FindEntry searches after removing the root from the path. Open then fills a record: a
 * compressed entry is unpacked whole into memory, an uncompressed one is read from the archive on
 * demand, a loose file from its own stream. Read fetches its bytes at once even on asynchronous
 * handles; only the call-back waits for Poll. A recursive lock guards the two maps during these
 * operations.
 */
#include "engine/kernel/FileSystem.h"

#include "engine/kernel/HashName.h"
#include "platform/os/Path.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

// Only ASCII letters and slashes are folded, before hashing: "Data/Cars.dat" is hashed as
// "data\cars.dat". Null gives 0.
uint32_t HashPathName(const char* path)
{
    if (!path)
        return 0;
    std::string folded(path);
    for (char& c : folded)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
    return HashName(folded.c_str());
}

namespace VMRFILESYSTEM
{
namespace
{

using Guard = std::lock_guard<std::recursive_mutex>;

// The largest output DEFLATE can give per stored byte (a 258-byte match in
// two bits), with room for headers: a larger unpacked size is a corrupt index.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

// Built byte by byte, so neither alignment nor the host's byte order matters: 01 02 00 00 gives
// 513.
uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

char UpperCase(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool SameChar(char a, char b)
{
    if (a == '/')
        a = '\\';
    if (b == '/')
        b = '\\';
    return UpperCase(a) == UpperCase(b);
}

// The first place where needle occurs in text, without regard to case or
// slash direction.
const char* FindNoCase(const char* text, const char* needle)
{
    const size_t n = std::strlen(needle);
    for (const char* t = text; *t; ++t)
    {
        size_t i = 0;
        while (i < n && t[i] && SameChar(t[i], needle[i]))
            ++i;
        if (i == n)
            return t;
    }
    // An empty needle gets here only when the text is empty too; otherwise the first pass of the
    // loop has matched it.
    return n == 0 ? text : nullptr;
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool FileStatus(std::FILE* f, struct stat& st)
{
    return ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
}

// Seeks before every read because all handles on a pack share its archive stream. A failed seek
// gives 0, which callers treat as a short read.
size_t ReadStreamAt(std::FILE* f, uint64_t at, uint8_t* destination, size_t length)
{
    if (!f || at > uint64_t(INT64_MAX) || ::fseeko(f, off_t(at), SEEK_SET) != 0)
        return 0;
    return std::fread(destination, 1, length, f);
}

// The largest index read whole: 2^22 records, far past any real pack.
constexpr uint64_t MAX_INDEX_SIZE = uint64_t(PACK_INDEX_RECORD_SIZE) << 22;

} // namespace

CFileSystem::CFileSystem()
{
    std::strcpy(Volume, "C:");
    std::strcpy(Root, ".");
}

// The derived destructor has already deleted what the maps point to, so nothing here may follow
// those pointers.
CFileSystem::~CFileSystem()
{
    Packs.Clear();
    OpenFiles.Clear();
}

uint32_t CFileSystem::Poll(uint32_t)
{
    Guard guard(Lock);
    uint32_t i = 0;
    while (i < OpenFiles.GetCount())
    {
        SOpenFile* file = OpenFiles.ValueAtAs<SOpenFile>(i);
        // Skips synchronous handles, files whose running position has not reached the end, and
        // files already delivered.
        if (!file->Async || !file->Finished ||
            file->Message.Kind == VMRKERNEL::SEntityMessage::KIND_FILE_READ)
        {
            ++i;
            continue;
        }
        // The kind doubles as the delivered mark. It must be set before the call: the scan
        // restarts afterwards and would otherwise deliver the same file again, and the call-back
        // may have closed the file, so the record cannot be touched after it.
        file->Message.Kind = VMRKERNEL::SEntityMessage::KIND_FILE_READ;
        file->Message.File = int32_t(OpenFiles.KeyAt(i));
        file->Message.OpenFile = file;
        if (file->Owner && file->Callback)
            (file->Owner->*file->Callback)(&file->Message);
        // The call-back may have closed or opened files: start over.
        i = 0;
    }
    return OpenFiles.GetCount();
}

void CFileSystem::BuildTree(SFileNode* root, const uint8_t* index, uint32_t byteCount)
{
    if (!root || !index)
        return;
    // The offset never passes byteCount, so the unsigned subtraction cannot wrap. A partial record
    // at the end is ignored.
    for (uint32_t at = 0; byteCount - at >= PACK_INDEX_RECORD_SIZE; at += PACK_INDEX_RECORD_SIZE)
    {
        const uint8_t* record = index + at;
        // The path field need not hold its terminating zero.
        char path[PACK_INDEX_PATH_SIZE + 1];
        std::memcpy(path, record + PACK_INDEX_PATH_OFFSET, PACK_INDEX_PATH_SIZE);
        path[PACK_INDEX_PATH_SIZE] = 0;
        // Splits after the last separator: "data\cars\a.bin" has nameStart 10, giving folder
        // "data\cars\" and name "a.bin".
        const size_t length = std::strlen(path);
        size_t nameStart = length;
        while (nameStart > 0 && !IsSeparator(path[nameStart - 1]))
            --nameStart;
        if (nameStart == length)
            continue; // no file name
        const std::string folderPath(path, nameStart);
        SFileNode* folder = root->AddPath(folderPath.c_str(), true);
        SFileNode* node = folder ? folder->AppendChild(path + nameStart, length - nameStart, false) : nullptr;
        if (!node)
            continue;
        node->StoredSize = ReadLE32(record);
        node->FlagsAndSize = ReadLE32(record + 4);
        node->Offset = ReadLE32(record + 8);
    }
}

SFileNode* CFileSystem::FindEntry(const char* path, SPack** outPack)
{
    Guard guard(Lock);
    if (!path || Packs.GetCount() == 0)
        return nullptr;
    // Whatever precedes the root is dropped with it. With root "C:\GAME", "c:/game/data/a.bin"
    // leaves "data/a.bin", once the separator after the root is skipped.
    const char* rest = FindNoCase(path, Root);
    if (!rest)
        return nullptr;
    rest += std::strlen(Root);
    if (IsSeparator(*rest))
        ++rest;
    const size_t length = std::strlen(rest);
    size_t nameStart = length;
    while (nameStart > 0 && !IsSeparator(rest[nameStart - 1]))
        --nameStart;
    if (nameStart == length)
        return nullptr;
    const std::string folderPath(rest, nameStart);
    // The first pack holding the path wins. Packs are tried by index in a map keyed by path hash,
    // so do not count on mount order.
    for (uint32_t i = 0; i < Packs.GetCount(); ++i)
    {
        SPack* pack = Packs.ValueAtAs<SPack>(i);
        SFileNode* folder = pack->Root.AddPath(folderPath.c_str(), false);
        SFileNode* node = folder ? folder->FindChild(rest + nameStart, length - nameStart, false) : nullptr;
        if (node)
        {
            if (outPack)
                *outPack = pack;
            return node;
        }
    }
    return nullptr;
}

CFileSystemPlatform::~CFileSystemPlatform()
{
    for (uint32_t i = 0; i < OpenFiles.GetCount(); ++i)
    {
        SOpenFile* file = OpenFiles.ValueAtAs<SOpenFile>(i);
        if (file->Stream)
            std::fclose(file->Stream);
        delete[] file->Data;
        delete file;
    }
    for (uint32_t i = 0; i < Packs.GetCount(); ++i)
    {
        SPack* pack = Packs.ValueAtAs<SPack>(i);
        if (pack->Archive)
            std::fclose(pack->Archive);
        // The root node is part of the pack itself; the nodes below it are released first, while
        // the pack still exists.
        DeleteChildren(&pack->Root);
        delete pack;
    }
}

int32_t CFileSystemPlatform::SetRoot(const char* root)
{
    if (!root)
        return FS_FAILURE;
    const size_t length = std::strlen(root);
    if (length == 0 || length > FS_ROOT_MAX)
        return FS_BAD_ARGUMENT;
    Guard guard(Lock);
    // Runs to i = length so that the terminating zero is copied too; the buffer has one character
    // more than FS_ROOT_MAX for it.
    for (size_t i = 0; i <= length; ++i)
        Root[i] = UpperCase(root[i]);
    // A root of "\" alone becomes empty, which FindNoCase matches at the start of any path.
    if (Root[length - 1] == '\\')
        Root[length - 1] = 0;
    return FS_OK;
}

int32_t CFileSystemPlatform::SetVolume(const char* volume)
{
    if (!volume)
        return FS_FAILURE;
    const size_t length = std::strlen(volume);
    if (length == 0 || length > FS_VOLUME_MAX)
        return FS_BAD_ARGUMENT;
    Guard guard(Lock);
    for (size_t i = 0; i <= length; ++i)
        Volume[i] = UpperCase(volume[i]);
    return FS_OK;
}

int32_t CFileSystemPlatform::AllocateHandle()
{
    // Positive handles in increasing order, so that Poll meets files in the
    // order they were opened; a wrap skips handles still in use.
    for (;;)
    {
        const int32_t handle = NextHandle;
        // Tested before adding, so the signed value never overflows; restarting at 1 keeps 0 and
        // negative numbers from being handles.
        NextHandle = NextHandle == INT32_MAX ? 1 : NextHandle + 1;
        if (!OpenFiles.Contains(uint32_t(handle)))
            return handle;
    }
}

// Leaves the record with either a place in the archive or an unpacked copy of the data. On failure
// it may be partly filled, and Open discards it.
bool CFileSystemPlatform::OpenPackEntry(SOpenFile& file, SFileNode* node, SPack* pack)
{
    if (!pack || !pack->Archive)
        return false;
    const uint32_t unpacked = node->GetUnpackedSize();
    // Added in 64 bits, since an offset near the 32-bit limit plus the stored size would wrap and
    // pass the test.
    if (uint64_t(node->Offset) + node->StoredSize > pack->ArchiveSize)
        return false;
    file.Entry = node;
    file.Size = unpacked;
    if (!node->IsCompressed())
    {
        // An uncompressed entry still begins with a local header, which must be skipped. With the
        // entry at 1000 and its data 40 bytes in, DataStart is 1040.
        uint8_t header[ZIP_LOCAL_HEADER_SIZE];
        uint32_t dataStart = 0;
        if (node->StoredSize < ZIP_LOCAL_HEADER_SIZE ||
            ReadStreamAt(pack->Archive, node->Offset, header, sizeof(header)) != sizeof(header) ||
            !LocateStoredData(header, node->StoredSize, unpacked, &dataStart))
            return false;
        file.Pack = pack;
        file.DataStart = uint64_t(node->Offset) + dataStart;
        return true;
    }
    // Limits the size claimed by the index before memory is taken for it: 100 stored bytes may
    // claim at most 104224.
    if (unpacked > uint64_t(node->StoredSize) * MAX_INFLATE_RATIO + 1024)
        return false;
    // With nothrow, a failed allocation gives null and so a failed open instead of an exception.
    std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[node->StoredSize ? node->StoredSize : 1]);
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[unpacked ? unpacked : 1]);
    if (!stored || !data)
        return false;
    if (ReadStreamAt(pack->Archive, node->Offset, stored.get(), node->StoredSize) != node->StoredSize ||
        !ReadPackEntry(stored.get(), node->StoredSize, data.get(), unpacked))
        return false;
    // The record owns the buffer from here on, and Close or the destructor deletes it. Until now
    // any failure freed both buffers by itself.
    file.Data = data.release();
    return true;
}

bool CFileSystemPlatform::OpenLooseFile(SOpenFile& file, const char* path)
{
    std::FILE* f = plat::os::OpenFile(path, "rb");
    if (!f)
        return false;
    struct stat st;
    if (!FileStatus(f, st))
    {
        std::fclose(f); // a folder opens on Linux but is no file
        return false;
    }
    file.Stream = f;
    // ReadAt does not consult the size for loose streams, so a file too large for this field can
    // still be read.
    file.Size = uint64_t(st.st_size) <= UINT32_MAX ? uint32_t(st.st_size) : 0;
    return true;
}

int32_t CFileSystemPlatform::Open(uint32_t, const char* path, int32_t* outHandle, bool async)
{
    if (!path || !outHandle)
        return FS_FAILURE;
    if (std::strlen(path) > FS_PATH_MAX)
        return FS_BAD_ARGUMENT;
    Guard guard(Lock);
    auto file = std::make_unique<SOpenFile>();
    SPack* pack = nullptr;
    // FindEntry takes the lock again, which works because the mutex is recursive.
    SFileNode* node = FindEntry(path, &pack);
    // A pack entry that cannot be unpacked is an error, not a reason to
    // fall back to a loose file of the same name.
    if (node ? !OpenPackEntry(*file, node, pack) : !OpenLooseFile(*file, path))
        return FS_FAILURE;
    file->Async = async;
    // The message gets its handle and record address while the record is still owned here; the
    // insertion then hands ownership to the map.
    const int32_t handle = AllocateHandle();
    file->Message.File = handle;
    file->Message.OpenFile = file.get();
    OpenFiles.Insert(uint32_t(handle), file.release());
    *outHandle = handle;
    return FS_OK;
}

// A handle that is not open is ignored. The entry and the pack are left alone, as they belong to
// the mounted pack and other handles may use them.
void CFileSystemPlatform::Close(int32_t handle)
{
    Guard guard(Lock);
    SOpenFile* file = OpenFiles.FindAs<SOpenFile>(uint32_t(handle));
    if (!file)
        return;
    OpenFiles.Remove(uint32_t(handle));
    if (file->Stream)
        std::fclose(file->Stream);
    delete[] file->Data;
    delete file;
}

int32_t CFileSystemPlatform::GetOpenFileSize(int32_t handle, uint32_t* outSize)
{
    Guard guard(Lock);
    const SOpenFile* file = OpenFiles.FindAs<SOpenFile>(uint32_t(handle));
    if (outSize)
        *outSize = file ? file->Size : 0;
    return file && outSize ? FS_OK : FS_FAILURE;
}

int32_t CFileSystemPlatform::GetFileSize(const char* path, uint32_t* outSize)
{
    if (outSize)
        *outSize = 0;
    if (!path || !outSize)
        return FS_FAILURE;
    if (std::strlen(path) > FS_PATH_MAX)
        return FS_BAD_ARGUMENT;
    Guard guard(Lock);
    // Same order as Open, packs before disk. The size comes from the index alone, so it does not
    // show that the entry can be unpacked.
    if (const SFileNode* node = FindEntry(path, nullptr))
    {
        *outSize = node->GetUnpackedSize();
        return FS_OK;
    }
    std::string host;
    struct stat st;
    if (!plat::os::ResolvePath(path, plat::os::PathOrigin::Program, host) || ::stat(host.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return FS_FAILURE;
    *outSize = uint64_t(st.st_size) <= UINT32_MAX ? uint32_t(st.st_size) : 0;
    return FS_OK;
}

size_t CFileSystemPlatform::ReadAt(SOpenFile& file, uint64_t at, uint8_t* destination, uint32_t length)
{
    if (file.Stream)
        return ReadStreamAt(file.Stream, at, destination, length);
    // Must come before the subtraction below, which would wrap. With size 100, a read of 20 at 90
    // is cut to 10.
    if (at >= file.Size)
        return 0;
    const size_t count = size_t(std::min<uint64_t>(length, file.Size - at));
    if (file.Data)
    {
        std::memcpy(destination, file.Data + at, count);
        return count;
    }
    return file.Pack ? ReadStreamAt(file.Pack->Archive, file.DataStart + at, destination, count) : 0;
}

int32_t CFileSystemPlatform::Read(int32_t handle, void* destination, uint32_t length, uint32_t position,
                                  FileReadCallback callback, VMRKERNEL::CEntity* owner, SOpenFile** outRecord)
{
    Guard guard(Lock);
    SOpenFile* file = OpenFiles.FindAs<SOpenFile>(uint32_t(handle));
    // A null destination is accepted for a zero-length read, which fetches nothing but can still
    // set the call-back.
    if (!file || (!destination && length))
        return FS_FAILURE;
    uint8_t* to = static_cast<uint8_t*>(destination);
    // The position argument is an offset from the running position and does not move it. At
    // running position 40, a read of 16 with offset 8 takes bytes 48 to 63 and leaves the running
    // position at 56.
    const size_t got = length ? ReadAt(*file, uint64_t(file->Position) + position, to, length) : 0;
    // What was not there reads as zeros, never as stale memory, and the
    // caller hears of it.
    if (got < length)
        std::memset(to + got, 0, length - got);
    if (file->Async)
    {
        file->Callback = callback;
        file->Owner = owner;
        file->Message.Data = destination;
        if (outRecord)
            *outRecord = file;
    }
    // The running position moves by what was asked, delivered or not, so a
    // piecewise reader stays on the layout it expects.
    file->Position = uint32_t(std::min<uint64_t>(uint64_t(file->Position) + length, UINT32_MAX));
    if (got < length)
        return FS_FAILURE;
    // This is what Poll waits for: with size 100, reads of 60 and then 40 finish on the second. A
    // short read has returned above without setting it.
    if (file->Position >= file->Size)
        file->Finished = true;
    return FS_OK;
}

void CFileSystemPlatform::MountPack(const char* path, uint32_t value)
{
    if (!path)
        return;
    const uint32_t key = HashPathName(path);
    const size_t length = std::strlen(path);
    Guard guard(Lock);
    // Paths differing only in case or slash direction share a key, so mounting the same pack again
    // does nothing.
    if (Packs.Contains(key) || length >= PACK_NAME_SIZE)
        return;
    SPack* pack = new SPack{};
    std::memcpy(pack->Path, path, length + 1);
    pack->Value = value;
    std::strcpy(pack->Root.Name, "root");
    pack->Root.IsFolder = true;
    // Registered before its files are opened: if that fails, the pack stays in the map with an
    // empty tree and no archive, and a later mount of the same path is ignored.
    Packs.Insert(key, pack);

    if (length < 3)
        return;
    // The index lies beside the archive, with the last three characters replaced: "cars.dat" gives
    // "cars.fs".
    const std::string indexPath = std::string(path, length - 3) + "fs";
    std::FILE* index = plat::os::OpenFile(indexPath, "rb");
    std::FILE* archive = plat::os::OpenFile(path, "rb");
    struct stat indexStatus;
    struct stat archiveStatus;
    // The order matters: each status is filled only once both streams are known to be open, and
    // the index size is checked before it decides an allocation.
    const bool ok = index && archive && FileStatus(index, indexStatus) &&
                    FileStatus(archive, archiveStatus) && uint64_t(indexStatus.st_size) <= MAX_INDEX_SIZE;
    if (!ok)
    {
        if (index)
            std::fclose(index);
        if (archive)
            std::fclose(archive);
        return;
    }
    std::vector<uint8_t> data(size_t(indexStatus.st_size));
    const size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), index);
    std::fclose(index);
    pack->IndexSize = uint32_t(got);
    // The archive stays open as long as the pack, since uncompressed entries are read from it
    // later; the destructor closes it.
    pack->Archive = archive;
    pack->ArchiveSize = uint64_t(archiveStatus.st_size);
    BuildTree(&pack->Root, data.data(), uint32_t(got));
}

} // namespace VMRFILESYSTEM

namespace
{
VMRFILESYSTEM::CFileSystem* s_FileSystem = nullptr;
}

VMRFILESYSTEM::CFileSystem* GetFileSystem()
{
    if (!s_FileSystem)
        s_FileSystem = new VMRFILESYSTEM::CFileSystemPlatform();
    return s_FileSystem;
}

void DeleteFileSystem()
{
    // Also closes every open handle, so pointers from GetFileSystem and open-file records must not
    // be used after this.
    delete s_FileSystem;
    s_FileSystem = nullptr;
}
