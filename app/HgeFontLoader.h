#pragma once
#include "game/data/InterfaceFonts.h"

// The game data's fonts as the 2D layer makes them.
class CHgeFontLoader final : public IFontLoader
{
public:
    // Null when the file gives no glyph at all (missing, or not a font).
    HGE_Font* LoadFont(const char* path) override;
    void FreeFont(HGE_Font* font) override;
};
