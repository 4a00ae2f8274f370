#pragma once
#include "tools/ContentFile.h"
#include "tools/FsbWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// The race's game-sound bank "Sound/Sfx/gamesound.fsb": 84 sub-sounds, IMA
// ADPCM mono at 22050 Hz. The cars play the gear shifts (0 to 7, 24, 25 and
// 32 to 35, short clunks), the skids (41 to 50, looped squeals of rising
// pitch), rain on the tyres (54, a looped hiss), gravel (55 to 59, looped
// crunches) and dirt (64 to 68, looped rumbles). Every other number is a
// short quiet tone held for the sounds other parts of the race play.
enum class ESampleGameSound
{
    Placeholder,
    GearShift,
    Skid,
    Rain,
    Gravel,
    Dirt,
};

constexpr uint32_t SAMPLE_GAME_SOUND_COUNT = 84;
constexpr uint32_t SAMPLE_GAME_SOUND_RATE = 22050;

ESampleGameSound SampleGameSoundKind(uint32_t index);
// The sub-sound's samples and loop flag.
FsbSample SynthesiseGameSound(uint32_t index);

bool BuildSampleGameSounds(std::vector<SContentFile>& files, std::string& error);

} // namespace zvtools
