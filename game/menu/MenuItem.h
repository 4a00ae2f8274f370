#pragma once
#include <cstdint>

class HGE_Animation;
struct SStringEntry;

// Item kinds: buttons and pictures draw the sprite and then the text over it.
constexpr int32_t MENU_ITEM_BUTTON = 1;
constexpr int32_t MENU_ITEM_PICTURE = 2;
constexpr int32_t MENU_ITEM_TEXT = 3;
constexpr int32_t MENU_ITEM_NONE = 4; // a bare hit area; the reset default

// Focus links: an item index, or one of these.
constexpr int32_t MENU_LINK_SEARCH = -1; // the geometric search decides
constexpr int32_t MENU_LINK_BLOCKED = -2;

// One element of a page: a button, picture, text or hit area. Positions and
// sizes are fractions of the 1280 by 720 virtual screen. Fields marked "kept"
// survive Reset, which is why pages set them after it.
struct SMenuItem
{
    float x, y;                     // kept: anchor point; sprite position, text box corner
    float anchorX, anchorY;         // hit test only: share of the box left of / above x, y
    float offsetX, offsetY;         // added to x, y (slide-ins)
    float textOffsetX, textOffsetY; // virtual pixels added to the text position
    float scaleX, scaleY;           // -1 = unscaled; scaleX also scales the text
    float width, height;            // text box and hit box
    float rotation;                 // radians
    float downColour[4];            // sprite colour; with stateColours, while down
    float hoverColour[4];           // with stateColours, while hovered
    float normalColour[4];          // with stateColours, otherwise
    float textColour[4];            // RGBA 0 to 1
    int32_t hoverFrame, downFrame, markedFrame;
    int32_t textBlend;     // 2D blend mode of the sprite, and of the font for kind 3
    bool enabled;          // takes input
    bool toggle;           // a press flips down instead of arming a click
    bool stateColours;     // sprite colour by state
    bool visible;          // drawn and takes input
    bool selectable;       // can be focused and hit
    bool down;             // held (button) or on (toggle)
    bool hovered;          // under the cursor, or focused during key navigation
    bool clicked;          // event: a click completed over the item; pages clear it
    bool pressed;          // event: a press began, or a repeat fired; pages clear it
    bool marked;           // show markedFrame whatever the state
    bool pageMark;         // the page's own; the framework never reads it
    bool wrapText;         // text boxed in width by height, not at a point
    bool autoTextColour;   // text colour follows the state
    bool pointFilter;      // nearest texel filtering for the sprite
    bool typewriter;       // text revealed a character per drawn frame
    bool repeat;           // held button, ENTER or direction repeats
    int32_t typedChars;    // typewriter progress
    SStringEntry* text;    // not owned
    HGE_Animation* sprite; // not owned; kind 3 may hold a plain char string here
    float sourceRect[4];   // kept: texel rectangle used unless keepSpriteRect
    bool keepSpriteRect;   // draw the sprite's own rectangle
    float fullRect[4];     // kept: the sprite's whole rectangle, for filling bars
    int32_t kind;          // MENU_ITEM_*
    int32_t normalFrame;
    int32_t pressSound;   // menu sound id, -1 none
    int32_t hoverSound;   // menu sound id, -1 none
    bool clip;            // drawing clipped to clipRect
    float clipRect[4];    // kept: virtual pixels x, y, w, h; w 0 = no clipping
    int32_t activateLink; // focus after a key click completes; -1 none
    int32_t links[5];     // by navigation command (1 up .. 4 right); entry 0 unused

    // The defaults; the kept fields stay as they were.
    void Reset();
};

// Sets the item's point and box from virtual pixels, anchored top left.
void PlaceItem(SMenuItem& item, float px, float py, float w, float h);
