#pragma once
#include <cstddef>
#include <cstdint>

class CGameData;
struct SEndRaceMenu;

constexpr int32_t STAT_TILE_SLOTS = 6;    // two columns of three rows
constexpr float STAT_TILE_SHIFT = 318.0f; // slalom and checkpoint races

// The tiles' value texts: money as the fonts' euro sign (0x80 in their
// Windows-1252 code page), a blank and the amount; times as minutes,
// seconds and truncated hundredths, 59:59.99 from an hour on.
void FormatTileMoney(char* out, size_t size, int32_t amount);
void FormatTileTime(char* out, size_t size, float seconds);

// Appends a tile's icon, divider and label in grid slot `slot` (0 to 5).
void AddStatTile(SEndRaceMenu& page, int32_t slot, int32_t iconFrame, const char* labelId, float shift);

// The tiles of the session's race type with their values, once at Enter.
void AddStatTiles(SEndRaceMenu& page, const CGameData& data);
