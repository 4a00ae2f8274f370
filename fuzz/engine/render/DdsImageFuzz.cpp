// The 2D layer's DDS decoder: the header, then each level it promises
// (the first few) decoded into a buffer of exactly that many texels.
#include "engine/render/DdsImage.h"
#include "fuzz/support/FuzzSupport.h"

#include <algorithm>
#include <memory>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    AddDdsSeeds(seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SDdsImageInfo info;
    if (!ReadDdsImageInfo(data, size, info))
        return 0;
    uint32_t w = info.Width, h = info.Height;
    for (uint32_t level = 0; level < info.Levels && level < 16; ++level)
    {
        // A level bigger than the whole input cannot be in it.
        if (DdsImageLevelBytes(info, w, h) <= size && uint64_t(w) * h <= (1u << 24))
        {
            std::unique_ptr<uint32_t[]> out(new uint32_t[size_t(w) * h]);
            DecodeDdsLevel(data, size, info, level, out.get());
        }
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    return 0;
}
