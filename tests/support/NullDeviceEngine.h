#pragma once
// An engine root with a renderer and display on the null device and its
// world, gone with the object. Free of the test framework, so benchmarks
// use it too.
#include "engine/render/Render.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"
#include "platform/gfx/NullSystem.h"

namespace zvtest
{

struct SNullDeviceSetup
{
    int32_t Width = 640;
    int32_t Height = 480; // 0 makes no display
    bool CallLog = true;  // benchmarks turn the device's call record off
};

class NullDeviceEngine
{
public:
    explicit NullDeviceEngine(const SNullDeviceSetup& setup = {})
    {
        Root = VELMOR::GetEngineRoot();
        static int window;
        Render = VELMOR::CreateRender(nullptr, reinterpret_cast<SDL_Window*>(&window), plat::gfx::Backend::Null);
        Render->Root = Root;
        Root->SetRootRenderer(Render);
        if (setup.Height > 0)
            DisplayMade = Render->CreateDisplay(setup.Width, setup.Height, 32, 32, false, false);
        if (!setup.CallLog)
            static_cast<plat::gfx::NullSystem*>(static_cast<VELMOR::CRenderPC*>(Render)->GetGfxSystem())
                ->Log->Enabled = false;
        VELMOR::SetRenderWorldSeams(Root);
        World = VELMOR::GetWorld(Root);
    }
    ~NullDeviceEngine()
    {
        VELMOR::SetRenderWorldSeams(nullptr);
        VELMOR::DestroyEngineRoot();
    }
    NullDeviceEngine(const NullDeviceEngine&) = delete;
    NullDeviceEngine& operator=(const NullDeviceEngine&) = delete;

    VELMOR::SEngineRoot* Root = nullptr;
    VELMOR::CRender* Render = nullptr;
    VELMOR::CWorld* World = nullptr;
    bool DisplayMade = false;
};

} // namespace zvtest
