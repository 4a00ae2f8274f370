#include "engine/world/EngineRoot.h"

#include "engine/kernel/FatalError.h"
#include "engine/render/InterfaceManager.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"

#include <cstdio>

namespace VELMOR
{

uint8_t* g_FatalScratch = nullptr;

namespace
{
SEngineRoot* g_Root = nullptr;

CInterfaceManager* EnsureInterfaceManager(CWorld* world)
{
    if (world->InterfaceManager)
        return world->InterfaceManager;
    CRender* render = world->Renderer;
    if (!render && world->Root)
        render = GetRender(world->Root);
    if (!render)
        return nullptr;
    // The screen is the back buffer until the views size it.
    float width = 0.0f, height = 0.0f, aspect = 0.0f;
    render->GetBackBufferSize(width, height, aspect);
    world->InterfaceManager = new CInterfaceManager(render, width, height, aspect);
    return world->InterfaceManager;
}
} // namespace

void EnsureFatalScratch()
{
    if (!g_FatalScratch)
        g_FatalScratch = new uint8_t[FATAL_SCRATCH_BYTES]();
}

void SEngineRoot::SetRootRenderer(CRender* render)
{
    Renderer = render;
    // A renderer that goes takes the world's pointer to it along.
    if (!render && World)
        World->Renderer = nullptr;
}

void SEngineRoot::BindNewRenderer(CRender* render)
{
    // Views take the world pointer here once they exist.
    if (World)
        World->Renderer = render;
}

void SEngineRoot::SetInterfaceShaderPath(const char* shaderFolder)
{
    VELMOR::SetInterfaceShaderPath(GetWorld(this), shaderFolder);
}

void SEngineRoot::LoadDebugFont()
{
    if (CInterfaceManager* manager = GetInterfaceManager(this))
        VELMOR::LoadDebugFont(*manager);
}

void SEngineRoot::LoadPendingTextures()
{
    if (CInterfaceManager* manager = GetInterfaceManager(this))
        manager->LoadPendingTextures(manager->GetInterfaceFolder());
}

void SEngineRoot::BindLibraryTexture(uint32_t colour, STextureRecord* record)
{
    CWorld* world = GetWorld(this);
    if (world && world->Library)
        VELMOR::BindLibraryTexture(world->Library, colour, record);
}

void SEngineRoot::DrawInterfaces()
{
    if (World && World->InterfaceManager)
        World->InterfaceManager->DrawAll();
}

SEngineRoot* GetEngineRoot()
{
    if (!g_Root)
        g_Root = new SEngineRoot();
    return g_Root;
}

SEngineRoot* FindEngineRoot()
{
    return g_Root;
}

CWorld* GetWorld(SEngineRoot* root)
{
    if (!root)
        return nullptr;
    if (root->World)
        return root->World;
    auto* world = new CWorld();
    world->Root = root;
    root->World = world;
    // GetRender makes the renderer when the root has none and binds it.
    world->Renderer = GetRender(root);
    return world;
}

void ClearEngineRoot(SEngineRoot* root)
{
    if (!root)
        return;
    delete root->World;
    root->World = nullptr;
    delete root->Renderer; // clears the root's pointer as it goes
    root->Renderer = nullptr;
    if (g_Root == root)
        g_Root = nullptr;
    delete[] g_FatalScratch;
    g_FatalScratch = nullptr;
}

void DestroyEngineRoot()
{
    // The shadow maps are deleted here first once they exist.
    SEngineRoot* root = g_Root;
    if (!root)
        return;
    ClearEngineRoot(root);
    delete root;
}

CInterfaceManager* GetInterfaceManager(SEngineRoot* root)
{
    CWorld* world = GetWorld(root);
    return world ? EnsureInterfaceManager(world) : nullptr;
}

void SetInterfaceShaderPath(CWorld* world, const char* path)
{
    if (!world)
        return;
    CInterfaceManager* manager = EnsureInterfaceManager(world);
    if (manager && path)
        manager->SetInterfaceFolder(path);
}

void PrepareWorldFrame(SEngineRoot* root)
{
    root->FrameRendered = 0;
    if (root->RenderStage == RENDER_STAGE_LOADING || !root->Renderer)
        return;
    // Shadow maps (unless the mode is 512), reflection maps (when asked
    // for), grid-cell ageing and the views' draw lists are built here as
    // they join the world.
    root->FramePrepared = 1;
}

void FatalFileError(const char* message, const char* name)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s %s\n", message ? message : "", name ? name : "");
    FatalError("ERROR", text);
}

} // namespace VELMOR
