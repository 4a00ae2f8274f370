#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace zvtools
{

// One 16-byte glyph record of an ".abc" glyph table.
struct SAbcGlyph
{
    uint16_t Left = 0; // texels in the font picture
    uint16_t Top = 0;
    uint16_t Right = 0;
    uint16_t Bottom = 0;
    int16_t XOffset = 0; // from the pen to the glyph's left edge
    int16_t Width = 0;   // drawn width
    int16_t Advance = 0; // pen step after the glyph
    uint16_t Unused = 0;
};

// An ".abc" glyph table; every value is written big-endian.
struct SAbcFile
{
    uint32_t Version = 5; // the engine reads glyphs only from version 5
    float LineHeight = 0; // pixels
    std::array<uint8_t, 12> Reserved{};
    // Glyph index for each code 0..N (at most 65536 entries); empty is
    // written as N = 0 mapping to glyph 0.
    std::vector<uint16_t> CharMap;
    std::vector<SAbcGlyph> Glyphs;
};

// Version, line height, 12 reserved bytes, N, the N + 1 map entries, the
// glyph count and the glyph records.
std::vector<uint8_t> WriteAbc(const SAbcFile& table);

} // namespace zvtools
