#pragma once
#include <cstddef>
#include <cstdint>

namespace plat::audio
{

// IMA ADPCM as sound banks carry it: blocks of 36 bytes per channel that
// hold 64 frames. Each channel's block starts with a 4-byte header (signed
// 16-bit predictor, step index 0..88, one reserved byte); then the 4-bit
// codes follow, low nibble first, in runs of 4 bytes (8 codes) per channel,
// channel 0 first. The header's predictor is the block's first frame and
// the state before the first code; the 63 codes after it give the other
// frames, and the block's last code is padding.
constexpr uint32_t IMA_BLOCK_BYTES = 36;
constexpr uint32_t IMA_BLOCK_FRAMES = 64;

// Decodes frameCount frames of `channels` channels from `size` bytes into
// out (frameCount x channels values). False when the data is too short or a
// block header is out of range.
bool DecodeImaAdpcm(const uint8_t* data, size_t size, uint32_t channels, uint32_t frameCount, int16_t* out);

} // namespace plat::audio
