#pragma once
#include <cstdint>

#include "engine/world/ModelRecords.h"

namespace VELMOR
{

// A model's shape (morph) data: the channels' element data lies in one
// block beside the image (in a file, the 'SHAP' block after it). Before the
// block is placed, the channels' data words hold the stored addresses; once
// placed (RelocateMorphData) they hold offsets into the side record's block.

// True when a level with at least one part has LEVEL_MORPH.
bool HasMorphData(const SModel* model);
// The start of the shape data (the smallest data B word of the first target
// with data; NO_OFFSET for none) and the sum of every channel's elements.
uint32_t GetMorphDataBlock(const SModel* model, uint32_t* elements);
// Among the target's channels with elements, the smallest data A (B) word;
// NO_OFFSET when no channel has data.
uint32_t FindRowBlockA(uint32_t target, const SModel* model, uint32_t set);
uint32_t FindRowBlockB(uint32_t target, const SModel* model, uint32_t set);
// Places the block (bytes long, owned by the model from now on): every
// channel with elements gets both data words moved by -oldStart, and the
// first level of each node with shape data gets LEVEL_MORPH_COPIED. Returns
// the old start, or NO_OFFSET (nothing placed, the block not taken) when a
// channel's data would leave the block.
uint32_t RelocateMorphData(SModel* model, uint8_t* block, uint32_t bytes);

} // namespace VELMOR
