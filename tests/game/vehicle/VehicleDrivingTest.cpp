// The sample cars driven by the car step on a flat world: a 6 km straight
// racing line, the player's scripted samples, the automatic gearbox.
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/Kernel.h"
#include "engine/world/CameraManager.h"
#include "game/vehicle/Wheel.h"
#include "support/DrivingHarness.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "tools/SampleModels.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr float DT = zvtest::DRIVING_STEP;
constexpr float KMH = 3.6f;

// A figure of the car's definition ("Specs_TopSpeed = 271"), 0 without it.
// Read from the content folder the fixture works in.
float DefinitionFigure(const std::string& car, const std::string& key)
{
    std::ifstream in("Cars/" + car + ".def");
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string name, equals;
        float value = 0.0f;
        if (words >> name >> equals >> value && name == key && equals == "=")
            return value;
    }
    return 0.0f;
}

class SampleCarDriving : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        Engine = zvtest::StartSampleContentEngine();
        Drive = std::make_unique<zvtest::DrivingHarness>();
        BRand::Seed(BRand::START_SEED);
        ASSERT_TRUE(Drive->SetStraightLine(6000.0f));
        Drive->Race.MakeCars(1);
        Drive->Race.Running = true;
        Drive->Race.RaceClock = 10.0f;
        Car = &Drive->Race.Cars[0];
        const float start[2] = {20.0f, 0.0f};
        Car->Load(GetParam().c_str(), start, 0.0f, 0, 0);
        ASSERT_NE(Car->PowerCurve.Values, nullptr) << GetParam();
        Car->Reset(false);
        ASSERT_NE(Car->Body, nullptr);
    }
    void TearDown() override
    {
        Drive.reset();
        Engine.reset();
        DeleteKernel();
    }
    void Hold(float throttle, float brake, float steer = 0.0f)
    {
        Drive->Script = [=](int32_t, int32_t, SControlSample& s)
        {
            s.Throttle = throttle;
            s.Brake = brake;
            s.Steer = steer;
        };
    }
    float Kmh() const { return Car->Body->GetLinearVelocity().Length() * KMH; }

    zvtest::ScopedChdir Content{zvtest::SourceDir() / "content/sample"};
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    std::unique_ptr<zvtest::DrivingHarness> Drive;
    CVehicle* Car = nullptr;
};

// Full throttle for 60 s: the speed at every step, the gears in order.
struct SRun
{
    float ZeroToHundred = -1.0f; // seconds, -1 when never reached
    float SpeedAfter = 0.0f;     // km/h at the end
    int32_t HighestGear = 0;
    int32_t GearSkips = 0; // changes that were not one up
    int32_t Downshifts = 0;
};

TEST_P(SampleCarDriving, FullThrottleShiftsUpInOrder)
{
    Hold(1.0f, 0.0f);
    SRun run;
    int32_t gear = Car->SelectedGear;
    for (int32_t step = 0; step < int32_t(60.0f / DT); ++step)
    {
        Drive->Step();
        if (run.ZeroToHundred < 0.0f && Kmh() >= 100.0f)
            run.ZeroToHundred = float(step + 1) * DT;
        if (Car->SelectedGear != gear)
        {
            run.GearSkips += Car->SelectedGear > gear + 1;
            run.Downshifts += Car->SelectedGear < gear;
            gear = Car->SelectedGear;
        }
        run.HighestGear = std::max(run.HighestGear, gear);
    }
    run.SpeedAfter = Kmh();
    RecordProperty("zero_to_100_s", std::to_string(run.ZeroToHundred));
    RecordProperty("after_60_s_kmh", std::to_string(run.SpeedAfter));
    EXPECT_EQ(run.GearSkips, 0);
    EXPECT_EQ(run.Downshifts, 0);
    EXPECT_EQ(run.HighestGear, Car->GearCount);
    EXPECT_GT(run.SpeedAfter, 100.0f);
    EXPECT_TRUE(std::isfinite(Car->EngineSpeed));
}

// The definitions' own figures: 0-100 km/h and the top speed after 60 s.
TEST_P(SampleCarDriving, ReachesItsDefinitionsFigures)
{
    const float acceleration = DefinitionFigure(GetParam(), "Specs_Acceleration");
    const float topSpeed = DefinitionFigure(GetParam(), "Specs_TopSpeed");
    ASSERT_GT(acceleration, 0.0f);
    ASSERT_GT(topSpeed, 0.0f);
    Hold(1.0f, 0.0f);
    float hundred = -1.0f;
    for (int32_t step = 0; step < int32_t(60.0f / DT); ++step)
    {
        Drive->Step();
        if (hundred < 0.0f && Kmh() >= 100.0f)
            hundred = float(step + 1) * DT;
    }
    EXPECT_NEAR(hundred, acceleration, 0.15f * acceleration) << GetParam() << ": 0-100 km/h";
    EXPECT_NEAR(Kmh(), topSpeed, 0.05f * topSpeed) << GetParam() << ": after 60 s";
}

// The brake distance the computer drivers plan with.
TEST_P(SampleCarDriving, AFullBrakeFromAHundredStopsInItsBrakeDistance)
{
    // Rolling at 100 km/h in fourth, the wheels turning with the road; the
    // reverse the held brake selects near rest drives backwards.
    const float v = 100.0f / KMH;
    Car->Body->SetLinearVelocity(b2Vec2(v, 0.0f));
    Car->ForwardSpeed = v;
    Car->SelectedGear = Car->EngagedGear = 4;
    for (SWheel* wheel : Car->Wheels)
        wheel->AngularSpeed = v / wheel->Radius;
    Hold(0.0f, 1.0f);
    const float expected = Car->GetBrakeDistance(27.78f, 0.0f, 1.0f);
    int32_t steps = 0;
    while (Car->ForwardSpeed > 0.0f && steps++ < int32_t(20.0f / DT))
        Drive->Step();
    const float distance = Car->Body->GetPosition().x - 20.0f;
    RecordProperty("brake_m", std::to_string(distance));
    EXPECT_NEAR(distance, expected, 0.25f * expected) << GetParam();
    EXPECT_LT(std::fabs(VELMOR::WrapAngleDifference(Car->Body->GetAngle(), 0.0f)),
              2.0f * 3.14159265f / 180.0f);
}

TEST_P(SampleCarDriving, AHeldBrakeAtRestReverses)
{
    // The definitions' negative reverse ratio drives backwards.
    ASSERT_LT(Car->GearRatios[VEHICLE_REVERSE_ENTRY], 0.0f);
    Hold(0.0f, 1.0f);
    Drive->Run(3.0f);
    EXPECT_EQ(Car->SelectedGear, -1);
    EXPECT_LT(Car->ForwardSpeed, -1.0f);
    EXPECT_LT(Car->Body->GetPosition().x, 20.0f);
}

TEST_P(SampleCarDriving, ARightSteerTurnsRight)
{
    Hold(0.5f, 0.0f);
    Drive->Run(4.0f);
    const float before = Car->Heading;
    Hold(0.3f, 0.0f, 0.5f);
    Drive->Run(0.5f);
    EXPECT_LT(Car->SteerAngle, 0.0f);
    const float turned = VELMOR::WrapAngleDifference(Car->Heading, before);
    EXPECT_LT(turned, -0.02f) << "the heading falls";
    Hold(0.3f, 0.0f, 0.0f);
    Drive->Step();
    EXPECT_EQ(Car->SteerAngle, 0.0f);
}

// A scripted player and seven computer drivers (levels 2 to 7) in the
// sample cars round the oval, the cars linked in track order each step.
class OvalRace : public ::testing::Test
{
protected:
    static constexpr int32_t CARS = 8;
    void SetUp() override
    {
        Engine = zvtest::StartSampleContentEngine();
        Drive = std::make_unique<zvtest::DrivingHarness>();
        ASSERT_TRUE(Drive->SetLine(zvtest::OvalLinePoints(), true));
        zvtest::VehicleRaceStandIn& race = Drive->Race;
        race.MakeCars(CARS);
        const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
        for (int32_t i = 0; i < CARS; ++i)
        {
            CVehicle& car = race.Cars[i];
            car.DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER + (i - 1) % 6;
            const float start[2] = {-100.0f + 12.0f * float(i / 2), i % 2 ? -98.0f : -92.0f};
            car.Load(samples[size_t(i) % samples.size()].File.c_str(), start, 0.0f, 0, i);
            ASSERT_NE(car.PowerCurve.Values, nullptr);
        }
        Drive->LinkEachStep = true;
        Drive->Script = [](int32_t car, int32_t step, SControlSample& s)
        {
            if (car != 0)
                return;
            s.Throttle = step % 900 < 700 ? 1.0f : 0.0f;
            s.Brake = step % 900 < 700 ? 0.0f : 0.6f;
            s.Steer = 0.4f * std::sin(0.004f * float(step));
        };
    }
    void TearDown() override
    {
        Drive.reset();
        Engine.reset();
        DeleteKernel();
    }
    // A full reset: the race's new world, the cars back on their grid
    // slots, the random draws from the start.
    void ResetRace()
    {
        zvtest::VehicleRaceStandIn& race = Drive->Race;
        race.NewWorld();
        BRand::Seed(BRand::START_SEED);
        for (int32_t i = 0; i < CARS; ++i)
        {
            race.Cars[i].Reset(false);
            race.Samples[i] = SControlSample{};
        }
        race.Running = true;
        race.RaceClock = 0.0f;
        race.StepParity = false;
        Drive->StepCount = 0;
    }
    // One word per step over every car's bodies, velocities, engine, gears,
    // wheel spins and lateral target, bit for bit.
    std::vector<uint64_t> Run(float seconds)
    {
        std::vector<uint64_t> words;
        const int32_t steps = int32_t(seconds / DT);
        for (int32_t step = 0; step < steps; ++step)
        {
            Drive->Step();
            uint64_t h = 1469598103934665603ull;
            auto mix = [&h](float value)
            {
                uint32_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                h = (h ^ bits) * 1099511628211ull;
            };
            for (int32_t i = 0; i < CARS; ++i)
            {
                const CVehicle& car = Drive->Race.Cars[i];
                const b2Vec2 p = car.Body->GetPosition(), v = car.Body->GetLinearVelocity();
                for (float value :
                     {p.x, p.y, car.Body->GetAngle(), v.x, v.y, car.Body->GetAngularVelocity(),
                      car.EngineSpeed, float(car.SelectedGear), float(car.EngagedGear), car.LateralTarget})
                    mix(value);
                for (const SWheel* wheel : car.Wheels)
                    mix(wheel->AngularSpeed);
            }
            words.push_back(h);
            for (int32_t i = 0; i < CARS; ++i)
                TopKmh[i] = std::max(TopKmh[i], Drive->Race.Cars[i].Speed);
        }
        return words;
    }
    static int32_t FirstDifference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
    {
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return int32_t(i);
        return a.size() == b.size() ? -1 : int32_t(std::min(a.size(), b.size()));
    }

    zvtest::ScopedChdir Content{zvtest::SourceDir() / "content/sample"};
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    std::unique_ptr<zvtest::DrivingHarness> Drive;
    float TopKmh[CARS] = {};
};

TEST_F(OvalRace, AFullResetRepeatsTheRunBitForBit)
{
    ResetRace();
    const std::vector<uint64_t> first = Run(90.0f);
    ResetRace();
    const std::vector<uint64_t> second = Run(90.0f);
    EXPECT_EQ(FirstDifference(first, second), -1) << "the first step that differs";
    // The run is not a standstill repeated: the drivers got going.
    for (int32_t i = 1; i < CARS; ++i)
        EXPECT_GT(TopKmh[i], 30.0f) << "car " << i;
}

// Eight computer drivers on the five sample cars run three laps of the
// wall-less oval.
TEST_F(OvalRace, EightComputerDriversRunThreeLaps)
{
    zvtest::VehicleRaceStandIn& race = Drive->Race;
    race.Cars[0].DriverKind = DRIVER_COMPUTER + 5;
    ResetRace();
    const float length = race.Level.RacingLineLength;
    int32_t laps[CARS] = {};
    float stopped[CARS] = {}, longestStop[CARS] = {}, previous[CARS] = {};
    int32_t step = 0;
    auto done = [&] { return *std::min_element(laps, laps + CARS) >= 3; };
    for (; step < int32_t(300.0f / DT) && !done(); ++step)
    {
        Drive->Step();
        for (int32_t i = 0; i < CARS; ++i)
        {
            const CVehicle& car = race.Cars[i];
            if (previous[i] > 0.8f * length && car.LineDistance < 0.2f * length)
                ++laps[i];
            previous[i] = car.LineDistance;
            stopped[i] = car.Speed < 1.0f && step > int32_t(5.0f / DT) ? stopped[i] + DT : 0.0f;
            longestStop[i] = std::max(longestStop[i], stopped[i]);
        }
    }
    RecordProperty("three_laps_s", std::to_string(float(step) * DT));
    for (int32_t i = 0; i < CARS; ++i)
    {
        EXPECT_GE(laps[i], 3) << "car " << i << " stopped " << longestStop[i] << " s, at "
                              << race.Cars[i].LineDistance << " m, " << race.Cars[i].LateralOffset
                              << " m aside";
        EXPECT_LE(longestStop[i], 5.0f) << "car " << i;
    }
}

std::vector<std::string> SampleCarNames()
{
    std::vector<std::string> names;
    for (const zvtools::SSampleCar& car : zvtools::SampleCars())
        names.push_back(car.File);
    return names;
}

INSTANTIATE_TEST_SUITE_P(SampleCars, SampleCarDriving, ::testing::ValuesIn(SampleCarNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
