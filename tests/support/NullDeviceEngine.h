#pragma once
// An engine root with a renderer and display on the null device and its
// world, gone with the object. Free of the test framework, so benchmarks
// use it too.
#include "engine/render/Render.h"
#include "engine/render/RenderSeams.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"

namespace zvtest
{

class NullDeviceEngine
{
public:
    NullDeviceEngine()
    {
        VELMOR::SEngineRoot* root = VELMOR::GetEngineRoot();
        static int window;
        VELMOR::CRender* render =
            VELMOR::CreateRender(nullptr, reinterpret_cast<SDL_Window*>(&window), plat::gfx::Backend::Null);
        render->Root = root;
        root->SetRootRenderer(render);
        DisplayMade = render->CreateDisplay(640, 480, 32, 32, false, false);
        VELMOR::SetRenderWorldSeams(root);
        World = VELMOR::GetWorld(root);
    }
    ~NullDeviceEngine()
    {
        VELMOR::SetRenderWorldSeams(nullptr);
        VELMOR::DestroyEngineRoot();
    }
    NullDeviceEngine(const NullDeviceEngine&) = delete;
    NullDeviceEngine& operator=(const NullDeviceEngine&) = delete;

    VELMOR::CWorld* World = nullptr;
    bool DisplayMade = false;
};

} // namespace zvtest
