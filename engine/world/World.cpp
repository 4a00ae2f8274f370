/*
 * Builds the world's tables and helpers, makes its particle manager and model buffers on demand,
 * and tears everything down in a fixed order. The order matters because many parts hold pointers
 * into others: users go before what they use, and the resource library outlives the crowd, the
 * skid marks and the model libraries. Renderer decides how buffers end. While it is set they are
 * handed back through it; once it is null they count as already gone and their pointers are just
 * dropped.
 */
#include "engine/world/World.h"

#include "engine/kernel/SortedMap.h"
#include "engine/render/BufferManager.h"
#include "engine/render/InterfaceManager.h"
#include "engine/render/Render.h"
#include "engine/world/AnimationFile.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/SceneFile.h"
#include "engine/world/SkidMarks.h"
#include "engine/world/StripEffects.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/Visibility.h"
#include "engine/world/WorldViewEffects.h"

namespace VELMOR
{
namespace
{
constexpr uint32_t GRID_LAYER_INSTANCE_CAPACITY = 16;
} // namespace

CWorld::CWorld() : CEntity("CWorld")
{
    // The library comes first because the skid marks below take its pointer.
    Library = new CResourceLibrary();
    ReadScratch = new uint8_t[READ_SCRATCH_BYTES]();
    PendingLoads = new SPendingLoad[PENDING_LOAD_COUNT]();
    // The slots start out null, which is what marks a texture-list slot as empty.
    TextureLists = new SModelLoadRequest*[TEXTURE_LIST_SLOTS]();
    GridLayerInstances.Reserve(GRID_LAYER_INSTANCE_CAPACITY);
    GridCellCache = new CGridCellCache(this);
    OwnViewEffects = new CWorldViewEffects();
    OwnViewEffects->World = this;
    // Two pointers are kept because a caller may replace ViewEffects; OwnViewEffects still names
    // the object the destructor has to delete.
    ViewEffects = OwnViewEffects;
    SkidMarks = new CSkidMarks();
    SkidMarks->Library = Library;
}

CWorld::~CWorld()
{
    ReturnBufferManager(MeshVertexBuffer);
    ReturnBufferManager(MeshIndexBuffer);
    delete[] MeshBufferRecords;
    MeshBufferRecords = nullptr;
    MeshBufferRecordCount = 0;
    // The cache unlocks the texture a job in progress holds; the layers'
    // textures go with their models below.
    delete GridCellCache;
    GridCellCache = nullptr;
    delete[] GridVisibleCells;
    GridVisibleCells = nullptr;
    // The counts go to zero with the array, so they never describe cells that are no longer there.
    GridVisibleCount = GridLookAheadCount = 0;
    FreeStripEffectManager(this);
    // The crowd's textures go back to the library while it is there.
    FreeCrowdManager(this);
    FreeInterfaceManager(this);
    for (char*& folder : TextureFolders)
    {
        delete[] folder;
        folder = nullptr;
    }
    FreeTexturePacks(this);
    // This has to come before the array itself is deleted, as the entries are released in place.
    for (uint32_t i = 0; i < PENDING_LOAD_COUNT; ++i)
        if (PendingLoads[i].Kind != PENDING_FREE)
            FreePendingLoad(&PendingLoads[i], this);
    delete[] PendingLoads;
    PendingLoads = nullptr;
    delete[] TextureLists;
    TextureLists = nullptr;
    delete[] ReadScratch;
    ReadScratch = nullptr;
    // The head is taken anew on each pass, so the loop ends only because DestroyScene unlinks the
    // scene from SceneList.
    while (SScene* scene = SceneList)
    {
        // A renderer that went first took the scene's buffers along.
        scene->Renderer = Renderer;
        if (!Renderer)
            scene->VertexBuffer = scene->IndexBuffer = nullptr;
        DestroyScene(scene);
    }
    ReturnBufferManager(ModelVertexBuffer);
    ReturnBufferManager(DynamicVertexBuffers[0]);
    ReturnBufferManager(DynamicVertexBuffers[1]);
    ReturnBufferManager(ModelIndexBuffer);
    FreeParticleManager(this);
    delete SkidMarks;
    SkidMarks = nullptr;
    // DestroySceneMap accepts null and does not follow the items' model pointers, so it does not
    // depend on the models still being there.
    for (SPvsMap*& map : VisibilityMaps)
    {
        DestroySceneMap(map);
        map = nullptr;
    }
    AnimationPool.DestroyItems(FreeAnimation);
    FreeModelLibraries();
    delete Library;
    Library = nullptr;
    GridLayerInstances.Destroy();
    // Cleared first, since it may point at the object deleted next. Effects connected by a caller
    // are not deleted.
    ViewEffects = nullptr;
    delete OwnViewEffects;
    OwnViewEffects = nullptr;
}

// Takes the member by reference so that it ends up null whether or not a renderer was there; a
// second call then does nothing.
void CWorld::ReturnBufferManager(CBufferManager*& manager)
{
    // A manager the renderer does not know stops the program there; a
    // renderer that went first took its managers along.
    if (manager && Renderer)
        DestroyBufferManager(Renderer, manager);
    manager = nullptr;
}

void CWorld::FreeModelLibraries()
{
    for (uint32_t i = 0; i < MODEL_LIBRARY_COUNT; ++i)
    {
        SModelLibrary* library = Libraries[i];
        if (!library)
            continue;
        ReleaseModelLibrary(library, this);
        // One library may sit in several slots. If slots 2 and 5 share one, the pass for slot 2
        // clears both, and slot 5 is then skipped instead of being released again.
        for (SModelLibrary*& other : Libraries)
            if (other == library)
                other = nullptr;
        delete library;
    }
}

// Asking for the name also sets the type id from it, on every call.
const char* CWorld::GetClassName()
{
    SetTypeIdFromName("CWorld");
    return "CWorld";
}

void FreeInterfaceManager(CWorld* world)
{
    if (!world)
        return;
    delete world->InterfaceManager;
    world->InterfaceManager = nullptr;
}

CParticleManager* GetParticleManager(CWorld* world)
{
    if (!world)
        return nullptr;
    // Held through the whole creation, so a second thread waits here and then gets the finished
    // manager.
    std::lock_guard<std::mutex> lock(world->ParticlesLock);
    if (!world->Particles)
    {
        CRender* render = world->Renderer;
        // The renderer found through the root is stored in the world too, so later users need not
        // look it up again.
        if (!render && world->Root)
            render = world->Renderer = GetRender(world->Root);
        auto* manager = new CParticleManager();
        manager->Root = world->Root;
        InitParticleBuffers(manager, render);
        // Stored only once its root and buffers are set up.
        world->Particles = manager;
    }
    return world->Particles;
}

void FreeParticleManager(CWorld* world)
{
    if (!world)
        return;
    // The same lock as in GetParticleManager keeps a manager from being released while another
    // thread is making or fetching it.
    std::lock_guard<std::mutex> lock(world->ParticlesLock);
    if (CParticleManager* manager = world->Particles)
    {
        // A renderer that went first took the buffer managers along.
        manager->Renderer = world->Renderer;
        if (!manager->Renderer)
            manager->VertexBuffers[0] = manager->VertexBuffers[1] = manager->IndexBuffer = nullptr;
        // The manager's contents are released before the delete, while the renderer set above can
        // still take the buffers back.
        ReleaseParticles(manager);
        delete manager;
        world->Particles = nullptr;
    }
}

// The world must not be null here. Each buffer is tested on its own, so one that already exists is
// kept: 32 MB for vertices, 5 MB for indices.
void EnsureModelBuffers(CWorld* world)
{
    CRender* render = world->Renderer;
    if (!render && world->Root)
        render = world->Renderer = GetRender(world->Root);
    if (!world->ModelVertexBuffer)
        world->ModelVertexBuffer = CreateBufferManager(render, MODEL_VERTEX_BUFFER_BYTES);
    if (!world->ModelIndexBuffer)
        world->ModelIndexBuffer = CreateBufferManager(render, MODEL_INDEX_BUFFER_BYTES);
    // The links are written again on each call, so they also hold when only one of the two buffers
    // was just made.
    world->ModelVertexBuffer->Reserved = world->ModelIndexBuffer;
    world->ModelIndexBuffer->Reserved = world->ModelVertexBuffer;
}

} // namespace VELMOR
