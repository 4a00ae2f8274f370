#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ProceduralModels.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"

namespace
{

constexpr uint32_t SAMPLE_STEP = 10;
constexpr float REFLECTION_SHARE = 0.9f;
constexpr float WIDE_WALL = 20.0f; // beyond it the margin stays 2 m
constexpr float MARGIN_LIMIT = 2.0f;
constexpr int32_t BANDS = 3; // the road, the left verge, the right verge
constexpr int32_t ALL_PASS = 1;
constexpr int32_t OVER_PASS = 4;
constexpr const char* NAMES[2] = {"WetReflection", "WetReflectionOver"};

struct SBandEdges
{
    float From, To; // lateral offsets along the side vector
};

// The lateral offsets of band b at a sample with wall distances d (left,
// negative) and f (right).
SBandEdges BandEdges(int32_t band, float d, float f)
{
    const float e = d < -WIDE_WALL ? d + MARGIN_LIMIT : REFLECTION_SHARE * d;
    const float g = f > WIDE_WALL ? f - MARGIN_LIMIT : REFLECTION_SHARE * f;
    switch (band)
    {
    case 1:
        return {d, e};
    case 2:
        return {g, f};
    default:
        return {e, g};
    }
}

void AddVertex(std::vector<float>& points, const SRacingLineSample& s, float offset)
{
    for (int c = 0; c < 3; ++c)
        points.push_back(s.Position[c] + s.Side[c] * offset);
    points.push_back(0.0f);
}

void AddPair(std::vector<float>& points, const SRacingLineSample& s, const SBandEdges& edges)
{
    AddVertex(points, s, edges.From);
    AddVertex(points, s, edges.To);
}

void CopyVertex(std::vector<float>& points, size_t vertex)
{
    for (int c = 0; c < 4; ++c)
        points.push_back(points[vertex * 4 + size_t(c)]);
}

// The strip of one band over the visited samples; flaggedOnly keeps only
// the samples of the upper layer, and where unflagged samples break a run
// the strip steps over the gap with a pair repeating the run's last vertex
// and the next run's first, so that each triangle there is degenerate.
std::vector<float> BandStrip(const CLevel& level, const std::vector<uint32_t>& visited, int32_t band,
                             bool flaggedOnly)
{
    std::vector<float> points;
    bool gap = false;
    for (const uint32_t k : visited)
    {
        const SRacingLineSample& s = level.RacingLineSamples[k];
        if (flaggedOnly && !s.LayerFlag)
        {
            gap = !points.empty();
            continue;
        }
        const SBandEdges edges = BandEdges(band, s.LeftWall, s.RightWall);
        if (gap)
        {
            CopyVertex(points, points.size() / 4 - 1);
            AddVertex(points, s, edges.From);
            gap = false;
        }
        AddPair(points, s, edges);
    }
    return points;
}

} // namespace

void CGameControl::SetupWetReflection()
{
    VELMOR::CWorld* world = VELMOR::FindRootWorld();
    if (!world || VELMOR::FindLibraryModel(world, HashName(NAMES[0])))
        return;
    const uint32_t count = Level.RacingLineSamples ? uint32_t(Level.RacingLineLength) : 0;
    if (count == 0)
        return;
    // Every 10th sample, then the one after the last: the first on a
    // circuit, the last otherwise.
    std::vector<uint32_t> visited;
    for (uint32_t k = 0; k < count; k += SAMPLE_STEP)
        visited.push_back(k);
    visited.push_back(Level.ClosedLoop ? 0 : count - 1);

    for (int32_t band = 0; band < BANDS; ++band)
        for (int32_t variant = 0; variant < 2; ++variant)
        {
            const std::vector<float> points = BandStrip(Level, visited, band, variant == 1);
            const uint32_t vertices = uint32_t(points.size() / 4);
            if (vertices < 4) // not one quad: no strip
                continue;
            // The band index is the strip's alpha mode: the verges fade
            // towards the walls.
            VELMOR::SModel* strip = VELMOR::CreateStripModel(world, NAMES[variant], vertices - 2,
                                                             points.data(), vertices, uint32_t(band));
            WetReflections[2 * band + variant] = strip;
            if (strip)
                VELMOR::SetNodePassAndVisibility(strip, variant ? OVER_PASS : ALL_PASS, false,
                                                 VELMOR::NODE_ANY);
        }
}
