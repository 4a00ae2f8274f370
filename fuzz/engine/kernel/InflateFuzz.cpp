// Our inflate on raw deflate streams, into destinations of several sizes
// (each exactly allocated, so a write past one is caught).
#include "engine/kernel/Inflate.h"
#include "fuzz/support/FuzzSupport.h"
#include "support/ValidFiles.h"
#include "tools/PackWriter.h"

#include <memory>
#include <string>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    const std::vector<uint8_t> text = zvtest::RaceText(1280), pattern = zvtest::BytePattern(300);
    const struct
    {
        const char* Name;
        zvtools::DeflateBlocks Blocks;
    } kinds[] = {{"stored", zvtools::DeflateBlocks::Stored},
                 {"fixed", zvtools::DeflateBlocks::Fixed},
                 {"dynamic", zvtools::DeflateBlocks::Dynamic}};
    // Each stream behind the byte that makes room for all of it.
    const auto withRoom = [](const std::vector<uint8_t>& plain, zvtools::DeflateBlocks blocks)
    {
        std::vector<uint8_t> out = {uint8_t(plain.size() / 64 + 1)};
        const std::vector<uint8_t> packed = zvtools::DeflateRaw(plain, blocks);
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    };
    for (const auto& k : kinds)
    {
        seeds.Add(std::string(k.Name) + "-text", withRoom(text, k.Blocks));
        seeds.Add(std::string(k.Name) + "-pattern", withRoom(pattern, k.Blocks));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the destination's size, the rest is the stream.
    if (size < 1)
        return 0;
    const size_t capacity = size_t(data[0]) * 64;
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
    size_t written = 0;
    VMRFILESYSTEM::Inflate(data + 1, size - 1, out.get(), capacity, &written);
    if (written > capacity)
        __builtin_trap();
    return 0;
}
