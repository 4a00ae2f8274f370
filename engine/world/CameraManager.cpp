/*
 * Eases a camera towards its target position and angles and hands the result to a render view.
 * Smooth moves the stored values by a share that depends on the elapsed time, and Apply then
 * copies them into the view and updates the velocity, so Smooth has to run first for a frame to
 * show its movement.
 */
#include "engine/world/CameraManager.h"

#include "engine/render/RenderView.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace VELMOR
{
namespace
{
constexpr float TWO_PI = 6.2831855f;
constexpr float PI = 3.1415927f;
constexpr float APPLY_STEP = 1.0f / 60.0f;

// The fraction of the distance covered in time with factor k.
float Approach(float time, float k)
{
    // With k = 0.8, one second covers 0.8 of the way and half a second 0.553; two half steps leave
    // 0.447 x 0.447 = 0.2, the same as one whole. Capping k at 1 keeps the base of the power from
    // going negative.
    return 1.0f - std::pow(1.0f - std::fmin(k, 1.0f), time);
}
} // namespace

CCameraManager::CCameraManager() : CEntity("CCameraManager") {}

const char* CCameraManager::GetClassName()
{
    SetTypeIdFromName("CCameraManager");
    return "CCameraManager";
}

void CCameraManager::Attach(CRenderView* view)
{
    View = view;
    if (view)
        view->CameraMode = CAMERA_MODE_ANGLES;
    for (float* v : {TargetPosition, TargetAngles, Angles, Position, PreviousPosition, Velocity})
        std::memset(v, 0, 4 * sizeof(float));
    PositionFactor = 0.8f;
    HeightFactor = 0.999f;
    AngleFactor = 0.9f;
    FieldOfViewDegrees = 37.0f;
}

void CCameraManager::Smooth(float seconds)
{
    const float side = Approach(seconds, PositionFactor);
    Position[0] += side * (TargetPosition[0] - Position[0]);
    Position[2] += side * (TargetPosition[2] - Position[2]);
    Position[1] += Approach(seconds, HeightFactor) * (TargetPosition[1] - Position[1]);
    Position[3] = 0.0f;
    for (int i = 0; i < 3; ++i)
        Angles[i] = SmoothApproachAngle(Angles[i], TargetAngles[i], seconds, AngleFactor);
}

void CCameraManager::Apply()
{
    if (!View)
        return;
    View->FieldOfView = FieldOfViewDegrees * 0.017453292f;
    const float c = 1.0f - std::pow(0.4f, APPLY_STEP);
    // The velocity takes about 1.5% of its gap to the newest speed per call. It needs the old
    // PreviousPosition, which is therefore overwritten last.
    for (int i = 0; i < 3; ++i)
        Velocity[i] += c * ((Position[i] - PreviousPosition[i]) / APPLY_STEP - Velocity[i]);
    std::memcpy(View->Position, Position, sizeof Position);
    std::memcpy(View->Angles, Angles, sizeof Angles);
    std::memcpy(PreviousPosition, Position, sizeof Position);
}

CCameraManager* GetCameraManager()
{
    static CCameraManager manager;
    return &manager;
}

float WrapAngleDifference(float a, float b)
{
    // For a = 3 and b = -3 the difference 6 folds to -0.283, so SmoothApproachAngle turns onward
    // through pi instead of all the way back.
    const float d = std::fmod(a - b, TWO_PI);
    if (d > PI)
        return d - TWO_PI;
    if (d < -PI)
        return d + TWO_PI;
    return d;
}

float SmoothApproach(float a, float b, float time, float k)
{
    return a + Approach(time, k) * (b - a);
}

float SmoothApproachAngle(float a, float b, float time, float k)
{
    return a - WrapAngleDifference(a, b) * Approach(time, k);
}

} // namespace VELMOR
