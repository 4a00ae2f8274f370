#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/SampleData.h"

namespace plat::audio
{

// Decodes a whole Ogg Vorbis stream from memory (mono or stereo) into out.
bool DecodeOggVorbis(const uint8_t* data, size_t size, SampleData& out, std::string& error);

} // namespace plat::audio
