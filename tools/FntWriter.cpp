/*
 * Builds the text of a .fnt file: WriteFnt writes the two head lines and lets FntCharLine format a
 * line for each glyph.
 */
#include "tools/FntWriter.h"

#include <cstdio>

namespace zvtools
{
namespace
{
bool IsAlnum(uint32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

std::string FntCharLine(const SFntGlyph& g)
{
    // The quoted form holds a single char, so a code above FF is written in hexadecimal even when
    // Form asks for quotes.
    const bool quoted =
        g.Code <= 0xFF && (g.Form == FntCodeForm::Quoted || (g.Form == FntCodeForm::Auto && IsAlnum(g.Code)));
    std::string line = "Char=";
    char code[16];
    if (quoted)
    {
        line += '"';
        line += char(g.Code);
        line += '"';
    }
    else
    {
        std::snprintf(code, sizeof code, "%02X", unsigned(g.Code));
        line += code;
    }
    char rest[96];
    std::snprintf(rest, sizeof rest, ",%d,%d,%d,%d,%d,%d", g.X, g.Y, g.W, g.H, g.A, g.C);
    return line + rest;
}

std::string WriteFnt(const SFntFile& font)
{
    std::string out = "[HGEFONT]\n";
    out += "Bitmap=" + font.Bitmap + "\n";
    for (const SFntGlyph& g : font.Glyphs)
        out += FntCharLine(g) + "\n";
    return out;
}

} // namespace zvtools
