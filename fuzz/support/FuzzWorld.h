#pragma once
// A renderer on the null device with a display, and a world on it, for the
// targets that read into a world. Header only: the fuzz support library
// stays below the renderer and the world.
#include "engine/render/Render.h"
#include "engine/render/RenderPC.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"

#include <memory>

namespace zvfuzz
{

class CFuzzWorld
{
public:
    CFuzzWorld() : Render(std::make_unique<VELMOR::CRenderPC>(plat::gfx::Backend::Null))
    {
        static int window;
        Render->Init("Shaders", reinterpret_cast<SDL_Window*>(&window));
        Render->CreateDisplay(640, 480, 32, 32, false, false);
    }
    // A world that a number of runs have not filled up.
    VELMOR::CWorld* Fresh()
    {
        if (!World || ++Runs % 256 == 0)
        {
            World.reset();
            World = std::make_unique<VELMOR::CWorld>();
            World->Renderer = Render.get();
        }
        return World.get();
    }

    std::unique_ptr<VELMOR::CRenderPC> Render;
    std::unique_ptr<VELMOR::CWorld> World;

private:
    uint32_t Runs = 0;
};

// The engine root's world, made once with a null-device renderer and a
// display, for the targets whose readers reach the world through the root.
inline VELMOR::CWorld* RootWorld()
{
    static VELMOR::CWorld* world = []
    {
        static int window;
        VELMOR::SEngineRoot* root = VELMOR::GetEngineRoot();
        VELMOR::CRender* render =
            VELMOR::CreateRender(nullptr, reinterpret_cast<SDL_Window*>(&window), plat::gfx::Backend::Null);
        render->Root = root;
        root->SetRootRenderer(render);
        render->CreateDisplay(640, 480, 32, 32, false, false);
        return VELMOR::GetWorld(root);
    }();
    return world;
}

} // namespace zvfuzz
