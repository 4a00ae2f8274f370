#include "tools/SampleTracks.h"

#include "tools/SampleGridLayers.h"

#include <algorithm>
#include <cmath>

namespace zvtools
{
namespace
{

using Point = std::array<float, 2>;

// Harbour01's water beside the road (a strip effect, and the race-lost zone
// under it), as a share of the lap.
constexpr float WATER_AT = 0.35f;

// Harbour02's helicopter camera: how far it stands from the point it looks
// at, how steeply it looks down (rad) and its flight speed (m/s). Its frame
// holds some 60 m of road before and after that point.
constexpr float HELICOPTER_DISTANCE = 200.0f, HELICOPTER_PITCH = 1.45f;
constexpr uint32_t HELICOPTER_SPEED = 20;

// What sets one sample track apart from the others.
struct STrackPlan
{
    const char* Name;
    bool Bridge;          // a fourth grid layer, the bridge deck
    bool Slalom;          // a 24-gate SLALOM_SPLINE and cones
    bool Helicopter;      // HELICOPTER_CAMERA
    uint32_t Checkpoints; // kind-4 checkpoints with markers, evenly round the lap
    bool Water;           // a "StripWater" group
    uint32_t CueId;       // the sound-cue zone's
    bool RaceLost;        // a race-lost zone beyond the wall, in the water
    bool Licence;         // the licence target box
    float StandCrowd;     // spectators on each crowd-stand triangle
    uint32_t ReverbPresets[2];
    float LightDirection[3];
    float Contrast;
};

const STrackPlan PLANS[] = {
    {"Canyon01", false, false, false, 4, false, 30, false, false, 32, {7, 8}, {0.55f, 0.35f, -0.75f}, 1.6f},
    {"Harbour01", true, true, false, 4, true, 31, true, false, 1, {12, 13}, {0.45f, 0.26f, -0.85f}, 1.5f},
    // The checkpoint race's track: a time bonus at every checkpoint but the
    // line and the last, enough for a lap.
    {"Harbour02", false, false, true, 8, false, 32, true, true, 1, {12, 3}, {-0.40f, 0.30f, -0.86f}, 1.4f},
};

// The sample tracks' lighting: the level's usual values with each track's
// own light direction and contrast.
std::array<float, TRACK_WRITER_LIGHTING_FIELDS> Lighting(const STrackPlan& plan)
{
    std::array<float, TRACK_WRITER_LIGHTING_FIELDS> l{};
    const float base[] = {0.5f,  plan.Contrast, 0.05f, 6.0f, 1.0f, 0.4f, 0.0f, 10.0f, 0.0f,
                          1.0f,  1.0f,          1.0f,  1.0f, 1.0f, 1.0f, 1.0f, 0.1f,  5.0f,
                          10.0f, 1.0f,          1.0f,  1.0f, 1.0f, 1.0f, 5.0f};
    std::copy(std::begin(base), std::end(base), l.begin());
    l[28] = plan.LightDirection[0];
    l[29] = plan.LightDirection[1];
    l[30] = plan.LightDirection[2];
    l[32] = 1.0f;
    l[33] = l[34] = l[35] = 0.18f;
    l[36] = l[37] = l[38] = 0.7f;
    l[42] = 0.6f;
    l[43] = 1.0f; // the scene's weight in the frame's composite: 0 would leave it black
    l[45] = 0.6f;
    l[46] = 0.5f;
    l[47] = 0.4f;
    return l;
}

Point Sub(Point a, Point b)
{
    return {a[0] - b[0], a[1] - b[1]};
}
float Length(Point a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1]);
}
// The unit normal (z, -x) of a direction (x, z); callers choose the side
// by the sign of their offset.
Point Normal(Point d)
{
    const float len = Length(d);
    return len > 0.0f ? Point{d[1] / len, -d[0] / len} : Point{0.0f, 0.0f};
}

// A closed loop's tangent at knot i, Catmull-Rom style.
Point LoopTangent(const std::vector<Point>& k, size_t i)
{
    const size_t n = k.size();
    const Point d = Sub(k[(i + 1) % n], k[(i + n - 1) % n]);
    return {d[0] * 0.5f, d[1] * 0.5f};
}

// The radius of the circle through three points (1e9 on a straight).
float Circumradius(Point a, Point b, Point c)
{
    const float cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    if (std::fabs(cross) < 1e-6f)
        return 1e9f;
    return Length(Sub(a, b)) * Length(Sub(b, c)) * Length(Sub(c, a)) / (2.0f * std::fabs(cross));
}

// Signed turn at knot i: positive when the loop turns towards the (z, -x) normal.
float TurnSign(const std::vector<Point>& k, size_t i)
{
    const size_t n = k.size();
    const Point a = Sub(k[i], k[(i + n - 1) % n]), b = Sub(k[(i + 1) % n], k[i]);
    const Point nrm = Normal(a);
    return (b[0] * nrm[0] + b[1] * nrm[1]) >= 0.0f ? 1.0f : -1.0f;
}

// Knots offset by a distance along their (z, -x) normals.
std::vector<Point> OffsetLoop(const std::vector<Point>& k, const std::vector<float>& offsets)
{
    std::vector<Point> out(k.size());
    for (size_t i = 0; i < k.size(); ++i)
    {
        const Point nrm = Normal(LoopTangent(k, i));
        out[i] = {k[i][0] + nrm[0] * offsets[i], k[i][1] + nrm[1] * offsets[i]};
    }
    return out;
}

// A closed cubic Bezier path through the knots, stride 4 (x, y, z, 0),
// its last knot the first again.
STrackSplineDesc LoopSpline(const std::string& name, const std::vector<Point>& k, float y)
{
    STrackSplineDesc s;
    s.Name = name;
    const size_t n = k.size();
    auto put = [&](Point p) { s.Points.insert(s.Points.end(), {p[0], y, p[1], 0.0f}); };
    for (size_t i = 0; i < n; ++i)
    {
        const size_t j = (i + 1) % n;
        const Point ti = LoopTangent(k, i), tj = LoopTangent(k, j);
        put(k[i]);
        put({k[i][0] + ti[0] / 3.0f, k[i][1] + ti[1] / 3.0f});
        put({k[j][0] - tj[0] / 3.0f, k[j][1] - tj[1] / 3.0f});
    }
    put(k[0]);
    return s;
}

// An open cubic path through the knots, end tangents one-sided.
STrackSplineDesc OpenSpline(const std::string& name, const std::vector<Point>& k)
{
    STrackSplineDesc s;
    s.Name = name;
    const size_t n = k.size();
    auto tangent = [&](size_t i)
    {
        const Point d = Sub(k[std::min(i + 1, n - 1)], k[i == 0 ? 0 : i - 1]);
        const float f = (i == 0 || i == n - 1) ? 1.0f : 0.5f;
        return Point{d[0] * f, d[1] * f};
    };
    auto put = [&](Point p) { s.Points.insert(s.Points.end(), {p[0], 0.0f, p[1], 0.0f}); };
    for (size_t i = 0; i + 1 < n; ++i)
    {
        const Point ti = tangent(i), tj = tangent(i + 1);
        put(k[i]);
        put({k[i][0] + ti[0] / 3.0f, k[i][1] + ti[1] / 3.0f});
        put({k[i + 1][0] - tj[0] / 3.0f, k[i + 1][1] - tj[1] / 3.0f});
    }
    put(k[n - 1]);
    return s;
}

// The centre line's point at arc length s (wrapping) and its direction.
struct SAlong
{
    Point P;
    Point Direction; // unit
};

SAlong Along(const std::vector<Point>& loop, float s)
{
    float total = 0.0f;
    for (size_t i = 0; i < loop.size(); ++i)
        total += Length(Sub(loop[(i + 1) % loop.size()], loop[i]));
    s = std::fmod(std::fmod(s, total) + total, total);
    for (size_t i = 0;; i = (i + 1) % loop.size())
    {
        const Point a = loop[i], b = loop[(i + 1) % loop.size()];
        const float len = Length(Sub(b, a));
        if (s <= len || i + 1 == loop.size())
        {
            const float t = len > 0.0f ? std::min(s / len, 1.0f) : 0.0f;
            const Point d = len > 0.0f ? Point{(b[0] - a[0]) / len, (b[1] - a[1]) / len} : Point{1.0f, 0.0f};
            return {{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}, d};
        }
        s -= len;
    }
}

// A point beside the centre line: lateral > 0 along the (z, -x) normal.
Point Beside(const SAlong& at, float lateral)
{
    const Point nrm = Normal(at.Direction);
    return {at.P[0] + nrm[0] * lateral, at.P[1] + nrm[1] * lateral};
}

float LoopLength(const std::vector<Point>& loop)
{
    float total = 0.0f;
    for (size_t i = 0; i < loop.size(); ++i)
        total += Length(Sub(loop[(i + 1) % loop.size()], loop[i]));
    return total;
}

// A knot's orientation: the yaw, after a pitch down (the forward axis is
// (cos p sin y, -sin p, cos p cos y)).
STrackPointRecordDesc CameraRecord(float yaw, float pitch, float distanceScale, uint32_t word)
{
    STrackPointRecordDesc r;
    const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    // 0 + keeps a zero pitch's components +0, the bytes of a yaw alone.
    r.Orientation = {0.0f + cy * sp, sy * cp, 0.0f - sy * sp, cy * cp};
    r.ValueA = distanceScale;
    r.WordA = word;
    return r;
}

// A camera path: every stride-th centre point, lateral metres out and height up,
// facing the road (lateral 0: along it), pitched down; its knots carry the
// orientation and a distance scale that alternates between nearScale and
// farScale, so the camera pulls back and in along it.
STrackSplineDesc CameraPath(const std::string& name, const std::vector<Point>& centre, size_t every,
                            float lateral, float height, uint32_t word, float farScale, float pitch = 0.0f,
                            float nearScale = 1.0f)
{
    std::vector<Point> knots;
    std::vector<float> yaws;
    for (size_t i = 0; i < centre.size(); i += every)
    {
        const Point t = LoopTangent(centre, i);
        const Point nrm = Normal(t);
        knots.push_back({centre[i][0] + nrm[0] * lateral, centre[i][1] + nrm[1] * lateral});
        yaws.push_back(lateral != 0.0f ? std::atan2(-nrm[0], -nrm[1]) : std::atan2(t[0], t[1]));
    }
    STrackSplineDesc s = LoopSpline(name, knots, height);
    const size_t count = s.Points.size() / 4;
    for (size_t p = 0; p < count; ++p)
    {
        // The closing knot is the first again.
        const size_t knot = (p / 3) % yaws.size();
        s.Records.push_back(p % 3 == 0
                                ? CameraRecord(yaws[knot], pitch, knot % 2 ? farScale : nearScale, word)
                                : STrackPointRecordDesc{});
    }
    return s;
}

STrackCollisionDesc Triangle(uint32_t kind, Point a, Point b, Point c, float mark = 0.0f, uint32_t value = 0)
{
    STrackCollisionDesc t;
    t.Kind = kind;
    t.Corners = {a[0], a[1], b[0], b[1], c[0], c[1]};
    t.Mark = mark;
    t.Value = value;
    return t;
}

// A quad across the road's side from lateral a to b, from arc s to s + length.
void Quad(std::vector<STrackCollisionDesc>& out, uint32_t kind, const std::vector<Point>& centre, float s,
          float length, float a, float b, float mark = 0.0f, uint32_t value = 0)
{
    const SAlong p = Along(centre, s), q = Along(centre, s + length);
    const Point p0 = Beside(p, a), p1 = Beside(p, b), q0 = Beside(q, a), q1 = Beside(q, b);
    out.push_back(Triangle(kind, p0, p1, q1, mark, value));
    out.push_back(Triangle(kind, p0, q1, q0, mark, value));
}

STrackStripDesc Strip(uint32_t kind, const std::vector<Point>& centre, float s, float length, float a,
                      float b, float speed)
{
    STrackStripDesc strip;
    strip.Kind = kind;
    strip.Direction1 = {1.0f, 0.0f};
    strip.Direction2 = {0.0f, 1.0f};
    strip.Shading = {1.0f, 1.0f, 1.0f};
    strip.Speed = speed;
    strip.Values = {1.0f, 0.5f, 0.0f, 1.0f, 0.25f};
    strip.Rotation = 0.125f;
    strip.RotatedScale = {1.0f, 1.0f};
    const int pieces = 4;
    for (int i = 0; i < pieces; ++i)
    {
        const SAlong p = Along(centre, s + length * float(i) / pieces);
        const SAlong q = Along(centre, s + length * float(i + 1) / pieces);
        const Point p0 = Beside(p, a), p1 = Beside(p, b), q0 = Beside(q, a), q1 = Beside(q, b);
        for (Point v : {p0, p1, q1, p0, q1, q0})
            strip.Points.push_back({v[0], 0.02f, v[1], 1.0f});
    }
    return strip;
}

// The background traffic's paths, well outside the walls: on Canyon01 a
// road and a railway over half the lap, on Harbour01 a boat lane, on
// Harbour02 a closed flight path with a speed factor and a nose yaw on
// every knot.
void AddTrafficPaths(STrackFileDesc& out, const STrackPlan& plan, const std::vector<Point>& centre)
{
    const std::string name = plan.Name;
    auto half = [&](float offset)
    {
        std::vector<Point> k = OffsetLoop(centre, std::vector<float>(centre.size(), offset));
        k.resize(k.size() / 2 + 1);
        return k;
    };
    if (name == "Canyon01")
    {
        out.Splines.push_back(OpenSpline("TRAFFIC_ROAD", half(-45.0f)));
        out.Splines.push_back(OpenSpline("TRAFFIC_RAIL", half(70.0f)));
    }
    else if (name == "Harbour01")
        out.Splines.push_back(OpenSpline("TRAFFIC_BOATS", half(-80.0f)));
    else if (name == "Harbour02")
    {
        const std::vector<Point> knots = OffsetLoop(centre, std::vector<float>(centre.size(), 60.0f));
        STrackSplineDesc path = LoopSpline("TRAFFIC_HELICOPTER", knots, 60.0f);
        path.Records.resize(path.Points.size() / 4);
        for (size_t i = 0; i < knots.size() + 1; ++i)
        {
            path.Records[i * 3].ValueA = i % 2 ? 0.6f : 1.0f;
            path.Records[i * 3].ValueB = i % 4 == 1 ? 0.3f : 0.0f;
        }
        out.Splines.push_back(path);
    }
}

void AddRacingLine(STrackFileDesc& out, const std::vector<Point>& centre)
{
    // The apex knot of each bend (where the centre line turns most) pulled
    // towards the inside, which tightens the line there and straightens
    // it either side.
    const size_t n = centre.size();
    std::vector<float> radii(n), offsets(n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        radii[i] = Circumradius(centre[(i + n - 1) % n], centre[i], centre[(i + 1) % n]);
    for (size_t i = 0; i < n; ++i)
    {
        const bool apex = radii[i] <= radii[(i + n - 1) % n] && radii[i] < radii[(i + 1) % n];
        if (apex && radii[i] < 220.0f)
            offsets[i] = TurnSign(centre, i) * SAMPLE_LINE_APEX_OFFSET;
    }
    STrackSplineDesc line = LoopSpline("RACING_LINE", OffsetLoop(centre, offsets), 0.0f);
    // Corner codes on a few knots (a gentle bend, a bend with a change of
    // direction) for the race's bend signs, and a danger sign early in the lap.
    const size_t count = line.Points.size() / 4;
    line.Records.resize(count);
    const uint32_t codes[][2] = {{7000, 0}, {10000, 120}, {9000, 90}};
    for (size_t c = 0; c < 3; ++c)
    {
        const size_t knot = n / 4 * (c + 1);
        line.Records[knot * 3].WordA = codes[c][0];
        line.Records[knot * 3].WordB = codes[c][1];
    }
    line.Records[n / 8 * 3].WordA = 8000;
    line.Records[n / 8 * 3].WordB = 100;
    out.Splines.push_back(line);
    out.Splines.push_back(LoopSpline("ROAD_CENTER", centre, 0.0f));
    out.Splines.push_back(
        LoopSpline("COLLISION_LEFT", OffsetLoop(centre, std::vector<float>(n, -SAMPLE_WALL_OFFSET)), 0.0f));
    out.Splines.push_back(
        LoopSpline("COLLISION_RIGHT", OffsetLoop(centre, std::vector<float>(n, SAMPLE_WALL_OFFSET)), 0.0f));
}

void AddGrid(STrackFileDesc& out, const std::vector<Point>& centre)
{
    // The centre line's knots back from its first point, over 140 m, in driving order.
    std::vector<Point> knots = {centre[0]};
    float back = 0.0f;
    for (size_t i = centre.size() - 1; back < 140.0f && i > 0; --i)
    {
        back += Length(Sub(knots.front(), centre[i]));
        knots.insert(knots.begin(), centre[i]);
    }
    STrackSplineDesc grid = OpenSpline("STARTING_GRID", knots);
    grid.Records.resize(grid.Points.size() / 4);
    grid.Records[0].ValueA = 3.0f;
    grid.Records[0].WordA = SAMPLE_GRID_SLOTS;
    out.Splines.push_back(grid);
}

void AddReverbs(STrackFileDesc& out, const STrackPlan& plan, const std::vector<Point>& centre)
{
    STrackSplineDesc zones;
    zones.Name = "AMBIENT_REVERB";
    zones.Stride = 3;
    zones.Step = 1;
    const float length = LoopLength(centre);
    for (int z = 0; z < 2; ++z)
    {
        const SAlong at = Along(centre, length * (0.3f + 0.4f * float(z)));
        zones.Points.insert(zones.Points.end(), {at.P[0], 0.0f, at.P[1]});
        STrackPointRecordDesc r;
        r.ValueA = 30.0f;
        r.ValueB = 120.0f;
        r.WordA = plan.ReverbPresets[z];
        zones.Records.push_back(r);
    }
    out.Splines.push_back(zones);
}

void AddSlalom(STrackFileDesc& out, const std::vector<Point>& centre)
{
    STrackSplineDesc gates;
    gates.Name = "SLALOM_SPLINE";
    gates.Step = 1;
    for (int g = 0; g < 24; ++g)
    {
        const SAlong at = Along(centre, 200.0f + 30.0f * float(g));
        gates.Points.insert(gates.Points.end(), {at.P[0], 0.0f, at.P[1], 0.0f});
        // The course's own cones, by the gates on alternate sides.
        out.Placements.push_back({"Cone", Beside(at, g % 2 ? 6.0f : -6.0f)[0],
                                  Beside(at, g % 2 ? 6.0f : -6.0f)[1],
                                  std::atan2(at.Direction[1], at.Direction[0]), 0, 0});
    }
    out.Splines.push_back(gates);
}

void AddSurroundings(STrackFileDesc& out, const STrackPlan& plan, const std::vector<Point>& centre)
{
    const float length = LoopLength(centre);
    // Solid blocks beyond the walls, crowd stands beside them.
    for (int b = 0; b < 8; ++b)
    {
        const float s = length * (float(b) + 0.5f) / 8.0f;
        Quad(out.Collisions, 0, centre, s, 20.0f, b % 2 ? 14.0f : -14.0f, b % 2 ? 22.0f : -22.0f);
    }
    for (int c = 0; c < 6; ++c)
    {
        const float s = length * (float(c) + 0.25f) / 6.0f;
        const float side = c % 2 ? 1.0f : -1.0f;
        for (int k = 0; k < 4; ++k)
        {
            const SAlong p = Along(centre, s + 3.0f * float(k)),
                         q = Along(centre, s + 3.0f * float(k) + 2.5f);
            STrackCollisionDesc t = Triangle(100, Beside(p, side * 10.5f), Beside(p, side * 12.0f),
                                             Beside(q, side * 11.0f), plan.StandCrowd, uint32_t(c + k));
            out.Collisions.push_back(t);
        }
    }

    // Barriers and lamps along the walls, a sign, a smoke source, crates.
    for (int i = 0; i < 12; ++i)
    {
        const SAlong at = Along(centre, length * float(i) / 12.0f + 40.0f);
        const float heading = std::atan2(at.Direction[1], at.Direction[0]);
        const Point barrier = Beside(at, i % 2 ? 8.0f : -8.0f);
        out.Placements.push_back({"Barrier", barrier[0], barrier[1], heading, 0, 0});
        const Point lamp = Beside(at, i % 2 ? -10.0f : 10.0f);
        out.Placements.push_back({"Lamp", lamp[0], lamp[1], heading, uint32_t(i % 3), 0});
    }
    const Point sign = Beside(Along(centre, 60.0f), 12.0f);
    out.Placements.push_back({"NeonSign", sign[0], sign[1], 0.0f, 1, 1});
    const Point smoke = Beside(Along(centre, length * 0.6f), -16.0f);
    out.Placements.push_back({"SmokeSource", smoke[0], smoke[1], 0.0f, 0, 0});
    for (int i = 0; i < 3; ++i)
    {
        const Point crate = Beside(Along(centre, length * 0.45f + 4.0f * float(i)), 7.0f);
        out.Placements.push_back({SAMPLE_BREAKABLE_TYPE, crate[0], crate[1], 0.3f * float(i), 0, 0});
    }
    // The start line across the road at the first sample, a flashing beacon by the wall.
    const SAlong start = Along(centre, 0.0f);
    out.Placements.push_back(
        {"StartLine", start.P[0], start.P[1], std::atan2(start.Direction[1], start.Direction[0]), 0, 0});
    const Point beacon = Beside(Along(centre, length * 0.3f), -11.0f);
    out.Placements.push_back({"Beacon", beacon[0], beacon[1], 0.0f, 0, 0});
    // The sky dome at the middle of the centre line's bounds.
    float lo[2] = {centre[0][0], centre[0][1]}, hi[2] = {lo[0], lo[1]};
    for (const Point& p : centre)
        for (int k = 0; k < 2; ++k)
            lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    out.Placements.push_back({"Sky", 0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), 0.0f, 0, 0});

    STrackStripGroupDesc decal{
        "StripDecal", "StripDecal2", {Strip(0, centre, length * 0.15f, 12.0f, -3.0f, 3.0f, 0.0f)}};
    STrackStripGroupDesc puddle{"StripPuddle",
                                "StripPuddle2",
                                {Strip(3, centre, length * 0.55f, 10.0f, -5.0f, 1.0f, 0.0f),
                                 Strip(3, centre, length * 0.8f, 8.0f, 0.0f, 5.0f, 0.0f)}};
    out.StripGroups.push_back(decal);
    out.StripGroups.push_back(puddle);
    if (plan.Water)
        out.StripGroups.push_back(
            {"StripWater", "StripWater2", {Strip(1, centre, length * WATER_AT, 30.0f, 12.0f, 20.0f, 0.5f)}});
}

// Where the zones lie along the lap, as shares of the centre line's length:
// clear of the checkpoints and of each other.
constexpr float DIRT_AT = 0.28f, GRAVEL_AT = 0.40f, BUMP_AT = 0.62f, CUE_AT = 0.82f;
constexpr float VERGE_INNER = 6.0f, VERGE_OUTER = SAMPLE_WALL_OFFSET - 0.2f;
// The racing-line analysis casts its rays sideways from the line, and a ray
// that starts inside a sensor misses it: switches across the road leave a
// gap at the line (the centre on the bridge's straight), narrower than a car.
constexpr float SWITCH_GAP = 0.3f;
constexpr float SWITCH_NEAR = 8.0f, SWITCH_FAR = 24.0f; // from the bridge's middle, along the road
constexpr float LICENCE_S = 120.0f, LICENCE_LENGTH = 12.0f, LICENCE_HALF_WIDTH = 3.0f, LICENCE_FRAME = 1.0f;

SSampleZone Zone(const std::vector<Point>& centre, const char* what, uint32_t kind, float mark, float s,
                 float length, float a, float b, uint32_t value = 0, uint32_t layer = 0)
{
    const Point probe = Beside(Along(centre, s + 0.5f * length), a + 0.25f * (b - a));
    return {what, kind, mark, value, layer, s, length, a, b, {probe[0], probe[1]}};
}

std::vector<SSampleZone> PlanZones(const STrackPlan& plan, const std::vector<Point>& centre)
{
    const float length = LoopLength(centre);
    std::vector<SSampleZone> zones;
    for (uint32_t c = 0; c < plan.Checkpoints; ++c)
        zones.push_back(Zone(centre, "checkpoint", SAMPLE_ZONE_CHECKPOINT, float(c),
                             SAMPLE_LINE_CHECKPOINT_S + length * float(c) / float(plan.Checkpoints), 2.0f,
                             -SAMPLE_WALL_OFFSET, SAMPLE_WALL_OFFSET, SAMPLE_CHECKPOINT_VALUE_BASE + c));
    zones.push_back(
        Zone(centre, "dirt", SAMPLE_ZONE_DIRT, 0.0f, length * DIRT_AT, 30.0f, VERGE_INNER, VERGE_OUTER));
    zones.push_back(Zone(centre, "gravel", SAMPLE_ZONE_GRAVEL, 0.0f, length * GRAVEL_AT, 30.0f, -VERGE_OUTER,
                         -VERGE_INNER));
    zones.push_back(Zone(centre, "bump", SAMPLE_ZONE_BUMP, 0.0f, length * BUMP_AT, 3.0f, -SAMPLE_WALL_OFFSET,
                         SAMPLE_WALL_OFFSET));
    zones.push_back(Zone(centre, "sound cue", SAMPLE_ZONE_CUE, float(plan.CueId), length * CUE_AT, 40.0f,
                         -SAMPLE_WALL_OFFSET, SAMPLE_WALL_OFFSET));
    if (plan.Bridge)
    {
        // Under the deck the cars go to the lower layer and come back up
        // beyond it, whichever way they drive.
        float bridge = 0.0f;
        for (size_t i = 0; i < SAMPLE_BRIDGE_POINT; ++i)
            bridge += Length(Sub(centre[i + 1], centre[i]));
        const struct
        {
            float Along;
            uint32_t Layer;
        } switches[] = {{-SWITCH_FAR, 1}, {-SWITCH_NEAR, 0}, {SWITCH_NEAR, 0}, {SWITCH_FAR, 1}};
        for (const auto& sw : switches)
            for (const float side : {-1.0f, 1.0f})
                zones.push_back(Zone(centre, sw.Layer ? "layer switch up" : "layer switch down",
                                     SAMPLE_ZONE_SWITCH, SAMPLE_SWITCH_LAYER, bridge + sw.Along - 1.0f, 2.0f,
                                     side * SWITCH_GAP, side * SAMPLE_WALL_OFFSET, 0, sw.Layer));
        for (const float side : {-1.0f, 1.0f})
            zones.push_back(Zone(centre, "bridge pier", SAMPLE_ZONE_SOLID, 1.0f, bridge - 3.0f, 6.0f,
                                 side * (SAMPLE_WALL_OFFSET + 1.0f), side * (SAMPLE_WALL_OFFSET + 3.0f)));
    }
    if (plan.RaceLost)
        zones.push_back(Zone(centre, "race lost", SAMPLE_ZONE_SWITCH, SAMPLE_SWITCH_RACE_LOST,
                             length * WATER_AT, 30.0f, 12.0f, 20.0f));
    if (plan.Licence)
    {
        // The licence box on the road and its frame round it: a car inside
        // the box touches no frame.
        const float s0 = LICENCE_S, s1 = LICENCE_S + LICENCE_LENGTH, w = LICENCE_HALF_WIDTH,
                    f = LICENCE_FRAME;
        zones.push_back(Zone(centre, "licence target", SAMPLE_ZONE_SWITCH, SAMPLE_SWITCH_LICENCE_TARGET, s0,
                             LICENCE_LENGTH, -w, w));
        const float rows[][2] = {{s0 - f, f}, {s0, LICENCE_LENGTH}, {s1, f}};
        const float columns[][2] = {{-w - f, -w}, {-w, w}, {w, w + f}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (r != 1 || c != 1)
                    zones.push_back(Zone(centre, "licence boundary", SAMPLE_ZONE_SWITCH,
                                         SAMPLE_SWITCH_LICENCE_BOUNDARY, rows[r][0], rows[r][1],
                                         columns[c][0], columns[c][1]));
    }
    return zones;
}

void AddZones(STrackFileDesc& out, const std::vector<SSampleZone>& zones, const std::vector<Point>& centre)
{
    for (const SSampleZone& z : zones)
    {
        const size_t first = out.Collisions.size();
        Quad(out.Collisions, z.Kind, centre, z.S, z.Length, z.A, z.B, z.Mark, z.Value);
        for (size_t i = first; i < out.Collisions.size(); ++i)
            out.Collisions[i].Layer = z.Layer;
        if (z.Kind == SAMPLE_ZONE_CHECKPOINT)
        {
            const Point marker = Beside(Along(centre, z.S), SAMPLE_WALL_OFFSET - 1.0f);
            out.Placements.push_back({"CheckpointMarker", marker[0], marker[1], 0.0f, 0, 0});
        }
    }
}

const STrackPlan* FindPlan(const std::string& track)
{
    for (const STrackPlan& p : PLANS)
        if (track == p.Name)
            return &p;
    return nullptr;
}

bool ReadPlan(const std::string& sourceRoot, const std::string& track, const STrackPlan*& plan,
              std::vector<Point>& centre, std::string& error)
{
    plan = FindPlan(track);
    if (!plan)
    {
        error = "no sample track " + track;
        return false;
    }
    if (!ReadCentreLine(sourceRoot + "/tools/tracks/" + track + ".centre.txt", centre, error))
        return false;
    if (centre.size() <= SAMPLE_BRIDGE_POINT)
    {
        error = track + ": centre line too short";
        return false;
    }
    return true;
}

} // namespace

uint32_t SampleCheckpointCount(const std::string& track)
{
    const STrackPlan* plan = FindPlan(track);
    return plan ? plan->Checkpoints : 0;
}

uint32_t SampleCueId(const std::string& track)
{
    const STrackPlan* plan = FindPlan(track);
    return plan ? plan->CueId : 0;
}

bool SampleTrackZones(const std::string& sourceRoot, const std::string& track, std::vector<SSampleZone>& out,
                      std::string& error)
{
    const STrackPlan* plan = nullptr;
    std::vector<Point> centre;
    if (!ReadPlan(sourceRoot, track, plan, centre, error))
        return false;
    out = PlanZones(*plan, centre);
    return true;
}

std::vector<std::string> SampleTracks()
{
    std::vector<std::string> names;
    for (const STrackPlan& p : PLANS)
        names.push_back(p.Name);
    return names;
}

bool BuildSampleTrack(const std::string& sourceRoot, const std::string& track, STrackFileDesc& out,
                      std::string& error)
{
    const STrackPlan* plan = nullptr;
    std::vector<Point> centre;
    if (!ReadPlan(sourceRoot, track, plan, centre, error))
        return false;
    out = STrackFileDesc{};
    const char* layers[] = {"_Ground", "_Marks", "_Shadow"};
    const int32_t kinds[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i)
        out.GridLayers[i] = {track + layers[i], kinds[i], 1, 0.0f, 0.0f};
    if (plan->Bridge)
        out.GridLayers[4] = {track + "_Bridge", 2, 1, 0.0f, 0.0f};
    out.Lighting = Lighting(*plan);

    AddRacingLine(out, centre);
    AddGrid(out, centre);
    out.Splines.push_back(CameraPath("REPLAY_CAMERA", centre, 6, 18.0f, 5.0f, 0, 1.25f));
    AddReverbs(out, *plan, centre);
    if (plan->Slalom)
        AddSlalom(out, centre);
    if (plan->Helicopter)
        // Over the road, looking down on the path's point (the camera
        // ignores the points' height).
        out.Splines.push_back(CameraPath("HELICOPTER_CAMERA", centre, 4, 0.0f, 40.0f, HELICOPTER_SPEED,
                                         HELICOPTER_DISTANCE, HELICOPTER_PITCH, HELICOPTER_DISTANCE));
    AddSurroundings(out, *plan, centre);
    AddZones(out, PlanZones(*plan, centre), centre);
    AddTrafficPaths(out, *plan, centre);
    return true;
}

STrackFileDesc BuildWalledCircuit(const std::vector<Point>& centre, float wallOffset)
{
    STrackFileDesc out;
    const size_t n = centre.size();
    out.Splines.push_back(LoopSpline("RACING_LINE", centre, 0.0f));
    out.Splines.push_back(
        LoopSpline("COLLISION_LEFT", OffsetLoop(centre, std::vector<float>(n, -wallOffset)), 0.0f));
    out.Splines.push_back(
        LoopSpline("COLLISION_RIGHT", OffsetLoop(centre, std::vector<float>(n, wallOffset)), 0.0f));
    return out;
}

std::vector<Point> TestOvalCentreLine()
{
    // Straights (from, to) and arcs (centre, radius, start angle, sweep),
    // each cut into pieces of about 4 m that end on its end.
    struct SPiece
    {
        bool Arc;
        Point A, B; // straight: from, to; arc: centre, (radius, start angle)
        float Sweep;
    };
    const float pi = 3.14159265f;
    const SPiece pieces[] = {
        {false, {-100.0f, -150.0f}, {96.0f, -150.0f}, 0.0f},
        {true, {96.0f, 0.0f}, {150.0f, -0.5f * pi}, pi},
        {false, {96.0f, 150.0f}, {-80.0f, 150.0f}, 0.0f},
        {true, {-80.0f, 90.0f}, {60.0f, 0.5f * pi}, 0.5f * pi},
        {false, {-140.0f, 90.0f}, {-140.0f, -110.0f}, 0.0f},
        {true, {-100.0f, -110.0f}, {40.0f, pi}, 0.5f * pi},
    };
    std::vector<Point> knots;
    for (const SPiece& p : pieces)
    {
        const float length = p.Arc ? p.B[0] * p.Sweep : Length(Sub(p.B, p.A));
        const int count = std::max(1, int(std::lround(length / 4.0f)));
        // Each piece's last knot is the next one's first.
        for (int i = 0; i < count; ++i)
        {
            const float u = float(i) / float(count);
            if (p.Arc)
            {
                const float a = p.B[1] + u * p.Sweep;
                knots.push_back({p.A[0] + p.B[0] * std::cos(a), p.A[1] + p.B[0] * std::sin(a)});
            }
            else
                knots.push_back({p.A[0] + u * (p.B[0] - p.A[0]), p.A[1] + u * (p.B[1] - p.A[1])});
        }
    }
    return knots;
}

bool BuildSampleTracks(const std::string& sourceRoot, std::vector<SContentFile>& files, std::string& error)
{
    for (const std::string& track : SampleTracks())
    {
        STrackFileDesc desc;
        if (!BuildSampleTrack(sourceRoot, track, desc, error))
            return false;
        files.push_back({"Tracks/" + track + ".trk", WriteTrackFile(desc)});
    }
    return true;
}

} // namespace zvtools
