#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/audio/SampleData.h"

namespace plat::audio
{

// Decodes a whole MPEG audio stream from memory into out.Samples, keeping
// at most maxFrames frames (0: no limit beyond MAX_SAMPLE_FRAMES). The
// stream must have `channels` channels; out.Frequency and out.Channels are
// set from the stream. False, with a reason, on a stream that will not decode.
bool DecodeMp3(const uint8_t* data, size_t size, uint32_t channels, uint32_t maxFrames, SampleData& out,
               std::string& error);

} // namespace plat::audio
