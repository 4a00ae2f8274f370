#pragma once

class CLevel;

constexpr float LEVEL_DEFAULT_CAMERA_HIGH = 50000.0f;
constexpr float LEVEL_NO_FORCED_CAMERA_ANGLE = -1.0f;
constexpr unsigned LEVEL_DEFAULT_DIRT_COLOUR = 0xE2BCA5;

// Fills the script host's DefineTrackObject and AddCrowdAtlas slots; the
// program does it at start-up, and the autorun scripts make sure of it.
void RegisterLevelFunctions();

// Runs every "<PATH_SCRIPTS>\Tracks\Autorun\*.def" in a state of its own,
// in the order the folder lists them; a file that cannot be read is
// skipped. Their definitions land in the race's level.
void RunAutorunScripts();

// Runs "<PATH_SCRIPTS>\Tracks\<base name of the track path>.def" and reads
// its presentation globals into the level, each with its default; the
// target lighting starts as the track file's. False when the script cannot
// be read: then only AdditionalParticlesScript is cleared.
bool ReadTrackScript(const char* trackPath, CLevel& level);
