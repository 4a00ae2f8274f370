#pragma once
#include "tools/ContentFile.h"
#include "tools/FsbWriter.h"
#include "tools/Image.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// One livery of a sample car as its script gives it: "0xAARRGGBB".
struct SSampleLivery
{
    uint32_t FirstColor;  // the body
    uint32_t SecondColor; // its stripes
};

// A sample car's garage pictures: its MiniatureName, its outline (side view,
// in a frame 2 wide and 1 high, the front to the right) and its liveries in
// script order.
struct SSampleCarPicture
{
    const char* MiniatureName;
    float BodyTop;              // the shoulder line
    float RoofTop;              // the top of the roof
    std::array<float, 2> Cabin; // rear and front of the cabin at the shoulder
    std::array<float, 2> Roof;  // rear and front of the roof
    std::vector<SSampleLivery> Liveries;
};

std::vector<SSampleCarPicture> SampleCarPictures();

constexpr uint32_t GARAGE_PICTURE_WIDTH = 160, GARAGE_PICTURE_HEIGHT = 80;
constexpr uint32_t GARAGE_LARGE_WIDTH = 592, GARAGE_LARGE_HEIGHT = 296;

// The car from the side in the livery's two colours on a clear ground, any
// size of aspect 2:1.
SImage PaintCarPicture(const SSampleCarPicture& car, uint32_t livery, uint32_t width, uint32_t height);

// A track's miniature in the top-left MENU_MAP_WIDTH x MENU_MAP_HEIGHT of
// its texture: the road along the centre line over the city's land and
// water; the overlay is the route alone (with the start marked) on
// transparency, drawn to the same scale.
constexpr uint32_t MENU_MAP_WIDTH = 570, MENU_MAP_HEIGHT = 328;
constexpr uint32_t MENU_MAP_TEXTURE_WIDTH = 1024, MENU_MAP_TEXTURE_HEIGHT = 512;
SImage PaintTrackMiniature(const std::vector<std::array<float, 2>>& centre, uint32_t style);
SImage PaintTrackOverlay(const std::vector<std::array<float, 2>>& centre);

// The career groups' icons: "Groups/group<n>_big.png", three frames of
// 144 x 176 side by side (the group's badge, lit, greyed), and
// "Groups/group<n>_small.png" (104 x 120), for the six sample groups in
// their EventColor.
constexpr uint32_t GROUP_ICON_WIDTH = 144, GROUP_ICON_HEIGHT = 176;
constexpr uint32_t GROUP_SMALL_ICON_WIDTH = 104, GROUP_SMALL_ICON_HEIGHT = 120;
constexpr uint32_t GROUP_COLOURS[] = {0xFF40A0FFu, 0xFF40FF80u, 0xFFFFD040u,
                                      0xFFFF8030u, 0xFFFF3040u, 0xFFC040FFu};

// The brands the sample car scripts name (BrandName), each with its colour.
struct SSampleBrand
{
    const char* Name;
    uint32_t Colour; // 0xAARRGGBB
};
std::vector<SSampleBrand> SampleBrands();

// A brand's logo: its name in white capitals on a rounded plate of its
// colour, BRAND_LOGO_HEIGHT high and as wide as the name needs, on a clear
// ground.
constexpr uint32_t BRAND_LOGO_HEIGHT = 32;
SImage PaintBrandLogo(const SSampleBrand& brand);

// Below "Graphics/Interface": "Maps/<track>.dds" (DXT1) and
// "Maps/<track>_overlay.dds" (DXT5), 1024 x 512, for every sample track
// (from the centre lines in "<sourceRoot>/tools/tracks"); the garage
// pictures "Garage/<MiniatureName>_<livery>.png" (160 x 80) and
// "..._<livery>_B.png" (592 x 296) of every car and livery; the brand logos
// "Garage/Logos/<BrandName>.png";
// the group icons; "Cards/card_unlocked.png" (205 x 205) and the bonus map
// "Maps/8bit_map3_map.png" (570 x 328, drawn in big blocks).
bool BuildSampleMenuPictures(const std::string& sourceRoot, std::vector<SContentFile>& files,
                             std::string& error);

constexpr uint32_t MENU_SOUND_COUNT = 26;
constexpr uint32_t MENU_SOUND_RATE = 22050;

// Sub-sound i of "menusound.fsb": a short one-shot of its own (ticks for
// hovers, rising chirps for presses, a buzz for the error box, three-note
// jingles for the reward boxes, falling tones for a few others).
FsbSample SynthesiseMenuSound(uint32_t index);

// "Sound/Sfx/menusound.fsb" (26 sub-sounds, IMA ADPCM mono at 22050 Hz) and
// the menu music "Sound/Music/menu_track.ogg" (Ogg Vorbis stereo, 8 s of
// four whole chords that loop without a fade).
bool BuildSampleMenuSounds(std::vector<SContentFile>& files, std::string& error);

} // namespace zvtools
