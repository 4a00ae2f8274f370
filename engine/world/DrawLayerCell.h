#pragma once
#include <cstdint>

namespace VELMOR
{

class CRenderView;
struct SDrawItem;
struct SGridLayer;
struct SModelNode;

// Item flags the passes set on a grid-layer item for its drawer (besides
// DRAW_ITEM_SHADOW_COPY, the projected shadow pass).
constexpr uint16_t LAYER_ITEM_FIRST_PASS_MODE = 0x1000; // depth test without writing, biased
constexpr uint16_t LAYER_ITEM_SECOND_PASS = 0x800;      // plain and under-bridge triangles
constexpr uint16_t LAYER_ITEM_OPAQUE_OUTLINE = 0x2000;  // outline strips without blending
constexpr uint16_t LAYER_ITEM_AS_BRIDGE = 0x4000;       // drawn as a bridge layer

// Depth biases of a layer's cells.
constexpr int32_t LAYER_BIAS_UNDER = -2000; // layers of draw pass below 3
constexpr int32_t LAYER_BIAS_MIDDLE = 2;    // passes 3 to 14
constexpr int32_t LAYER_BIAS_OVER = 0;      // pass 15 and later
constexpr int32_t LAYER_BIAS_RAISED = 3000;
constexpr int32_t LAYER_BIAS_PLAIN = 200;

// One grid-layer item of a view: every cell of the world's visible-cell
// list that the layer draws, with the cell's texture and cached mesh, in
// the mode the item's flags and the layer's kind and flags choose. Cells
// whose texture is still queued for decoding are left out this frame;
// cells without a mesh are skipped. Clears the layer's rebuild flag (bit 7).
void DrawLayerCell(SGridLayer* layer, SModelNode* node, CRenderView& view, const SDrawItem& item);

} // namespace VELMOR
