// The test autopilot drives the player's car through the fake pad: its
// control samples come from CGameControl::SampleControls and the car steps
// with CVehicle::Simulate, on the driving tests' walled oval and on the sample tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/TrackFile.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"
#include "support/DrivingHarness.h"
#include "support/FakeInputDevices.h"
#include "support/RaceAutopilot.h"
#include "support/TestSupport.h"
#include "tools/SampleGridLayers.h"
#include "tools/SampleModels.h"
#include "tools/SampleTracks.h"
#include "tools/TrackFileWriter.h"

namespace
{

constexpr float DT = zvtest::DRIVING_STEP;

float DistanceToLoop(const std::vector<std::array<float, 2>>& loop, float x, float z)
{
    float best = 1e30f;
    for (size_t i = 0; i < loop.size(); ++i)
    {
        const std::array<float, 2> a = loop[i], b = loop[(i + 1) % loop.size()];
        const float dx = b[0] - a[0], dz = b[1] - a[1];
        const float len2 = dx * dx + dz * dz;
        const float t = std::clamp(len2 > 0 ? ((x - a[0]) * dx + (z - a[1]) * dz) / len2 : 0.0f, 0.0f, 1.0f);
        best = std::min(best, std::hypot(a[0] + dx * t - x, a[1] + dz * t - z));
    }
    return best;
}

// The real race entity with one player car, the real input manager on fake
// devices with the default bindings, and the autopilot on the pad. The race
// world keeps no contact listener: the race rules are not what is tested.
class RaceAutopilotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Engine = zvtest::StartSampleContentEngine();
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->FixedStep = DT;
        Race = new CGameControl;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race)); // the kernel owns it
        Factory = std::make_unique<zvtest::FakeInputFactory>(
            std::vector<zvtest::SFakeJoystickSpec>{zvtest::AutopilotPad()});
        Input.SetDeviceFactory(Factory.get());
        ASSERT_TRUE(Input.Init(0));
        ASSERT_NE(Factory->Joystick, nullptr);
        zvtest::BindDefaultDrivingActions(Input);
        Race->SetInput(&Input);
        Race->CreatePhysicsWorld();
        Race->PhysicsWorld->SetContactListener(nullptr);
        Race->RaceRunning = 1;
        Pilot = std::make_unique<zvtest::RaceAutopilot>(Input, *Factory->Joystick);
    }
    void TearDown() override
    {
        Pilot.reset();
        if (Race)
        {
            delete[] Race->Vehicles;
            Race->Vehicles = nullptr;
            Race->CarCount = 0;
            zvtest::FreeTestRacingLine(Race->Level, Line);
            UnloadLevel(Race->Level);
        }
        Input.Shutdown(true);
        GetKernel()->RemoveAllEntities();
        Engine.reset();
        DeleteKernel();
    }

    // The player's car of the given sample file at (x, z), heading, on the
    // race's grid slot 0.
    void MakePlayerCar(const std::string& file, float x, float z, float heading)
    {
        Race->CarCount = 1;
        Race->Vehicles = new CVehicle[1];
        Race->ControlSamples = new SControlSample[1];
        CVehicle& car = Race->Vehicles[0];
        car.Race = Race;
        car.Controls = &Race->ControlSamples[0];
        car.DriverKind = DRIVER_LOCAL;
        const float start[2] = {x, z};
        car.Load(file.c_str(), start, heading, 0, 0);
        car.Reset(false); // the race reset's: the body in the race world, on the grid
        ASSERT_NE(car.Body, nullptr);
        car.Simulate(Race->Level.RacingLine, true);
    }

    // One race step of the player's car as the race makes it: the
    // autopilot's hands, the sample, the car, the world.
    void Step()
    {
        CVehicle& car = Race->Vehicles[0];
        Pilot->Drive(car, Race->Level, DT);
        Race->SampleControls(0);
        car.Simulate(Race->Level.RacingLine, false);
        Race->PhysicsWorld->Step(DT, 8, 3);
        Input.ClearStepFlags();
        Race->RaceClock += DT;
        Race->StepParity = !Race->StepParity;
    }

    struct SRun
    {
        float Laps = 0.0f; // line distance driven forward, in laps
        float Seconds = 0.0f;
        float WorstOffset = 0.0f; // metres from the road's middle
        float TopKmh = 0.0f;
        bool Reversed = false;
        bool SampledAsDriven = true; // the car's sample is what the pilot chose
    };
    // Runs until the car has driven so many laps or the time is up: the
    // line distance's change of each step (wrapped at half the lap) summed.
    // The road's middle is the racing line, or the centre line given.
    SRun Drive(float laps, float seconds, const std::vector<std::array<float, 2>>& centre = {})
    {
        SRun run;
        CVehicle& car = Race->Vehicles[0];
        const float length = Race->Level.RacingLineLength;
        float previous = car.LineDistance;
        for (int32_t step = 0; step < int32_t(seconds / DT) && run.Laps < laps; ++step)
        {
            Step();
            const SControlSample& s = Race->ControlSamples[0];
            const zvtest::SAutopilotActions& a = Pilot->Actions();
            if (std::fabs(s.Steer - a.Steer) > 0.02f || std::fabs(s.Throttle - a.Throttle) > 0.02f ||
                std::fabs(s.Brake - a.Brake) > 0.02f || (s.Handbrake > 0.5f) != a.Handbrake)
                run.SampledAsDriven = false;
            run.Laps += std::remainder(car.LineDistance - previous, length) / length;
            previous = car.LineDistance;
            const b2Vec2 p = car.Body->GetPosition();
            const float off =
                centre.empty() ? std::fabs(car.LateralOffset) : DistanceToLoop(centre, p.x, p.y);
            run.WorstOffset = std::max(run.WorstOffset, off);
            run.TopKmh = std::max(run.TopKmh, car.Speed);
            run.Reversed = run.Reversed || a.Reversing;
            run.Seconds += DT;
        }
        return run;
    }

    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    CGameControl* Race = nullptr;
    std::unique_ptr<zvtest::FakeInputFactory> Factory;
    CInputManager Input;
    std::unique_ptr<zvtest::RaceAutopilot> Pilot;
    SLevelSpline* Line = nullptr;
    zvtest::TempDir Folder;
};

// The autopilot's probes read the pad's dead zones right: a half throttle
// samples as a half, a steer to the left as that much left.
TEST_F(RaceAutopilotTest, ThePadsTravelSamplesAsTheActionsChosen)
{
    Line = zvtest::MakeTestRacingLine(Race->Level, zvtest::OvalLinePoints(), true);
    ASSERT_NE(Line, nullptr);
    MakePlayerCar(zvtools::SampleCars().front().File, -100.0f, -95.0f, 0.0f);
    Pilot->TopSpeed = 5.0f; // a slow straight: part throttle once it rolls
    bool partThrottle = false;
    for (int32_t step = 0; step < int32_t(3.0f / DT); ++step)
    {
        Step();
        const SControlSample& s = Race->ControlSamples[0];
        const zvtest::SAutopilotActions& a = Pilot->Actions();
        ASSERT_NEAR(s.Steer, a.Steer, 0.02f) << step;
        ASSERT_NEAR(s.Throttle, a.Throttle, 0.02f) << step;
        ASSERT_NEAR(s.Brake, a.Brake, 0.02f) << step;
        partThrottle = partThrottle || (a.Throttle > 0.1f && a.Throttle < 0.9f);
    }
    EXPECT_TRUE(partThrottle);
    Pilot->Release();
    Race->SampleControls(0);
    EXPECT_EQ(Race->ControlSamples[0].Steer, 0.0f);
    EXPECT_EQ(Race->ControlSamples[0].Throttle, 0.0f);
    EXPECT_EQ(Race->ControlSamples[0].Brake, 0.0f);
}

// Nose-in against a wall across its way, as a spin leaves a car, the
// autopilot stands, backs out turning towards the line and drives on.
TEST_F(RaceAutopilotTest, BacksOutOfAWallAndDrivesOn)
{
    Line = zvtest::MakeTestRacingLine(Race->Level, zvtest::OvalLinePoints(), true);
    ASSERT_NE(Line, nullptr);
    MakePlayerCar(zvtools::SampleCars().front().File, -100.0f, -95.0f, 0.5f * b2_pi);
    b2BodyDef def;
    def.position.Set(-100.0f, -92.2f);
    b2Body* wall = Race->PhysicsWorld->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(20.0f, 0.5f);
    wall->CreateFixture(&box, 0.0f);
    const SRun run = Drive(0.25f, 60.0f);
    EXPECT_TRUE(run.Reversed);
    EXPECT_GE(run.Laps, 0.25f) << run.Seconds << " s";
}

// Given a pace (the helicopter race's camera), the autopilot catches up
// with a point that moves along the line slower than it could drive, then
// stays level with it.
TEST_F(RaceAutopilotTest, KeepsLevelWithAPaceSlowerThanItsOwn)
{
    Line = zvtest::MakeTestRacingLine(Race->Level, zvtest::OvalLinePoints(), true);
    ASSERT_NE(Line, nullptr);
    MakePlayerCar(zvtools::SampleCars().front().File, -100.0f, -95.0f, 0.0f);
    CVehicle& car = Race->Vehicles[0];
    const float length = Race->Level.RacingLineLength;
    constexpr float PACE = 12.0f; // m/s
    float pace = car.LineDistance + 40.0f;
    float worst = 0.0f;
    for (int32_t step = 0; step < int32_t(40.0f / DT); ++step)
    {
        Pilot->Pace(std::fmod(pace, length), PACE);
        Step();
        pace += PACE * DT;
        if (step * DT > 15.0f)
            worst = std::max(worst, std::fabs(std::remainder(pace - car.LineDistance, length)));
    }
    EXPECT_LT(worst, 10.0f);
    EXPECT_NEAR(car.ForwardSpeed, PACE, 3.0f);
}

std::vector<std::string> SampleCarFiles()
{
    std::vector<std::string> files;
    for (const zvtools::SSampleCar& car : zvtools::SampleCars())
        files.push_back(car.File);
    return files;
}

class RaceAutopilotOval : public RaceAutopilotTest, public ::testing::WithParamInterface<std::string>
{
};

// Every sample car, driven by the autopilot, laps the driving tests' walled
// oval twice, clear of its walls, never stuck, at racing speed.
TEST_P(RaceAutopilotOval, LapsTheWalledOvalClearOfItsWalls)
{
    const std::vector<std::array<float, 2>> centre = zvtools::TestOvalCentreLine();
    const std::vector<uint8_t> bytes =
        zvtools::WriteTrackFile(zvtools::BuildWalledCircuit(centre, zvtools::TEST_OVAL_WALL_OFFSET));
    Folder.Write("Tracks/Oval.trk", bytes);
    {
        zvtest::ScopedChdir into(Folder.Path());
        ASSERT_TRUE(LoadTrackFile("Tracks\\Oval.trk", Race->Level));
    }
    BuildLevelCollision(Race->Level);
    ASSERT_GT(Race->Level.WallBodies.GetCount(), 0u);
    MakePlayerCar(GetParam(), centre[0][0], centre[0][1], 0.0f);
    const SRun run = Drive(2.0f, 240.0f, centre);
    RecordProperty("two_laps_s", std::to_string(run.Seconds));
    RecordProperty("farthest_off_line_m", std::to_string(run.WorstOffset));
    EXPECT_GE(run.Laps, 2.0f) << run.Seconds << " s";
    // The car's half width short of the walls.
    EXPECT_LT(run.WorstOffset, zvtools::TEST_OVAL_WALL_OFFSET - 1.5f);
    EXPECT_GT(run.TopKmh, 100.0f);
    EXPECT_FALSE(run.Reversed);
    EXPECT_TRUE(run.SampledAsDriven);
}

INSTANTIATE_TEST_SUITE_P(SampleCars, RaceAutopilotOval, ::testing::ValuesIn(SampleCarFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// On each sample track as a race loads it (track file, walls and zones in
// the race world, the racing-line analysis), the starter car laps it twice
// from the first grid slot on the road (7 m either side of the centre line;
// the walls stand at 9 m).
class RaceAutopilotTrack : public RaceAutopilotTest, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(RaceAutopilotTrack, LapsTheSampleTrackFromTheGrid)
{
    ASSERT_TRUE(LoadTrackFile(("Tracks\\" + GetParam() + ".trk").c_str(), Race->Level));
    BuildLevelCollision(Race->Level);
    ASSERT_GT(Race->Level.RacingLineLength, 0.0f);
    std::vector<std::array<float, 2>> centre;
    std::string error;
    ASSERT_TRUE(zvtools::ReadCentreLine(
        (zvtest::SourceDir() / "tools/tracks" / (GetParam() + ".centre.txt")).string(), centre, error))
        << error;
    const SGridSlot& slot = Race->Level.GridSlots[0];
    MakePlayerCar(zvtools::SampleCars().front().File, slot.X, slot.Z, slot.Heading);
    const SRun run = Drive(2.0f, 400.0f, centre);
    RecordProperty("two_laps_s", std::to_string(run.Seconds));
    RecordProperty("farthest_off_line_m", std::to_string(run.WorstOffset));
    EXPECT_GE(run.Laps, 2.0f) << run.Seconds << " s";
    EXPECT_LT(run.WorstOffset, zvtools::SAMPLE_ROAD_HALF_WIDTH);
    EXPECT_FALSE(run.Reversed);
    EXPECT_TRUE(run.SampledAsDriven);
}

INSTANTIATE_TEST_SUITE_P(SampleTracks, RaceAutopilotTrack, ::testing::ValuesIn(zvtools::SampleTracks()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
