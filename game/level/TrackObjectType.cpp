#include "game/level/TrackObjectType.h"

#include "engine/world/EngineRoot.h"
#include "engine/world/ModelInstances.h"

void FreeTrackObjectType(STrackObjectType* type)
{
    if (!type)
        return;
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CWorld* world = root ? root->World : nullptr;
    for (VELMOR::SModel* model : {type->SpawnModel1, type->SpawnModel2})
        if (model && world)
            VELMOR::DestroyModelInstance(world, model);
    delete type;
}
