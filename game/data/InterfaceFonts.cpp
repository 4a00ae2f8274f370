/*
 * Holds the table of shared interface fonts and reloads its language-dependent slots through the
 * connected IFontLoader. LoadLanguageFonts empties those slots and fills them from files chosen by
 * language, and FindInterfaceFont turns a script's font name into a slot. The loader has to be set
 * before loading and stay set until the fonts are freed.
 */
#include "game/data/InterfaceFonts.h"

#include "engine/kernel/Kernel.h"
#include "game/data/Language.h"

#include <cstdio>
#include <cstring>

HGE_Font* g_InterfaceFonts[INTERFACE_FONT_COUNT] = {};

namespace
{

IFontLoader* s_FontLoader = nullptr;

struct SLanguageFont
{
    EInterfaceFont Slot;
    const char* File; // without ".fnt"
};

// In the order they are loaded.
const SLanguageFont LANGUAGE_FONTS[] = {
    {FONT_LIZZY, "lizzy"},
    {FONT_PROXIMABOLD, "ProximaNova_BoldCnd"},
    {FONT_PROXIMATHIN, "ProximaNova_ThinCnd"},
    {FONT_PROXIMATHINSMALL, "ProximaNova_ThinCndSmall"},
};

struct SFontName
{
    const char* Name;
    EInterfaceFont Slot;
};

const SFontName FONT_NAMES[] = {
    {"IONC", FONT_IONC},
    {"LIZZY", FONT_LIZZY},
    {"PROXIMABOLD", FONT_PROXIMABOLD},
    {"PROXIMATHIN", FONT_PROXIMATHIN},
    {"PROXIMATHINSMALL", FONT_PROXIMATHINSMALL},
};

} // namespace

void SetFontLoader(IFontLoader* loader)
{
    s_FontLoader = loader;
}

IFontLoader* GetFontLoader()
{
    return s_FontLoader;
}

void FreeLanguageFonts()
{
    for (const SLanguageFont& font : LANGUAGE_FONTS)
    {
        // A reference into the global table, so clearing it below keeps a second call from freeing
        // the same font again.
        HGE_Font*& slot = g_InterfaceFonts[font.Slot];
        // Only the loader that made a font can free it.
        if (slot && s_FontLoader)
        {
            s_FontLoader->FreeFont(slot);
            slot = nullptr;
        }
    }
}

void LoadLanguageFonts(int32_t languageIndex)
{
    // Done before the checks: with a loader but no graphics path, the slots end up null instead of
    // keeping the former language's fonts.
    FreeLanguageFonts();
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    if (!s_FontLoader || !graphics)
        return;
    const char* suffix = languageIndex == LANGUAGE_POLISH ? "_Latin2" : "";
    for (const SLanguageFont& font : LANGUAGE_FONTS)
    {
        char path[512];
        // snprintf returns the length it needed, so a path of 512 characters or more is skipped,
        // not opened cut short, and its slot stays null.
        if (std::snprintf(path, sizeof path, "%s\\Interface\\%s%s.fnt", graphics, font.File, suffix) <
            int(sizeof path))
            g_InterfaceFonts[font.Slot] = s_FontLoader->LoadFont(path);
    }
}

bool FindInterfaceFont(const char* name, EInterfaceFont& out)
{
    if (!name)
        return false;
    for (const SFontName& font : FONT_NAMES)
    {
        if (std::strcmp(font.Name, name) == 0)
        {
            out = font.Slot;
            return true;
        }
    }
    return false;
}
