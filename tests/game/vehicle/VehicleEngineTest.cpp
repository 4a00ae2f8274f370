#include "game/vehicle/Vehicle.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/ModelRecords.h"
#include "game/data/GameData.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/System.h"
#include "support/VehicleFixtures.h"
#include "support/VehicleRaceStandIn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float STEP = 1.0f / 120.0f;

// A car with a gearbox, an engine and four wheels, as a definition leaves
// it: five gears of 3.5 .. 1.1 and a reverse of 3.0 (final ratio already
// in), a flat 200 N m curve up to 700 rad/s.
struct EngineCar : ::testing::Test
{
    zvtest::VehicleRaceStandIn Race;
    CGameData Data;
    CVehicle* Car = nullptr;

    void Make(int32_t kind, bool automatic = true)
    {
        Race.MakeCars(1, kind);
        Race.Running = true;
        Car = &Race.Cars[0];
        Data.Profile.block.automaticGearbox = automatic ? 1 : 0;
        Car->GameData = &Data;
        Car->GearCount = 5;
        const float ratios[] = {3.5f, 2.5f, 1.8f, 1.4f, 1.1f};
        for (int i = 0; i < 5; ++i)
            Car->GearRatios[i] = ratios[i];
        Car->GearRatios[VEHICLE_REVERSE_ENTRY] = 3.0f;
        SetCurve(200.0f, 200.0f);
        Car->TopEngineSpeed = 700.0f;
        Car->EngineInertia = 0.2f;
        Car->EngineFrictionTorque = 10.0f;
        Car->EngineFrictionKv = 1.0f;
        Car->TorqueFactor = 1.0f;
        Car->ClutchFrictionKv = 5.0f;
        Car->GlobalHandlingValue = 0.95f;
        Car->UpshiftSpeed = 400.0f;
        Car->DownshiftSpeed = 200.0f;
        Car->UpshiftFactor = Car->DownshiftFactor = 0.1f;
        Car->Transmission = TRANSMISSION_REAR;
        zvtest::DefineCar(*Car, 0);
        for (SWheel* wheel : Car->Wheels)
            wheel->InverseInertia = 1.0f;
        Car->SelectedGear = Car->EngagedGear = 1;
        Car->UpshiftAllowed = 1;
    }
    void SetCurve(float low, float high)
    {
        const float samples[2] = {low, high};
        ASSERT_EQ(Car->PowerCurve.Build(2, samples, 0.0f, 700.0f), 0);
    }
    SControlSample& Pedals() { return *Car->Controls; }
    void Steps(int n, float dt = STEP)
    {
        for (int i = 0; i < n; ++i)
        {
            Car->UpdateGearbox(dt);
            Car->UpdatePedals(dt);
        }
    }
};

TEST_F(EngineCar, ThrottleAndBrakeFollowThePedalsAtTheirRates)
{
    Make(DRIVER_LOCAL);
    struct Case
    {
        float Pedal, From, Expected;
    };
    // Throttle: 5 a second toward the pedal, 10 toward 0 without it.
    for (const Case& c : {Case{1.0f, 0.0f, 0.05f}, Case{0.5f, 0.48f, 0.5f}, Case{0.5f, 0.9f, 0.85f},
                          Case{0.0f, 1.0f, 0.9f}, Case{0.0f, 0.05f, 0.0f}})
    {
        Pedals().Throttle = c.Pedal;
        Car->Throttle = c.From;
        Car->UpdateGearbox(0.01f);
        EXPECT_NEAR(Car->Throttle, c.Expected, 1e-6f) << c.Pedal << " from " << c.From;
    }
    // Brake: 4 q a second up to 1, 40 a second toward 0.
    Pedals().Throttle = 0.0f;
    for (const Case& c : {Case{1.0f, 0.0f, 0.04f}, Case{0.5f, 0.5f, 0.52f}, Case{1.0f, 0.99f, 1.0f},
                          Case{0.0f, 1.0f, 0.6f}, Case{0.0f, 0.3f, 0.0f}})
    {
        Pedals().Brake = c.Pedal;
        Car->Brake = c.From;
        Car->SelectedGear = 3; // v 0: no reverse below 0.5
        Car->ForwardSpeed = 20.0f;
        Car->UpdatePedals(0.01f);
        EXPECT_NEAR(Car->Brake, c.Expected, 1e-6f) << c.Pedal << " from " << c.From;
    }
    // A retired car lets go of the throttle.
    Pedals().Throttle = 1.0f;
    Car->Throttle = 1.0f;
    Car->Retired = 1;
    Car->UpdateGearbox(0.01f);
    EXPECT_NEAR(Car->Throttle, 0.9f, 1e-6f);
}

TEST_F(EngineCar, HeldBrakeAtStandstillReversesAndTheAcceleratorGoesForward)
{
    Make(DRIVER_LOCAL);
    Pedals().Brake = 1.0f;
    int steps = 0;
    while (Car->SelectedGear != -1 && steps < 100)
    {
        Steps(1);
        ++steps;
    }
    EXPECT_GE(steps, 15);
    EXPECT_LE(steps, 16);
    EXPECT_EQ(Car->EngagedGear, -1);
    // In reverse the brake pedal drives, and a held one keeps reversing.
    for (int i = 0; i < 60; ++i)
    {
        Steps(1);
        ASSERT_EQ(Car->EngagedGear, -1) << i;
    }
    EXPECT_FLOAT_EQ(Car->Throttle, 1.0f);
    EXPECT_EQ(Car->Brake, 0.0f);

    // Reversing faster than 10 m/s the accelerator only brakes.
    Pedals().Brake = 0.0f;
    Pedals().Throttle = 1.0f;
    Car->ForwardSpeed = -12.0f;
    Steps(1);
    EXPECT_EQ(Car->SelectedGear, -1);
    EXPECT_GT(Car->Brake, 0.0f);
    // Slower, it selects first gear.
    Car->ForwardSpeed = -8.0f;
    Steps(1);
    EXPECT_EQ(Car->SelectedGear, 1);
    EXPECT_EQ(Car->EngagedGear, 1);

    // Moving forward at 10 m/s or more a hard brake never reverses, nor does
    // a finished car.
    Pedals().Throttle = 0.0f;
    Pedals().Brake = 1.0f;
    Car->Brake = 1.0f;
    Car->ForwardSpeed = 10.0f;
    Steps(1);
    EXPECT_EQ(Car->SelectedGear, 1);
    Car->ForwardSpeed = 0.0f;
    Car->Finished = 1;
    Steps(1);
    EXPECT_EQ(Car->SelectedGear, 1);
}

TEST_F(EngineCar, ManualGearboxShiftsOnlyOnTheFlagsAndRefusesWhileTheTimerRuns)
{
    Make(DRIVER_LOCAL, false);
    Car->EngineSpeed = 350.0f;
    Pedals().ShiftUp = 1;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 2);
    EXPECT_FLOAT_EQ(Car->ShiftTimer, 0.25f);
    EXPECT_FLOAT_EQ(Car->DownshiftHold, 1.0f);
    EXPECT_NEAR(Car->EngineSpeed, 350.0f * 2.5f / 3.5f, 1e-3f);
    // The next shift is refused until the timer is 0.
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 2);
    Pedals().ShiftUp = 0;
    Car->UpdateGearbox(0.25f);
    EXPECT_EQ(Car->ShiftTimer, 0.0f);
    Pedals().ShiftDown = 1;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 1);
    EXPECT_FLOAT_EQ(Car->ShiftTimer, 0.25f);
    // No automatic shift for the player: an engine far past the upshift
    // speed stays in gear.
    Pedals().ShiftDown = 0;
    Car->ShiftTimer = 0.0f;
    SetCurve(300.0f, 100.0f);
    Car->EngineSpeed = 600.0f;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 1);
}

TEST_F(EngineCar, AutomaticShiftsBlockForHalfASecondAndManualOnesForOneAndAHalf)
{
    Make(DRIVER_LOCAL, true);
    // A falling curve: the next gear's lower speed gives more torque.
    SetCurve(300.0f, 100.0f);
    Car->EngineSpeed = 500.0f;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 2);
    EXPECT_FLOAT_EQ(Car->ShiftTimer, 0.5f);
    EXPECT_NEAR(Car->EngineSpeed, 500.0f * 2.5f / 3.5f, 1e-3f);
    // While the timer runs an automatic wish waits, a manual one is taken.
    Car->EngineSpeed = 500.0f;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 2);
    Pedals().ShiftUp = 1;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 3);
    EXPECT_FLOAT_EQ(Car->ShiftTimer, 1.5f);
    Pedals().ShiftUp = 0;
    // Slow, once the hold is over, it shifts down.
    Car->ShiftTimer = 0.0f;
    Car->DownshiftHold = 0.0f;
    Car->EngineSpeed = 100.0f;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 2);
    EXPECT_FLOAT_EQ(Car->ShiftTimer, 0.5f);
    EXPECT_NEAR(Car->EngineSpeed, 100.0f * 2.5f / 1.8f, 1e-3f);
    // Not past the top gear.
    Car->SelectedGear = 5;
    Car->ShiftTimer = 0.0f;
    Car->EngineSpeed = 650.0f;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 5);
}

TEST_F(EngineCar, GearWithoutARatioGivesNoShift)
{
    Make(DRIVER_COMPUTER);
    SetCurve(300.0f, 100.0f);
    Car->GearRatios[1] = 0.0f; // gear 2
    Car->EngineSpeed = 500.0f;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 1);
    EXPECT_FLOAT_EQ(Car->EngineSpeed, 500.0f);
    EXPECT_EQ(Car->ShiftTimer, 0.0f);
    // Standing in that gear: no wish from it, and the engine stays finite.
    Car->SelectedGear = 2;
    Car->EngineSpeed = 100.0f;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 2);
    EXPECT_TRUE(std::isfinite(Car->EngineSpeed));
    // A definition with no gears at all never shifts.
    Car->GearCount = 0;
    Car->SelectedGear = 0;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 1);
    EXPECT_TRUE(std::isfinite(Car->EngineSpeed));
    EXPECT_EQ(Car->GearRatio(1), 0.0f);
}

TEST_F(EngineCar, ComputerBlipsInNeutralBeforeTheStart)
{
    Make(DRIVER_COMPUTER + 1);
    Race.Running = false;
    Car->RevRandomness = 0.5f;
    BRand::Seed(BRand::START_SEED);
    bool idle = false, revving = false;
    for (int i = 0; i < 600; ++i)
    {
        Steps(1);
        ASSERT_EQ(Car->SelectedGear, 0);
        ASSERT_EQ(Car->EngagedGear, 0);
        idle = idle || Car->Throttle == 0.0f;
        revving = revving || Car->Throttle == 1.0f;
        ASSERT_LT(Car->RevTimer, 1.2f + 5.0f * STEP);
        ASSERT_GE(Car->RevTimer, -1.0f - STEP);
    }
    EXPECT_TRUE(idle);
    EXPECT_TRUE(revving);
    // A burst ends at 1.2 in a random pause of 0.1 .. 1.0 s.
    Car->RevTimer = 1.19f;
    BRand::Seed(BRand::START_SEED);
    const float u = BRand::NextFloat();
    BRand::Seed(BRand::START_SEED);
    Car->UpdateGearbox(STEP);
    EXPECT_FLOAT_EQ(Car->RevTimer, -(0.1f + 0.9f * u));

    // The player's pedal still revs the engine; the gear is neutral.
    Make(DRIVER_LOCAL);
    Race.Running = false;
    Pedals().Throttle = 1.0f;
    Steps(3);
    EXPECT_EQ(Car->SelectedGear, 0);
    EXPECT_EQ(Car->EngagedGear, 0);
    EXPECT_NEAR(Car->Throttle, 3.0f * 5.0f * STEP, 1e-6f);
    // Once running, neutral becomes first gear (and an automatic box takes
    // the next at once, as neutral always wishes up).
    Race.Running = true;
    Steps(1);
    EXPECT_GE(Car->SelectedGear, 1);
    EXPECT_EQ(Car->EngagedGear, Car->SelectedGear);
}

TEST_F(EngineCar, BrakeLightFollowsThePedal)
{
    Make(DRIVER_LOCAL);
    VELMOR::SMeshPart light{};
    Car->BrakeLightPart = &light;
    Pedals().Brake = 0.1f;
    Car->ForwardSpeed = 20.0f;
    Car->UpdatePedals(STEP);
    EXPECT_EQ(light.Word1 & VELMOR::PART_HIDDEN, 0u);
    Pedals().Brake = 0.0f;
    Car->UpdatePedals(STEP);
    EXPECT_NE(light.Word1 & VELMOR::PART_HIDDEN, 0u);
    // A computer driver shows it only past 0.2 of brake.
    Car->DriverKind = DRIVER_COMPUTER;
    Car->BrakeCommand = 1.0f;
    Car->Brake = 0.0f;
    Car->UpdatePedals(STEP);
    EXPECT_NE(light.Word1 & VELMOR::PART_HIDDEN, 0u);
    Car->Brake = 0.5f;
    Car->UpdatePedals(STEP);
    EXPECT_EQ(light.Word1 & VELMOR::PART_HIDDEN, 0u);
}

TEST_F(EngineCar, ClutchCouplesTheEngineToTheDrivenWheels)
{
    // Ratio 8, engine 300 rad/s, driven wheels at 30 rad/s, Kv 5: the clutch
    // takes 30, the wheels get 240, 120 each of two.
    Make(DRIVER_LOCAL);
    Car->GearRatios[0] = 8.0f;
    Car->EngineSpeed = 300.0f;
    Car->EngagedGear = 1;
    struct Case
    {
        int32_t Transmission;
        float Shares[4];
    };
    for (const Case& c :
         {Case{TRANSMISSION_REAR, {0, 0, 120, 120}}, Case{TRANSMISSION_FRONT, {120, 120, 0, 0}},
          Case{TRANSMISSION_ALL, {60, 60, 60, 60}}})
    {
        Car->Transmission = c.Transmission;
        for (int i = 0; i < 4; ++i)
        {
            Car->Wheels[i]->AngularSpeed = 30.0f;
            Car->Wheels[i]->RoadTorque = -10.0f;
            Car->Wheels[i]->SlipRatio = 0.5f;
        }
        const float slip = Car->UpdateDrivetrain(0.01f);
        EXPECT_FLOAT_EQ(slip, 0.5f);
        EXPECT_FLOAT_EQ(Car->ClutchTorque, 30.0f);
        EXPECT_FLOAT_EQ(Car->DriveTorque, 240.0f);
        EXPECT_EQ(Car->UpshiftAllowed, 1);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(Car->Wheels[i]->WheelTorque, c.Shares[i] - 10.0f) << c.Transmission << i;
            EXPECT_FLOAT_EQ(Car->Wheels[i]->AngularSpeed, 30.0f + 0.01f * (c.Shares[i] - 10.0f));
        }
    }
    // Wheels spinning past the engine: no drag back through the clutch; a
    // driven slip of 1 or more forbids upshifts.
    Car->Transmission = TRANSMISSION_REAR;
    Car->Wheels[2]->AngularSpeed = Car->Wheels[3]->AngularSpeed = 50.0f;
    Car->Wheels[2]->SlipRatio = Car->Wheels[3]->SlipRatio = -1.5f;
    Car->UpdateDrivetrain(0.01f);
    EXPECT_EQ(Car->ClutchTorque, 0.0f);
    EXPECT_EQ(Car->UpshiftAllowed, 0);
    // Reverse through its own ratio; neutral takes nothing.
    Car->EngagedGear = -1;
    Car->Wheels[2]->AngularSpeed = Car->Wheels[3]->AngularSpeed = 10.0f;
    Car->UpdateDrivetrain(0.01f);
    EXPECT_FLOAT_EQ(Car->ClutchTorque, (300.0f - 30.0f) * 0.5f);
    EXPECT_FLOAT_EQ(Car->DriveTorque, Car->ClutchTorque * 3.0f);
    EXPECT_EQ(Car->UpshiftAllowed, 1);
    Car->EngagedGear = 0;
    Car->UpdateDrivetrain(0.01f);
    EXPECT_EQ(Car->ClutchTorque, 0.0f);
    EXPECT_EQ(Car->DriveTorque, 0.0f);
    // Brakes: the front take the brake, the rear the larger of it and
    // 0.45 of the handbrake.
    Car->Brake = 0.2f;
    Car->Handbrake = 1.0f;
    Car->UpdateDrivetrain(0.01f);
    EXPECT_FLOAT_EQ(Car->Wheels[0]->BrakeAmount, 0.2f);
    EXPECT_FLOAT_EQ(Car->Wheels[3]->BrakeAmount, 0.45f);
}

TEST_F(EngineCar, EngineSpeedInNeutralFromTheCurveAndFriction)
{
    // Flat 200 N m, inertia 0.2, friction torque 10: full throttle adds
    // 200 / 0.2 / 120 = 8.333 rad/s a step, none takes 3 x 10 / 0.2 / 120.
    Make(DRIVER_LOCAL);
    Car->EngagedGear = 0;
    struct Case
    {
        float Throttle, Handling, Change;
    };
    for (const Case& c : {Case{1.0f, 0.95f, 8.333333f}, Case{0.0f, 0.95f, -1.25f},
                          Case{0.0f, 0.0f, -0.416667f}, Case{0.5f, 0.95f, 4.166667f - 0.625f}})
    {
        Car->EngineSpeed = 100.0f;
        Car->Throttle = c.Throttle;
        Car->GlobalHandlingValue = c.Handling;
        Car->UpdateEngineSpeed(STEP, 0.0f);
        EXPECT_NEAR(Car->EngineSpeed - 100.0f, c.Change, 1e-4f) << c.Throttle << " " << c.Handling;
        EXPECT_NEAR(Car->EngineAcceleration, c.Change * 120.0f, 0.05f);
        EXPECT_NEAR(Car->EngineRpm, Car->EngineSpeed * 9.5493f, 1e-3f);
    }
    // Below 5 rad/s with the throttle under 0.1 the engine stops.
    Car->EngineSpeed = 4.0f;
    Car->Throttle = 0.05f;
    Car->UpdateEngineSpeed(STEP, 0.0f);
    EXPECT_EQ(Car->EngineSpeed, 0.0f);
    Car->EngineSpeed = 4.0f;
    Car->Throttle = 0.5f;
    Car->UpdateEngineSpeed(STEP, 0.0f);
    EXPECT_GT(Car->EngineSpeed, 4.0f);
    // Speed in km/h and the smoothed rpm.
    Car->ForwardSpeed = -10.0f;
    Car->SmoothedRpm = 500.0f;
    Car->UpdateEngineSpeed(STEP, 0.0f);
    EXPECT_FLOAT_EQ(Car->Speed, 36.0f);
    EXPECT_NEAR(Car->SmoothedRpm, 500.0f + (Car->EngineRpm - 500.0f) * (1.0f - std::pow(0.0005f, STEP)),
                1e-3f);
}

TEST_F(EngineCar, EngineInGearLosesTheClutchTorque)
{
    Make(DRIVER_LOCAL);
    Car->EngagedGear = 2;
    Car->EngineSpeed = 100.0f;
    Car->Throttle = 1.0f;
    Car->ClutchTorque = 50.0f;
    Car->SlipToRpm = 2.0f;
    // R = max(0, 50 - 5 x 0.5 x 2 / 2.5) = 48; Tf = min(1 x 100, 10) = 10.
    Car->UpdateEngineSpeed(STEP, -0.5f);
    EXPECT_NEAR(Car->EngineSpeed, 100.0f + STEP / 0.2f * (200.0f - 10.0f - 48.0f), 1e-3f);
    // A longitudinal grip scale of exactly 0 damps the change by the throttle.
    Car->EngineSpeed = 100.0f;
    Car->Throttle = 0.5f;
    Car->GlobalHandlingValue = 0.0f;
    Car->UpdateEngineSpeed(STEP, -0.5f);
    EXPECT_NEAR(Car->EngineSpeed, 100.0f + STEP / 0.2f * (100.0f - 5.0f - 48.0f) * (0.99f * 0.5f + 0.01f),
                1e-3f);
}

TEST_F(EngineCar, RevLimiterDropsToARandomShareOfTheTop)
{
    Make(DRIVER_LOCAL);
    Car->EngagedGear = 0;
    Car->Throttle = 1.0f;
    Car->EngineSpeed = 0.96f * 700.0f;
    BRand::Seed(BRand::START_SEED);
    BRand::NextFloat(); // the car's rev randomness at load
    Car->UpdateEngineSpeed(STEP, 0.0f);
    EXPECT_NEAR(Car->EngineSpeed, 0.9229046f * 700.0f, 1e-3f);
    // Never more than 0.95 of the top for longer than a step.
    for (int i = 0; i < 1000; ++i)
    {
        Car->UpdateEngineSpeed(STEP, 0.0f);
        ASSERT_LE(Car->EngineSpeed, 0.95f * 700.0f + 9.0f);
        ASSERT_GE(Car->EngineSpeed, 0.75f * 700.0f - 1e-3f);
    }
}

TEST_F(EngineCar, ShiftWithSoundReadyButNoBankStillShifts)
{
    // The sound manager gives no record for a bank that is not loaded: the
    // shift happens and no volume is set on anything.
    plat::audio::SetBackend(plat::audio::Backend::Manual);
    CSoundManagerPC* sound = GetSoundManager();
    ASSERT_TRUE(sound->Init());
    Make(DRIVER_LOCAL, false);
    Race.SoundBank = 3;
    Car->GearShiftSound = 24;
    Car->EngineSpeed = 300.0f;
    Pedals().ShiftUp = 1;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 2);
    Pedals().ShiftUp = 0;
    Pedals().ShiftDown = 1;
    Car->ShiftTimer = 0.0f;
    Car->UpdateGearbox(STEP);
    EXPECT_EQ(Car->SelectedGear, 1);
    sound->Release();
}

} // namespace
