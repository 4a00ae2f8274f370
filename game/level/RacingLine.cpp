/*
 * Turns a track's racing-line spline into samples one metre apart, each with a position, sideways
 * direction, curve radius and speed limit. BuildRacingLine first gives each sample a limit from
 * its own radius, then the braking pass lowers limits ahead of slower places. The level takes over
 * the sample array and also receives the bounds, centre and closed-loop flag derived from it.
 */
#include "game/level/RacingLine.h"

#include "engine/kernel/Spline.h"
#include "engine/world/EngineRoot.h"
#include "game/level/Level.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackRecords.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float STRAIGHT_RADIUS = 2e30f;
constexpr float BOUNDS_START = 999999.0f;
constexpr float CLOSED_LOOP_DISTANCE = 5.0f;
constexpr float WALL_DEFAULT = 5.0f;
// How far along the curve a zero tangent (a handle lying on its knot) is
// looked at instead.
constexpr float TANGENT_NUDGE = 1e-3f;

float LengthSq(const SVec3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

} // namespace

// On success t may have moved to the place where the tangent was found, so that the caller can
// measure curvature there too. On failure t is unchanged.
bool GetUsableSplineTangent(const SSpline& spline, float& t, SVec3& tangent)
{
    GetSplineTangent(spline, t, tangent);
    if (LengthSq(tangent) > 0.0f)
        return true;
    const float end = float(GetSplineSegmentCount(spline));
    for (const float nudged : {t + TANGENT_NUDGE, t - TANGENT_NUDGE})
    {
        // Near an end of the spline one of the two neighbours lies outside it and is skipped.
        if (nudged < 0.0f || nudged > end)
            continue;
        GetSplineTangent(spline, nudged, tangent);
        if (LengthSq(tangent) > 0.0f)
        {
            t = nudged;
            return true;
        }
    }
    return false;
}

float RacingLineSpeedLimit(float radius)
{
    // The cap keeps the divisor at 0.01 or more, even for the huge radius of a straight. A radius
    // of 200 gives k = 0.25 and a limit of about 161.7.
    const float k = std::min(radius / 800.0f, 0.99f);
    return std::sqrt(radius * 98.1f / (1.0f - k));
}

void ApplyBrakingPass(SRacingLineSample* samples, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        float v = samples[i].SpeedLimit;
        // Walks backwards from each sample, wrapping from the first to the last. With a single
        // sample j equals i at once and nothing is done.
        for (uint32_t j = i == 0 ? count - 1 : i - 1; j != i; j = j == 0 ? count - 1 : j - 1)
        {
            const float a = (0.177f * v + 0.1f) * v / 800.0f + 19.62f;
            const float r = samples[j].Radius;
            // The speed that can be shed over one sample, less what cornering uses up. For v = 50
            // on a straight, a is about 20.18, so the sample before may be about 0.4 faster; in a
            // tight curve the gain is zero.
            const float d = r == 0.0f ? a / v : std::max(0.0f, (a - v * v / r) / v);
            const float w = v + d;
            // A sample already slow enough ends the walk, since those before it are handled when
            // the outer loop starts from it.
            if (!(samples[j].SpeedLimit > w))
                break;
            samples[j].SpeedLimit = w;
            v = w;
        }
    }
}

ERacingLineBuild BuildRacingLine(CLevel& level, SLevelSpline* line)
{
    const float length = line->Length;
    // Written as a negation so that a NaN length is refused too. At least one sample therefore
    // exists, which the divisions by n and the access to n - 1 rely on.
    if (!(length >= 1.0f))
        return ERacingLineBuild::None;
    if (length > float(RACING_LINE_SAMPLE_MAX))
        return ERacingLineBuild::TooLong;
    // The fraction is dropped: a length of 812.6 gives 812 samples, at distances 0 to 811.
    const uint32_t n = uint32_t(length);
    SRacingLineSample* samples = new SRacingLineSample[n]{};
    const SSpline& spline = line->Spline;

    float minX = BOUNDS_START, minZ = BOUNDS_START, maxX = -BOUNDS_START, maxZ = -BOUNDS_START;
    double sumX = 0.0, sumZ = 0.0;
    float side[3] = {0.0f, 0.0f, -1.0f};
    for (uint32_t i = 0; i < n; ++i)
    {
        SRacingLineSample& s = samples[i];
        float t = GetSplineParamAtDistance(spline, float(i));
        SVec3 p;
        // Evaluated before the tangent search can shift t, so the position stays at the exact
        // distance.
        EvaluateSpline(nullptr, spline, t, p);
        s.Position[0] = p.x;
        s.Position[1] = p.y;
        s.Position[2] = p.z;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
        sumX += p.x;
        sumZ += p.z;
        SVec3 tangent;
        float radius = STRAIGHT_RADIUS;
        // Where no tangent exists at all the sample keeps its neighbour's
        // direction and counts as straight.
        if (GetUsableSplineTangent(spline, t, tangent))
        {
            const float len = std::sqrt(LengthSq(tangent));
            // The tangent turned a quarter in the ground plane: a line heading along +x gets (0,
            // 0, -1), the same as the starting value.
            side[0] = tangent.z / len;
            side[2] = -tangent.x / len;
            radius = GetSplineCurvatureRadius(spline, t);
            // A zero, negative or NaN radius counts as straight and can't spoil the speed limit.
            if (!(radius > 0.0f))
                radius = STRAIGHT_RADIUS;
        }
        s.Side[0] = side[0];
        s.Side[2] = side[2];
        s.Radius = radius;
        s.SpeedLimit = RacingLineSpeedLimit(radius);
        s.LeftWall = -WALL_DEFAULT;
        s.RightWall = WALL_DEFAULT;
    }

    // The old samples are freed only now, so the early returns leave the level's existing line
    // untouched.
    FreeRacingLineSamples(level);
    level.RacingLineSamples = samples;
    level.RacingLineLength = length;
    level.RacingLine = line;
    level.TrackBounds[0] = minX;
    level.TrackBounds[1] = minZ;
    level.TrackBounds[2] = maxX;
    level.TrackBounds[3] = maxZ;
    level.TrackDiagonal = std::hypot(maxX - minX, maxZ - minZ);
    VELMOR::SEngineRoot* root = VELMOR::GetEngineRoot();
    // A small track raises the grid-cell cache budget.
    root->GridBudgetB = level.TrackDiagonal < RACING_LINE_SMALL_DIAGONAL;
    if (root->GridBudgetB)
        level.TrackDiagonal = RACING_LINE_SMALL_DIAGONAL;
    level.TrackCentre[0] = float(sumX / n);
    level.TrackCentre[1] = float(sumZ / n);
    const float* first = samples[0].Position;
    const float* last = samples[n - 1].Position;
    const float dx = first[0] - last[0], dy = first[1] - last[1], dz = first[2] - last[2];
    level.ClosedLoop = std::sqrt(dx * dx + dy * dy + dz * dz) < CLOSED_LOOP_DISTANCE;
    // Must follow the loop, because it compares finished limits all the way around the line.
    ApplyBrakingPass(samples, n);
    return ERacingLineBuild::Built;
}
