#include "app/HgeFontLoader.h"

#include "engine/render/HgeFont.h"

HGE_Font* CHgeFontLoader::LoadFont(const char* path)
{
    // A file that is missing or not a font leaves the font without glyphs:
    // it draws nothing, and the texts that name it still hold a font.
    return new HGE_Font(path);
}

void CHgeFontLoader::FreeFont(HGE_Font* font)
{
    delete font;
}
