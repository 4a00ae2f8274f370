#pragma once
#include "tools/ContentFile.h"
#include "tools/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// A rectangle of a menu atlas that sprites are cut from: Frames frames of
// W x H texels from (X, Y), laid out as the 2D layer's animations step
// through them (the first row from X to the right edge, later rows from the
// left edge, one frame height lower each).
struct SAtlasRegion
{
    const char* Role; // the sprite member that uses it, e.g. "cursorSprite"
    uint32_t X, Y, W, H;
    uint32_t Frames;
};

// One atlas of "Graphics/Interface": flat shapes with alpha 0 around them.
// Each region is opaque in a colour of its own, its frames in distinct
// shades with a darker rim, arrows and the cursor carry their pictograms,
// the garage's class emblems one pip per class and the logo texture our
// wordmark. The livery swatch's layers are the exception: its two colour
// layers are white halves split along the diagonal (the item tints them)
// and its selection frame a ring, clear inside.
struct SMenuAtlas
{
    std::string Name; // "Menu_01"
    uint32_t Width, Height;
    std::vector<SAtlasRegion> Regions;
};

// The top-left texel of frame n of a region, by the animations' row rule.
void AtlasFrameOrigin(uint32_t atlasWidth, const SAtlasRegion& region, uint32_t frame, uint32_t& x,
                      uint32_t& y);

// Menu_01, Car_selection_00, Menu_02, Texture_Logo, Multi_00, Multi_02, Menu_03.
std::vector<SMenuAtlas> MenuAtlases();
SImage PaintMenuAtlas(const SMenuAtlas& atlas);

// "Graphics/Interface/<Name>.dds", DXT5 with one level.
bool BuildMenuAtlases(std::vector<SContentFile>& files, std::string& error);

} // namespace zvtools
