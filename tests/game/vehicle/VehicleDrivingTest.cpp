// The sample cars driven by the car step on a flat world: a 6 km straight
// racing line, the player's scripted samples, the automatic gearbox.
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/BRand.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/CameraManager.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/System.h"
#include "support/DrivingHarness.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "tools/SampleModels.h"
#include "tools/SampleTracks.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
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

// Laps of a racing line counted where the car's line distance wraps from
// its last fifth to its first, and the longest time it stood (under 1 km/h)
// after the first 5 s.
struct SLapCount
{
    void Step(const CVehicle& car, float length, float clock)
    {
        if (Previous > 0.8f * length && car.LineDistance < 0.2f * length)
        {
            ++Laps;
            LapEnds.push_back(clock);
        }
        if (Started)
        {
            float step = car.LineDistance - Previous;
            step += step > 0.5f * length ? -length : step < -0.5f * length ? length : 0.0f;
            Covered += step;
        }
        Started = true;
        Previous = car.LineDistance;
        Standing = car.Speed < 1.0f && clock > 5.0f ? Standing + DT : 0.0f;
        LongestStand = std::max(LongestStand, Standing);
    }
    int32_t Laps = 0;
    std::vector<float> LapEnds; // race clock at each line crossing
    float Covered = 0.0f;       // metres along the line, round the wrap
    bool Started = false;
    float Previous = 0.0f, Standing = 0.0f, LongestStand = 0.0f;
};

// The test oval written as a track file (walls 10 m either side, bends of
// radius 150, 60 and 40 m) and loaded with its walls into the race's world;
// the sample cars on it, linked in track order each step.
class OvalRace : public ::testing::Test
{
protected:
    static constexpr int32_t CARS = 8;
    void SetUp() override
    {
        Engine = zvtest::StartSampleContentEngine();
        Drive = std::make_unique<zvtest::DrivingHarness>();
        Drive->LinkEachStep = true;
        if (!Walled)
        {
            // The oval's line alone on open ground.
            std::vector<std::pair<float, float>> points;
            for (const std::array<float, 2>& p : zvtools::TestOvalCentreLine())
                points.push_back({p[0], p[1]});
            ASSERT_TRUE(Drive->SetLine(points, true));
            return;
        }
        ASSERT_TRUE(Drive->LoadTrack(
            zvtools::BuildWalledCircuit(zvtools::TestOvalCentreLine(), zvtools::TEST_OVAL_WALL_OFFSET),
            Folder.Path(), "Oval"));
        ASSERT_GT(Drive->Race.Level.WallBodies.GetCount(), 0u);
    }
    void TearDown() override
    {
        Drive.reset();
        Engine.reset();
        DeleteKernel();
    }
    // count cars on the start straight two abreast, car i the sample car
    // i (mod 5); car 0 a scripted player unless made a computer driver,
    // the others computer drivers of levels 2 to 7.
    void MakeField(int32_t count, int32_t firstKind = DRIVER_LOCAL)
    {
        zvtest::VehicleRaceStandIn& race = Drive->Race;
        race.MakeCars(count);
        const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
        for (int32_t i = 0; i < count; ++i)
        {
            CVehicle& car = race.Cars[i];
            car.DriverKind = i == 0 ? firstKind : DRIVER_COMPUTER + (i - 1) % 6;
            const float start[2] = {-40.0f - 12.0f * float(i / 2), i % 2 ? -153.0f : -147.0f};
            car.Load(samples[size_t(i) % samples.size()].File.c_str(), start, 0.0f, 0, i);
            ASSERT_NE(car.PowerCurve.Values, nullptr);
        }
        Drive->Script = [](int32_t car, int32_t step, SControlSample& s)
        {
            if (car != 0)
                return;
            s.Throttle = step % 900 < 700 ? 1.0f : 0.0f;
            s.Brake = step % 900 < 700 ? 0.0f : 0.6f;
            s.Steer = 0.4f * std::sin(0.004f * float(step));
        };
    }
    // A full reset: the race's new world with the walls again, the cars
    // back on their grid slots, the random draws from the start.
    void ResetRace()
    {
        zvtest::VehicleRaceStandIn& race = Drive->Race;
        Drive->NewWorld();
        BRand::Seed(BRand::START_SEED);
        for (int32_t i = 0; i < race.CarCount; ++i)
        {
            race.Cars[i].Reset(false);
            race.Samples[i] = SControlSample{};
        }
        race.Running = true;
        race.RaceClock = 0.0f;
        race.StepParity = false;
        Drive->StepCount = 0;
        Laps.assign(size_t(race.CarCount), SLapCount{});
    }
    // Steps for the seconds, counting laps. With frames, each step is
    // followed by frames(step) frame updates of every car. One word per
    // step over every car's bodies, velocities, engine, gears, wheel spins
    // and lateral target, bit for bit.
    std::vector<uint64_t> Run(float seconds, const std::function<int32_t(int32_t)>& frames = nullptr,
                              const std::function<bool()>& until = nullptr)
    {
        zvtest::VehicleRaceStandIn& race = Drive->Race;
        std::vector<uint64_t> words;
        const int32_t steps = int32_t(seconds / DT);
        for (int32_t step = 0; step < steps && !(until && until()); ++step)
        {
            Drive->Step();
            for (int32_t f = frames ? frames(step) : 0; f > 0; --f)
                for (int32_t i = 0; i < race.CarCount; ++i)
                    race.Cars[i].PostUpdate();
            uint64_t h = 1469598103934665603ull;
            auto mix = [&h](float value)
            {
                uint32_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                h = (h ^ bits) * 1099511628211ull;
            };
            for (int32_t i = 0; i < race.CarCount; ++i)
            {
                const CVehicle& car = race.Cars[i];
                const b2Vec2 p = car.Body->GetPosition(), v = car.Body->GetLinearVelocity();
                for (float value :
                     {p.x, p.y, car.Body->GetAngle(), v.x, v.y, car.Body->GetAngularVelocity(),
                      car.EngineSpeed, float(car.SelectedGear), float(car.EngagedGear), car.LateralTarget})
                    mix(value);
                for (const SWheel* wheel : car.Wheels)
                    mix(wheel->AngularSpeed);
                Laps[size_t(i)].Step(car, race.Level.RacingLineLength, race.RaceClock);
            }
            words.push_back(h);
        }
        return words;
    }
    int32_t FewestLaps() const
    {
        int32_t fewest = 1 << 30;
        for (const SLapCount& l : Laps)
            fewest = std::min(fewest, l.Laps);
        return fewest;
    }
    static int32_t FirstDifference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
    {
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return int32_t(i);
        return a.size() == b.size() ? -1 : int32_t(std::min(a.size(), b.size()));
    }

    bool Walled = true;
    zvtest::TempDir Folder;
    zvtest::ScopedChdir Content{zvtest::SourceDir() / "content/sample"};
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    std::unique_ptr<zvtest::DrivingHarness> Drive;
    std::vector<SLapCount> Laps;
};

// A scripted player and seven computer drivers for 90 s with the sample
// game sounds on a sound device and a frame update after every step: a
// full reset on the same objects repeats the run bit for bit, and so do
// cars loaded afresh without a sound device, their frame updates on
// another pattern.
TEST_F(OvalRace, AFullResetRepeatsTheRunBitForBit)
{
    GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
    CSoundManagerPC* sounds = GetSoundManager();
    plat::audio::SetBackend(plat::audio::Backend::Manual);
    ASSERT_TRUE(sounds->Init());
    zvtest::VehicleRaceStandIn& race = Drive->Race;
    race.SoundBank = sounds->LoadBank("gamesound.fsb");
    ASSERT_GE(race.SoundBank, 0);
    for (uint32_t i = 0; i < 84; ++i)
        sounds->DefineSound(i, true, true, race.SoundBank, 10.0f, 170.0f);
    BRand::Seed(BRand::START_SEED);
    MakeField(CARS);
    ASSERT_NE(race.Cars[1].EngineEvent, nullptr);
    const auto everyStep = [](int32_t) { return 1; };
    ResetRace();
    const std::vector<uint64_t> first = Run(90.0f, everyStep);
    ResetRace();
    const std::vector<uint64_t> second = Run(90.0f, everyStep);
    EXPECT_EQ(FirstDifference(first, second), -1) << "the first step that differs";

    // The cars go before the sound device they hold events of.
    race.Cars.reset();
    sounds->Release();
    race.SoundBank = -1;
    ASSERT_FALSE(GetSoundManager()->Ready);
    BRand::Seed(BRand::START_SEED);
    MakeField(CARS);
    ResetRace();
    // Frames after two steps in three, two of them after every fifth.
    const std::vector<uint64_t> third =
        Run(90.0f, [](int32_t step) { return (step % 3 != 1) + (step % 5 == 0); });
    EXPECT_EQ(FirstDifference(first, third), -1) << "the first step that differs";
    // The run is not a standstill repeated: the drivers got going.
    for (int32_t i = 1; i < CARS; ++i)
        EXPECT_GE(Laps[size_t(i)].Laps, 1) << "car " << i;
}

// Eight computer drivers on the five sample cars run three laps within
// 300 s, none standing for more than 5 s.
TEST_F(OvalRace, EightComputerDriversRunThreeLaps)
{
    MakeField(CARS, DRIVER_COMPUTER + 5);
    ResetRace();
    Run(300.0f, nullptr, [&] { return FewestLaps() >= 3; });
    RecordProperty("three_laps_s", std::to_string(Drive->Race.RaceClock));
    for (int32_t i = 0; i < CARS; ++i)
    {
        const CVehicle& car = Drive->Race.Cars[i];
        EXPECT_GE(Laps[size_t(i)].Laps, 3)
            << "car " << i << " stood " << Laps[size_t(i)].LongestStand << " s, at " << car.LineDistance
            << " m, " << car.LateralOffset << " m aside";
        EXPECT_LE(Laps[size_t(i)].LongestStand, 5.0f) << "car " << i;
    }
}

// The lap time of one car, a computer driver of the kind, in the first lap
// it begins after the 30 s that every driver starts on the kind-6 row.
class OpenOval : public OvalRace
{
protected:
    OpenOval() { Walled = false; }
    float LapAfter30(int32_t kind)
    {
        Drive->Race.Cars[0].DriverKind = kind;
        ResetRace();
        const auto lap = [&]
        {
            const std::vector<float>& ends = Laps[0].LapEnds;
            const auto first = std::find_if(ends.begin(), ends.end(), [](float t) { return t >= 30.0f; });
            return first != ends.end() && first + 1 != ends.end() ? *(first + 1) - *first : 0.0f;
        };
        Run(300.0f, nullptr, [&] { return lap() > 0.0f; });
        return lap();
    }
};

// On the oval's line without walls the level table's fastest row laps
// faster than its slowest. (Between the walls every row rides the outer
// wall through the bends, where more grip scrubs more speed off: there the
// slowest row's plain grip laps faster. The rows' target speeds never bind
// on this oval: the line's speed limits lie above what the cars reach.)
TEST_F(OpenOval, ACarLapsFasterAsKindSixThanAsKindTwo)
{
    MakeField(1, DRIVER_COMPUTER);
    const float kind2 = LapAfter30(DRIVER_COMPUTER);
    const float kind6 = LapAfter30(DRIVER_COMPUTER + 4);
    RecordProperty("lap_kind2_s", std::to_string(kind2));
    RecordProperty("lap_kind6_s", std::to_string(kind6));
    ASSERT_GT(kind2, 0.0f);
    ASSERT_GT(kind6, 0.0f);
    EXPECT_LT(kind6, kind2);
}

// Four computer drivers (levels 2, 4, 5 and 6) on the first grid slots of
// each sample track, its walls in the race's world: two laps of its racing
// line within 300 s, none standing for more than 5 s.
class SampleTrackLaps : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        Engine = zvtest::StartSampleContentEngine();
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        Drive = std::make_unique<zvtest::DrivingHarness>();
    }
    void TearDown() override
    {
        Drive.reset();
        Engine.reset();
        DeleteKernel();
    }
    zvtest::ScopedChdir Content{zvtest::SourceDir() / "content/sample"};
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    std::unique_ptr<zvtest::DrivingHarness> Drive;
};

TEST_P(SampleTrackLaps, FourComputerDriversCoverTwoLaps)
{
    constexpr int32_t CARS = 4;
    zvtest::VehicleRaceStandIn& race = Drive->Race;
    ASSERT_TRUE(Drive->LoadTrackFrom(zvtest::SourceDir() / "content/sample", GetParam()));
    ASSERT_GT(race.Level.WallBodies.GetCount(), 0u);
    ASSERT_EQ(race.Level.ClosedLoop, 1);
    ASSERT_GE(race.Level.GridSlotCount, CARS);
    race.MakeCars(CARS);
    const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
    const int32_t kinds[CARS] = {2, 4, 5, 6};
    for (int32_t i = 0; i < CARS; ++i)
    {
        const SGridSlot& slot = race.Level.GridSlots[i];
        CVehicle& car = race.Cars[i];
        car.DriverKind = DRIVER_COMPUTER + kinds[i] - 2;
        const float start[2] = {slot.X, slot.Z};
        car.Load(samples[size_t(i) % samples.size()].File.c_str(), start, slot.Heading, 0, i);
        ASSERT_NE(car.PowerCurve.Values, nullptr);
    }
    Drive->LinkEachStep = true;
    Drive->NewWorld();
    BRand::Seed(BRand::START_SEED);
    for (int32_t i = 0; i < CARS; ++i)
        race.Cars[i].Reset(false);
    Drive->LinkTrackOrder();
    race.Running = true;
    const float length = race.Level.RacingLineLength;
    std::vector<SLapCount> laps(CARS);
    auto done = [&]
    {
        return std::all_of(laps.begin(), laps.end(),
                           [&](const SLapCount& l) { return l.Covered >= 2.0f * length; });
    };
    for (int32_t step = 0; step < int32_t(300.0f / DT) && !done(); ++step)
    {
        Drive->Step();
        for (int32_t i = 0; i < CARS; ++i)
            laps[size_t(i)].Step(race.Cars[i], length, race.RaceClock);
    }
    RecordProperty("two_laps_s", std::to_string(race.RaceClock));
    for (int32_t i = 0; i < CARS; ++i)
    {
        const CVehicle& car = race.Cars[i];
        EXPECT_GE(laps[size_t(i)].Covered, 2.0f * length)
            << "car " << i << " stood " << laps[size_t(i)].LongestStand << " s, at " << car.LineDistance
            << " m, " << car.LateralOffset << " m aside";
        EXPECT_LE(laps[size_t(i)].LongestStand, 5.0f) << "car " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(SampleTracks, SampleTrackLaps, ::testing::ValuesIn(zvtools::SampleTracks()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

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
