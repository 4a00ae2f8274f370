#pragma once
#include "tools/Image.h"

#include <cstdint>
#include <string>

namespace zvtools
{

// Capitals of 5 x 7 blocks for the sample art's wordmarks: one row per
// byte from the top, bit 4 the left column. Null for anything but A to Z.
const uint8_t* BlockLetter(char c);

// The width of a word in blocks of cell pixels: six columns a letter, the
// last one's gap left out.
uint32_t BlockWordWidth(const std::string& word, uint32_t cell);

// Writes the word's blocks in colour with the top-left at (x, y); pixels
// outside the image are left out, other characters as gaps.
void DrawBlockWord(SImage& image, const std::string& word, uint32_t x, uint32_t y, uint32_t cell,
                   SPixel colour);

} // namespace zvtools
