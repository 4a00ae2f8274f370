/*
 * Times the nearest-point search on a closed cubic spline, once starting from a known parameter
 * and once with none. SLoop builds the curve and Queries takes 256 points slightly off it, both
 * before timing starts. The two benchmarks cycle through the same points, so only the starting
 * parameter separates their searches.
 */
#include "engine/kernel/Spline.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr uint32_t SEGMENTS = 120;
constexpr float PI = 3.1415927f;

// A closed loop of cubic segments about the size of a racing line.
struct SLoop
{
    std::vector<float> Points;
    SSpline Spline = {};

    SLoop()
    {
        const float h = 2 * PI / SEGMENTS;
        auto at = [](float s) { return SVec3{800 * std::cos(s), 5 * std::sin(7 * s), 500 * std::sin(s)}; };
        auto tangent = [](float s) {
            return SVec3{-800 * std::sin(s), 35 * std::cos(7 * s), 500 * std::cos(s)};
        };
        auto push = [this](const SVec3& p) { Points.insert(Points.end(), {p.x, p.y, p.z, 0.0f}); };
        for (uint32_t k = 0; k <= SEGMENTS; ++k)
        {
            const float s = h * static_cast<float>(k);
            const SVec3 p = at(s), t = tangent(s);
            // Handles sit a third of the tangent step before and after each curve point, which
            // makes neighbouring segments join smoothly. The first point has no handle before it
            // and the last none after, giving 3 * 120 + 1 = 361 points.
            if (k > 0)
                push({p.x - t.x * h / 3, p.y - t.y * h / 3, p.z - t.z * h / 3});
            push(p);
            if (k < SEGMENTS)
                push({p.x + t.x * h / 3, p.y + t.y * h / 3, p.z + t.z * h / 3});
        }
        Spline.Shape = MakeSplineShape(4, SPLINE_STEP_CUBIC, static_cast<uint32_t>(Points.size() / 4));
        // Taken only once Points is full, because growing the vector can move its storage.
        Spline.Points = Points.data();
    }
};

// Query points beside the loop, as a car drives along it.
std::vector<SVec3> Queries(const SSpline& s, std::vector<float>* params)
{
    std::vector<SVec3> out;
    for (int i = 0; i < 256; ++i)
    {
        // Spreads the queries evenly: i = 128 gives 60, halfway round, and i = 255 gives about
        // 119.5, short of the closing point.
        const float t = static_cast<float>(i) * SEGMENTS / 256.0f;
        SVec3 p;
        EvaluateSpline(nullptr, s, t, p);
        out.push_back({p.x + 3, p.y + 1, p.z - 2});
        if (params)
            params->push_back(t);
    }
    return out;
}

// The per-step use: searching around the previous parameter.
void BM_SplineNearestLocal(benchmark::State& state)
{
    SLoop loop;
    std::vector<float> params;
    const std::vector<SVec3> q = Queries(loop.Spline, &params);
    size_t i = 0;
    bool found;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(FindNearestSplineParam(q[i], loop.Spline, params[i], &found, true));
        i = (i + 1) % q.size();
    }
}
BENCHMARK(BM_SplineNearestLocal);

// After a reset: the whole path.
void BM_SplineNearestWhole(benchmark::State& state)
{
    SLoop loop;
    const std::vector<SVec3> q = Queries(loop.Spline, nullptr);
    size_t i = 0;
    bool found;
    for (auto _ : state)
    {
        // -1 stands for no previous parameter, where the local search passes the query's own.
        benchmark::DoNotOptimize(FindNearestSplineParam(q[i], loop.Spline, -1, &found, true));
        i = (i + 1) % q.size();
    }
}
BENCHMARK(BM_SplineNearestWhole);
} // namespace
