#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/AbcWriter.h"
#include "tools/FntWriter.h"
#include "tools/FsbWriter.h"
#include "tools/Image.h"
#include "tools/MovieWriter.h"
#include "tools/ProfileWriter.h"
#include "tools/TrackFileWriter.h"

namespace plat::os
{
class IniFile;
}

// The valid files that the mutation tests damage and the fuzz targets start
// from, so both begin at the same place.
namespace zvtest
{

// Words of a race log, repeated to the size: text that deflates well.
std::vector<uint8_t> RaceText(size_t size);
// A byte pattern with no short repeats: data that barely deflates.
std::vector<uint8_t> BytePattern(size_t size);
// A seeded picture of random texels.
zvtools::SImage NoisePicture(uint32_t width, uint32_t height, uint32_t seed);
// Interleaved 16-bit tone.
std::vector<int16_t> TonePcm(uint32_t frames, uint32_t channels);
// A looped bank sample of the tone at 22050 Hz.
zvtools::FsbSample ToneSample(const char* name, zvtools::FsbFormat format, uint32_t channels,
                              uint32_t frames);

// A small movie from the writer, drawn as the sample movies are (its name
// picks the colour); the bytes are empty when the writer fails.
zvtools::SSampleMovie SmallMovieSpec(uint32_t width, uint32_t height, uint32_t frames, bool alpha,
                                     uint32_t toneHz);
std::vector<uint8_t> SmallMovie(const zvtools::SSampleMovie& spec);

// A profile of the version with money, a name and a record of every kind.
zvtools::CProfileWriter FilledProfileWriter(uint32_t version);
// Two events, "cars/engine" with two parameters and "cars/horn" with none.
std::vector<uint8_t> TwoEventFile();
// A font of five glyphs over "glyphs.dds", one code written in hexadecimal.
zvtools::SFntFile SmallFnt();
// Three glyphs, 'A' and 'B' mapped, line height 18.
zvtools::SAbcFile SmallGlyphTable();
// A local store state file in its own line form: an achievement, two
// users, two boards and three entries.
extern const char* const STORE_STATE;

// Every key a settings file of the game has, asked for as text, as a
// number and by the number parser, as the readers do.
void AskEveryIniKey(const plat::os::IniFile& ini);

// A small catalogue of every kind (cars with an include, tracks, races,
// events, groups, cards, drivers, achievements); no loops.
struct SCatalogueFile
{
    const char* Path;
    const char* Text;
};
extern const SCatalogueFile CATALOGUE_FILES[10];

// A track with something in every record: RACING_LINE and ROAD_CENTER
// straights of 120 m, a four-slot STARTING_GRID along 100 m, a crowd and a
// checkpoint triangle, a "Barrier" placement and a strip group with one
// wet strip; lighting field i is 1 + i / 4.
zvtools::STrackFileDesc FullTrack(uint32_t version);
// A straight cubic path of stride 4 from (ax, az) to (bx, bz), its handles
// at thirds.
zvtools::STrackSplineDesc StraightSpline(const std::string& name, float ax, float az, float bx, float bz);
// A starting grid along a straight from x = ax to bx: slot count and
// lateral spacing in its first point record.
zvtools::STrackSplineDesc GridSpline(float ax, float bx, uint32_t slots, float spacing);

} // namespace zvtest
