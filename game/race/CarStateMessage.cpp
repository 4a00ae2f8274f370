#include "game/race/GameControl.h"
#include "game/race/RaceNetwork.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleNetState.h"

// Late states are worth nothing: they go at once, unreliable and
// sequenced, and the network drops the stale ones.
void CGameControl::SendCarStates()
{
    if (!Network || !Vehicles)
        return;
    for (int32_t i = 0; i < CarCount; ++i)
    {
        const CVehicle& car = Vehicles[i];
        if (car.DriverKind != DRIVER_LOCAL)
            continue;
        SVehicleNetState state;
        car.MakeNetState(&state);
        uint8_t bytes[VEHICLE_NET_STATE_SIZE];
        WriteVehicleNetState(state, bytes);
        Network->Send(bytes, sizeof bytes, ERacePacketPriority::Immediate,
                      ERacePacketReliability::UnreliableSequenced, 0);
    }
}
