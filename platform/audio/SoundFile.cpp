/*
 * Finds the host file behind a game path, measures it by seeking to its end, and copies it whole
 * into the caller's vector.
 */
#include "platform/audio/SoundFile.h"

#include "platform/os/Path.h"

#include <cstdio>
#include <string>

namespace plat::audio
{

namespace
{
constexpr uint64_t MAX_SOUND_FILE_BYTES = uint64_t(1) << 30;
}

Result ReadSoundFile(const char* path, std::vector<uint8_t>& out)
{
    std::string host;
    if (!path || !plat::os::ResolvePath(path, plat::os::PathOrigin::Program, host))
        return Result::FileNotFound;
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f)
        return Result::FileNotFound;
    Result result = Result::Ok;
    if (std::fseek(f, 0, SEEK_END) != 0)
        result = Result::FileBad;
    const long end = result == Result::Ok ? std::ftell(f) : -1;
    // A file of exactly 1 GiB still passes; a failed seek arrives here as -1.
    if (end < 0 || uint64_t(end) > MAX_SOUND_FILE_BYTES)
        result = Result::FileBad;
    if (result == Result::Ok)
    {
        std::fseek(f, 0, SEEK_SET);
        out.resize(size_t(end));
        // An empty file is Ok with an empty vector.
        if (end > 0 && std::fread(out.data(), 1, size_t(end), f) != size_t(end))
            result = Result::FileBad;
    }
    std::fclose(f);
    return result;
}

} // namespace plat::audio
