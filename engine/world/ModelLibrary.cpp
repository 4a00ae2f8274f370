/*
 * Maintains the links between a library model and its instances, and hands out entries of the
 * world's two fixed tables, libraries and pending loads. Links are pool slots rather than
 * pointers, so they resolve only through the library whose pool holds the models, and a model is
 * unchained while its neighbours still sit there. A library entry counts as taken once its pointer
 * is set, a pending load once its kind is not 0.
 */
#include "engine/world/ModelLibrary.h"

#include "engine/kernel/FatalError.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

namespace VELMOR
{

SModel* GetChainNext(const SModelLibrary* library, const SModel* model)
{
    return model->Next == NO_OFFSET ? nullptr : library->Pool.ItemAs<SModel>(model->Next);
}

SModel* GetChainPrev(const SModelLibrary* library, const SModel* model)
{
    return model->Prev == NO_OFFSET ? nullptr : library->Pool.ItemAs<SModel>(model->Prev);
}

// Takes the model out of its chain. Shared data it owns passes to a model
// that stays.
void UnchainModel(SModelLibrary* library, SModel* model)
{
    SModel* next = GetChainNext(library, model);
    SModel* prev = GetChainPrev(library, model);
    SModelSide* side = GetModelSide(model);
    // In a chain A, B, C where A owns the shape block, removing A makes B the owner. A model
    // without neighbours keeps its block.
    if (SModel* heir = next ? next : prev; heir && side->OwnsShapeBlock)
    {
        SModelSide* heirSide = GetModelSide(heir);
        heirSide->ShapeBlock = side->ShapeBlock;
        heirSide->ShapeBytes = side->ShapeBytes;
        heirSide->OwnsShapeBlock = 1;
        side->ShapeBlock = nullptr;
        side->ShapeBytes = 0;
        side->OwnsShapeBlock = 0;
    }
    // With slots 4, 7, 9 chained, removing 7 gives 9 the Prev 4 and 4 the Next 9. At an end the
    // word passed on is NO_OFFSET, which makes the neighbour the new end.
    if (next)
        next->Prev = model->Prev;
    if (prev)
        prev->Next = model->Next;
    model->Next = model->Prev = NO_OFFSET;
}

SModelLibrary* GetModelLibrary(const CWorld* world, const SModel* model)
{
    return world->Libraries[GetModelLibrarySlot(model)];
}

int32_t AllocModelLibrary(CWorld* world)
{
    for (uint32_t i = 0; i < MODEL_LIBRARY_COUNT; ++i)
    {
        if (world->Libraries[i])
            continue;
        auto* library = new SModelLibrary();
        library->Slot = uint16_t(i);
        world->Libraries[i] = library;
        return int32_t(i);
    }
    return -1;
}

// The record comes back still marked free: the caller sets its kind before the next call, or the
// same record is handed out again.
SPendingLoad* AllocPendingLoad(CWorld* world)
{
    EnsureFatalScratch();
    for (uint32_t i = 0; i < PENDING_LOAD_COUNT; ++i)
        if (world->PendingLoads[i].Kind == PENDING_FREE)
            return &world->PendingLoads[i];
    FatalError("ERROR", "Pending load overflow");
}

void FreePendingLoad(SPendingLoad* load, CWorld* world)
{
    if (!load)
        return;
    SPendingLoad* found = nullptr;
    for (uint32_t i = 0; i < PENDING_LOAD_COUNT && !found; ++i)
    {
        SPendingLoad& p = world->PendingLoads[i];
        if (&p == load || (p.Kind == load->Kind && p.File == load->File && p.Kind != PENDING_FREE))
            found = &p;
    }
    if (!found)
        return;
    FreeUnkeptTexturePack(found, world);
    found->Kind = PENDING_FREE;
    // A request already pointing at another load keeps that pointer.
    if (found->Request && found->Request->Pending == found)
        found->Request->Pending = nullptr;
    found->File = nullptr;
    // FindPendingLoadByPath does not look at the kind, so an old hash would let a freed record
    // answer for its path.
    found->PathHash = 0;
    found->Request = nullptr;
    // The inline array is part of the record; only a separate list is deleted.
    if (found->WantedHashes != found->InlineHashes)
        delete[] found->WantedHashes;
    found->WantedHashes = nullptr;
    if (found->OwnsData)
        delete[] found->Data;
    found->Data = nullptr;
    found->DataBytes = 0;
    found->OwnsData = 0;
    if (found->Textures != found->InlineTextures)
        delete[] found->Textures;
    found->Textures = nullptr;
    found->TextureInFlight = nullptr;
}

SPendingLoad* FindPendingLoadByPath(CWorld* world, uint32_t pathHash)
{
    for (uint32_t i = 0; i < PENDING_LOAD_COUNT; ++i)
        if (world->PendingLoads[i].PathHash == pathHash)
            return &world->PendingLoads[i];
    return nullptr;
}

} // namespace VELMOR
