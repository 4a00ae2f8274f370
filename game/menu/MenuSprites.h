#pragma once

class HGE_Animation;

constexpr int MENU_RANK_SPRITES = 10;
constexpr int MENU_GROUP_ICONS = 32;

// The sprites a menu entity cuts from its atlases; pages point their items
// at them. Null until made; a sprite on a missing atlas draws nothing.
struct SMenuSprites
{
    // Common set.
    HGE_Animation* cursorSprite = nullptr;
    HGE_Animation* logoSprite = nullptr;
    HGE_Animation* achievementIconSprite = nullptr; // a frame per achievement icon
    HGE_Animation* sparkleSprite = nullptr;
    // Message box: panels, buttons, wait symbol.
    HGE_Animation* boxPanelLargeSprite = nullptr;
    HGE_Animation* boxPanelSmallSprite = nullptr;
    HGE_Animation* boxPanelPictureSprite = nullptr;
    HGE_Animation* boxOkSprite = nullptr;     // frames: normal, hover, down
    HGE_Animation* boxCancelSprite = nullptr; // frames: normal, hover, down
    HGE_Animation* waitBackSprite = nullptr;
    HGE_Animation* waitFrontSprite = nullptr; // turns while a box waits
    // Front-end set.
    HGE_Animation* highlightBarSprite = nullptr;
    HGE_Animation* highlightCapSprite = nullptr;
    HGE_Animation* tabButtonSprite = nullptr;
    // Online set.
    HGE_Animation* rankSprites[MENU_RANK_SPRITES] = {};
    HGE_Animation* bannerSprite = nullptr;
    // Group icons (front end).
    HGE_Animation* groupIconSprites[MENU_GROUP_ICONS] = {};
    HGE_Animation* groupIconSmallSprites[MENU_GROUP_ICONS] = {};
};
