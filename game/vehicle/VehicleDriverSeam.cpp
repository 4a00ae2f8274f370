#include "game/vehicle/Vehicle.h"

// The car step's driver-side calls before the steering, the driving aids
// and the computer driver exist: the player's wheel follows the sample at
// once (positive steer, a right turn, is a negative angle), the aids add
// nothing and computer cars keep their commands. The full forms replace
// this file.
void CVehicle::UpdateSteering(float)
{
    if (DriverKind <= DRIVER_REMOTE && Controls && !AutoDriven)
        SteerAngle = -Controls->Steer * SteerAngleLimit;
}

void CVehicle::ApplyDrivingAids(float) {}

void CVehicle::DriveAi() {}
