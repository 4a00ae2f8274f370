#pragma once
#include <cstddef>
#include <cstdint>

class CLevel;
struct SStrip;
struct SStripGroup;

// What the level draws besides its track objects, loaded into the engine
// root's world and renderer: the sky and noise maps, the skid textures,
// the built-in emitters and the track's extra particle script, the flash
// sprites, the grid layers of the settings block with their passes and
// flag words, and the crowd's gradient and sheets. Runs once per race on
// the race's loader thread; without a world it loads nothing. Names taken
// from data (the race's sky, the layers, the crowd sheets, the particle
// script) that are absolute or climb out with ".." are refused with a line
// on stderr, and that one thing is not loaded. Returns true.
bool LoadLevelGraphics(CLevel& level);

// The two textures of every strip group: group g's first texture into
// strip-effect slot 2 g, its second into 2 g + 1. Called by the track
// file's reader once every group was read.
void LoadStripTextures(CLevel& level);

// Makes the strip's effect from its header and keeps it in the strip; a
// strip without triangles (or past the manager's room) gets none.
void CreateStripEffect(CLevel& level, uint32_t group, SStrip& strip);

// Removes the group's strip effects from the world's manager and frees the
// strips with their points; the group record itself stays the caller's.
void FreeStripEffects(SStripGroup& group);

// What UnloadLevel undoes of the graphics, in its order: the wet
// reflections, the world's strip-effect, crowd and particle managers (the
// next race makes new ones) and the flash sprites.
void FreeLevelGraphics(CLevel& level);
// The grid-layer models of the five slots, cleared, and the world's count
// of loaded layers back to 0: only for a race that finished loading.
void FreeGridLayerModels(CLevel& level);
// The renderer's post-process values back to their neutral values.
void ResetPostProcessValues();

// A path built around one piece taken from data (a name from a track file,
// a race or a script): false, with a line on stderr, when that piece is
// absolute or climbs out with "..", or the path does not fit (nothing is
// loaded from a cut path).
bool DataPiecePath(char* out, size_t size, const char* what, const char* piece, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
