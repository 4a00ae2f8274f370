/*
 * Keeps the one root record and makes the world, renderer and interface manager that hang from it
 * on demand. Many SEngineRoot methods hand over to free functions of the same name, where the
 * VELMOR:: prefix keeps a method from calling itself. For a displayed frame PrepareWorldFrame must
 * run first: it draws the maps, builds the views' lists and sets FramePrepared, without which
 * RenderViews draws nothing. Teardown goes through DestroyEngineRoot.
 */
#include "engine/world/EngineRoot.h"

#include "engine/kernel/FatalError.h"
#include "engine/render/InterfaceManager.h"
#include "engine/render/Shadow.h"
#include "engine/world/DrawLists.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"

#include <cstdio>

namespace VELMOR
{

uint8_t* g_FatalScratch = nullptr;

namespace
{
SEngineRoot* g_Root = nullptr;

// Returns the manager held by the world, or makes it from the world's renderer, falling back to
// the root's. Null comes back, and nothing is stored, when neither gives a renderer, so a later
// call tries again.
CInterfaceManager* EnsureInterfaceManager(CWorld* world)
{
    if (world->InterfaceManager)
        return world->InterfaceManager;
    CRender* render = world->Renderer;
    if (!render && world->Root)
        render = GetRender(world->Root);
    if (!render)
        return nullptr;
    // The first view gives the screen's size; the back buffer until there is one.
    float width = 0.0f, height = 0.0f, aspect = 0.0f;
    if (const CRenderView* view = render->ViewList)
    {
        width = view->Camera.ViewportWidth;
        height = view->Camera.ViewportHeight;
        aspect = view->Camera.Aspect;
    }
    else
        render->GetBackBufferSize(width, height, aspect);
    world->InterfaceManager = new CInterfaceManager(render, width, height, aspect);
    return world->InterfaceManager;
}
} // namespace

// The trailing () zero-fills the block; later calls keep the same block and its contents.
void EnsureFatalScratch()
{
    if (!g_FatalScratch)
        g_FatalScratch = new uint8_t[FATAL_SCRATCH_BYTES]();
}

// A new renderer is stored in the root alone; BindNewRenderer passes it on to the world and the
// views.
void SEngineRoot::SetRootRenderer(CRender* render)
{
    Renderer = render;
    // A renderer that goes takes the world's pointer to it along.
    if (!render && World)
        World->Renderer = nullptr;
}

// Without a world there is nothing to bind yet; GetWorld does the same binding when it makes one.
void SEngineRoot::BindNewRenderer(CRender* render)
{
    if (!World)
        return;
    World->Renderer = render;
    BindViewsToWorld(render, World);
}

void SEngineRoot::SetInterfaceShaderPath(const char* shaderFolder)
{
    VELMOR::SetInterfaceShaderPath(GetWorld(this), shaderFolder);
}

void SEngineRoot::LoadDebugFont()
{
    if (CInterfaceManager* manager = VELMOR::GetInterfaceManager(this))
        VELMOR::LoadDebugFont(*manager);
}

void SEngineRoot::LoadPendingTextures()
{
    if (CInterfaceManager* manager = VELMOR::GetInterfaceManager(this))
        manager->LoadPendingTextures(manager->GetInterfaceFolder());
}

void SEngineRoot::BindLibraryTexture(uint32_t colour, STextureRecord* record)
{
    CWorld* world = GetWorld(this);
    if (world && world->Library)
        VELMOR::BindLibraryTexture(world->Library, colour, record);
}

// Goes by the plain pointers instead of GetInterfaceManager, so drawing never creates a world or
// manager as a side effect.
void SEngineRoot::DrawInterfaces()
{
    if (World && World->InterfaceManager)
        World->InterfaceManager->DrawAll();
}

void SEngineRoot::UpdateScreenSize()
{
    CInterfaceManager* manager = World ? World->InterfaceManager : nullptr;
    const CRenderView* view = Renderer ? Renderer->ViewList : nullptr;
    if (manager && view)
        manager->UpdateScreenSize(view->Camera.ViewportWidth, view->Camera.ViewportHeight,
                                  view->Camera.Aspect);
}

CInterfaceManager* SEngineRoot::GetInterfaceManager()
{
    return VELMOR::GetInterfaceManager(this);
}

void SEngineRoot::BuildViewDrawLists(CRenderView& view, uint32_t mask)
{
    VELMOR::BuildViewDrawLists(*this, view, mask);
}

void SEngineRoot::RenderView(CRenderView& view)
{
    RenderViewPasses(*this, view);
    // The draw-when-faded flag lasts for one render, even one that stopped early.
    view.Camera.DrawWhenFaded = 0;
}

void SEngineRoot::DrawViewPostList(CRenderView& view)
{
    VELMOR::DrawViewPostList(view);
}

void SEngineRoot::TrimGridCellCache(uint32_t reserve)
{
    VELMOR::TrimGridCellCache(World, reserve);
}

void SEngineRoot::DrawSortedQueue(CRenderView& view, bool large)
{
    VELMOR::DrawSortedQueue(view, large);
}

void SEngineRoot::DrawShadowCasters(CRenderView& view, uint32_t flags)
{
    VELMOR::DrawShadowCasters(view, flags);
}

// Packs a model's identity from its slot word, root node and part. A slot word of 0x00038005 gives
// library 3 and slot 5, as bit 15 is masked off. Without a model or root node it returns false and
// leaves out untouched; a null part counts as 0 triangles.
bool SEngineRoot::DescribeOcclusionKey(const SModel* model, const SMeshPart* part, SOcclusionKey& out)
{
    const SModelNode* root = model ? GetModelRoot(model) : nullptr;
    if (!root)
        return false;
    out.Library = uint8_t(model->SlotWord >> 16);
    out.Slot = uint16_t(model->SlotWord & 0x7FFF);
    out.NameHash = root->NameHash;
    out.Triangles = part ? part->TriangleCount : 0;
    return true;
}

void SEngineRoot::SetModelOcclusion(SModel* model, uint32_t value)
{
    // Only the occlusion field changes: its old bits are cleared first, and value is masked before
    // the shift so that excess bits cannot spill into neighbouring ones.
    if (SModelNode* root = model ? GetModelRoot(model) : nullptr)
        root->Occlusion = (root->Occlusion & ~(NODE_OCCLUSION_MASK << NODE_OCCLUSION_SHIFT)) |
                          ((value & NODE_OCCLUSION_MASK) << NODE_OCCLUSION_SHIFT);
}

void BindViewsToWorld(CRender* render, CWorld* world)
{
    for (CRenderView* view = render ? render->ViewList : nullptr; view; view = view->NextView)
        view->World = world;
}

// The root must not be null. Clearing FramePrepared makes a second call do nothing until the next
// preparation, and the counter rises once per frame, however many views were drawn.
void RenderViews(SEngineRoot* root)
{
    if (!root->Renderer || !root->FramePrepared)
        return;
    for (CRenderView* view = root->Renderer->ViewList; view; view = view->NextView)
        root->RenderView(*view);
    ++root->FrameCounter;
    root->FramePrepared = 0;
    root->FrameRendered = 1;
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

CWorld* FindRootWorld()
{
    return g_Root ? g_Root->World : nullptr;
}

CWorld* GetWorld(SEngineRoot* root)
{
    if (!root)
        return nullptr;
    if (root->World)
        return root->World;
    auto* world = new CWorld();
    world->Root = root;
    // Stored before GetRender runs, so that a GetWorld call made while the renderer is being
    // created finds this world instead of making a second.
    root->World = world;
    // GetRender makes the renderer when the root has none and binds it.
    world->Renderer = GetRender(root);
    BindViewsToWorld(world->Renderer, world);
    return world;
}

// The record itself stays allocated; DestroyEngineRoot deletes it. Views are unbound before the
// world is deleted, so none keeps a pointer to freed memory.
void ClearEngineRoot(SEngineRoot* root)
{
    if (!root)
        return;
    BindViewsToWorld(root->Renderer, nullptr);
    delete root->World;
    // Must be null before the renderer goes, because SetRootRenderer(nullptr) writes through World
    // when it is set.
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
    DestroyShadow();
    // A local copy is needed, since ClearEngineRoot nulls g_Root before the record is deleted.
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
    // FramePrepared is left as it was on this way out.
    if (root->RenderStage == RENDER_STAGE_LOADING || !root->Renderer)
        return;
    CShadow* shadow = GetShadow();
    shadow->Attach(root->Renderer);
    // In reflection mode neither kind of map is started, so preparing a frame while reflections
    // are drawn cannot set off another round of them.
    if (root->Mode != ROOT_MODE_REFLECTION)
        shadow->RenderShadowMaps();
    if (root->ReflectionFlag && root->Mode != ROOT_MODE_REFLECTION)
        root->Renderer->RenderReflectionMaps();
    if (root->World)
    {
        // Updated once per frame, ahead of the list building for the views.
        UpdateGridCellCache(root->World->GridCellCache, false);
        for (CRenderView* view = root->Renderer->ViewList; view; view = view->NextView)
            root->BuildViewDrawLists(*view, 0);
    }
    root->FramePrepared = 1;
}

void FatalFileError(const char* message, const char* name)
{
    char text[256];
    // Null arguments become empty text, so "bad" with a null name gives "bad", a space and the
    // line break.
    std::snprintf(text, sizeof text, "%s %s\n", message ? message : "", name ? name : "");
    FatalError("ERROR", text);
}

} // namespace VELMOR
