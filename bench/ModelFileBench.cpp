// Reading every sample model file (object libraries and cars) on the null
// device: as stored, and all as "LEND" or all as "BEND".
#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/World.h"
#include "tools/SampleModels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace VELMOR;

namespace
{

SDL_Window* FakeWindow()
{
    // Only the address is used, as a non-null handle; nothing may read an SDL_Window through it.
    static int dummy;
    return reinterpret_cast<SDL_Window*>(&dummy);
}

// Owns one null-device renderer and one world for a whole benchmark run, so only the loads and
// releases repeat, not the device's creation.
struct SBenchWorld
{
    std::unique_ptr<CRenderPC> Render;
    std::unique_ptr<CWorld> World;

    SBenchWorld()
    {
        Render = std::make_unique<CRenderPC>(plat::gfx::Backend::Null);
        Render->Init("Shaders", FakeWindow());
        Render->CreateDisplay(640, 480, 32, 32, false, false);
        World = std::make_unique<CWorld>();
        World->Renderer = Render.get();
    }
    ~SBenchWorld()
    {
        World.reset();
        Render.reset();
    }

    // Reads a file into a new library, then releases it again, giving its
    // device ranges back, so every iteration starts from the same buffers.
    void LoadAndRelease(const std::string& name, const std::vector<uint8_t>& file)
    {
        // The allocator returns an index into the world's table, kept here because the same entry
        // has to be cleared at the end.
        const int32_t slot = AllocModelLibrary(World.get());
        SModelLibrary* library = World->Libraries[slot];
        library->Key = HashName(name.c_str());
        library->Pool.EnsureKeyMap();
        SPendingLoad* p = AllocPendingLoad(World.get());
        p->Kind = PENDING_MODEL;
        p->Library = library;
        // No copy is made: the caller's bytes must stay in place until the processing returns.
        p->Data = const_cast<uint8_t*>(file.data());
        p->DataBytes = uint32_t(file.size());
        p->Flags = 3;
        std::snprintf(p->Path, sizeof p->Path, "%s", name.c_str());
        std::snprintf(p->ModelFolder, sizeof p->ModelFolder, "Graphics\\Objects\\");
        p->NameCount = &p->InlineNameCount;
        ProcessModelFile(p, World.get(), nullptr, 0);
        FreePendingLoad(p, World.get());
        ReleaseModelLibrary(library, World.get());
        // The release leaves the library object itself to be deleted here; clearing the slot then
        // keeps the world from holding a dangling pointer.
        delete library;
        World->Libraries[slot] = nullptr;
    }
};

struct SSampleFile
{
    std::string Name;
    std::vector<uint8_t> Bytes;
};

// Every model file of the sample content: the object libraries and the cars.
std::vector<SSampleFile> SampleFiles(int order)
{
    // A negative order keeps the byte order handed in, 0 forces little-endian and any other value
    // big-endian.
    auto chosen = [order](zvtools::ModelByteOrder stored) {
        return order < 0    ? stored
               : order == 0 ? zvtools::ModelByteOrder::Little
                            : zvtools::ModelByteOrder::Big;
    };
    std::vector<SSampleFile> files;
    for (const zvtools::SSampleModelLibrary& l : zvtools::SampleModelLibraries())
        files.push_back(
            {"Graphics\\Objects\\" + l.Name + ".mdl", zvtools::WriteModelFile(l.File, chosen(l.Order))});
    // Cars carry no order of their own and pass little-endian as the stored one, so orders -1 and
    // 0 write them alike; only the libraries can differ between those two.
    for (const zvtools::SSampleCar& c : zvtools::SampleCars())
        files.push_back({"Graphics\\Cars\\" + c.File + ".mdl",
                         zvtools::WriteModelFile(c.Model, chosen(zvtools::ModelByteOrder::Little))});
    return files;
}

// order: -1 as the sample content stores them, 0 all "LEND", 1 all "BEND".
void ReadSampleFiles(benchmark::State& state, int order)
{
    SBenchWorld world;
    // All files are written before the loop, which leaves the writer out of the measured time.
    const std::vector<SSampleFile> files = SampleFiles(order);
    size_t bytes = 0;
    for (auto _ : state)
        for (const SSampleFile& f : files)
        {
            world.LoadAndRelease(f.Name, f.Bytes);
            bytes += f.Bytes.size();
        }
    // The library expects the total over all iterations, which is why the sum is never reset:
    // files of 3000 bytes together, read 10 times, report 30000.
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel("all sample model files");
}

void BM_ModelFileSampleFiles(benchmark::State& state)
{
    ReadSampleFiles(state, -1);
}
void BM_ModelFileSampleFilesLend(benchmark::State& state)
{
    ReadSampleFiles(state, 0);
}
void BM_ModelFileSampleFilesBend(benchmark::State& state)
{
    ReadSampleFiles(state, 1);
}

} // namespace

// Milliseconds suit these three, since one iteration reads the whole set of files.
BENCHMARK(BM_ModelFileSampleFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFileSampleFilesLend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelFileSampleFilesBend)->Unit(benchmark::kMillisecond);
