// The model-file reader: header, materials and texture entries, model
// images with their trees, shape blocks, vertices and indices, read into a
// world on the null device. A box is a refusal; everything else must load.
#include "engine/kernel/HashName.h"
#include "engine/render/RenderPC.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/FuzzWorld.h"
#include "support/TestSupport.h"
#include "tools/SampleModels.h"

#include <cstdio>
#include <memory>

using namespace VELMOR;

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    for (const zvtools::SSampleModelLibrary& l : zvtools::SampleModelLibraries())
    {
        seeds.Add(l.Name + "-lend.mdl", zvtools::WriteModelFile(l.File, zvtools::ModelByteOrder::Little));
        seeds.Add(l.Name + "-bend.mdl", zvtools::WriteModelFile(l.File, zvtools::ModelByteOrder::Big));
    }
    for (const auto& path : SampleFiles("Graphics", {".mdl"}))
        seeds.Add("sample-" + path.filename().string(), ReadBytes(path));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    static auto* fuzz = new zvfuzz::CFuzzWorld;
    CWorld* world = fuzz->Fresh();
    const int32_t slot = AllocModelLibrary(world);
    SModelLibrary* library = world->Libraries[slot];
    library->Key = HashName("M.mdl");
    library->Pool.EnsureKeyMap();
    // The bytes in a block of their own size, so a read past them is caught.
    std::vector<uint8_t> bytes(data, data + size);
    SPendingLoad* p = AllocPendingLoad(world);
    p->Kind = PENDING_MODEL;
    p->Library = library;
    p->Data = bytes.data();
    p->DataBytes = uint32_t(bytes.size());
    p->Flags = 3;
    std::snprintf(p->Path, sizeof p->Path, "Graphics\\Objects\\M.mdl");
    std::snprintf(p->ModelFolder, sizeof p->ModelFolder, "Graphics\\Objects\\");
    // Odd sizes ask for two models by name; even ones read the whole file.
    p->WantedHashes = p->InlineHashes;
    if (size & 1)
    {
        p->InlineHashes[0] = HashName("cone");
        p->InlineHashes[1] = HashName("canyon_flag");
        p->InlineNameCount = 2;
    }
    p->NameCount = &p->InlineNameCount;
    try
    {
        ProcessModelFile(p, world, nullptr, 0);
    }
    catch (const zvtest::FatalErrorThrown&)
    {
    }
    FreePendingLoad(p, world);
    ReleaseModelLibrary(library, world);
    delete library;
    world->Libraries[slot] = nullptr;
    return 0;
}
