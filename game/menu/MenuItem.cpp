/*
 * Gives page elements their defaults and turns virtual-pixel rectangles into the screen fractions
 * they store. PlaceItem has to come after Reset, which would put the anchor and size back to the
 * defaults.
 */
#include "game/menu/MenuItem.h"

namespace
{

void SetColour(float* colour, float r, float g, float b, float a)
{
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

} // namespace

void SMenuItem::Reset()
{
    constexpr float GREY = 68.0f / 255.0f;
    anchorX = anchorY = 0.5f;
    offsetX = offsetY = 0.0f;
    textOffsetX = textOffsetY = 0.0f;
    scaleX = scaleY = -1.0f;
    // With the centred anchor, this box reaches 500 screens each way, so an item needs a real size
    // before its hit area means anything.
    width = height = 1000.0f;
    rotation = 0.0f;
    SetColour(downColour, 1.0f, 1.0f, 1.0f, 1.0f);
    SetColour(hoverColour, GREY, GREY, GREY, 1.0f);
    // The alpha is grey too: with stateColours, an idle item is drawn at about 27 percent opacity.
    SetColour(normalColour, GREY, GREY, GREY, GREY);
    SetColour(textColour, 1.0f, 1.0f, 1.0f, 1.0f);
    hoverFrame = downFrame = markedFrame = 0;
    textBlend = 2;
    enabled = false;
    toggle = false;
    stateColours = false;
    visible = false;
    selectable = true;
    down = false;
    hovered = false;
    clicked = false;
    pressed = false;
    marked = false;
    pageMark = false;
    wrapText = true;
    autoTextColour = false;
    pointFilter = false;
    typewriter = false;
    repeat = false;
    typedChars = 0;
    text = nullptr;
    sprite = nullptr;
    keepSpriteRect = true;
    kind = MENU_ITEM_NONE;
    normalFrame = 0;
    pressSound = -1;
    hoverSound = -1;
    clip = false;
    activateLink = MENU_LINK_SEARCH;
    for (int32_t& link : links)
        link = MENU_LINK_SEARCH;
}

void PlaceItem(SMenuItem& item, float px, float py, float w, float h)
{
    // For example, 320 by 180 pixels at 640, 360 becomes 0.25 by 0.25 at 0.5, 0.5.
    item.x = px / 1280.0f;
    item.y = py / 720.0f;
    item.width = w / 1280.0f;
    item.height = h / 720.0f;
    item.anchorX = item.anchorY = 0.0f;
}
