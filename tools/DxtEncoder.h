#pragma once
#include "tools/DxtDecoder.h"
#include "tools/Image.h"

#include <cstdint>
#include <vector>

namespace zvtools
{

// Which colour-block layout a DXT1 block gets.
enum class Dxt1Mode
{
    Auto,        // three colours (colour 0 <= colour 1) when a pixel has alpha below 128, else four
    FourColour,  // colour 0 > colour 1 always; alpha ignored
    ThreeColour, // colour 0 <= colour 1; pixels with alpha below 128 take index 3
};

// Which alpha-block layout a DXT5 block gets.
enum class Dxt5AlphaMode
{
    Auto,        // whichever of the two fits the block's alphas better (eight on a tie)
    EightValues, // alpha 0 > alpha 1: six interpolated steps
    SixValues,   // alpha 0 <= alpha 1: four interpolated steps, then 0 and 255
};

struct SDxtOptions
{
    Dxt1Mode Dxt1 = Dxt1Mode::Auto;
    Dxt5AlphaMode Dxt5Alpha = Dxt5AlphaMode::Auto;
};

// Simple block encoders: the end colours come from the corners of the
// block's colour box (turned along the colours' main slope), each pixel then
// takes its nearest palette entry. Pixels are 16, row by row.
void EncodeDxt1Block(const SPixel pixels[16], Dxt1Mode mode, uint8_t out[8]);
void EncodeDxt3Block(const SPixel pixels[16], uint8_t out[16]);
void EncodeDxt5Block(const SPixel pixels[16], Dxt5AlphaMode mode, uint8_t out[16]);

// A whole level as ceil(width / 4) x ceil(height / 4) blocks, row by row;
// blocks past a side repeat its edge pixels.
std::vector<uint8_t> EncodeDxtImage(DxtFormat format, const SImage& image, const SDxtOptions& options = {});

} // namespace zvtools
