#pragma once
#include <array>
#include <string>
#include <vector>

#include "tools/ContentFile.h"

namespace zvtools
{

// The sample tracks' grid layers, in "Graphics/Maps": for each track
// "<track>_Ground" (kind 0: asphalt loop, kerbs, grass), "<track>_Marks"
// (kind 1: white markings over alpha 0) and "<track>_Shadow" (kind 3:
// baked shadows as the ground's alpha), and "Harbour01_Bridge" (kind 2: a
// raised deck with ramps over the road and the ground patch under it). 16 x
// 16 cells of 64 units (T = 128, U = 0.5, three levels); cells the road does
// not reach have no textures and are not drawn. The roads follow the centre
// lines in "<sourceRoot>/tools/tracks/<track>.centre.txt".
bool BuildSampleGridLayers(const std::string& sourceRoot, std::vector<SContentFile>& files,
                           std::string& error);

std::vector<std::string> SampleGridTracks();

// A centre line as its text holds it: "x z" per line, '#' comments; a closed loop.
bool ReadCentreLine(const std::string& path, std::vector<std::array<float, 2>>& points, std::string& error);

// Road half width, kerb width (metres) of the sample layers.
constexpr float SAMPLE_ROAD_HALF_WIDTH = 7.0f;
constexpr float SAMPLE_KERB_WIDTH = 1.5f;
// Harbour01's bridge deck crosses the road at this point of its centre line.
constexpr size_t SAMPLE_BRIDGE_POINT = 14;
constexpr float SAMPLE_BRIDGE_HALF_DEPTH = 4.0f; // the deck's half extent along the road

} // namespace zvtools
