#pragma once
// A driving race for tests and benchmarks: the test race with its
// zero-gravity world, a racing line made from points (straight cubic
// pieces) or a track file loaded with its walls, the cars stepped in grid order and the world stepped (8, 3)
// after them, the cars linked ahead and behind in track order, and a
// script that fills each car's control sample before its step.
#include "engine/kernel/Kernel.h"
#include "engine/kernel/Spline.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelSpline.h"
#include "game/level/RacingLine.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "support/CubicPath.h"
#include "support/NullDeviceEngine.h"
#include "support/TestCar.h"
#include "support/VehicleRaceStandIn.h"
#include "tools/TrackFileWriter.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvtest
{

constexpr float DRIVING_STEP = 1.0f / 120.0f;
constexpr float OPEN_CORRIDOR = 8.0f; // metres each side of the line

// The hand-built test car (TestCar.h) made ready for the car step: a
// dynamic 4 x 2 m box of its mass, 300 kg on each wheel, 1.3 m axles, a
// steering lock of 0.5 rad, its line position searched afresh.
inline void BuildSteppedTestCar(CVehicle& car, b2World* world, VELMOR::CSkidMarks* marks, int32_t grid)
{
    BuildTestCar(car, world, marks);
    car.GridIndex = grid;
    car.Body->SetType(b2_dynamicBody);
    b2PolygonShape box;
    box.SetAsBox(2.0f, 1.0f);
    car.Body->CreateFixture(&box, TEST_CAR_MASS / 8.0f);
    car.FrontAxleZ = car.RearAxleZ = 1.3f;
    car.Wheelbase = 2.6f;
    car.SteerAngleLimit = 0.5f;
    car.LineParameter = -1.0f;
    car.FirstStep = 1;
    for (SWheel* wheel : car.Wheels)
        wheel->MassOnWheel = 300.0f;
}

// A fresh kernel whose data and graphics paths are the current folder's
// (the sample content, for its car definitions), on the null device.
inline std::unique_ptr<NullDeviceEngine> StartSampleContentEngine()
{
    DeleteKernel();
    GetKernel()->SetPath("PATH_DATA", ".");
    GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
    return std::make_unique<NullDeviceEngine>();
}

// An oval of about 1.2 km: two 300 m straights along x at z = -95 and 95
// joined by half circles of radius 95 m (as 16 straight pieces each),
// driven anticlockwise from the lower straight.
inline std::vector<std::pair<float, float>> OvalLinePoints()
{
    std::vector<std::pair<float, float>> points;
    const float pi = 3.14159265f, r = 95.0f, half = 150.0f;
    for (int32_t i = 0; i <= 16; ++i)
    {
        const float a = -0.5f * pi + pi * float(i) / 16.0f;
        points.push_back({half + r * std::cos(a), r * std::sin(a)});
    }
    for (int32_t i = 0; i <= 16; ++i)
    {
        const float a = 0.5f * pi + pi * float(i) / 16.0f;
        points.push_back({-half + r * std::cos(a), r * std::sin(a)});
    }
    return points;
}

// Takes the line back from the level and frees it.
inline void FreeTestRacingLine(CLevel& level, SLevelSpline*& line)
{
    if (level.RacingLine == line)
        level.RacingLine = nullptr;
    FreeRacingLineSamples(level);
    level.RacingLineLength = 0.0f;
    FreeLevelSpline(line);
    line = nullptr;
}

// The level's racing line through (x, z) points, each piece a straight
// cubic; closed joins the last point back to the first. The samples get the
// corridor the racing-line analysis leaves on open ground. The caller owns
// the spline (FreeTestRacingLine); null when the level refused it.
inline SLevelSpline* MakeTestRacingLine(CLevel& level, const std::vector<std::pair<float, float>>& points,
                                        bool closed)
{
    SLevelSpline* line = MakeStraightPiecesSpline(points, closed);
    if (BuildRacingLine(level, line) != ERacingLineBuild::Built)
    {
        FreeTestRacingLine(level, line);
        return nullptr;
    }
    for (int32_t i = 0; i < int32_t(level.RacingLineLength); ++i)
    {
        level.RacingLineSamples[i].LeftLimit = -OPEN_CORRIDOR;
        level.RacingLineSamples[i].RightLimit = OPEN_CORRIDOR;
    }
    return line;
}

class DrivingHarness
{
public:
    // Sets the kernel's fixed step to the race's unless told to keep it.
    explicit DrivingHarness(bool raceStep = true)
    {
        if (raceStep)
            GetKernel()->FixedStep = DRIVING_STEP;
    }
    ~DrivingHarness()
    {
        Race.Cars.reset();
        FreeLine();
        if (TrackLoaded)
            UnloadLevel(Race.Level);
        // Registered for the track scripts, owned here.
        if (Registered)
            GetKernel()->Entities.RemoveValue(&Race);
    }
    DrivingHarness(const DrivingHarness&) = delete;
    DrivingHarness& operator=(const DrivingHarness&) = delete;

    // The racing line through (x, z) points (MakeTestRacingLine). False
    // when the level refused it (then the race has no racing line).
    bool SetLine(const std::vector<std::pair<float, float>>& points, bool closed)
    {
        FreeLine();
        Line = MakeTestRacingLine(Race.Level, points, closed);
        return Line != nullptr;
    }
    // A track file written by the test into the folder as
    // "Tracks/<name>.trk" and loaded as a race loads it: its racing line,
    // its walls in the race's world and the line's corridor measured
    // against them. False when the level refused it.
    bool LoadTrack(const zvtools::STrackFileDesc& track, const std::filesystem::path& folder,
                   const std::string& name = "Test")
    {
        const std::vector<uint8_t> bytes = zvtools::WriteTrackFile(track);
        std::filesystem::create_directories(folder / "Tracks");
        std::ofstream(folder / "Tracks" / (name + ".trk"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return LoadTrackFrom(folder, name);
    }
    // "Tracks/<name>.trk" of a data folder, loaded the same way.
    bool LoadTrackFrom(const std::filesystem::path& folder, const std::string& name)
    {
        FreeLine();
        // The track scripts define their object types in the race's level.
        if (!Registered && !GetKernel()->FindEntity(ENTITY_KEY_GAMECONTROL))
            Registered = GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, &Race);
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        TrackLoaded = true;
        const bool loaded = LoadTrackFile(("Tracks\\" + name + ".trk").c_str(), Race.Level);
        std::filesystem::current_path(previous);
        if (!loaded || !Race.Level.RacingLine)
            return false;
        BuildLevelCollision(Race.Level);
        return Race.Level.RacingLineAnalysed != 0;
    }
    // A full reset's fresh world, with the loaded track's walls built again.
    void NewWorld()
    {
        Race.NewWorld();
        if (TrackLoaded)
            BuildLevelCollision(Race.Level);
    }

    bool SetStraightLine(float length) { return SetLine({{0.0f, 0.0f}, {length, 0.0f}}, false); }
    const SLevelSpline* RacingLine() const { return Race.Level.RacingLine; }

    // Car ahead and behind by line distance, round the line.
    void LinkTrackOrder()
    {
        const int32_t n = Race.CarCount;
        std::vector<CVehicle*> order;
        for (int32_t i = 0; i < n; ++i)
            order.push_back(&Race.Cars[i]);
        std::stable_sort(order.begin(), order.end(),
                         [](const CVehicle* a, const CVehicle* b)
                         { return a->LineDistance > b->LineDistance; });
        for (int32_t i = 0; i < n; ++i)
        {
            order[size_t(i)]->CarAhead = order[size_t((i + n - 1) % n)];
            order[size_t(i)]->CarBehind = order[size_t((i + 1) % n)];
        }
    }

    // The race start's call for every car.
    void Place()
    {
        for (int32_t i = 0; i < Race.CarCount; ++i)
            Race.Cars[i].Simulate(RacingLine(), true);
    }

    // One fixed step of the race: samples, the cars, the world.
    void Step()
    {
        for (int32_t i = 0; i < Race.CarCount; ++i)
        {
            if (Script)
                Script(i, StepCount, Race.Samples[i]);
            Race.Samples[i].Time = Race.RaceClock;
            Race.Cars[i].Simulate(RacingLine(), false);
        }
        if (b2World* world = Race.GetPhysicsWorld())
            world->Step(GetKernel()->FixedStep, 8, 3);
        if (LinkEachStep)
            LinkTrackOrder();
        Race.StepParity = !Race.StepParity;
        Race.RaceClock += GetKernel()->FixedStep;
        ++StepCount;
    }
    void Run(float seconds)
    {
        const int32_t steps = int32_t(std::lround(seconds / GetKernel()->FixedStep));
        for (int32_t i = 0; i < steps; ++i)
            Step();
    }

    VehicleRaceStandIn Race;
    std::function<void(int32_t car, int32_t step, SControlSample& sample)> Script;
    bool LinkEachStep = false;
    int32_t StepCount = 0;

private:
    void FreeLine() { FreeTestRacingLine(Race.Level, Line); }

    SLevelSpline* Line = nullptr;
    bool TrackLoaded = false;
    bool Registered = false;
};

} // namespace zvtest
