// The scene update on a hand-built race: a straight 1000 m path along x
// as the racing line (a loop by its flag), one car, the null-device
// renderer's racing-line strip.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <vector>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/Spline.h"
#include "engine/render/Render.h"
#include "engine/render/Videos.h"
#include "engine/world/CameraManager.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/Vehicle.h"
#include "support/AllocationCounter.h"
#include "support/NullDeviceEngine.h"

namespace
{

// With four segments the knots lie 250 m apart, at 0, 250, 500, 750 and 1000 m. The key indices
// and helicopter speeds expected below follow from that spacing.
constexpr float L = 1000.0f;
constexpr uint32_t SEGMENTS = 4;
// All four bytes differ and are non-zero, so a check can tell an untouched segment from one whose
// alpha alone was changed.
constexpr uint32_t LINE_COLOUR = 0xFF112233;

// A straight cubic path from x = 0 to x = length, its handles at thirds,
// so that distance and x agree.
SLevelSpline* StraightPath(float length, uint32_t segments)
{
    // Neighbouring segments share their end knot, so four segments take 13 points: knots at
    // indices 0, 3, 6, 9 and 12, with two handles between each pair.
    const uint32_t points = 3 * segments + 1;
    auto* path = new SLevelSpline{};
    path->Spline.Shape = MakeSplineShape(4, SPLINE_STEP_CUBIC, points);
    // Zero-initialised, because the loop writes just the first of each point's four floats.
    path->Spline.Points = new float[4 * points]();
    for (uint32_t i = 0; i < points; ++i)
        path->Spline.Points[4 * i] = length * float(i) / float(points - 1);
    path->Records = new SSplinePointRecord[points]();
    BuildSplineLengthTable(path->Spline);
    path->Length = GetSplineDistanceAtParam(path->Spline, -1.0f);
    return path;
}

// The fixture builds by hand the little of a race that a scene update reads. No vehicle or physics
// step runs, so a test must set every car value it relies on.
class SceneUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Race.GameData = &Data;
        Data.Session.RaceType = RACE_STANDARD;
        Data.Session.CurrentRace = &Info;
        Race.RaceDefined = 1;
        // The physics world has to exist before the car's body is created in it further down.
        Race.CreatePhysicsWorld();
        Race.CarCount = 1;
        Race.Vehicles = new CVehicle[1];
        Race.ViewedCar = 0;
        Race.PlayerIndex = 0;
        Car().Race = &Race;
        Car().DrawLevel = 1;
        b2BodyDef def;
        def.type = b2_dynamicBody;
        Car().Body = Race.PhysicsWorld->CreateBody(&def);
        Race.Level.RacingLine = StraightPath(L, SEGMENTS);
        Race.Level.ClosedLoop = 1;
        Race.Level.TrackDiagonal = 1000.0f;
        SetSamples(1000);
    }
    // The paths were built by the fixture, so they are freed and nulled here before Race.Exit()
    // can meet them. The sample pointer is cleared too, since it points into a vector that the
    // fixture owns.
    void TearDown() override
    {
        for (SLevelSpline** path :
             {&Race.Level.RacingLine, &Race.Level.HelicopterCamera, &Race.Level.ReplayCamera})
        {
            FreeLevelSpline(*path);
            *path = nullptr;
        }
        Race.Level.RacingLineSamples = nullptr;
        Race.Exit();
        DeleteKernel();
    }
    CVehicle& Car() { return Race.Vehicles[0]; }
    // n samples of speed limit 20 m/s and the strip over them, every segment LINE_COLOUR.
    void SetSamples(int32_t n)
    {
        // One strip segment covers two samples, so segment i belongs to sample 2i, and 1000
        // samples give 501 segments. The pointer is taken after assign(), which may move the
        // storage. With n = 0 it is null and the length is 0.
        Samples.assign(size_t(n), SRacingLineSample{});
        for (SRacingLineSample& s : Samples)
            s.SpeedLimit = 20.0f;
        Race.Level.RacingLineSamples = n > 0 ? Samples.data() : nullptr;
        Race.Level.RacingLineLength = float(n);
        Render()->CreateRacingLine(uint32_t(n) / 2 + 1, nullptr, 0);
        for (int32_t i = 0; i < n / 2 + 1; ++i)
            Render()->SetRacingLineColor(i, LINE_COLOUR);
    }
    VELMOR::CRender* Render() { return Engine.Root->GetRootRenderer(); }
    // The car at distance x of the path, moving at speed along it.
    void Put(float x, float speed)
    {
        // Only the body moves. The car's ForwardSpeed and LineDistance are separate fields, and
        // tests that depend on them set them as well.
        Car().Body->SetTransform(b2Vec2(x, 0.0f), 0.0f);
        Car().Body->SetLinearVelocity(b2Vec2(speed, 0.0f));
    }
    // One fixed step. The camera distance is expected to ease by one of these per scene update,
    // the photo flash to lose two, and the helicopter to fly SubSteps of them.
    float Dt() const { return GetKernel()->FixedStep; }

    // Declared first, so the engine is constructed before the race and destroyed after it.
    zvtest::NullDeviceEngine Engine;
    CGameData Data;
    SRaceInfo Info{};
    CGameControl Race;
    std::vector<SRacingLineSample> Samples;
};

} // namespace

TEST_F(SceneUpdate, OnlyALoadedDefinedRaceUpdatesItsScene)
{
    for (int k = 0; k < 3; ++k)
    {
        // Each round sets one blocking condition and clears the other two, so a pass shows that
        // each is enough by itself.
        Race.Stopped = k == 0;
        Race.Busy = k == 1;
        Race.RaceDefined = k != 2;
        EXPECT_FALSE(Race.PostUpdate());
        EXPECT_EQ(Race.SceneCamera.Calls, 0u);
    }
    // The last round left RaceDefined at 0, so it must be set again before the update can go
    // through.
    Race.Stopped = Race.Busy = 0;
    Race.RaceDefined = 1;
    EXPECT_TRUE(Race.PostUpdate());
    EXPECT_EQ(Race.SceneCamera.Calls, 1u);
}

TEST_F(SceneUpdate, CrossingTheLineMovesTheProgressForwardBySmallStepsWithinTheLap)
{
    Put(0.95f * L, 50.0f);
    Race.UpdateScene(); // before the start: on the car
    EXPECT_NEAR(Race.CameraProgress, 950.0f, 0.05f);
    // From here on the progress is limited per frame. Before the start it was placed straight on
    // the car.
    Race.RaceRunning = 1;
    float before = Race.CameraProgress;
    for (float x : {980.0f, 995.0f, 20.0f, 40.0f, 60.0f})
    {
        SCOPED_TRACE(x);
        Put(x, 50.0f);
        Race.UpdateScene();
        float moved = Race.CameraProgress - before;
        // Going from 995 to 20 reads as about -975. Anything below minus half a lap is taken as a
        // crossing, and adding 1000 gives the true step of 25 m, within the limit of 1.1 x 50 =
        // 55.
        if (moved < -0.5f * L)
            moved += L; // across the line
        EXPECT_GE(moved, 0.0f);
        EXPECT_LE(moved, 1.1f * 50.0f + 1e-3f);
        EXPECT_GE(Race.CameraProgress, 0.0f);
        EXPECT_LT(Race.CameraProgress, L);
        before = Race.CameraProgress;
    }
    EXPECT_NEAR(Race.CarPathDistance, 60.0f, 0.05f);

    // A respawn jumps in one frame, whatever the step limit.
    Put(500.0f, 1.0f);
    // The jump from 60 to 500 is far over the 1.1 m that a speed of 1 would allow. The update
    // clears the flag, so the frames after it are limited again.
    Race.Respawned = 1;
    Race.UpdateScene();
    EXPECT_NEAR(Race.CameraProgress, 500.0f, 0.05f);
    EXPECT_EQ(Race.Respawned, 0);

    // At rest the step limit is 0: the progress holds.
    Put(700.0f, 0.0f);
    for (int i = 0; i < 10; ++i)
        Race.UpdateScene();
    EXPECT_NEAR(Race.CameraProgress, 500.0f, 0.05f);
}

TEST_F(SceneUpdate, TheCameraDistanceSettlesByTrackSizeModifierAndSpeed)
{
    struct Case
    {
        float Diagonal;
        bool NoWide;
        float Forward;
        float Want;
    };
    // The wanted distance is 70, plus a speed part on tracks with a diagonal of 800 or more unless
    // NoWide is set. The rows fit a third of the speed without its sign, at most 20: 30 gives 80,
    // 60 gives 90, and -120 still gives 90.
    const Case cases[] = {
        {799.0f, false, 90.0f, 70.0f}, {800.0f, true, 90.0f, 70.0f},  {800.0f, false, 0.0f, 70.0f},
        {800.0f, false, 30.0f, 80.0f}, {800.0f, false, 60.0f, 90.0f}, {2000.0f, false, -120.0f, 90.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Diagonal << " " << c.NoWide << " " << c.Forward);
        Race.Level.TrackDiagonal = c.Diagonal;
        Race.NoWideCamera = c.NoWide;
        Car().ForwardSpeed = c.Forward;
        Race.CameraDistance = 150.0f;
        Race.Paused = 0;
        // The gap starts at up to 80 and must shrink below 0.01. At a factor of about 0.0001 per
        // second that takes just under one second of simulated time.
        for (int i = 0; i < 1000; ++i)
            Race.UpdateScene();
        EXPECT_NEAR(Race.CameraDistance, c.Want, 0.01f);
        EXPECT_NEAR(Race.SceneCamera.Height, c.Want, 0.01f);

        // Paused it holds, unless the snap marker asks for the target at once.
        Race.Paused = 1;
        Race.CameraDistance = 120.0f;
        Race.UpdateScene();
        EXPECT_EQ(Race.CameraDistance, 120.0f);
        Race.CameraYaw = RACE_CAMERA_SNAP;
        Race.UpdateScene();
        EXPECT_NEAR(Race.CameraDistance, c.Want, 1e-4f);
        // The snap marker lives in the yaw field, so it is taken out before the next case, which
        // has to settle gradually.
        Race.CameraYaw = 0.0f;
    }
    // One step moves by (1 - 0.00010001659^dt) of the gap.
    Race.Paused = 0;
    // Below 800 the car's speed, still -120 from the last case, has no effect. The target is 70,
    // which makes the gap 150 - 70 = 80 in the check below.
    Race.Level.TrackDiagonal = 500.0f;
    Race.CameraDistance = 150.0f;
    Race.UpdateScene();
    EXPECT_NEAR(Race.CameraDistance, 150.0f - (1.0f - std::pow(0.00010001659f, Dt())) * 80.0f, 1e-3f);
    // The player's finish on an open track holds it.
    Race.Level.ClosedLoop = 0;
    Race.PlayerFinished = 1;
    Race.CameraDistance = 150.0f;
    Race.UpdateScene();
    EXPECT_EQ(Race.CameraDistance, 150.0f);
}

TEST_F(SceneUpdate, TheCameraCallTakesTheDistanceOnThePathAndItsKeyIndex)
{
    struct Case
    {
        float X;
        bool Closed;
        float D;
        int32_t Key;
    };
    // The key index is three times the segment: 260 / 250 lies in segment 1, so key 3. Close to
    // the end a loop wraps to 0, while an open track stops at 999.95, so the index stays at 9 and
    // does not reach the last knot, 12, which starts no segment.
    const Case cases[] = {
        {10.0f, true, 10.0f, 0},  {260.0f, true, 260.0f, 3},    {520.0f, true, 520.0f, 6},
        {999.97f, true, 0.0f, 0}, {999.97f, false, 999.95f, 9}, {760.0f, false, 760.0f, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.X << " closed " << c.Closed);
        Race.Level.ClosedLoop = c.Closed;
        Race.CameraSplineParam = -1.0f;
        // The race is not running here, so the camera goes straight to the car even at speed 0. In
        // a running race that speed would hold it where it was.
        Put(c.X, 0.0f);
        Race.UpdateScene();
        EXPECT_EQ(Race.SceneCamera.Path, Race.Level.RacingLine);
        EXPECT_NEAR(Race.SceneCamera.Distance, c.D, 0.02f);
        EXPECT_EQ(Race.SceneCamera.KeyIndex, c.Key);
        EXPECT_EQ(Race.SceneCamera.ShakeStyle, 0);
    }

    // In a replay the REPLAY_CAMERA path is followed when there is one.
    Race.ReplayPlayback = 1;
    // There is no replay path yet, so the racing line is still followed.
    Race.UpdateScene();
    EXPECT_EQ(Race.SceneCamera.Path, Race.Level.RacingLine);
    Race.Level.ReplayCamera = StraightPath(L, SEGMENTS);
    Race.UpdateScene();
    EXPECT_EQ(Race.SceneCamera.Path, Race.Level.ReplayCamera);
}

TEST_F(SceneUpdate, WithoutCarsTheCameraIsCalledWithZeroAndNoColoursAreWritten)
{
    Race.ViewedCar = -1;
    Race.CarCount = 0;
    const uint32_t calls = Race.SceneCamera.Calls;
    Race.UpdateScene();
    EXPECT_EQ(Race.SceneCamera.Calls, calls + 1);
    EXPECT_EQ(Race.SceneCamera.Path, Race.Level.RacingLine);
    EXPECT_EQ(Race.SceneCamera.Distance, 0.0f);
    EXPECT_EQ(Race.SceneCamera.KeyIndex, 0);
    EXPECT_EQ(Race.SceneCamera.Height, 0.0f);
    for (int32_t i = 0; i < 501; ++i)
        ASSERT_EQ(Render()->GetRacingLineColor(i), LINE_COLOUR) << i;
    // No path: no call.
    FreeLevelSpline(Race.Level.RacingLine);
    // Nulled at once, so that TearDown does not free the same path again.
    Race.Level.RacingLine = nullptr;
    Race.UpdateScene();
    // The recorded path is cleared even though the camera call is skipped.
    EXPECT_EQ(Race.SceneCamera.Path, nullptr);
    EXPECT_EQ(Race.SceneCamera.Calls, calls + 1);
}

TEST_F(SceneUpdate, TheRacingLineFadesBehindTheCarAndShowsTheSpeedAhead)
{
    Put(500.0f, 0.0f);
    // The base sample 500 belongs to segment 250. The offsets run from -100 to +98 in steps of
    // two, which are segments 200 to 299, so 199 and 300 must keep their colour.
    Car().LineDistance = 501.7f; // base 500
    Car().ForwardSpeed = 20.0f;  // ratio 1.0 on a 20 m/s sample
    // Sample 520 is segment 260, ahead of the car, and sample 470 is segment 235, behind it. Both
    // are written as plain 0, unlike the faded segments, which keep their colour bytes under alpha
    // 0.
    Samples[520].UnderRaised = 1;
    Samples[470].UnderRaised = 1;
    Race.UpdateScene();
    EXPECT_EQ(Render()->GetRacingLineColor(245), 0x20112233u); // o = -10: alpha 32, its colour kept
    EXPECT_EQ(Render()->GetRacingLineColor(249), 0x39112233u); // o = -2: (1 - 2/20) x 64 = 57
    EXPECT_EQ(Render()->GetRacingLineColor(240), 0x00112233u); // o = -20
    EXPECT_EQ(Render()->GetRacingLineColor(239), 0x00112233u); // o = -22
    EXPECT_EQ(Render()->GetRacingLineColor(235), 0u);          // under a raised part
    EXPECT_EQ(Render()->GetRacingLineColor(250), 0x407F7F00u); // o = 0, ratio 1.0
    EXPECT_EQ(Render()->GetRacingLineColor(260), 0u);          // under a raised part
    EXPECT_EQ(Render()->GetRacingLineColor(299), 0x407F7F00u); // o = +98
    EXPECT_EQ(Render()->GetRacingLineColor(300), LINE_COLOUR); // beyond: untouched
    EXPECT_EQ(Render()->GetRacingLineColor(199), LINE_COLOUR);

    // Slower is greener; dirt and gravel lower the limit.
    struct Case
    {
        float Forward;
        int32_t Dirt, Gravel;
        uint32_t Want;
    };
    // The colour runs from green at ratio 0.5 to red at 1.5, and the sign of the speed is dropped.
    // Dirt fits a limit of 0.7 x 20 = 14: 15 / 14 = 1.071, red 0.571 x 255 = 145 = 0x91. Gravel
    // fits 0.95 x 20 = 19: 14 / 19 = 0.737, red 60 = 0x3C. With both, the dirt limit alone
    // applies.
    const Case cases[] = {
        {10.0f, 0, 0, 0x4000FF00u}, {-30.0f, 0, 0, 0x40FF0000u}, {15.0f, 1, 0, 0x40916D00u},
        {14.0f, 0, 1, 0x403CC200u}, {15.0f, 1, 1, 0x40916D00u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.Forward << " dirt " << c.Dirt << " gravel " << c.Gravel);
        Car().ForwardSpeed = c.Forward;
        Car().DirtContacts = c.Dirt;
        Car().GravelContacts = c.Gravel;
        Race.UpdateScene();
        EXPECT_EQ(Render()->GetRacingLineColor(255), c.Want);
    }
}

TEST_F(SceneUpdate, ShortRacingLinesWrapByTheTrueRemainderAndNoneColoursNothing)
{
    // 30 samples: the offsets of +-100 pass the end more than once.
    for (float distance : {0.0f, 7.0f, 29.5f, -3.0f, 12345.0f})
    {
        SCOPED_TRACE(distance);
        // The strip is made anew each round, so no colour carries over. From base 0 the offset
        // -100 must land on sample 20, segment 10. Adding 30 once would leave -70, and C++'s %
        // alone gives -10, both outside the samples.
        SetSamples(30);
        Car().LineDistance = distance;
        Car().ForwardSpeed = 0.0f;
        Race.UpdateScene();
        // Every segment of the 30 samples is one of the 100 offsets' (ASan
        // watches the sample reads); the strip past them is untouched.
        for (int32_t i = 0; i < 15; ++i)
            EXPECT_NE(Render()->GetRacingLineColor(i), LINE_COLOUR) << i;
        // 30 samples fill segments 0 to 14. The strip has one more, which no sample pair maps to.
        EXPECT_EQ(Render()->GetRacingLineColor(15), LINE_COLOUR);
    }
    SetSamples(0);
    // A larger strip is created so that there is a segment to watch. The line length is now 0,
    // which cannot serve as a divisor for the wrap.
    Render()->CreateRacingLine(4, nullptr, 0);
    Render()->SetRacingLineColor(0, LINE_COLOUR);
    Race.UpdateScene();
    EXPECT_EQ(Render()->GetRacingLineColor(0), LINE_COLOUR);
}

TEST_F(SceneUpdate, TheHelicopterFliesItsPathAtTheSpeedsOfItsKnots)
{
    Data.Session.RaceType = RACE_HELICOPTER;
    SLevelSpline* path = StraightPath(L, SEGMENTS);
    for (uint32_t k = 0; k < SEGMENTS; ++k)
        path->Records[3 * k].WordA = uint32_t(int32_t(20 + 10 * k));
    // WordA is unsigned, so -5 is stored as 4294967291 and has to be read back as signed for the
    // helicopter to slow down in this segment.
    path->Records[3].WordA = uint32_t(-5); // signed
    Race.Level.HelicopterCamera = path;
    Race.HelicopterSpeedScale = 2.0f;
    Put(100.0f, 0.0f);
    Race.UpdateScene(); // before the start: on the car, shaking style 1, no height
    EXPECT_EQ(Race.SceneCamera.Path, path);
    EXPECT_NEAR(Race.SceneCamera.Distance, 100.0f, 0.05f);
    EXPECT_EQ(Race.SceneCamera.Height, 0.0f);
    EXPECT_EQ(Race.SceneCamera.ShakeStyle, 1);
    EXPECT_EQ(Race.HelicopterSpeed, 0.0f);

    Race.RaceRunning = 1;
    Put(600.0f, 0.0f); // the car no longer leads the camera
    // The loop below repeats the expected arithmetic in order: the speed eases first, then the
    // distance takes the new speed. The scale of 2 affects the distance and not HelicopterSpeed.
    // At no more than 40 m/s, the knot at 250 m is at least 3.75 s away from 100 m.
    const float frame = float(GetKernel()->SubSteps) * Dt();
    float speed = 0.0f, distance = Race.CarPathDistance;
    for (int i = 0; i < 50; ++i)
    {
        Race.UpdateScene();
        speed = VELMOR::SmoothApproach(speed, 20.0f, frame, 0.8f);
        distance += speed * frame * 2.0f;
    }
    EXPECT_NEAR(Race.HelicopterSpeed, speed, 1e-4f);
    EXPECT_NEAR(Race.CarPathDistance, distance, 1e-3f);
    EXPECT_EQ(Race.SceneCamera.KeyIndex, 0);

    // Into segment 1: its knot's speed is -5.
    Race.CarPathDistance = 300.0f;
    // 300 m is past the knot at 250, so the target becomes -5 and the speed drops below what the
    // loop reached.
    Race.UpdateScene();
    Race.UpdateScene();
    EXPECT_EQ(Race.SceneCamera.KeyIndex, 3);
    EXPECT_LT(Race.HelicopterSpeed, speed);
    // Paused: the helicopter hangs still.
    Race.Paused = 1;
    const float held = Race.CarPathDistance;
    Race.UpdateScene();
    EXPECT_EQ(Race.CarPathDistance, held);
}

TEST_F(SceneUpdate, ThePhotoFlashTimeRunsOutAndTheFramesAllocateNothing)
{
    Race.CrowdFlashTime = 0.05f;
    Race.UpdateScene();
    EXPECT_NEAR(Race.CrowdFlashTime, std::max(0.05f - 2.0f * Dt(), 0.0f), 1e-6f);
    // The time must end at exactly 0 and not run below it, however many updates follow.
    for (int i = 0; i < 20; ++i)
        Race.UpdateScene();
    EXPECT_EQ(Race.CrowdFlashTime, 0.0f);

    // A crowd that takes photos, and a running race across the line.
    VELMOR::CCrowdManager* crowd = VELMOR::GetCrowdManager(Engine.World);
    crowd->SpectatorCount = 50;
    Race.RaceRunning = 1;
    Race.ElapsedRaceTime = 1.0f;
    auto frames = [&]
    {
        for (int i = 0; i < 200; ++i)
        {
            // The car moves 1.5 m a frame and crosses the line at i = 67, where 1000.5 wraps to
            // 0.5. The flash is started again every 50 frames, so the counted frames include
            // photos as well as a crossing.
            const float x = std::fmod(900.0f + 1.5f * float(i), L);
            Put(x, 90.0f);
            Car().LineDistance = x;
            Car().ForwardSpeed = 90.0f;
            Race.CrowdFlashTime = i % 50 == 0 ? 0.5f : Race.CrowdFlashTime;
            Race.UpdateScene();
        }
    };
    // An uncounted first pass lets any buffers grow to their working size, so that the second pass
    // measures steady frames.
    frames();
    zvtest::allocs::Start();
    frames();
    // Counting stops before the checks, which keeps the test framework's own allocations out of
    // the result.
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u);
    crowd->SpectatorCount = 0;
}

TEST_F(SceneUpdate, TheMainViewFadesUnderTheBannerUntilTheIntroCameraIsDownElseUnderARespawnOrTheLoading)
{
    Race.IntroBannerShown = 1;
    Race.IntroCameraHeight = 280.0f;
    Race.IntroBannerTimer = 0.5f;
    // At height 150 the descent alone would give 0, so this shows that the timer decides during
    // the first second.
    EXPECT_EQ(Race.MainViewFade(150.0f), 1.0f); // the banner's first second
    Race.IntroBannerTimer = 1.0f;
    EXPECT_EQ(Race.MainViewFade(280.0f), 1.0f);
    // The fade is the share of the descent still to go, down to 150: (215 - 150) / (280 - 150) =
    // 0.5. Heights outside that range are held to 0 or 1.
    EXPECT_NEAR(Race.MainViewFade(215.0f), 0.5f, 1e-6f);
    EXPECT_EQ(Race.MainViewFade(150.0f), 0.0f);
    EXPECT_EQ(Race.MainViewFade(100.0f), 0.0f);
    EXPECT_EQ(Race.MainViewFade(400.0f), 1.0f);
    Race.IntroCameraHeight = 150.0f; // no descent: no division
    EXPECT_EQ(Race.MainViewFade(200.0f), 0.0f);

    Race.IntroBannerShown = 0;
    Race.LoadingPictureFade = 0.25f;
    EXPECT_EQ(Race.MainViewFade(0.0f), 0.25f);
    Race.LoadingPictureFade = 0.9f;
    VELMOR::SVideo movie{};
    movie.Alpha = 0.5f;
    Race.RaceMovie = &movie;
    // The loading fade and the movie's alpha add up, here 0.9 + 0.5, and the sum is held at 1.
    EXPECT_EQ(Race.MainViewFade(0.0f), 1.0f);
    Race.LoadingPictureFade = 0.0f;
    EXPECT_EQ(Race.MainViewFade(0.0f), 0.5f);
    // A respawn's fade goes before the loading and the movie.
    Race.RespawnPending = 1;
    Race.RespawnFade = 0.25f;
    // The respawn fade counts the other way: 1 - 0.25 = 0.75. The movie is still set, yet adds
    // nothing.
    EXPECT_EQ(Race.MainViewFade(0.0f), 0.75f);
    Race.RespawnFade = 1.0f;
    EXPECT_EQ(Race.MainViewFade(0.0f), 0.0f);
    Race.RespawnPending = 0;
    // The movie is a local of this test, so the race must let go of it before TearDown calls
    // Race.Exit().
    Race.RaceMovie = nullptr;
}
