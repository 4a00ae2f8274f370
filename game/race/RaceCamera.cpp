/*
 * Places the race camera and the sound listener for one step from a path, a distance along it and
 * the viewed car. A behaviour is chosen first; it gives angles and a look direction, from which
 * the position is backed off, then shifted by look-ahead, track limits, shake, the intro descent
 * and the credits orbit, in that order. CameraYaw, LookAheadOffset and CreditsHeading carry
 * smoothing from call to call, while CameraResetRequest triggers one immediate draw. The camera
 * must be written before the listener is placed, because the listener reads the camera's height
 * and yaw back.
 */
#include "game/race/GameControl.h"

#include <algorithm>
#include <cmath>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/Matrix.h"
#include "engine/kernel/Noise.h"
#include "engine/kernel/Quaternion.h"
#include "engine/kernel/SoundManager.h"
#include "engine/kernel/Spline.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "game/data/GameData.h"
#include "game/level/LevelSpline.h"
#include "game/level/RacingLine.h"
#include "game/level/TrackScripts.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr float PI = 3.14159265f;
constexpr float HALF_PI = 1.57079633f;
constexpr float QUARTER_PI = 0.78539816f;

constexpr float PITCH_WIDE = 1.288053f;
constexpr float PITCH_NORMAL = 1.3508849f;
constexpr float WIDE_VIEW_DIAGONAL = 700.0f; // m
constexpr float YAW_FOLLOW = 0.92f;
constexpr float HEADING_AHEAD = 10.0f; // m of path before the rotating camera reads its heading

constexpr float LOOK_AHEAD = 20.0f;
constexpr float LOOK_AHEAD_WIDE_PER_KMH = 0.05f;
constexpr float LOOK_AHEAD_WIDE_MAX = 10.0f;
constexpr float LOOK_AHEAD_TURN = 0.05f;
constexpr float LOOK_AHEAD_SMOOTH = 0.9f;

constexpr float ROTATING_LOW_MARGIN = 15.0f;
constexpr float LOW_PLANE_BACK = 50.0f;
constexpr float HIGH_LEASH = 10.0f;

constexpr float RESET_RISE = 25.0f;
constexpr float INTRO_START_HEIGHT = 280.0f;
constexpr float INTRO_HOLD = 3.5f;    // s over the whole track
constexpr float INTRO_DESCENT = 1.5f; // s down to the race view
constexpr float INTRO_HEIGHT_POWER = 1.05f;
constexpr float INTRO_PITCH_DROP = 0.21991146f; // pi / 2 - the normal pitch

// Compared with a squared speed, so the threshold is a speed of about 3.16.
constexpr float CREDITS_MOVING_SPEED_SQ = 10.0f;
constexpr float CREDITS_HEADING_SMOOTH = 0.9999f;
constexpr float ORBIT_FROM = 13.9f;
constexpr float ORBIT_BLEND_FROM = 25.0f;
constexpr float ORBIT_UNTIL = 40.0f;
constexpr float ORBIT_DISTANCE = 45.0f;
constexpr float ORBIT_HEIGHT = 50.0f;
constexpr float ORBIT_PITCH = 0.85f;

constexpr float LISTENER_BEHIND = 5.0f;
constexpr float LISTENER_PATH_SHARE = 0.1f;

// Path takes its whole orientation from the path's keys. Rotating looks down at a slant and turns
// with the path's heading. Fixed looks straight down with a roll that does not follow the path.
// The last two need a car.
enum class ECamera
{
    Path,
    Rotating,
    Fixed,
};

SVec3 Add(const SVec3& a, const SVec3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
SVec3 Scale(const SVec3& v, float s)
{
    return {v.x * s, v.y * s, v.z * s};
}
SVec3 Lerp(const SVec3& a, const SVec3& b, float w)
{
    return {a.x + w * (b.x - a.x), a.y + w * (b.y - a.y), a.z + w * (b.z - a.z)};
}

// If lo exceeds hi the result is hi, a case std::clamp leaves undefined.
float Clamp(float v, float lo, float hi)
{
    return std::min(std::max(v, lo), hi);
}

// The path's point at a distance held within 0 .. L.
SVec3 PointAt(const SSpline& spline, float length, float distance)
{
    SVec3 p;
    EvaluateSpline(nullptr, spline, GetSplineParamAtDistance(spline, Clamp(distance, 0.0f, length)), p);
    return p;
}

// The heading of the path at a distance, or `fallback` where the curve has
// no direction at all.
float HeadingAt(const SSpline& spline, float length, float distance, float fallback)
{
    float t = GetSplineParamAtDistance(spline, Clamp(distance, 0.0f, length));
    SVec3 tangent;
    if (!GetUsableSplineTangent(spline, t, tangent))
        return fallback;
    // Heading 0 points along +z and pi / 2 along +x, which is why later code takes x from the sine
    // and z from the cosine.
    return std::atan2(tangent.x, tangent.z);
}

// The unit tangent on the ground at a distance; zero where there is none.
SVec3 GroundDirectionAt(const SSpline& spline, float length, float distance)
{
    float t = GetSplineParamAtDistance(spline, Clamp(distance, 0.0f, length));
    SVec3 tangent;
    // A zero direction makes KeepBeforePlane do nothing, as its distance from the plane then comes
    // out as 0.
    if (!GetUsableSplineTangent(spline, t, tangent))
        return {0.0f, 0.0f, 0.0f};
    const float len = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
    return Scale(tangent, 1.0f / len);
}

// Keeps T on the side of the plane through q across the path that n points to.
void KeepBeforePlane(SVec3& t, const SVec3& q, const SVec3& n)
{
    // Signed distance from the plane on the ground. With q at the origin, n = (0, 1) and t = (3,
    // -4) it is -4, and t moves to (3, 0): only the part across the plane is removed, the sideways
    // offset stays.
    const float along = (t.x - q.x) * n.x + (t.z - q.z) * n.z;
    if (along < 0.0f)
    {
        t.x -= along * n.x;
        t.z -= along * n.z;
    }
}

float Noise(float x, float y)
{
    const float p[2] = {x, y};
    return SampleNoise2D(p);
}

// The key orientation and distance scale at D between the point records of
// knots k and k + 1. Coincident knots weigh 0; a record past the path's
// points is taken as its last.
void ReadKey(const SLevelSpline& path, float distance, int32_t keyIndex, SQuat& key, float& scale)
{
    const SSpline& spline = path.Spline;
    const uint32_t points = GetSplinePointCount(spline);
    const uint32_t segments = GetSplineSegmentCount(spline);
    // Records come three to a segment, so index 7 gives k = 2 and blends records 6 and 9. A
    // negative index counts as 0.
    const uint32_t k = uint32_t(std::max(keyIndex, 0) / 3);
    const float from = spline.LengthTable[std::min(k, segments)];
    const float to = spline.LengthTable[std::min(k + 1, segments)];
    float s = 0.0f;
    // The sine eases out toward the next knot: halfway between knots the weight is already 0.707.
    // The distance is not wrapped here, so one outside the two knots holds the nearer key.
    if (to - from > 0.0f)
        s = std::sin(HALF_PI * Clamp((distance - from) / (to - from), 0.0f, 1.0f));
    // Needs at least one point, since points - 1 would wrap round at 0; the caller checks this
    // before calling.
    const SSplinePointRecord& a = path.Records[std::min(3 * k, points - 1)];
    const SSplinePointRecord& b = path.Records[std::min(3 * k + 3, points - 1)];
    const SQuat q0 = {a.Orientation[0], a.Orientation[1], a.Orientation[2], a.Orientation[3]};
    const SQuat q1 = {b.Orientation[0], b.Orientation[1], b.Orientation[2], b.Orientation[3]};
    SlerpQuaternions(q1, q0, key, s);
    scale = a.ValueA + s * (b.ValueA - a.ValueA);
}

} // namespace

// viewDistance 0 means the path's own key sets the distance and turns off look-ahead and track
// limits. Any other value is the distance itself, to which CreditsCameraRise is added.
void CGameControl::UpdateRaceCamera(SLevelSpline* path, float distance, int32_t keyIndex, float viewDistance,
                                    int32_t shakeStyle)
{
    // Before the start the camera keeps moving while paused.
    if (Paused && ElapsedRaceTime != 0.0f)
        return;

    // A path without length, points or records gives no place: the camera
    // stays where it was.
    const bool placeable = path && path->Length > 0.0f && path->Spline.Points && path->Spline.LengthTable &&
                           path->Records && GetSplinePointCount(path->Spline) > 0;
    if (!placeable)
    {
        // The sound cue rules still run without a usable path, unlike in the paused return above.
        ApplySoundCueRules();
        return;
    }

    const SSpline& spline = path->Spline;
    const float length = path->Length;
    const float dt = GetKernel()->FixedStep;
    VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();

    const SRaceSession* session = GameData ? &GameData->Session : nullptr;
    const int32_t raceType = session ? session->RaceType : RACE_NONE;
    const bool helicopter = raceType == RACE_HELICOPTER;
    const bool credits = raceType == RACE_CREDITS;
    const SProfileBlock* options = GameData ? &GameData->Profile.block : nullptr;

    // A car counts only with a valid index and a physics body, so the steps below may use Body
    // wherever car is set.
    CVehicle* car = nullptr;
    if (Level.FilledGridSlotCount > 0 && Vehicles && ViewedCar >= 0 && ViewedCar < CarCount &&
        Vehicles[ViewedCar].Body)
        car = &Vehicles[ViewedCar];
    const bool hasCars = car != nullptr;

    ECamera behaviour = ECamera::Fixed;
    // Having no car forces Path. The Fixed case reads car->StartAngle without a check and relies
    // on this.
    if (ReplayPlayback || helicopter || credits || !hasCars)
        behaviour = ECamera::Path;
    else if (options && options->cameraOption)
        behaviour = ECamera::Rotating;
    const bool wide = options && options->extendedView && !ReplayPlayback && !helicopter &&
                      Level.TrackDiagonal >= WIDE_VIEW_DIAGONAL && !NoWideCamera;
    // Read once up front, because the steps below replace the marker in CameraYaw with a real
    // angle.
    const bool snap = CameraYaw == RACE_CAMERA_SNAP;
    const bool openTrack = !Level.ClosedLoop;

    // 2. The path point and the key between knots k and k + 1.
    const float d = std::fmod(distance, length);
    SVec3 p;
    EvaluateSpline(nullptr, spline, GetSplineParamAtDistance(spline, d < 0.0f ? d + length : d), p);
    SQuat key;
    float keyScale;
    ReadKey(*path, distance, keyIndex, key, keyScale);
    SMatrix44 keyMatrix = MatrixIdentity();
    SetMatrixRotationFromQuaternion(keyMatrix, key);
    const SVec3 keyUp = {keyMatrix.m[4], keyMatrix.m[5], keyMatrix.m[6]};
    const SVec3 keyForward = {keyMatrix.m[8], keyMatrix.m[9], keyMatrix.m[10]};

    // 3. Angles and the look direction.
    float angles[3] = {};
    SVec3 look = {0.0f, -1.0f, 0.0f};
    const float backwards = car && car->FacingBackwards ? PI : 0.0f;
    switch (behaviour)
    {
    case ECamera::Path:
    {
        SVec3 hpr;
        GetHeadingPitchRollFromQuaternion(hpr, key);
        angles[0] = hpr.x;
        angles[1] = hpr.y;
        angles[2] = hpr.z;
        look = keyForward;
        break;
    }
    case ECamera::Rotating:
    {
        float ahead = distance + HEADING_AHEAD;
        if (!openTrack)
        {
            // Near the end of a 1000 long path, distance 995 reads the heading at 5 on a closed
            // loop, but at 1000 on an open track, where there is nothing to wrap to.
            ahead = std::fmod(ahead, length);
            if (ahead < 0.0f)
                ahead += length;
        }
        else
        {
            ahead = std::min(ahead, length);
        }
        const float h = HeadingAt(spline, length, ahead, CameraYaw) + backwards;
        // The snap marker is never a yaw to keep, finished or not.
        if (snap)
            CameraYaw = h;
        else if (!(PlayerFinished && openTrack) && !Paused)
            CameraYaw = VELMOR::SmoothApproachAngle(CameraYaw, h, dt, YAW_FOLLOW);
        angles[0] = wide ? PITCH_WIDE : PITCH_NORMAL;
        angles[1] = CameraYaw;
        break;
    }
    case ECamera::Fixed:
        angles[0] = HALF_PI;
        angles[2] = Level.ForceCameraAngle == LEVEL_NO_FORCED_CAMERA_ANGLE ? car->StartAngle - QUARTER_PI
                                                                           : Level.ForceCameraAngle;
        break;
    }

    // 4. Above the path point (its own height is not used).
    const float r = viewDistance == 0.0f ? keyScale : viewDistance + CreditsCameraRise;
    // Backs off from the path point against the look direction. Looking straight down with r = 60
    // puts the camera at height 60 exactly above the point.
    SVec3 t = {p.x - r * look.x, -r * look.y, p.z - r * look.z};

    // 5. The fixed camera's look-ahead and the limits of an open track.
    if (viewDistance != 0.0f && !ReplayPlayback && !credits && car)
    {
        // Wide view looks further ahead with speed: 25 at speed 100, and 30 from 200 on. The same
        // c also shifts the plane at the far end of an open track.
        const float c = wide
                            ? LOOK_AHEAD + std::min(LOOK_AHEAD_WIDE_PER_KMH * car->Speed, LOOK_AHEAD_WIDE_MAX)
                            : LOOK_AHEAD;
        const b2Vec2& body = car->Body->GetPosition();
        if (behaviour == ECamera::Fixed)
        {
            const float h = HeadingAt(spline, length, d < 0.0f ? d + length : d, CameraYaw) + backwards;
            const float targetX = c * std::sin(h), targetZ = c * std::cos(h);
            if (snap)
            {
                CameraYaw = h;
                LookAheadOffset[0] = targetX;
                LookAheadOffset[1] = targetZ;
            }
            else
            {
                const float e = VELMOR::WrapAngleDifference(CameraYaw, h);
                // The step is greatest, 0.05 rad, when the yaw is a right angle off, and shrinks
                // toward 0 as the two headings meet. This yaw does not enter the fixed camera's
                // angles; here it only serves as the fallback heading.
                const float turn = std::min(std::fabs(e), LOOK_AHEAD_TURN * std::sin(std::fabs(e)));
                CameraYaw -= e < 0.0f ? -turn : turn;
                if (!Paused)
                {
                    LookAheadOffset[0] =
                        VELMOR::SmoothApproach(LookAheadOffset[0], targetX, dt, LOOK_AHEAD_SMOOTH);
                    LookAheadOffset[1] =
                        VELMOR::SmoothApproach(LookAheadOffset[1], targetZ, dt, LOOK_AHEAD_SMOOTH);
                }
            }
            // The physics plane's y is the world's z. The fixed camera thus centres on the car,
            // not on the path point, while keeping the height from step 4.
            t.x = body.x + LookAheadOffset[0];
            t.z = body.y + LookAheadOffset[1];
        }
        if (openTrack)
        {
            const float low =
                Level.LimitCameraLow - (behaviour == ECamera::Rotating ? ROTATING_LOW_MARGIN : 0.0f);
            if (distance < low && RollingStart)
            {
                // During a rolling start the camera may not fall further back than this plane.
                // With a low limit of 200 it lies at 150 for the fixed camera and at 135 for the
                // rotating one.
                const float at = low - LOW_PLANE_BACK;
                KeepBeforePlane(t, PointAt(spline, length, at), GroundDirectionAt(spline, length, at));
            }
            else if (distance >= Level.LimitCameraHigh)
            {
                const float at = Level.LimitCameraHigh + c;
                const SVec3 q = PointAt(spline, length, at);
                // The reversed normal keeps the camera on the near side of the far plane. The
                // leash then holds it within 10 of q even when the car drives on or off to the
                // side.
                KeepBeforePlane(t, q, Scale(GroundDirectionAt(spline, length, at), -1.0f));
                const float dx = t.x - q.x, dz = t.z - q.z;
                const float away = std::sqrt(dx * dx + dz * dz);
                if (away > HIGH_LEASH)
                {
                    // Dividing by away is sound only because it exceeds the leash here, so it
                    // cannot be 0.
                    t.x = q.x + HIGH_LEASH * dx / away;
                    t.z = q.z + HIGH_LEASH * dz / away;
                }
            }
        }
    }

    // 6. Shake.
    if (hasCars)
    {
        const float clock = RaceClock;
        const float v = car->Speed;
        if (shakeStyle == 0)
        {
            // The swing grows with speed: at 100 the factor is 3.5 here and 5 in the other style,
            // which also moves the height. Shake comes after the track limits, so it is not cut
            // off by them.
            const float amount = v / 50.0f + 1.5f;
            t.x += amount * Noise(clock * 0.25f, (clock + 2.0f) * 0.25f);
            t.z -= amount * Noise(clock * 0.2f, (clock - 1.5f) * 0.2f);
        }
        else
        {
            const float amount = v / 50.0f + 3.0f;
            t.x += amount * Noise(clock * 0.5f, (clock + 2.0f) * 0.4f);
            t.z -= amount * Noise(clock * 0.4f, (clock - 1.5f) * 0.4f);
            t.y -= v / 50.0f * Noise(clock * 0.9f, (clock + 3.2f) * 0.9f);
        }
    }

    auto writeAngles = [&]
    {
        // Target and current values are set alike, leaving no difference between them. The angles
        // are captured by reference, so a later change to them takes effect only after another
        // call.
        for (int i = 0; i < 3; ++i)
            camera->TargetAngles[i] = camera->Angles[i] = angles[i];
    };
    auto writePosition = [&](const SVec3& at)
    {
        camera->TargetPosition[0] = camera->Position[0] = at.x;
        camera->TargetPosition[1] = camera->Position[1] = at.y;
        camera->TargetPosition[2] = camera->Position[2] = at.z;
    };

    // 7. The first frame after a reset is drawn at once.
    if (CameraResetRequest)
    {
        if (!IntroBannerShown)
        {
            // The rise stays in t, so the final write of this call uses it as well; later calls
            // without a request compute the height anew.
            t.y += RESET_RISE;
        }
        else
        {
            t = {p.x, INTRO_START_HEIGHT, p.z};
            // The banner reads this as the height from which it fades the traced line.
            IntroCameraHeight = INTRO_START_HEIGHT;
            if (behaviour == ECamera::Rotating)
                angles[0] = HALF_PI;
        }
        writeAngles();
        writePosition(t);
        // The new values are applied before the view is drawn; clearing the request afterwards
        // limits this to one draw per request.
        camera->Apply();
        if (camera->View)
            VELMOR::RenderViewNow(*camera->View);
        CameraResetRequest = 0;
    }

    // 8. The intro: the whole track from high above its centre, then down.
    if (IntroBannerShown)
    {
        float w = 0.0f;
        if (IntroBannerTimer >= INTRO_HOLD)
        {
            const float u = std::min((IntroBannerTimer - INTRO_HOLD) / INTRO_DESCENT, 1.0f);
            // Cubic ease-out: the descent starts fast and settles gently. At 4.25 s u is 0.5 and w
            // already 0.875; at 5 s w reaches 1 and the race view takes over.
            w = 1.0f - (1.0f - u) * (1.0f - u) * (1.0f - u);
        }
        // The height grows slightly faster than the track: a diagonal of 1000 gives about 1413.
        const float height = std::pow(Level.TrackDiagonal, INTRO_HEIGHT_POWER);
        const SVec3 high = {Level.TrackCentre[0] - height * look.x, -height * look.y,
                            Level.TrackCentre[1] - height * look.z};
        t = Lerp(high, t, w);
        // Starts straight down and reaches 1.5708 - 0.2199 = 1.3509, the normal pitch, at w = 1.
        // Squaring w makes the tilt lag behind the descent.
        if (behaviour == ECamera::Rotating)
            angles[0] = HALF_PI - w * w * INTRO_PITCH_DROP;
    }

    // 9.
    writeAngles();
    writePosition(t);

    // 10. The credits camera orbits the viewed car for a while.
    if (credits && car)
    {
        const b2Vec2& velocity = car->Body->GetLinearVelocity();
        // Box2D angles run from +x toward +y, so subtracting from pi / 2 turns them into headings
        // from +z. A slow car uses its body angle, as the direction of a tiny velocity is
        // unsteady.
        const float target = velocity.LengthSquared() > CREDITS_MOVING_SPEED_SQ
                                 ? HALF_PI - std::atan2(velocity.y, velocity.x)
                                 : HALF_PI - car->Body->GetAngle();
        // Smoothed outside the orbit's time window too, so the heading already follows the car
        // when the orbit begins.
        CreditsHeading = VELMOR::SmoothApproachAngle(CreditsHeading, target, dt, CREDITS_HEADING_SMOOTH);
        const float elapsed = ElapsedRaceTime;
        if (elapsed >= ORBIT_FROM && elapsed < ORBIT_UNTIL)
        {
            // Adding pi puts the camera ahead of the car looking back: for heading 0 and a car at
            // the origin the orbit point lies at z = +45.
            const float a = CreditsHeading + PI;
            const b2Vec2& body = car->Body->GetPosition();
            const SVec3 orbit = {body.x - ORBIT_DISTANCE * std::sin(a), ORBIT_HEIGHT,
                                 body.y - ORBIT_DISTANCE * std::cos(a)};
            const float orbitAngles[3] = {ORBIT_PITCH, a, 0.0f};
            // From the path camera toward the orbit by q; angles the short way round.
            const float q = elapsed < ORBIT_BLEND_FROM
                                ? 1.0f
                                : (ORBIT_UNTIL - elapsed) / (ORBIT_UNTIL - ORBIT_BLEND_FROM);
            for (int i = 0; i < 3; ++i)
                angles[i] -= q * VELMOR::WrapAngleDifference(angles[i], orbitAngles[i]);
            t = Lerp(t, orbit, q);
            // Step 9 has already written the path view, so the blended one must be written over
            // it.
            writeAngles();
            writePosition(t);
        }
    }

    // 11. The listener.
    if (hasCars)
    {
        CSoundManagerPC* sound = GetSoundManager();
        if (ReplayPlayback || helicopter)
        {
            // The listener sits at ground level under the path point, moved back against the look
            // direction by a tenth of the key's distance: a scale of 200 gives 20.
            const SVec3 at = Add({p.x, 0.0f, p.z}, Scale(look, -LISTENER_PATH_SHARE * keyScale));
            sound->ListenerPosition = {at.x, at.y, at.z};
            sound->ListenerForward = {keyForward.x, keyForward.y, keyForward.z};
            sound->ListenerUp = {keyUp.x, keyUp.y, keyUp.z};
        }
        else
        {
            // The fixed camera's listener faces up its picture: the ground
            // direction the camera's roll turns the top of the screen to.
            SVec3 facing;
            if (behaviour == ECamera::Fixed)
                facing = {-std::sin(angles[2]), 0.0f, std::cos(angles[2])};
            else
                facing = {std::cos(camera->Angles[1]), 0.0f, std::sin(camera->Angles[1])};
            const b2Vec2& body = car->Body->GetPosition();
            // Five units behind the car on the ground, but at the camera's height, which is why
            // the camera has to be written first.
            sound->ListenerPosition = {body.x - LISTENER_BEHIND * facing.x, camera->Position[1],
                                       body.y - LISTENER_BEHIND * facing.z};
            sound->ListenerForward = {facing.x, facing.y, facing.z};
            sound->ListenerUp = {0.0f, 1.0f, 0.0f};
        }
    }

    // 12.
    ApplySoundCueRules();
}
