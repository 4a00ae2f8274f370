#include "engine/world/ModelLibraryRelease.h"

#include "engine/kernel/SortedMap.h"
#include "engine/world/GridLayer.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"

namespace VELMOR
{

SModel* FindModelInLibrary(const SModelLibrary* library, uint32_t nameHash)
{
    if (!library)
        return nullptr;
    if (const CSortedMap* map = library->Pool.GetKeyMap())
        return static_cast<SModel*>(map->Find(nameHash));
    for (uint32_t slot = 0; slot < library->Pool.GetCapacity(); ++slot)
    {
        SModel* model = library->Pool.ItemAs<SModel>(slot);
        const SModelNode* root = model ? GetModelRoot(model) : nullptr;
        if (root && root->NameHash == nameHash)
            return model;
    }
    return nullptr;
}

void ReleaseModelLibrary(SModelLibrary* library, CWorld* world)
{
    if (!library)
        return;
    CHandlePool& pool = library->Pool;
    for (uint32_t slot = 0; slot < pool.GetCapacity(); ++slot)
    {
        SModel* model = pool.ItemAs<SModel>(slot);
        if (!model)
            continue;
        if (world && GetModelKind(model) == MODEL_KIND_SPECIAL)
            for (SModel*& special : world->SpecialModels)
                if (special == model)
                    special = nullptr;
        UnchainModel(library, model);
        const SModelNode* root = GetModelRoot(model);
        pool.Remove(model, root ? root->NameHash : 0);
        // Every model of a library is its own block: file models are freed
        // here as well as instances, and give back their device ranges and
        // shape block (an instance's are its file model's).
        if (!(model->Flags & MODEL_INSTANCE))
            FreeModelBuffers(model, world ? world->ModelVertexBuffer : nullptr,
                             world ? world->ModelIndexBuffer : nullptr);
        // Instances took dynamic streams of their own.
        FreeModelDynamicBuffers(world, model);
        ReleaseGridLayerModel(world, model);
        FreeModelBlock(model);
    }
    pool.Destroy();
}

} // namespace VELMOR
