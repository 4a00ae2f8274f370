#include <cstring>

#include "engine/render/RenderView.h"

namespace VELMOR
{

int CompareDrawItems(const SDrawItem& a, const SDrawItem& b)
{
    const uint32_t passA = a.Key & DRAW_KEY_PASS_MASK, passB = b.Key & DRAW_KEY_PASS_MASK;
    if (passA != passB)
        return passA < passB ? -1 : 1;
    if (a.Texture != b.Texture)
        return a.Texture < b.Texture ? -1 : 1;
    return 0;
}

namespace
{
// The sort order as one number: the pass above the first texture index.
uint32_t SortKey(const SDrawItem& item)
{
    return (item.Key & DRAW_KEY_PASS_MASK) << 16 | item.Texture;
}
} // namespace

void SortDrawItems(SDrawItem* items, uint32_t count, SDrawItem* scratch)
{
    // A radix sort of the key's three bytes, lowest first: each step is a
    // stable counting sort, so equal items keep their queued order, and its
    // only buffer is the caller's. A byte all items share needs no step.
    if (count < 2)
        return;
    uint32_t counts[3][256] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t key = SortKey(items[i]);
        ++counts[0][key & 0xFF];
        ++counts[1][(key >> 8) & 0xFF];
        ++counts[2][key >> 16];
    }
    SDrawItem* from = items;
    SDrawItem* to = scratch;
    for (uint32_t digit = 0; digit < 3; ++digit)
    {
        const uint32_t shift = 8 * digit;
        uint32_t* c = counts[digit];
        if (c[(SortKey(from[0]) >> shift) & 0xFF] == count)
            continue;
        uint32_t sum = 0;
        for (uint32_t b = 0; b < 256; ++b)
        {
            const uint32_t first = sum;
            sum += c[b];
            c[b] = first;
        }
        for (uint32_t i = 0; i < count; ++i)
            to[c[(SortKey(from[i]) >> shift) & 0xFF]++] = from[i];
        SDrawItem* swap = from;
        from = to;
        to = swap;
    }
    if (from != items)
        std::memcpy(items, from, sizeof(SDrawItem) * count);
}

} // namespace VELMOR
