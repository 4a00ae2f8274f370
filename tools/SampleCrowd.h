#pragma once
#include "tools/ContentFile.h"
#include "tools/Image.h"

#include <string>
#include <vector>

namespace zvtools
{

// One picture of the sample crowd folder "Graphics/Crowd": the gradients
// the crowd tints its spectators through and the sprite sheets of our own
// figures, as A8R8G8B8 DDS files "<Name>.dds".
struct SSampleCrowdPicture
{
    std::string Name;
    uint32_t Rows = 1, Columns = 1; // frames of a sheet; 1 x 1 for a gradient
    SImage Image;
};

constexpr uint32_t SAMPLE_CROWD_CELL = 32;

// CrowdGradient, CrowdGradientRain, CrowdGradientZombie (64 x 64, u by the
// spectator's red byte, v by its green byte), then "CrowdPeople" (4 x 4
// frames) and "z_CrowdZombies" (2 rows of 4): figures opaque on a clear
// ground, their arms moving from frame to frame.
std::vector<SSampleCrowdPicture> SampleCrowdPictures();

// The DDS files under "Graphics/Crowd/".
bool BuildSampleCrowd(std::vector<SContentFile>& files, std::string& error);

} // namespace zvtools
