#pragma once
#include <cstdint>

class CLevel;
struct SNetworkId;

// Sizes of the track file's records.
constexpr uint32_t TRACK_SETTINGS_SIZE = 720; // the version word and 716 bytes
constexpr uint32_t TRACK_OLD_SETTINGS_SIZE = 672;
constexpr uint32_t TRACK_GRID_LAYER_SLOT_SIZE = 84;
constexpr uint32_t TRACK_SPLINE_HEADER_SIZE = 16;
constexpr uint32_t TRACK_SPLINE_RECORD_SIZE = 36;
constexpr uint32_t TRACK_POINT_RECORD_SIZE = 48;
constexpr uint32_t TRACK_COLLISION_RECORD_SIZE = 44;
constexpr uint32_t TRACK_PLACEMENT_SIZE = 28;
constexpr uint32_t TRACK_STRIP_GROUP_SIZE = 132;
constexpr uint32_t TRACK_STRIP_HEADER_SIZE = 88;
constexpr uint32_t TRACK_STRIP_POINT_SIZE = 16;

// The strip-effect manager has 32 texture slots, two per group.
constexpr uint32_t TRACK_STRIP_GROUP_MAX = 16;
constexpr uint32_t TRACK_GRID_SLOT_MAX = 64;
constexpr float TRACK_GRID_SLOT_SPACING = 8.0f; // metres between grid rows
constexpr float TRACK_REVERB_HEIGHT = 80.0f;

// Reads a ".trk" file into the level: its settings, named splines (with
// what the special ones build: racing line, reverb zones, starting grid),
// collision records, placements and strip groups. The path is a data path
// (relative, no ".."), read whole through the file layer. A file that is
// missing, shorter than its counts announce or malformed is refused: false,
// one line on stderr naming the path and the field, and the level as
// UnloadLevel leaves it. Track objects the level still holds go first
// (FreeTrackObjects); the autorun scripts run next, and the track's own
// script last, once the file was read.
bool LoadTrackFile(const char* path, CLevel& level);

// The file name of the path without folder and extension, cut to the
// buffer.
void SetTrackBaseName(const char* path, char* out, uint32_t capacity);

// Fills grid slot index with a participant. The car is looked up as the
// catalogue keys cars; the name is kept as given (cut to 63 characters). A
// slot outside the grid is left alone, with a note on stderr.
void SetGridSlot(CLevel& level, int32_t index, const char* carFileName, int32_t driverKind, int32_t livery,
                 const SNetworkId* networkId, const char* driverName);
