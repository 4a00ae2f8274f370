/*
 * Loads whole files into zero-padded heap buffers and deciphers those that carry a marked trailer.
 * LoadFile resolves the path, measures the file and inspects its last 24 bytes; a matching check
 * sends it down the TEA path, otherwise the bytes are returned as they are. Both paths read the
 * body through s_Read, which SetLoadFileRead can swap, while the trailer is read with std::fread
 * directly.
 */
#include "engine/kernel/Kernel.h"

#include "platform/os/Path.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace VMRKERNEL
{
namespace
{

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Buffers are rounded up to 16 bytes and the tail is zeroed, so a caller
// that scans past the length meets zeros, never stale memory.
uint8_t* AllocateFileBuffer(uint64_t size)
{
    // Adding 16 rather than 15 leaves at least one zero byte after the contents: 16 bytes get 32,
    // an empty file gets 16.
    const uint64_t rounded = (size + 16) & ~uint64_t(15);
    uint8_t* buffer = new uint8_t[rounded];
    std::memset(buffer, 0, rounded);
    return buffer;
}

size_t ReadStream(void* destination, size_t length, std::FILE* file)
{
    return std::fread(destination, 1, length, file);
}

LoadFileReadFunction s_Read = ReadStream;

} // namespace

void SetLoadFileRead(LoadFileReadFunction read)
{
    s_Read = read ? read : ReadStream;
}

void TeaDecipherBlock(uint8_t* block, const uint32_t key[4])
{
    constexpr uint32_t DELTA = 0x9E3779B9u;
    uint32_t y = ReadLE32(block);
    uint32_t z = ReadLE32(block + 4);
    // This is 32 times DELTA modulo 2^32, the sum enciphering ends with; the rounds count it back
    // down to 0 and undo z before y.
    uint32_t sum = 0xC6EF3720u;
    for (int round = 0; round < 32; ++round)
    {
        z -= ((y << 4) + key[2]) ^ (y + sum) ^ ((y >> 5) + key[3]);
        y -= ((z << 4) + key[0]) ^ (z + sum) ^ ((z >> 5) + key[1]);
        sum -= DELTA;
    }
    WriteLE32(block, y);
    WriteLE32(block + 4, z);
}

bool CKernelPC::LoadFile(const char* path, void** outBuffer, uint32_t* outLength)
{
    if (!path || !outBuffer || !outLength)
        return false;
    std::string host;
    if (!plat::os::ResolvePath(path, plat::os::PathOrigin::Program, host))
        return false;
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f)
        return false;
    if (std::fseek(f, 0, SEEK_END) != 0)
    {
        std::fclose(f);
        return false;
    }
    const long end = std::ftell(f);
    if (end < 0 || uint64_t(end) > 0xFFFFFFF0u)
    {
        std::fclose(f);
        return false;
    }
    const uint32_t size = uint32_t(end);
    std::fseek(f, 0, SEEK_SET);

    uint8_t trailer[DATA_TRAILER_SIZE];
    bool enciphered = false;
    uint32_t plainLength = 0;
    uint32_t key[4] = {};
    if (size > DATA_TRAILER_SIZE)
    {
        std::fseek(f, long(size - DATA_TRAILER_SIZE), SEEK_SET);
        if (std::fread(trailer, 1, DATA_TRAILER_SIZE, f) == DATA_TRAILER_SIZE)
        {
            // The five words are the check word and the four key words; the plain length at offset
            // 20 takes no part, so it is tested separately below.
            uint32_t check = 0;
            for (int i = 0; i < 5; ++i)
                check ^= ReadLE32(trailer + 4 * i);
            if (check == DATA_TRAILER_CHECK)
            {
                enciphered = true;
                for (int i = 0; i < 4; ++i)
                    key[i] = ReadLE32(trailer + 4 + 4 * i);
                plainLength = ReadLE32(trailer + 20);
            }
        }
        // The trailer read moved the file position, and both paths below read the body from the
        // start.
        std::fseek(f, 0, SEEK_SET);
    }

    if (enciphered)
    {
        // The padded body must lie before the trailer; one that claims more
        // is refused rather than read or deciphered past the buffer.
        const uint64_t padded = (uint64_t(plainLength) + 7) & ~uint64_t(7);
        if (padded > uint64_t(size) - DATA_TRAILER_SIZE)
        {
            std::fclose(f);
            return false;
        }
        uint8_t* buffer = AllocateFileBuffer(size);
        const size_t got = s_Read(buffer, size_t(padded), f);
        std::fclose(f);
        // A body that cannot be read whole cannot be deciphered: the caller
        // gets nothing rather than enciphered bytes taken for its data.
        if (got != padded)
        {
            delete[] buffer;
            return false;
        }
        // A plain length of 13 is padded to 16, so the blocks at 0 and 8 are deciphered and the
        // caller is told 13.
        for (uint32_t off = 0; off < plainLength; off += 8)
            TeaDecipherBlock(buffer + off, key);
        *outBuffer = buffer;
        *outLength = plainLength;
        return true;
    }

    uint8_t* buffer = AllocateFileBuffer(size);
    // A short read is accepted here: the length reported is what arrived, and the rest of the
    // buffer stays zero.
    const size_t got = size ? s_Read(buffer, size, f) : 0;
    std::fclose(f);
    *outBuffer = buffer;
    *outLength = uint32_t(got);
    return true;
}

} // namespace VMRKERNEL
