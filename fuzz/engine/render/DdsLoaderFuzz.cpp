// The renderer's texture loader on the null device: a DDS image from memory
// becomes a texture (2D or cube, every level), or the loader refuses it with
// its fatal error, which the fuzz run turns into an exception.
#include "engine/render/DdsLoader.h"
#include "engine/render/RenderPC.h"
#include "engine/render/TextureRecord.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/gfx/NullSystem.h"
#include "support/TestSupport.h"

#include <memory>
#include <vector>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    AddDdsSeeds(seeds);
}

namespace
{

VELMOR::CRenderPC& Renderer()
{
    static VELMOR::CRenderPC* render = []
    {
        static int window;
        auto* r = new VELMOR::CRenderPC(plat::gfx::Backend::Null);
        r->Init("Shaders", reinterpret_cast<SDL_Window*>(&window));
        r->CreateDisplay(640, 480, 32, 32, false, false);
        return r;
    }();
    return *render;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    VELMOR::CRenderPC& render = Renderer();
    // The loader's own check first, as the 2D layer's callers use it.
    VELMOR::SDdsInfo info;
    VELMOR::ReadDdsHeader(data, uint32_t(size), info);

    // An exact copy: the loader takes a mutable image.
    std::vector<uint8_t> image(data, data + size);
    VELMOR::STextureRecord record;
    try
    {
        if (render.LoadTexture("fuzz", &record, image.data(), uint32_t(image.size()), nullptr, false, -1))
            render.ReleaseTexture(&record);
    }
    catch (const zvtest::FatalErrorThrown&)
    {
        render.ReleaseTexture(&record);
    }
    // Logged device calls are not needed.
    static_cast<plat::gfx::NullSystem*>(render.GetGfxSystem())->Log->Take();
    return 0;
}
