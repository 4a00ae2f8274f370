#include "game/vehicle/Vehicle.h"

#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"

namespace
{

// The body's class (5) in bits 19-23 of a part's third word.
constexpr uint32_t PART_CLASS_MASK = 0xF80000;
constexpr uint32_t PART_CLASS_BODY = 0x280000;

void SetPassAndShown(VELMOR::SModel* model, int32_t pass, bool shown)
{
    if (model)
        VELMOR::SetNodePassAndVisibility(model, pass, shown, VELMOR::NODE_ANY);
}

} // namespace

void CVehicle::SetDrawLayer(int32_t level)
{
    DrawLevel = level;
    const bool over = level >= 2;
    VELMOR::SMeshPart* body[1] = {};
    const uint32_t count =
        Model ? VELMOR::CollectMeshParts(Model, body, 1, PART_CLASS_MASK, PART_CLASS_BODY) : 0;
    SetPassAndShown(Model, over ? 5 : 2, over);
    if (count)
        VELMOR::SetPartsPassAndVisibility(Model, count, body, over ? 6 : 3, over);
    SetPassAndShown(GroundCircle, over ? 6 : 3, over);
    if (DriverKind == DRIVER_LOCAL)
        for (VELMOR::SModel* instance : AttachedInstances)
            SetPassAndShown(instance, over ? 6 : 3, false);
}

void CVehicle::SetHaloDrawLayer(int32_t level)
{
    const bool over = level >= 2;
    const uint32_t count = DriverKind == DRIVER_LOCAL ? VEHICLE_HALO_MAX : 1;
    for (uint32_t i = 0; i < count; ++i)
        SetPassAndShown(Halos[i], over ? 6 : 3, over);
}
