#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ContentFile.h"
#include "tools/TrackFileWriter.h"

namespace zvtools
{

// The sample tracks' ".trk" files, "Tracks/<track>.trk": closed circuits
// along the centre lines in "<sourceRoot>/tools/tracks/<track>.centre.txt"
// that the tracks' grid layers were painted from. Each has a cubic
// RACING_LINE (its knots on the centre line's points, pulled a little
// towards the inside of the bends, corner codes on some knots), ROAD_CENTER,
// walls COLLISION_LEFT and COLLISION_RIGHT SAMPLE_WALL_OFFSET either side,
// a 16-slot STARTING_GRID before the line, REPLAY_CAMERA, two
// AMBIENT_REVERB zones, solid blocks and crowd triangles beyond the walls,
// placements and strip groups, and the race zones of SampleTrackZones.
// Harbour01 adds a 24-gate SLALOM_SPLINE and "Cone" placements, Harbour02 a
// HELICOPTER_CAMERA.
//
// Placements name these object types, which the track scripts define:
// "Barrier", "Cone", "Lamp", "NeonSign", "CheckpointMarker", "SmokeSource",
// "Crate" (the breakable one), "StartLine", "Beacon" and "Sky" (the sky
// dome, once, at the middle of the centre line's bounds).
std::vector<std::string> SampleTracks();

// One race zone of a sample track: sensor triangles (two per quad) of a
// collision kind and mark, from s to s + Length metres along the centre line
// (from its first point, in driving order) and from lateral A to B metres
// across it (positive along the (z, -x) normal).
struct SSampleZone
{
    const char* What;
    uint32_t Kind;
    float Mark;
    uint32_t Value; // checkpoints: their time value in seconds
    uint32_t Layer; // layer switches: the layer after the switch
    float S;
    float Length;
    float A;
    float B;
    std::array<float, 2> Probe; // a point (x, z) inside the zone, off its triangles' shared edge
};

// The track's race zones: checkpoints (kind 4, mark the index, 0 the line
// just past the grid's first slot), dirt (kind 1) and gravel (kind 6) on the
// verges, a bump across the road (kind 3), a sound-cue zone (kind 7, mark
// the cue id), on Harbour01 the bridge's layer switches (kind 5 mark 0) and
// piers (solid, mark 1: walls of the lower layer) and a race-lost zone in
// the water (kind 5 mark 2), on Harbour02 a race-lost zone beyond the quay
// wall and the licence target box (kind 5 mark 3) framed by its boundary
// (kind 5 mark 4).
bool SampleTrackZones(const std::string& sourceRoot, const std::string& track, std::vector<SSampleZone>& out,
                      std::string& error);
bool BuildSampleTrack(const std::string& sourceRoot, const std::string& track, STrackFileDesc& out,
                      std::string& error);
bool BuildSampleTracks(const std::string& sourceRoot, std::vector<SContentFile>& files, std::string& error);

// A bare walled circuit round a closed centre line of (x, z) knots in
// driving order (the first not repeated at the end): a cubic RACING_LINE
// on the centre line and walls COLLISION_LEFT and COLLISION_RIGHT
// wallOffset either side; no grid, cameras, objects or graphics.
STrackFileDesc BuildWalledCircuit(const std::vector<std::array<float, 2>>& centre, float wallOffset);

// The driving tests' oval, about 1200 m round, driven anticlockwise from
// (-100, -150) along +x: a 196 m straight, a half circle of radius 150, a
// 176 m straight, a quarter of radius 60, a 200 m straight and a quarter of
// radius 40 back to the start; knots about 4 m apart.
std::vector<std::array<float, 2>> TestOvalCentreLine();
constexpr float TEST_OVAL_WALL_OFFSET = 10.0f;

// The sample's breakable crate: the game breaks the type of this hash;
// FindNameWithHash("Crate", SAMPLE_BREAKABLE_TYPE_ID) gives the name.
constexpr const char* SAMPLE_BREAKABLE_TYPE = "CrateAKyoX0";
constexpr uint32_t SAMPLE_BREAKABLE_TYPE_ID = 0x21259336;
constexpr float SAMPLE_WALL_OFFSET = 9.0f;      // metres from the centre line
constexpr float SAMPLE_LINE_APEX_OFFSET = 4.0f; // the racing line's pull towards a bend's inside
constexpr unsigned SAMPLE_GRID_SLOTS = 16;

// Zone kinds and marks of the race's contact rules.
constexpr uint32_t SAMPLE_ZONE_SOLID = 0;
constexpr uint32_t SAMPLE_ZONE_DIRT = 1;
constexpr uint32_t SAMPLE_ZONE_BUMP = 3;
constexpr uint32_t SAMPLE_ZONE_CHECKPOINT = 4;
constexpr uint32_t SAMPLE_ZONE_SWITCH = 5;
constexpr uint32_t SAMPLE_ZONE_GRAVEL = 6;
constexpr uint32_t SAMPLE_ZONE_CUE = 7;
constexpr float SAMPLE_SWITCH_LAYER = 0.0f;
constexpr float SAMPLE_SWITCH_RACE_LOST = 2.0f;
constexpr float SAMPLE_SWITCH_LICENCE_TARGET = 3.0f;
constexpr float SAMPLE_SWITCH_LICENCE_BOUNDARY = 4.0f;
constexpr float SAMPLE_LINE_CHECKPOINT_S = 6.0f;      // checkpoint 0 from the centre line's first point
constexpr uint32_t SAMPLE_CHECKPOINT_VALUE_BASE = 15; // checkpoint c is worth 15 + c seconds
// Checkpoints per lap: 4, on Harbour02 (the checkpoint race's) 8.
uint32_t SampleCheckpointCount(const std::string& track);
// The sound-cue zone's id (an ambient sub-sound) on each track.
uint32_t SampleCueId(const std::string& track);

} // namespace zvtools
