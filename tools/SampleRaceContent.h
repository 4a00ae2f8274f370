#pragma once
#include "tools/ContentFile.h"
#include "tools/FsbWriter.h"
#include "tools/MenuAtlases.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// The race's HUD atlases of "Graphics/Interface", painted as the menu
// atlases are (each rectangle the race's sprites are cut from opaque in a
// colour of its own, its frames in distinct shades, alpha 0 around them):
// "interface" and "ingame_anim00" (1024 x 1024), "speedometer_00" and its
// mask "speedometer_00_m" (256 x 256), "preview" (2048 x 1024, the intro
// banner). Where rectangles overlap, the smaller lies on top.
std::vector<SMenuAtlas> RaceHudAtlases();

// The 12 bend signs in the race's order, each "Graphics/Interface/<name>.dds".
std::vector<std::string> BendSignNames();

// The HUD atlases and bend signs (DXT5), the city icons
// "Graphics/Interface/Cities/harbour_icon.png" and "canyon_icon.png"
// (64 x 64) and the loading pictures "Graphics/Interface/Loading/
// Harbour01.jpg", "Harbour02.jpg", "Canyon01.jpg" and "ZVN.jpg"
// (1024 x 576).
bool BuildSampleRacePictures(std::vector<SContentFile>& files, std::string& error);

constexpr uint32_t SAMPLE_AMBIENT_SOUND_COUNT = 49;
constexpr uint32_t SAMPLE_EFFECT_SOUND_COUNT = 38;
constexpr uint32_t SAMPLE_RACE_SOUND_RATE = 22050;

// Sub-sound i of "ambient.fsb" (looped hums and hisses) and of
// "sfxsound.fsb" (short one-shot tones), each different from the others.
FsbSample SynthesiseAmbientSound(uint32_t index);
FsbSample SynthesiseEffectSound(uint32_t index);

// "Sound/Sfx/ambient.fsb" (49 sub-sounds), "Sound/Sfx/sfxsound.fsb" (38),
// IMA ADPCM mono at 22050 Hz, and two pieces of race music, Ogg Vorbis
// stereo: "Sound/Music/ZvnIntro.ogg" and "Sound/Music/ZvnTheme.ogg".
bool BuildSampleRaceSounds(std::vector<SContentFile>& files, std::string& error);

} // namespace zvtools
