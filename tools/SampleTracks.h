#pragma once
#include <array>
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
// placements and strip groups. Harbour01 adds a 24-gate SLALOM_SPLINE and
// "Cone" placements, Harbour02 a HELICOPTER_CAMERA and four checkpoints.
//
// Placements name these object types, which the track scripts define:
// "Barrier", "Cone", "Lamp", "NeonSign", "CheckpointMarker", "SmokeSource",
// "Crate" (the breakable one), "StartLine", "Beacon" and "Sky" (the sky
// dome, once, at the middle of the centre line's bounds).
std::vector<std::string> SampleTracks();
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

} // namespace zvtools
