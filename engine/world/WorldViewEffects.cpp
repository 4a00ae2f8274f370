/*
 * Answers the view lists' questions about grid layers, crowd, skid marks and strip effects, mostly
 * by forwarding to free functions. Some methods work on the world passed in; others use the World
 * member, which starts null and must be set before they do anything. A crowd's quads are built
 * from the passed world but drawn from the member, so both should be the same world.
 */
#include "engine/world/WorldViewEffects.h"

#include "engine/render/RenderView.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/DrawLayerCell.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/SkidMarks.h"
#include "engine/world/StripEffects.h"
#include "engine/world/World.h"

namespace VELMOR
{

bool CWorldViewEffects::GetGridLayerFiling(const void* layer, uint8_t& pass)
{
    const auto* grid = static_cast<const SGridLayer*>(layer);
    // A null layer still sets pass, to 0, and is reported as not blending.
    pass = grid ? GetGridLayerPass(grid) : 0;
    // Kinds 1-3 blend, unless the layer is a bridge layer.
    return grid && grid->Kind != GRID_KIND_COLOUR && !(GetGridLayerFlags(grid) & GRID_FLAGS_BRIDGE);
}

void CWorldViewEffects::DrawGridCells(CWorld& world, CRenderView& view)
{
    VELMOR::DrawGridCells(&world, view);
}

void CWorldViewEffects::DrawLayerCell(CRenderView& view, const SDrawItem& item)
{
    // An item without a model, or whose model gives no side, draws nothing.
    SModelSide* side = item.Model ? GetModelSide(item.Model) : nullptr;
    if (side)
        VELMOR::DrawLayerCell(static_cast<SGridLayer*>(side->GridLayer), item.Node, view, item);
}

// A world without a crowd (no level made one) adds nothing.
void CWorldViewEffects::BuildCrowdQuads(CWorld& world, CRenderView& view)
{
    if (world.Crowd)
        VELMOR::BuildCrowdQuads(world.Crowd, view);
}

bool CWorldViewEffects::IsCrowdLate()
{
    // A crowd counts as late only once its Built flag is set.
    return World && World->Crowd && World->Crowd->Built;
}

void CWorldViewEffects::DrawCrowdBuffer(CRenderView& view, bool shadow)
{
    if (World && World->Crowd)
        VELMOR::DrawCrowdBuffer(view, World->Crowd, shadow);
}

void CWorldViewEffects::EnsureStripEffects(CWorld& world)
{
    // Called for its effect alone; the manager it returns is not needed here.
    GetStripEffectManager(&world);
}

void CWorldViewEffects::GetGridLayerHeader(const void* layer, uint32_t& flags, uint8_t& kind)
{
    const auto* grid = static_cast<const SGridLayer*>(layer);
    flags = grid ? GetGridLayerFlags(grid) : 0;
    kind = grid ? grid->Kind : 0;
}

void CWorldViewEffects::SetGridCellBudget(uint32_t bytes)
{
    // A budget given before the cache exists is dropped, not kept for later.
    if (World && World->GridCellCache)
        World->GridCellCache->Budget = bytes;
}

void CWorldViewEffects::DrawSkidMarks(CRenderView& view, bool underBridge)
{
    if (World)
        VELMOR::DrawSkidMarks(GetSkidMarks(World), &view, underBridge ? 1 : 0);
}

void CWorldViewEffects::DrawStripEffects(CRenderView& view)
{
    if (World)
        VELMOR::DrawStripEffects(World->StripEffects, &view);
}

} // namespace VELMOR
