#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/Image.h"

namespace zvtools
{

// A PNG file of the picture: 8-bit RGBA, or RGB when withAlpha is false.
std::vector<uint8_t> WritePng(const SImage& image, bool withAlpha = true);
// A baseline JPEG file (colour, or one grey channel); quality 1 to 100.
std::vector<uint8_t> WriteJpeg(const SImage& image, int quality = 95, bool grey = false);
// Writes bytes to a file; false when it cannot be written.
bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace zvtools
