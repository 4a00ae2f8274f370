#pragma once
// The level's race stand-in grown by what a car asks of its race: the car
// array and the cars' control samples, as the race loader makes them.
#include "game/vehicle/Vehicle.h"
#include "support/RaceStandIn.h"

#include <memory>

namespace zvtest
{

class VehicleRaceStandIn : public RaceStandIn, public IVehicleRace
{
public:
    VehicleRaceStandIn() { NewWorld(); }
    ~VehicleRaceStandIn() override
    {
        // The cars leave their bodies in the world, so they go first.
        Cars.reset();
        World.reset();
    }
    const char* GetClassName() override { return "VehicleRaceStandIn"; }

    CLevel& GetRaceLevel() override { return Level; }
    b2World* GetPhysicsWorld() override { return World.get(); }
    int32_t GetGameSoundBank() const override { return SoundBank; }
    bool IsRaceRunning() const override { return Running; }
    bool HasRollingStart() const override { return RollingStart; }
    bool IsReplay() const override { return Replay; }
    bool GetStepParity() const override { return StepParity; }
    float GetRaceClock() const override { return RaceClock; }
    CVehicle* GetCars() override { return Cars.get(); }
    int32_t GetCarCount() const override { return CarCount; }
    SDriftBonus& GetDriftBonus() override { return Drift; }
    int32_t* GetStreakPerfectDrifts() override { return Streak ? &StreakPerfectDrifts : nullptr; }
    float GetXpMultiplier() const override { return XpMultiplier; }

    // The car array and its samples, as the race loader makes them: each
    // car knows its race, its sample and its driver kind before it loads.
    void MakeCars(int32_t count, int32_t playerKind = DRIVER_LOCAL)
    {
        Cars.reset();
        CarCount = count;
        Samples = std::make_unique<SControlSample[]>(size_t(count));
        Cars = std::make_unique<CVehicle[]>(size_t(count));
        for (int32_t i = 0; i < count; ++i)
        {
            Cars[i].Race = this;
            Cars[i].Controls = &Samples[i];
            Cars[i].DriverKind = i == 0 ? playerKind : DRIVER_COMPUTER + i % 5;
        }
    }

    std::unique_ptr<SControlSample[]> Samples;
    std::unique_ptr<CVehicle[]> Cars;
    int32_t CarCount = 0;
    int32_t SoundBank = -1;
    bool Running = false;
    bool RollingStart = false;
    bool Replay = false;
    bool StepParity = false;
    float RaceClock = 0.0f;
    SDriftBonus Drift;
    bool Streak = false;
    int32_t StreakPerfectDrifts = 0;
    float XpMultiplier = 1.0f;
};

} // namespace zvtest
