#pragma once
#include "platform/audio/AudioTypes.h"

namespace plat::audio
{

// The fixed preset table, in this order. Values are ours, tuned by ear to
// the place each name describes.
enum ReverbPreset : int32_t
{
    REVERB_OFF,
    REVERB_GENERIC,
    REVERB_PADDED_CELL,
    REVERB_ROOM,
    REVERB_BATHROOM,
    REVERB_LIVING_ROOM,
    REVERB_STONE_ROOM,
    REVERB_AUDITORIUM,
    REVERB_CONCERT_HALL,
    REVERB_CAVE,
    REVERB_ARENA,
    REVERB_HANGAR,
    REVERB_CARPETTED_HALLWAY,
    REVERB_HALLWAY,
    REVERB_STONE_CORRIDOR,
    REVERB_ALLEY,
    REVERB_FOREST,
    REVERB_CITY,
    REVERB_MOUNTAINS,
    REVERB_QUARRY,
    REVERB_PLAIN,
    REVERB_PARKING_LOT,
    REVERB_SEWER_PIPE,
    REVERB_UNDERWATER,
    REVERB_PRESET_COUNT
};

// The preset's properties; an index outside the table gives REVERB_OFF.
const ReverbProperties& GetReverbPresetProperties(int32_t index);
const char* GetReverbPresetName(int32_t index);

} // namespace plat::audio
