/*
 * Appends a glyph table front to back as big-endian values, with Put32 built from two Put16 calls,
 * high half first.
 */
#include "tools/AbcWriter.h"

#include <bit>

namespace zvtools
{
namespace
{
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}
} // namespace

std::vector<uint8_t> WriteAbc(const SAbcFile& table)
{
    std::vector<uint16_t> map = table.CharMap;
    // Without an entry the size() - 1 below would wrap round and be written as 0xFFFF.
    if (map.empty())
        map.push_back(0);
    std::vector<uint8_t> out;
    Put32(out, table.Version);
    Put32(out, std::bit_cast<uint32_t>(table.LineHeight));
    out.insert(out.end(), table.Reserved.begin(), table.Reserved.end());
    // The last code, not the count, so that 65536 entries still fit as 0xFFFF.
    Put16(out, uint32_t(map.size() - 1));
    for (uint16_t index : map)
        Put16(out, index);
    Put32(out, uint32_t(table.Glyphs.size()));
    // Signed fields keep their two's complement bits: -2 goes out as FF FE.
    for (const SAbcGlyph& g : table.Glyphs)
        for (uint32_t v : {uint32_t(g.Left), uint32_t(g.Top), uint32_t(g.Right), uint32_t(g.Bottom),
                           uint32_t(uint16_t(g.XOffset)), uint32_t(uint16_t(g.Width)),
                           uint32_t(uint16_t(g.Advance)), uint32_t(g.Unused)})
            Put16(out, v);
    return out;
}

} // namespace zvtools
