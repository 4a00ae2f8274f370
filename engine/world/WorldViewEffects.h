#pragma once
#include "engine/world/DrawLists.h"

namespace VELMOR
{

// The world's own answers to the views' lists: its grid layers' filing,
// header and cell streaming. Made with the world and held by it
// (CWorld::ViewEffects), and its crowd's quads and draws. The strip effects
// join here as they are built; until then that step does nothing.
class CWorldViewEffects final : public IViewListEffects
{
public:
    bool GetGridLayerFiling(const void* layer, uint8_t& pass) override;
    void DrawGridCells(CWorld& world, CRenderView& view) override;
    void DrawLayerCell(CRenderView& view, const SDrawItem& item) override;
    void BuildCrowdQuads(CWorld& world, CRenderView& view) override;
    void EnsureStripEffects(CWorld& world) override;
    bool IsCrowdLate() override;
    void DrawCrowdBuffer(CRenderView& view, bool shadow) override;
    void GetGridLayerHeader(const void* layer, uint32_t& flags, uint8_t& kind) override;
    void SetGridCellBudget(uint32_t bytes) override;
    void DrawSkidMarks(CRenderView& view, bool underBridge) override;
    void DrawStripEffects(CRenderView& view) override;

    CWorld* World = nullptr;
};

} // namespace VELMOR
