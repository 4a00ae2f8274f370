#pragma once
#include <cstdint>

#include "engine/kernel/MathTypes.h"
#include "engine/world/DrawLists.h"

namespace VELMOR
{

class CRender;
class CRenderView;
struct SDrawItem;
struct SMeshPart;
struct SModel;
struct SModelNode;

// Item flags the part drawer reads.
constexpr uint16_t DRAW_ITEM_PHANTOM = 0x20;
constexpr uint16_t DRAW_ITEM_PLAIN_COLOUR = 0x40;
constexpr uint16_t DRAW_ITEM_DEPTH_TEST = 0x100;
constexpr uint16_t DRAW_ITEM_MIRROR = 0x200;
constexpr uint16_t DRAW_ITEM_GLOW = 0x400;

// Bones a part can carry: three registers each from vc[51] up to the 256 of
// the constant file. More, or a group past the palette, draws unskinned.
constexpr uint32_t SKIN_FIRST_BONE_REGISTER = 51;
constexpr uint32_t SKIN_MAX_BONES = (256 - SKIN_FIRST_BONE_REGISTER) / 3;

// Pending nodes of the immediate walks.
constexpr uint32_t MESH_DRAW_STACK = 512;

// The world matrix times the view-projection, transposed as the shader
// constants take it.
void SendViewProjection(CRender* render, const SMatrix44& world, const SMatrix44& viewProjection);
// One queued mesh part into renderer calls.
void DrawModelPart(CRenderView& view, SMeshPart* part, SModelNode* node, const SDrawItem& item);
// The node, its children and its following siblings, with the view's
// current model already set.
void DrawModelTree(SModelNode* node, CRenderView& view, uintptr_t context, uint32_t level);
void DrawModelNow(SModel* model, CRenderView& view, uintptr_t context, uint32_t level);
// False when nothing was uploaded: a short part, a group past the palette or
// one with more bones than the constant file holds.
bool SetSkinConstants(CRender* render, const uint8_t* palette, const SMeshPart* part, SModel* model);
// The node tree into the current shadow map, first levels only.
void DrawShadowCasterNode(SModelNode* node, CRenderView& view, uint32_t flags);

// The drawer the queues hand their items to; the world connects it.
class CMeshPartDrawer final : public IQueuedPartDrawer
{
public:
    void DrawModelPart(CRenderView& view, const SDrawItem& item) override;
    void DrawModelNow(CRenderView& view, SModel* model, bool farLod) override;
    void DrawShadowCasterNode(SModelNode* node, CRenderView& view, uint32_t flags) override;
};
CMeshPartDrawer* GetMeshPartDrawer();

} // namespace VELMOR
