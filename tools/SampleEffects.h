#pragma once
#include "tools/ContentFile.h"
#include "tools/Image.h"

#include <string>
#include <vector>

namespace zvtools
{

// One texture of the sample effects folder "Graphics/Effects": soft puffs
// and streaks with alpha, 32 x 32 pixels per atlas cell, as A8R8G8B8 DDS
// files "<Name>.dds". Atlas cells are laid out row by row; cell k carries
// its own tint, CellTint(k), over the whole puff so that a read-back tells
// the cells apart. Streaks run along v (top to bottom), the axis along
// which line particles stretch.
struct SSampleEffect
{
    std::string Name; // "Smoke4"
    uint32_t Rows = 1, Columns = 1;
    SImage Image;
};

constexpr uint32_t SAMPLE_EFFECT_CELL = 32;

// The tint of atlas cell k (0 to 3): red, green, blue and yellow leaning
// greys, each channel 170 to 235.
SPixel CellTint(uint32_t cell);
// The cell whose tint a colour shows (its leading channel, or red and green
// both for yellow, ahead of the others by more than the margin); -1 when none.
int CellOfTint(float r, float g, float b, float margin);

// Smoke4 (2 x 2), Smoke2 (1 row, 2 columns), watervapor (2 x 2),
// WaterSplash, foam, SparkPoint, SparkLine, Debris, gravel, RainDrop,
// SlipStream, Powerdrift.
std::vector<SSampleEffect> SampleEffects();

// The ground textures beside them, 32 x 32 flat fills: "skids" (the skid
// marks' texture, its two halves in u a dark and a lighter mark),
// "skidsNRM" (a level normal map) and the strip groups' pairs "StripDecal"
// and "StripDecal2", "StripPuddle" and "StripPuddle2", "StripWater" and
// "StripWater2", and the level's flash sprites "FlashLight" and
// "FlashLight2", each in its own opaque colour.
std::vector<SSampleEffect> SampleGroundEffects();

// The DDS files under "Graphics/Effects/": the effects, then the ground textures.
bool BuildSampleEffects(std::vector<SContentFile>& files, std::string& error);

} // namespace zvtools
