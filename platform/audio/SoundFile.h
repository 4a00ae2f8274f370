#pragma once
#include <cstdint>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace plat::audio
{

// Reads a whole sound file named as the game writes paths (backslashes,
// any letter case), through the path layer. At most 1 GiB.
Result ReadSoundFile(const char* path, std::vector<uint8_t>& out);

} // namespace plat::audio
