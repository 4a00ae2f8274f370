#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/World.h"
#include "tools/ModelWriter.h"
#include "tools/SampleModels.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int MODELS = 500;

SDL_Window* FakeWindow()
{
    static int dummy;
    return reinterpret_cast<SDL_Window*>(&dummy);
}

// The main view's draw lists over 500 sample cars spread in front of the
// camera, on the null device.
void BM_BuildViewDrawListsFiveHundredModels(benchmark::State& state)
{
    using namespace VELMOR;
    SEngineRoot* root = GetEngineRoot();
    CRender* render = CreateRender(nullptr, FakeWindow(), plat::gfx::Backend::Null);
    render->Root = root;
    root->SetRootRenderer(render);
    CWorld* world = GetWorld(root);
    CRenderView* view = render->CreateView(nullptr, 0);
    SModelLibrary* library = world->Libraries[AllocModelLibrary(world)];
    const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
    std::vector<SMatrix44> placements(MODELS);
    for (int i = 0; i < MODELS; ++i)
    {
        zvtools::SModelFileLayout layout;
        const std::vector<uint8_t> file = zvtools::WriteModelFile(
            samples[i % samples.size()].Model, zvtools::ModelByteOrder::Little, {}, &layout);
        const zvtools::SModelImageLayout& image = layout.Images[0];
        SModel* car = AllocModelBlock(image.A + image.B);
        std::memcpy(car, file.data() + image.Image, image.A + image.B);
        BindNodeConstraints(car);
        SMatrix44& m = placements[size_t(i)];
        std::memset(m.m, 0, sizeof m.m);
        m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
        m.m[12] = 6.0f * float(i % 25 - 12);
        m.m[14] = 20.0f + 8.0f * float(i / 25);
        SetModelMatrix(car, &m);
        library->Pool.Add(car);
    }
    for (auto _ : state)
    {
        root->BuildViewDrawLists(*view, 0);
        benchmark::DoNotOptimize(view->OpaqueQueue.Count);
    }
    state.counters["parts"] = double(view->OpaqueQueue.Count + view->BlendQueue.Count);
    DestroyEngineRoot();
}
BENCHMARK(BM_BuildViewDrawListsFiveHundredModels)->Unit(benchmark::kMicrosecond);
} // namespace
