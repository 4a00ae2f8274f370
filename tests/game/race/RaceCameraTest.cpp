// The race camera on a hand-built path: the three behaviours, the wide
// pitch, pause, the reset's first frame, the intro descent, the credits
// orbit, the yaw after the finish, the listener and the path faults.
#include "RacePresentationFixture.h"
#include "engine/kernel/SoundManager.h"
#include "support/AllocationCounter.h"

#include <cmath>

namespace
{

// Angles are in radians. A pitch of pi/2 looks straight down, so the normal pitch (77.4 degrees)
// leans a little towards the horizon and the wide one (73.8 degrees) leans 3.6 degrees further.
constexpr float PI = 3.14159265f;
constexpr float PITCH_WIDE = 1.288053f;
constexpr float PITCH_NORMAL = 1.3508849f;

// Every test starts on a straight path of 1000 m with two cars. Tests that never call Rotating()
// run the fixed camera. A test that needs another heading builds the path again before its first
// Frame().
class RaceCamera : public zvtest::RacePresentation
{
protected:
    void SetUp() override
    {
        RacePresentation::SetUp();
        MakeStraightPath(1000.0f);
        MakeCars(2);
    }
    void Rotating() { Data->Profile.block.cameraOption = 1; }
    // The physics world is flat: a body's y is the world's z, so p.y is compared with Position[2]
    // and height is left out.
    float GroundDistanceToCar() const
    {
        const b2Vec2 p = Race->Vehicles[0].Body->GetPosition();
        return std::hypot(Camera->Position[0] - p.x, Camera->Position[2] - p.y);
    }
};

// A frozen camera must ignore everything that changes at once here: path distance, race clock and
// a reset request. The comparison is exact, so even a trace of shake would fail it.
TEST_F(RaceCamera, PauseFreezesTheCameraExceptBeforeTheStart)
{
    Rotating();
    Frame(100.0f);
    const float before[3] = {Camera->Position[0], Camera->Position[1], Camera->Position[2]};
    Race->Paused = 1;
    Race->ElapsedRaceTime = 3.0f;
    Race->RaceClock = 10.0f;
    Race->CameraResetRequest = 1;
    Frame(500.0f);
    EXPECT_EQ(Camera->Position[0], before[0]);
    EXPECT_EQ(Camera->Position[1], before[1]);
    EXPECT_EQ(Camera->Position[2], before[2]);
    // The request has to survive the pause. It is still pending when the second half runs, and
    // only that frame clears it.
    EXPECT_EQ(Race->CameraResetRequest, 1) << "nothing ran";

    Race->ElapsedRaceTime = 0.0f; // paused before the start: it keeps moving
    Frame(500.0f);
    EXPECT_NEAR(Camera->Position[2], 500.0f, 5.0f);
    EXPECT_EQ(Race->CameraResetRequest, 0);
}

// Path heading h gives the look-ahead (20 sin h, 20 cos h). Here that is (20, 0) facing forwards
// and (-20, 0) facing backwards.
TEST_F(RaceCamera, ACarFacingBackwardsTurnsTheRotatingCameraAndTheLookAheadByPi)
{
    MakeStraightPath(1000.0f, PI / 2); // heading pi/2: along +x
    struct Case
    {
        bool Rotating;
        uint8_t Backwards;
    };
    for (const Case c : {Case{true, 0}, Case{true, 1}, Case{false, 0}, Case{false, 1}})
    {
        SCOPED_TRACE(testing::Message() << c.Rotating << " " << int(c.Backwards));
        Data->Profile.block.cameraOption = c.Rotating;
        Car().FacingBackwards = c.Backwards;
        // The snap value makes the yaw reach its heading in a single frame, so no case starts from
        // the yaw the previous one left behind.
        Race->CameraYaw = RACE_CAMERA_SNAP;
        Frame(200.0f);
        const float h = PI / 2 + (c.Backwards ? PI : 0.0f);
        // Compared as a wrapped difference because 3 pi/2 and -pi/2 are the same direction.
        EXPECT_NEAR(VELMOR::WrapAngleDifference(Race->CameraYaw, h), 0.0f, 1e-4f);
        if (c.Rotating)
        {
            EXPECT_NEAR(VELMOR::WrapAngleDifference(Camera->Angles[1], h), 0.0f, 1e-4f);
        }
        else
        {
            EXPECT_NEAR(Race->LookAheadOffset[0], 20.0f * std::sin(h), 1e-3f);
            EXPECT_NEAR(Race->LookAheadOffset[1], 20.0f * std::cos(h), 1e-3f);
        }
    }
}

// The first case meets every condition, with the diagonal exactly on the inclusive bound of 700.
// Each later case breaks one condition; those not about size use 1000 m, so the diagonal cannot be
// what refuses the wide pitch.
TEST_F(RaceCamera, TheWidePitchNeedsAllFiveConditions)
{
    Rotating();
    struct Case
    {
        const char* Name;
        uint8_t Extended, Replay;
        int32_t Type;
        float Diagonal;
        uint8_t NoWide;
        bool Wide;
    };
    const Case cases[] = {
        {"all five", 1, 0, RACE_STANDARD, 700.0f, 0, true},
        {"option off", 0, 0, RACE_STANDARD, 1000.0f, 0, false},
        {"replay", 1, 1, RACE_STANDARD, 1000.0f, 0, false},
        {"helicopter", 1, 0, RACE_HELICOPTER, 1000.0f, 0, false},
        {"699 m", 1, 0, RACE_STANDARD, 699.0f, 0, false},
        {"modifier", 1, 0, RACE_STANDARD, 1000.0f, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        Data->Profile.block.extendedView = c.Extended;
        Race->ReplayPlayback = c.Replay;
        Data->Session.RaceType = c.Type;
        Race->Level.TrackDiagonal = c.Diagonal;
        Race->NoWideCamera = c.NoWide;
        Frame(100.0f);
        if (c.Wide)
            EXPECT_FLOAT_EQ(Camera->Angles[0], PITCH_WIDE);
        else
            EXPECT_NE(Camera->Angles[0], PITCH_WIDE);
        // A replay and a helicopter race are only required not to use the wide pitch. The other
        // refusals must fall back to exactly the normal one.
        if (!c.Replay && c.Type == RACE_STANDARD && !c.Wide)
            EXPECT_FLOAT_EQ(Camera->Angles[0], PITCH_NORMAL);
    }
}

// The normal view reaches 20 whatever the speed. In the wide view a speed of 60 adds 3, but 300
// adds 10 and not 15, so the gain does not keep growing in proportion.
TEST_F(RaceCamera, TheWideViewReachesFurtherAheadWithSpeed)
{
    struct Case
    {
        uint8_t Extended;
        float Speed, Reach;
    };
    for (const Case c : {Case{0, 300.0f, 20.0f}, Case{1, 60.0f, 23.0f}, Case{1, 300.0f, 30.0f}})
    {
        Data->Profile.block.extendedView = c.Extended;
        Car().Speed = c.Speed;
        Race->CameraYaw = RACE_CAMERA_SNAP;
        Frame(100.0f);
        // Only the length of the offset is checked here; its direction is covered by the test of a
        // car facing backwards.
        EXPECT_NEAR(std::hypot(Race->LookAheadOffset[0], Race->LookAheadOffset[1]), c.Reach, 1e-3f)
            << c.Speed;
    }
}

// This camera looks straight down and turns only by its third angle, the start angle less pi/4:
// 1.0 - 0.785 = 0.215. It must not follow the body's own angle, or the picture would spin with the
// car.
TEST_F(RaceCamera, TheFixedCameraKeepsTheStartAngleLessAQuarterTurnOrTheForcedAngle)
{
    Car().StartAngle = 1.0f;
    for (float d : {100.0f, 400.0f, 800.0f})
    {
        PlaceCar(0.0f, d, 2.5f); // the body turning changes nothing
        Frame(d);
        EXPECT_FLOAT_EQ(Camera->Angles[0], PI / 2);
        EXPECT_FLOAT_EQ(Camera->Angles[1], 0.0f);
        EXPECT_FLOAT_EQ(Camera->Angles[2], 1.0f - PI / 4);
        EXPECT_FLOAT_EQ(Camera->TargetAngles[2], 1.0f - PI / 4);
    }
    Car().StartAngle = -0.5f; // a respawn places the car anew
    Frame(800.0f);
    EXPECT_FLOAT_EQ(Camera->Angles[2], -0.5f - PI / 4);
    // A forced angle replaces the whole result and is used as given, without taking off pi/4.
    Race->Level.ForceCameraAngle = 0.3f;
    Frame(800.0f);
    EXPECT_FLOAT_EQ(Camera->Angles[2], 0.3f);
}

// The extra height lasts one frame: 70 + 25 = 95, then 70 again.
TEST_F(RaceCamera, TheFirstFrameAfterAResetStands25HigherAndIsDrawnAtOnce)
{
    Race->CameraResetRequest = 1;
    // Cleared first, so that the 1 found below can only come from the frame itself.
    View.Camera.DrawWhenFaded = 0;
    Frame(100.0f);
    EXPECT_FLOAT_EQ(Camera->Position[1], 95.0f);
    EXPECT_FLOAT_EQ(View.Position[1], 95.0f) << "applied to the view";
    EXPECT_EQ(View.Camera.DrawWhenFaded, 1) << "drawn at once";
    EXPECT_EQ(Race->CameraResetRequest, 0);
    Frame(100.0f);
    EXPECT_FLOAT_EQ(Camera->Position[1], 70.0f);
    EXPECT_FLOAT_EQ(Camera->TargetPosition[1], 70.0f);
}

// Height starts at the track's size to the power 1.05, so 1000 m gives about 1412.5, and ends at
// the distance passed to Frame(). The pitch goes from straight down to the normal one over the
// same descent.
TEST_F(RaceCamera, TheIntroShowsTheWholeTrackFromAboveItsCentreThenComesDown)
{
    Rotating();
    Race->IntroBannerShown = 1;
    Race->Level.TrackCentre[0] = 300.0f;
    Race->Level.TrackCentre[1] = 400.0f;
    Race->CameraDistance = 150.0f;
    Race->CameraResetRequest = 1;
    const float high = std::pow(1000.0f, 1.05f);
    EXPECT_NEAR(high, 1412.5f, 0.1f);
    // This frame uses up the reset request, so any height a reset adds is gone before the loop
    // compares heights.
    Frame(100.0f, 150.0f);
    EXPECT_FLOAT_EQ(Race->IntroCameraHeight, 280.0f);
    for (float b : {0.0f, 1.0f, 3.49f})
    {
        Race->IntroBannerTimer = b;
        Frame(100.0f, 150.0f);
        EXPECT_FLOAT_EQ(Camera->Position[0], 300.0f) << b;
        EXPECT_NEAR(Camera->Position[1], high, 0.01f) << b;
        EXPECT_FLOAT_EQ(Camera->Position[2], 400.0f) << b;
        EXPECT_FLOAT_EQ(Camera->Angles[0], PI / 2) << b;
    }
    // The descent runs from 3.5 s to 5.0 s, so 4.25 s is (4.25 - 3.5) / 1.5 = 0.5 of it. Easing
    // gives 1 - 0.5^3 = 0.875 of the way, a height of 1412.5 - 0.875 x 1262.5, about 307.8.
    Race->IntroBannerTimer = 4.25f; // half way: 1 - 0.5^3 of the way down
    Frame(100.0f, 150.0f);
    EXPECT_NEAR(Camera->Position[1], high + 0.875f * (150.0f - high), 0.05f);
    Race->IntroBannerTimer = 5.0f;
    Frame(100.0f, 150.0f);
    EXPECT_FLOAT_EQ(Camera->Position[1], 150.0f);
    EXPECT_NEAR(Camera->Angles[0], PITCH_NORMAL, 1e-6f);
}

// In orbit the camera stands 45 ahead of the car along its travel and 50 up, facing back at it.
// From the car at (100, 200) heading along +z that is x 100, z 245 and yaw pi.
TEST_F(RaceCamera, TheCreditsCameraOrbitsTheViewedCarFrom13_9sAndIsBackBy40s)
{
    Data->Session.RaceType = RACE_CREDITS;
    PlaceCar(100.0f, 200.0f);
    Car().Body->SetLinearVelocity(b2Vec2(0.0f, 10.0f)); // moving along +z: heading 0
    Race->CreditsHeading = 0.0f;
    struct Case
    {
        float Time;
        bool Orbit; // wholly in orbit
    };
    for (const Case c : {Case{13.9f, true}, Case{20.0f, true}, Case{24.99f, true}})
    {
        Race->ElapsedRaceTime = c.Time;
        Frame(200.0f);
        EXPECT_NEAR(Camera->Position[0], 100.0f, 1e-3f) << c.Time;
        EXPECT_FLOAT_EQ(Camera->Position[1], 50.0f) << c.Time;
        EXPECT_NEAR(Camera->Position[2], 245.0f, 1e-3f) << c.Time;
        EXPECT_NEAR(GroundDistanceToCar(), 45.0f, 1e-3f);
        // The slope down to the car is atan(50 / 45), about 0.84, so this pitch keeps it near the
        // middle of the view.
        EXPECT_FLOAT_EQ(Camera->Angles[0], 0.85f);
        EXPECT_NEAR(VELMOR::WrapAngleDifference(Camera->Angles[1], PI), 0.0f, 1e-5f);
    }
    // Before and after the orbit the path camera stands r above the path.
    for (float t : {13.8f, 40.0f})
    {
        Race->ElapsedRaceTime = t;
        Frame(200.0f);
        EXPECT_FLOAT_EQ(Camera->Position[1], 70.0f) << t;
    }
    // The way back lasts from 25 s to 40 s, with its middle at 32.5 s. The height is then midway
    // between the orbit's 50 and the path camera's 70.
    Race->ElapsedRaceTime = 32.5f; // half way back
    Frame(200.0f);
    EXPECT_NEAR(Camera->Position[1], 60.0f, 1e-3f);
}

// The yaw starts at 0 on a path heading pi/2, so a camera that still follows must turn within one
// frame. On an open track it has to stay at exactly 0.
TEST_F(RaceCamera, AfterTheFinishTheYawHoldsOnAnOpenTrackAndFollowsOnALoop)
{
    Rotating();
    MakeStraightPath(1000.0f, PI / 2);
    Race->PlayerFinished = 1;
    for (uint8_t loop : {0, 1})
    {
        Race->Level.ClosedLoop = loop;
        Race->CameraYaw = 0.0f;
        Frame(300.0f);
        if (loop)
            EXPECT_GT(Race->CameraYaw, 0.01f);
        else
            EXPECT_EQ(Race->CameraYaw, 0.0f);
    }
}

// The listener is tied to the car on the ground and to the camera only in height, with a level
// forward axis in both camera modes.
TEST_F(RaceCamera, TheListenerStandsFiveUnitsBehindTheViewedCarAtTheCameraHeight)
{
    PlaceCar(50.0f, 300.0f);
    CSoundManagerPC* sound = GetSoundManager();
    struct Case
    {
        bool Rotating;
        float Yaw;
    };
    for (const Case c : {Case{false, 0.0f}, Case{true, 0.0f}, Case{true, PI / 2}})
    {
        SCOPED_TRACE(c.Rotating);
        Data->Profile.block.cameraOption = c.Rotating;
        // The rotating camera takes its facing from the path, so each case needs a path laid along
        // its own yaw.
        MakeStraightPath(1000.0f, c.Yaw);
        Race->Level.ForceCameraAngle = 0.0f;
        Race->CameraYaw = RACE_CAMERA_SNAP;
        Frame(300.0f);
        // Distance alone would also accept a listener in front of the car. The last two checks
        // settle the side: going five units along the forward axis must land on the car, so facing
        // +x means standing at (45, 300).
        EXPECT_NEAR(std::hypot(sound->ListenerPosition.x - 50.0f, sound->ListenerPosition.z - 300.0f), 5.0f,
                    1e-3f);
        EXPECT_FLOAT_EQ(sound->ListenerPosition.y, Camera->Position[1]);
        EXPECT_NEAR(sound->ListenerForward.y, 0.0f, 1e-6f);
        EXPECT_NEAR(std::hypot(sound->ListenerForward.x, sound->ListenerForward.z), 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(sound->ListenerUp.y, 1.0f);
        // Five units back along the facing.
        EXPECT_NEAR(sound->ListenerPosition.x + 5.0f * sound->ListenerForward.x, 50.0f, 1e-3f);
        EXPECT_NEAR(sound->ListenerPosition.z + 5.0f * sound->ListenerForward.z, 300.0f, 1e-3f);
    }
}

// The height argument is 0 here, so the 100 can only come from the path's own scale. The tolerance
// of 30 leaves room for the shake.
TEST_F(RaceCamera, AHelicopterRaceRunsThePathCameraAtTheKnotsScale)
{
    Data->Session.RaceType = RACE_HELICOPTER;
    Frame(250.0f, 0.0f, 1);
    // The key looks straight down, so the camera stands the scale above the path.
    EXPECT_NEAR(Camera->Position[1], 100.0f, 30.0f) << "with the helicopter's shake";
    EXPECT_NEAR(std::fabs(Camera->Angles[0]), PI / 2, 1e-3f);
    CSoundManagerPC* sound = GetSoundManager();
    // Unlike the path camera's level listener, this one looks along the key's axis, which is
    // vertical here. The sign is left open, as for the pitch.
    EXPECT_NEAR(std::fabs(sound->ListenerForward.y), 1.0f, 1e-4f) << "the key's forward axis";
}

// Coincident knots, a record past the points and a path of no length.
TEST_F(RaceCamera, BadPathsGiveFiniteValuesOrLeaveTheCamera)
{
    // Knots 1 and 2 at one place: the segment between them has no length.
    FreeLevelSpline(Path);
    // The fixture's Path is replaced, so the old one is freed first. Distance 100 below falls
    // exactly on the doubled knot, where dividing by the segment's length would give a value that
    // is not finite.
    Path = zvtest::MakeCameraPath({{0, 0}, {0, 100}, {0, 100}, {0, 200}}, DOWN, 100.0f);
    Data->Session.RaceType = RACE_HELICOPTER;
    Race->UpdateRaceCamera(Path, 100.0f, 3, 0.0f, 1);
    for (float v : {Camera->Position[0], Camera->Position[1], Camera->Position[2], Camera->Angles[0]})
        EXPECT_TRUE(std::isfinite(v));

    // Five points (not 3 m + 1): record 3k + 3 of the second knot lies past the end.
    SLevelSpline* five = zvtest::MakeCameraPath({{0, 0}, {0, 100}, {0, 200}}, DOWN, 100.0f);
    delete[] five->Records;
    // For the second knot, k = 1, record 3k + 3 is number 6, while the last of five is number 4.
    five->Records = new SSplinePointRecord[5]{};
    five->Spline.Shape = MakeSplineShape(4, SPLINE_STEP_CUBIC, 5);
    // The length table belongs to the old shape, so it is freed and rebuilt after the shape
    // changes. The path's stored length is then taken from the new table.
    FreeSplineLengthTable(five->Spline);
    BuildSplineLengthTable(five->Spline);
    five->Length = GetSplineDistanceAtParam(five->Spline, -1.0f);
    Race->UpdateRaceCamera(five, 50.0f, 3, 0.0f, 1);
    EXPECT_TRUE(std::isfinite(Camera->Position[1]));
    FreeLevelSpline(five);

    // A racing line as the replay's path: its records carry no orientation.
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // An all-zero orientation has no length, so normalising it would divide by zero. The angles
    // and the listener's forward axis are checked as well because a bad orientation would spread
    // to them.
    SLevelSpline* line = zvtest::MakeCameraPath({{0, 0}, {0, 100}, {0, 200}}, none, 0.0f);
    Race->ReplayPlayback = 1;
    Race->UpdateRaceCamera(line, 150.0f, 3, 70.0f, 0);
    for (float v : {Camera->Position[0], Camera->Position[1], Camera->Position[2], Camera->Angles[0],
                    Camera->Angles[1], Camera->Angles[2], GetSoundManager()->ListenerForward.x})
        EXPECT_TRUE(std::isfinite(v));
    Race->ReplayPlayback = 0;
    FreeLevelSpline(line);

    // No length: the camera stays where it was.
    Data->Session.RaceType = RACE_STANDARD;
    // A good frame at 100 m fixes the position to hold. The later frames ask for 150 m, so a
    // camera that still moved would show it.
    Frame(100.0f);
    const float x = Camera->Position[0], y = Camera->Position[1], z = Camera->Position[2];
    for (float length : {0.0f, -1.0f})
    {
        Path->Length = length;
        Frame(150.0f);
        EXPECT_EQ(Camera->Position[0], x);
        EXPECT_EQ(Camera->Position[1], y);
        EXPECT_EQ(Camera->Position[2], z);
    }
}

// The car is at 900 m, far beyond the limit of 500. The same frame on a loop puts the camera past
// 900, which shows that the limit alone held it back.
TEST_F(RaceCamera, OnAnOpenTrackTheCameraStopsPastTheHighLimit)
{
    Race->Level.LimitCameraHigh = 500.0f;
    PlaceCar(0.0f, 900.0f);
    Frame(900.0f);
    // The limit plane at 520 m and a leash of 10 m; the shake at rest adds
    // at most 1.5 on the ground afterwards.
    EXPECT_LE(Camera->Position[2], 520.0f + 1.5f);
    // A shake of 1.5 on both ground axes adds up to 1.5 x 1.414 = 2.12, which the 2.2 allows for
    // on top of the leash.
    EXPECT_LE(std::hypot(Camera->Position[0], Camera->Position[2] - 520.0f), 10.0f + 2.2f);
    Race->Level.ClosedLoop = 1; // no limits on a loop
    Frame(900.0f);
    EXPECT_GT(Camera->Position[2], 900.0f);
}

TEST_F(RaceCamera, AFrameAllocatesNothing)
{
    for (uint8_t rotating : {0, 1})
    {
        Data->Profile.block.cameraOption = rotating;
        // One frame runs before counting starts, so anything set up on first use is not charged to
        // the steady frames.
        Frame(100.0f);
        zvtest::allocs::Start();
        for (int i = 0; i < 200; ++i)
        {
            Race->RaceClock = float(i) / 60.0f;
            // Frames 0, 50, 100 and 150 ask for a reset, so the reset's own work is counted too.
            Race->CameraResetRequest = i % 50 == 0;
            Frame(100.0f + float(i));
        }
        EXPECT_EQ(zvtest::allocs::Stop().Allocations, 0u);
    }
}

} // namespace
