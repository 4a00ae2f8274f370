/*
 * Paints the menu texture atlases from a fixed table of rectangles and encodes them as DXT5 files.
 * BuildMenuAtlases walks the table and hands each atlas to PaintMenuAtlas, which gives each region
 * a hue from its place in the table, asks AtlasFrameOrigin where each frame lies and lets
 * PaintFrame fill it texel by texel. What is drawn inside a frame depends on substrings of the
 * region's role, so the role strings steer the painting as well as naming a sprite. The table is
 * the one piece of shared state, and it is constant once built.
 */
#include "tools/MenuAtlases.h"

#include "tools/BlockLetters.h"
#include "tools/DdsWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zvtools
{
namespace
{

// The rectangles the menus cut their sprites from; the game's sprite tables
// (game/menu/MenuSprites.cpp) name the same rectangles, and
// tests/game/menu/MenuSpritesTest.cpp checks every frame lies on opaque
// texels here.
const std::vector<SMenuAtlas>& Atlases()
{
    // Built on the first call and shared from then on. Order matters: an atlas's place in this
    // list and a region's place in its atlas pick the hue in RoleColour, so inserting an entry in
    // the middle recolours those after it. Region fields are role, X, Y, W, H and frame count.
    static const std::vector<SMenuAtlas> atlases = {
        {"Menu_01",
         1024,
         512,
         {
             {"cursorSprite", 192, 448, 32, 32, 2},
             {"boxOkSprite", 312, 60, 206, 32, 3},
             {"boxCancelSprite", 242, 286, 206, 32, 3},
             {"waitBackSprite", 764, 324, 98, 98, 1},
             {"waitFrontSprite", 864, 324, 98, 98, 1},
             {"cornerOrnamentSprite", 822, 0, 12, 12, 1},
             {"statDividerSprite", 476, 0, 200, 4, 1},
             {"pauseIconSprite", 950, 320, 76, 76, 2},
             {"highlightBarSprite", 0, 0, 344, 56, 1},
             {"highlightCapSprite", 344, 0, 8, 8, 1},
             {"backButtonSprite", 886, 322, 140, 36, 3},
             {"okButtonSprite", 796, 172, 230, 36, 3},
             {"titleBarSprite", 66, 62, 960, 34, 1},
             {"garageButtonSprite", 346, 22, 310, 36, 3},
             {"startButtonSprite", 692, 210, 230, 36, 3},
             {"wideButtonSprite", 786, 96, 240, 36, 3},
             {"helpButtonSprite", 720, 0, 16, 17, 2},
             {"headerOrnamentSprite", 932, 60, 64, 34, 1},
             {"panelOrnamentSprite", 962, 96, 34, 34, 1},
             {"leftArrowSprite", 754, 0, 16, 16, 2},
             {"rightArrowSprite", 788, 0, 16, 16, 2},
             {"switchSprite", 944, 244, 24, 24, 2},
             {"panelDotSprite", 836, 0, 8, 8, 1},
             {"separatorSprite", 476, 6, 200, 2, 1},
             {"swatchBaseSprite", 762, 174, 22, 22, 3},
             {"swatchFirstSprite", 964, 324, 22, 22, 2},
             {"swatchSecondSprite", 964, 348, 22, 22, 2},
             {"swatchFrameSprite", 830, 174, 22, 22, 3},
             {"counterBarSprite", 354, 0, 120, 10, 1},
             {"scrollBarSprite", 998, 0, 8, 200, 1},
             {"scrollKnobSprite", 1008, 0, 8, 24, 2},
             {"cityFrameSprite", 924, 174, 68, 68, 1},
             {"moneyPlateSprite", 482, 170, 180, 28, 1},
             {"lockIconSprite", 968, 0, 24, 24, 1},
             {"newBadgeSprite", 678, 0, 40, 20, 1},
             {"raceBackButtonSprite", 862, 286, 152, 35, 3},
             {"raceOkButtonSprite", 462, 250, 240, 34, 3},
             {"raceWideButtonSprite", 722, 136, 240, 35, 3},
             {"raceSmallButtonSprite", 306, 320, 152, 35, 3},
             {"sectorVerdictSprite", 664, 174, 32, 24, 3},
             {"placeBadgeSprite", 422, 358, 48, 48, 4},
             {"replayIconSprite", 616, 358, 48, 48, 2},
         }},
        {"Car_selection_00",
         1024,
         1032,
         {
             {"iconSheetSprite", 532, 862, 38, 42, 70},
             {"panelSprite", 580, 20, 446, 132, 1},
             {"objectiveIconSprite", 242, 24, 38, 32, 2},
             {"listRowStripSprite", 448, 254, 528, 32, 3},
             {"headerVerdictSprite", 892, 488, 40, 32, 3},
             {"tabButtonSprite", 0, 0, 112, 22, 3},
             {"purchaseButtonSprite", 530, 320, 300, 32, 3},
             {"eventRowBackSprite", 82, 488, 520, 40, 1},
             {"descriptorIconSprite", 722, 384, 38, 38, 16},
             {"descriptorUnderlineSprite", 890, 142, 136, 4, 1},
             {"objectiveSheetSprite", 832, 288, 38, 38, 4},
             {"prizeSheetSprite", 832, 328, 38, 38, 4},
             {"placeSheetSprite", 82, 614, 38, 38, 8},
             {"carSelectionBarSprite", 344, 424, 570, 34, 1},
             {"classTabSprites[0]", 388, 614, 96, 32, 3},
             {"classTabSprites[1]", 388, 648, 96, 32, 3},
             {"classTabSprites[2]", 82, 654, 96, 32, 3},
             {"classTabSprites[3]", 372, 682, 96, 32, 3},
             {"carCellSprite", 448, 162, 156, 80, 3},
             {"statsPanelSprite", 604, 488, 220, 90, 1},
             {"performanceBarSprite", 448, 152, 100, 8, 1},
             {"listToggleSprite", 82, 592, 200, 20, 3},
             {"eventSidePanelSprite", 946, 182, 80, 280, 1},
             {"eventInnerPanelSprite", 826, 488, 64, 268, 1},
             {"headingPlateSprite", 530, 288, 260, 30, 1},
             {"progressPanelSprite", 760, 0, 240, 160, 1},
             {"statisticsPanelSprite", 0, 24, 240, 120, 1},
             {"panelPictureSprite", 338, 0, 420, 150, 1},
             {"raceRightButtonSprite", 786, 352, 240, 34, 3},
             {"licenceFrameSprite", 82, 530, 300, 60, 1},
             {"resultRowSprite", 82, 462, 456, 24, 2},
         }},
        {"Menu_02",
         1024,
         2048,
         {
             {"boxPanelLargeSprite", 554, 468, 424, 352, 1},
             {"boxPanelSmallSprite", 602, 852, 424, 240, 1},
             {"boxPanelPictureSprite", 538, 242, 488, 424, 1},
             {"chatPanelSprite", 490, 822, 488, 216, 1},
             {"groupTileSprites[0]", 876, 308, 150, 160, 3},
             {"groupTileSprites[1]", 490, 1040, 150, 160, 3},
             {"groupTileSprites[2]", 876, 1174, 150, 160, 3},
             {"groupTileSprites[3]", 452, 1202, 150, 160, 3},
             {"groupTileSprites[4]", 876, 1336, 150, 160, 3},
             {"groupTileSprites[5]", 452, 1364, 150, 160, 3},
             {"lowerPanelSprite", 322, 1776, 480, 40, 1},
             {"columnProgressSprite", 602, 0, 150, 40, 1},
             {"columnHighlightSprite", 754, 0, 150, 40, 1},
             {"columnLockSprite", 854, 1608, 150, 40, 1},
             {"objectiveBadgeSprite", 882, 128, 48, 48, 1},
             {"achievementCellSprite", 854, 1526, 80, 80, 2},
             {"tableHeadingSprite", 302, 1862, 480, 24, 1},
             {"tilePictureSprite", 452, 1526, 200, 120, 2},
             {"cardSlotSprite", 452, 1648, 90, 126, 3},
             {"cardBackSprite", 914, 0, 90, 126, 1},
             {"challengeRowSprite", 322, 1836, 300, 24, 3},
             {"sectorRowSprite", 570, 18, 456, 25, 2},
             {"raceBannerSprite", 0, 0, 600, 40, 1},
             {"photoFrameSprite", 706, 1458, 320, 200, 1},
             {"listRowSprites[0..1]", 0, 88, 880, 42, 9},
             {"listRowSprites[3..4]", 432, 638, 30, 26, 4},
             {"garageRowSprite", 0, 1888, 500, 20, 3},
             {"garagePurchaseSprite", 502, 1910, 400, 32, 3},
             {"garageClassEmblemSprites[0]", 0, 630, 96, 32, 3},
             {"garageClassEmblemSprites[1]", 724, 1650, 96, 32, 3},
             {"garageClassEmblemSprites[2]", 724, 1684, 96, 32, 3},
             {"garageClassEmblemSprites[3]", 724, 1718, 96, 32, 3},
             {"garageClassEmblemSprites[4]", 802, 1944, 96, 32, 3},
             {"garageModeTabSprite", 98, 1976, 110, 22, 3},
             {"garageSortClosedBoxSprite", 882, 292, 100, 22, 1},
             {"garageSortOpenBoxSprite", 882, 178, 100, 112, 1},
             {"garageSortOpenArrowSprite", 398, 70, 12, 12, 3},
             {"garageSortCloseArrowSprite", 436, 70, 12, 12, 3},
             {"garageScrollUpSprite", 330, 70, 16, 16, 2},
             {"garageScrollDownSprite", 364, 70, 16, 16, 2},
             {"garageNewCarBadgeSprite", 122, 70, 40, 16, 3},
             {"garageNewLiveryBadgeSprite", 244, 70, 28, 10, 3},
             {"garagePerformanceBarSprite", 0, 70, 120, 8, 1},
             {"garageLineSprite", 1008, 0, 4, 2, 1},
             {"garageLineEndSprite", 1016, 0, 2, 8, 1},
         }},
        {"Texture_Logo",
         256,
         128,
         {
             {"logoSprite", 0, 0, 136, 96, 1},
         }},
        {"Multi_00",
         2048,
         672,
         {
             {"levelIconSprite", 1990, 142, 32, 32, 1},
             {"wonIconSprite", 1990, 176, 32, 32, 1},
             {"handicapIconSprite", 1892, 192, 32, 32, 3},
             {"wonStampSprite", 1892, 142, 96, 48, 1},
             {"performanceFrameSprite", 1930, 132, 120, 80, 1},
             {"achievementIconSprite", 0, 0, 70, 70, 85},
             {"sparkleSprite", 0, 430, 140, 240, 2},
         }},
        {"Multi_02",
         1024,
         1024,
         {
             {"rankSprites[0]", 0, 694, 90, 158, 1},
             {"rankSprites[1]", 100, 694, 90, 158, 1},
             {"rankSprites[2]", 200, 694, 90, 158, 1},
             {"rankSprites[3]", 300, 694, 90, 158, 1},
             {"rankSprites[4]", 400, 694, 96, 158, 1},
             {"rankSprites[5]", 506, 694, 96, 158, 1},
             {"rankSprites[6]", 0, 860, 244, 134, 1},
             {"rankSprites[7]", 258, 860, 244, 134, 1},
             {"rankSprites[8]", 612, 694, 344, 150, 1},
             {"rankSprites[9]", 516, 860, 344, 150, 1},
             {"rankSmallSprites[0]", 854, 0, 48, 48, 1},
             {"rankSmallSprites[1]", 904, 0, 48, 48, 1},
             {"rankSmallSprites[2]", 954, 0, 48, 48, 1},
             {"rankSmallSprites[3]", 856, 50, 48, 48, 1},
             {"rankSmallSprites[4]", 906, 50, 48, 48, 1},
             {"rankSmallSprites[5]", 956, 50, 48, 48, 1},
             {"rankSmallSprites[6]", 856, 100, 48, 48, 1},
             {"rankSmallSprites[7]", 906, 100, 48, 48, 1},
             {"rankSmallSprites[8]", 956, 100, 48, 48, 1},
             {"rankSmallSprites[9]", 854, 150, 48, 48, 1},
             {"bannerSprite", 774, 268, 236, 90, 1},
             {"onlineRowSprite", 252, 158, 300, 24, 3},
             {"onlineRowHighlightSprite", 252, 94, 300, 24, 1},
             {"sortButtonSprite", 550, 134, 86, 12, 3},
             {"cardPanelFrameSprite", 0, 0, 250, 180, 1},
             {"xpBarFrameSprite", 554, 94, 300, 20, 1},
             {"xpBarBackSprite", 554, 116, 296, 16, 1},
             {"xpBarFillSprite", 252, 120, 296, 16, 1},
             {"headerBarSprite", 252, 34, 600, 28, 1},
             {"memberRowSprite", 252, 64, 300, 28, 2},
             {"readyToggleSprite", 252, 0, 200, 32, 3},
         }},
        // The settings and records pages' own texture.
        {"Menu_03",
         1024,
         1024,
         {
             {"optionSprites[0] tab panel", 0, 354, 189, 451, 2},
             {"optionSprites[1] tab highlight", 618, 62, 170, 26, 2},
             {"optionSprites[2] field", 254, 194, 508, 32, 1},
             {"optionSprites[3] wide row plate", 0, 0, 762, 30, 2},
             {"optionSprites[4] label plate", 0, 92, 254, 26, 1},
             {"optionSprites[5] choice button", 0, 127, 264, 27, 3},
             {"optionSprites[6] keyboard header", 0, 230, 264, 52, 2},
             {"optionSprites[7] controller header", 0, 292, 264, 52, 3},
             {"optionSprites[8] refresh icon", 634, 230, 24, 18, 3},
             {"optionSprites[9] check box", 540, 62, 26, 18, 2},
             {"optionSprites[10] slider fill", 2, 62, 168, 12, 1},
             {"optionSprites[11] slider track", 178, 62, 168, 12, 1},
             {"scoreIconSprite", 378, 352, 28, 24, 1},
         }},
    };
    return atlases;
}

// A flat colour for role k of an atlas: hues a golden-ratio step apart.
SPixel RoleColour(uint32_t atlasIndex, uint32_t role)
{
    // The sum may pass 1, as HsvPixel keeps the fraction: atlas 1, role 2 gives 0.13 + 1.236 =
    // 1.366, which is hue 0.366. The golden-ratio step keeps neighbouring roles far apart on the
    // colour wheel.
    return HsvPixel(0.13f * float(atlasIndex) + 0.618034f * float(role), 0.6f, 0.85f);
}

// Frame k of a strip: brightness steps within eight, then a tilt towards
// blue for each further eight, so every frame of an icon sheet differs.
SPixel FrameShade(SPixel c, uint32_t frame)
{
    // Frame 0 keeps the colour as it is, and frame 7 is down to 0.44 of it. Frame 8 is back at
    // full brightness but with tilt 9, so it gains 9 in blue and loses 4 in red, which tells it
    // from frame 0.
    const float k = 1.0f - 0.08f * float(frame % 8);
    const int tilt = int(frame / 8) * 9;
    // The clamp is needed because a strong blue plus a large tilt passes 255: 217 + 90 at frame 80
    // would otherwise wrap round to a dark value.
    auto scale = [k](uint8_t v, int add) { return uint8_t(std::clamp(int(float(v) * k) + add, 0, 255)); };
    return {scale(c.R, -tilt / 2), scale(c.G, 0), scale(c.B, tilt), 255};
}

SPixel Darker(SPixel c)
{
    // The product is computed as int, so it can't overflow a byte: 217 * 3 / 5 is 130.
    return {uint8_t(c.R * 3 / 5), uint8_t(c.G * 3 / 5), uint8_t(c.B * 3 / 5), 255};
}

constexpr SPixel WHITE = {240, 240, 240, 255};

// Centres the wordmark in the rectangle. The offsets are unsigned, so the rectangle must be at
// least as wide as the word and seven cells high.
void Wordmark(SImage& image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h)
{
    const std::string word = "ZORVANE";
    // The largest cell that allows 6 columns per letter and 9 rows: for 136 x 96 that is min(136 /
    // 42, 96 / 9) = 3. The lower bound of 1 keeps a small rectangle from giving a cell of 0.
    const uint32_t cell = std::max(1u, std::min(w / (uint32_t(word.size()) * 6), h / 9));
    DrawBlockWord(image, word, x0 + (w - BlockWordWidth(word, cell)) / 2, y0 + (h - 7 * cell) / 2, cell,
                  WHITE);
}

// A triangle pointing left or right, or the pointer's arrow head, in white
// inside the frame; u, v run 0 to 1 across it.
bool Pictogram(const char* role, float u, float v)
{
    // The half-width grows from 0 at v = 0.25 to 0.4 at v = 0.75, so the point is at the top; the
    // next case mirrors it. The tests are case-sensitive substring matches and the first that fits
    // decides.
    if (std::strstr(role, "ScrollUp") || std::strstr(role, "CloseArrow"))
        return v > 0.25f && v < 0.75f && std::fabs(u - 0.5f) < (v - 0.25f) * 0.8f;
    if (std::strstr(role, "ScrollDown") || std::strstr(role, "OpenArrow"))
        return v > 0.25f && v < 0.75f && std::fabs(u - 0.5f) < (0.75f - v) * 0.8f;
    if (const char* emblem = std::strstr(role, "ClassEmblemSprites["))
    {
        // Class k shows k + 1 pips below the middle.
        const int pips = emblem[19] - '0' + 1;
        // The pips are 0.1 apart and centred on u = 0.5: two of them sit at 0.45 and 0.55, five
        // run from 0.3 to 0.7.
        for (int i = 0; i < pips; ++i)
            if (std::fabs(u - (0.5f + 0.1f * (float(i) - 0.5f * float(pips - 1)))) < 0.03f && v > 0.62f &&
                v < 0.82f)
                return true;
        return false;
    }
    if (std::strstr(role, "leftArrow"))
        return u > 0.25f && u < 0.8f && std::fabs(v - 0.5f) < (u - 0.25f) * 0.8f;
    if (std::strstr(role, "rightArrow"))
        return u > 0.2f && u < 0.75f && std::fabs(v - 0.5f) < (0.75f - u) * 0.8f;
    // The tip is the frame's top-left corner. At v = 0.5 the shape spans u from 0 to 0.4; below v
    // = 0.6 its left edge slants inwards, so at v = 0.8 it spans 0.2 to 0.64.
    if (std::strstr(role, "cursor"))
        return u < 0.75f && v < 0.9f && u < v * 0.8f && u > (v - 0.6f);
    if (std::strstr(role, "wait"))
    {
        // The right half of a ring around the frame's centre, so that a turn of the sprite can be
        // seen. The match takes in both the back and the front role.
        const float d = std::hypot(u - 0.5f, v - 0.5f);
        return d > 0.3f && d < 0.42f && u > 0.5f;
    }
    return false;
}

// The livery swatch's layers are stacked on its base: the two colour
// layers split the inside along the diagonal, the selection frame is a
// ring, and the base shows around and through them.
bool Shaped(const char* role)
{
    return std::strstr(role, "swatchFirst") || std::strstr(role, "swatchSecond") ||
           std::strstr(role, "swatchFrame");
}

// Tells whether a frame paints this texel. Texels it refuses are left as they were, which is how
// the swatch layers stay clear where the layer below has to show.
bool Covered(const char* role, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    // A ring two texels wide. Writing x + 2 >= w instead of x >= w - 2 avoids an unsigned wrap on
    // tiny frames.
    if (std::strstr(role, "swatchFrame"))
        return x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
    if (!Shaped(role))
        return true;
    // Must come before the diagonal test: it keeps x - 3, y - 3 and w - 6 from wrapping below
    // zero, because a frame of 6 texels or less has no texel that gets past it.
    if (x < 3 || y < 3 || x + 3 >= w || y + 3 >= h)
        return false;
    // For a 22 x 22 swatch the inside is 16 x 16. Sums 0 to 15 go to the first layer and 16 to 30
    // to the second, so the two never overlap and leave no gap between them.
    const bool upperLeft = (x - 3) + (y - 3) < (w - 6);
    return std::strstr(role, "swatchFirst") ? upperLeft : !upperLeft;
}

// Fills one frame at (x0, y0). The caller has to make sure that the whole frame lies in the image,
// since At does no bounds check.
void PaintFrame(SImage& image, const SAtlasRegion& r, uint32_t x0, uint32_t y0, SPixel colour)
{
    const SPixel rim = Darker(colour);
    // White, so that the item's colour is the livery's colour on screen.
    const bool colourLayer = std::strstr(r.Role, "swatchFirst") || std::strstr(r.Role, "swatchSecond");
    // Frames with a side under 8 texels get no rim, because two texels on either side would leave
    // little or nothing of the region's own colour in a thin bar.
    const uint32_t edge = std::min(r.W, r.H) >= 8 ? 2u : 0u;
    for (uint32_t y = 0; y < r.H; ++y)
        for (uint32_t x = 0; x < r.W; ++x)
        {
            if (!Covered(r.Role, x, y, r.W, r.H))
                continue;
            const bool onRim = x < edge || y < edge || x + edge >= r.W || y + edge >= r.H;
            // Measured at the texel's centre, so a shape sits the same in frames of any size: the
            // first texel of 16 has u = 0.03125.
            const float u = (float(x) + 0.5f) / float(r.W), v = (float(y) + 0.5f) / float(r.H);
            // The order decides what wins: a colour layer is plain white, without rim or
            // pictogram, and a pictogram is drawn over the rim where they meet.
            image.At(x0 + x, y0 + y) = colourLayer               ? SPixel{255, 255, 255, 255}
                                       : Pictogram(r.Role, u, v) ? WHITE
                                       : onRim                   ? rim
                                                                 : colour;
        }
}

} // namespace

// Frames run right from region.X while they fit, then continue in full rows from the left edge.
// region.X must not exceed atlasWidth, because the remaining width is an unsigned difference.
void AtlasFrameOrigin(uint32_t atlasWidth, const SAtlasRegion& region, uint32_t frame, uint32_t& x,
                      uint32_t& y)
{
    x = region.X + frame * region.W;
    y = region.Y;
    // Zero when the region has no width or is wider than the atlas. The frame then stays on the
    // first row, which also keeps the division and the modulo below away from zero.
    const uint32_t perRow = region.W ? atlasWidth / region.W : 0;
    if (perRow > 0 && x + region.W > atlasWidth)
    {
        // m counts frames from the first wrapped one. For X 532, W 38, H 42 in 1024 texels, 12
        // frames fit the first row and 26 each later one: frame 12 has m = 0 and lands at x 0, one
        // row down, and frame 69 has m = 57, so x = 5 * 38 = 190, three rows down. A region whose
        // first frame crosses the right edge wraps at frame 0 already.
        const uint32_t m = frame - (atlasWidth - region.X) / region.W;
        x = region.W * (m % perRow);
        y = region.Y + (m / perRow + 1) * region.H;
    }
}

std::vector<SMenuAtlas> MenuAtlases()
{
    // Returns a copy, so a caller may change it without touching the table that PaintMenuAtlas
    // looks names up in.
    return Atlases();
}

SImage PaintMenuAtlas(const SMenuAtlas& atlas)
{
    // Starts with all channels 0, so whatever no frame covers stays fully transparent.
    SImage image(atlas.Width, atlas.Height);
    // An atlas outside the menu list (the race's) keeps one fixed index, so
    // that a menu atlas added at the list's end repaints none of them.
    constexpr uint32_t OTHER_ATLAS_INDEX = 6;
    uint32_t atlasIndex = OTHER_ATLAS_INDEX;
    const std::vector<SMenuAtlas>& menu = Atlases();
    // Matched by name and not by address, as callers usually hold a copy of the entry.
    for (uint32_t k = 0; k < menu.size(); ++k)
        if (menu[k].Name == atlas.Name)
        {
            atlasIndex = k;
            break;
        }
    // Painted in table order, so where two rectangles overlap the later one stays visible.
    for (uint32_t k = 0; k < atlas.Regions.size(); ++k)
    {
        const SAtlasRegion& r = atlas.Regions[k];
        const SPixel colour = RoleColour(atlasIndex, k);
        for (uint32_t f = 0; f < r.Frames; ++f)
        {
            uint32_t x, y;
            AtlasFrameOrigin(atlas.Width, r, f, x, y);
            // The whole frame is dropped instead of clipped: a texel past the right edge would
            // land in the next row, and one past the bottom outside the pixel array.
            if (x + r.W > atlas.Width || y + r.H > atlas.Height)
                continue; // the layout test reports it
            PaintFrame(image, r, x, y, FrameShade(colour, f));
        }
        // Drawn after the frames, because they would otherwise paint over it. It uses the region's
        // own corner, so a logo region has to fit the atlas without wrapping.
        if (std::strstr(r.Role, "logo"))
            Wordmark(image, r.X, r.Y, r.W, r.H);
    }
    return image;
}

// Appends one file per atlas in table order. On failure it returns false with the path in error,
// and the atlases encoded before that one remain in files.
bool BuildMenuAtlases(std::vector<SContentFile>& files, std::string& error)
{
    for (const SMenuAtlas& atlas : Atlases())
    {
        SContentFile file{"Graphics/Interface/" + atlas.Name + ".dds",
                          WriteDds(DdsFormat::Dxt5, PaintMenuAtlas(atlas))};
        // An empty byte vector is taken as the encoder's sign of failure.
        if (file.Bytes.empty())
        {
            error = "cannot encode " + file.Path;
            return false;
        }
        files.push_back(std::move(file));
    }
    return true;
}

} // namespace zvtools
