/*
 * Keeps the user's named files in the store's Remote folder. Each call holds the state mutex
 * throughout, disk work included, and those that take a name turn it into a path with PathOf,
 * whose empty result means a stopped store or a refused name. A written file gathers in memory
 * under its stream handle, and the disk is touched only when Close passes the bytes to
 * SaveFileAtomically.
 */
#include "platform/store/RemoteStorage.h"

#include "platform/os/UserFolder.h"
#include "platform/store/StoreState.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace plat::store
{

using namespace detail;

namespace
{

// 104,857,600 bytes, which fits int32_t, so the cast in GetFileSize loses nothing. Write streams
// obey the same limit.
constexpr size_t REMOTE_FILE_MAX = 100u << 20;

// A plain file name: nothing that could lead out of the remote folder.
bool IsPlainName(const char* name)
{
    if (!name || !*name || std::strlen(name) > 255)
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
    // characters without the cast.
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) < 0x20)
            return false;
    return true;
}

// The host path of a remote file, or "" when the store is not usable.
std::string PathOf(const SState& s, const char* name)
{
    if (!s.Running || !IsPlainName(name))
        return {};
    return s.Folder + "/Remote/" + name;
}

} // namespace

bool IsCloudEnabledForApp()
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.Running && !Effective(s).CloudOff;
}

bool FileExists(const char* name)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    const std::string path = PathOf(s, name);
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing.
    return !path.empty() && fs::is_regular_file(path, ec);
}

int32_t GetFileSize(const char* name)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    const std::string path = PathOf(s, name);
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec))
        return 0;
    const uintmax_t size = fs::file_size(path, ec);
    // A file over the limit reports 0, just like a missing one.
    return (ec || size > REMOTE_FILE_MAX) ? 0 : static_cast<int32_t>(size);
}

int32_t FileRead(const char* name, void* data, int32_t size)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    const std::string path = PathOf(s, name);
    if (path.empty() || !data || size <= 0 || Effective(s).IoFail)
        return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    in.read(static_cast<char*>(data), size);
    // A file shorter than size puts the stream in a failed state, but gcount still holds the bytes
    // read: 10 for a 10-byte file and a size of 64.
    return static_cast<int32_t>(in.gcount());
}

WriteStreamHandle FileWriteStreamOpen(const char* name)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    if (PathOf(s, name).empty())
        return 0;
    // Counting starts at 1, which keeps 0 free for "none". Shutdown clears the streams but not the
    // counter, so an old handle does not match a newer stream.
    const WriteStreamHandle handle = s.NextStream++;
    s.Streams[handle].Name = name;
    return handle;
}

bool FileWriteStreamWriteChunk(WriteStreamHandle stream, const void* data, int32_t size)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    auto it = s.Streams.find(stream);
    if (it == s.Streams.end() || size < 0 || (size > 0 && !data))
        return false;
    std::vector<uint8_t>& bytes = it->second.Bytes;
    // A refused chunk leaves the stream open with its earlier bytes intact.
    if (bytes.size() + static_cast<size_t>(size) > REMOTE_FILE_MAX)
        return false;
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return true;
}

bool FileWriteStreamClose(WriteStreamHandle stream)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    auto it = s.Streams.find(stream);
    if (it == s.Streams.end())
        return false;
    // The stream is taken out before the save is tried, so the handle is spent even if saving
    // fails, and a second Close returns false.
    const SWriteStream written = std::move(it->second);
    s.Streams.erase(it);
    const std::string path = PathOf(s, written.Name.c_str());
    if (path.empty() || Effective(s).IoFail)
        return false;
    return plat::os::SaveFileAtomically(path, written.Bytes);
}

bool FileWriteStreamCancel(WriteStreamHandle stream)
{
    SState& s = State();
    std::lock_guard lock(s.Mutex);
    return s.Streams.erase(stream) != 0;
}

} // namespace plat::store
