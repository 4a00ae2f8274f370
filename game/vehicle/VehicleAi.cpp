/*
 * Works out one step of computer driving: a target speed and heading, and from them the throttle
 * and brake. DriveAi leads. It takes the slowest racing line sample within reach, adjusts it for
 * the ground, the driver kind and the gap behind, then lets PlanAiOvertake shift LateralTarget and
 * perhaps lower TargetSpeed before it aims and sets the pedals. TurnAround comes last because it
 * may overrule both heading and pedals. Samples are indexed by whole units of LineDistance, and
 * lateral offsets, corridor limits and obstacle bands share one axis across the line.
 */
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/vehicle/LineSample.h"
#include "game/vehicle/Vehicle.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr float NO_GAP = 1000.0f;
// Start value for the minima; it comes back unchanged when there are no samples to look at.
constexpr float LINE_MINIMUM_START = 2.0e30f;
// Turning round starts beyond 0.7 pi off the line, drives forward within
// 0.6 pi and is done within 0.3 pi.
constexpr float TURN_START = 2.1991148f;
constexpr float TURN_FORWARD = 1.8849558f;
constexpr float TURN_DONE = 0.9424779f;
constexpr int32_t CORRIDOR_SAMPLES = 50;
constexpr float WALL_BAND = 10000.0f;

// The planner's obstacles: up to 16 cars ahead and the two corridor walls.
constexpr int32_t OBSTACLE_CARS_MAX = 16;
constexpr int32_t OBSTACLE_MAX = OBSTACLE_CARS_MAX + 2;

// One blocked stretch of the lateral axis. Merged is set once the band has been taken into the
// swept range, so later passes of the sweep skip it.
struct SObstacle
{
    const CVehicle* Car; // none for a wall
    float Low;           // blocked band of lateral offsets
    float High;
    float Closing; // own forward speed minus the car's
    bool Merged;
};

int32_t SampleCount(IVehicleRace* race)
{
    if (!race)
        return 0;
    const CLevel& level = race->GetRaceLevel();
    return level.RacingLineSamples ? int32_t(level.RacingLineLength) : 0;
}

// The gap brought into -L/2 .. L/2; a line of no length leaves it.
float WrapGap(float gap, float length)
{
    if (gap > 0.5f * length)
        gap -= length;
    else if (gap < -0.5f * length)
        gap += length;
    return gap;
}

// The first car along the link that is running, or the car itself when
// the walk comes back to it; null at a null link, or when a ring that never
// comes back (or holds only retired cars) has been walked a car count long.
CVehicle* NearestRunning(const CVehicle& car, CVehicle* CVehicle::*link)
{
    CVehicle* x = car.*link;
    // Without a race the count is 0, so a retired first car ends the walk at once with null.
    const int32_t cars = car.Race ? car.Race->GetCarCount() : 0;
    for (int32_t walked = 0; x && x->Retired && x != &car; ++walked)
    {
        if (walked >= cars)
            return nullptr;
        x = x->*link;
    }
    return x;
}

// a when strictly nearer to `to`, else b.
float Nearer(float a, float b, float to)
{
    return std::fabs(a - to) < std::fabs(b - to) ? a : b;
}

} // namespace

// Integrates v / (g + k v²) from one speed to the other, where g is the friction part and k the
// part that grows with the square of speed. From 30 to 0 at grip 1 and mass 1000, k is 0.00051 and
// the distance about 44.8; friction alone would give 45.9. At grip 0.3, k is negative and the
// constant friction form is used.
float CVehicle::GetBrakeDistance(float from, float to, float grip) const
{
    if (std::fabs(grip) < 0.01f)
        return 1.0f;
    const float g = 9.81f * grip;
    const float k = (0.75f * grip - 0.24f) / TotalMass;
    // Without a drag that grows with speed (low grip or a mass that is not
    // one) the log form has no meaning: constant friction alone.
    if (!(k > 0.0f) || !std::isfinite(k))
        return (from * from - to * to) / (2.0f * std::fabs(g));
    return std::log((g + k * from * from) / (g + k * to * to)) / (2.0f * k);
}

// Finds the lowest speed limit and, separately, the smallest radius over count samples from start;
// the two may come from different samples. minRadius may be null.
float CVehicle::GetLineMinimaAhead(int32_t count, int32_t start, float* minRadius) const
{
    float limit = LINE_MINIMUM_START;
    float radius = LINE_MINIMUM_START;
    const int32_t n = SampleCount(Race);
    if (n > 0)
    {
        const SRacingLineSample* samples = Race->GetRaceLevel().RacingLineSamples;
        // More than one lap of samples would just repeat the same ones.
        count = std::min(count, n);
        for (int32_t m = 0; m < count; ++m)
        {
            const SRacingLineSample& s = samples[WrapSampleIndex(start + m, n)];
            limit = std::min(limit, s.SpeedLimit);
            radius = std::min(radius, s.Radius);
        }
    }
    if (minRadius)
        *minRadius = radius;
    return limit;
}

// Signed distance to the nearest running car ahead, taken the short way round, so it turns
// negative when that car is less than half a lap behind. If the walk comes back to this car the
// gap is 0; with no car it is NO_GAP. The out pointer may be null.
float CVehicle::GetGapAhead(CVehicle** ahead) const
{
    CVehicle* x = NearestRunning(*this, &CVehicle::CarAhead);
    if (ahead)
        *ahead = x;
    if (!x)
        return NO_GAP;
    const float length = Race ? Race->GetRaceLevel().RacingLineLength : 0.0f;
    return WrapGap(x->LineDistance - LineDistance, length);
}

float CVehicle::GetGapBehind(CVehicle** behind) const
{
    CVehicle* x = NearestRunning(*this, &CVehicle::CarBehind);
    if (behind)
        *behind = x;
    if (!x)
        return NO_GAP;
    const float length = Race ? Race->GetRaceLevel().RacingLineLength : 0.0f;
    const float gap = x->LineDistance - LineDistance;
    return gap > 0.0f ? gap - length : gap;
}

void CVehicle::DriveToStop()
{
    // Holding the present heading asks for no turn while the car brakes.
    TargetHeading = Body ? Body->GetAngle() : Heading;
    TargetSpeed = 0.0f;
    ThrottleCommand = 0.0f;
    BrakeCommand = 1.0f;
}

// Needs both a race and a body. Before the start of a race without a rolling start it returns with
// the handbrake released and the other commands untouched.
void CVehicle::DriveAi(float dt)
{
    Handbrake = 0.0f;
    if (!Race || !Body)
        return;
    const bool running = Race->IsRaceRunning();
    const bool rolling = Race->HasRollingStart();
    if (!running && !rolling)
        return;
    const int32_t n = SampleCount(Race);
    if (n <= 0)
    {
        DriveToStop();
        return;
    }
    const CLevel& level = Race->GetRaceLevel();
    const SRacingLineSample* samples = level.RacingLineSamples;
    const int32_t raceType = GameData ? GameData->Session.RaceType : RACE_STANDARD;
    const int32_t i0 = WrapSampleIndex(int32_t(LineDistance), n);

    // On an open line, or in a checkpoint race, a finished car rolls out along the line under
    // light braking. On a closed loop it otherwise drives on as before.
    if (Finished && (!level.ClosedLoop || (raceType & RACE_CHECKPOINT)))
    {
        TargetHeading = SampleHeading(samples[i0]);
        ThrottleCommand = 0.0f;
        BrakeCommand = 0.1f;
        return;
    }

    // Speed: the slowest sample within braking distance.
    const float d = GetBrakeDistance(ForwardSpeed, 0.0f, 1.0f);
    // Looks over half the full braking distance, at least 10 samples and at most one lap. At a
    // distance of 44.8 that is 22 samples.
    const int32_t window = std::min(int32_t(std::max(0.5f * d, 10.0f)), n);
    float radius = 0.0f;
    float target = 100.0f;
    if (window >= 2)
        target = GetLineMinimaAhead(window, i0, &radius);
    // Dirt is tested first and wins over gravel: a target of 40 becomes 32 on dirt and 38 on
    // gravel alone.
    if (DirtContacts != 0)
        target *= 0.8f;
    else if (GravelContacts != 0)
        target *= 0.95f;
    // In tight stretches, distance from the line costs speed: 3 off the line takes 1.5 from the
    // target.
    if (radius < 40.0f)
        target -= 0.5f * std::fabs(LateralOffset);

    // Until the race clock reaches 30, the pace of kind 6 applies whatever the driver kind. x
    // grows with the radius up to 30, so the fixed part counts less in tight bends. With target 40
    // and radius 15, x is 0.5: kind 6 gives 46, kind 3 gives 39.
    const int32_t kind = Race->GetRaceClock() >= 30.0f ? DriverKind : 6;
    const float x = std::min(radius / 30.0f, 1.0f);
    switch (kind)
    {
    case 2:
        target -= 5.0f * x;
        break;
    case 3:
        target -= 2.0f * x;
        break;
    case 5:
        target = 1.05f * target + 2.0f * x;
        break;
    case 6:
        target = 1.1f * target + 4.0f * x;
        break;
    default:
        break;
    }

    LookAheadDistance = 0.35f * std::fabs(ForwardSpeed) + 2.0f;
    // Rubber band: well ahead of everyone behind, the driver eases off.
    if (GetGapBehind() < -100.0f)
        target *= 0.85f;
    // Must be set before the planner runs, which reads TargetSpeed and may lower it.
    TargetSpeed = target;
    // During a rolling start, before the race runs, cars keep their lateral target, except in a
    // one on one race.
    if (!(rolling && !running) || raceType == RACE_ONEONONE)
        PlanAiOvertake(dt);

    // Aim at the lateral target beside the line, a look-ahead distance on.
    float p = std::fmod(LineDistance + LookAheadDistance, float(n));
    if (p < 0.0f)
        p += float(n);
    // Adding n to a tiny negative p can round to exactly n, one past the last sample, hence the
    // clamp.
    const int32_t j = std::min(int32_t(p), n - 1);
    const float f = p - std::floor(p);
    const int32_t j1 = (j + 1) % n;
    const SRacingLineSample& a = samples[j];
    const SRacingLineSample& b = samples[j1];
    // Position and side vector are blended between the two samples, so the aim point glides
    // instead of jumping from sample to sample.
    const float sideX = (1.0f - f) * a.Side[0] + f * b.Side[0];
    const float sideZ = (1.0f - f) * a.Side[2] + f * b.Side[2];
    const float aimX = (1.0f - f) * a.Position[0] + f * b.Position[0] + LateralTarget * sideX;
    const float aimZ = (1.0f - f) * a.Position[2] + f * b.Position[2] + LateralTarget * sideZ;
    const b2Vec2 at = Body->GetPosition();
    // The body's flat x and y are the world's x and z.
    TargetHeading = std::atan2(aimZ - at.y, aimX - at.x);

    const float e = TargetSpeed - ForwardSpeed;
    // A NaN fails both comparisons below and would otherwise reach the brake command as NaN.
    if (std::isnan(e))
    {
        ThrottleCommand = 1.0f;
        BrakeCommand = 0.0f;
    }
    else if (e >= 0.0f)
    {
        // Full throttle from 10 too slow and full brake from 5 too fast: 4 too slow gives throttle
        // 0.4, 2 too fast gives brake 0.4. Up to 0.1 too fast the car coasts, which stops the
        // pedals flickering round the target.
        ThrottleCommand = std::min(e / 10.0f, 1.0f);
        BrakeCommand = 0.0f;
    }
    else if (e > -0.1f)
        ThrottleCommand = BrakeCommand = 0.0f;
    else
    {
        ThrottleCommand = 0.0f;
        BrakeCommand = std::min(-e / 5.0f, 1.0f);
    }

    TurnAround(TargetHeading);
}

// Starts below speed 2 and stays on through TurningAround until the car is within TURN_DONE, so
// the manoeuvre survives the speed it gains. aimHeading is a copy: TargetHeading is overwritten
// below and has to be restored from it.
void CVehicle::TurnAround(float aimHeading)
{
    const float off = std::fabs(WrapAngle(LookAheadHeading - Body->GetAngle()));
    if (std::fabs(ForwardSpeed) < 2.0f && (FacingBackwards || off > TURN_START))
        TurningAround = 1;
    if (!TurningAround)
        return;
    TargetHeading = LookAheadHeading;
    // At 7.5 or more the car coasts rather than gaining speed in the turn.
    if (std::fabs(ForwardSpeed) >= 7.5f)
        ThrottleCommand = BrakeCommand = 0.0f;
    else if (off <= TURN_FORWARD)
    {
        ThrottleCommand = 1.0f;
        BrakeCommand = 0.0f;
    }
    else
    {
        // The brake engages reverse at low speed.
        ThrottleCommand = 0.0f;
        BrakeCommand = 1.0f;
    }
    if (off < TURN_DONE)
    {
        TurningAround = 0;
        LookAheadDistance = 5.0f;
        TargetHeading = aimHeading;
    }
}

// Chooses where across the line to drive. Obstacles become blocked bands, the range between the
// wished offset and the car's own offset is widened over the bands it meets, and LateralTarget
// eases towards an edge that is still inside the corridor.
void CVehicle::PlanAiOvertake(float dt)
{
    const int32_t n = SampleCount(Race);
    if (n <= 0)
        return;
    const SRacingLineSample* samples = Race->GetRaceLevel().RacingLineSamples;
    const float vs = std::fabs(ForwardSpeed);
    const float ls = LateralOffset;

    SObstacle list[OBSTACLE_MAX];
    int32_t count = 0;

    // Cars ahead within reach: each blocks a band round its lateral offset.
    if (CarAhead && CarAhead != this)
    {
        const int32_t cars = Race->GetCarCount();
        float g = GetGapAhead();
        const CVehicle* a = CarAhead;
        // Stopping at OBSTACLE_CARS_MAX leaves two places in the list for the walls added later.
        for (int32_t walked = 0; a && a != this && walked < cars && count < OBSTACLE_CARS_MAX; ++walked)
        {
            // Reach is four seconds at the present speed, at least 10: at speed 30, up to 120.
            if (g > std::max(4.0f * vs, 10.0f) || g < 0.0f)
                break;
            const float va = std::fabs(a->ForwardSpeed);
            const float dv = ForwardSpeed - a->ForwardSpeed;
            float t = 0.0f;
            bool skip = false;
            // Nearer than 10, a car blocks whatever its speed and t stays 0, which marks it as
            // alongside. Farther off it counts if it can be caught within 4 seconds. At 30 against
            // 20, a gap of 25 gives reach 30 and t = 3, so it stays; a gap of 40 gives 4.5 and is
            // skipped.
            if (g >= 10.0f)
            {
                if (dv <= 0.0f)
                    skip = true;
                else
                {
                    const float reach = va < vs ? (2.0f * g + vs - va) / 2.0f : g;
                    t = reach / dv;
                    skip = t > 4.0f;
                }
            }
            if (!skip)
            {
                // At speed 30 with t = 3, w is 3.15, so a car at offset 1 blocks -2.35 to 4.35.
                const float w = 3.0f + 0.005f * vs + (t == 0.0f ? 0.4f : 0.0f);
                const float la = a->LateralOffset;
                SObstacle& o = list[count++];
                o = {a, la - 0.2f - w, la + 0.2f + w, dv, false};
                // Alongside, the band reaches across to the far side.
                if (t == 0.0f)
                {
                    if (ls > la)
                        o.Low = -WALL_BAND;
                    else
                        o.High = WALL_BAND;
                }
            }
            g += a->GetGapAhead();
            a = a->CarAhead;
        }
    }

    // The driving corridor over the next samples.
    const int32_t i0 = WrapSampleIndex(int32_t(LineDistance), n);
    float lo = -100.0f, hi = 100.0f;
    for (int32_t m = 0; m < CORRIDOR_SAMPLES; ++m)
    {
        const SRacingLineSample& s = samples[WrapSampleIndex(i0 + m, n)];
        // Taking the highest left limit and the lowest right limit leaves the narrowest corridor
        // over these samples.
        lo = std::max(lo, s.LeftLimit);
        hi = std::min(hi, s.RightLimit);
    }
    bool outside = false;
    if (LateralTarget < lo || ls < lo)
    {
        LateralTarget = lo;
        outside = true;
    }
    if (LateralTarget > hi || ls > hi)
    {
        LateralTarget = hi;
        outside = true;
    }
    // The walls join the obstacles when the car or its target has left the corridor, and take the
    // unmargined limits, so this stands before the margins are cut.
    if (outside)
    {
        list[count++] = {nullptr, -WALL_BAND, lo, ForwardSpeed, false};
        list[count++] = {nullptr, hi, WALL_BAND, ForwardSpeed, false};
    }

    const float width = hi - lo;
    // The side towards which the wheels are steered gets the wider margin. A corridor too narrow
    // for both margins shrinks to its middle.
    if (SteerAngle < 0.0f)
        hi -= 0.3f, lo += 0.5f;
    else
        hi -= 0.5f, lo += 0.3f;
    if (lo > hi)
        lo = hi = 0.5f * (lo + hi);

    // A slow weave about the line, inside the margins.
    const float amplitude = (TargetSpeed > 1.1f * vs ? 0.5f : 0.4f) * std::min(width, 5.0f);
    float y = amplitude * 0.5f * std::sin(0.3f * Race->GetRaceClock());
    if (y < lo)
        y = lo;
    else if (y > hi)
        y = hi;

    // Sweep the free band from y to the car's own offset out across every
    // obstacle it touches.
    float a1 = std::min(y, ls), b1 = std::max(y, ls);
    float rate = dt;
    float slowest = TargetSpeed;
    bool mergedAny = false;
    // A widened range may touch bands it missed before, so passes repeat while something merged
    // and something is left. A repeated pass has merged at least one obstacle, so the loop ends.
    // With y = 0, the car at 1 and a band of -2.35 to 4.35, the range becomes exactly that band.
    for (bool merged = true; merged;)
    {
        merged = false;
        bool unmerged = false;
        for (int32_t k = 0; k < count; ++k)
        {
            SObstacle& o = list[k];
            if (o.Merged)
                continue;
            if (o.Low < a1 && a1 < o.High + 0.5f)
            {
                o.Merged = true;
                a1 = o.Low;
            }
            if (o.Low - 0.5f < b1 && b1 < o.High)
            {
                o.Merged = true;
                b1 = o.High;
            }
            if (!o.Merged)
            {
                unmerged = true;
                continue;
            }
            merged = true;
            // The car behind does not set the pace, unless it is also the car ahead, as with two
            // cars on a ring. Walls have no car and leave the pace alone.
            if (o.Car && (o.Car != CarBehind || CarBehind == CarAhead))
                slowest = std::min(slowest, std::fabs(o.Car->ForwardSpeed));
            if (o.Closing > 20.0f)
                rate = 5.0f * dt;
        }
        // Noted before the next line clears merged, or a single pass that took in everything would
        // count as no merge.
        mergedAny = mergedAny || merged;
        merged = merged && unmerged;
    }

    if (mergedAny)
    {
        const bool leftBlocked = a1 < lo;
        const bool rightBlocked = b1 > hi;
        if (!leftBlocked && !rightBlocked)
            y = Nearer(a1, b1, LateralTarget);
        else if (!leftBlocked)
        {
            y = a1;
            rate *= 4.0f;
        }
        else if (!rightBlocked)
        {
            y = b1;
            rate *= 4.0f;
        }
        else
        {
            // Boxed in on both sides: the car falls in behind. It aims 5 below the slowest merged
            // car but not under 10, so 20 gives 15 and 12 gives 10. Behind a very slow car it also
            // moves to the nearer corridor edge.
            if (slowest < vs - 5.0f)
                rate *= 4.0f;
            if (slowest < 10.0f)
            {
                rate *= 8.0f;
                y = Nearer(lo, hi, LateralTarget);
            }
            TargetSpeed = std::min(TargetSpeed, std::max(slowest - 5.0f, 10.0f));
        }
    }
    // Closes half the remaining distance per second at the plain rate: a step of 1/60 covers 1/120
    // of it, or 1/30 when the rate was multiplied by 4.
    LateralTarget += (y - LateralTarget) * 0.5f * rate;
}
