/*
 * Blends a model's weighted vertex offsets into per-part streams of 16-bit components inside the
 * world's dynamic vertex buffers. Preparation comes first: it allocates the streams and marks the
 * model and its targets as done. Each apply then locks the buffer of the writing parity, zeroes
 * the streams the channels name and adds the weighted targets on top, so clearing has to precede
 * writing. Progress is kept in flag bits inside the model's own data, which is why a copied model
 * must be reset before it can get streams of its own.
 */
#include "engine/world/MorphTargets.h"

#include "engine/render/BufferManager.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"

#include <array>
#include <cmath>
#include <cstring>

namespace VELMOR
{

namespace
{

// The first level of a mesh node that carries morph data and a set.
struct SMorphLevel
{
    SMeshLod* Level;
    // Start of an array of TargetCount records, each MORPH_TARGET_BYTES long, inside the model's
    // block.
    uint8_t* Targets;
    uint32_t TargetCount;
};

// Every handled level of the model: f(level). Loaded models are never
// deeper than the walk's stack (their images are refused at read).
template <class F> void ForEachMorphLevel(SModel* model, F&& f)
{
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        SMeshLod* level = GetNodeMeshData(model, node);
        // The holder offset is tested before it is used, because the morph set is found through a
        // word inside the holder.
        if (!level || !(level->Word0 & LEVEL_MORPH) || level->Holder == NO_OFFSET)
            continue;
        const uint32_t set = LoadWord32(BlockAt<uint8_t>(model, level->Holder) + HOLDER_MORPH_SET);
        if (set == NO_OFFSET)
            continue;
        // The set keeps its target count in the halfword at 0 and the offset of the target array
        // in the word at 4.
        const uint8_t* s = BlockAt<uint8_t>(model, set);
        const uint32_t targets = LoadWord32(s + 4);
        const uint32_t count = LoadHalf16(s);
        if (!count || targets == NO_OFFSET)
            continue;
        f(SMorphLevel{level, BlockAt<uint8_t>(model, targets), count});
    }
}

// Calls f on each channel record of one target. The count is a single byte, and a null channel
// block ends the loop before the first call.
template <class F> void ForEachChannel(SModel* model, uint8_t* target, F&& f)
{
    uint8_t* channel = BlockAt<uint8_t>(model, LoadWord32(target + MORPH_TARGET_CHANNELS));
    const uint32_t count = target[MORPH_TARGET_CHANNEL_COUNT];
    for (uint32_t c = 0; channel && c < count; ++c, channel += MORPH_CHANNEL_BYTES)
        f(channel);
}

// The part a channel names; null when the number lies past the level's parts.
SMeshPart* ChannelPart(SModel* model, const SMeshLod* level, const uint8_t* channel)
{
    // The index is a byte from the model's data, so it can name up to 255 and is checked against
    // the level's real part count.
    const uint32_t index = channel[MORPH_CHANNEL_PART];
    return index < GetLevelPartCount(level) ? GetLevelPart(model, level, index) : nullptr;
}

// The buffer of the writing parity, locked while this lives.
struct SMorphWrite
{
    CBufferManager* Buffer = nullptr;
    // Stays null without a world or a buffer; Stream then returns null and nothing is written.
    uint8_t* Data = nullptr;
    uint32_t Parity = 0;

    SMorphWrite()
    {
        SEngineRoot* root = FindEngineRoot();
        CWorld* world = root ? root->World : nullptr;
        if (!world)
            return;
        // With the counter at 7 this gives parity 0 while parity 1 is drawn; once the counter is
        // 8, parity 0 is drawn. At counter 0 the subtraction wraps and gives 1.
        Parity = MorphWriteParity(root->FrameCounter);
        Buffer = world->DynamicVertexBuffers[Parity];
        if (Buffer)
            Data = Buffer->Lock();
    }
    ~SMorphWrite()
    {
        if (Buffer)
            Buffer->Unlock();
    }
    // A copy would unlock the same buffer a second time when it is destroyed.
    SMorphWrite(const SMorphWrite&) = delete;
    SMorphWrite& operator=(const SMorphWrite&) = delete;

    // The part's stream of this parity: long-form parts with their dynamic
    // streams only, and only when the whole stream lies inside the buffer
    // (the stream words of a file's part are not trusted).
    uint8_t* Stream(SMeshPart* part) const
    {
        const SLongMeshPart* longPart = GetLongPart(part);
        if (!Data || !longPart || !(longPart->LongWord & PART_STREAMS_MASK))
            return nullptr;
        // Held in 64 bits so that the sum below cannot wrap. A part of 100 vertices needs 800
        // bytes: in a buffer of 1000 an offset of 200 still fits, 201 does not.
        const uint64_t at = longPart->Streams[Parity];
        if (at + uint64_t(part->VertexCount) * MORPH_STREAM_STRIDE > Buffer->Size)
            return nullptr;
        return Data + at;
    }
};

// Visits all targets whatever their weight, so a target faded to zero since the last write leaves
// no old offsets behind.
void ClearStreams(SModel* model, const SMorphWrite& out)
{
    ForEachMorphLevel(
        model,
        [&](const SMorphLevel& l)
        {
            // A level has at most 63 parts: one bit each keeps them distinct.
            uint64_t cleared = 0;
            for (uint32_t t = 0; t < l.TargetCount; ++t)
                ForEachChannel(model, l.Targets + t * MORPH_TARGET_BYTES,
                               [&](const uint8_t* channel)
                               {
                                   SMeshPart* part = ChannelPart(model, l.Level, channel);
                                   // The shift is made after ChannelPart has accepted the index,
                                   // so it stays below the level's part count. A channel naming
                                   // part 5 gives bit 32.
                                   const uint64_t bit = part ? uint64_t(1) << channel[MORPH_CHANNEL_PART] : 0;
                                   if (!part || (cleared & bit))
                                       return;
                                   // Several channels may name the same part; the bit makes the
                                   // later ones skip a stream that is already zero.
                                   cleared |= bit;
                                   if (uint8_t* stream = out.Stream(part))
                                       std::memset(stream, 0, part->VertexCount * MORPH_STREAM_STRIDE);
                               });
        });
}

// One component's step in stream units, truncated toward zero. The
// components are signed fixed point held in 16 bits, so sums are added as
// integers and wrap; a step that is not a number or beyond 32 bits adds
// nothing.
uint16_t StreamStep(float value)
{
    // Written as a negated "less than" so that a NaN, which fails every comparison, is rejected
    // too. The limit is the largest float below 2^31; converting a larger value to int32_t would
    // be undefined.
    if (!(std::fabs(value) < 2147483520.0f))
        return 0;
    // A step of -1.5 becomes -1, stored as 0xFFFF; added to a component of 3 it wraps to 2, the
    // right signed sum.
    return uint16_t(int32_t(value));
}

// Adds one channel's elements (scaled by k stream units) to the part's stream.
void AddChannel(const SModelSide* side, const uint8_t* channel, const SMeshPart* part, uint8_t* stream,
                float k)
{
    const uint32_t count = LoadHalf16(channel);
    const uint32_t a = LoadWord32(channel + MORPH_CHANNEL_DATA_A);
    const uint32_t b = LoadWord32(channel + MORPH_CHANNEL_DATA_B);
    const uint64_t bytes = side->ShapeBytes;
    // Both arrays must lie wholly inside the shape block: 2 bytes an index and 4 bytes an offset,
    // so 10 elements need 20 bytes at a and 40 at b. The products are widened to 64 bits so that a
    // large offset cannot wrap past the test.
    if (!count || !side->ShapeBlock || a + uint64_t(count) * 2 > bytes || b + uint64_t(count) * 4 > bytes)
        return;
    const uint8_t* indices = side->ShapeBlock + a;
    const uint8_t* offsets = side->ShapeBlock + b;
    const uint32_t vertices = part->VertexCount;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t v = LoadHalf16(indices + 2 * i);
        if (v >= vertices)
            continue; // the file does not promise indices inside the part
        float d[3];
        DecodeMorphOffset(LoadWord32(offsets + 4 * i), d);
        uint8_t* e = stream + v * MORPH_STREAM_STRIDE;
        // Adds to what the stream holds, so targets sharing a vertex accumulate and the stream
        // must have been zeroed beforehand. The fourth halfword of the element is left alone.
        for (uint32_t c = 0; c < 3; ++c)
            StoreHalf16(e + 2 * c, uint16_t(LoadHalf16(e + 2 * c) + StreamStep(d[c] * k)));
    }
}

// Accumulates the weighted targets into streams that ClearStreams has just zeroed.
void WriteStreams(SModel* model, const SMorphWrite& out)
{
    const SModelSide* side = GetModelSide(model);
    ForEachMorphLevel(model,
                      [&](const SMorphLevel& l)
                      {
                          for (uint32_t t = 0; t < l.TargetCount; ++t)
                          {
                              uint8_t* target = l.Targets + t * MORPH_TARGET_BYTES;
                              float weight, scale;
                              // Copied bytewise because the target is raw block data, not a typed
                              // float.
                              std::memcpy(&weight, target + MORPH_TARGET_WEIGHT, sizeof weight);
                              std::memcpy(&scale, target + MORPH_TARGET_SCALE, sizeof scale);
                              // Compares the magnitude, so negative weights take part; the negated
                              // form also skips a NaN weight.
                              if (!(std::fabs(weight) > MORPH_MIN_WEIGHT))
                                  continue;
                              // Folding the factors once per target saves work per vertex. Scale 2
                              // and weight 0.25 give 2047.5, so a decoded component of 1.0 adds
                              // 2047 units.
                              const float k = scale * weight * MORPH_STREAM_ONE;
                              const uint16_t flags = LoadHalf16(target + MORPH_TARGET_FLAGS);
                              ForEachChannel(model, target,
                                             [&](const uint8_t* channel)
                                             {
                                                 SMeshPart* part = ChannelPart(model, l.Level, channel);
                                                 uint8_t* stream = part ? out.Stream(part) : nullptr;
                                                 if (!stream)
                                                     return;
                                                 // The part's flag is set on the target's first
                                                 // weighted pass; the target's own flag then spares
                                                 // later passes the work. A non-null stream already
                                                 // proves that GetLongPart succeeds here.
                                                 if (!(flags & MORPH_TARGET_PARTS_MARKED))
                                                     GetLongPart(part)->LongWord |= PART_MORPH_STREAM;
                                                 AddChannel(side, channel, part, stream, k);
                                             });
                              StoreHalf16(target + MORPH_TARGET_FLAGS, flags | MORPH_TARGET_PARTS_MARKED);
                          }
                      });
}

// Every value of a signed field of the given width divided by the scale,
// indexed by the field's raw bits: the decode then costs no division.
template <uint32_t BITS> constexpr std::array<float, 1u << BITS> FieldTable(float scale)
{
    std::array<float, 1u << BITS> table{};
    for (uint32_t raw = 0; raw < table.size(); ++raw)
    {
        // Reads the raw bits as two's complement. In the 11-bit table over 1023, raw 1023 gives
        // 1.0, raw 2047 gives -1/1023, and raw 1024 gives -1024/1023, slightly beyond -1.
        const int32_t value = raw < table.size() / 2 ? int32_t(raw) : int32_t(raw) - int32_t(table.size());
        table[raw] = float(value) / scale;
    }
    return table;
}
constexpr std::array<float, 2048> WIDE_FIELD = FieldTable<11>(1023.0f);
constexpr std::array<float, 1024> NARROW_FIELD = FieldTable<10>(511.0f);

} // namespace

// The masks keep each index inside its table, and the last shift leaves just 11 bits. For
// 0xFFE003FF, x is raw 1023 or 1.0, y is 0, and z is raw 2047 or about -0.00098.
void DecodeMorphOffset(uint32_t packed, float out[3])
{
    out[0] = WIDE_FIELD[packed & 0x7FF];
    out[1] = NARROW_FIELD[(packed >> 11) & 0x3FF];
    out[2] = WIDE_FIELD[packed >> 21];
}

void PrepareMorphBuffers(SModel* model)
{
    if (!model || (model->Word0 & MODEL_WORD0_MORPH_PREPARED))
        return;
    SEngineRoot* root = FindEngineRoot();
    CWorld* world = root ? root->World : nullptr;
    if (!world)
        return; // prepared once a world can hold the streams
    // Set even when the model has no morph levels, so later calls return without walking it again.
    model->Word0 |= MODEL_WORD0_MORPH_PREPARED;
    const SModelNode* rootNode = GetModelRoot(model);
    const char* name = rootNode ? GetNodeName(model, rootNode) : nullptr;
    ForEachMorphLevel(model,
                      [&](const SMorphLevel& l)
                      {
                          for (uint32_t t = 0; t < l.TargetCount; ++t)
                          {
                              uint8_t* target = l.Targets + t * MORPH_TARGET_BYTES;
                              const uint16_t flags = LoadHalf16(target + MORPH_TARGET_FLAGS);
                              if (flags & MORPH_TARGET_PREPARED)
                                  continue;
                              // Stored as a block offset, like the other references inside the
                              // model's data.
                              StoreWord32(target + MORPH_TARGET_LEVEL, BlockOffset(model, l.Level));
                              ForEachChannel(model, target,
                                             [&](const uint8_t* channel)
                                             {
                                                 SMeshPart* part = ChannelPart(model, l.Level, channel);
                                                 const SLongMeshPart* longPart =
                                                     part ? GetLongPart(part) : nullptr;
                                                 // Parts that are not long-form, or do not ask for
                                                 // dynamic streams, get none, and their channels are
                                                 // passed over when writing.
                                                 if (longPart && (longPart->LongWord & PART_DYNAMIC_STREAMS))
                                                     AllocPartDynamicBuffers(world, part, name, model);
                                             });
                              StoreHalf16(target + MORPH_TARGET_FLAGS, flags | MORPH_TARGET_PREPARED);
                          }
                      });
}

// Nothing is freed here, because the streams belong to the model this one was copied from.
void ResetMorphPreparation(SModel* model)
{
    if (!model || !(model->Word0 & MODEL_WORD0_MORPH_PREPARED))
        return;
    model->Word0 &= ~MODEL_WORD0_MORPH_PREPARED;
    ForEachMorphLevel(model,
                      [&](const SMorphLevel& l)
                      {
                          for (uint32_t t = 0; t < l.TargetCount; ++t)
                          {
                              uint8_t* target = l.Targets + t * MORPH_TARGET_BYTES;
                              // Clears the preparation bit alone; the target's other flags
                              // survive.
                              StoreHalf16(target + MORPH_TARGET_FLAGS,
                                          LoadHalf16(target + MORPH_TARGET_FLAGS) & ~MORPH_TARGET_PREPARED);
                              ForEachChannel(
                                  model, target,
                                  [&](const uint8_t* channel)
                                  {
                                      SMeshPart* part = ChannelPart(model, l.Level, channel);
                                      SLongMeshPart* longPart = part ? GetLongPart(part) : nullptr;
                                      if (!longPart || !(longPart->LongWord & PART_DYNAMIC_STREAMS))
                                          return;
                                      // With the stream bits gone, Stream returns null for the
                                      // part until new buffers are allocated.
                                      longPart->LongWord &= ~(PART_STREAMS_MASK | PART_STREAMS_ALLOCATED);
                                      longPart->Streams[0] = longPart->Streams[1] = 0;
                                  });
                          }
                      });
}

void ClearMorphStreams(SModel* model)
{
    if (!model)
        return;
    // Holds the lock until the function returns. Without a world its Data is null and the clearing
    // pass writes nothing.
    const SMorphWrite out;
    ClearStreams(model, out);
}

void ApplyMorphTargets(SModel* model)
{
    if (!model || !GetModelSkin(model))
        return;
    // Done before the lock is taken, so that freshly allocated streams can be found by the writing
    // pass. Without a world the model stays unprepared and the next call tries again.
    if (!(model->Word0 & MODEL_WORD0_MORPH_PREPARED))
        PrepareMorphBuffers(model);
    const SMorphWrite out;
    if (!out.Data)
        return;
    // The write pass adds to what it finds, so what an earlier frame left in this parity must go
    // first.
    ClearStreams(model, out);
    WriteStreams(model, out);
}

} // namespace VELMOR
