#pragma once

class CGameControl;
class CGameData;

// A streak event starts from its first race with a fresh field: the race
// entity's streak progress (race index, then each race's result) is
// cleared, and so is the taken-in-this-race mark of every driver of the
// catalogue (when the game data is there).
void ResetStreakProgress(CGameControl& race, CGameData* data);
