/*
 * Reads "online.dat" and unscrambles it in place. The key depends on the bytes before it, so
 * decoding has to start at the first byte.
 */
#include "game/data/OnlineData.h"

#include "platform/os/Path.h"
#include "platform/os/UserFolder.h"

#include <cstdio>

void UnscrambleOnlineData(uint8_t* bytes, size_t count)
{
    uint8_t key = ONLINE_DATA_KEY_SEED;
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t stored = bytes[i];
        bytes[i] = stored ^ key;
        // Wraps at 256: a first stored byte of 0x10 decodes to 0x4D, and the next key is 465 + 16
        // + 59 = 540, kept as 0x1C.
        key = uint8_t(key * 5 + stored + 0x3B);
    }
}

size_t ReadOnlineData(const std::string& hostPath, uint8_t (&data)[ONLINE_DATA_SIZE])
{
    std::FILE* f = plat::os::OpenFile(hostPath, "rb");
    if (!f)
        return 0;
    const size_t got = std::fread(data, 1, ONLINE_DATA_SIZE, f);
    std::fclose(f);
    // Only what was read: the rest of a short file's member keeps its bytes.
    UnscrambleOnlineData(data, got);
    return got;
}

size_t ReadOnlineData(uint8_t (&data)[ONLINE_DATA_SIZE])
{
    const std::string folder = plat::os::GetUserFolder();
    if (folder.empty())
        return 0;
    return ReadOnlineData(folder + "/online.dat", data);
}
