#pragma once
// A race as the player's finish leaves it for the results page: N cars on N
// grid slots in grid order, the results order the grid order, the first
// `finished` of them in, each a second behind the one before.
#include <cstdio>

#include "game/level/Level.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"

namespace zvtest
{

// cars > 0; the drivers are named "Driver <i>" from 0.
inline void MakeFinishedRace(CGameControl& race, int32_t cars, int32_t finished, int32_t player,
                             float firstTime = 60.0f)
{
    CLevel& level = race.Level;
    level.GridSlots = new SGridSlot[size_t(cars)]{};
    level.RaceOrder = new SGridSlot* [size_t(cars)] {};
    level.TrackOrder = new SGridSlot* [size_t(cars)] {};
    level.FinishOrder = new SGridSlot* [size_t(cars)] {};
    level.ResultsOrder = new SGridSlot* [size_t(cars)] {};
    level.GridSlotCount = level.ResultsOrderCount = cars;
    race.Vehicles = new CVehicle[size_t(cars)];
    race.CarCount = cars;
    race.PlayerIndex = player;
    for (int32_t i = 0; i < cars; ++i)
    {
        SGridSlot& slot = level.GridSlots[i];
        slot.Car = &race.Vehicles[i];
        slot.DriverKind = i == player ? 0 : 2;
        std::snprintf(slot.DriverName, sizeof slot.DriverName, "Driver %d", i);
        race.Vehicles[i].Finished = i < finished;
        race.Vehicles[i].FinishTime = firstTime + float(i);
        level.ResultsOrder[i] = &slot;
    }
}

inline void FreeFinishedRace(CGameControl& race)
{
    FreeGridSlots(race.Level);
    delete[] race.Vehicles;
    race.Vehicles = nullptr;
    race.CarCount = 0;
}

} // namespace zvtest
