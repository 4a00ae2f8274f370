#include "game/vehicle/Vehicle.h"

#include "engine/kernel/SoundManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/SkidMarks.h"
#include "game/vehicle/TyreCurve.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/Event.h"

#include <box2d/box2d.h>

namespace
{

VELMOR::CWorld* FindWorld()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    return root ? root->World : nullptr;
}

// The body only when the race's current world still holds it: a race that
// made a new world since, or has none, took the body with the old one.
bool WorldHoldsBody(b2World* world, const b2Body* body)
{
    if (!world || !body)
        return false;
    for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b == body)
            return true;
    return false;
}

void DestroyInstance(VELMOR::CWorld* world, VELMOR::SModel*& model)
{
    if (model && world)
        VELMOR::DestroyModelInstance(world, model);
    model = nullptr;
}

} // namespace

CVehicle::CVehicle() : CEntity("CVehicle") {}

const char* CVehicle::GetClassName()
{
    SetTypeIdFromName("CVehicle");
    return "CVehicle";
}

CVehicle::~CVehicle()
{
    b2World* raceWorld = Race ? Race->GetPhysicsWorld() : nullptr;
    if (WorldHoldsBody(raceWorld, Body))
        raceWorld->DestroyBody(Body);
    Body = nullptr;
    for (SWheel*& wheel : Wheels)
    {
        if (!wheel)
            continue;
        delete wheel->SkidTrail;
        delete wheel->LateralCurve;
        delete wheel->LongitudinalCurve;
        delete wheel;
        wheel = nullptr;
    }
    // Only the player's car makes ghosts, halos past the first and the
    // circle; whatever exists goes.
    VELMOR::CWorld* world = FindWorld();
    for (VELMOR::SModel*& instance : AttachedInstances)
        DestroyInstance(world, instance);
    for (VELMOR::SModel*& halo : Halos)
        DestroyInstance(world, halo);
    DestroyInstance(world, GroundCircle);
    DestroyInstance(world, Model);
    delete RigWorld;
    RigWorld = nullptr;
    if (EngineEvent)
    {
        EngineEvent->Stop();
        EngineEvent->Release();
        EngineEvent = nullptr;
    }
    StopSounds();
    PowerCurve.Free();
}
