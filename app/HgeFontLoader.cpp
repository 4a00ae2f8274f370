#include "app/HgeFontLoader.h"

#include "engine/render/HgeFont.h"

HGE_Font* CHgeFontLoader::LoadFont(const char* path)
{
    auto* font = new HGE_Font(path);
    for (const HGE_Sprite* glyph : font->Glyphs)
        if (glyph)
            return font;
    delete font;
    return nullptr;
}

void CHgeFontLoader::FreeFont(HGE_Font* font)
{
    delete font;
}
