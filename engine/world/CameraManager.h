#pragma once
#include "engine/kernel/Entity.h"
#include "engine/kernel/KernelSeams.h"

namespace VELMOR
{

class CRenderView;

// Moves the main view's camera smoothly toward the targets the game sets.
// Never registered with the kernel: the kernel drives it through IKernelCamera.
class CCameraManager final : public VMRKERNEL::CEntity, public VMRKERNEL::IKernelCamera
{
public:
    CCameraManager();

    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override;

    // Remembers the view (mode 1), clears targets, smoothed values and velocity, resets the factors.
    void Attach(CRenderView* view) override;
    // A fraction k of the remaining distance per second, whatever the frame time.
    void Smooth(float seconds) override;
    // The smoothed camera into the view; velocity as if 1/60 s passed. Without a view nothing.
    void Apply() override;

    float TargetPosition[4] = {};
    float TargetAngles[4] = {}; // pitch, yaw, roll, spare
    float PositionFactor = 0.8f;
    float HeightFactor = 0.999f;
    float AngleFactor = 0.9f;
    CRenderView* View = nullptr;
    float Angles[4] = {};
    float Position[4] = {};
    float PreviousPosition[4] = {};
    float Velocity[4] = {}; // world units per second
    float FieldOfViewDegrees = 37.0f;
};

// The one instance, made on first use.
CCameraManager* GetCameraManager();

// fmod(a - b, 2 pi) folded into -pi .. pi.
float WrapAngleDifference(float a, float b);
float SmoothApproach(float a, float b, float time, float k);
// Turns the short way round.
float SmoothApproachAngle(float a, float b, float time, float k);

} // namespace VELMOR
