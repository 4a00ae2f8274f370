/*
 * Finds the shape data of a model and rebases it onto a separately held block. The path runs from
 * the node walk to mesh levels with LEVEL_MORPH, through the level's holder to a shape set, then
 * to its targets and their channels, whose A and B words locate the element data. The finders read
 * those words as they stand, so their results are stored addresses before RelocateMorphData and
 * block offsets after it. Relocation checks the channels in one pass and writes in a second.
 */
#include "engine/world/MorphData.h"

#include "engine/world/ByteOrder.h"
#include "engine/world/ModelImage.h"

namespace VELMOR
{

namespace
{

// Every shape set of the model: f(first level of its node, level, set offset).
template <class F> void ForEachMorphSet(const SModel* model, F&& f)
{
    // The const is dropped so that reading and writing callers share one walk; RelocateMorphData
    // is the caller that writes.
    SModel* m = const_cast<SModel*>(model);
    CNodeWalk walk(m);
    while (SModelNode* node = walk.Next())
    {
        SMeshLod* first = GetNodeMeshData(m, node);
        if (!first)
            continue;
        // Levels lie one after another from the first, whose word alone gives the count. Holder is
        // read as a shape holder only under LEVEL_MORPH, since other levels may keep a skin
        // palette there or nothing.
        for (uint32_t l = 0; l < GetLevelCount(first); ++l)
            if (first[l].Word0 & LEVEL_MORPH)
                f(first, first[l], LoadWord32(BlockAt<uint8_t>(m, first[l].Holder) + HOLDER_MORPH_SET));
    }
}

uint32_t TargetCount(const SModel* m, uint32_t set)
{
    // The set begins with its 16-bit target count; the offset of the target array follows at byte
    // 4.
    return LoadHalf16(BlockAt<uint8_t>(m, set));
}

uint8_t* Target(const SModel* m, uint32_t set, uint32_t index)
{
    const uint8_t* s = BlockAt<uint8_t>(m, set);
    return const_cast<uint8_t*>(BlockAt<uint8_t>(m, LoadWord32(s + 4))) + index * MORPH_TARGET_BYTES;
}

// Every channel of a target: f(channel bytes).
template <class F> void ForEachChannel(const SModel* m, const uint8_t* target, F&& f)
{
    uint8_t* channel = const_cast<uint8_t*>(BlockAt<uint8_t>(m, LoadWord32(target + MORPH_TARGET_CHANNELS)));
    // The count is a single byte, so a target has at most 255 channels, stored back to back.
    for (uint32_t c = 0; c < target[MORPH_TARGET_CHANNEL_COUNT]; ++c, channel += MORPH_CHANNEL_BYTES)
        f(channel);
}

// The field is the byte position of the data word within a channel, which lets one search serve
// both A and B.
uint32_t FindRowBlock(uint32_t target, const SModel* model, uint32_t set, uint32_t field)
{
    if (target >= TargetCount(model, set))
        return NO_OFFSET;
    uint32_t lowest = NO_OFFSET;
    bool any = false;
    ForEachChannel(model, Target(model, set, target),
                   [&](const uint8_t* channel)
                   {
                       // An empty channel's words are skipped so they cannot win the minimum: with
                       // 900 (no elements), 1200 and 1000 the result is 1000.
                       if (!LoadHalf16(channel))
                           return;
                       const uint32_t v = LoadWord32(channel + field);
                       if (!any || v < lowest)
                           lowest = v;
                       any = true;
                   });
    return lowest;
}

} // namespace

bool HasMorphData(const SModel* model)
{
    // Looks at level words only and never follows a holder, unlike ForEachMorphSet.
    bool any = false;
    SModel* m = const_cast<SModel*>(model);
    CNodeWalk walk(m);
    while (SModelNode* node = walk.Next())
        if (const SMeshLod* first = GetNodeMeshData(m, node))
            for (uint32_t l = 0; l < GetLevelCount(first); ++l)
                any |= (first[l].Word0 & LEVEL_MORPH) && GetLevelPartCount(&first[l]);
    return any;
}

uint32_t FindRowBlockA(uint32_t target, const SModel* model, uint32_t set)
{
    return FindRowBlock(target, model, set, MORPH_CHANNEL_DATA_A);
}

uint32_t FindRowBlockB(uint32_t target, const SModel* model, uint32_t set)
{
    return FindRowBlock(target, model, set, MORPH_CHANNEL_DATA_B);
}

uint32_t GetMorphDataBlock(const SModel* model, uint32_t* elements)
{
    uint32_t start = NO_OFFSET, total = 0;
    ForEachMorphSet(model,
                    [&](SMeshLod*, SMeshLod&, uint32_t set)
                    {
                        for (uint32_t t = 0; t < TargetCount(model, set); ++t)
                        {
                            // The first target with data settles the start; later targets add to
                            // the total but cannot lower it.
                            if (start == NO_OFFSET)
                                start = FindRowBlockB(t, model, set);
                            ForEachChannel(model, Target(model, set, t),
                                           [&](const uint8_t* channel) { total += LoadHalf16(channel); });
                        }
                    });
    if (elements)
        *elements = total;
    return start;
}

uint32_t RelocateMorphData(SModel* model, uint8_t* block, uint32_t bytes)
{
    // Taken before any word changes, since it is the amount subtracted from them all.
    const uint32_t old = GetMorphDataBlock(model, nullptr);
    if (old == NO_OFFSET)
        return NO_OFFSET;
    // Check every channel first, so a refused block leaves the model as it was.
    bool inside = true;
    // Tests that length bytes at a stored address fall inside the block. Comparing at with bytes
    // first keeps bytes - at from wrapping. With old 1000 and bytes 600, word 1400 gives at 400,
    // so a length of 200 fits and 201 does not.
    auto fits = [&](uint32_t word, uint32_t length)
    {
        const uint32_t at = word - old;
        return word >= old && at <= bytes && length <= bytes - at;
    };
    ForEachMorphSet(model,
                    [&](SMeshLod*, SMeshLod&, uint32_t set)
                    {
                        for (uint32_t t = 0; t < TargetCount(model, set); ++t)
                            ForEachChannel(
                                model, Target(model, set, t),
                                [&](const uint8_t* channel)
                                {
                                    const uint32_t n = LoadHalf16(channel);
                                    // An element takes 2 bytes in A and 4 in B. The start comes
                                    // from B words alone, so an A word below it makes the whole
                                    // block refused.
                                    if (n)
                                        inside = inside &&
                                                 fits(LoadWord32(channel + MORPH_CHANNEL_DATA_A), 2 * n) &&
                                                 fits(LoadWord32(channel + MORPH_CHANNEL_DATA_B), 4 * n);
                                });
                    });
    if (!inside)
        return NO_OFFSET;
    ForEachMorphSet(model,
                    [&](SMeshLod* first, SMeshLod&, uint32_t set)
                    {
                        // The mark goes on the node's first level even when the shape set belongs
                        // to a later one; setting it again for another level changes nothing.
                        first->Word0 |= LEVEL_MORPH_COPIED;
                        for (uint32_t t = 0; t < TargetCount(model, set); ++t)
                            ForEachChannel(model, Target(model, set, t),
                                           [&](uint8_t* channel)
                                           {
                                               // Skips the same channels as the check above, so no
                                               // unchecked word is moved.
                                               if (!LoadHalf16(channel))
                                                   return;
                                               // Stored address to block offset: 1400 with a start
                                               // of 1000 becomes 400.
                                               StoreWord32(channel + MORPH_CHANNEL_DATA_A,
                                                           LoadWord32(channel + MORPH_CHANNEL_DATA_A) - old);
                                               StoreWord32(channel + MORPH_CHANNEL_DATA_B,
                                                           LoadWord32(channel + MORPH_CHANNEL_DATA_B) - old);
                                           });
                    });
    // Ownership passes only here, after the last refusal, so on NO_OFFSET the caller still holds
    // the block. It must come from new[], as FreeModelBlock releases it with delete[].
    SModelSide* side = GetModelSide(model);
    side->ShapeBlock = block;
    side->ShapeBytes = bytes;
    side->OwnsShapeBlock = 1;
    return old;
}

} // namespace VELMOR
