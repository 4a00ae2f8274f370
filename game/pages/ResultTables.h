#pragma once
#include <cstdint>

class CGameControl;
class CGameData;
struct SEndRaceMenu;

// The result tables of the end-of-race page.

// Qualifying count of the player's row colour: rows below it are green.
int32_t StandingsQualifyingCount(const CGameData& data, bool failed);

// Appends the standings rows (plates and hidden cells) for the race type:
// 16 rows, 2 for ONEONONE; records the finished count of the results order.
void BuildStandingsTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race);
// One step of the table: the rows slide in, the finished ones are filled.
void UpdateStandingsTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race, float dt);
