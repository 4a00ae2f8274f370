#pragma once
#include <cstdint>

namespace VELMOR
{

struct SModel;

// Morphed parts are not rewritten: each owns a per-frame offset stream in
// each of the world's two dynamic vertex buffers (8 bytes a vertex: three
// 16-bit components with 4095 = 1.0, wrapping modulo 2^16, and one unused),
// which the part drawer binds as a second stream. Only skinned models are
// morphed, and only the first level of each mesh node.

constexpr uint32_t MORPH_STREAM_STRIDE = 8;
constexpr float MORPH_STREAM_ONE = 4095.0f;
constexpr float MORPH_MIN_WEIGHT = 0.001f; // weights of at most this size are skipped

// The parity whose stream is written while a frame is queued, and the one
// drawn. The frame counter advances after the views are rendered, so what
// is written in one frame is drawn in the next.
inline uint32_t MorphWriteParity(uint32_t frameCounter)
{
    return (frameCounter - 1) & 1;
}
inline uint32_t MorphDrawParity(uint32_t frameCounter)
{
    return frameCounter & 1;
}

// A packed offset: x bits 0-10 (signed, / 1023), y bits 11-20 (signed,
// / 511), z bits 21-31 (signed, / 1023).
void DecodeMorphOffset(uint32_t packed, float out[3]);

// Once per model: every part a channel names that asks for dynamic streams
// gets them; each target learns its level. Without a world nothing is done.
void PrepareMorphBuffers(SModel* model);
// For a copy of a prepared model: forgets the streams and the preparation
// it took over, so that its own PrepareMorphBuffers gives it streams of its
// own (the source's stay the source's).
void ResetMorphPreparation(SModel* model);
// Zeroes the writing parity's stream of every part a channel names.
void ClearMorphStreams(SModel* model);
// Rewrites the writing parity's streams from the targets' current weights.
// Models without a skin record, and a process without a world, are left alone.
void ApplyMorphTargets(SModel* model);

} // namespace VELMOR
