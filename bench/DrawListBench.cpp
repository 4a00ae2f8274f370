/*
 * Times the building of a view's draw lists for a fixed grid of models, first alone and then
 * followed by the render passes. Both benchmarks make their engine, view and models before the
 * timed loop, so only per-frame work is measured. The first copies written model images straight
 * into a library's pool. The second sends the files through pending loads and fills the grid with
 * instances, and it needs the view seams and part drawer connected while it renders.
 */
#include "engine/kernel/HashName.h"
#include "engine/render/Render.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/World.h"
#include "tools/ModelWriter.h"
#include "tools/SampleModels.h"

#include "platform/gfx/NullSystem.h"

#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int MODELS = 500;

// Model i of the 500 on its place: rows of 25, 6 apart, 8 between rows.
void Place(VELMOR::SModel* model, SMatrix44& m, int i)
{
    // Clearing all sixteen values first leaves y at zero, so every model stands on the ground
    // plane with no turn or scale. For example, i = 37 is column 12 of row 1, which gives x = 0
    // and z = 28; the whole grid spans x from -72 to 72 and z from 20 to 172.
    std::memset(m.m, 0, sizeof m.m);
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    m.m[12] = 6.0f * float(i % 25 - 12);
    m.m[14] = 20.0f + 8.0f * float(i / 25);
    VELMOR::SetModelMatrix(model, &m);
}

// The main view's draw lists over 500 sample cars spread in front of the
// camera, on the null device.
void BM_BuildViewDrawListsFiveHundredModels(benchmark::State& state)
{
    using namespace VELMOR;
    zvtest::NullDeviceEngine engine({0, 0, true});
    SEngineRoot* root = engine.Root;
    CWorld* world = engine.World;
    CRenderView* view = root->Renderer->CreateView(nullptr, 0);
    SModelLibrary* library = world->Libraries[AllocModelLibrary(world)];
    const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
    // Sized once before the loop, so the matrix addresses passed to SetModelMatrix do not move
    // while later models are placed.
    std::vector<SMatrix44> placements(MODELS);
    for (int i = 0; i < MODELS; ++i)
    {
        zvtools::SModelFileLayout layout;
        const std::vector<uint8_t> file = zvtools::WriteModelFile(
            samples[i % samples.size()].Model, zvtools::ModelByteOrder::Little, {}, &layout);
        // Only the file's first image is used. Its A and B sizes are copied as one run of bytes,
        // so the block must hold their sum.
        const zvtools::SModelImageLayout& image = layout.Images[0];
        SModel* car = AllocModelBlock(image.A + image.B);
        std::memcpy(car, file.data() + image.Image, image.A + image.B);
        BindNodeConstraints(car);
        Place(car, placements[size_t(i)], i);
        library->Pool.Add(car);
    }
    for (auto _ : state)
    {
        root->BuildViewDrawLists(*view, 0);
        benchmark::DoNotOptimize(view->OpaqueQueue.Count);
    }
    state.counters["parts"] = double(view->OpaqueQueue.Count + view->BlendQueue.Count);
}
BENCHMARK(BM_BuildViewDrawListsFiveHundredModels)->Unit(benchmark::kMicrosecond);

// A frame of the main view over 500 instances of the sample cars read by
// the model reader (so their parts have device buffers): the lists, then
// the passes with the part drawer, on the null device with its call record
// off.
void BM_ListsAndPassesFiveHundredInstances(benchmark::State& state)
{
    using namespace VELMOR;
    zvtest::NullDeviceEngine engine({640, 480, false});
    SEngineRoot* root = engine.Root;
    CRender* render = engine.Render;
    CWorld* world = engine.World;
    SetRenderViewSeams(root);
    SetQueuedPartDrawer(GetMeshPartDrawer());
    CRenderView* view = render->CreateView(nullptr, 0);
    const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
    std::vector<std::vector<uint8_t>> files;
    std::vector<SModel*> cars;
    for (const zvtools::SSampleCar& car : samples)
    {
        files.push_back(zvtools::WriteModelFile(car.Model, zvtools::ModelByteOrder::Little, {}, nullptr));
        SModelLibrary* library = world->Libraries[AllocModelLibrary(world)];
        library->Key = HashName(car.Path.c_str());
        library->Pool.EnsureKeyMap();
        SPendingLoad* p = AllocPendingLoad(world);
        p->Kind = PENDING_MODEL;
        p->Library = library;
        // The record points into the file's bytes without copying them here, so that buffer has to
        // outlive ProcessModelFile. Later growth of the outer vector moves the inner vectors but
        // leaves their bytes in place.
        p->Data = files.back().data();
        p->DataBytes = uint32_t(files.back().size());
        p->Flags = 3;
        std::snprintf(p->Path, sizeof p->Path, "%s", car.Path.c_str());
        std::snprintf(p->ModelFolder, sizeof p->ModelFolder, "Graphics\\Cars\\");
        p->NameCount = &p->InlineNameCount;
        ProcessModelFile(p, world, nullptr, 0);
        FreePendingLoad(p, world);
        // The library is keyed by the file's path, but the car is looked up by its body's name;
        // one that is not found is left out.
        if (SModel* model = FindLibraryModel(world, HashName(car.Body.c_str())))
            cars.push_back(model);
    }
    // SkipWithError does not leave the function, so the return is needed: going on would take a
    // remainder by zero below. The seams are cleared here too, before the local engine is
    // destroyed.
    if (cars.empty())
    {
        state.SkipWithError("no car was read");
        SetQueuedPartDrawer(nullptr);
        SetRenderViewSeams(nullptr);
        return;
    }
    std::vector<SMatrix44> placements(MODELS);
    for (int i = 0; i < MODELS; ++i)
    {
        SModel* original = cars[size_t(i) % cars.size()];
        // The loaded models take the first places themselves and instances fill the rest. With
        // three cars read, i = 0 to 2 place the originals and i = 3 makes an instance of the
        // first.
        SModel* car =
            i < int(cars.size()) ? original : CreateModelInstance(world, original, nullptr, nullptr);
        if (!car)
            continue;
        Place(car, placements[size_t(i)], i);
    }
    for (auto _ : state)
    {
        root->BuildViewDrawLists(*view, 0);
        root->RenderView(*view);
        benchmark::DoNotOptimize(view->OpaqueQueue.Count);
    }
    // Read after the loop, so it reports the queues as the last frame left them.
    state.counters["parts"] = double(view->OpaqueQueue.Count + view->BlendQueue.Count);
    SetQueuedPartDrawer(nullptr);
    SetRenderViewSeams(nullptr);
}
BENCHMARK(BM_ListsAndPassesFiveHundredInstances)->Unit(benchmark::kMicrosecond);
} // namespace
