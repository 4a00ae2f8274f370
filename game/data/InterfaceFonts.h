#pragma once
#include <cstdint>

class HGE_Font; // the 2D layer's bitmap font

// The six interface fonts shared by the menus and the in-race display. The
// program's entry loads IONC and the digits font; the language fonts are
// loaded for the current language by the text table (StringTable.h).
enum EInterfaceFont : int32_t
{
    FONT_LIZZY = 0,
    FONT_IONC = 1,
    FONT_PROXIMABOLD = 2,
    FONT_PROXIMATHIN = 3,
    FONT_PROXIMATHINSMALL = 4,
    FONT_DIGITS = 5, // "ProximaNova_ThinCndSmallMonospDgt.fnt"; no script name
    INTERFACE_FONT_COUNT = 6,
};

extern HGE_Font* g_InterfaceFonts[INTERFACE_FONT_COUNT];

// How the game data makes and frees fonts without depending on the 2D layer,
// which sits above it: the 2D layer connects an implementation at start-up.
class IFontLoader
{
public:
    virtual ~IFontLoader() = default;
    // A font from a ".fnt" path as the game builds it, with backslashes
    // ("Graphics\\Interface\\lizzy.fnt"); null when it cannot be made.
    virtual HGE_Font* LoadFont(const char* path) = 0;
    virtual void FreeFont(HGE_Font* font) = 0;
};

// Null disconnects: no font is loaded then, and texts carry no font.
void SetFontLoader(IFontLoader* loader);
IFontLoader* GetFontLoader();

// Frees the four language fonts (LIZZY, PROXIMABOLD, PROXIMATHIN,
// PROXIMATHINSMALL) and loads them again from PATH_GRAPHICS\Interface, the
// "_Latin2" files for Polish. Texts hold font pointers: rebuild the text
// table after this (LoadStringTable does both).
void LoadLanguageFonts(int32_t languageIndex);
// Frees the four language fonts and clears their pointers.
void FreeLanguageFonts();

// The font a text script names ("IONC", "LIZZY", "PROXIMABOLD",
// "PROXIMATHIN", "PROXIMATHINSMALL", compared exactly); false for any
// other name.
bool FindInterfaceFont(const char* name, EInterfaceFont& out);
