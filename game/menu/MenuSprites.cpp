/*
 * Cuts the menus' sprites out of shared atlases, driven by constant tables rather than a line of
 * code per sprite. Each table row carries a function that finds its member in SMenuSprites, so the
 * same rows serve to make a set and to release it. Textures must be loaded before a set is made,
 * because a sprite takes its atlas handle at that moment, and sprites go before their textures are
 * freed. The online set brings two atlases and a loaded flag of its own; group icons have a
 * texture per picture and stay outside the tables.
 */
#include "game/menu/MenuSprites.h"

#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"

#include <cstdio>
#include <iterator>

// The order has to follow EMenuAtlas, since the loaders index this array with the enum. A name in
// the wrong place would load the wrong picture into an atlas, and the rectangles below would then
// cut the wrong art.
const char* const MENU_ATLAS_FILES[MENU_ATLAS_COUNT] = {
    "Menu_01.dds", "Car_selection_00.dds", "Menu_02.dds", "Texture_Logo.dds", "Multi_00.dds", "Multi_02.dds"};

namespace
{

// A lambda without captures converts to the plain function pointer in SMenuSpriteRow. It returns a
// reference to the pointer member, not its value, so making can store a new sprite through it and
// releasing can null it. The row index is ignored because these members exist once.
#define SLOT(member)                                                                                         \
    [](SMenuSprites& s, int32_t) -> HGE_Animation*& { return s.member; }
// Here the entry is fixed by the table and the row comes in at run time: LIST_ENTRY(3) called with
// row 7 gives listRowSprites[3][7]. One table line thus serves all rows of the list.
#define LIST_ENTRY(entry)                                                                                    \
    [](SMenuSprites& s, int32_t row) -> HGE_Animation*& { return s.listRowSprites[entry][row]; }

// The rectangles lie on the sample atlases' art (tools/MenuAtlases.cpp).
const SMenuSpriteRow ONLINE_ROWS[] = {
    {SLOT(rankSprites[0]), MULTI_ATLAS_2, 1, 0, 694, 90, 158, 45, 79, false},
    {SLOT(rankSprites[1]), MULTI_ATLAS_2, 1, 100, 694, 90, 158, 45, 79, false},
    {SLOT(rankSprites[2]), MULTI_ATLAS_2, 1, 200, 694, 90, 158, 45, 79, false},
    {SLOT(rankSprites[3]), MULTI_ATLAS_2, 1, 300, 694, 90, 158, 45, 79, false},
    {SLOT(rankSprites[4]), MULTI_ATLAS_2, 1, 400, 694, 96, 158, 48, 79, false},
    {SLOT(rankSprites[5]), MULTI_ATLAS_2, 1, 506, 694, 96, 158, 48, 79, false},
    {SLOT(rankSprites[6]), MULTI_ATLAS_2, 1, 0, 860, 244, 134, 122, 67, false},
    {SLOT(rankSprites[7]), MULTI_ATLAS_2, 1, 258, 860, 244, 134, 122, 67, false},
    {SLOT(rankSprites[8]), MULTI_ATLAS_2, 1, 612, 694, 344, 150, 172, 75, false},
    {SLOT(rankSprites[9]), MULTI_ATLAS_2, 1, 516, 860, 344, 150, 172, 75, false},
    {SLOT(rankSmallSprites[0]), MULTI_ATLAS_2, 1, 854, 0, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[1]), MULTI_ATLAS_2, 1, 904, 0, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[2]), MULTI_ATLAS_2, 1, 954, 0, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[3]), MULTI_ATLAS_2, 1, 856, 50, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[4]), MULTI_ATLAS_2, 1, 906, 50, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[5]), MULTI_ATLAS_2, 1, 956, 50, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[6]), MULTI_ATLAS_2, 1, 856, 100, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[7]), MULTI_ATLAS_2, 1, 906, 100, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[8]), MULTI_ATLAS_2, 1, 956, 100, 48, 48, 24, 24, false},
    {SLOT(rankSmallSprites[9]), MULTI_ATLAS_2, 1, 854, 150, 48, 48, 24, 24, false},
    {SLOT(bannerSprite), MULTI_ATLAS_2, 1, 774, 268, 236, 90, 0, 0, false},
    {SLOT(onlineRowSprite), MULTI_ATLAS_2, 3, 252, 158, 300, 24, 0, 0, false},
    {SLOT(onlineRowHighlightSprite), MULTI_ATLAS_2, 1, 252, 94, 300, 24, 0, 0, false},
    {SLOT(levelIconSprite), MULTI_ATLAS_0, 1, 1990, 142, 32, 32, 0, 0, false},
    {SLOT(wonIconSprite), MULTI_ATLAS_0, 1, 1990, 176, 32, 32, 0, 0, false},
    {SLOT(handicapIconSprite), MULTI_ATLAS_0, 3, 1892, 192, 32, 32, 0, 0, false},
    {SLOT(sortButtonSprite), MULTI_ATLAS_2, 3, 550, 134, 86, 12, 0, 0, false},
    {SLOT(cardPanelFrameSprite), MULTI_ATLAS_2, 1, 0, 0, 250, 180, 0, 0, false},
    {SLOT(wonStampSprite), MULTI_ATLAS_0, 1, 1892, 142, 96, 48, 0, 0, false},
    {SLOT(xpBarFrameSprite), MULTI_ATLAS_2, 1, 554, 94, 300, 20, 0, 0, false},
    {SLOT(xpBarBackSprite), MULTI_ATLAS_2, 1, 554, 116, 296, 16, 0, 0, false},
    {SLOT(xpBarFillSprite), MULTI_ATLAS_2, 1, 252, 120, 296, 16, 0, 0, false},
    {SLOT(headerBarSprite), MULTI_ATLAS_2, 1, 252, 34, 600, 28, 0, 0, false},
    {SLOT(memberRowSprite), MULTI_ATLAS_2, 2, 252, 64, 300, 28, 0, 0, false},
    {SLOT(readyToggleSprite), MULTI_ATLAS_2, 3, 252, 0, 200, 32, 0, 0, false},
    {SLOT(performanceFrameSprite), MULTI_ATLAS_0, 1, 1930, 132, 120, 80, 0, 0, false},
};

// Two of these rows, the achievement icon and the sparkle, lie on MULTI_ATLAS_0, which
// LoadMenuTextures does not load. LoadOnlineSprites has to run before this set is made, or both
// are cut from handle 0 and draw nothing; once the online atlases are freed, both must be made
// again. The hot spots of the box panels are their centres, as in 424 x 352 with 212, 176.
const SMenuSpriteRow COMMON_ROWS[] = {
    {SLOT(cursorSprite), MENU_ATLAS_1, 2, 192, 448, 32, 32, 0, 0, false},
    {SLOT(logoSprite), LOGO_TEXTURE, 1, 0, 0, 136, 96, 68, 48, false},
    {SLOT(achievementIconSprite), MULTI_ATLAS_0, 85, 0, 0, 70, 70, 0, 0, false},
    {SLOT(sparkleSprite), MULTI_ATLAS_0, 2, 0, 430, 140, 240, 102, 0, false},
    {SLOT(iconSheetSprite), CAR_SELECTION_ATLAS, 70, 532, 862, 38, 42, 0, 0, true},
    {SLOT(boxPanelLargeSprite), MENU_ATLAS_2, 1, 554, 468, 424, 352, 212, 176, false},
    {SLOT(boxPanelSmallSprite), MENU_ATLAS_2, 1, 602, 852, 424, 240, 212, 120, false},
    {SLOT(boxPanelPictureSprite), MENU_ATLAS_2, 1, 538, 242, 488, 424, 244, 212, false},
    {SLOT(boxOkSprite), MENU_ATLAS_1, 3, 312, 60, 206, 32, 0, 0, false},
    {SLOT(boxCancelSprite), MENU_ATLAS_1, 3, 242, 286, 206, 32, 0, 0, false},
    {SLOT(waitBackSprite), MENU_ATLAS_1, 1, 764, 324, 98, 98, 49, 49, false},
    {SLOT(waitFrontSprite), MENU_ATLAS_1, 1, 864, 324, 98, 98, 49, 49, false},
    {SLOT(cornerOrnamentSprite), MENU_ATLAS_1, 1, 822, 0, 12, 12, 0, 0, false},
    {SLOT(chatPanelSprite), MENU_ATLAS_2, 1, 490, 822, 488, 216, 0, 0, false},
    {SLOT(panelSprite), CAR_SELECTION_ATLAS, 1, 580, 20, 446, 132, 0, 0, false},
    {SLOT(statDividerSprite), MENU_ATLAS_1, 1, 476, 0, 200, 4, 0, 0, false},
    {SLOT(objectiveIconSprite), CAR_SELECTION_ATLAS, 2, 242, 24, 38, 32, 0, 0, false},
    {SLOT(pauseIconSprite), MENU_ATLAS_1, 2, 950, 320, 76, 76, 0, 0, false},
    {SLOT(listRowStripSprite), CAR_SELECTION_ATLAS, 3, 448, 254, 528, 32, 0, 0, false},
    {SLOT(headerVerdictSprite), CAR_SELECTION_ATLAS, 3, 892, 488, 40, 32, 0, 0, false},
};

// The back button, OK button and title bar members are shared with the in-race set. Making one set
// after the other in the same SMenuSprites replaces those three sprites, and releasing either set
// leaves them null for both. The highlight bar's hot spot 0, 28 is the middle of its left edge, as
// the bar is 56 high.
const SMenuSpriteRow FRONT_END_ROWS[] = {
    {SLOT(highlightBarSprite), MENU_ATLAS_1, 1, 0, 0, 344, 56, 0, 28, false},
    {SLOT(highlightCapSprite), MENU_ATLAS_1, 1, 344, 0, 8, 8, 4, 4, false},
    {SLOT(tabButtonSprite), CAR_SELECTION_ATLAS, 3, 0, 0, 112, 22, 0, 0, false},
    {SLOT(backButtonSprite), MENU_ATLAS_1, 3, 886, 322, 140, 36, 0, 0, false},
    {SLOT(okButtonSprite), MENU_ATLAS_1, 3, 796, 172, 230, 36, 0, 0, false},
    {SLOT(titleBarSprite), MENU_ATLAS_1, 1, 66, 62, 960, 34, 0, 0, false},
    {SLOT(garageButtonSprite), MENU_ATLAS_1, 3, 346, 22, 310, 36, 0, 0, false},
    {SLOT(startButtonSprite), MENU_ATLAS_1, 3, 692, 210, 230, 36, 0, 0, false},
    {SLOT(wideButtonSprite), MENU_ATLAS_1, 3, 786, 96, 240, 36, 0, 0, false},
    {SLOT(purchaseButtonSprite), CAR_SELECTION_ATLAS, 3, 530, 320, 300, 32, 0, 0, false},
    {SLOT(helpButtonSprite), MENU_ATLAS_1, 2, 720, 0, 16, 17, 0, 0, false},
    {SLOT(headerOrnamentSprite), MENU_ATLAS_1, 1, 932, 60, 64, 34, 0, 0, false},
    {SLOT(panelOrnamentSprite), MENU_ATLAS_1, 1, 962, 96, 34, 34, 0, 0, false},
    {SLOT(eventRowBackSprite), CAR_SELECTION_ATLAS, 1, 82, 488, 520, 40, 0, 0, false},
    {SLOT(descriptorIconSprite), CAR_SELECTION_ATLAS, 16, 722, 384, 38, 38, 0, 0, false},
    {SLOT(descriptorUnderlineSprite), CAR_SELECTION_ATLAS, 1, 890, 142, 136, 4, 0, 0, false},
    {SLOT(objectiveSheetSprite), CAR_SELECTION_ATLAS, 4, 832, 288, 38, 38, 0, 0, false},
    {SLOT(prizeSheetSprite), CAR_SELECTION_ATLAS, 4, 832, 328, 38, 38, 0, 0, false},
    {SLOT(placeSheetSprite), CAR_SELECTION_ATLAS, 8, 82, 614, 38, 38, 0, 0, false},
    {SLOT(carSelectionBarSprite), CAR_SELECTION_ATLAS, 1, 344, 424, 570, 34, 0, 0, false},
    {SLOT(classTabSprites[0]), CAR_SELECTION_ATLAS, 3, 388, 614, 96, 32, 0, 0, false},
    {SLOT(classTabSprites[1]), CAR_SELECTION_ATLAS, 3, 388, 648, 96, 32, 0, 0, false},
    {SLOT(classTabSprites[2]), CAR_SELECTION_ATLAS, 3, 82, 654, 96, 32, 0, 0, false},
    {SLOT(classTabSprites[3]), CAR_SELECTION_ATLAS, 3, 372, 682, 96, 32, 0, 0, false},
    {SLOT(carCellSprite), CAR_SELECTION_ATLAS, 3, 448, 162, 156, 80, 0, 0, false},
    {SLOT(leftArrowSprite), MENU_ATLAS_1, 2, 754, 0, 16, 16, 0, 0, false},
    {SLOT(rightArrowSprite), MENU_ATLAS_1, 2, 788, 0, 16, 16, 0, 0, false},
    {SLOT(switchSprite), MENU_ATLAS_1, 2, 944, 244, 24, 24, 0, 0, false},
    {SLOT(statsPanelSprite), CAR_SELECTION_ATLAS, 1, 604, 488, 220, 90, 0, 0, false},
    {SLOT(performanceBarSprite), CAR_SELECTION_ATLAS, 1, 448, 152, 100, 8, 0, 0, false},
    {SLOT(panelDotSprite), MENU_ATLAS_1, 1, 836, 0, 8, 8, 0, 0, false},
    {SLOT(separatorSprite), MENU_ATLAS_1, 1, 476, 6, 200, 2, 0, 0, false},
    {SLOT(listToggleSprite), CAR_SELECTION_ATLAS, 3, 82, 592, 200, 20, 0, 0, false},
    {SLOT(swatchBaseSprite), MENU_ATLAS_1, 3, 762, 174, 22, 22, 0, 0, false},
    {SLOT(swatchFirstSprite), MENU_ATLAS_1, 2, 964, 324, 22, 22, 0, 0, false},
    {SLOT(swatchSecondSprite), MENU_ATLAS_1, 2, 964, 348, 22, 22, 0, 0, false},
    {SLOT(swatchFrameSprite), MENU_ATLAS_1, 3, 830, 174, 22, 22, 0, 0, false},
    {SLOT(groupTileSprites[0]), MENU_ATLAS_2, 3, 876, 308, 150, 160, 0, 0, false},
    {SLOT(groupTileSprites[1]), MENU_ATLAS_2, 3, 490, 1040, 150, 160, 0, 0, false},
    {SLOT(groupTileSprites[2]), MENU_ATLAS_2, 3, 876, 1174, 150, 160, 0, 0, false},
    {SLOT(groupTileSprites[3]), MENU_ATLAS_2, 3, 452, 1202, 150, 160, 0, 0, false},
    {SLOT(groupTileSprites[4]), MENU_ATLAS_2, 3, 876, 1336, 150, 160, 0, 0, false},
    {SLOT(groupTileSprites[5]), MENU_ATLAS_2, 3, 452, 1364, 150, 160, 0, 0, false},
    {SLOT(lowerPanelSprite), MENU_ATLAS_2, 1, 322, 1776, 480, 40, 0, 0, false},
    {SLOT(columnProgressSprite), MENU_ATLAS_2, 1, 602, 0, 150, 40, 0, 0, false},
    {SLOT(columnHighlightSprite), MENU_ATLAS_2, 1, 754, 0, 150, 40, 0, 0, false},
    {SLOT(columnLockSprite), MENU_ATLAS_2, 1, 854, 1608, 150, 40, 0, 0, false},
    {SLOT(objectiveBadgeSprite), MENU_ATLAS_2, 1, 882, 128, 48, 48, 0, 0, false},
    {SLOT(eventSidePanelSprite), CAR_SELECTION_ATLAS, 1, 946, 182, 80, 280, 0, 0, false},
    {SLOT(eventInnerPanelSprite), CAR_SELECTION_ATLAS, 1, 826, 488, 64, 268, 0, 0, false},
    {SLOT(headingPlateSprite), CAR_SELECTION_ATLAS, 1, 530, 288, 260, 30, 0, 0, false},
    {SLOT(progressPanelSprite), CAR_SELECTION_ATLAS, 1, 760, 0, 240, 160, 0, 0, false},
    {SLOT(statisticsPanelSprite), CAR_SELECTION_ATLAS, 1, 0, 24, 240, 120, 0, 0, false},
    {SLOT(counterBarSprite), MENU_ATLAS_1, 1, 354, 0, 120, 10, 0, 0, false},
    {SLOT(achievementCellSprite), MENU_ATLAS_2, 2, 854, 1526, 80, 80, 0, 0, false},
    {SLOT(tableHeadingSprite), MENU_ATLAS_2, 1, 302, 1862, 480, 24, 0, 0, false},
    {SLOT(tilePictureSprite), MENU_ATLAS_2, 2, 452, 1526, 200, 120, 0, 0, false},
    {SLOT(panelPictureSprite), CAR_SELECTION_ATLAS, 1, 338, 0, 420, 150, 0, 0, false},
    {SLOT(cardSlotSprite), MENU_ATLAS_2, 3, 452, 1648, 90, 126, 0, 0, false},
    {SLOT(cardBackSprite), MENU_ATLAS_2, 1, 914, 0, 90, 126, 0, 0, false},
    {SLOT(challengeRowSprite), MENU_ATLAS_2, 3, 322, 1836, 300, 24, 0, 0, false},
    {SLOT(scrollBarSprite), MENU_ATLAS_1, 1, 998, 0, 8, 200, 0, 0, false},
    {SLOT(scrollKnobSprite), MENU_ATLAS_1, 2, 1008, 0, 8, 24, 0, 0, false},
    {SLOT(cityFrameSprite), MENU_ATLAS_1, 1, 924, 174, 68, 68, 0, 0, false},
    {SLOT(moneyPlateSprite), MENU_ATLAS_1, 1, 482, 170, 180, 28, 0, 0, false},
    {SLOT(lockIconSprite), MENU_ATLAS_1, 1, 968, 0, 24, 24, 0, 0, false},
    {SLOT(newBadgeSprite), MENU_ATLAS_1, 1, 678, 0, 40, 20, 0, 0, false},
    // Garage.
    {SLOT(garageRowSprite), MENU_ATLAS_2, 3, 0, 1888, 500, 20, 0, 0, false},
    {SLOT(garagePurchaseSprite), MENU_ATLAS_2, 3, 502, 1910, 400, 32, 0, 0, false},
    {SLOT(garageClassEmblemSprites[0]), MENU_ATLAS_2, 3, 0, 630, 96, 32, 0, 0, false},
    {SLOT(garageClassEmblemSprites[1]), MENU_ATLAS_2, 3, 724, 1650, 96, 32, 0, 0, false},
    {SLOT(garageClassEmblemSprites[2]), MENU_ATLAS_2, 3, 724, 1684, 96, 32, 0, 0, false},
    {SLOT(garageClassEmblemSprites[3]), MENU_ATLAS_2, 3, 724, 1718, 96, 32, 0, 0, false},
    {SLOT(garageClassEmblemSprites[4]), MENU_ATLAS_2, 3, 802, 1944, 96, 32, 0, 0, false},
    {SLOT(garageModeTabSprite), MENU_ATLAS_2, 3, 98, 1976, 110, 22, 0, 0, false},
    {SLOT(garageSortClosedBoxSprite), MENU_ATLAS_2, 1, 882, 292, 100, 22, 0, 0, false},
    {SLOT(garageSortOpenBoxSprite), MENU_ATLAS_2, 1, 882, 178, 100, 112, 0, 0, false},
    {SLOT(garageSortOpenArrowSprite), MENU_ATLAS_2, 3, 398, 70, 12, 12, 0, 0, false},
    {SLOT(garageSortCloseArrowSprite), MENU_ATLAS_2, 3, 436, 70, 12, 12, 0, 0, false},
    {SLOT(garageScrollUpSprite), MENU_ATLAS_2, 2, 330, 70, 16, 16, 0, 0, false},
    {SLOT(garageScrollDownSprite), MENU_ATLAS_2, 2, 364, 70, 16, 16, 0, 0, false},
    {SLOT(garageNewCarBadgeSprite), MENU_ATLAS_2, 3, 122, 70, 40, 16, 0, 0, false},
    {SLOT(garageNewLiveryBadgeSprite), MENU_ATLAS_2, 3, 244, 70, 28, 10, 0, 0, false},
    {SLOT(garagePerformanceBarSprite), MENU_ATLAS_2, 1, 0, 70, 120, 8, 0, 0, false},
    // A texel inside a painted 4 x 2 strip that has its compression block
    // to itself, so that stretching it blends in neither clear texels nor a
    // neighbour's colour.
    {SLOT(garageLineSprite), MENU_ATLAS_2, 1, 1009, 0, 1, 2, 0, 0, false},
    {SLOT(garageLineEndSprite), MENU_ATLAS_2, 1, 1016, 0, 2, 8, 0, 0, false},
};

// The first three fill front-end members; the two buttons are cut narrower.
const SMenuSpriteRow IN_RACE_ROWS[] = {
    {SLOT(backButtonSprite), MENU_ATLAS_1, 3, 862, 286, 152, 35, 0, 0, false},
    {SLOT(okButtonSprite), MENU_ATLAS_1, 3, 462, 250, 240, 34, 0, 0, false},
    {SLOT(titleBarSprite), MENU_ATLAS_1, 1, 66, 62, 960, 34, 0, 0, false},
    {SLOT(raceWideButtonSprite), MENU_ATLAS_1, 3, 722, 136, 240, 35, 0, 0, false},
    {SLOT(raceRightButtonSprite), CAR_SELECTION_ATLAS, 3, 786, 352, 240, 34, 0, 0, false},
    {SLOT(raceSmallButtonSprite), MENU_ATLAS_1, 3, 306, 320, 152, 35, 0, 0, false},
    {SLOT(sectorRowSprite), MENU_ATLAS_2, 2, 570, 18, 456, 25, 0, 0, false},
    {SLOT(sectorVerdictSprite), MENU_ATLAS_1, 3, 664, 174, 32, 24, 0, 0, false},
    {SLOT(raceBannerSprite), MENU_ATLAS_2, 1, 0, 0, 600, 40, 0, 0, false},
    {SLOT(photoFrameSprite), MENU_ATLAS_2, 1, 706, 1458, 320, 200, 0, 0, false},
    {SLOT(licenceFrameSprite), CAR_SELECTION_ATLAS, 1, 82, 530, 300, 60, 0, 0, false},
    {SLOT(resultRowSprite), CAR_SELECTION_ATLAS, 2, 82, 462, 456, 24, 0, 0, false},
    {SLOT(placeBadgeSprite), MENU_ATLAS_1, 4, 422, 358, 48, 48, 0, 0, false},
    {SLOT(replayIconSprite), MENU_ATLAS_1, 2, 616, 358, 48, 48, 0, 0, false},
};

// Entries 0 and 1 use the same rectangle, and so do 3 and 4, yet each gets a sprite object of its
// own: an animation keeps its current frame in itself, so two strips sharing one object could not
// show different frames. Entry 2 repeats the rectangle and inset of iconSheetSprite.
const SMenuSpriteRow LIST_ROW_ROWS[] = {
    {LIST_ENTRY(0), MENU_ATLAS_2, 9, 0, 88, 880, 42, 0, 0, false},
    {LIST_ENTRY(1), MENU_ATLAS_2, 9, 0, 88, 880, 42, 0, 0, false},
    {LIST_ENTRY(2), CAR_SELECTION_ATLAS, 70, 532, 862, 38, 42, 0, 0, true},
    {LIST_ENTRY(3), MENU_ATLAS_2, 4, 432, 638, 30, 26, 0, 0, false},
    {LIST_ENTRY(4), MENU_ATLAS_2, 4, 432, 638, 30, 26, 0, 0, false},
};

#undef SLOT
#undef LIST_ENTRY

// Must not exceed the second dimension of listRowSprites, which is 10, because the make and
// release loops use it as their bound and index the array without a check.
constexpr int32_t LIST_ROWS = 10;

// The tables differ in length, so each is held as a pointer to its first row with the number of
// rows beside it.
struct SSetRows
{
    const SMenuSpriteRow* Rows;
    size_t Count;
};

// Indexed by EMenuSpriteSet, so the order has to match the enum. The counts come from std::size,
// which means a row added to a table is made and released without a change here.
const SSetRows SET_ROWS[MENU_SPRITE_SET_COUNT] = {
    {ONLINE_ROWS, std::size(ONLINE_ROWS)},       {COMMON_ROWS, std::size(COMMON_ROWS)},
    {FRONT_END_ROWS, std::size(FRONT_END_ROWS)}, {IN_RACE_ROWS, std::size(IN_RACE_ROWS)},
    {LIST_ROW_ROWS, std::size(LIST_ROW_ROWS)},
};

// The 2D layer for one call: sprites hold their own reference.
class CHgeRef
{
public:
    // Hge may be null after this; the texture helpers test it before they use it.
    CHgeRef() : Hge(CreateHgeInterface(HGE_VERSION)) {}
    ~CHgeRef()
    {
        if (Hge)
            Hge->Release();
    }
    // Copying is ruled out because a copy's destructor would release the same reference a second
    // time.
    CHgeRef(const CHgeRef&) = delete;
    CHgeRef& operator=(const CHgeRef&) = delete;
    HGE* const Hge;
};

// Builds the full path and loads the file, returning 0 for a missing interface, path or name. The
// null tests come first in the condition, so snprintf is not reached with a null string, which
// would be undefined for %s.
HTEXTURE LoadInterfaceTexture(HGE* hge, const char* name)
{
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    char path[512];
    // snprintf returns the length the whole path needs. 511 characters and the terminator just fit
    // into 512; a result of 512 or more means the path was cut, and a cut path could name some
    // other file, so nothing is loaded.
    if (!hge || !graphics || !name ||
        std::snprintf(path, sizeof path, "%s\\Interface\\%s", graphics, name) >= int(sizeof path))
        return 0;
    return hge->Texture_Load(path);
}

// Takes the handle by reference and zeroes it, so that freeing the same slot again does nothing
// and a later sprite is not cut from a freed texture.
void FreeTexture(HGE* hge, HTEXTURE& tex)
{
    if (hge && tex)
        hge->Texture_Free(tex);
    tex = 0;
}

// Maps an atlas to its handle in the struct, by reference so that the loaders can write it. The
// default case serves MULTI_ATLAS_2 and also any value without a case, so a new atlas needs its
// own case here or it would share that slot.
HTEXTURE& AtlasSlot(SMenuSprites& s, EMenuAtlas atlas)
{
    switch (atlas)
    {
    case MENU_ATLAS_1:
        return s.menuAtlas1;
    case CAR_SELECTION_ATLAS:
        return s.carSelectionAtlas;
    case MENU_ATLAS_2:
        return s.menuAtlas2;
    case LOGO_TEXTURE:
        return s.logoTexture;
    case MULTI_ATLAS_0:
        return s.multiAtlas0;
    default:
        return s.multiAtlas2;
    }
}

// Makes a sprite even when the texture is 0, so after a make the member is not null although its
// file may be missing. The fixed 0.0f is the frame rate: frames are chosen by the code that draws,
// not by time.
HGE_Animation* MakeSprite(HTEXTURE tex, int32_t frames, float x, float y, float w, float h, float hotX,
                          float hotY, bool inset)
{
    auto* sprite = new HGE_Animation(tex, frames, 0.0f, x, y, w, h);
    sprite->HotX = hotX;
    sprite->HotY = hotY;
    if (inset)
    {
        // The constructor has already run without the inset, so frame 0 is selected again once
        // Trim is set to have the first frame's rectangle worked out with it.
        sprite->Trim = true;
        sprite->SetFrame(0);
    }
    return sprite;
}

// Sprites go through their own Delete rather than the delete operator. Nulling the member makes a
// second release harmless and keeps shared members from being deleted twice.
void DeleteSprite(HGE_Animation*& sprite)
{
    if (sprite)
        sprite->Delete();
    sprite = nullptr;
}

// The list rows are the one set whose table is run through several times. An invalid set also
// gives 1, which does no harm because its row count is 0.
int32_t RowsPerSet(EMenuSpriteSet set)
{
    return set == SPRITES_LIST_ROWS ? LIST_ROWS : 1;
}

} // namespace

HTEXTURE MenuAtlasTexture(const SMenuSprites& sprites, EMenuAtlas atlas)
{
    // The cast is needed because AtlasSlot hands out a writable reference. The handle is only read
    // here and returned by value, so the const struct stays unchanged. An atlas that is not loaded
    // gives 0.
    return AtlasSlot(const_cast<SMenuSprites&>(sprites), atlas);
}

const SMenuSpriteRow* MenuSpriteRows(EMenuSpriteSet set, size_t& count)
{
    // The enum's underlying type is int32_t, so it can hold negative values and both ends are
    // tested. MENU_SPRITE_SET_COUNT itself, which is 5, is refused too. With a count of 0 the
    // callers' loops do nothing and the null pointer is not read.
    if (set < 0 || set >= MENU_SPRITE_SET_COUNT)
    {
        count = 0;
        return nullptr;
    }
    count = SET_ROWS[set].Count;
    return SET_ROWS[set].Rows;
}

// Leaves the two online atlases alone, as LoadOnlineSprites owns them. Sprites cut before a reload
// still carry the old handles, so their sets have to be made again afterwards.
void LoadMenuTextures(SMenuSprites& sprites)
{
    CHgeRef hge;
    for (EMenuAtlas atlas : {MENU_ATLAS_1, CAR_SELECTION_ATLAS, MENU_ATLAS_2, LOGO_TEXTURE})
    {
        HTEXTURE& tex = AtlasSlot(sprites, atlas);
        // Frees what the slot held before, so a repeated call does not lose the earlier texture.
        FreeTexture(hge.Hge, tex);
        tex = LoadInterfaceTexture(hge.Hge, MENU_ATLAS_FILES[atlas]);
    }
}

// Deletes no sprites. Release the sets cut from these textures first, since their sprites would
// otherwise keep handles to freed textures.
void FreeMenuTextures(SMenuSprites& sprites)
{
    CHgeRef hge;
    for (EMenuAtlas atlas : {MENU_ATLAS_1, CAR_SELECTION_ATLAS, MENU_ATLAS_2, LOGO_TEXTURE})
        FreeTexture(hge.Hge, AtlasSlot(sprites, atlas));
}

// Runs the table once per row index: the list rows give 10 x 5 = 50 sprites, the online set 1 x
// 36. Atlas handles are read as they are now, so a texture loaded later does not reach sprites
// already made.
void MakeMenuSprites(SMenuSprites& sprites, EMenuSpriteSet set)
{
    size_t count = 0;
    const SMenuSpriteRow* rows = MenuSpriteRows(set, count);
    for (int32_t row = 0; row < RowsPerSet(set); ++row)
        for (size_t i = 0; i < count; ++i)
        {
            const SMenuSpriteRow& r = rows[i];
            // A reference to the member itself, so the assignment below lands in the struct.
            HGE_Animation*& slot = r.Slot(sprites, row);
            DeleteSprite(slot); // a second make replaces, never leaks
            slot = MakeSprite(AtlasSlot(sprites, r.Atlas), r.Frames, r.X, r.Y, r.W, r.H, r.HotX, r.HotY,
                              r.Inset);
        }
}

// Walks the same table with the same bounds as MakeMenuSprites, so whatever that made is found
// again. Members that are already null are skipped, and the textures stay loaded.
void ReleaseMenuSprites(SMenuSprites& sprites, EMenuSpriteSet set)
{
    size_t count = 0;
    const SMenuSpriteRow* rows = MenuSpriteRows(set, count);
    for (int32_t row = 0; row < RowsPerSet(set); ++row)
        for (size_t i = 0; i < count; ++i)
            DeleteSprite(rows[i].Slot(sprites, row));
}

// The flag is set even if an atlas file could not be loaded, so a failed load is not tried again
// until ReleaseOnlineSprites has cleared it.
void LoadOnlineSprites(SMenuSprites& sprites)
{
    if (sprites.mpSpritesLoaded)
        return;
    {
        // The inner block gives this reference back before the sprites are made. The two handles
        // are overwritten without freeing, which relies on the flag test above: while it is false,
        // both are still 0.
        CHgeRef hge;
        sprites.multiAtlas0 = LoadInterfaceTexture(hge.Hge, MENU_ATLAS_FILES[MULTI_ATLAS_0]);
        sprites.multiAtlas2 = LoadInterfaceTexture(hge.Hge, MENU_ATLAS_FILES[MULTI_ATLAS_2]);
    }
    MakeMenuSprites(sprites, SPRITES_ONLINE);
    sprites.mpSpritesLoaded = true;
}

// Does not look at the flag: with nothing loaded, the null sprites and 0 handles are simply
// skipped. The sprites go before their atlases so that none is left pointing at a freed texture.
void ReleaseOnlineSprites(SMenuSprites& sprites)
{
    ReleaseMenuSprites(sprites, SPRITES_ONLINE);
    CHgeRef hge;
    FreeTexture(hge.Hge, sprites.multiAtlas0);
    FreeTexture(hge.Hge, sprites.multiAtlas2);
    // Lets the next LoadOnlineSprites load everything afresh.
    sprites.mpSpritesLoaded = false;
}

// Both arrays must hold at least count names, up to the limit of 32. A null array or a null name
// gives texture 0, but the sprites are still made. A count of 40 loads the first 32, and a
// negative one loads none.
void LoadGroupIcons(SMenuSprites& sprites, const char* const* bigNames, const char* const* smallNames,
                    int32_t count)
{
    // Empties all slots first, so a shorter list leaves nothing behind: after 20 icons and then
    // 12, slots 12 to 19 are null.
    ReleaseGroupIcons(sprites);
    CHgeRef hge;
    for (int32_t i = 0; i < count && i < MENU_GROUP_ICONS; ++i)
    {
        sprites.groupIconTextures[i] = LoadInterfaceTexture(hge.Hge, bigNames ? bigNames[i] : nullptr);
        sprites.groupIconSprites[i] =
            MakeSprite(sprites.groupIconTextures[i], 3, 0, 0, 144, 176, 0, 0, false);
        sprites.groupIconSmallTextures[i] =
            LoadInterfaceTexture(hge.Hge, smallNames ? smallNames[i] : nullptr);
        sprites.groupIconSmallSprites[i] =
            MakeSprite(sprites.groupIconSmallTextures[i], 1, 0, 0, 104, 120, 0, 0, false);
    }
}

// Covers all 32 slots because the number loaded is not stored anywhere; unused ones are null or 0
// and are passed over.
void ReleaseGroupIcons(SMenuSprites& sprites)
{
    CHgeRef hge;
    for (int32_t i = 0; i < MENU_GROUP_ICONS; ++i)
    {
        // Both sprites of an icon go before the textures they were cut from.
        DeleteSprite(sprites.groupIconSprites[i]);
        DeleteSprite(sprites.groupIconSmallSprites[i]);
        FreeTexture(hge.Hge, sprites.groupIconTextures[i]);
        FreeTexture(hge.Hge, sprites.groupIconSmallTextures[i]);
    }
}
