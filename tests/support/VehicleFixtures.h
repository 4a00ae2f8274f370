#pragma once
// A car as its definition load leaves it, for tests, fuzz targets and
// benchmarks that need no definition file: a 4 x 2 m body of 1000 kg with the
// default rig values, four bare wheels, a start at (5 x grid, 2) facing 0.5.
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"

namespace zvtest
{

inline void DefineCar(CVehicle& car, int32_t grid)
{
    car.GridIndex = grid;
    car.GeneralSize[0] = 4.0f, car.GeneralSize[1] = 1.4f, car.GeneralSize[2] = 2.0f;
    car.TotalMass = 1000.0f;
    car.DamperFRHz = car.DamperLRHz = 4.0f;
    car.DampingFR = car.DampingLR = 7.0f;
    car.StartPosition[0] = 5.0f * float(grid), car.StartPosition[1] = 2.0f;
    car.StartAngle = 0.5f;
    for (int32_t i = 0; i < int32_t(VEHICLE_WHEEL_COUNT); ++i)
    {
        car.Wheels[i] = new SWheel;
        car.Wheels[i]->Car = &car;
        car.Wheels[i]->Index = i;
    }
}

} // namespace zvtest
