/*
 * Casts rays to both sides of each racing-line sample to store wall distances, a layer flag and a
 * driving corridor, then walks the samples again to record the corner indicators. The probes get
 * their answers through the level's Ray fields, which are prepared before a cast and read right
 * after it. RayLayer is carried from sample to sample, so the samples must be visited in order. A
 * narrow spot at one sample also tightens the limits of its neighbours on both sides. The analysed
 * flag turns a second run into a no-op.
 */
#include "game/level/RacingLineAnalysis.h"

#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridLayer.h"
#include "game/level/Level.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackRecords.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{

constexpr float PI = 3.14159265358979f;
// The ramp in SmoothCorridor divides by 50, so step 49 is the last one short of the full target.
constexpr int32_t SMOOTHING_SPAN = 49;
constexpr float SMOOTHING_TARGET = 12.0f;
constexpr float STRIP_WIDTH = 1.5f;

// A triangle flattened to the ground plane: each corner holds x, then z, in the double precision
// IsPointInTriangle takes.
struct SRaisedTriangle
{
    double A[2], B[2], C[2];
};

// Brings an angle into -PI to PI. fmod leaves it within one full turn of zero, so a single
// correction is enough: 3.5 becomes about -2.78.
float WrapAngle(float a)
{
    a = std::fmod(a, 2.0f * PI);
    if (a > PI)
        a -= 2.0f * PI;
    else if (a < -PI)
        a += 2.0f * PI;
    return a;
}

// The side vector turns with the line, so differences between these angles measure how far the
// line bends; the angle itself is not a driving direction.
float Heading(const SRacingLineSample& s)
{
    return std::atan2(s.Side[0], s.Side[2]);
}

// Gathered once, so that ProbeSample need not walk the whole layer for every sample. Only the
// first vertex of a triangle decides: its fourth component must be exactly -1 and its height not
// zero.
std::vector<SRaisedTriangle> CollectRaisedTriangles(CLevel& level)
{
    std::vector<SRaisedTriangle> raised;
    VELMOR::SModel* model = level.Settings.GridLayers[4].Model;
    VELMOR::SGridLayer* layer = model ? VELMOR::GetModelGridLayer(model) : nullptr;
    if (!layer || !layer->Triangles || !layer->Vertices)
        return raised;
    for (uint32_t t = 0; t < layer->TriangleCount; ++t)
    {
        const uint32_t* v = layer->Triangles + 3 * t;
        // A triangle naming a vertex beyond the array is dropped, as the lookups below would read
        // past its end.
        if (v[0] >= layer->VertexCount || v[1] >= layer->VertexCount || v[2] >= layer->VertexCount)
            continue;
        const float* first = layer->Vertices + 4 * v[0];
        if (first[3] != -1.0f || first[1] == 0.0f)
            continue;
        SRaisedTriangle r;
        double* corners[3] = {r.A, r.B, r.C};
        for (int k = 0; k < 3; ++k)
        {
            corners[k][0] = layer->Vertices[4 * v[k]];
            corners[k][1] = layer->Vertices[4 * v[k] + 2];
        }
        raised.push_back(r);
    }
    return raised;
}

// One ray of the level's probes; rays Box2D would refuse are not cast.
void CastProbe(CLevel& level, b2World& world, const b2Vec2& from, const b2Vec2& to)
{
    // A skipped cast leaves RayHit at the 0 the caller set, so it counts as a ray that met
    // nothing.
    if (!std::isfinite(to.x) || !std::isfinite(to.y) || !std::isfinite(from.x) || !std::isfinite(from.y) ||
        b2DistanceSquared(from, to) <= 0.0f)
        return;
    // The level is itself the ray-cast callback.
    world.RayCast(&level, from, to);
}

// Moves the limits within 49 samples of F towards ±12 along a line from
// limit(F); side -1 raises left limits, +1 lowers right ones.
void SmoothCorridor(CLevel& level, int32_t n, int32_t f, int side)
{
    SRacingLineSample* samples = level.RacingLineSamples;
    auto limit = [side](SRacingLineSample& s) -> float& { return side < 0 ? s.LeftLimit : s.RightLimit; };
    const float from = limit(samples[f]);
    // With a right limit of 5 the step is 0.14. A neighbour still at 10 is lowered up to 35
    // samples away (9.9), but not at 36 (10.04).
    const float k = (float(side) * SMOOTHING_TARGET - from) / 50.0f;
    auto tighter = [side](float current, float v) { return side < 0 ? current < v : current > v; };
    for (int32_t i = f - 1; i >= 0 && i >= f - SMOOTHING_SPAN; --i)
    {
        const float v = from + k * float(f - i);
        SRacingLineSample& s = samples[i];
        if (tighter(limit(s), v))
        {
            limit(s) = v;
            // Samples behind F have been probed already, so their edge point must move along with
            // the limit.
            float* edge = side < 0 ? s.LeftEdge : s.RightEdge;
            edge[0] = s.Position[0] + v * s.Side[0];
            edge[1] = s.Position[1];
            edge[2] = s.Position[2] + v * s.Side[2];
            edge[3] = s.Position[3];
        }
    }
    // The last sample is never changed.
    for (int32_t i = f + 1; i < n - 1 && i <= f + SMOOTHING_SPAN; ++i)
    {
        // Samples ahead get only the limit; ProbeSample derives their edge point from it when it
        // reaches them.
        const float v = from + k * float(i - f);
        if (tighter(limit(samples[i]), v))
            limit(samples[i]) = v;
    }
}

// Must be called with f rising by one from 0: a side without a wall hit copies the wall of sample
// f - 1, and the limits may already have been tightened by earlier samples.
void ProbeSample(CLevel& level, b2World& world, int32_t n, int32_t f,
                 const std::vector<SRaisedTriangle>& raised)
{
    SRacingLineSample& s = level.RacingLineSamples[f];
    const b2Vec2 p(s.Position[0], s.Position[2]);
    const b2Vec2 d(s.Side[0], s.Side[2]);
    for (int side : {-1, 1})
    {
        // Inner probe: walls of the current layer and the sensors crossed.
        level.RayProbeMode = 0;
        level.RayHit = 0;
        level.RaySensor = nullptr;
        CastProbe(level, world, p, p + (float(side) * RACING_LINE_INNER_PROBE) * d);
        const SCollisionRecord* sensor = level.RaySensor;
        if (sensor && sensor->Kind == 5 && sensor->Mark == 0.0f && sensor->Link == 0)
            level.RayLayer = sensor->Layer >= 1 ? 1 : 0;

        // Looked up once per sample, on the left pass. A layer change met only by the right ray
        // therefore counts from the next sample on.
        if (side < 0)
        {
            s.UnderRaised = 0;
            if (level.RayLayer == 0)
            {
                const double q[2] = {double(p.x), double(p.y)};
                for (const SRaisedTriangle& t : raised)
                    if (IsPointInTriangle(q, t.A, t.B, t.C))
                    {
                        s.UnderRaised = 1;
                        break;
                    }
            }
        }

        float& wall = side < 0 ? s.LeftWall : s.RightWall;
        if (level.RayHit)
        {
            const b2Vec2 hit(level.RayHitPoint[0], level.RayHitPoint[1]);
            // Left distances are negative: a wall 7 away on the left is stored as -7.
            wall = float(side) * (hit - p).Length();
        }
        else if (f > 0)
            wall =
                side < 0 ? level.RacingLineSamples[f - 1].LeftWall : level.RacingLineSamples[f - 1].RightWall;
        else
            wall = float(side) * RACING_LINE_INNER_PROBE;
        // Written on both passes, so the layer known after the right ray stands.
        s.LayerFlag = level.RayLayer;

        // Outer probe: anything solid narrows the corridor.
        level.RayProbeMode = 1;
        level.RayHit = 0;
        const b2Vec2 end = p + (float(side) * RACING_LINE_OUTER_PROBE) * d;
        CastProbe(level, world, p, end);
        const b2Vec2 q = level.RayHit ? b2Vec2(level.RayHitPoint[0], level.RayHitPoint[1]) : end;
        const float a = b2Dot(d, q - p);
        float& limit = side < 0 ? s.LeftLimit : s.RightLimit;
        float* edge = side < 0 ? s.LeftEdge : s.RightEdge;
        // On the right with a limit of 10, a wall at 9 is below 12 and cuts the corridor to 7,
        // while a miss at 25 leaves it at 10. The left side mirrors this with negative numbers.
        const bool cuts = side < 0 ? a > limit - RACING_LINE_MARGIN : a < limit + RACING_LINE_MARGIN;
        const float offset = cuts ? a - float(side) * RACING_LINE_MARGIN : limit;
        edge[0] = s.Position[0] + offset * s.Side[0];
        edge[1] = s.Position[1];
        edge[2] = s.Position[2] + offset * s.Side[2];
        edge[3] = s.Position[3];
        if (cuts)
        {
            limit = d.x * (edge[0] - p.x) + d.y * (edge[2] - p.y);
            // Comes after the new limit is stored, since the ramp starts from it.
            SmoothCorridor(level, n, f, side);
        }
    }
}

// The count before the insert serves as both Id and map key. The map keeps the pointer until
// FreeCornerIndicators deletes it.
void AddIndicator(CLevel& level, int32_t start, int32_t end, uint32_t kind)
{
    auto* indicator = new SCornerIndicator{start, end, level.CornerIndicators.GetCount(), kind};
    level.CornerIndicators.Insert(indicator->Id, indicator);
}

// Scans on from a tight sample g; returns the corner's last sample.
int32_t AnalyseCorner(CLevel& level, int32_t n, int32_t g, int32_t& lastIndicatorSample)
{
    const SRacingLineSample* samples = level.RacingLineSamples;
    // The approach direction is taken from up to nine samples before g, so that one uneven sample
    // weighs little. At g = 0 both sums are zero and the angle is 0.
    float sx = 0.0f, sz = 0.0f;
    for (int32_t k = g - 1; k >= 0 && k >= g - 9; --k)
    {
        sx += samples[k].Side[0];
        sz += samples[k].Side[2];
    }
    const float a0 = std::atan2(sx, sz);
    const float a = Heading(samples[g]);

    // Up to 20 wide samples in a row are bridged as part of the same corner; the 21st ends the
    // scan.
    int32_t budget = 20, counted = 0, last = g;
    float left = 0.0f, right = 0.0f, previous = a;
    for (int32_t k = g; k < n && budget >= 0; ++k)
    {
        if (samples[k].Radius < CORNER_RADIUS)
        {
            budget = 20;
            ++counted;
            last = k;
            const float h = Heading(samples[k]);
            if (k > g)
            {
                // Compared with the last tight sample, so the turn across a bridged gap counts
                // too. The right sum stays zero or negative.
                const float delta = WrapAngle(previous - h);
                (delta > 0.0f ? left : right) += delta;
            }
            previous = h;
        }
        else
            --budget;
    }
    const bool sBend = std::fabs(left) > 0.5f && std::fabs(right) > 0.5f;
    // Needs more than 10 tight samples and a start more than 10 samples past the last indicator's
    // mark, which a code from the track file also sets.
    if (counted > 10 && int64_t(g) > int64_t(lastIndicatorSample) + 10)
    {
        lastIndicatorSample = last;
        // The indicator runs from 100 to 20 samples before the corner. On a closed loop of 3000
        // samples, g = 50 gives 2950 to 30; on an open line a negative start stays negative.
        int32_t start = g - 100, end = g - 20;
        if (level.ClosedLoop)
        {
            start += start < 0 ? n : 0;
            end += end < 0 ? n : 0;
        }
        // The first turn against the approach picks odd or even kinds, and the summed turn picks
        // the grade: a left sum of 1.4 gives 3, and 3.2 gives 5.
        const float t = WrapAngle(a0 - a);
        uint32_t kind;
        if (t > 0.0f)
            kind = sBend ? 7 : left > 3.0f ? 5 : left > 1.0f ? 3 : 1;
        else
            kind = sBend ? 6 : right < -3.0f ? 4 : right < -1.0f ? 2 : 0;
        AddIndicator(level, start, end, kind);
    }
    // The wide samples scanned beyond this one go back to the caller, which still has to check
    // them for codes from the file.
    return last;
}

} // namespace

// Works for either winding, because only agreement of the signs matters.
bool IsPointInTriangle(const double p[2], const double a[2], const double b[2], const double c[2])
{
    auto cross = [p](const double* from, const double* to)
    { return (to[0] - from[0]) * (p[1] - from[1]) - (to[1] - from[1]) * (p[0] - from[0]); };
    const double e1 = cross(c, a), e2 = cross(a, b), e3 = cross(b, c);
    return (e1 >= 0.0 && e2 >= 0.0 && e3 >= 0.0) || (e1 < 0.0 && e2 < 0.0 && e3 < 0.0);
}

// Kinds 0 and 1 are shared with AnalyseCorner, 8 to 11 come only from here, and an unlisted code
// passes through unchanged.
uint32_t CornerIndicatorKind(uint32_t code)
{
    switch (code)
    {
    case 10000:
        return 1;
    case 9000:
        return 0;
    case 6000:
        return 8;
    case 7000:
        return 9;
    case 5000:
        return 10;
    case 8000:
        return 11;
    default:
        return code;
    }
}

void AddCornerIndicators(CLevel& level)
{
    const int32_t n = int32_t(level.RacingLineLength);
    const SLevelSpline* line = level.RacingLine;
    if (n <= 0 || !level.RacingLineSamples)
        return;
    const SSpline* spline = line ? &line->Spline : nullptr;
    // Without a length table there are no knots to visit, and only the automatic indicators
    // remain.
    const uint32_t knots = spline && spline->LengthTable ? GetSplineSegmentCount(*spline) + 1 : 0;
    const uint32_t points = spline ? GetSplinePointCount(*spline) : 0;
    const uint32_t step = spline ? GetSplineStep(*spline) : 0;
    // Far enough back for a corner at sample 0 to pass the gap test.
    int32_t lastIndicatorSample = INT_MIN / 2;
    uint32_t knot = 1;
    int32_t cursor = 0;
    while (cursor < n)
    {
        int32_t next = n;
        for (int32_t g = cursor; g < n; ++g)
        {
            const SRacingLineSample& s = level.RacingLineSamples[g];
            // With automatic indicators disabled every sample takes this branch, so only the
            // file's codes make indicators.
            if (s.Radius >= CORNER_RADIUS || level.DisableAutoIndicators)
            {
                // A knot at distance 120.5 is met at sample 119. At most one knot is taken per
                // sample, so close neighbours follow on the next wide samples.
                if (knot < knots && spline->LengthTable[knot] - 2.0f <= float(g))
                {
                    const uint32_t record = step * knot;
                    const SSplinePointRecord* r =
                        line->Records && record < points ? &line->Records[record] : nullptr;
                    if (r && r->WordA >= 5000)
                    {
                        // The file's length can be anything: no longer than the line.
                        const uint32_t length = r->WordB == 0 ? 150 : std::min(r->WordB, uint32_t(n));
                        int32_t start = g - int32_t(length);
                        // One addition is enough because the length is at most n: g = 40 with
                        // length 150 on 1000 samples starts at 890.
                        start += start < 0 ? n : 0;
                        AddIndicator(level, start, g, CornerIndicatorKind(r->WordA));
                        lastIndicatorSample = g;
                    }
                    ++knot;
                }
                continue;
            }
            next = AnalyseCorner(level, n, g, lastIndicatorSample) + 1;
            break;
        }
        cursor = next;
    }
}

void FreeCornerIndicators(CLevel& level)
{
    for (uint32_t i = 0; i < level.CornerIndicators.GetCount(); ++i)
        delete level.CornerIndicators.ValueAtAs<SCornerIndicator>(i);
    level.CornerIndicators.Clear();
}

void AnalyseRacingLine(CLevel& level, b2World& world)
{
    const int32_t n = int32_t(level.RacingLineLength);
    if (level.RacingLineAnalysed || n <= 0 || !level.RacingLineSamples)
        return;
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr;
    if (render)
    {
        // Every second sample gets a segment: 5 samples use indices 0 to 2 of the 3 made.
        render->CreateRacingLine(uint32_t(n) / 2 + 1, nullptr, 0xFFFFFFFF);
        render->ShowRacingLine(false);
    }
    // All limits must be set before the first probe, since smoothing also tightens samples not yet
    // visited.
    for (int32_t i = 0; i < n; ++i)
    {
        level.RacingLineSamples[i].LeftLimit = -RACING_LINE_LIMIT;
        level.RacingLineSamples[i].RightLimit = RACING_LINE_LIMIT;
    }
    const std::vector<SRaisedTriangle> raised = CollectRaisedTriangles(level);
    level.RayLayer = 1;

    for (int32_t f = 0; f < n; ++f)
    {
        ProbeSample(level, world, n, f, raised);
        if (f % 2 == 0 && render && level.RacingLine)
        {
            const SRacingLineSample& s = level.RacingLineSamples[f];
            const SSpline& spline = level.RacingLine->Spline;
            SVec3 p;
            EvaluateSpline(nullptr, spline,
                           GetSplineParamAtDistance(spline, float(f) * level.RacingLineLength / float(n)), p);
            const float position[3] = {p.x, p.y, p.z};
            // The side vector turned a quarter in the ground plane, which points along the line.
            const float direction[3] = {-s.Side[2], 0.0f, s.Side[0]};
            render->SetRacingLineSegment(position, direction, STRIP_WIDTH, 0, 0, f / 2);
        }
    }
    AddCornerIndicators(level);
    level.RacingLineAnalysed = 1;
}
