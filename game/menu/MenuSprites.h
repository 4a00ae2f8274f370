#pragma once
#include "engine/render/Hge.h"

#include <cstddef>
#include <cstdint>

class HGE_Animation;

constexpr int MENU_RANK_SPRITES = 10;
constexpr int MENU_GROUP_ICONS = 32;

// The textures the menus cut their sprites from and the sprites themselves:
// one set per menu entity, made when it starts and released when it exits.
// A sprite on a texture that could not be loaded (0) draws nothing.
struct SMenuSprites
{
    // Atlases, loaded from the Interface folder under PATH_GRAPHICS.
    HTEXTURE menuAtlas1 = 0;        // "Menu_01.dds"
    HTEXTURE carSelectionAtlas = 0; // "Car_selection_00.dds"
    HTEXTURE menuAtlas2 = 0;        // "Menu_02.dds"
    HTEXTURE logoTexture = 0;       // "Texture_Logo.dds"
    HTEXTURE multiAtlas0 = 0;       // "Multi_00.dds", with the online set
    HTEXTURE multiAtlas2 = 0;       // "Multi_02.dds", with the online set
    HTEXTURE groupIconTextures[MENU_GROUP_ICONS] = {};
    HTEXTURE groupIconSmallTextures[MENU_GROUP_ICONS] = {};
    bool mpSpritesLoaded = false; // the online set is made

    // Online set (36), on the online atlases.
    HGE_Animation* rankSprites[MENU_RANK_SPRITES] = {};      // large rank badges
    HGE_Animation* rankSmallSprites[MENU_RANK_SPRITES] = {}; // small rank badges
    HGE_Animation* bannerSprite = nullptr;                   // the achievement banner
    HGE_Animation* onlineRowSprite = nullptr;
    HGE_Animation* onlineRowHighlightSprite = nullptr;
    HGE_Animation* levelIconSprite = nullptr;
    HGE_Animation* wonIconSprite = nullptr;
    HGE_Animation* handicapIconSprite = nullptr;
    HGE_Animation* sortButtonSprite = nullptr;
    HGE_Animation* cardPanelFrameSprite = nullptr;
    HGE_Animation* wonStampSprite = nullptr;
    HGE_Animation* xpBarFrameSprite = nullptr;
    HGE_Animation* xpBarBackSprite = nullptr;
    HGE_Animation* xpBarFillSprite = nullptr;
    HGE_Animation* headerBarSprite = nullptr;
    HGE_Animation* memberRowSprite = nullptr;
    HGE_Animation* readyToggleSprite = nullptr;
    HGE_Animation* performanceFrameSprite = nullptr;

    // Common set (20), both menu entities.
    HGE_Animation* cursorSprite = nullptr;
    HGE_Animation* logoSprite = nullptr;
    HGE_Animation* achievementIconSprite = nullptr; // a frame per achievement icon
    HGE_Animation* sparkleSprite = nullptr;
    HGE_Animation* iconSheetSprite = nullptr; // the career and achievements pages' icons
    HGE_Animation* boxPanelLargeSprite = nullptr;
    HGE_Animation* boxPanelSmallSprite = nullptr;
    HGE_Animation* boxPanelPictureSprite = nullptr; // also the roulette backdrop
    HGE_Animation* boxOkSprite = nullptr;
    HGE_Animation* boxCancelSprite = nullptr;
    HGE_Animation* waitBackSprite = nullptr;
    HGE_Animation* waitFrontSprite = nullptr;
    HGE_Animation* cornerOrnamentSprite = nullptr;
    HGE_Animation* chatPanelSprite = nullptr;
    HGE_Animation* panelSprite = nullptr;
    HGE_Animation* statDividerSprite = nullptr;
    HGE_Animation* objectiveIconSprite = nullptr;
    HGE_Animation* pauseIconSprite = nullptr;
    HGE_Animation* listRowStripSprite = nullptr;
    HGE_Animation* headerVerdictSprite = nullptr;

    // Front-end set (67 and the garage's 19); the in-race set fills backButtonSprite,
    // okButtonSprite and titleBarSprite too.
    HGE_Animation* highlightBarSprite = nullptr;
    HGE_Animation* highlightCapSprite = nullptr;
    HGE_Animation* tabButtonSprite = nullptr;
    HGE_Animation* backButtonSprite = nullptr;
    HGE_Animation* okButtonSprite = nullptr; // the confirm button
    HGE_Animation* titleBarSprite = nullptr;
    HGE_Animation* garageButtonSprite = nullptr;
    HGE_Animation* startButtonSprite = nullptr;
    HGE_Animation* wideButtonSprite = nullptr;
    HGE_Animation* purchaseButtonSprite = nullptr;
    HGE_Animation* helpButtonSprite = nullptr;
    HGE_Animation* headerOrnamentSprite = nullptr;
    HGE_Animation* panelOrnamentSprite = nullptr;
    HGE_Animation* eventRowBackSprite = nullptr;
    HGE_Animation* descriptorIconSprite = nullptr; // a frame per race type
    HGE_Animation* descriptorUnderlineSprite = nullptr;
    HGE_Animation* objectiveSheetSprite = nullptr; // a frame per objective
    HGE_Animation* prizeSheetSprite = nullptr;     // a frame per prize
    HGE_Animation* placeSheetSprite = nullptr;     // a frame per place
    HGE_Animation* carSelectionBarSprite = nullptr;
    HGE_Animation* classTabSprites[4] = {};
    HGE_Animation* carCellSprite = nullptr;
    HGE_Animation* leftArrowSprite = nullptr;
    HGE_Animation* rightArrowSprite = nullptr;
    HGE_Animation* switchSprite = nullptr;
    HGE_Animation* statsPanelSprite = nullptr;
    HGE_Animation* performanceBarSprite = nullptr;
    HGE_Animation* panelDotSprite = nullptr;
    HGE_Animation* separatorSprite = nullptr;
    HGE_Animation* listToggleSprite = nullptr;
    HGE_Animation* swatchBaseSprite = nullptr;
    HGE_Animation* swatchFirstSprite = nullptr;
    HGE_Animation* swatchSecondSprite = nullptr;
    HGE_Animation* swatchFrameSprite = nullptr;
    HGE_Animation* groupTileSprites[6] = {};
    HGE_Animation* lowerPanelSprite = nullptr;
    HGE_Animation* columnProgressSprite = nullptr;
    HGE_Animation* columnHighlightSprite = nullptr;
    HGE_Animation* columnLockSprite = nullptr;
    HGE_Animation* objectiveBadgeSprite = nullptr;
    HGE_Animation* eventSidePanelSprite = nullptr;
    HGE_Animation* eventInnerPanelSprite = nullptr;
    HGE_Animation* headingPlateSprite = nullptr;
    HGE_Animation* progressPanelSprite = nullptr;
    HGE_Animation* statisticsPanelSprite = nullptr;
    HGE_Animation* counterBarSprite = nullptr;
    HGE_Animation* achievementCellSprite = nullptr;
    HGE_Animation* tableHeadingSprite = nullptr;
    HGE_Animation* tilePictureSprite = nullptr;
    HGE_Animation* panelPictureSprite = nullptr;
    HGE_Animation* cardSlotSprite = nullptr;
    HGE_Animation* cardBackSprite = nullptr;
    HGE_Animation* challengeRowSprite = nullptr;
    HGE_Animation* scrollBarSprite = nullptr;
    HGE_Animation* scrollKnobSprite = nullptr;
    HGE_Animation* cityFrameSprite = nullptr;
    HGE_Animation* moneyPlateSprite = nullptr;
    HGE_Animation* lockIconSprite = nullptr;
    HGE_Animation* newBadgeSprite = nullptr;

    // Garage, with the back and confirm strips, the corner ornament, the
    // panel dot and the four swatch layers above.
    HGE_Animation* garageRowSprite = nullptr;            // list row strip, 3 frames of 500 x 20
    HGE_Animation* garagePurchaseSprite = nullptr;       // purchase strip, 3 frames of 400 x 32
    HGE_Animation* garageClassEmblemSprites[5] = {};     // by car class, 3 frames of 96 x 32
    HGE_Animation* garageModeTabSprite = nullptr;        // GARAGETAB and SHOPTAB, 3 frames of 110 x 22
    HGE_Animation* garageSortClosedBoxSprite = nullptr;  // 100 x 22
    HGE_Animation* garageSortOpenBoxSprite = nullptr;    // 100 x 112, behind the seven options
    HGE_Animation* garageSortOpenArrowSprite = nullptr;  // 3 frames of 12 x 12, points down
    HGE_Animation* garageSortCloseArrowSprite = nullptr; // 3 frames of 12 x 12, points up
    HGE_Animation* garageScrollUpSprite = nullptr;       // 2 frames of 16 x 16
    HGE_Animation* garageScrollDownSprite = nullptr;     // 2 frames of 16 x 16
    HGE_Animation* garageNewCarBadgeSprite = nullptr;    // 3 frames of 40 x 16, 1 and 2 blink
    HGE_Animation* garageNewLiveryBadgeSprite = nullptr; // 3 frames of 28 x 10, 1 and 2 blink
    HGE_Animation* garagePerformanceBarSprite = nullptr; // 120 x 8: 11.6 texels a point up to 10
    HGE_Animation* garageLineSprite = nullptr;           // 1 x 2, stretched by its item's scale
    HGE_Animation* garageLineEndSprite = nullptr;        // 2 x 8, the short separators at a line's ends

    // In-race set (14 with the three front-end members above).
    HGE_Animation* raceWideButtonSprite = nullptr;
    HGE_Animation* raceRightButtonSprite = nullptr;
    HGE_Animation* raceSmallButtonSprite = nullptr;
    HGE_Animation* sectorRowSprite = nullptr;
    HGE_Animation* sectorVerdictSprite = nullptr;
    HGE_Animation* raceBannerSprite = nullptr;
    HGE_Animation* photoFrameSprite = nullptr;
    HGE_Animation* licenceFrameSprite = nullptr;
    HGE_Animation* resultRowSprite = nullptr;
    HGE_Animation* placeBadgeSprite = nullptr;
    HGE_Animation* replayIconSprite = nullptr;

    // One row per entry of a list page: two row strips, the icon sheet's
    // marker and two small strips.
    HGE_Animation* listRowSprites[5][10] = {};
    HGE_Animation* groupIconSprites[MENU_GROUP_ICONS] = {};      // 3 frames of 144 x 176
    HGE_Animation* groupIconSmallSprites[MENU_GROUP_ICONS] = {}; // 104 x 120
};

enum EMenuAtlas : int32_t
{
    MENU_ATLAS_1,
    CAR_SELECTION_ATLAS,
    MENU_ATLAS_2,
    LOGO_TEXTURE,
    MULTI_ATLAS_0,
    MULTI_ATLAS_2,
    MENU_ATLAS_COUNT,
};

// File names below "<PATH_GRAPHICS>\Interface\", by EMenuAtlas.
extern const char* const MENU_ATLAS_FILES[MENU_ATLAS_COUNT];
HTEXTURE MenuAtlasTexture(const SMenuSprites& sprites, EMenuAtlas atlas);

enum EMenuSpriteSet : int32_t
{
    SPRITES_ONLINE,
    SPRITES_COMMON,
    SPRITES_FRONT_END,
    SPRITES_IN_RACE,
    SPRITES_LIST_ROWS, // the five entries of one list row
    MENU_SPRITE_SET_COUNT,
};

// How one sprite is cut: its member, atlas, frames and first frame's
// rectangle in texels, hot spot and the one-texel inset of each frame.
struct SMenuSpriteRow
{
    HGE_Animation*& (*Slot)(SMenuSprites& sprites, int32_t index);
    EMenuAtlas Atlas;
    int32_t Frames;
    float X, Y, W, H;
    float HotX, HotY;
    bool Inset;
};

// The rows of a set, in the order they are made.
const SMenuSpriteRow* MenuSpriteRows(EMenuSpriteSet set, size_t& count);

// Loads the three menu atlases and the logo texture (a missing file leaves 0).
void LoadMenuTextures(SMenuSprites& sprites);
// Frees them and sets them to 0.
void FreeMenuTextures(SMenuSprites& sprites);

// Cut a set from the loaded textures into its members.
void MakeMenuSprites(SMenuSprites& sprites, EMenuSpriteSet set);
// Deletes the set's sprites that are there and nulls their members.
void ReleaseMenuSprites(SMenuSprites& sprites, EMenuSpriteSet set);

// The online set with its two atlases, once: nothing while it is loaded.
void LoadOnlineSprites(SMenuSprites& sprites);
// Deletes the online set and frees its atlases.
void ReleaseOnlineSprites(SMenuSprites& sprites);

// Up to 32 career group icons by their picture names (GroupIconBig and
// GroupIconSmall, below "<PATH_GRAPHICS>\Interface\"), in the order given.
void LoadGroupIcons(SMenuSprites& sprites, const char* const* bigNames, const char* const* smallNames,
                    int32_t count);
// Frees every loaded group icon's textures and sprites.
void ReleaseGroupIcons(SMenuSprites& sprites);
