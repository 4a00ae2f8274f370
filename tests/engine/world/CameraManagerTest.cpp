/*
 * Checks the camera's smoothing helpers and the manager built on them. Smooth moves the manager's
 * position and angles toward their targets, and Apply then copies them to the attached view and
 * updates the velocity from the movement since the last Apply. Attach comes first, as it resets
 * targets, factors and velocity.
 */
#include "engine/world/CameraManager.h"

#include "engine/kernel/HashName.h"
#include "engine/render/RenderView.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELMOR;

TEST(CameraHelpers, AnglesWrapTheShortWayAndValuesApproachFrameRateIndependently)
{
    EXPECT_NEAR(WrapAngleDifference(3.0f, -3.0f), 6.0f - 6.2831855f, 1e-5f);
    EXPECT_NEAR(WrapAngleDifference(3.0f, -3.0f), -0.2832f, 1e-4f);
    EXPECT_NEAR(WrapAngleDifference(-3.0f, 3.0f), 0.2832f, 1e-4f);
    EXPECT_NEAR(WrapAngleDifference(0.5f, 0.25f), 0.25f, 1e-6f);
    // Several turns apart: the remainder, folded when it passes pi.
    EXPECT_NEAR(WrapAngleDifference(20.0f, 0.0f), 20.0f - 3 * 6.2831855f, 1e-4f);
    // The remainder after three turns is 3.15, just above pi, so a fourth turn comes off and the
    // result is about -3.13.
    EXPECT_NEAR(WrapAngleDifference(22.0f, 0.0f), 22.0f - 4 * 6.2831855f, 1e-4f);

    // K is the share of the way covered in one unit of time, so 1 - K to the power of Time
    // remains: K 0.5 over 2 leaves a quarter of 10, giving 7.5. K of 1 or more lands on B without
    // overshooting, and 0 stays at A.
    const struct
    {
        float A, B, Time, K, Result;
    } cases[] = {
        {0, 10, 1, 0.8f, 8.0f}, {0, 10, 1, 2.0f, 10.0f}, {0, 10, 1, 1.0f, 10.0f},
        {0, 10, 5, 0.0f, 0.0f}, {0, 10, 2, 0.5f, 7.5f},  {4, 4, 1, 0.8f, 4.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SmoothApproach(c.A, c.B, c.Time, c.K), c.Result, 1e-5f) << c.K;
    // Two half-steps cover what one whole step covers.
    const float half = SmoothApproach(SmoothApproach(0, 10, 0.5f, 0.8f), 10, 0.5f, 0.8f);
    // Each half-step leaves the square root of 0.2, about 0.447, of the distance; two leave 0.2,
    // the same as one whole step.
    EXPECT_NEAR(half, 8.0f, 1e-4f);

    // From 3 toward -3 the angle grows through pi rather than falling through 0.
    const float a = SmoothApproachAngle(3.0f, -3.0f, 1.0f, 0.5f);
    EXPECT_GT(a, 3.0f);
    EXPECT_NEAR(a, 3.0f + 0.5f * 0.2831853f, 1e-4f);
}

TEST(CameraManager, AttachesToTheViewAndResetsEverything)
{
    CCameraManager manager;
    EXPECT_EQ(manager.GetTypeId(), HashName("CCameraManager"));
    // Set before Attach so that the checks below can tell a reset from untouched defaults.
    manager.TargetPosition[0] = 9.0f;
    manager.Velocity[2] = 3.0f;
    manager.PositionFactor = 0.1f;
    manager.FieldOfViewDegrees = 80.0f;
    CRenderView view;
    view.CameraMode = CAMERA_MODE_LOOK_AT;
    manager.Attach(&view);
    EXPECT_EQ(manager.View, &view);
    EXPECT_EQ(view.CameraMode, CAMERA_MODE_ANGLES);
    EXPECT_EQ(manager.TargetPosition[0], 0.0f);
    EXPECT_EQ(manager.Velocity[2], 0.0f);
    EXPECT_FLOAT_EQ(manager.PositionFactor, 0.8f);
    EXPECT_FLOAT_EQ(manager.HeightFactor, 0.999f);
    EXPECT_FLOAT_EQ(manager.AngleFactor, 0.9f);
    EXPECT_FLOAT_EQ(manager.FieldOfViewDegrees, 37.0f);
    EXPECT_EQ(GetCameraManager(), GetCameraManager());
}

TEST(CameraManager, SmoothsTowardTheTargetsAndAppliesToTheView)
{
    CCameraManager manager;
    CRenderView view;
    manager.Attach(&view);
    manager.TargetPosition[0] = 10.0f;
    manager.TargetPosition[1] = 10.0f;
    manager.TargetPosition[2] = -10.0f;
    manager.TargetPosition[3] = 5.0f;
    manager.TargetAngles[1] = 1.0f;
    manager.Smooth(1.0f);
    EXPECT_NEAR(manager.Position[0], 8.0f, 1e-5f);
    EXPECT_NEAR(manager.Position[2], -8.0f, 1e-5f);
    // Height has its own factor, 0.999, and so gets closer to its target of 10 than x does with
    // 0.8.
    EXPECT_NEAR(manager.Position[1], 9.99f, 1e-4f);
    // The fourth component is not smoothed: its target of 5 has no effect.
    EXPECT_EQ(manager.Position[3], 0.0f);
    EXPECT_NEAR(manager.Angles[1], 0.9f, 1e-5f);

    manager.Apply();
    EXPECT_NEAR(view.FieldOfView, 37.0f * 0.017453292f, 1e-6f);
    EXPECT_EQ(view.Position[0], manager.Position[0]);
    EXPECT_EQ(view.Position[1], manager.Position[1]);
    EXPECT_EQ(view.Angles[1], manager.Angles[1]);
    EXPECT_EQ(manager.PreviousPosition[0], manager.Position[0]);
}

TEST(CameraManager, VelocityStepsAsIfASixtiethPassedAndSettlesWhenHeld)
{
    CCameraManager manager;
    CRenderView view;
    manager.Attach(&view);
    manager.Position[0] = 1.0f; // a jump of one unit in one frame
    manager.Apply();
    // One unit in a sixtieth of a second is a speed of 60, of which a single Apply takes in the
    // share c, about 0.01515, giving 0.909. With the position held, each further Apply leaves 0.4
    // to the power of 1/60 of the velocity, so it dies away.
    const float c = 1.0f - std::pow(0.4f, 1.0f / 60.0f);
    EXPECT_NEAR(manager.Velocity[0], c * 60.0f, 1e-4f);
    EXPECT_NEAR(manager.Velocity[0], 0.909f, 0.001f);
    for (int i = 0; i < 2000; ++i)
        manager.Apply();
    EXPECT_LT(std::fabs(manager.Velocity[0]), 1e-3f);
}

TEST(CameraManager, ApplyWithoutAViewDoesNothing)
{
    CCameraManager manager;
    manager.Position[0] = 5.0f;
    // Without a view even the previous position stays at 0, although the position is 5.
    manager.Apply();
    EXPECT_EQ(manager.Velocity[0], 0.0f);
    EXPECT_EQ(manager.PreviousPosition[0], 0.0f);
    manager.Attach(nullptr);
    manager.Smooth(0.1f);
    manager.Apply();
    EXPECT_EQ(manager.View, nullptr);
}
