#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// How a "Char" line names its character.
enum class FntCodeForm
{
    Auto,   // quoted for letters and digits, hexadecimal for everything else
    Quoted, // the character between two double quotes
    Hex,    // the code in hexadecimal (any value, so lines above FF can be made)
};

// One "Char" line: the glyph's rectangle in the picture and the advances
// before and after it.
struct SFntGlyph
{
    uint32_t Code = 0;
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    int A = 0; // advance before the glyph
    int C = 0; // advance after it
    FntCodeForm Form = FntCodeForm::Auto;
};

struct SFntFile
{
    std::string Bitmap; // picture file name, beside the .fnt; no blanks
    std::vector<SFntGlyph> Glyphs;
};

// "[HGEFONT]", "Bitmap=<name>", then one "Char=..." line per glyph, in the
// order given, each line ended by a line feed.
std::string WriteFnt(const SFntFile& font);
std::string FntCharLine(const SFntGlyph& glyph);

} // namespace zvtools
