#pragma once
// A race as the camera, the bend signs and the banner see it: the kernel
// owning the game data and the race, a camera path built by hand, cars with
// bodies in the race's world, and the camera manager over a view of its own.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <utility>
#include <vector>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/Spline.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "game/data/GameData.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"
#include "support/CubicPath.h"
#include "support/KernelRace.h"

namespace zvtest
{

constexpr float RACE_STEP = 1.0f / 120.0f;

// A path of straight cubic pieces through (x, z) knots; every knot's record
// carries the orientation and the distance scale given.
inline SLevelSpline* MakeCameraPath(const std::vector<std::pair<float, float>>& knots,
                                    const float orientation[4], float scale)
{
    SLevelSpline* path = MakeStraightCubicPath(knots);
    const uint32_t count = GetSplinePointCount(path->Spline);
    for (uint32_t i = 0; i < count; ++i)
    {
        for (int c = 0; c < 4; ++c)
            path->Records[i].Orientation[c] = orientation[c];
        path->Records[i].ValueA = scale;
    }
    return path;
}

// A straight racing line of n samples along +z, one a metre, the walls at
// -5 and 7 across +x (so the signs stand at x = 1).
inline void MakeStraightRacingLine(CLevel& level, int32_t n)
{
    level.RacingLineLength = float(n);
    level.RacingLineSamples = new SRacingLineSample[size_t(n)]{};
    for (int32_t i = 0; i < n; ++i)
    {
        SRacingLineSample& s = level.RacingLineSamples[i];
        s.Position[2] = float(i);
        s.Side[0] = 1.0f;
        s.LeftWall = -5.0f;
        s.RightWall = 7.0f;
    }
}

class RacePresentation : public ::testing::Test
{
protected:
    // Looking straight down: a quarter turn about x.
    static constexpr float DOWN[4] = {0.70710678f, 0.0f, 0.0f, 0.70710678f};

    void SetUp() override
    {
        GetKernel()->FixedStep = RACE_STEP;
        ASSERT_NO_FATAL_FAILURE(RegisterDataAndRace(Data, Race));
        Race->GameData = Data;
        SetDefaultProfileBlock(Data->Profile.block, 0);
        Data->Session.RaceType = RACE_STANDARD;
        Race->CreatePhysicsWorld();
        Race->Level.TrackDiagonal = 1000.0f;
        Race->Level.LimitCameraHigh = 50000.0f;
        Race->Level.ClosedLoop = 0; // the paths here are open
        Race->Level.ForceCameraAngle = -1.0f;
        Camera = VELMOR::GetCameraManager();
        Camera->Attach(&View);
    }
    void TearDown() override
    {
        Camera->Attach(nullptr);
        FreeLevelSpline(Path);
        Path = nullptr;
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
    }

    // The camera manager's view `height` above (0, z) looking straight down
    // on a 1280 by 720 screen.
    void LookDownFrom(float height, float z)
    {
        View.Camera.ViewportWidth = 1280.0f;
        View.Camera.ViewportHeight = 720.0f;
        View.Camera.Aspect = 1280.0f / 720.0f;
        View.Camera.NearPlane = 3.0f;
        View.Camera.FarPlane = 5000.0f;
        View.FieldOfView = 1.5f;
        View.Position[0] = 0.0f;
        View.Position[1] = height;
        View.Position[2] = z;
        View.Angles[0] = 1.5707963f;
        VELMOR::UpdateViewCamera(View);
    }

    // A straight path along heading `heading` (0 is +z) from the origin.
    void MakeStraightPath(float length, float heading = 0.0f, float knotSpacing = 100.0f)
    {
        std::vector<std::pair<float, float>> knots;
        for (float s = 0.0f; s <= length + 0.01f; s += knotSpacing)
            knots.push_back({s * std::sin(heading), s * std::cos(heading)});
        FreeLevelSpline(Path);
        Path = MakeCameraPath(knots, DOWN, 100.0f);
    }

    // n cars standing at the origin; the viewed car is the first.
    void MakeCars(int32_t n)
    {
        delete[] Race->Vehicles;
        Race->Vehicles = new CVehicle[size_t(n)];
        Race->CarCount = n;
        Race->Level.FilledGridSlotCount = n;
        Race->ViewedCar = 0;
        Race->PlayerIndex = 0;
        for (int32_t i = 0; i < n; ++i)
        {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            Race->Vehicles[i].Body = Race->PhysicsWorld->CreateBody(&def);
            Race->Vehicles[i].GridIndex = i;
            Race->Vehicles[i].DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER;
        }
    }
    CVehicle& Car(int32_t i = 0) { return Race->Vehicles[i]; }
    void PlaceCar(float x, float z, float angle = 0.0f) { Car().Body->SetTransform(b2Vec2(x, z), angle); }

    // The key index of the segment that holds d.
    int32_t KeyIndex(float d) const
    {
        const uint32_t segments = GetSplineSegmentCount(Path->Spline);
        uint32_t k = 0;
        while (k + 1 < segments && Path->Spline.LengthTable[k + 1] <= d)
            ++k;
        return int32_t(3 * k);
    }
    // One frame of the race camera with the scene update's ordinary arguments.
    void Frame(float d, float viewDistance = 70.0f, int32_t shake = 0)
    {
        Race->UpdateRaceCamera(Path, d, KeyIndex(d), viewDistance, shake);
    }

    CGameData* Data = nullptr;
    CGameControl* Race = nullptr;
    SLevelSpline* Path = nullptr;
    VELMOR::CRenderView View;
    VELMOR::CCameraManager* Camera = nullptr;
};

} // namespace zvtest
