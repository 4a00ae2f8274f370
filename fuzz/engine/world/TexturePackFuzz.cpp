// Texture packs: a "pic.xpr" in memory parsed into its entries on the null
// device; a bad entry gives its box and the others their textures, and
// freeing the pack leaves no texture behind.
#include "engine/render/RenderPC.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/FuzzWorld.h"
#include "tools/DdsWriter.h"
#include "tools/TexturePackWriter.h"

#include <cstring>

// Parses the input as a pack and checks the state the parser leaves. The run traps unless the data
// pointer is null afterwards and the entry count is within the header count, then puts the pack in
// slot 0 of the world, where FreeTexturePacks finds it. The ok flag is not looked at, so a refused
// pack meets the same checks and release.
void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    const auto dds = [](uint32_t side, zvtools::DdsFormat format) {
        return zvtools::WriteDds(format, zvtools::SImage(side, side, {200, 100, 40, 255}));
    };
    seeds.Add("small.xpr", zvtools::WriteTexturePack({{"road", dds(8, zvtools::DdsFormat::Dxt1)},
                                                      {"sign", dds(16, zvtools::DdsFormat::Dxt5)},
                                                      {"wall", dds(4, zvtools::DdsFormat::A8R8G8B8)}}));
    zvtools::STexturePackFaults bad;
    // Entry 0 is "a", so the good entry "b" comes after the bad one.
    bad.BadTextureEntry = 0;
    seeds.Add("bad-entry.xpr",
              zvtools::WriteTexturePack(
                  {{"a", dds(8, zvtools::DdsFormat::Dxt1)}, {"b", dds(8, zvtools::DdsFormat::Dxt1)}}, bad));
    int n = 0;
    for (const auto& p : SampleFiles("Graphics", {".xpr"}))
        seeds.Add("sample-" + std::to_string(n++) + ".xpr", ReadBytes(p));
}

namespace
{

VELMOR::CWorld* World()
{
    return zvfuzz::RootWorld();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    VELMOR::CWorld* world = World();
    auto* pack = new VELMOR::STexturePack();
    // A heap copy, as the parser must have cleared this pointer by its return; empty input gets
    // one byte with DataBytes 0.
    pack->Data = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(pack->Data, data, size);
    pack->DataBytes = uint32_t(size);
    bool ok = false;
    VELMOR::ParseTexturePack(nullptr, pack, &ok, world);
    if (pack->Data || pack->EntryCount > pack->HeaderCount)
        __builtin_trap();
    world->TexturePacks[0] = pack;
    VELMOR::FreeTexturePacks(world);
    return 0;
}
