// The CPU side of one frame's composite on the null device (1280 x 720):
// the swap preparation with its down-sample, bloom blur, combine, final
// copy and the first view's fade. The frame's redirection into the scene
// target is made as the clear makes it, without the clear itself (the null
// device fills its picture on a clear, which is no work of the renderer's).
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

void BM_PrepareForSwap(benchmark::State& state)
{
    auto render = std::make_unique<CRenderPC>(plat::gfx::Backend::Null);
    render->Init("Shaders", FakeWindow());
    render->CreateDisplay(1280, 720, 32, 32, false, false);
    static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem())->Log->Enabled = false;
    CRenderView* view = render->CreateView(nullptr, 0);
    SetViewFade(*view, 0.5f);
    for (auto _ : state)
    {
        render->SaveRenderTarget();
        render->SetSceneTarget(0, 0);
        benchmark::DoNotOptimize(render->PrepareForSwap());
    }
}
BENCHMARK(BM_PrepareForSwap)->Unit(benchmark::kMicrosecond);

} // namespace
