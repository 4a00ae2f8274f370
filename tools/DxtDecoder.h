#pragma once
#include "tools/Image.h"

#include <cstdint>

namespace zvtools
{

enum class DxtFormat
{
    Dxt1, // 8-byte blocks: two 565 colours and 2-bit indices
    Dxt3, // 16-byte blocks: 4-bit explicit alpha, then a colour block
    Dxt5, // 16-byte blocks: interpolated alpha, then a colour block
};

// Bytes of one 4 x 4 block.
uint32_t DxtBlockBytes(DxtFormat format);

// 5- and 6-bit channels widened to 8 bits, rounded exactly.
uint8_t Expand5(uint32_t v);
uint8_t Expand6(uint32_t v);
SPixel Unpack565(uint16_t c);

// The four colours a colour block selects from: with fourColour the two
// thirds between the ends, else the midpoint and black (alpha 255 in both).
void DxtColourPalette(uint16_t c0, uint16_t c1, bool fourColour, SPixel out[4]);
// The eight alphas a DXT5 alpha block selects from.
void Dxt5AlphaPalette(uint8_t a0, uint8_t a1, uint8_t out[8]);

// Reference decoders: 16 pixels row by row. DXT1 gives alpha 255 for every
// index, as the engine's decoder does, unless index3Transparent asks for the
// punch-through reading of three-colour blocks. DXT3 and DXT5 colour blocks
// always hold four colours.
void DecodeDxt1Block(const uint8_t* block, SPixel out[16], bool index3Transparent = false);
void DecodeDxt3Block(const uint8_t* block, SPixel out[16]);
void DecodeDxt5Block(const uint8_t* block, SPixel out[16]);

// A whole level of width x height pixels; the data holds
// ceil(width / 4) x ceil(height / 4) blocks.
SImage DecodeDxtImage(DxtFormat format, uint32_t width, uint32_t height, const uint8_t* data,
                      bool index3Transparent = false);

} // namespace zvtools
