#pragma once
#include <cstdint>

class b2World;
class CLevel;

// A bend the race announces ahead: samples Start to End of the racing line.
struct SCornerIndicator
{
    int32_t Start;
    int32_t End;
    uint32_t Id; // the number of indicators made before it
    uint32_t Kind;
};

constexpr float RACING_LINE_INNER_PROBE = 45.0f;
constexpr float RACING_LINE_OUTER_PROBE = 25.0f;
constexpr float RACING_LINE_LIMIT = 10.0f;
constexpr float RACING_LINE_MARGIN = 2.0f;
constexpr float CORNER_RADIUS = 80.0f;

// Measures the racing line against the world's collision: wall distances,
// the driving corridor, layers, raised ground, the corner indicators and the
// renderer's racing-line strip; sets the level's analysed flag.
void AnalyseRacingLine(CLevel& level, b2World& world);
// The corner indicators alone (part of AnalyseRacingLine).
void AddCornerIndicators(CLevel& level);
// Kind of a track file's corner-indicator code (5000 or more).
uint32_t CornerIndicatorKind(uint32_t code);
// Frees the corner indicators; empties the map.
void FreeCornerIndicators(CLevel& level);
// True when the three cross products of p against c->a, a->b and b->c all
// have one sign (all >= 0 or all < 0).
bool IsPointInTriangle(const double p[2], const double a[2], const double b[2], const double c[2]);
