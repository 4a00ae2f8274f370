/*
 * Times two jobs of the model code: updating sixteen cars whose front wheels have just been
 * turned, and making and destroying one instance of a library model. The cars are written as model
 * files, copied into blocks of their own and looked up for their wheel nodes once, before timing
 * starts. For the instance, a null-device renderer and a world come first; a file in memory then
 * fills a library through a pending load, and the model found there is the source of every
 * instance.
 */
#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/RenderPC.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/World.h"
#include "tools/ModelWriter.h"
#include "tools/SampleModels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int CARS = 16;

// The sample cars' images in blocks, as their files store them, bound.
struct SCarField
{
    std::vector<VELMOR::SModel*> Cars;
    // Two entries a car, left then right, so car 3 has its wheels at 6 and 7. The constructor's
    // push order and the indexing in the frame loop must agree on this.
    std::vector<VELMOR::SModelNode*> FrontWheels;
    std::vector<SMatrix44> Placements;

    SCarField()
    {
        const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
        for (int i = 0; i < CARS; ++i)
        {
            // The sample list wraps round when it holds fewer than sixteen cars, but every car
            // still gets a block of its own.
            zvtools::SModelFileLayout layout;
            const std::vector<uint8_t> file = zvtools::WriteModelFile(
                samples[i % samples.size()].Model, zvtools::ModelByteOrder::Little, {}, &layout);
            const zvtools::SModelImageLayout& image = layout.Images[0];
            // The image's two sizes are allocated and copied as one piece, so both parts keep
            // their distance from each other.
            VELMOR::SModel* car = VELMOR::AllocModelBlock(image.A + image.B);
            std::memcpy(car, file.data() + image.Image, image.A + image.B);
            VELMOR::BindNodeConstraints(car);
            Cars.push_back(car);
            FrontWheels.push_back(VELMOR::FindNodeByHash(car, HashName("LWheel")));
            FrontWheels.push_back(VELMOR::FindNodeByHash(car, HashName("RWheel")));
        }
        Placements.resize(CARS);
    }
    ~SCarField()
    {
        for (VELMOR::SModel* car : Cars)
            VELMOR::FreeModelBlock(car);
    }
};

// A frame of a race's cars: each is placed, its front wheels steered, and
// its tree updated.
void BM_UpdateNodeTransformsSixteenCars(benchmark::State& state)
{
    SCarField field;
    float angle = 0.0f;
    for (auto _ : state)
    {
        // The angle moves on every iteration, so no frame repeats the matrices of the one before.
        angle += 0.001f;
        for (int i = 0; i < CARS; ++i)
        {
            SMatrix44& m = field.Placements[i];
            MakeMatrixFromEulerXYZ(m, 0.0f, angle + float(i), 0.0f);
            m.m[12] = 10.0f * float(i), m.m[14] = angle;
            field.FrontWheels[2 * i]->Transform[VELMOR::NODE_ANGLES + 1] = angle;
            field.FrontWheels[2 * i + 1]->Transform[VELMOR::NODE_ANGLES + 1] = angle;
            // The wheel angles must be in the nodes by now, as this is the loop's last call on the
            // car.
            VELMOR::SetModelMatrix(field.Cars[i], &m);
        }
        benchmark::DoNotOptimize(field.Cars.front());
    }
}
BENCHMARK(BM_UpdateNodeTransformsSixteenCars)->Unit(benchmark::kMicrosecond);

SDL_Window* FakeWindow()
{
    static int dummy;
    return reinterpret_cast<SDL_Window*>(&dummy);
}

// A track object's instance made and destroyed again, its library (the
// first sample object library, read on the null device) staying loaded.
void BM_TrackObjectInstanceCreateDestroy(benchmark::State& state)
{
    using namespace VELMOR;
    auto render = std::make_unique<CRenderPC>(plat::gfx::Backend::Null);
    render->Init("Shaders", FakeWindow());
    render->CreateDisplay(640, 480, 32, 32, false, false);
    auto world = std::make_unique<CWorld>();
    world->Renderer = render.get();
    const zvtools::SSampleModelLibrary sample = zvtools::SampleModelLibraries().front();
    const std::vector<uint8_t> file = zvtools::WriteModelFile(sample.File, sample.Order);
    SModelLibrary* library = world->Libraries[AllocModelLibrary(world.get())];
    library->Key = HashName(sample.Path.c_str());
    library->Pool.EnsureKeyMap();
    SPendingLoad* p = AllocPendingLoad(world.get());
    p->Kind = PENDING_MODEL;
    p->Library = library;
    // The load is given the vector's own bytes, so the vector must outlive the processing.
    p->Data = const_cast<uint8_t*>(file.data());
    p->DataBytes = uint32_t(file.size());
    p->Flags = 3;
    std::snprintf(p->ModelFolder, sizeof p->ModelFolder, "Graphics\\Objects\\");
    p->NameCount = &p->InlineNameCount;
    ProcessModelFile(p, world.get(), nullptr, 0);
    FreePendingLoad(p, world.get());
    SModel* model = FindLibraryModel(world.get(), HashName(sample.File.Models.front().Nodes[0].Name.c_str()));
    for (auto _ : state)
    {
        SModel* instance = CreateModelInstance(world.get(), model, nullptr, nullptr);
        benchmark::DoNotOptimize(instance);
        // Destroying inside the loop keeps the number of instances level, however many iterations
        // run.
        DestroyModelInstance(world.get(), instance);
    }
    // The world holds a bare pointer to the renderer, so it goes first.
    world.reset();
    render.reset();
}
BENCHMARK(BM_TrackObjectInstanceCreateDestroy)->Unit(benchmark::kMicrosecond);
} // namespace
