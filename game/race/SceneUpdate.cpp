#include "game/race/GameControl.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/Spline.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/Videos.h"
#include "engine/world/CameraManager.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/Environment.h"
#include "game/level/FlashSprites.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr float INTRO_FADE_HOLD = 1.0f;               // s of the banner with the view fully faded
constexpr float INTRO_CAMERA_LOW = 150.0f;            // the intro's descent ends here
constexpr float CAMERA_SPEED_STEP = 1.1f;             // the progress's step limit per unit of body speed
constexpr float CAMERA_HEIGHT = 70.0f;                // the camera distance of small tracks
constexpr float CAMERA_HEIGHT_RISE = 20.0f;           // more on large tracks at speed
constexpr float CAMERA_HEIGHT_SPEED = 60.0f;          // forward speed of the full rise
constexpr float CAMERA_HEIGHT_DECAY = 0.00010001659f; // left of the gap after 1 s
constexpr float PATH_END_MARGIN = 0.05f;              // m kept from the end of a path
constexpr float HELICOPTER_SMOOTHING = 0.8f;
constexpr int32_t LINE_SAMPLES_BEHIND = 100; // offsets -100 .. +98, two samples a segment
constexpr int32_t LINE_FADE_SAMPLES = 20;
constexpr float LINE_FADE_ALPHA = 64.0f;
constexpr uint32_t LINE_AHEAD_ALPHA = 0x40;
constexpr float DIRT_FACTOR = 0.7f;
constexpr float GRAVEL_FACTOR = 0.95f;
constexpr uint32_t FLASH_CROWD = 20;     // spectators above which the crowd takes photos
constexpr float FLASH_BURST_TIME = 2.0f; // s after the start of flashes every frame

bool HasType(const CGameData* data, int32_t type)
{
    return data && (data->Session.RaceType & type) != 0;
}

// The segment of the path whose key distances enclose d.
int32_t SegmentAt(const SSpline& spline, float d)
{
    const uint32_t segments = GetSplineSegmentCount(spline);
    if (!spline.LengthTable || segments == 0)
        return 0;
    const float* begin = spline.LengthTable + 1;
    const float* end = spline.LengthTable + segments;
    const float* at = std::upper_bound(begin, end, d);
    return int32_t(at - begin);
}

// x mod n in 0 .. n - 1 for any sign of x.
int32_t Wrap(int32_t x, int32_t n)
{
    const int32_t r = x % n;
    return r < 0 ? r + n : r;
}

uint32_t AheadColour(float speed, float limit, float factor)
{
    const float allowed = limit * factor;
    // A limit of 0 allows nothing: any motion is too fast.
    const float ratio = allowed > 0.0f ? speed / allowed : (speed > 0.0f ? 2.0f : 0.0f);
    const float c = std::clamp(ratio - 0.5f, 0.0f, 1.0f);
    const auto red = uint32_t(c * 255.0f);
    const auto green = uint32_t((1.0f - c) * 255.0f);
    return LINE_AHEAD_ALPHA << 24 | red << 16 | green << 8;
}

// Behind the car the strip fades out over 20 samples; at and ahead of it
// green where the car may go faster, red where it is too fast.
void UpdateRacingLineColours(const CLevel& level, VELMOR::CRender* render, const CVehicle& car)
{
    const float length = level.RacingLineLength;
    if (!render || !level.RacingLineSamples || !(length >= 1.0f) || !std::isfinite(car.LineDistance))
        return;
    const auto n = int32_t(std::min(length, float(INT32_MAX / 2)));
    // The base sample, an even index; far distances are wrapped first.
    int32_t base = Wrap(int32_t(std::fmod(std::trunc(car.LineDistance), float(n))), n);
    base -= base & 1;
    float factor = 1.0f;
    if (car.DirtContacts != 0)
        factor = DIRT_FACTOR;
    else if (car.GravelContacts != 0)
        factor = GRAVEL_FACTOR;
    const float speed = std::fabs(car.ForwardSpeed);
    for (int32_t o = -LINE_SAMPLES_BEHIND; o < LINE_SAMPLES_BEHIND; o += 2)
    {
        const int32_t i = Wrap(base + o, n);
        const int32_t segment = i / 2;
        const SRacingLineSample& sample = level.RacingLineSamples[i];
        uint32_t colour = 0;
        if (sample.UnderRaised)
            colour = 0;
        else if (o < 0)
        {
            uint32_t alpha = 0;
            if (o >= -LINE_FADE_SAMPLES)
                alpha = uint32_t((1.0f - float(-o) / float(LINE_FADE_SAMPLES)) * LINE_FADE_ALPHA);
            colour = (render->GetRacingLineColor(segment) & 0x00FFFFFFu) | alpha << 24;
        }
        else
            colour = AheadColour(speed, sample.SpeedLimit, factor);
        render->SetRacingLineColor(segment, colour);
    }
}

} // namespace

bool CGameControl::PostUpdate()
{
    if (Stopped || Busy.load(std::memory_order_acquire) || !RaceDefined)
        return false;
    return UpdateScene();
}

float CGameControl::MainViewFade(float cameraHeight) const
{
    if (IntroBannerShown)
    {
        // The picture clears as the intro camera comes down to 150.
        if (IntroBannerTimer < INTRO_FADE_HOLD)
            return 1.0f;
        const float span = IntroCameraHeight - INTRO_CAMERA_LOW;
        return span != 0.0f ? std::clamp((cameraHeight - INTRO_CAMERA_LOW) / span, 0.0f, 1.0f) : 0.0f;
    }
    if (RespawnPending)
        return 1.0f - RespawnFade;
    return std::min(LoadingPictureFade + (RaceMovie ? RaceMovie->Alpha : 0.0f), 1.0f);
}

bool CGameControl::UpdateScene()
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    const float dt = kernel->FixedStep;
    const float frameTime = float(kernel->SubSteps) * dt;
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CRender* render = root ? root->Renderer : nullptr;
    const bool closed = Level.ClosedLoop != 0;
    const bool helicopter = HasType(GameData, RACE_HELICOPTER);

    // 1. The main view's fade.
    const auto* pc = dynamic_cast<const VMRKERNEL::CKernelPC*>(kernel);
    if (VELMOR::CRenderView* view = pc ? pc->GetMainView() : nullptr)
        VELMOR::SetViewFade(*view, MainViewFade(view->Position[1]));

    // 2 to 4. Environment, the cars' pictures, the (unattached) debug draw.
    UpdateEnvironment(Level);
    for (int32_t i = 0; Vehicles && i < CarCount; ++i)
        Vehicles[i].PostUpdate();
    if (PhysicsWorld)
        PhysicsWorld->DebugDraw();

    // 5. The active path.
    SLevelSpline* path = helicopter ? Level.HelicopterCamera : Level.RacingLine;
    if ((ReplayPlayback || HasType(GameData, RACE_CREDITS)) && Level.ReplayCamera)
        path = Level.ReplayCamera;
    const float length = path ? path->Length : 0.0f;
    SceneCamera.Path = nullptr;
    const uint32_t cameraCalls = SceneCamera.Calls;

    CVehicle* viewed = Vehicles && ViewedCar >= 0 && ViewedCar < CarCount ? &Vehicles[ViewedCar] : nullptr;
    if (!viewed)
    {
        // 6. No car to follow: the camera still looks along the path.
        if (path)
            SceneCamera = {path, 0.0f, 0, 0.0f, 0, SceneCamera.Calls + 1};
    }
    else
    {
        // 7. The viewed car's point.
        SVec3 point{0.0f, 0.0f, 0.0f};
        float speed = 0.0f;
        if (viewed->Body)
        {
            point.x = viewed->Body->GetPosition().x;
            point.z = viewed->Body->GetPosition().y;
            speed = viewed->Body->GetLinearVelocity().Length();
        }
        if (HasType(GameData, RACE_CREDITS))
            CreditsCameraRise = std::max(44.0f - 9.0f * ElapsedRaceTime, 0.0f);

        // 8. The camera's progress along the path.
        if (path && !(helicopter && RaceRunning))
        {
            CameraSplineParam =
                FindNearestSplineParam(point, path->Spline, CameraSplineParam, nullptr, closed);
            float d = GetSplineDistanceAtParam(path->Spline, CameraSplineParam);
            if (Respawned)
            {
                CameraProgress = d;
                Respawned = 0;
            }
            if (d >= length)
                d = closed ? d - length : length;
            CarPathDistance = d;
            if (!RaceRunning)
                CameraProgress = d;
            else
            {
                if (d < 0.1f * length && CameraProgress > 0.9f * length)
                    d += length;
                else if (d > 0.9f * length && CameraProgress < 0.1f * length)
                    d -= length;
                const float step = CAMERA_SPEED_STEP * speed;
                if (std::fabs(d - CameraProgress) > step)
                    CameraProgress += d > CameraProgress ? step : -step;
                else
                    CameraProgress = d;
                if (closed && length > 0.0f)
                {
                    CameraProgress = std::fmod(CameraProgress, length);
                    if (CameraProgress < 0.0f)
                        CameraProgress += length;
                }
            }
        }
        else if (path)
            CameraProgress = CarPathDistance;

        // 9. The camera distance (the flying helicopter camera keeps its own).
        const bool flying = helicopter && RaceRunning && path;
        float target = CAMERA_HEIGHT;
        if (!NoWideCamera && Level.TrackDiagonal >= RACE_LARGE_TRACK_DIAGONAL)
            target +=
                CAMERA_HEIGHT_RISE * std::min(std::fabs(viewed->ForwardSpeed) / CAMERA_HEIGHT_SPEED, 1.0f);
        if (!flying && !Paused)
        {
            if (!(PlayerFinished && !closed))
                CameraDistance += (1.0f - std::pow(CAMERA_HEIGHT_DECAY, dt)) * (target - CameraDistance);
        }
        else if (!flying && CameraYaw == RACE_CAMERA_SNAP)
            CameraDistance = target;

        // 10. The race camera's arguments.
        if (path)
        {
            float d = CameraProgress;
            if (length <= 0.0f)
                d = 0.0f;
            else if (closed)
            {
                d = std::fmod(d, length);
                if (d < 0.0f)
                    d += length;
                if (d >= length - PATH_END_MARGIN)
                    d = 0.0f;
            }
            else
                d = std::clamp(d, 0.0f, std::max(length - PATH_END_MARGIN, 0.0f));
            const int32_t segment = SegmentAt(path->Spline, d);
            const int32_t key = 3 * segment;
            if (!helicopter)
                SceneCamera = {path, d, key, CameraDistance, 0, SceneCamera.Calls + 1};
            else
            {
                if (RaceRunning && !Paused)
                {
                    // The flight speed of the knot that starts the segment.
                    const uint32_t points = GetSplinePointCount(path->Spline);
                    float knotSpeed = 0.0f;
                    if (path->Records && uint32_t(key) < points)
                        knotSpeed = float(int32_t(path->Records[key].WordA));
                    HelicopterSpeed =
                        VELMOR::SmoothApproach(HelicopterSpeed, knotSpeed, frameTime, HELICOPTER_SMOOTHING);
                    CarPathDistance += HelicopterSpeed * frameTime * HelicopterSpeedScale;
                }
                SceneCamera = {path, d, key, 0.0f, 1, SceneCamera.Calls + 1};
            }
        }

    }
    // 10. The race camera, with what the steps above chose.
    if (SceneCamera.Calls != cameraCalls)
        UpdateRaceCamera(SceneCamera.Path, SceneCamera.Distance, SceneCamera.KeyIndex, SceneCamera.Height,
                         SceneCamera.ShakeStyle);

    // 11. The racing line's colours around the viewed car.
    if (viewed)
        UpdateRacingLineColours(Level, render, *viewed);

    // 12. The crowd's photo-flash time runs out.
    CrowdFlashTime = std::max(CrowdFlashTime - 2.0f * dt, 0.0f);

    // 13. The spectators' camera flashes (the kernel's generator: they show only).
    VELMOR::CCrowdManager* crowd = root && root->World ? VELMOR::GetCrowdManager(root->World) : nullptr;
    if (!Paused && crowd && crowd->SpectatorCount > FLASH_CROWD)
    {
        int32_t m = 0;
        if (ElapsedRaceTime <= 0.0f)
            m = kernel->RandomInt(0, 128) < 8 ? 1 : 0;
        else if (ElapsedRaceTime < FLASH_BURST_TIME || CrowdFlashTime != 0.0f)
            m = kernel->RandomInt(5, 10);
        else
            m = kernel->RandomInt(0, 512) < 8 ? 1 : 0;
        const int32_t drawLevel =
            Vehicles && PlayerIndex >= 0 && PlayerIndex < CarCount ? Vehicles[PlayerIndex].DrawLevel : 1;
        m = std::min(m, int32_t(VELMOR::CROWD_CHEER_RING));
        for (int32_t i = 0; i < m; ++i)
            PlayImpactEffect(Level, crowd->CheerRing[i], drawLevel);
    }
    return true;
}
