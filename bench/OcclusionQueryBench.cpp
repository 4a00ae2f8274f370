// A full set of occlusion queries in one frame on the null device: 64 parts
// begun and ended, the 64th End gathering them all into the models'
// occlusion values through the world's side.
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "platform/gfx/NullSystem.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace VELMOR;

namespace
{
SDL_Window* FakeWindow()
{
    static int dummy;
    return reinterpret_cast<SDL_Window*>(&dummy);
}

// The world's side, as cheap as the engine root's: a key described, a value stored.
struct Models final : IRenderViewSeams
{
    uint32_t Values[64] = {};
    void BuildViewDrawLists(CRenderView&, uint32_t) override {}
    void RenderView(CRenderView&) override {}
    void DrawViewPostList(CRenderView&) override {}
    void TrimGridCellCache(uint32_t) override {}
    uint32_t GetRootMode() override { return 5; }
    bool DescribeOcclusionKey(const SModel* model, const SMeshPart*, SOcclusionKey& out) override
    {
        out = SOcclusionKey{0, uint16_t(reinterpret_cast<uintptr_t>(model) & 0x3F), 0, 12};
        return true;
    }
    void SetModelOcclusion(SModel* model, uint32_t value) override
    {
        Values[reinterpret_cast<uintptr_t>(model) & 0x3F] = value;
    }
};

void BM_SixtyFourQueries(benchmark::State& state)
{
    auto render = std::make_unique<CRenderPC>(plat::gfx::Backend::Null);
    render->Init("Shaders", FakeWindow());
    if (!render->CreateDisplay(640, 480, 32, 32, false, false))
    {
        state.SkipWithError("no null display");
        return;
    }
    static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem())->Log->Enabled = false;
    Models models;
    SetRenderViewSeams(&models);
    static uint8_t keys[64];
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < 64; ++i)
        {
            render->BeginOcclusionQuery(reinterpret_cast<SModel*>(&keys[i]), nullptr);
            render->EndOcclusionQuery(true, false, false);
        }
        benchmark::DoNotOptimize(models.Values[63]);
    }
    SetRenderViewSeams(nullptr);
}
BENCHMARK(BM_SixtyFourQueries)->Unit(benchmark::kMicrosecond);
} // namespace
