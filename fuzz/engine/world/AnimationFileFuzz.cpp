// The animation-file reader: the record list, names, tracks, curve headers
// and keys, read into the animation pool of a world; a box is a refusal,
// and what loads can be sampled.
#include "engine/world/AnimationFile.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/World.h"
#include "fuzz/support/FuzzSupport.h"
#include "support/TestSupport.h"
#include "tools/AnimationFileWriter.h"

#include <cstdio>
#include <memory>

using namespace VELMOR;

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    using namespace zvtools;
    SAnimationFileDef file;
    SAnimationDef wave{"wave", {1, 2, 3}, 0, {}};
    for (uint32_t t = 0; t < 3; ++t)
    {
        SAnimationTrackDef track{t << 16, t, {}};
        for (uint32_t mode = 0; mode < 4; ++mode)
            track.Curves.push_back(
                {mode, 0, {{0.0f, 1.0f, 0.5f}, {0.5f, float(t), -1.0f}, {2.0f, 3.0f, 0.0f}}});
        wave.Tracks.push_back(track);
    }
    file.Animations = {wave, SAnimationDef{"still", {}, 0, {}},
                       SAnimationDef{"blink", {}, 0, {{0, 0, {{1, 0, {{0.0f, 0.0f, 0.0f}}}}}}}};
    seeds.Add("three-lend.anm", WriteAnimationFile(file, ModelByteOrder::Little));
    seeds.Add("three-bend.anm", WriteAnimationFile(file, ModelByteOrder::Big));
    file.Animations.resize(1);
    seeds.Add("one-bend.anm", WriteAnimationFile(file, ModelByteOrder::Big));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    auto world = std::make_unique<CWorld>();
    // The bytes in a block of their own size, so a read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    SPendingLoad* p = AllocPendingLoad(world.get());
    p->Kind = PENDING_ANIMATION;
    p->Data = bytes.data();
    p->DataBytes = uint32_t(bytes.size());
    std::snprintf(p->Path, sizeof p->Path, "Graphics\\Anims\\A.anm");
    try
    {
        ProcessAnimationFile(nullptr, world.get(), p);
        for (uint32_t s = 0; s < world->AnimationPool.GetCapacity(); ++s)
            if (auto* a = world->AnimationPool.ItemAs<SAnimation>(s))
                for (uint32_t t = 0; t < GetAnimationTrackCount(a); ++t)
                    for (uint32_t c = 0; c < GetTrackCurveCount(&a->Tracks[t]); ++c)
                        SampleKeyCurve(a->Tracks[t].Curves[c], 0.25f);
    }
    catch (const zvtest::FatalErrorThrown&)
    {
    }
    FreePendingLoad(p, world.get());
    return 0;
}
