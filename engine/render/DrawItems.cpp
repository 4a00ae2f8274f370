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

void SortDrawItems(SDrawItem* items, uint32_t count, SDrawItem* scratch)
{
    // Bottom-up merge sort: stable, and its only buffer is the caller's.
    SDrawItem* from = items;
    SDrawItem* to = scratch;
    for (uint32_t width = 1; width < count; width *= 2)
    {
        for (uint32_t start = 0; start < count; start += 2 * width)
        {
            const uint32_t middle = start + width < count ? start + width : count;
            const uint32_t end = start + 2 * width < count ? start + 2 * width : count;
            uint32_t i = start, j = middle, k = start;
            while (i < middle && j < end)
                to[k++] = CompareDrawItems(from[j], from[i]) < 0 ? from[j++] : from[i++];
            while (i < middle)
                to[k++] = from[i++];
            while (j < end)
                to[k++] = from[j++];
        }
        SDrawItem* swap = from;
        from = to;
        to = swap;
    }
    if (from != items)
        std::memcpy(items, from, sizeof(SDrawItem) * count);
}

} // namespace VELMOR
