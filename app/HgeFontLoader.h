#pragma once
#include "game/data/InterfaceFonts.h"

// The game data's fonts as the 2D layer makes them.
class CHgeFontLoader final : public IFontLoader
{
public:
    // Never null: a file that gives no glyph (missing, or not a font)
    // makes a font that draws nothing.
    HGE_Font* LoadFont(const char* path) override;
    void FreeFont(HGE_Font* font) override;
};
