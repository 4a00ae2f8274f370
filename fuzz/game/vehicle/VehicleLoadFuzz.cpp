// Car definitions: the input is "Cars\F.def", loaded into the first car of
// a race stand-in (no world: no model, sprites or skid marks) and destroyed
// with the array. The seeds are the sample cars' definitions.
#include "engine/kernel/Kernel.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "support/VehicleRaceStandIn.h"

#include <unistd.h>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    for (const auto& path : SampleFiles("Cars", {".def"}))
        seeds.Add("sample-" + path.stem().string(), ReadBytes(path));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        if (chdir(zvfuzz::WorkFolder().c_str()) != 0)
            return false;
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        return true;
    }();
    if (!ready)
        return 0;
    zvfuzz::Run run;
    zvfuzz::WriteFile(zvfuzz::WorkFolder() / "Cars" / "F.def", data, size);
    zvtest::VehicleRaceStandIn race;
    race.MakeCars(1);
    const float start[2] = {0.0f, 0.0f};
    race.Cars[0].Load("F", start, 0.0f, int32_t(size % 7) - 3, 0);
    // What the physics divides by stays usable.
    const CVehicle& car = race.Cars[0];
    if (!(car.TotalMass >= 1.0f) || car.GearCount < 0 || car.GearCount > VEHICLE_FORWARD_GEAR_MAX ||
        !(car.Wheels[3]->InverseInertia > 0.0f))
        __builtin_trap();
    return 0;
}
