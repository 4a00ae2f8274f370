#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest
{

// A ".fnt" glyph as a reader finds it.
struct SFntReadGlyph
{
    uint32_t Code = 0;
    int X = 0, Y = 0, W = 0, H = 0, A = 0, C = 0;
    bool operator==(const SFntReadGlyph&) const = default;
};

struct SFntRead
{
    bool Valid = false; // first line is "[HGEFONT]"
    std::string Bitmap;
    std::vector<SFntReadGlyph> Glyphs; // in file order; codes above FF are left out
};

// An independent reading of the format, for checking what the writers make:
// lines end at any run of CR and LF; "Bitmap = name" (name ends at a blank);
// "Char = "c",x,y,w,h,a,c" or "Char = hex,x,y,w,h,a,c".
SFntRead ReadFntForTest(const std::string& text);

} // namespace zvtest
