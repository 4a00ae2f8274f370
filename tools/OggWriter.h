#pragma once
#include <cstdint>
#include <vector>

namespace zvtools
{

// Encodes interleaved 16-bit frames (mono or stereo) as an Ogg Vorbis
// stream with libvorbisenc at the given quality (-0.1 to 1.0).
std::vector<uint8_t> WriteOggVorbis(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate,
                                    float quality = 0.5f);

} // namespace zvtools
