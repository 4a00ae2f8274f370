/*
 * Advances one car by one fixed step, from its place on the racing line to the forces on its Box2D
 * body and the pay for its drifts. Simulate runs the sequence: timers, line position, driver
 * input, velocity in the car's frame, wheel loads and forces, then sounds and drift scoring. The
 * order matters, because later stages read LineDistance, Heading and ForwardSpeed as earlier ones
 * have just written them. Without a usable racing line the stages that need one are skipped and
 * their fields keep their last values. The body's x and y are world x and z.
 */
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/kernel/Spline.h"
#include "engine/world/CameraManager.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticleTypes.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/level/LevelSpline.h"
#include "game/level/RacingLine.h"
#include "game/level/TrackRecords.h"
#include "game/vehicle/LineSample.h"
#include "game/vehicle/Wheel.h"
#include "platform/audio/Event.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 2.0f * PI;
constexpr float GRAVITY = 9.8f;
constexpr float KMH_PER_MPS = 3.6f;
constexpr float CROWD_HIT_RADIUS = 10.0f;
constexpr float TUNNEL_DIRECT_OCCLUSION = 0.5f;
constexpr float TUNNEL_REVERB_OCCLUSION = 0.8f;
constexpr float DEFAULT_ROLLING_START = 150.0f;
constexpr float ONEONONE_PLAYER_EXTRA = 20.0f;
constexpr float ROLLING_START_SIDE = 3.0f;
constexpr float ROLLING_START_SPEED = 50.0f;
constexpr int32_t ROLLING_START_GEAR = 3;
constexpr float SIDE_ACCELERATION_FLOOR = 5.0f;
constexpr float ACCELERATION_SMOOTHING = 0.85f;
constexpr float SLIP_SMOOTHING_BASE = 0.1f;
// The drag cut is already full at an amount of 1, so the range from 1 to 2 is a reserve that keeps
// the full cut for a while after the car leaves the slipstream.
constexpr float SLIPSTREAM_MAX = 2.0f;
constexpr float SLIPSTREAM_DRAG_CUT = 0.25f;
constexpr float SLIPSTREAM_LANE = 1.5f;
constexpr float SLIPSTREAM_MIN_KMH = 40.0f;
constexpr float SLIPSTREAM_ACHIEVEMENT_TIME = 20.0f;
constexpr float SLIPSTREAM_EMITTER_MIN = 0.2f;
constexpr float CREEP_ENGINE_SPEED = 200.0f;
// Compared with the squared speed, so the limit is about 14.1 units per second.
constexpr float CREEP_SPEED_SQ = 200.0f;
constexpr float CREEP_FACTOR = 0.99f;
constexpr float DRIFT_MIN_KMH = 25.0f;
constexpr float DRIFT_MIN_ANGLE = 0.2f;
constexpr float DRIFT_MAX_START_RADIUS = 100.0f;
constexpr float DRIFT_JUDGE_TIME = 0.5f;
constexpr float DRIFT_MIN_DISTANCE = 10.0f;
constexpr float DRIFT_MIN_KMH_COUNTED = 40.0f;
constexpr float DRIFT_MAX_HEADING_ERROR = 0.6f;
constexpr float PERFECT_DRIFT_DISTANCE = 35.0f;
constexpr float PERFECT_DRIFT_RADIUS = 50.0f;
constexpr float PERFECT_DRIFT_LONG = 2.5f;
constexpr float DRIFT_LEVEL_FLOOR = 0.1f;
constexpr float SCRAPE_FADE_TIME = 0.1f;
constexpr float SCRAPE_FADE = 0.9f;

// Achievements the step unlocks.
constexpr int32_t ACHIEVEMENT_PERFECT_DRIFT = 13;
constexpr int32_t ACHIEVEMENT_PERFECT_DRIFTS = 14;
constexpr uint32_t PERFECT_DRIFTS_NEEDED = 100;
constexpr int32_t ACHIEVEMENT_LONG_DRIFT = 26;
constexpr int32_t ACHIEVEMENT_WRONG_WAY = 34;
constexpr int32_t ACHIEVEMENT_DIRT_BLOCK = 35;
constexpr int32_t ACHIEVEMENT_SLIPSTREAM = 39;

float Decay(float value, float dt)
{
    // Timers stop at exactly 0, which lets other code test them with == 0 or != 0.
    return std::max(value - dt, 0.0f);
}

float Reduce(float a)
{
    // fmod keeps the sign of its first argument, so a negative angle needs one more turn: -1
    // becomes about 5.28.
    a = std::fmod(a, TWO_PI);
    return a < 0.0f ? a + TWO_PI : a;
}

// A distance difference along a line of length L, into -L/2 .. L/2.
float WrapGap(float gap, float length)
{
    if (length <= 0.0f)
        return gap;
    // On a line of length 1000 a difference of 990 becomes -10: the other car is just behind,
    // across the start of the line.
    gap = std::fmod(gap, length);
    if (gap > 0.5f * length)
        gap -= length;
    else if (gap < -0.5f * length)
        gap += length;
    return gap;
}

// Heading (0 .. 2 pi) of the line at parameter t; false where it has no
// direction.
bool LineHeadingAt(const SSpline& line, float t, float* heading)
{
    SVec3 tangent;
    // On failure the output is left untouched, and callers rely on that: they keep the value they
    // had put there before.
    if (!GetUsableSplineTangent(line, t, tangent))
        return false;
    *heading = Reduce(std::atan2(tangent.z, tangent.x));
    return true;
}

} // namespace

// The line's samples and length, or null and 0 without a usable line: then
// nothing is taken modulo or divided by the sample count.
namespace
{
// Borrows the level's samples and owns nothing. At may be used only when Count is above 0.
struct SLineView
{
    const SRacingLineSample* Samples = nullptr;
    int32_t Count = 0;
    float Length = 0.0f;
    const SRacingLineSample* At(float distance) const
    {
        // The samples lie one per unit of distance, so the truncated distance is the index: 126.9
        // reads sample 126.
        return &Samples[WrapSampleIndex(int32_t(distance), Count)];
    }
};

SLineView ViewLine(IVehicleRace* race, const SSpline* line)
{
    SLineView view;
    if (!race || !line || !line->LengthTable)
        return view;
    const CLevel& level = race->GetRaceLevel();
    // The count drops the fraction while Length keeps it: a line of 1234.6 has 1234 samples.
    const int32_t n = int32_t(level.RacingLineLength);
    if (!level.RacingLineSamples || n <= 0)
        return view;
    view.Samples = level.RacingLineSamples;
    view.Count = n;
    view.Length = level.RacingLineLength;
    return view;
}
} // namespace

// With placement set, the step ends after the line position and the rolling start, before
// suspension, input and forces. The step length comes from the kernel and must not be 0, since the
// accelerations divide by it.
void CVehicle::Simulate(const SLevelSpline* levelLine, bool placement)
{
    const SSpline* racingLine = levelLine && levelLine->Spline.Points ? &levelLine->Spline : nullptr;
    const float dt = GetKernel()->FixedStep;
    CSoundManagerPC* sounds = GetSoundManager();
    const bool sound = sounds && sounds->Ready;
    const bool tunnel = TunnelContacts > 0;

    // 1-2: occlusion and timers.
    if (sound && EngineEvent)
        EngineEvent->Set3DOcclusion(tunnel ? TUNNEL_DIRECT_OCCLUSION : 0.0f,
                                    tunnel ? TUNNEL_REVERB_OCCLUSION : 0.0f);
    // These run before the early returns below, so they go on counting down for a retired car that
    // already stands.
    WallContactTimer = Decay(WallContactTimer, dt);
    ScrapeTimer = Decay(ScrapeTimer, dt);
    ImpactSoundCooldown = Decay(ImpactSoundCooldown, dt);
    CarContactTimer = Decay(CarContactTimer, dt);

    // 3: a retired car fades, then stands.
    if (Retired)
    {
        // Until the fade is over, a retired car still runs the whole step. Afterwards the timer is
        // set to 0 and falls below it again in the next step, so the body is stopped anew each
        // time and a push cannot carry it away.
        RetireFadeTimer -= dt;
        if (RetireFadeTimer < 0.0f)
        {
            RetireFadeTimer = 0.0f;
            if (sound && EngineEvent)
                EngineEvent->Stop();
            if (Body)
            {
                Body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
                Body->SetAngularVelocity(0.0f);
            }
            return;
        }
    }
    // Without the bodies of a reset there is nothing to move.
    if (!Body)
        return;

    // 4: the crowd feels the car.
    const b2Vec2 v = Body->GetLinearVelocity();
    // Velocity and position are copied once here; the stages below work from these copies even
    // when the body's own velocity is changed later in the step.
    const float vLength = v.Length();
    const b2Vec2 p = Body->GetPosition();
    if (VELMOR::CWorld* world = VELMOR::FindRootWorld(); world && world->Crowd)
    {
        const float position[4] = {p.x, 0.0f, p.y, 0.0f};
        float direction[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (vLength > 0.0f)
            direction[0] = v.x / vLength, direction[2] = v.y / vLength;
        // ForwardSpeed and SideSpeed still hold the previous step's values here, while the
        // direction comes from the current velocity.
        const float carSpeed = std::sqrt(ForwardSpeed * ForwardSpeed + SideSpeed * SideSpeed);
        VELMOR::AddCrowdHitPoint(world->Crowd, position, direction, carSpeed, CROWD_HIT_RADIUS);
    }

    // 5: where on the line.
    const SLineView line = ViewLine(Race, racingLine);
    if (line.Count > 0)
        UpdateLinePosition(*racingLine);

    // 6: the race start's call.
    if (placement)
    {
        // A placement call without a rolling start leaves the car where it is and has refreshed
        // just its line position.
        if (Race && Race->HasRollingStart() && line.Count > 0)
            PlaceOnRollingStart(*racingLine);
        return;
    }

    // 7: suspension.
    StepRigWorld(dt);

    // 8-11: the line around the car.
    const float angle = Body->GetAngle();
    // The body's angle keeps adding up over full turns, so it is brought into one turn before use.
    Heading = Reduce(angle);
    if (line.Count > 0)
    {
        float lineHeading = 0.0f;
        LineHeadingAt(*racingLine, LineParameter, &lineHeading);
        // The difference has to be wrapped: a heading of 0.1 against a line at 6.2 gives -6.1,
        // which would pass for backwards although the two are about 0.18 apart.
        HeadingError = WrapAngle(Heading - lineHeading);
        FacingBackwards = std::fabs(HeadingError) > 0.5f * PI;
        // Judged by the velocity, not by the nose, so a car that faces ahead but rolls back is
        // moving backwards. A standing car is not.
        MovingBackwards =
            vLength > 0.0f && std::fabs(WrapAngle(std::atan2(v.y, v.x) - lineHeading)) > 0.5f * PI;

        // Looks as far ahead as the car travels in half a second, and down the line when it faces
        // backwards. At distance 10 with speed 40, facing backwards, this gives -10, which the
        // next line turns into 990 on a line of 1000.
        const float ahead = std::fmod(LineDistance + (FacingBackwards ? -0.5f : 0.5f) * vLength, line.Length);
        const float aheadDistance = ahead < 0.0f ? ahead + line.Length : ahead;
        LineHeadingAt(*racingLine, GetSplineParamAtDistance(*racingLine, aheadDistance), &LookAheadHeading);

        const SRacingLineSample& s = *line.At(LineDistance);
        // The offset is the vector from the sample to the car, projected on the sample's side
        // vector, so its sign follows that vector. The car's height counts as 0.
        LateralOffset = (p.x - s.Position[0]) * s.Side[0] + (0.0f - s.Position[1]) * s.Side[1] +
                        (p.y - s.Position[2]) * s.Side[2];
        // The target starts at the car's own offset, so at first there is no sideways error to
        // correct.
        if (FirstStep)
            LateralTarget = LateralOffset;

        LineTarget[0] = s.Position[0] - p.x;
        LineTarget[1] = s.Position[1];
        LineTarget[2] = s.Position[2] - p.y;
        LineTarget[3] = s.Position[3];
        // The first three entries become a unit direction from the car to the sample; the fourth
        // is passed on unchanged. At zero distance they stay as they are, which avoids a division
        // by 0.
        const float n = std::sqrt(LineTarget[0] * LineTarget[0] + LineTarget[1] * LineTarget[1] +
                                  LineTarget[2] * LineTarget[2]);
        if (n > 0.0f)
            for (int32_t i = 0; i < 3; ++i)
                LineTarget[i] /= n;
    }
    // Cleared with or without a line. A placement call returns earlier and so leaves the flag set
    // for the first real step.
    FirstStep = 0;
    // Unlocked when a computer car that has not finished faces backwards while its contact with
    // another car is still recent.
    if (DriverKind >= DRIVER_COMPUTER && !Finished && FacingBackwards && CarContactTimer != 0.0f && GameData)
        GameData->UnlockAchievement(ACHIEVEMENT_WRONG_WAY);

    // 12: who drives.
    AutoDriven = 0;
    const int32_t raceType = GameData ? GameData->Session.RaceType : RACE_STANDARD;
    if (Finished)
    {
        // After a licence race the car is braked to a halt through blank controls with full brake;
        // after other races it is driven on automatically.
        if (raceType & RACE_LICENSE)
        {
            if (Controls)
            {
                // The sample's time has to survive the reset of the other inputs.
                const float time = Controls->Time;
                *Controls = SControlSample{};
                Controls->Time = time;
                Controls->Brake = 1.0f;
            }
            if (SelectedGear < 0)
                SelectedGear = 1;
        }
        else
            AutoDriven = 1;
    }
    // Until the race runs, a rolling start drives the local player's car as well.
    if (Race && Race->HasRollingStart() && !Race->IsRaceRunning())
        AutoDriven = 1;

    // 13-15.
    if (DriverKind == DRIVER_LOCAL && Race && Race->GetStepParity())
        UpdateSlipstream(dt);
    if (DriverKind >= DRIVER_COMPUTER || AutoDriven)
        DriveAi(dt);
    UpdateSteering(dt, levelLine);
    UpdateGearbox(dt);
    UpdatePedals(dt);

    // 16: the motion in the car's frame.
    const float c = std::cos(Heading), sn = std::sin(Heading);
    // Turns the world velocity by minus the heading. At a heading of 90 degrees a velocity of (0,
    // 10) gives forward 10 and side 0.
    const float forward = v.x * c + v.y * sn;
    const float side = -v.x * sn + v.y * c;
    // Needs the speeds of the previous step, so it must come before they are overwritten below.
    const float rawForward = (forward - ForwardSpeed) / dt;
    float rawSide = (side - SideSpeed) / dt;
    // Small sideways changes count as none, so the smoothed value settles towards 0 instead of
    // following the noise.
    if (std::fabs(rawSide) < SIDE_ACCELERATION_FLOOR)
        rawSide = 0.0f;
    ForwardSpeed = forward;
    SideSpeed = side;
    // Closes 85 percent of the gap in one step, whatever dt is: from 0 towards 10 it reads 8.5,
    // then 9.775.
    ForwardAcceleration += ACCELERATION_SMOOTHING * (rawForward - ForwardAcceleration);
    SideAcceleration += ACCELERATION_SMOOTHING * (rawSide - SideAcceleration);

    // 17-22.
    float pitch = 0.0f, roll = 0.0f;
    ApplyRigTorques(&pitch, &roll);
    // The driven slip found here is handed to UpdateEngineSpeed below, which therefore has to
    // follow.
    const float drivenSlip = UpdateLoadsAndForces(dt, pitch, roll);

    // 23-25.
    if (DriverKind != DRIVER_REMOTE)
        ApplyDrivingAids(dt);
    UpdateEngineSpeed(dt, drivenSlip);
    float lateral = 0.0f, longitudinal = 0.0f;
    for (const SWheel* wheel : Wheels)
        if (wheel)
        {
            // The quarter makes the lateral value the mean of four wheels, while the longitudinal
            // one is the strongest single wheel.
            lateral += std::fabs(wheel->WeightedSlipAngle) * 0.25f;
            longitudinal = std::max(longitudinal, std::fabs(wheel->WeightedSlipRatioMagnitude));
        }
    SkidLateral = lateral;
    // Without pedals there is no longitudinal skid; one pedal fully down gives half of it, both
    // give the whole.
    SkidLongitudinal = longitudinal * (Brake + Throttle) * 0.5f;

    // 26: the sounds; their skid levels reach the skid marks with or
    // without a sound device.
    UpdateSounds(dt, SkidLateral, SkidLongitudinal);

    // 27-29.
    TouchingCar = nullptr;
    if (DriverKind == DRIVER_LOCAL)
        ScoreDrift(dt);
    FadeScrapeSound(dt);
}

// The caller must have checked that the line view is not empty, because the radius is read from a
// sample without a test. The last parameter is passed to the search, and the old distance is saved
// before it is replaced.
void CVehicle::UpdateLinePosition(const SSpline& line)
{
    const b2Vec2 p = Body->GetPosition();
    const bool closed = Race && Race->GetRaceLevel().ClosedLoop;
    PreviousLineDistance = LineDistance;
    LineParameter = FindNearestSplineParam(SVec3{p.x, 0.0f, p.y}, line, LineParameter, nullptr, closed);
    LineDistance = GetSplineDistanceAtParam(line, LineParameter);
    CurvatureRadius = ViewLine(Race, &line).At(LineDistance)->Radius;
}

// Sets the car back along the line from its grid place, already rolling. Cars with the same
// setback keep their gaps, since each starts from its own LineDistance. Needs a usable line.
void CVehicle::PlaceOnRollingStart(const SSpline& line)
{
    const SLineView view = ViewLine(Race, &line);
    const SRaceInfo* race = GameData ? GameData->Session.CurrentRace : nullptr;
    float d = LineDistance - (race ? race->RollingStartDistance : DEFAULT_ROLLING_START);
    const bool oneOnOne = GameData && (GameData->Session.RaceType & RACE_ONEONONE);
    if (DriverKind == DRIVER_LOCAL && oneOnOne)
        d -= ONEONONE_PLAYER_EXTRA;
    // Behind the start of the line the distance continues from its end: 12 - 150 = -138 becomes
    // 2862 on a line of 3000.
    if (d < 0.0f)
        d += view.Length;
    float t = GetSplineParamAtDistance(line, d);
    SVec3 point, tangent;
    EvaluateSpline(nullptr, line, t, point);
    // Where the line has no direction the car faces along world x.
    float tx = 1.0f, tz = 0.0f;
    if (GetUsableSplineTangent(line, t, tangent))
    {
        const float n = std::sqrt(tangent.x * tangent.x + tangent.z * tangent.z);
        if (n > 0.0f)
            tx = tangent.x / n, tz = tangent.z / n;
    }
    float x = point.x, z = point.z;
    // Opponents stand 3 units beside the line, odd and even grid places on opposite sides. The
    // local player, and both cars in a one-on-one race, start on the line itself.
    if (DriverKind != DRIVER_LOCAL && !oneOnOne)
    {
        const float s = GridIndex % 2 != 0 ? ROLLING_START_SIDE : -ROLLING_START_SIDE;
        x += s * tz;
        z -= s * tx;
    }
    Body->SetTransform(b2Vec2(x, z), std::atan2(tz, tx));
    Body->SetLinearVelocity(b2Vec2(ROLLING_START_SPEED * tx, ROLLING_START_SPEED * tz));
    LineDistance = d;
    LineParameter = t;
    SelectedGear = EngagedGear = ROLLING_START_GEAR;
    Heading = Reduce(Body->GetAngle());
    const b2Vec2 v = Body->GetLinearVelocity();
    const float c = std::cos(Heading), sn = std::sin(Heading);
    // The speeds must match the new velocity at once; otherwise the next step would take the jump
    // from the old speed to 50 for a huge acceleration.
    ForwardSpeed = v.x * c + v.y * sn;
    SideSpeed = -v.x * sn + v.y * c;
    Speed = std::fabs(ForwardSpeed) * KMH_PER_MPS;
}

// Charges while the car follows close behind CarAhead in the same lane and drains otherwise. Race
// must not be null.
void CVehicle::UpdateSlipstream(float dt)
{
    const float length = Race->GetRaceLevel().RacingLineLength;
    bool drafting = false;
    if (const CVehicle* a = CarAhead; a && a != this)
    {
        const float gap = WrapGap(a->LineDistance - LineDistance, length);
        // The reach grows with the leader's speed: 10 units at rest, 30 at 200 km/h. The -2
        // tolerates a slight overlap.
        if (gap > -2.0f && gap < a->Speed * 0.1f + 10.0f &&
            std::fabs(LateralOffset - a->LateralOffset) < SLIPSTREAM_LANE && Speed > SLIPSTREAM_MIN_KMH)
        {
            drafting = true;
            SlipstreamSource = CarAhead;
            SlipstreamAmount = std::min(SlipstreamAmount + 2.0f * dt, SLIPSTREAM_MAX);
            // The time is reset only once the amount has drained below 0, so short gaps in the
            // slipstream do not restart the count. Filling is twice as fast as draining.
            SlipstreamTime += dt;
            if (SlipstreamTime >= SLIPSTREAM_ACHIEVEMENT_TIME && GameData)
                GameData->UnlockAchievement(ACHIEVEMENT_SLIPSTREAM);
        }
    }
    if (const CVehicle* b = CarBehind; DirtContacts != 0 && b && b != this)
    {
        const float gap = WrapGap(LineDistance - b->LineDistance, length);
        if (gap > -4.0f && gap < 1.0f && std::fabs(LateralOffset - b->LateralOffset) < SLIPSTREAM_LANE &&
            Speed > SLIPSTREAM_MIN_KMH && GameData)
            GameData->UnlockAchievement(ACHIEVEMENT_DIRT_BLOCK);
    }
    if (!drafting)
    {
        SlipstreamAmount -= dt;
        if (SlipstreamAmount < 0.0f)
        {
            SlipstreamAmount = SlipstreamTime = 0.0f;
            SlipstreamSource = nullptr;
        }
    }
    UpdateSlipstreamEmitter();
}

// Keeps this car's own copy of the effect, told apart from the shared source by ParticleUser. A
// weak slipstream sets the copy's rate to 0 and leaves the emitter in place.
void CVehicle::UpdateSlipstreamEmitter()
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    VELMOR::CParticleManager* particles = world ? VELMOR::GetParticleManager(world) : nullptr;
    if (!particles)
        return;
    const uint32_t key = HashName("SlipStream");
    if (SlipstreamAmount <= SLIPSTREAM_EMITTER_MIN)
    {
        if (VELMOR::SParticleEmitter* copy =
                VELMOR::FindParticleEmitterByKey(particles, key, ParticleUser(), true))
            VELMOR::SetEmitterShootRate(copy, 0.0f);
        return;
    }
    VELMOR::SParticleEmitter* source = VELMOR::FindParticleEmitterByKey(particles, key, nullptr, true);
    VELMOR::SParticleEmitter* e = VELMOR::SpawnParticleEmitter(particles, source, true, ParticleUser());
    if (!e || !e->Settings)
        return;
    const b2Vec2 p = Body->GetPosition();
    const float a = Body->GetAngle();
    e->Settings->PostDraw = DrawLevel >= 2 ? 1 : 0;
    e->Position[0] = p.x, e->Position[1] = 0.0f, e->Position[2] = p.y;
    const float direction[4] = {std::cos(a), 0.0f, std::sin(a), 0.0f};
    VELMOR::SetEmitterDirection(e, direction);
    // Between 0.2 and 0.4 the plain size would be negative: no size yet.
    const float size = 2.0f * std::max(std::min(SlipstreamAmount - 0.4f, 1.0f), 0.0f);
    e->Settings->SizeScalerMin = e->Settings->SizeScalerMax = size;
    // The rate follows the forward speed, 0.5 at 50 units per second.
    VELMOR::SetEmitterShootRate(e, ForwardSpeed * 0.01f);
}

// Positive pitch moves load from the front wheels to the rear ones, positive roll from wheels 0
// and 2 to wheels 1 and 3. Roll leaves the sum of an axle unchanged.
void CVehicle::SetWheelLoads(float pitch, float roll)
{
    // A definition without a wheelbase keeps the last loads.
    for (const SWheel* wheel : Wheels)
        if (!wheel)
            return;
    // Written as a negation so that a NaN wheelbase is turned away as well as 0 or less.
    if (!(Wheelbase > 0.0f))
        return;
    const float g = GRAVITY, f = FrontAxleZ, r = RearAxleZ, w = Wheelbase;
    // With 300 on each front wheel and FrontAxleZ at half the wheelbase, level, this is 1470 per
    // wheel; a roll of 0.1 makes it 1323 and 1617. The rear value is the pair's sum and is halved
    // below.
    const float front =
        (1.0f - pitch) * (Wheels[0]->MassOnWheel * g * f / w + f * Wheels[1]->MassOnWheel * g / w) * 0.5f;
    const float rear =
        (pitch + 1.0f) * (Wheels[2]->MassOnWheel * g * r / w + r * Wheels[3]->MassOnWheel * g / w);
    Wheels[0]->Load = front * (1.0f - roll);
    Wheels[1]->Load = front * (roll + 1.0f);
    Wheels[2]->Load = rear * 0.5f * (1.0f - roll);
    Wheels[3]->Load = rear * 0.5f * (roll + 1.0f);
}

// Loads and steering angles must be set before the wheels update, since their forces are built
// from both. If a wheel is missing, nothing is computed and the slip is 0.
float CVehicle::UpdateLoadsAndForces(float dt, float pitch, float roll)
{
    for (const SWheel* wheel : Wheels)
        if (!wheel)
            return 0.0f;
    SetWheelLoads(pitch, roll);
    // 19-21.
    Wheels[0]->SetSteerAngle(SteerAngle);
    Wheels[1]->SetSteerAngle(SteerAngle);
    Wheels[2]->SetSteerAngle(0.0f);
    Wheels[3]->SetSteerAngle(0.0f);
    const float speedSq = ForwardSpeed * ForwardSpeed + SideSpeed * SideSpeed;
    // Drag grows with the square of the speed, as k already holds the speed once. An amount of 0.5
    // cuts it by 12.5 percent, 1 or more by 25.
    const float k = (1.0f - std::min(SLIPSTREAM_DRAG_CUT * SlipstreamAmount, SLIPSTREAM_DRAG_CUT)) *
                    std::sqrt(speedSq) * DragCoefficient;
    DragForce[0] = -k * ForwardSpeed;
    DragForce[1] = -k * SideSpeed;
    // Until Update runs below, the wheels still hold the road torque of the previous step.
    const float slip = UpdateDrivetrain(dt);
    for (SWheel* wheel : Wheels)
        wheel->Update();

    // 22: the forces on the body.
    TotalForce[0] = DragForce[0];
    TotalForce[1] = DragForce[1];
    float torque = 0.0f;
    for (const SWheel* wheel : Wheels)
    {
        TotalForce[0] += wheel->ForceForward;
        TotalForce[1] += wheel->ForceSide;
        torque += wheel->YawTorque;
    }
    // Raising the base to dt makes the smoothing independent of the step length: about 90 percent
    // of the gap closes in one second.
    const float smoothing = 1.0f - std::pow(SLIP_SMOOTHING_BASE, dt);
    SmoothedRearSlip += (Wheels[2]->CombinedSlip + Wheels[3]->CombinedSlip - SmoothedRearSlip) * smoothing;
    SmoothedFrontSlip += (Wheels[0]->CombinedSlip + Wheels[1]->CombinedSlip - SmoothedFrontSlip) * smoothing;
    const float c = std::cos(Heading), s = std::sin(Heading);
    // The reverse of the turn in Simulate, from the car's frame back to the world.
    WorldForce[0] = TotalForce[0] * c - TotalForce[1] * s;
    WorldForce[1] = TotalForce[0] * s + TotalForce[1] * c;
    TotalTorque = torque;
    b2Vec2 applied(WorldForce[0], WorldForce[1]);
    // A slow car without throttle and with its engine nearly still is eased to rest: it loses 1
    // percent of its velocity per step, and the force shrinks with the squared speed. At speed 5
    // an eighth of it is left.
    if (Throttle == 0.0f && EngineSpeed < CREEP_ENGINE_SPEED && speedSq < CREEP_SPEED_SQ &&
        DriverKind != DRIVER_REMOTE)
    {
        Body->SetLinearVelocity(CREEP_FACTOR * Body->GetLinearVelocity());
        applied *= speedSq / CREEP_SPEED_SQ;
    }
    // For a remote car the forces are worked out but not applied to its body.
    if (DriverKind != DRIVER_REMOTE)
    {
        Body->ApplyForceToCenter(applied, true);
        Body->ApplyTorque(torque, true);
    }
    return slip;
}

// DriftTime of 0 means that no drift is running. A drift builds up while the car slides at an
// angle, is judged after half a second without sliding, and is dropped without pay on contact.
void CVehicle::ScoreDrift(float dt)
{
    const b2Vec2 v = Body->GetLinearVelocity();
    float drift = 0.0f;
    if (Speed > DRIFT_MIN_KMH)
    {
        drift = std::fabs(WrapAngle(std::atan2(v.y, v.x) - Body->GetAngle()));
        // Folds a slide in reverse onto the same range: 3.0 radians counts as about 0.14.
        if (drift > 0.5f * PI)
            drift = PI - drift;
    }
    const float length = Race ? Race->GetRaceLevel().RacingLineLength : 0.0f;

    if (drift > DRIFT_MIN_ANGLE && !InContact)
    {
        if (DriftTime == 0.0f)
        {
            // A drift can begin only in a bend tight enough; once begun, it goes on even where the
            // line straightens.
            if (CurvatureRadius > DRIFT_MAX_START_RADIUS)
                return;
            DriftStartDistance = LineDistance;
            DriftStartRadius = CurvatureRadius;
        }
        DriftLevel = VELMOR::SmoothApproach(DriftLevel, 1.0f, dt, 0.999f);
        DriftTime += dt;
        // Sliding again before the half second is over continues the same drift.
        DriftEndTimer = 0.0f;
        return;
    }

    if (DriftEndTimer >= DRIFT_JUDGE_TIME)
    {
        float d = LineDistance - DriftStartDistance;
        // A drift may cross the start of the line: from 2980 to 20 on a line of 3000 is 40.
        if (d < 0.0f)
            d += length;
        const bool counts = Race && !Race->IsReplay() && !Finished && !InContact && d >= DRIFT_MIN_DISTANCE &&
                            Speed > DRIFT_MIN_KMH_COUNTED && !FacingBackwards &&
                            std::fabs(HeadingError) < DRIFT_MAX_HEADING_ERROR;
        if (counts)
            PayDrift(d);
        DriftTime = DriftEndTimer = 0.0f;
    }

    // The time runs down during the wait. A drift of 0.2 s reaches 0 before the half second is
    // over and so is never judged.
    DriftTime = Decay(DriftTime, dt);
    if (!InContact && DriftTime != 0.0f)
        DriftEndTimer += dt;
    else
        DriftTime = 0.0f;
    // The contact flag is used up here; a new contact has to set it again.
    InContact = 0;
    DriftLevel += (0.0f - DriftLevel) * (1.0f - std::pow(0.05f, dt));
    if (DriftLevel < DRIFT_LEVEL_FLOOR)
        DriftLevel = 0.0f;
}

// Reached only from ScoreDrift, which has checked Race and the drift's length and has not yet
// cleared DriftTime.
void CVehicle::PayDrift(float d)
{
    SDriftBonus& bonus = Race->GetDriftBonus();
    if (!bonus.Active)
    {
        bonus.Active = 1;
        bonus.ShownTime = 0.0f;
        bonus.StartTime = Race->GetRaceClock();
    }
    else
        bonus.ShownTime = 1.0f;

    // A drift can start only at a radius of up to 100, so a perfect one starts between 50 and 100
    // and must also end where the radius is above 50.
    const bool perfect = d > PERFECT_DRIFT_DISTANCE && DriftStartRadius > PERFECT_DRIFT_RADIUS &&
                         CurvatureRadius > PERFECT_DRIFT_RADIUS;
    bonus.Perfect = perfect ? 1 : 0;
    if (perfect && GameData)
    {
        GameData->UnlockAchievement(ACHIEVEMENT_PERFECT_DRIFT);
        // The progress word lives in the profile's record; without one
        // there is nothing to raise.
        if (auto* state =
                GameData->Profile.achievements.FindAs<SAchievementState>(ACHIEVEMENT_PERFECT_DRIFTS))
            if (++state->progress >= PERFECT_DRIFTS_NEEDED)
                GameData->UnlockAchievement(ACHIEVEMENT_PERFECT_DRIFTS);
        // DriftTime has already lost the half second of waiting, so this asks for about 3 s of
        // sliding.
        if (DriftTime >= PERFECT_DRIFT_LONG)
            GameData->UnlockAchievement(ACHIEVEMENT_LONG_DRIFT);
        ++GameData->Session.Statistics.PerfectDrifts;
        ++GameData->Profile.block.totalPerfectDrifts;
        const SEventProgress* event = GameData->Session.CurrentEvent;
        if (event && event->event && event->event->EventType == RACE_STREAK)
            if (int32_t* streak = Race->GetStreakPerfectDrifts())
                ++*streak;
    }
    if (Finished)
        return;
    // One point per whole unit of distance, a third in an online event: 40.7 gives 40, or 13
    // online.
    int32_t points = int32_t(std::floor(d));
    if (GameData && GameData->Session.Online && GameData->Session.Event)
        points /= 3;
    bonus.Points = points;
    bonus.PerfectPoints = int32_t(100.0f * Race->GetXpMultiplier());
    if (GameData)
    {
        ++GameData->Session.Statistics.Drifts;
        ++GameData->Session.Statistics.LapDrifts;
        ++GameData->Profile.block.totalPowerDrifts;
        GameData->AddSessionMoney(bonus.Points);
        GameData->AddSessionMoney(bonus.PerfectPoints);
    }
}

// After the scraping ends, the sound drops to nine tenths per step for a tenth of a second and is
// then stopped.
void CVehicle::FadeScrapeSound(float dt)
{
    if (!Scraping && ScrapeSound.Record)
    {
        ScrapeAge += dt;
        if (ScrapeAge <= SCRAPE_FADE_TIME)
        {
            float volume = 0.0f;
            if (ScrapeSound.Channel.GetVolume(&volume) == plat::audio::Result::Ok)
                ScrapeSound.Channel.SetVolume(volume * SCRAPE_FADE);
        }
        else
        {
            ScrapeSound.Channel.Stop();
            // Emptying the slot clears Record, so this branch stays idle until a new sound is
            // stored.
            ScrapeSound = SVehicleSoundSlot{};
            ScrapeAge = 0.0f;
        }
    }
    // Cleared in each full step, so a lasting scrape has to be reported again to keep its sound
    // from fading.
    Scraping = 0;
}
