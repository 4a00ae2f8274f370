#pragma once
#include <cstdint>

class CVehicle;
struct STyreCurve;

namespace VELMOR
{
struct SModelNode;
struct SSkidTrail;
} // namespace VELMOR

// One wheel of a car: 0 front at the positive side, 1 front at the negative
// side, 2 rear positive, 3 rear negative.
struct SWheel
{
    // Finds the wheel's model node and clears its dynamic state.
    void Reset();
    // The steer angle, its terms and the contact point.
    void SetSteerAngle(float angle);
    // One fixed step: slips, forces, torques, skid mark, surface effects.
    void Update();
    // Smoke, vapour and splashes at the contact point p (x, y, z) along the
    // unit velocity direction.
    void EmitSurfaceEffects(const float* p, const float* direction);

    VELMOR::SSkidTrail* SkidTrail = nullptr; // owned
    float SlipRatio = 0.0f;
    float SlipSpeed = 0.0f; // longitudinal speed minus surface speed
    float SlipAngle = 0.0f; // radians
    CVehicle* Car = nullptr;
    VELMOR::SModelNode* ModelNode = nullptr; // "LWheel", "RWheel", none at the rear
    STyreCurve* LongitudinalCurve = nullptr; // owned
    STyreCurve* LateralCurve = nullptr;      // owned
    float AxleCoordinate = 0.0f;             // pivot, along the car's forward axis
    float PivotSide = 0.0f;                  // pivot, along the car's side axis
    float Radius = 0.0f;
    float Inset = 0.0f; // contact point from the pivot along the steered side axis
    float MassOnWheel = 0.0f;
    float SteerAngle = 0.0f;
    float SteerSine = 0.0f; // minus the sine of the steer angle
    float SteerCosine = 0.0f;
    float ContactForward = 0.0f; // contact point in the car's frame
    float ContactSide = 0.0f;
    float GripFactor = 0.0f;
    float Load = 0.0f; // normal force
    float Inertia = 0.0f;
    float InverseInertia = 0.0f;
    float BrakeAmount = 0.0f; // 0 to 1
    float BrakeTorque = 0.0f;
    float RollingResistance = 0.0f;
    float LongitudinalSpeed = 0.0f; // contact velocity in the wheel's frame
    float LateralSpeed = 0.0f;
    float LongitudinalForce = 0.0f; // in the wheel's frame
    float LateralForce = 0.0f;
    float ForceForward = 0.0f; // in the car's frame
    float ForceSide = 0.0f;
    float RoadTorque = 0.0f;   // of the road and the brakes on the wheel
    float WheelTorque = 0.0f;  // road torque plus drive torque
    float YawTorque = 0.0f;    // of the wheel's force about the car's centre
    float SurfaceSpeed = 0.0f; // angular speed x radius
    float AngularSpeed = 0.0f; // radians per second
    float AngularAcceleration = 0.0f;
    float WeightedSlipRatioMagnitude = 0.0f;
    float CombinedSlip = 0.0f;
    float LongitudinalPeakSlip = 0.0f;
    float LateralPeakSlip = 0.0f;
    int32_t Index = 0; // 0 to 3
    float WeightedSlipRatio = 0.0f;
    float WeightedSlipAngle = 0.0f;
    float SurfaceSmoke = 0.0f;
    float SmoothedCombinedSlip = 0.0f;
    float Wetness = 0.0f; // wet-strip factor at the contact point this step
    float SmoothedWetness = 0.0f;
    float SkidLevel = 0.0f; // 0 to 0.5, scales the skid mark
};
