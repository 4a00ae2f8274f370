#pragma once
// A named-spline record made of straight cubic pieces through (x, z) knots,
// with zeroed point records, its length table and its length.
#include "engine/kernel/Spline.h"
#include "game/level/LevelSpline.h"

#include <utility>
#include <vector>

namespace zvtest
{

inline SLevelSpline* MakeStraightCubicPath(const std::vector<std::pair<float, float>>& knots)
{
    const uint32_t pieces = knots.size() > 1 ? uint32_t(knots.size() - 1) : 0;
    const uint32_t count = pieces * 3 + 1;
    auto* path = new SLevelSpline{};
    path->Spline.Shape = MakeSplineShape(4, SPLINE_STEP_CUBIC, count);
    path->Spline.Points = new float[count * 4]{};
    path->Records = new SSplinePointRecord[count]{};
    for (uint32_t k = 0; k < pieces; ++k)
        for (uint32_t j = 0; j < 3 + (k + 1 == pieces ? 1u : 0u); ++j)
        {
            const float u = float(j) / 3.0f;
            float* p = path->Spline.Points + (k * 3 + j) * 4;
            p[0] = knots[k].first + u * (knots[k + 1].first - knots[k].first);
            p[2] = knots[k].second + u * (knots[k + 1].second - knots[k].second);
        }
    BuildSplineLengthTable(path->Spline);
    path->Length = GetSplineDistanceAtParam(path->Spline, -1.0f);
    return path;
}

// The same through (x, z) points; closed joins the last point back to the
// first. Freed with FreeLevelSpline.
inline SLevelSpline* MakeStraightPiecesSpline(const std::vector<std::pair<float, float>>& points, bool closed)
{
    std::vector<std::pair<float, float>> knots = points;
    if (closed && !knots.empty())
        knots.push_back(knots.front());
    return MakeStraightCubicPath(knots);
}

} // namespace zvtest
